// Replays of a page of styled controls (the installed painters of text
// fields, switches, buttons, selects and segmented choices) that take rows
// painted in the last frame again from the canvas's slots: every case
// compares a replay's lists with those of the same replay painted in full,
// so a row wrongly taken again shows as a difference, and counts the rows
// taken again where some should be.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "nodra/app/window_testutil.h"
#include "nodra/base/frame.h"
#include "nodra/base/input_testutil.h"
#include "nodra/base/page.h"
#include "nodra/base/repeat_testutil.h"
#include "nodra/ui/controls_testutil.h"
#include "nodra/ui/install_internal.h"
#include "nodra/ui/page_testutil.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {
namespace {

using gfx::PointerEventKind;

constexpr size_t kRows = 6;
const std::array<std::string, 3> kThemes = {"System", "Light", "Dark"};
const std::array<std::string, 3> kSides = {"Left", "Centre", "Right"};

// Rows of the settings page's five controls; a row of index `disabledRow`
// is disabled as a whole.
class RepeatPageTest : public PageWindowTest {
 protected:
  RepeatPageTest() {
    // Other suites empty the slots; the installers' bodies run once.
    installControls();
    useTextEntry();
    useField();
    useSelect();
    fillTextEntry();
    fillField();
    fillSelect();
  }

  void Declare(base::Ctx& ctx) override {
    base::Column(ctx).Children([&] {
      for (size_t r = 0; r < kRows; ++r) {
        const base::Box row = ui::Row(ctx.KeyInt(static_cast<int64_t>(r))).Gap(8).Children([&] {
          at[r].field = ui::TextField(ctx, &names[r], "Name", "Name").Width(160).GetI();
          at[r].toggle = ui::Switch(ctx, &flags[r], "").GetI();
          at[r].button = ui::Button(ctx, "Apply").GetI();
          at[r].select =
              ui::Select(ctx, &themes[r], std::span<const std::string>(kThemes)).Width(120).GetI();
          at[r].choice = ui::Choice(ctx, &sides[r], std::span<const std::string>(kSides)).GetI();
        });
        if (r == disabledRow) ctx.f->At(row.GetI()).Flags |= base::kFlagDisabled;
      }
    });
  }

  void OpenRows() {
    Open(900, 400);
    timers_->Advance(1000 * app::kMs);
    Redraw();
  }
  base::Frame& F() { return *page_->Holder().Frame; }
  gfx::Rect RectOf(int32_t node) { return F().At(node).Rect; }
  gfx::Point Centre(int32_t node) {
    const gfx::Rect r = RectOf(node);
    return {r.X + r.Width / 2, r.Y + r.Height / 2};
  }
  void Move(gfx::Point p) { base::SendPointer(*window_, PointerEventKind::kMove, p); }
  void HoverRepaint() { ASSERT_TRUE(painter_->repaint(app::kReasonPointer).has_value()); }

  // A hover-only repaint, then the same one painted in full: the two must
  // record the same. Answers the subtrees the first took again.
  uint32_t ReplayAgainstFull() {
    const uint64_t replays = page_->Kept().reused;
    HoverRepaint();
    EXPECT_GT(page_->Kept().reused, replays) << "a replay";
    const uint32_t repeated = F().repeated - F().repeatedAlone;  // rows and columns
    const base::recordedFrame got = base::RecordFrame(*canvas_);
    F().repeatOff = true;
    HoverRepaint();
    F().repeatOff = false;
    EXPECT_EQ(F().repeated, 0u);
    base::ExpectSameFrame(got, base::RecordFrame(*canvas_));
    return repeated;
  }
  // A new pass, then the same pass painted in full: the two must record the
  // same. Answers the subtrees the first took again.
  uint32_t PassAgainstFull() {
    const uint64_t replays = page_->Kept().reused;
    Redraw();
    const uint32_t repeated = F().repeated - F().repeatedAlone;  // rows and columns
    const base::recordedFrame got = base::RecordFrame(*canvas_);
    F().repeatOff = true;
    Redraw();
    F().repeatOff = false;
    EXPECT_EQ(page_->Kept().reused, replays) << "passes, not replays";
    base::ExpectSameFrame(got, base::RecordFrame(*canvas_));
    return repeated;
  }
  // The switch thumb's left edge: the square the painter draws inside the
  // switch's region, smaller than its height.
  float ThumbX(size_t row) {
    const gfx::Rect r = RectOf(at[row].toggle);
    for (const gfx::Rectangle& rect : canvas_->Rectangles()) {
      const gfx::Rect& b = rect.Bounds;
      if (b.Width == b.Height && b.Height < r.Height - 2 && b.X >= r.X && b.Y >= r.Y &&
          b.X + b.Width <= r.X + r.Width && b.Y + b.Height <= r.Y + r.Height) {
        return b.X;
      }
    }
    return -1;
  }

  struct rowNodes {
    int32_t field = -1, toggle = -1, button = -1, select = -1, choice = -1;
  };
  std::array<rowNodes, kRows> at;
  std::array<std::string, kRows> names{"a", "b", "c", "d", "e", "f"};
  std::array<bool, kRows> flags{};
  std::array<std::string, kRows> themes{kThemes[1], kThemes[1], kThemes[1],
                                        kThemes[1], kThemes[1], kThemes[1]};
  std::array<std::string, kRows> sides{kSides[0], kSides[0], kSides[0],
                                       kSides[0], kSides[0], kSides[0]};
  size_t disabledRow = 99;
};

TEST_F(RepeatPageTest, RowsAtRestAreTakenAgainWhileTheHoverMoves) {
  OpenRows();
  ASSERT_FALSE(HasFatalFailure());
  Move(Centre(at[0].button));
  HoverRepaint();  // the rows' stamps, from a replay
  // Over each control of row 3 in turn: that row and the one left are
  // painted, the others taken again.
  const std::array<int32_t, 5> controls = {at[3].field, at[3].toggle, at[3].button, at[3].select,
                                           at[3].choice};
  uint32_t last = 0;
  for (int32_t node : controls) {
    SCOPED_TRACE(node);
    Move(Centre(node));
    last = ReplayAgainstFull();
    EXPECT_GE(last, kRows - 2);
  }
  // No move: the whole page, the hovered row too, is taken again.
  EXPECT_GE(ReplayAgainstFull(), 1u);
}

TEST_F(RepeatPageTest, ASwitchToggledAfterRepeatsAnimatesAndIsPaintedWhileItMoves) {
  OpenRows();
  ASSERT_FALSE(HasFatalFailure());
  const float off = ThumbX(2);
  ASSERT_GE(off, 0);
  // Frames of replays taking the switch's row again, longer than any sweep.
  for (size_t r : {0u, 4u, 1u, 5u}) {
    timers_->Advance(100 * app::kMs);
    Move(Centre(at[r].button));
    EXPECT_GE(ReplayAgainstFull(), kRows - 2);
  }
  // Toggled: the pass starts the thumb from where it rested.
  flags[2] = true;
  Redraw();
  timers_->Advance(30 * app::kMs);
  Move(Centre(at[0].button));
  const uint32_t moving = ReplayAgainstFull();
  EXPECT_LT(moving, kRows) << "the moving switch's row is painted";
  const float mid = ThumbX(2);
  EXPECT_GT(mid, off) << "on its way";
  // While it moves its row is painted, each frame further on.
  float last = mid;
  for (int k = 0; k < 3; ++k) {
    timers_->Advance(30 * app::kMs);
    Move(Centre(at[k % 2 == 0 ? 4 : 0].button));
    ReplayAgainstFull();
    EXPECT_GE(ThumbX(2), last);
    last = ThumbX(2);
  }
  // At rest on: taken again.
  timers_->Advance(1000 * app::kMs);
  Move(Centre(at[1].button));
  ReplayAgainstFull();
  const float on = ThumbX(2);
  EXPECT_GT(on, mid);
  Move(Centre(at[4].button));
  EXPECT_GE(ReplayAgainstFull(), kRows - 2);
  EXPECT_EQ(ThumbX(2), on);
}

TEST_F(RepeatPageTest, PressedAndFocusedControlsAndAFocusedFieldsCaret) {
  OpenRows();
  ASSERT_FALSE(HasFatalFailure());
  Move(Centre(at[0].button));
  HoverRepaint();
  // A press held on a button, a switch and a segment of row 1: replays
  // while the pointer stays.
  for (int32_t node : {at[1].button, at[1].toggle, at[1].choice}) {
    SCOPED_TRACE(node);
    Move(Centre(node));
    base::SendPointer(*window_, PointerEventKind::kDown, Centre(node));
    Redraw();
    ReplayAgainstFull();
    EXPECT_GE(ReplayAgainstFull(), 1u) << "nothing changed: taken again as a whole";
    base::SendPointer(*window_, PointerEventKind::kUp, Centre(node));
    Redraw();
  }
  // The field of row 4 focused by a click: its caret blinks, so its row is
  // painted each replay, rows the hover leaves alone taken again.
  Move(Centre(at[4].field));
  base::SendPointer(*window_, PointerEventKind::kDown, Centre(at[4].field));
  base::SendPointer(*window_, PointerEventKind::kUp, Centre(at[4].field));
  Redraw();
  uint32_t taken = 0;
  for (size_t r : {0u, 2u, 5u, 1u}) {
    SCOPED_TRACE(r);
    timers_->Advance(600 * app::kMs);  // past a half blink
    Move(Centre(at[r].button));
    const uint32_t repeated = ReplayAgainstFull();
    EXPECT_LT(repeated, kRows - 1) << "the focused field's row is painted";
    taken += repeated;
  }
  EXPECT_GE(taken, 4u);
  // Tab on to the switch of the row: the focus ring shows there.
  Key(gfx::Key::kTab);
  Move(Centre(at[0].button));
  ReplayAgainstFull();
  Move(Centre(at[5].button));
  EXPECT_GE(ReplayAgainstFull(), kRows - 2);
}

// Between two changes of its caret's blink a focused field paints as it did:
// replays take it again with the rest of the page, and still ask for the
// frame of the blink's next change, in which the field is painted again.
TEST_F(RepeatPageTest, AFocusedFieldIsTakenAgainUntilItsCaretBlinks) {
  OpenRows();
  ASSERT_FALSE(HasFatalFailure());
  Move(Centre(at[4].field));
  base::SendPointer(*window_, PointerEventKind::kDown, Centre(at[4].field));
  base::SendPointer(*window_, PointerEventKind::kUp, Centre(at[4].field));
  Redraw();
  // The caret: a rectangle one pixel wide inside the field.
  const auto caretShown = [&] {
    const gfx::Rect f = RectOf(at[4].field);
    for (const gfx::Rectangle& rect : canvas_->Rectangles()) {
      const gfx::Rect& b = rect.Bounds;
      if (b.Width == 1 && b.X > f.X && b.X < f.X + f.Width && b.Y > f.Y &&
          b.Y + b.Height < f.Y + f.Height) {
        return true;
      }
    }
    return false;
  };
  // The delay of the frame the canvas asks for next.
  const auto nextFrame = [&] {
    const auto [delay, wanted] = canvas_->NextFrame();
    return wanted ? delay : int64_t{-1};
  };
  ReplayAgainstFull();  // the stamps of a replay
  ASSERT_TRUE(caretShown());
  const int64_t lit = nextFrame();
  ASSERT_GT(lit, 2 * app::kMs) << "the caret asks for the frame of its blink";
  // Nothing changed but the time, the blink still ahead: the page is taken
  // again as a whole, and the blink's frame asked for again.
  timers_->Advance(lit - app::kMs);
  EXPECT_EQ(ReplayAgainstFull(), 1u) << "the whole page taken again";
  EXPECT_TRUE(caretShown());
  EXPECT_EQ(nextFrame(), app::kMs);
  // The blink: the field's row is painted, the caret gone; then taken again
  // while it stays dark.
  timers_->Advance(app::kMs);
  EXPECT_GE(ReplayAgainstFull(), kRows - 2) << "the rows the field is not in taken again";
  EXPECT_FALSE(caretShown());
  const int64_t dark = nextFrame();
  EXPECT_GT(dark, 2 * app::kMs);
  timers_->Advance(dark / 2);
  EXPECT_EQ(ReplayAgainstFull(), 1u);
  EXPECT_FALSE(caretShown());
  EXPECT_EQ(nextFrame(), dark - dark / 2);
  timers_->Advance(dark - dark / 2);
  EXPECT_GE(ReplayAgainstFull(), kRows - 2);
  EXPECT_TRUE(caretShown());
}

TEST_F(RepeatPageTest, AnOpenSelectsListIsPaintedEveryFrame) {
  OpenRows();
  ASSERT_FALSE(HasFatalFailure());
  const gfx::Point trigger = Centre(at[1].select);
  Move(trigger);
  base::SendPointer(*window_, PointerEventKind::kDown, trigger);
  base::SendPointer(*window_, PointerEventKind::kUp, trigger);
  Redraw();
  ASSERT_GE(base::WidgetsOf(F()).selects[1].popup, 0) << "the list is open";
  timers_->Advance(400 * app::kMs);  // the list's entrance over
  Move(Centre(at[3].button));
  ReplayAgainstFull();
  for (size_t r : {4u, 5u, 3u}) {
    SCOPED_TRACE(r);
    timers_->Advance(400 * app::kMs);  // the list's entrance over
    Move(Centre(at[r].button));
    const uint32_t repeated = ReplayAgainstFull();
    EXPECT_LT(repeated, kRows) << "the open select's row is painted";
    EXPECT_GE(repeated, 1u);
  }
  // Over the list's options in turn: each highlight shows where the
  // pointer is, as painting in full shows it.
  const gfx::Rect list = F().At(base::WidgetsOf(F()).selects[1].popup).Rect;
  ASSERT_GT(list.Height, 0);
  for (float y : {0.2f, 0.5f, 0.8f, 0.5f}) {
    SCOPED_TRACE(y);
    timers_->Advance(100 * app::kMs);
    Move({list.X + list.Width / 2, list.Y + list.Height * y});
    ReplayAgainstFull();
  }
}

TEST_F(RepeatPageTest, ADisabledRowIsTakenAgainDisabled) {
  disabledRow = 2;
  OpenRows();
  ASSERT_FALSE(HasFatalFailure());
  Move(Centre(at[0].button));
  HoverRepaint();
  // Between enabled rows the disabled one is taken again; over its
  // controls nothing hovers, and the page is taken again as a whole.
  for (int32_t node : {at[4].button, at[1].select, at[5].toggle}) {
    SCOPED_TRACE(node);
    Move(Centre(node));
    EXPECT_GE(ReplayAgainstFull(), kRows - 2);
  }
  for (int32_t node : {at[2].toggle, at[2].select, at[2].field}) {
    SCOPED_TRACE(node);
    Move(Centre(node));
    EXPECT_GE(ReplayAgainstFull(), 1u);
  }
  bool disabled = false;
  for (const gfx::Hit& h : canvas_->Hits()) {
    if (h.Bounds.Y >= RectOf(at[2].toggle).Y - 8 && h.Bounds.Y < RectOf(at[2].toggle).Y + 8) {
      disabled = disabled || h.Disabled;
    }
  }
  EXPECT_TRUE(disabled);
}

}  // namespace
}  // namespace nodra::ui

namespace nodra::ui {
namespace {

// New passes between which the page changes what its controls hold: a
// field's text, a select's or a segmented choice's value, a switch; each
// change shows in the first pass after it, as the same pass painted in full
// shows it.
TEST_F(RepeatPageTest, NewPassesShowWhatTheControlsHoldNow) {
  OpenRows();
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* name;
    std::function<void()> change;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"nothing", [] {}, [] {}},
      {"a field's text", [&] { names[1] = "renamed"; }, [&] { EXPECT_TRUE(base::ShowsText(*canvas_, "renamed")); }},
      {"a select's value", [&] { themes[2] = kThemes[2]; }, [&] { EXPECT_TRUE(base::ShowsText(*canvas_, "Dark")); }},
      {"a segmented choice", [&] { sides[3] = kSides[2]; }, [] {}},
      {"a switch", [&] { flags[4] = true; }, [] {}},
      {"a disabled row", [&] { disabledRow = 0; }, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassAgainstFull();
    c.change();
    PassAgainstFull();
    c.check();
    timers_->Advance(400 * app::kMs);  // past any motion the change started
    PassAgainstFull();
    c.check();
  }
}

}  // namespace
}  // namespace nodra::ui
