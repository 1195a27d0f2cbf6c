#include "nodra/gfx/presence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/gfx_testutil.h"

namespace nodra::gfx {
namespace {

const Presence kPopover{.Motion = {.Duration = 100 * kMs, .Easing = Easing::kEaseLinear},
                        .Fade = true,
                        .SlideIn = {0, 8},
                        .SlideOut = {0, 8}};

// A canvas with a manual clock: a page background, then (when shown) a
// popover with a hit region.
class PresenceTest : public ::testing::Test {
 protected:
  PresenceTest() {
    canvas_.SetClock([this] { return clock_; });
  }

  void Frame(int64_t at, bool shown, const Presence& presence = kPopover) {
    clock_ = at;
    canvas_.Reset();
    canvas_.BeginFrame();
    canvas_.Fill({0, 0, 200, 200}, kBlue);
    if (shown) {
      canvas_.BeginPresence(kPopup, 0, presence, {50, 50});
      canvas_.Fill({20, 20, 60, 60}, kRed);
      canvas_.HitLabel(kItem, {20, 20, 60, 60}, "item", false);
      canvas_.EndPresence();
    }
    canvas_.Fill({150, 150, 10, 10}, kBlue);  // painted after the popover
    canvas_.EndFrame();
  }
  // The popover's rectangle, when drawn.
  const Rectangle* Popover() const {
    for (const Rectangle& r : canvas_.Rectangles()) {
      if (r.Color.Red == 1) return &r;
    }
    return nullptr;
  }

  const ID kPopup{Scope{4}, Index(1)};
  const ID kItem{Scope{4}, Index(2)};
  Canvas canvas_;
  int64_t clock_ = 0;
};

TEST_F(PresenceTest, EntersFadedAndLowWithHitsInPlace) {
  Frame(0, true);
  ASSERT_NE(Popover(), nullptr);
  EXPECT_EQ(Popover()->Color.Alpha, 0);
  EXPECT_EQ(Popover()->Bounds.Y, 28);
  EXPECT_EQ(canvas_.Hits()[0].Bounds, (Rect{20, 20, 60, 60}));
  const auto [moved, ok] = canvas_.HitPresenceRect(0, {20, 20, 60, 60});
  EXPECT_TRUE(ok);
  EXPECT_EQ(moved.Y, 28);
  EXPECT_TRUE(canvas_.NextFrame().second);
  Frame(50 * kMs, true);
  EXPECT_FLOAT_EQ(Popover()->Color.Alpha, 0.5f);
  EXPECT_FLOAT_EQ(Popover()->Bounds.Y, 24);
  Frame(100 * kMs, true);
  EXPECT_EQ(Popover()->Color.Alpha, 1);
  EXPECT_EQ(Popover()->Bounds.Y, 20);
  EXPECT_FALSE(canvas_.HitPresenceRect(0, {20, 20, 60, 60}).second);
  EXPECT_FALSE(canvas_.NextFrame().second);
}

TEST_F(PresenceTest, ExitsAboveEverythingAndUnhittable) {
  Frame(0, true);
  Frame(200 * kMs, true);
  Frame(216 * kMs, false);
  // Replayed after all the frame's painting, drawn last, with no hit.
  ASSERT_NE(Popover(), nullptr);
  EXPECT_EQ(&canvas_.Rectangles().back(), Popover());
  EXPECT_GT(Popover()->Order, canvas_.Rectangles()[1].Order);
  EXPECT_TRUE(canvas_.Hits().empty());
  EXPECT_FLOAT_EQ(Popover()->Color.Alpha, 1);  // the exit starts this frame
  Frame(266 * kMs, false);
  EXPECT_FLOAT_EQ(Popover()->Color.Alpha, 0.5f);
  EXPECT_FLOAT_EQ(Popover()->Bounds.Y, 24);
  EXPECT_TRUE(canvas_.NextFrame().second);
  Frame(316 * kMs, false);
  EXPECT_EQ(Popover(), nullptr);
  EXPECT_FALSE(canvas_.NextFrame().second);
}

TEST_F(PresenceTest, ComingBackMidExitReversesWithoutAJump) {
  Frame(0, true);
  Frame(200 * kMs, true);
  Frame(216 * kMs, false);
  Frame(266 * kMs, false);
  const float leaving = Popover()->Color.Alpha;
  Frame(282 * kMs, true);
  ASSERT_NE(Popover(), nullptr);
  EXPECT_NEAR(Popover()->Color.Alpha, leaving, 0.2f);
  EXPECT_LT(Popover()->Color.Alpha, 1);
  EXPECT_EQ(canvas_.Rectangles().size(), 3u);  // drawn once, not replayed too
  Frame(400 * kMs, true);
  EXPECT_EQ(Popover()->Color.Alpha, 1);
}

TEST_F(PresenceTest, AnOpeningAfterAnEndedExitStartsAfresh) {
  Frame(0, true);
  Frame(200 * kMs, true);
  Frame(216 * kMs, false);
  Frame(316 * kMs, false);  // the exit has ended
  Frame(332 * kMs, false);
  EXPECT_EQ(Popover(), nullptr);
  // Opened again (its old record's storage taken over): from the start of
  // the enter, with nothing of the old exit replayed beside it.
  Frame(400 * kMs, true);
  ASSERT_NE(Popover(), nullptr);
  EXPECT_EQ(Popover()->Color.Alpha, 0);
  EXPECT_EQ(Popover()->Bounds.Y, 28);
  EXPECT_EQ(canvas_.Rectangles().size(), 3u);
  Frame(450 * kMs, true);
  EXPECT_FLOAT_EQ(Popover()->Color.Alpha, 0.5f);
}

TEST_F(PresenceTest, WithoutAnEffectContentShowsAndGoesAtOnce) {
  const struct {
    const char* name;
    bool reduce;
    Presence presence;
  } cases[] = {
      {"reduced motion", true, kPopover},
      {"zero duration", false, Presence{.Fade = true}},
      {"negative duration", false, Presence{.Motion = {.Duration = -1}, .Fade = true}},
      {"no effect", false, Presence{.Motion = {.Duration = 100 * kMs}, .Scale = 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas& canvas = canvas_;
    canvas.SetReduceMotion(c.reduce);
    Frame(0, true, c.presence);
    ASSERT_NE(Popover(), nullptr);
    EXPECT_EQ(Popover()->Color.Alpha, 1);
    EXPECT_EQ(Popover()->Bounds.Y, 20);
    Frame(16 * kMs, false, c.presence);
    EXPECT_EQ(Popover(), nullptr);
    canvas.SetReduceMotion(false);
  }
}

TEST_F(PresenceTest, ScaleKeepsTextSizesAndAnOpenMarkerEndsWithTheFrame) {
  const Presence grow{.Motion = {.Duration = 100 * kMs, .Easing = Easing::kEaseLinear},
                      .Scale = 0.5f};
  Frame(0, true, grow);
  EXPECT_EQ(Popover()->Bounds, (Rect{35, 35, 30, 30}));
  // A presence left open is closed by the frame's end.
  clock_ = 16 * kMs;
  canvas_.Reset();
  canvas_.BeginFrame();
  canvas_.BeginPresence(kPopup, 0, grow, {50, 50});
  EXPECT_TRUE(canvas_.Posing());
  canvas_.EndFrame();
  EXPECT_FALSE(canvas_.Posing());
  EXPECT_EQ(canvas_.Rectangles().size(), 0u);  // entry seen, content never drawn
  canvas_.EndPresence();                       // nothing open: nothing happens
}


// Bubbles that follow the pointer: three popovers open together and leave
// 30 ms apart. When the first exit settles, the entries after it move down;
// each still replays its own content at its own progress, and a popover
// opened then takes a settled entry's place without inheriting its exit.
TEST_F(PresenceTest, StaggeredExitsKeepTheirOwnContentAndTimingAsEarlierOnesSettle) {
  const auto frame = [&](int64_t ms, bool fourth) {
    clock_ = ms * kMs;
    canvas_.Reset();
    canvas_.BeginFrame();
    for (int k = 0; k < 4; ++k) {
      const bool shown = k < 3 ? ms < 200 + 30 * k : fourth;
      if (!shown) continue;
      const float x = 20 + 40 * static_cast<float>(k);
      canvas_.BeginPresence({Scope{4}, Index(10 + k)}, 0, kPopover, {x, 20});
      canvas_.Fill({x, 20, 30, 30}, kRed);
      canvas_.Label(std::string(1, static_cast<char>('a' + k)), {x, 20, 30, 30}, {});
      canvas_.EndPresence();
    }
    canvas_.EndFrame();
  };
  // Each popover's rectangle alpha in percent and its label, by popover.
  const auto drawn = [&] {
    std::map<int, std::pair<long, std::string>> out;
    for (const Rectangle& r : canvas_.Rectangles()) {
      out[static_cast<int>((r.Bounds.X - 20) / 40)].first = std::lround(r.Color.Alpha * 100);
    }
    for (const Text& t : canvas_.Texts()) {
      out[static_cast<int>((t.Bounds.X - 20) / 40)].second = t.Value;
    }
    return out;
  };
  using drawing = std::map<int, std::pair<long, std::string>>;
  frame(0, false);
  frame(100, false);
  frame(200, false);  // the first leaves
  frame(230, false);  // the second
  frame(260, false);  // the third
  // Exits from 1 over 100 ms from the frame each was first missing.
  frame(290, false);
  EXPECT_EQ(drawn(), (drawing{{0, {10, "a"}}, {1, {40, "b"}}, {2, {70, "c"}}}));
  frame(320, false);  // the first has settled
  EXPECT_EQ(drawn(), (drawing{{1, {10, "b"}}, {2, {40, "c"}}}));
  frame(350, true);  // the second has settled; a fourth opens
  EXPECT_EQ(drawn(), (drawing{{2, {10, "c"}}, {3, {0, "d"}}}));
  frame(400, true);
  EXPECT_EQ(drawn(), (drawing{{3, {50, "d"}}}));
}

// Exits replay in the order their presences were made, the later on top,
// also when a new one takes the entry of one that has settled.
TEST_F(PresenceTest, ExitsReplayInTheOrderTheyWereMade) {
  const auto frame = [&](int64_t ms, std::initializer_list<int> shown) {
    clock_ = ms * kMs;
    canvas_.Reset();
    canvas_.BeginFrame();
    for (const int k : shown) {
      const float x = 20 + 40 * static_cast<float>(k);
      canvas_.BeginPresence({Scope{4}, Index(10 + k)}, 0, kPopover, {x, 20});
      canvas_.Fill({x, 20, 30, 30}, kRed);
      canvas_.EndPresence();
    }
    canvas_.EndFrame();
  };
  // The popovers drawn, bottom first.
  const auto drawn = [&] {
    std::vector<std::pair<uint32_t, int>> byOrder;
    for (const Rectangle& r : canvas_.Rectangles()) {
      byOrder.emplace_back(r.Order, static_cast<int>((r.Bounds.X - 20) / 40));
    }
    std::sort(byOrder.begin(), byOrder.end());
    std::vector<int> out;
    for (const auto& [order, k] : byOrder) out.push_back(k);
    return out;
  };
  frame(0, {0, 1});
  frame(100, {0, 1});
  frame(200, {1});     // the first leaves
  frame(300, {1});     // and settles
  frame(310, {1, 2});  // a third opens
  EXPECT_EQ(drawn(), (std::vector<int>{1, 2}));
  frame(350, {});  // the second and the third leave
  EXPECT_EQ(drawn(), (std::vector<int>{1, 2}));
  frame(400, {0});  // the first opens again, drawn in the pass under both exits
  EXPECT_EQ(drawn(), (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace nodra::gfx
