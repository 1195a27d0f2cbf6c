// Splitters: sizing the first pane from the ratio or the preferred position,
// the limits reported after layout (also when both panes' minimums do not
// fit), the pointer drag, the keys and the bar's hit region, driven through a
// headless window.
#include <gtest/gtest.h>

#include <string>

#include "nodra/base/scroll_testing.h"

namespace nodra::base {
namespace {

using gfx::Key;
using gfx::PointerButton;
using gfx::PointerEventKind;

// A row `width` wide and 100 high: pane, splitter 8 wide, pane filling the
// rest; no gaps.
class SplitterTest : public PaneWindowTest {
 protected:
  void SetUp() override {
    // The measurer sets nothing, since Width and Height already fix the bar at 8 by 100.
    SetControlMeasurer(Kind::kSplitter, [](Frame&, Node&) {});
    SetControlPainter(Kind::kSplitter, [](Frame& f, Node& n, gfx::Rect) { f.PaintSplitter(n); });
    // Reads width, mins and disabled when it runs, so a test that changes one after Open needs a
    // Redraw before the change shows.
    declare = [this](Ctx& ctx) {
      Row(ctx).Size(width, 100).Children([&] {
        first = Column(ctx).Height(100).GetI();
        const Box bar = Splitter(ctx, &split).Width(8).Height(100);
        if (mins) bar.Mins(mins->first, mins->second);
        if (disabled) ctx.f->At(bar.GetI()).Flags |= kFlagDisabled;
        barNode = bar.GetI();
        Column(ctx).Height(100).FillWidth();
      });
    };
  }
  float FirstWidth() { return F().At(first).Rect.Width; }
  // Hands the event straight to the page. A zero target stands for the splitter's own ID, so a
  // deliberately foreign ID has to be non-zero to get through.
  gfx::EventResult Press(Key key, bool release = false, gfx::ID target = {}) {
    gfx::KeyEvent e;
    e.Key = key;
    e.Release = release;
    e.Target = target.IsZero() ? split.ID : target;
    return page_->onKey(e);
  }
  const gfx::Hit* BarHit() {
    for (const gfx::Hit& h : canvas_->Hits()) {
      if (h.ID == split.ID) return &h;
    }
    return nullptr;
  }

  SplitterState split;
  float width = 1000;
  std::optional<std::pair<float, float>> mins;
  bool disabled = false;
  int32_t first = -1, barNode = -1;
};

// The panes share 1000 - 8 = 992, so a ratio of 0.25 gives 248, and the upper limit is 992 - 48 =
// 944. Span still counts the bar.
TEST_F(SplitterTest, ARatioSizesTheFirstPaneAndADragKeepsItInStep) {
  split.Ratio = 0.25f;
  Open(1100, 200);
  EXPECT_FLOAT_EQ(FirstWidth(), 248);
  EXPECT_FLOAT_EQ(split.Pos, 248);
  EXPECT_FLOAT_EQ(split.lo, 48);
  EXPECT_FLOAT_EQ(split.hi, 944);
  EXPECT_FLOAT_EQ(split.Span, 1000);
  EXPECT_FLOAT_EQ(split.thickness, 8);
  // The press lands 4 into the bar at 248..256, and that grip is kept: the pointer at 504 puts the
  // bar at 504 - 4 = 500.
  Pointer(PointerEventKind::kMove, 252, 50);
  Pointer(PointerEventKind::kDown, 252, 50);
  EXPECT_TRUE(split.dragging);
  Pointer(PointerEventKind::kMove, 504, 50);
  EXPECT_FLOAT_EQ(split.Pos, 500);
  EXPECT_FLOAT_EQ(split.Ratio, 500.0f / 992);
  Pointer(PointerEventKind::kMove, 5000, 50);  // held to the second pane's minimum
  EXPECT_FLOAT_EQ(split.Pos, 944);
  // Coming back from far beyond the limit restores 500 at once, so the position follows the
  // pointer's place and not a sum of clamped steps.
  Pointer(PointerEventKind::kMove, 504, 50);
  Pointer(PointerEventKind::kUp, 504, 50);
  EXPECT_FALSE(split.dragging);
  Redraw();
  EXPECT_FLOAT_EQ(FirstWidth(), 500);
}

TEST_F(SplitterTest, WhenBothMinimumsDoNotFitTheFirstPaneKeepsItsMinimum) {
  width = 308;  // 300 for the panes
  // 280 + 240 exceeds 300. The second pane's minimum alone would put hi at 300 - 240 = 60, below
  // lo, so hi is raised to 280 and the stored 600 is cut to it.
  mins = {{280, 240}};
  split.Pos = 600;  // stored by the application
  Open(400, 200);
  EXPECT_FLOAT_EQ(split.lo, 280);
  EXPECT_FLOAT_EQ(split.hi, 280);
  EXPECT_FLOAT_EQ(split.Pos, 280);
  EXPECT_FLOAT_EQ(FirstWidth(), 280);
  // With lo equal to hi a key cannot move the bar, yet it still counts as handled.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(Press(Key::kRight).Handled);
    Redraw();
  }
  EXPECT_FLOAT_EQ(split.Pos, 280);
  EXPECT_FLOAT_EQ(FirstWidth(), 280);
}

TEST_F(SplitterTest, KeysStepHomeAndEndGoToTheLimits) {
  split.Pos = 500;
  Open(1100, 200);
  ASSERT_FLOAT_EQ(FirstWidth(), 500);
  // A stepFraction of 0 falls back to a step of 16; 0.1 takes a tenth of the panes' 992, so 500 +
  // 99.2 = 599.2. Each case starts again from 500.
  struct Case {
    Key key;
    float stepFraction, want;
  } cases[] = {
      {Key::kRight, 0, 516},       {Key::kDown, 0, 516}, {Key::kLeft, 0, 484}, {Key::kUp, 0, 484},
      {Key::kRight, 0.1f, 599.2f}, {Key::kHome, 0, 48},  {Key::kEnd, 0, 944},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    split.StepFraction = c.stepFraction;
    split.Pos = 500;
    Redraw();
    const gfx::EventResult r = Press(c.key);
    EXPECT_TRUE(r.Handled && r.Repaint);
    EXPECT_FLOAT_EQ(split.Pos, c.want);
    Redraw();
    EXPECT_FLOAT_EQ(FirstWidth(), c.want);
  }
  split.Pos = 500;
  Redraw();
  EXPECT_FALSE(Press(Key::kRight, /*release=*/true).Handled);
  EXPECT_FALSE(Press(Key::kRight, false, gfx::ID{gfx::Scope{0x7f000003}, gfx::Name{1}}).Handled);
  EXPECT_FALSE(Press(Key::kPageDown).Handled);
  EXPECT_FLOAT_EQ(split.Pos, 500);
}

TEST_F(SplitterTest, WithoutAPreferredPositionTheFlowSizesThePane) {
  Open(1100, 200);
  EXPECT_FALSE(split.hasPreferred);
  EXPECT_FLOAT_EQ(FirstWidth(), 0);  // an empty column
  EXPECT_FLOAT_EQ(split.Pos, 48);    // the report pulled it up to lo
  // The step starts from the reported 48, not from the pane's painted width of 0: 48 + 16 = 64.
  Press(Key::kRight);
  EXPECT_FLOAT_EQ(split.Pos, 64);
}

TEST_F(SplitterTest, TheSecondaryButtonDoesNotDragAndADisabledBarIgnoresThePointer) {
  split.Pos = 300;
  Open(1100, 200);
  Pointer(PointerEventKind::kMove, 304, 50);
  Pointer(PointerEventKind::kDown, 304, 50, PointerButton::kSecondary);
  EXPECT_FALSE(split.dragging);
  Pointer(PointerEventKind::kUp, 304, 50, PointerButton::kSecondary);
  // The flag reaches the node only when declare runs again, hence the Redraw before the press. A
  // working drag would have ended at 400.
  disabled = true;
  Redraw();
  Pointer(PointerEventKind::kDown, 304, 50);
  Pointer(PointerEventKind::kMove, 404, 50);
  EXPECT_FALSE(split.dragging);
  EXPECT_FLOAT_EQ(split.Pos, 300);
  // A disabled bar keeps its hit region, marked disabled and with the plain arrow in place of the
  // resize cursor.
  const gfx::Hit* hit = BarHit();
  ASSERT_NE(hit, nullptr);
  EXPECT_TRUE(hit->Disabled);
  EXPECT_EQ(hit->Cursor, gfx::PointerCursor::kArrow);
}

TEST_F(SplitterTest, TheBarIsASliderNamedResizePanesWithAResizeCursor) {
  split.Pos = 300;
  Open(1100, 200);
  const gfx::Hit* hit = BarHit();
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->Label, "Resize panes");
  EXPECT_EQ(hit->Role, gfx::Role::kSlider);
  EXPECT_EQ(hit->Cursor, gfx::PointerCursor::kResizeLeftRight);
  EXPECT_FLOAT_EQ(hit->Bounds.X, 300);
  EXPECT_FLOAT_EQ(hit->Bounds.Width, 8);
}

}  // namespace
}  // namespace nodra::base
