/*
 * Checks the click counter, the held-key list and the modifier tap through their public calls
 * alone. The counter and tap tests run tables of steps, each case on a fresh object, because a
 * result depends on the steps before it. The key tracker test is one long sequence on a single
 * object, so its later expectations rest on the earlier presses and releases.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "nodra/internal/input/input.h"

namespace nodra::input {
namespace {

using gfx::Key;
using gfx::Modifiers;
using gfx::PointerButton;
using std::chrono::milliseconds;

TEST(ClickCounter, Counts) {
  struct Press {
    int ms;
    PointerButton button;
    float x, y;
    int64_t want;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
  };
  const PointerButton L = PointerButton::kPrimary, R = PointerButton::kSecondary;
  // The cases use the default limits, 500 ms and 2 pixels. In the first, the press at 1300 comes
  // exactly 500 ms after the one at 800 and still counts as the fourth. In the backwards case the
  // press at 900 restarts the count and becomes the new reference, so 950 gives 2. In the distance
  // case 5 to 7 is within the limit, but 7 to 9.5 is 2.5 and restarts.
  const Case cases[] = {
      {"four in a row",
       {{0, L, 5, 5, 1}, {400, L, 5, 5, 2}, {800, L, 6, 4, 3}, {1300, L, 7, 5, 4}}},
      {"other button restarts",
       {{0, L, 5, 5, 1}, {100, L, 5, 5, 2}, {200, R, 5, 5, 1}, {300, R, 5, 5, 2}}},
      {"interval is inclusive", {{0, L, 5, 5, 1}, {500, L, 5, 5, 2}, {1001, L, 5, 5, 1}}},
      {"time going backwards", {{1000, L, 5, 5, 1}, {900, L, 5, 5, 1}, {950, L, 5, 5, 2}}},
      {"distance is inclusive on each axis",
       {{0, L, 5, 5, 1}, {10, L, 7, 3, 2}, {20, L, 9.5f, 3, 1}}},
      {"moved in y", {{0, L, 5, 5, 1}, {10, L, 5, 8, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClickCounter cc;
    // Before the first press the stored count is 0, which Current raises to 1.
    EXPECT_EQ(cc.Current(), 1);
    for (const auto& p : c.presses) {
      EXPECT_EQ(cc.Press(milliseconds(p.ms), p.button, p.x, p.y), p.want) << "at " << p.ms;
      EXPECT_EQ(cc.Current(), p.want);
    }
  }
}

TEST(KeyTracker, PressReleaseTake) {
  KeyTracker t;
  EXPECT_EQ(t.Press(0, Key::kTab, "", ID{}, {}), std::make_pair(false, false));
  // Fills every slot; code 3 gets the text "d" ('a' + 3), which the release below checks.
  for (uint32_t code = 1; code <= 32; ++code)
    ASSERT_EQ(t.Press(code, Key::kNone, std::string(1, char('a' + code % 26)), ID{}, {}),
              std::make_pair(false, true));
  EXPECT_EQ(t.Len(), 32);
  // The 33rd held key is neither tracked nor a repeat; a held one repeats.
  EXPECT_EQ(t.Press(33, Key::kNone, "x", ID{}, {}), std::make_pair(false, false));
  // The tracker is full here, so this also shows that a held code is recognised before capacity is
  // tested.
  EXPECT_EQ(t.Press(7, Key::kNone, "x", ID{}, {}), std::make_pair(true, true));
  // Release closes the gap and keeps the order.
  auto [k, found] = t.Release(3);
  ASSERT_TRUE(found);
  EXPECT_EQ(k.Code, 3u);
  EXPECT_EQ(k.Text, "d");
  EXPECT_FALSE(t.Release(3).second);
  EXPECT_EQ(t.Len(), 31);
  // The release of code 3 freed one slot, so a new code is accepted and goes to the end.
  EXPECT_EQ(t.Press(40, Key::kEnter, "\r", ID{}, {}), std::make_pair(false, true));
  auto all = t.Take();
  ASSERT_EQ(all.size(), 32u);
  EXPECT_EQ(all[0].Code, 1u);
  // With code 3 gone the order is 1, 2, 4 to 32, then 40, so index 2 holds 4 and index 30 holds
  // 32.
  EXPECT_EQ(all[2].Code, 4u);
  EXPECT_EQ(all[30].Code, 32u);
  EXPECT_EQ(all[31].Code, 40u);
  EXPECT_EQ(all[31].Key, Key::kEnter);
  EXPECT_EQ(t.Len(), 0);
  EXPECT_TRUE(t.Take().empty());
  // After Take nothing counts as held, so the code is new, not a repeat.
  EXPECT_EQ(t.Press(3, Key::kNone, "", ID{}, {}), std::make_pair(false, true));
}

TEST(ModifierTap, Sequences) {
  enum Op { kPress, kRepeat, kRelease, kCancel };
  struct Step {
    Op op;
    Key key;
    uint32_t code;
    Modifiers mods;
    bool want;  // for releases: a tap is reported
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // A stands for any key that is not a modifier. In release and cancel steps it only fills the
  // field, since those calls take no key.
  const Key LS = Key::kLeftShift, RC = Key::kRightControl, A = Key::kNone;
  const Modifiers none = Modifiers::kNone, shift = Modifiers::kShift, ctrl = Modifiers::kControl;
  const Case cases[] = {
      {"lone tap", {{kPress, LS, 42, shift}, {kRelease, A, 42, none, true}}},
      {"own bit may be down", {{kPress, RC, 29, ctrl}, {kRelease, A, 29, none, true}}},
      {"repeat keeps it",
       {{kPress, LS, 42, shift}, {kRepeat, LS, 42, shift}, {kRelease, A, 42, none, true}}},
      {"other bit down", {{kPress, LS, 42, shift | ctrl}, {kRelease, A, 42, none, false}}},
      {"code zero", {{kPress, LS, 0, shift}, {kRelease, A, 0, none, false}}},
      {"a letter cancels",
       {{kPress, LS, 42, shift}, {kPress, A, 30, shift}, {kRelease, A, 42, none, false}}},
      {"second modifier cancels",
       {{kPress, LS, 42, shift},
        {kPress, RC, 29, shift},
        {kRelease, A, 29, none, false},
        {kRelease, A, 42, none, false}}},
      {"cancel", {{kPress, LS, 42, shift}, {kCancel, A, 0, none}, {kRelease, A, 42, none, false}}},
      {"release of another code",
       {{kPress, LS, 42, shift}, {kRelease, A, 54, none, false}, {kRelease, A, 42, none, true}}},
      {"reported once",
       {{kPress, LS, 42, shift}, {kRelease, A, 42, none, true}, {kRelease, A, 42, none, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModifierTap tap;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE(i);
      switch (s.op) {
        case kPress:
          tap.Press(s.key, s.code, s.mods, false);
          break;
        case kRepeat:
          tap.Press(s.key, s.code, s.mods, true);
          break;
        case kCancel:
          tap.Cancel();
          break;
        case kRelease: {
          auto [key, ok] = tap.Release(s.code);
          EXPECT_EQ(ok, s.want);
          // The key is meaningful only when a tap is reported; only its being a modifier is
          // checked, not which one.
          if (ok) {
            EXPECT_TRUE(gfx::IsModifier(key));
          }
          break;
        }
      }
    }
  }
}

}  // namespace
}  // namespace nodra::input
