// Replays that take unchanged subtrees again from the canvas's slots
// (Frame::paintSubtree, Canvas::RepeatPainted), driven through a headless
// window: every case compares a replay's lists with those of the same
// replay painted in full, so a subtree wrongly taken again shows as a
// difference.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nodra/app/window_testutil.h"
#include "nodra/base/box.h"
#include "nodra/base/input_testutil.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/base/paint_testing.h"
#include "nodra/base/repeat_testutil.h"

namespace nodra::base {
namespace {

using gfx::PointerEventKind;

constexpr gfx::Color kIdle{0.5f, 0.5f, 0.5f, 1}, kHovered{0, 1, 0, 1}, kPressed{0, 0, 1, 1},
    kRing{1, 0, 0, 1};

// Rows of a label and a button in a scroll area; the button's painter fills
// it by its state (StateOf), rings it while the focus shows, and animates
// its fill while `animated` names it.
class RepeatTest : public app::HeadlessWindowTest {
 protected:
  RepeatTest() {
    SetControlMeasurer(Kind::kButton, [](Frame&, Node&) {});
    SetControlPainter(Kind::kButton, [this](Frame& f, Node& n, gfx::Rect r) {
      const gfx::State s = f.Canvas()->StateOf(n.ID);
      gfx::Color fill = s.Pressed ? kPressed : s.Hovered ? kHovered : kIdle;
      if (f.TextOf(n).Label == animated) {
        fill.Alpha = f.Canvas()->Animate(n.ID, 0, s.Hovered ? 1.0f : 0.2f,
                                         {.Duration = 100 * app::kMs});
      }
      f.Canvas()->Fill(r, fill);
      if (s.FocusVisible) f.Canvas()->Fill({r.X - 2, r.Y - 2, r.Width + 4, 2}, kRing);
      f.Canvas()->LabelAligned(f.TextOf(n).Label, {.Size = 12, .Color = f.TextOf(n).Color},
                               gfx::Alignment::kCenter, r);
    });
  }
  ~RepeatTest() override {
    Close();
    ResetControlSlots();
  }

  void Open() {
    page_ = NewPage({.View = [this](Ctx& ctx) { Declare(ctx); }});
    app::Config window;
    page_->Attach(window);
    OpenWindow(std::move(window));
    ManualCanvasClock();
    ASSERT_TRUE(window_->CallRedraw());
  }

  void Declare(Ctx& ctx) {
    at.clear();
    const Box area = Scroll(ctx).Size(300, 150);
    ctx.f->Extra(area.GetI()).scrollState = &scroll;
    area.Children([&] {
      Column(ctx).Children([&] {
        for (size_t r = 0; r < rows.size(); ++r) {
          Row(ctx.KeyInt(static_cast<int64_t>(r))).Gap(4).Children([&] {
            const Box text = ctx.f->Text(rows[r]);
            if (r == colouredRow) text.Color(colour);
            const std::string name = "b" + rows[r];
            const Box b = Button(ctx, name).Size(60, 20);
            if (name == tipped) b.Tooltip("tip of " + name);
            at[name] = b.GetI();
          });
        }
      });
    });
  }

  gfx::Point Centre(const std::string& name) {
    const gfx::Rect r = page_->Holder().Frame->At(at.at(name)).Rect;
    return {r.X + r.Width / 2, r.Y + r.Height / 2};
  }
  void Move(gfx::Point p) { SendPointer(*window_, PointerEventKind::kMove, p); }
  void HoverRepaint() { ASSERT_TRUE(painter_->repaint(app::kReasonPointer).has_value()); }
  Frame& F() { return *page_->Holder().Frame; }

  // A hover-only repaint, then the same one painted in full: the two must
  // record the same. Answers the subtrees the first took again.
  uint32_t ReplayAgainstFull() {
    const uint64_t replays = page_->Kept().reused;
    HoverRepaint();
    EXPECT_GT(page_->Kept().reused, replays) << "a replay";
    const uint32_t repeated = F().repeated - F().repeatedAlone;  // rows and columns
    const recordedFrame got = RecordFrame(*canvas_);
    F().repeatOff = true;
    HoverRepaint();
    F().repeatOff = false;
    EXPECT_EQ(F().repeated, 0u);
    ExpectSameFrame(got, RecordFrame(*canvas_));
    return repeated;
  }
  // The fill recorded over a button.
  gfx::Color FillOf(const std::string& name) {
    const gfx::Rect r = F().At(at.at(name)).Rect;
    for (const gfx::Rectangle& rect : canvas_->Rectangles()) {
      if (rect.Bounds == r) return rect.Color;
    }
    return {};
  }
  bool RingOn(const std::string& name) {
    const gfx::Rect r = F().At(at.at(name)).Rect;
    for (const gfx::Rectangle& rect : canvas_->Rectangles()) {
      if (rect.Color == kRing && rect.Bounds.X == r.X - 2 && rect.Bounds.Y == r.Y - 2) return true;
    }
    return false;
  }

  std::unique_ptr<Page> page_;
  std::vector<std::string> rows{"0", "1", "2", "3", "4", "5"};
  size_t colouredRow = 99;
  gfx::Color colour{0, 0, 0, 1};
  std::string animated, tipped;
  ScrollState scroll;
  std::map<std::string, int32_t> at;
};

TEST_F(RepeatTest, HoverMovingIntoAndOutOfRepeatedRows) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  Move(Centre("b0"));
  ASSERT_TRUE(window_->CallRedraw());
  HoverRepaint();  // the rows' stamps, from a replay
  // Onto a row that the last replay took again: it and the row left are
  // painted, the other four taken again.
  Move(Centre("b3"));
  EXPECT_EQ(ReplayAgainstFull(), 4u);
  EXPECT_EQ(FillOf("b3"), kHovered);
  EXPECT_EQ(FillOf("b0"), kIdle);
  // Off every row, then back onto one.
  Move({290, 190});
  EXPECT_EQ(ReplayAgainstFull(), 5u);
  EXPECT_EQ(FillOf("b3"), kIdle);
  Move(Centre("b5"));
  ReplayAgainstFull();
  EXPECT_EQ(FillOf("b5"), kHovered);
  // No move at all: every row, and the whole page, taken again.
  HoverRepaint();
  EXPECT_GE(ReplayAgainstFull(), 1u);
  EXPECT_EQ(FillOf("b5"), kHovered);
}

TEST_F(RepeatTest, AFocusRingStaysWhereTheFocusIs) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  platform::KeyEvent tab;
  tab.Key = gfx::Key::kTab;
  // Tab until the first button shows the focus (the scroll area may take
  // it first).
  for (int k = 0; k < 4 && !RingOn("b0"); ++k) {
    ASSERT_TRUE(window_->CallKey(tab));
    ASSERT_TRUE(window_->CallRedraw());
  }
  ASSERT_TRUE(RingOn("b0"));
  Move(Centre("b2"));
  ReplayAgainstFull();
  Move(Centre("b4"));
  ReplayAgainstFull();
  EXPECT_TRUE(RingOn("b0"));
  // The focus moves on: a pass, then replays with the ring on its new place.
  ASSERT_TRUE(window_->CallKey(tab));
  ASSERT_TRUE(window_->CallRedraw());
  Move(Centre("b3"));
  ReplayAgainstFull();
  EXPECT_FALSE(RingOn("b0"));
  EXPECT_TRUE(RingOn("b1"));
}

TEST_F(RepeatTest, AnAnimationInProgressIsPaintedEveryFrame) {
  animated = "b2";
  Open();
  ASSERT_FALSE(HasFatalFailure());
  HoverRepaint();
  Move(Centre("b2"));
  float last = -1;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    timers_->Advance(20 * app::kMs);
    ReplayAgainstFull();
    const float alpha = FillOf("b2").Alpha;
    EXPECT_GT(alpha, last) << "the fade moves on each frame";
    last = alpha;
  }
}

TEST_F(RepeatTest, AFadeAtRestIsTakenAgainAndLaterAnimatesFromWhereItRests) {
  animated = "b2";
  Open();
  ASSERT_FALSE(HasFatalFailure());
  Move(Centre("b0"));
  HoverRepaint();
  // The row of the resting fade is taken again with the others, frame
  // after frame.
  for (const char* to : {"b4", "b1", "b5"}) {
    SCOPED_TRACE(to);
    timers_->Advance(200 * app::kMs);
    Move(Centre(to));
    EXPECT_EQ(ReplayAgainstFull(), 4u);
    EXPECT_EQ(FillOf("b2").Alpha, 0.2f);
  }
  // Its slot lived through those frames: hovered, the fade starts from
  // where it rested rather than at its new target.
  Move(Centre("b2"));
  ReplayAgainstFull();
  EXPECT_EQ(FillOf("b2").Alpha, 0.2f);
  timers_->Advance(20 * app::kMs);
  ReplayAgainstFull();
  const float alpha = FillOf("b2").Alpha;
  EXPECT_GT(alpha, 0.2f);
  EXPECT_LT(alpha, 1.0f);
}

TEST_F(RepeatTest, ATooltipInsideARepeatedRowKeepsItsHint) {
  tipped = "b1";
  Open();
  ASSERT_FALSE(HasFatalFailure());
  HoverRepaint();
  Move(Centre("b4"));
  EXPECT_GE(ReplayAgainstFull(), 4u);
  Move(Centre("b1"));
  ReplayAgainstFull();
  Move(Centre("b3"));
  ReplayAgainstFull();
  bool hinted = false;
  for (const gfx::Hit& h : canvas_->Hits()) hinted = hinted || h.Hint == "tip of b1";
  EXPECT_TRUE(hinted);
}

// Between passes the page changes what the rows show; the first replay after
// the pass must show the change.
TEST_F(RepeatTest, ChangesBetweenPassesAreNeverTakenFromTheLastFrame) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* name;
    std::function<void()> change;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"a text",
       [&] { rows[3] = "three"; },
       [&] { EXPECT_TRUE(ShowsText(*canvas_, "three")); }},
      {"a colour",
       [&] {
         colouredRow = 2;
         colour = {0.25f, 0.5f, 0.75f, 1};
       },
       [&] { EXPECT_TRUE(ShowsText(*canvas_, rows[2], &colour)); }},
      {"a row more at the top",
       [&] { rows.insert(rows.begin(), "new"); },
       [&] { EXPECT_EQ(FillOf("bnew"), kIdle); }},
      {"a row fewer",
       [&] { rows.erase(rows.begin() + 1); },
       [&] { EXPECT_EQ(at.count("b0"), 0u); }},
      {"a resize",
       [&] { ASSERT_TRUE(window_->CallResize({.Width = 320, .Height = 240})); },
       [] {}},
      {"a scroll",
       [&] {
         Move({100, 50});
         ASSERT_TRUE(window_->CallScroll(platform::ScrollEvent{.X = 100, .Y = 50, .DeltaY = -40}));
       },
       [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Move(Centre("b" + rows[1]));
    HoverRepaint();
    HoverRepaint();  // stamps from a replay
    c.change();
    ASSERT_TRUE(window_->CallRedraw());  // the pass
    Move(Centre("b" + rows[2]));
    ReplayAgainstFull();
    c.check();
    Move(Centre("b" + rows[4]));
    ReplayAgainstFull();
    c.check();
  }
}

}  // namespace
}  // namespace nodra::base
