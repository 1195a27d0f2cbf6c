/*
 * Checks the layout pass by building small node trees by hand and comparing the rectangles,
 * measures and text lines that Frame::End leaves behind. The fixture's helpers write nodes, sizes
 * and flags straight into the arena between Begin and End, and results are read after End from the
 * same indexes. Tables of cases cover rows, columns, stacks, flow, grid, custom, absolute and
 * sticky placement. The cache tests instead run several passes through one View, then compare
 * either the engine's count of width calls or the whole layout against a frame from a new View
 * that has nothing kept. Control slots, the baseline hook and the pass observer are shared by the
 * whole process, so a test that installs them affects what runs after it.
 */
#include "nodra/base/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/base/frame_internal.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/base/paint_testing.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/textengine_testing.h"
#include "nodra/gfx/theme.h"

namespace nodra::base {
namespace {

constexpr float kAny = NAN;  // a coordinate a case does not check

Dimension Px(float v) { return {DimKind::kPixels, v}; }
// The argument is in percent, so half is Pct(50), not Pct(0.5).
Dimension Pct(float v) { return {DimKind::kPercent, v}; }
constexpr Dimension kFill{DimKind::kFill, 0};

// A frame on a canvas whose engine measures 7 px per byte, and the nodes of
// one pass written straight into the arena.
class LayoutTest : public ::testing::Test {
 public:
  // The engine has to be on the canvas before the first Begin, since the passes measure their text
  // through that canvas.
  LayoutTest() { canvas_.SetTextEngine(engine_); }
  ~LayoutTest() override {
    // Measurers, painters and the observer outlive a test. Some of them refer to locals of the
    // test body, which are gone once it returns, so they are cleared here before another test
    // starts a pass.
    ResetControlSlots();
    thePassObserver() = nullptr;
  }

  // Starts a pass and points f_ at its frame; the helpers below write to that frame. Calling it
  // again on the same view_ starts the next pass of one window, which is how the cache tests get a
  // pass that can reuse the last one.
  Frame& Begin(float w = 400, float h = 300) {
    f_ = view_.Begin(&canvas_, 0, 0, w, h, gfx::LightTheme());
    return *f_;
  }
  int32_t Add(int32_t parent, Kind kind) {
    // Frame::Add links the new node under the frame's current parent. Swapping Parent for the one
    // call and restoring it lets a test hang nodes under a chosen index without nesting
    // declarations, as when a second container is started while the first is still being filled.
    const int32_t saved = f_->Parent;
    f_->Parent = parent;
    const int32_t i = f_->Add(kind);
    f_->Parent = saved;
    return i;
  }
  int32_t Container(int32_t parent, Direction dir) {
    const int32_t i = Add(parent, Kind::kContainer);
    N(i).Dir = dir;
    return i;
  }
  // A row under the root, width w wide with gap between its children.
  int32_t Row(float w, float gap = 0) {
    const int32_t i = Container(0, Direction::kRow);
    N(i).Size[0] = Px(w);
    F(i).Gap = gap;
    return i;
  }
  // A leaf of fixed size (0: auto on that axis).
  int32_t Leaf(int32_t parent, float w, float h, Kind kind = Kind::kSpacer) {
    // With the default kind the leaf is a spacer, which keeps its basis in an overfull row. Cases
    // that want shrinking pass Kind::kText instead. An axis given as 0 keeps the size that Add
    // left, so a test can set kFill or a percentage afterwards.
    const int32_t i = Add(parent, kind);
    if (w > 0) N(i).Size[0] = Px(w);
    if (h > 0) N(i).Size[1] = Px(h);
    return i;
  }
  int32_t TextNode(int32_t parent, std::string_view text, float size = 10) {
    const int32_t i = Add(parent, Kind::kText);
    // The node refers to text through the frame, so the string goes through Intern first. At the
    // default size of 10 a line is 17 high, the number behind the text heights expected below.
    T(i).Text = f_->Intern(text);
    T(i).FontSize = size;
    return i;
  }
  // A frame that keeps measures and places laid out as one with nothing
  // kept: every rectangle and measure.
  static void ExpectSameLayout(const Frame& kept, const Frame& fresh) {
    // A fatal failure returns from this helper alone, which keeps the loop from indexing past the
    // end of a shorter kept frame. The calling test goes on.
    ASSERT_EQ(fresh.Nodes.size(), kept.Nodes.size());
    for (size_t i = 0; i < fresh.Nodes.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "node " << i);
      // Rectangles and measures are compared for exact equality, not nearness: reusing a kept
      // value must give the same floats as computing it again.
      EXPECT_TRUE(kept.Nodes[i].Rect == fresh.Nodes[i].Rect);
      EXPECT_EQ(kept.Work[i].Pref, fresh.Work[i].Pref);
      EXPECT_EQ(kept.Work[i].Baseline, fresh.Work[i].Baseline);
      EXPECT_EQ(kept.Work[i].Natural, fresh.Work[i].Natural);
    }
  }
  Node& N(int32_t i) { return f_->At(i); }
  nodeFlex& F(int32_t i) { return f_->FlexAt(i); }
  nodeText& T(int32_t i) { return f_->TextAt(i); }
  extraRich& R(int32_t i) { return f_->RichAt(i); }
  nodeWork& W(int32_t i) { return f_->WorkOf(i); }
  base::Extra& X(int32_t i) { return f_->Extra(i); }
  extraRare& Rare(int32_t i) { return f_->RareAt(i); }
  // Copies out the laid lines of a text, which sit side by side in the frame's shared Lines from
  // LineFirst on. A text with LineCount 0 gives an empty vector.
  std::vector<std::string> LinesOf(int32_t i) {
    std::vector<std::string> out;
    for (int32_t k = 0; k < W(i).LineCount; ++k)
      out.emplace_back(f_->Lines[static_cast<size_t>(W(i).LineFirst + k)]);
    return out;
  }

  struct Want {
    int32_t node;
    float x, y, w, h;
  };
  // Within 1e-4, or exactly.
  void Expect(const std::vector<Want>& wants, bool exact = false) {
    for (const Want& want : wants) {
      const gfx::Rect r = N(want.node).Rect;
      SCOPED_TRACE(::testing::Message() << "node " << want.node << " at " << r.X << "," << r.Y
                                        << " " << r.Width << "x" << r.Height);
      const auto near = [&](float got, float wanted) {
        // NaN equals nothing, itself included, so kAny has to be caught by isnan before a
        // comparison; otherwise an unchecked coordinate would fail.
        if (std::isnan(wanted)) return;
        // Exact cases are those where the tolerance would hide the point. Two float steps above 50
        // are about 0.0000076, far below 1e-4, so a layout that wrongly shrank by that much would
        // still pass as near.
        if (exact) {
          EXPECT_EQ(got, wanted);
        } else {
          EXPECT_NEAR(got, wanted, 1e-4);
        }
      };
      near(r.X, want.x);
      near(r.Y, want.y);
      near(r.Width, want.w);
      near(r.Height, want.h);
    }
  }

  std::shared_ptr<gfx::testing::PlainEngine> engine_ =
      std::make_shared<gfx::testing::PlainEngine>();
  gfx::Canvas canvas_;
  View view_;
  // Null until Begin; the helpers dereference it without a check, so Begin comes first in each
  // test that uses them.
  Frame* f_ = nullptr;
  // Nodes hold a pointer to this state until End has run, which is after the building lambda has
  // returned. A local in that lambda would be gone by then.
  ScrollState state_;
};

// ---- Rows, columns and stacks ----

TEST_F(LayoutTest, Solve) {
  struct Case {
    const char* name;
    // Runs between Begin and End. It returns node indexes with the rectangles wanted for them, and
    // the rectangles are looked up after End.
    std::function<std::vector<Want>(LayoutTest&)> build;  // builds, answers the wanted rects
    bool exact = false;
  };
  const Case cases[] = {
      {"two texts shrink in proportion to their bases",
       [](LayoutTest& t) -> std::vector<Want> {
         // The bases 70 and 50 need 120 where 100 less the gap leaves 90, so 30 must go. The first
         // gives up 30 x 70 / 120 = 17.5 and ends at 52.5; the second gives up 12.5 and ends at
         // 37.5, starting at 52.5 + 10.
         const int32_t row = t.Row(100, 10);
         const int32_t a = t.Leaf(row, 70, 0, Kind::kText), b = t.Leaf(row, 50, 0, Kind::kText);
         return {{a, 0, 0, 52.5, kAny}, {b, 62.5, 0, 37.5, kAny}};
       }},
      {"a minimum stops one, the other absorbs the rest",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t row = t.Row(100, 10);
         const int32_t a = t.Leaf(row, 70, 0, Kind::kText), b = t.Leaf(row, 50, 0, Kind::kText);
         // The proportional share would be 52.5, under this minimum. The text is held at 65, and
         // the other gets what remains of the 90, which is 25.
         t.F(a).MinS[0] = 65;
         return {{a, 0, kAny, 65, kAny}, {b, 75, kAny, 25, kAny}};
       }},
      {"fill children share the free space",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t row = t.Row(300);
         const int32_t a = t.Leaf(row, 0, 10), b = t.Leaf(row, 0, 10), c = t.Leaf(row, 100, 10);
         // The fixed child takes 100 of the 300 and the two fills split the other 200 evenly.
         t.N(a).Size[0] = kFill;
         t.N(b).Size[0] = kFill;
         return {{a, 0, kAny, 100, kAny}, {b, 100, kAny, 100, kAny}, {c, 200, kAny, 100, kAny}};
       }},
      {"an explicit grow replaces the fill's 1",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t row = t.Row(300);
         const int32_t a = t.Leaf(row, 0, 10), b = t.Leaf(row, 0, 10), c = t.Leaf(row, 100, 10);
         t.N(a).Size[0] = kFill;
         t.N(b).Size[0] = kFill;
         // The free 200 is now split in four parts, one for the plain fill and three for this one:
         // 50 and 150. The flag on the next line marks Grow as set by hand, so that it counts in
         // place of the fill's own 1.
         t.F(b).Grow = 3;
         t.N(b).Flags |= kFlagGrowSet;
         return {{a, 0, kAny, 50, kAny}, {b, 50, kAny, 150, kAny}, {c, 200, kAny, 100, kAny}};
       }},
      {"50 % of a row's 300 is a basis of 150",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t row = t.Row(320);
         // The padding comes off first: 320 - 10 - 10 = 300, half of which is 150. Taken from the
         // outer width it would be 160.
         t.F(row).Pad = {0, 10, 0, 10};
         const int32_t a = t.Leaf(row, 0, 10);
         t.N(a).Size[0] = Pct(50);
         return {{a, 10, kAny, 150, kAny}};
       }},
      {"50 % across a column is of the inner width less the margins",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t col = t.Container(0, Direction::kColumn);
         t.N(col).Size[0] = Px(300);
         const int32_t a = t.Leaf(col, 0, 10);
         t.N(a).Size[0] = Pct(50);
         // Unlike the row above, the margins count here: (300 - 10 - 10) / 2 = 140, placed after
         // the left margin at 10.
         t.Rare(a).Margin = {0, 10, 0, 10};
         return {{a, 10, kAny, 140, kAny}};
       }},
      {"a free space short by less than the slack is an exact fit",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t row = t.Row(100);
         // Two float steps over 50, so the pair needs slightly more than the row's 100. Both are
         // texts and would shrink if that excess were taken as a real shortage; the expected
         // widths are the untouched bases, bit for bit.
         const float over = std::nextafter(std::nextafter(50.0f, 60.0f), 60.0f);
         const int32_t a = t.Leaf(row, 50, 0, Kind::kText), b = t.Leaf(row, over, 0, Kind::kText);
         return {{a, 0, kAny, 50, kAny}, {b, 50, kAny, over, kAny}};
       },
       true},
      // A line with nothing to grow or shrink into skips its rounds: each
      // of these must still end as the rounds would have it.
      {"a line with room and nothing that grows keeps its bases, margins and gaps",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t row = t.Row(300, 8);
         const int32_t a = t.Leaf(row, 40, 10), b = t.Leaf(row, 0, 10, Kind::kText);
         // Insets are ordered top, right, bottom, left, so this is 5 before and 3 after. The text
         // starts at 40 + 8 + 5 = 53 with no width, and the next child at 53 + 3 + 8 = 64.
         t.Rare(b).Margin = {0, 3, 0, 5};
         const int32_t c = t.Leaf(row, 0, 10, Kind::kContainer);
         return {{a, 0, kAny, 40, kAny}, {b, 53, kAny, 0, kAny}, {c, 64, kAny, 0, kAny}};
       },
       true},
      {"a basis under its minimum in a line with room grows to the minimum",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t row = t.Row(300);
         const int32_t a = t.Leaf(row, 40, 10), b = t.Leaf(row, 40, 10);
         // The row has 220 to spare, so raising this child to 55 takes nothing from its neighbour,
         // which keeps 40 and merely starts later.
         t.F(a).MinS[0] = 55;
         return {{a, 0, kAny, 55, kAny}, {b, 55, kAny, 40, kAny}};
       }},
      {"a basis over its maximum in a line with room stops at the maximum",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t row = t.Row(300);
         const int32_t a = t.Leaf(row, 80, 10), b = t.Leaf(row, 40, 10);
         t.X(a).MaxS[0] = 50;
         return {{a, 0, kAny, 50, kAny}, {b, 50, kAny, 40, kAny}};
       }},
      {"an overflowing line of items that do not shrink keeps their bases",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t row = t.Row(100, 10);
         // Spacers do not shrink. The line needs 70 + 10 + 50 = 130 in 100, so the second child
         // starts at 80 and sticks out to 130.
         const int32_t a = t.Leaf(row, 70, 10), b = t.Leaf(row, 50, 10);
         return {{a, 0, kAny, 70, kAny}, {b, 80, kAny, 50, kAny}};
       }},
      {"a fitting row beside a wrapping flow and a growing row",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t row = t.Row(200, 10);
         const int32_t a = t.Leaf(row, 60, 10), b = t.Leaf(row, 60, 10);
         // Three containers in one frame, to show that skipping the rounds for one line does not
         // leak into the next. In the flow 60 + 60 exceeds 100 and wraps, giving it two lines of
         // 10; the growing child then gets 200 - 60 - 10 = 130.
         const int32_t flow = t.Container(0, Direction::kFlow);
         t.N(flow).Size[0] = Px(100);
         const int32_t c = t.Leaf(flow, 60, 10), d = t.Leaf(flow, 60, 10);
         const int32_t grows = t.Row(200, 10);
         const int32_t e = t.Leaf(grows, 60, 10), g = t.Leaf(grows, 0, 10);
         t.N(g).Size[0] = kFill;
         return {{a, 0, 0, 60, 10},  {b, 70, 0, 60, 10}, {c, 0, 10, 60, 10},
                 {d, 0, 20, 60, 10}, {e, 0, 30, 60, 10}, {g, 70, 30, 130, 10}};
       }},
      {"a wrapping text shrinks in its narrow row; the one-line row after it keeps its bases",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t narrow = t.Row(100);
         // 24 bytes of 7 px measure 168. Next to the spacer's 30 that is 98 too many for the row,
         // and as the spacer keeps its width the text alone comes down to 70.
         const int32_t text = t.TextNode(narrow, "aaaa bbbb cccc dddd eeee");
         t.N(text).Flags |= kFlagWrap;
         const int32_t fixed = t.Leaf(narrow, 30, 10);
         const int32_t row = t.Row(100);
         const int32_t a = t.Leaf(row, 40, 10), b = t.Leaf(row, 40, 10);
         return {{text, 0, 0, 70, kAny},
                 {fixed, 70, kAny, 30, 10},
                 {a, 0, kAny, 40, 10},
                 {b, 40, kAny, 40, 10}};
       }},
      {"a scroll column with room keeps its bases and scrolls by its offset",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t col = t.Container(0, Direction::kColumn);
         t.N(col).Size = {Px(100), Px(100)};
         t.N(col).Flags |= kFlagScroll;
         // The content is 60 high in a viewport of 100, so nothing would need scrolling, yet the
         // offset is applied as given: the children start at -4 and 26.
         t.F(col).Scroll = 4;
         const int32_t a = t.Leaf(col, 10, 30), b = t.Leaf(col, 10, 30);
         return {{a, kAny, -4, kAny, 30}, {b, kAny, 26, kAny, 30}};
       }},
      {"Justify end with overflowing content starts before the start edge",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t row = t.Row(100);
         // The free space is 100 - 150 = -50 and goes in front of the child as it is, which puts
         // the start at -50. Centring, in the next case, does not go below 0.
         t.F(row).Justify = Align::kEnd;
         return {{t.Leaf(row, 150, 10), -50, kAny, 150, kAny}};
       }},
      {"Justify centre with overflowing content starts at the start edge",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t row = t.Row(100);
         t.F(row).Justify = Align::kCenter;
         const int32_t fits = t.Row(100);
         t.F(fits).Justify = Align::kCenter;
         // The overfull row would centre at -25 and is held at 0; the fitting one starts at (100 -
         // 40) / 2 = 30.
         return {{t.Leaf(row, 150, 10), 0, kAny, 150, kAny},
                 {t.Leaf(fits, 40, 10), 30, kAny, 40, kAny}};
       }},
      {"Justify between spreads the free space into the gaps",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t row = t.Row(100);
         // Three children of 20 leave 40, shared by two gaps of 20, so the starts are 0, 40 and
         // 80.
         t.F(row).Justify = Align::kBetween;
         const int32_t a = t.Leaf(row, 20, 10), b = t.Leaf(row, 20, 10), c = t.Leaf(row, 20, 10);
         return {{a, 0, kAny, 20, kAny}, {b, 40, kAny, 20, kAny}, {c, 80, kAny, 20, kAny}};
       }},
      {"a scroll column moves its content by Scroll and never shrinks it",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t s = t.Container(0, Direction::kColumn);
         t.N(s).Flags |= kFlagScroll | kFlagClip;
         t.N(s).Size[1] = Px(100);
         // The three children keep 50 each though 150 does not fit into 100. The offset moves them
         // up by 20, to -20, 30 and 80.
         t.F(s).Scroll = 20;
         const int32_t a = t.Leaf(s, 0, 50), b = t.Leaf(s, 0, 50), c = t.Leaf(s, 0, 50);
         return {{s, 0, 0, 400, 100},
                 {a, kAny, -20, kAny, 50},
                 {b, kAny, 30, kAny, 50},
                 {c, kAny, 80, kAny, 50}};
       }},
      {"a pinned scroll column shows its last child at the bottom edge",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t s = t.Container(0, Direction::kColumn);
         t.N(s).Flags |= kFlagScroll | kFlagClip;
         t.N(s).Size[1] = Px(100);
         // This offset is meant to lose: with follow set, the column goes to its end instead, 150
         // - 100 = 50, and the children land at -50, 0 and 50 rather than at -7.
         t.F(s).Scroll = 7;
         t.state_ = ScrollState{};
         t.state_.follow = true;
         t.X(s).scrollState = &t.state_;
         const int32_t a = t.Leaf(s, 0, 50), b = t.Leaf(s, 0, 50), c = t.Leaf(s, 0, 50);
         return {{a, kAny, -50, kAny, 50}, {b, kAny, 0, kAny, 50}, {c, kAny, 50, kAny, 50}};
       }},
      {"a touch pull moves the content by the rounded rubber band",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t s = t.Container(0, Direction::kColumn);
         t.N(s).Flags |= kFlagScroll | kFlagClip;
         t.N(s).Size[1] = Px(100);
         t.state_ = ScrollState{};
         t.state_.Viewport = 100;
         // Scroll stays 0, so the whole shift comes from the pull. It moves the content by 22
         // rather than by the 50 pulled, and down, because the pull is negative.
         t.state_.pull = -50;  // before the start: (1 - 1 / 1.275) x 100 = 21.6 down
         t.X(s).scrollState = &t.state_;
         return {{t.Leaf(s, 0, 50), kAny, 22, kAny, 50}};
       }},
      {"a sideways area shifts its content by OffsetX and lays it out at its content width",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t s = t.Container(0, Direction::kColumn);
         t.N(s).Flags |= kFlagScroll | kFlagClip;
         t.N(s).Size = {Px(100), Px(100)};
         t.state_ = ScrollState{};
         t.state_.sideways = true;
         // The offset is rounded to a whole pixel, so 30.4 shifts by 30. The auto child is
         // stretched to the content's 300, the width of its sibling, and not to the area's own
         // 100.
         t.state_.OffsetX = 30.4f;
         t.X(s).scrollState = &t.state_;
         const int32_t wide = t.Leaf(s, 300, 10), fill = t.Leaf(s, 0, 10);
         return {{wide, -30, kAny, 300, kAny}, {fill, -30, kAny, 300, kAny}};
       }},
      {"grow children of a short scroll column fill its viewport",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t s = t.Container(0, Direction::kColumn);
         t.N(s).Flags |= kFlagScroll | kFlagClip;
         t.N(s).Size[1] = Px(100);
         const int32_t a = t.Leaf(s, 0, 20);
         // The content is shorter than the viewport, so there are 100 - 20 = 80 to hand out, and
         // the child ends at 100. In an overfull scroll column nothing is taken away.
         t.F(a).Grow = 1;
         t.N(a).Flags |= kFlagGrowSet;
         return {{a, kAny, 0, kAny, 100}};
       }},
      {"a scroll column of auto height without a maximum measures to its insets",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t s = t.Container(0, Direction::kColumn);
         t.N(s).Flags |= kFlagScroll | kFlagClip;
         // Without a height or a maximum, the child's 150 does not count and the area asks for 4 +
         // 4 = 8. The area below has a maximum, so it does ask for its content, held at 60, and
         // starts at y 8.
         t.F(s).Pad = {4, 4, 4, 4};
         t.Leaf(s, 0, 150);
         const int32_t capped = t.Container(0, Direction::kColumn);
         t.N(capped).Flags |= kFlagScroll | kFlagClip;
         t.X(capped).MaxS[1] = 60;
         t.Leaf(capped, 0, 150);
         return {{s, kAny, 0, kAny, 8}, {capped, kAny, 8, kAny, 60}};
       }},
      {"an empty container measures to its insets; one child adds no gap",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t empty = t.Container(0, Direction::kRow);
         // Self at start stops the root column from stretching the row, so that its own measure
         // shows: 5 + 5 of padding and 1 + 1 of border make 12 each way.
         t.F(empty).Self = Align::kStart;
         t.F(empty).Pad = {5, 5, 5, 5};
         t.F(empty).BorderWidth = 1;
         const int32_t one = t.Container(0, Direction::kRow);
         t.F(one).Self = Align::kStart;
         t.F(one).Gap = 30;
         t.Leaf(one, 20, 10);
         return {{empty, 0, 0, 12, 12}, {one, 0, 12, 20, 10}};
       }},
      {"a concealed fraction hides that share of the height",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t text = t.TextNode(0, "abc");
         // A text of one line is 17 high, and half of that is 8.5. The height is not rounded to a
         // whole pixel.
         t.Rare(text).Concealed = 0.5f;
         return {{text, kAny, 0, kAny, 8.5f}};
       }},
      {"a contained container asks for its insets alone on X",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t box = t.Container(0, Direction::kRow);
         t.F(box).Self = Align::kStart;
         t.F(box).Pad = {0, 3, 0, 3};
         // The child's 50 is left out of the width, which is just 3 + 3, but its height still
         // counts and gives 10.
         t.Rare(box).contained = true;
         t.Leaf(box, 50, 10);
         return {{box, 0, 0, 6, 10}};
       }},
      {"icons and images without a size are 16 by 16",
       [](LayoutTest& t) -> std::vector<Want> {
         // Elements of a braced list are evaluated left to right, so the icon is added first and
         // sits at y 0 with the image under it at 16.
         return {{t.Add(0, Kind::kIcon), 0, 0, 16, 16}, {t.Add(0, Kind::kImage), 0, 16, 16, 16}};
       }},
      {"across a column texts stretch, icons keep their size unless aligned",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t col = t.Container(0, Direction::kColumn);
         t.N(col).Size[0] = Px(200);
         const int32_t text = t.TextNode(col, "abc");
         const int32_t icon = t.Add(col, Kind::kIcon);
         const int32_t centred = t.Add(col, Kind::kIcon);
         // Centring leaves (200 - 16) / 2 = 92 on the left. Without Self the icon above stays at
         // the start edge, while the text fills the 200 though it measures 21.
         t.F(centred).Self = Align::kCenter;
         const int32_t stretched = t.Add(col, Kind::kIcon);
         t.F(stretched).Self = Align::kStretch;
         return {{text, 0, 0, 200, 17},
                 {icon, 0, 17, 16, 16},
                 {centred, 92, kAny, 16, kAny},
                 {stretched, 0, kAny, 200, kAny}};
       }},
      {"a stack overlays its children and measures the largest",
       [](LayoutTest& t) -> std::vector<Want> {
         const int32_t stack = t.Container(0, Direction::kStack);
         t.F(stack).Self = Align::kStart;
         // In a stack this aligns on both axes. The stack is 50 x 40, the largest of each; the
         // first child goes right to 50 - 30 = 20, and the second goes down to 40 - 10 = 30.
         t.F(stack).Items = Align::kEnd;
         const int32_t a = t.Leaf(stack, 30, 40), b = t.Leaf(stack, 50, 10);
         return {{stack, 0, 0, 50, 40}, {a, 20, 0, 30, 40}, {b, 0, 30, 50, 10}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts a new pass on the same view, so the frame before it may hold kept measures
    // from a quite different tree.
    Begin();
    const std::vector<Want> wants = c.build(*this);
    f_->End();
    Expect(wants, c.exact);
  }
}

TEST_F(LayoutTest, SmallOperations) {
  EXPECT_EQ(clamp(50, 10, 40), 40);
  EXPECT_EQ(clamp(50, 60, 40), 60);  // the minimum wins over the maximum
  EXPECT_EQ(clamp(50, 10, 0), 50);   // 0: no maximum
  // Sizes do not go below 0, even where the minimum is negative. The maximum of 0 is no limit here
  // either, so the 0 comes from the floor.
  EXPECT_EQ(clamp(-5, -10, 0), 0);
  // Halves round away from zero in both directions, so scrolling up and down by the same amount
  // snaps alike.
  EXPECT_EQ(snapScroll(2.5f), 3);
  EXPECT_EQ(snapScroll(-2.5f), -3);
  EXPECT_EQ(snapScroll(-2.4f), -2);
  // The slack is a small number of float steps, scaled by the size but by no less than 1: the 0.5
  // here counts as 1. It also grows with the number of items, from 8 steps for one to 10 for two.
  EXPECT_FLOAT_EQ(roundingSlack(1, 0.5f), 8 * 1.1920929e-7f);
  EXPECT_FLOAT_EQ(roundingSlack(2, 100), 10 * 1.1920929e-7f * 100);
  Frame& f = Begin();
  // A percentage maximum of nothing stays a maximum.
  const int32_t a = Leaf(0, 0, 0);
  Rare(a).maxPct = {50, 0};
  // An answer of 0 would be read as no maximum, so half of nothing comes back as a tiny positive
  // limit instead.
  EXPECT_FLOAT_EQ(f.maxOn(a, Axis::kX, 0), 0.001f);
  EXPECT_FLOAT_EQ(f.maxOn(a, Axis::kX, 300), 150);
  X(a).MaxS[0] = 100;
  // The smaller limit wins, 100 against half of 300. The vertical axis has neither, hence the 0 in
  // the next check.
  EXPECT_FLOAT_EQ(f.maxOn(a, Axis::kX, 300), 100);
  EXPECT_FLOAT_EQ(f.maxOn(a, Axis::kY, 300), 0);
  // A text that breaks anywhere never asks for more than the room.
  const int32_t t = TextNode(0, "abc");
  N(t).Flags |= kFlagWrap;
  EXPECT_FLOAT_EQ(f.maxOn(t, Axis::kX, 40), 0);
  // Wrapping alone sets no maximum, since a long word may stick out. Once words may break, the
  // room of 40 becomes the limit, on X but not on Y.
  Rare(t).overflowWrap = 1;
  EXPECT_FLOAT_EQ(f.maxOn(t, Axis::kX, 40), 40);
  EXPECT_FLOAT_EQ(f.maxOn(t, Axis::kY, 40), 0);
}

TEST_F(LayoutTest, TextAndButtonShareABaseline) {
  SetControlMeasurer(Kind::kButton, [](Frame& f, Node& n) {
    // The measurer gets the node itself, and its distance from the start of the arena is the index
    // WorkOf needs. It writes the preferred size directly.
    f.WorkOf(static_cast<int32_t>(&n - f.Nodes.begin())).Pref = {60, 32};
  });
  SetControlPainter(Kind::kButton, [](Frame&, Node&, gfx::Rect) {});
  ControlBaselineHook = [](Frame&, Node&) { return 20.0f; };
  Begin();
  const int32_t row = Container(0, Direction::kRow);
  F(row).Items = Align::kBaseline;
  F(row).Pad = {5, 0, 0, 0};
  const int32_t text = TextNode(row, "Name", 14);
  Rare(text).Margin[0] = 3;
  const int32_t button = Add(row, Kind::kButton);
  f_->End();
  // 14 px text in its leading of 21: floor(0.378 x 14 x 2 + 21 + 1e-6) / 2.
  EXPECT_FLOAT_EQ(W(text).Baseline, 15.5f);
  // With their margins the text's baseline would lie 3 + 15.5 = 18.5 below the padding and the
  // button's 20. The button is the lower one and stays at y 5; the text moves down to 9.5 so that
  // both baselines fall on 25.
  EXPECT_FLOAT_EQ(N(text).Rect.Y + W(text).Baseline, N(button).Rect.Y + 20);
  EXPECT_FLOAT_EQ(N(button).Rect.Y, 5) << "the lower baseline keeps its top margin (0)";
  EXPECT_FLOAT_EQ(W(row).Baseline, 25) << "the row's baseline is its tallest child's";
}

TEST_F(LayoutTest, ASliderWithoutAMeasurerStops) {
  Begin();
  Add(0, Kind::kSlider);
  // The death check runs End in a child process and matches the text it prints there. In this
  // process the frame stays open.
  EXPECT_DEATH(f_->End(), "ui: a Slider has no measurer installed");
}

// ---- Absolute placement ----

TEST_F(LayoutTest, AbsolutePlacement) {
  struct Case {
    const char* name;
    // Runs on a text node that already has a fixed size of 20 x 10. Cases that need an auto or
    // percentage width overwrite Size[0].
    std::function<void(Box)> declare;
    float x, y, w, h;
  };
  // Container 200 x 100 at (0, 0), padding 10, border 2: room 196 x 96.
  const Case cases[] = {
      {"Top 4 and Right 4 sit 4 from the border edges", [](Box b) { b.Absolute().Top(4).Right(4); },
       174, 6, 20, 10},
      {"Left and a right offset stretch an auto width between them",
       [](Box b) {
         // Both offsets count from inside the border: the left edge is 2 + 5 = 7 and the width 196
         // - 5 - 7 = 184. The fixed width has to be cleared first, as it would otherwise be kept
         // instead of the stretch.
         b.Absolute().Left(5).Right(7);
         b.GetF()->At(b.GetI()).Size[0] = {};
       },
       7, kAny, 184, kAny},
      {"Left alone keeps the preferred width",
       [](Box b) {
         b.Absolute().Left(5);
         // With one offset there is nothing to stretch to, so the width is the text's own: 3 bytes
         // of 7 px.
         b.GetF()->At(b.GetI()).Size[0] = {};
       },
       7, kAny, 21, kAny},
      {"no offset: centred by Self", [](Box b) { b.Absolute().Self(Align::kCenter); }, 90, 45, 20,
       10},
      {"no offset: at the end by Self", [](Box b) { b.Absolute().Self(Align::kEnd); }, 178, 88, 20,
       10},
      {"no offset: at the start", [](Box b) { b.Absolute(); }, 2, 2, 20, 10},
      {"50 % of the room inside the border",
       [](Box b) {
         b.Absolute();
         // Half of the 196 inside the border. The padding of 10 is ignored, otherwise it would be
         // 88.
         b.GetF()->At(b.GetI()).Size[0] = Pct(50);
       },
       2, kAny, 98, kAny},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame& f = Begin();
    const int32_t box = Container(0, Direction::kColumn);
    N(box).Size = {Px(200), Px(100)};
    // The padding is there to show that it does not count for an absolute child. At the end
    // alignment the child sits at 200 - 2 - 20 = 178 and 100 - 2 - 10 = 88, against the border and
    // not the padding.
    F(box).Pad = {10, 10, 10, 10};
    F(box).BorderWidth = 2;
    const int32_t child = TextNode(box, "abc");
    N(child).Size = {Px(20), Px(10)};
    c.declare(f.Box(child));
    f.End();
    Expect({{child, c.x, c.y, c.w, c.h}});
  }
}

TEST_F(LayoutTest, AbsoluteLeavesTheFlow) {
  Frame& f = Begin();
  // Absolute on the root hands back the same box and changes nothing, since the root has no parent
  // to be placed in.
  EXPECT_EQ(f.Box(0).Absolute().GetI(), 0);
  EXPECT_EQ(N(0).OutOfFlow, 0) << "a root stays where it is";
  const int32_t col = Container(0, Direction::kColumn);
  const int32_t a = Leaf(col, 0, 10), b = Leaf(col, 0, 30), c = Leaf(col, 0, 10);
  const int32_t d = Leaf(col, 0, 10);
  // The repeated call must not list the node twice; the list checked below has b once.
  f.Box(b).Absolute().Absolute();
  f.Box(d).Absolute();
  f.Box(c).Top(50);  // no effect without Absolute
  EXPECT_EQ(f.scratch.abs, (std::vector<int32_t>{b, d}));
  // The last child was the absolute d, so the parent's end of the chain has to go back to c. The
  // sibling links skip b as well, while b keeps its Parent.
  EXPECT_EQ(f.LastChild(col), c) << "the last child moves back";
  EXPECT_EQ(N(a).Next, c);
  EXPECT_EQ(N(b).Parent, col);
  EXPECT_TRUE(N(col).OutOfFlow & kOutHasAbsolute);
  f.End();
  // The two absolute children add nothing to the column's height, which is 10 + 10 = 20. As b is
  // no longer stretched across the column, its width falls to its own 0.
  Expect({{col, 0, 0, 400, 20}, {a, 0, 0, 400, 10}, {c, 0, 10, 400, 10}, {b, 0, 0, 0, 30}});
}

// ---- Text ----

TEST_F(LayoutTest, WrappingText) {
  struct Case {
    const char* name;
    std::string text;
    float width;  // 0: auto
    int32_t maxLines;
    std::vector<std::string> lines;
    bool cut;
  };
  // At 80 px a line holds 11 bytes. "aaaa bbbb" takes 63 px, and a third word would make it 98. In
  // the cut case the ellipsis counts as 3 bytes: "cccc ddd" with it is exactly 11 bytes or 77 px,
  // while one letter more would be 84.
  const Case cases[] = {
      {"a fixed 80 px wraps a 168 px phrase",
       "aaaa bbbb cccc dddd eeee",
       80,
       1 << 30,
       {"aaaa bbbb", "cccc dddd", "eeee"},
       false},
      {"a line feed always wraps", "ab\ncd", 0, 1 << 30, {"ab", "cd"}, false},
      {"an empty paragraph has no lines", "", 0, 1 << 30, {}, false},
      {"a text that fits is its own line", "ab cd", 0, 1 << 30, {"ab cd"}, false},
      {"the line limit cuts the last line",
       "aaaa bbbb cccc dddd eeee",
       80,
       2,
       {"aaaa bbbb", "cccc ddd\u2026"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame& f = Begin();
    const int32_t t = TextNode(0, c.text);
    N(t).Flags |= kFlagWrap;
    T(t).MaxLines = c.maxLines;
    F(t).Self = Align::kStart;
    F(t).Pad = {2, 3, 2, 3};
    // The side padding of 3 + 3 is added, so that the room for the text is the width the case
    // names.
    if (c.width > 0) N(t).Size[0] = Px(c.width + 6);
    f.End();
    EXPECT_EQ(LinesOf(t), c.lines);
    EXPECT_EQ((T(t).TextDecor & kDecorCut) != 0, c.cut);
    // Top and bottom padding of 2 + 2 plus 17 a line. The empty paragraph has no lines and is 4
    // high.
    EXPECT_FLOAT_EQ(N(t).Rect.Height, 4 + 17 * static_cast<float>(c.lines.size()));
  }
}

TEST_F(LayoutTest, TheWrapCacheWrapsOnlyWhatChanged) {
  struct Decl {
    std::string text = "one two three four five six";
    float width = 60;
    float weight = 0;
    int32_t maxLines = 1 << 30;
  };
  int32_t node = 0;
  // Lays out one pass and answers how many width calls End made. The counter is read just before
  // End so that the declaration does not count.
  const auto pass = [&](const Decl& d) {
    Frame& f = Begin();
    // A label that does not wrap, to show that it gets no entry among the wraps: the size checked
    // at the end is 1.
    TextNode(0, "a label before");
    node = TextNode(0, d.text);
    N(node).Flags |= kFlagWrap;
    N(node).Size[0] = Px(d.width);
    T(node).Weight = d.weight;
    T(node).MaxLines = d.maxLines;
    const int before = engine_->widthCalls;
    f.End();
    return engine_->widthCalls - before;
  };
  const Decl base;
  pass(base);
  // The first pass fills the cache; the second gives the count of a pass that wraps nothing, which
  // later passes are held against. It is not assumed to be 0.
  const int steady = pass(base);
  // 60 px hold 8 bytes. "one two" has 7 and "five six" 8, but "three four" and "four five" are too
  // long, so "three" and "four" stand alone.
  EXPECT_EQ(LinesOf(node), (std::vector<std::string>{"one two", "three", "four", "five six"}));
  struct Change {
    const char* name;
    Decl decl;
  };
  Decl text = base, width = base, weight = base, limit = base;
  text.text[0] = 'O';
  // A quarter pixel does not change where the lines break, but the width is part of what a kept
  // wrap is compared by, so it must be wrapped again all the same.
  width.width += 0.25f;
  weight.weight = 0.5f;
  limit.maxLines = 2;
  for (const Change& c : {Change{"one character", text}, Change{"the width", width},
                          Change{"the weight", weight}, Change{"the line limit", limit}}) {
    SCOPED_TRACE(c.name);
    EXPECT_GT(pass(c.decl), steady) << "wrapped again";
    EXPECT_EQ(pass(c.decl), steady) << "then kept";
    // Going back to the first declaration wraps once more: the entry was replaced by the changed
    // one, and the older result is not held beside it.
    EXPECT_GT(pass(base), steady);
  }
  // A kept cut text is marked cut on every pass.
  pass(limit);
  // The nodes are declared anew for this pass and carry no cut mark of their own, so the mark has
  // to come with the kept lines.
  pass(limit);
  EXPECT_TRUE(T(node).TextDecor & kDecorCut);
  EXPECT_EQ(LinesOf(node).back(), "three\u2026");
  EXPECT_EQ(f_->Wraps.size(), 1u) << "one entry per wrapped text";
}

// An empty row, column, stack or flow measures as its insets without a walk
// of children; a grid (its minimum column), a custom layout and a scroll
// container still take their own measures.
TEST_F(LayoutTest, EmptyContainersMeasureAsTheirInsets) {
  struct Case {
    const char* name;
    Direction dir;
    bool scroll;
    float prefX, prefY;
  } cases[] = {
      {"row", Direction::kRow, false, 8, 6},       {"column", Direction::kColumn, false, 8, 6},
      {"stack", Direction::kStack, false, 8, 6},   {"flow", Direction::kFlow, false, 8, 6},
      {"grid: its minimum column", Direction::kGrid, false, 38, 6},
      {"scroll column", Direction::kColumn, true, 8, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame& f = Begin();
    const int32_t box = Container(0, c.dir);
    F(box).Pad = {1, 2, 3, 4};
    F(box).BorderWidth = 1;
    // Set on all the cases, although just the grid answers to it: 30 plus the insets of 2 + 4 + 1
    // + 1 is its 38, while the others stay at 8.
    F(box).GridMin = 30;
    F(box).Self = Align::kStart;
    if (c.scroll) N(box).Flags |= kFlagScroll;
    f.End();
    EXPECT_EQ(W(box).Pref[0], c.prefX);
    EXPECT_EQ(W(box).Pref[1], c.prefY);
    EXPECT_EQ(W(box).Content, 0);
  }
}

// A font change (the engine's generation raised) wraps a kept paragraph
// again, as it does the canvas's own fitted lines: the same text and width
// measure otherwise under the new fonts.
TEST_F(LayoutTest, TheWrapCacheWrapsAgainAfterAFontChange) {
  // This engine's advance and generation can be changed by the test, so it takes the place of the
  // fixture's engine on the canvas.
  auto engine = std::make_shared<gfx::testing::FullEngine>();
  canvas_.SetTextEngine(engine);
  int32_t node = 0;
  const auto pass = [&] {
    Frame& f = Begin();
    node = TextNode(0, "aaaa bbbb cccc dddd");
    N(node).Flags |= kFlagWrap;
    N(node).Size[0] = Px(80);
    T(node).MaxLines = 1 << 30;
    f.End();
    return LinesOf(node);
  };
  EXPECT_EQ(pass(), (std::vector<std::string>{"aaaa bbbb", "cccc dddd"}));  // 7 px a byte
  // The advance changes without the generation, so the next pass must still show the old lines.
  // That proves the kept wrap goes by the generation and does not measure the text to find out.
  engine->advance = 11;  // wider fonts: a word a line
  EXPECT_EQ(pass(), (std::vector<std::string>{"aaaa bbbb", "cccc dddd"}))
      << "the same generation keeps the rows";
  ++engine->generation;
  // At 11 px a byte "aaaa bbbb" is 99 wide and no longer fits into 80, so each word gets its own
  // line.
  EXPECT_EQ(pass(), (std::vector<std::string>{"aaaa", "bbbb", "cccc", "dddd"}));
  const int steady = engine->widthCalls;
  pass();
  EXPECT_EQ(engine->widthCalls - steady, 0) << "then kept again, its measure too";
}

// The measure of a single-line text is kept by position while its text,
// font and what measures it stay; any of them changed measures it again,
// and a text that moved to another position is measured where it lands.
TEST_F(LayoutTest, TheMeasureCacheMeasuresOnlyWhatChanged) {
  auto engine = std::make_shared<gfx::testing::FullEngine>();
  auto other = std::make_shared<gfx::testing::FullEngine>();
  other->advance = 9;
  canvas_.SetTextEngine(engine);
  struct Decl {
    std::string text = "label";
    float size = 10, weight = 0;
    bool italic = false, mono = false, before = false;
  };
  int32_t node = 0;
  const auto pass = [&](const Decl& d) {
    Frame& f = Begin();
    if (d.before) TextNode(0, "inserted");
    node = TextNode(0, d.text, d.size);
    T(node).Weight = d.weight;
    if (d.italic) T(node).TextDecor |= kDecorItalic;
    if (d.mono) N(node).Flags |= kFlagMono;
    // A second text after the one under test, so that a text inserted in front also moves what
    // follows it.
    TextNode(0, "after");
    f.End();
    return W(node).Natural;  // the measured width
  };
  // Counts both engines together, because in the case that switches engines the calls land on the
  // other one.
  const auto widths = [&] { return engine->widthCalls + other->widthCalls; };
  const Decl base;
  pass(base);
  int before = widths();
  EXPECT_FLOAT_EQ(pass(base), 35);
  EXPECT_EQ(widths() - before, 0) << "a steady pass measures nothing";
  struct Case {
    const char* name;
    Decl decl;
    std::function<void()> change;  // done before the pass, undone after
    std::function<void()> undo;
    float width;                   // what a fresh measure gives
  };
  Decl text = base, size = base, weight = base, before1 = base;
  text.text = "labels";
  // The engine's width does not depend on the size, so 35 comes out again. The count of calls is
  // what shows that a changed size is not served from the cache.
  size.size = 12;
  weight.weight = 0.5f;
  before1.before = true;
  const Case cases[] = {
      {"one more character", text, nullptr, nullptr, 42},
      {"the size", size, nullptr, nullptr, 35},
      {"the weight", weight, nullptr, nullptr, 35},
      {"a text inserted before it", before1, nullptr, nullptr, 35},
      {"the font generation", base, [&] { engine->advance = 8, ++engine->generation; },
       [&] { engine->advance = 7, ++engine->generation; }, 40},
      {"another engine", base, [&] { canvas_.SetTextEngine(other); },
       [&] { canvas_.SetTextEngine(engine); }, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.change) c.change();
    before = widths();
    EXPECT_FLOAT_EQ(pass(c.decl), c.width);
    EXPECT_GT(widths() - before, 0) << "measured again";
    // The same declaration once more, before undo runs: the changed state must itself be kept, not
    // just measured correctly once.
    before = widths();
    EXPECT_FLOAT_EQ(pass(c.decl), c.width);
    EXPECT_EQ(widths() - before, 0) << "then kept";
    // Undo and a base pass bring the cache back to the base state for the next case. The font case
    // raises the generation on the way back too, since widths measured at an advance of 8 must not
    // be taken for those at 7.
    if (c.undo) c.undo();
    EXPECT_FLOAT_EQ(pass(base), 35);
  }
  // Italic and monospace texts go to the engine's other measures.
  Decl italic = base, mono = base;
  italic.italic = true;
  mono.mono = true;
  EXPECT_FLOAT_EQ(pass(italic), engine->italicWidth);
  EXPECT_FLOAT_EQ(pass(italic), engine->italicWidth) << "kept";
  EXPECT_FLOAT_EQ(pass(base), 35);
  const float monoWidth = pass(mono);
  EXPECT_NE(monoWidth, 35);
  EXPECT_FLOAT_EQ(pass(mono), monoWidth) << "kept";
  EXPECT_FLOAT_EQ(pass(base), 35);
  // One case had three texts, yet two entries are left: the entries follow the latest pass and do
  // not pile up.
  EXPECT_EQ(f_->Measures.size(), 2u) << "one entry per text measured";
}

float baselineAt4(Frame&, Node&) { return 4; }
float baselineAt6(Frame&, Node&) { return 6; }

// A pass takes a node's measure of the last pass again only while all it
// was made from is the same: each case changes one thing, and the kept
// frame's layout must be what a fresh frame lays out from the same state,
// with the nodes the change reaches measured again and the rest kept.
TEST_F(LayoutTest, KeptMeasuresFollowWhatTheyAreMadeOf) {
  auto engine = std::make_shared<gfx::testing::FullEngine>();
  auto other = std::make_shared<gfx::testing::FullEngine>();
  other->advance = 9;
  canvas_.SetTextEngine(engine);
  // The comparison frame needs its own canvas set up like the kept one. A case that changes the
  // engine or the scale therefore changes both canvases, or the two layouts would differ for the
  // wrong reason.
  gfx::Canvas freshCanvas;
  freshCanvas.SetTextEngine(engine);
  float padding = 8;
  const auto buttonMeasurer = [&padding](Frame& f, Node& n) {
    // The size comes from the theme, so a change of theme reaches the buttons even when their
    // labels stay the same.
    const float size = f.Palette.Metrics.FontSizeM;
    const float w = f.Surface->TextWidth(f.TextOf(n).Label, size, 0);
    f.WorkOf(f.IndexOf(n)).Pref = {w + 2 * padding, size + padding};
  };
  SetControlMeasurer(Kind::kButton, buttonMeasurer);
  SetControlPainter(Kind::kButton, [](Frame&, Node&, gfx::Rect) {});
  ControlBaselineHook = baselineAt4;
  struct Scene {
    std::string label = "Row", button = "Go";
    float size = 10, minWidth = 0, width = 400, maxWidth = 300, margin = 2, labelMargin = 0;
    bool extra = false, wrapped = false;
    gfx::Color pressed{1, 0, 0, 1};
    gfx::Theme theme = gfx::LightTheme();
  };
  // Row 1 is the one the cases change; row 2 stays as it was.
  const auto declare = [](Frame& f, const Scene& s) {
    const Box row = f.Row().Gap(4);
    if (s.minWidth > 0) f.FlexAt(row.GetI()).MinS[0] = s.minWidth;
    row.Children([&] {
      const Box label = f.Text(s.label);
      f.TextAt(label.GetI()).FontSize = s.size;
      // Called just when the scene asks for it, so that in the base scene this text takes no rare
      // record and row 2's text has the first one.
      if (s.labelMargin > 0) label.MarginTop(s.labelMargin);
      if (s.extra) f.Text("more");
      f.Button(gfx::ID{1}, s.button);
      if (s.wrapped) f.Paragraph("a text long enough to wrap in a narrow window", 0);
    });
    f.Row().Gap(4).Children([&] {
      // A side record: kept with the measure while it is as it was.
      f.Text("Other")
          .MaxWidth(s.maxWidth)
          .MarginTop(s.margin)
          .Hover(Look{}.Color({0, 1, 0, 1}))
          .Press(Look{}.Color(s.pressed));
      f.Button(gfx::ID{2}, "Stop");
      f.Icon(gfx::Icon{});
    });
  };
  const auto keptPass = [&](const Scene& s) -> Frame& {
    Frame& f = *view_.Begin(&canvas_, 0, 0, s.width, 300, s.theme);
    declare(f, s);
    f.End();
    return f;
  };
  // What a frame with nothing kept lays out, beside the kept frame.
  const auto expectFresh = [&](const Frame& kept, const Scene& s) {
    // A new View has no earlier pass to take from, so its frame is the reference for what the kept
    // one should have produced.
    View fresh;
    Frame& f = *fresh.Begin(&freshCanvas, 0, 0, s.width, 300, s.theme);
    declare(f, s);
    f.End();
    ExpectSameLayout(kept, f);
  };
  const auto keptNodes = [](const Frame& f) {
    int n = 0;
    // The lowest bit of a node's mark says that its measure was taken from the last pass. Other
    // bits are masked out.
    for (const uint8_t m : f.keptMarks) n += m & 1;
    return n;
  };
  const Scene base;
  keptPass(base);
  Frame& steady = keptPass(base);
  expectFresh(steady, base);
  // Copied as a number and not read from steady later, because the view hands its frames out again
  // for the passes that follow.
  const int all = static_cast<int>(steady.Nodes.size());
  EXPECT_EQ(keptNodes(steady), all) << "a steady pass keeps every node";

  struct Case {
    const char* name;
    std::function<void(Scene&)> scene;
    std::function<void()> change, undo;  // outside the declaration
    int measured;                        // the nodes measured again
  };
  // Pairs a change outside the declaration with what takes it back, so that the table can name
  // both by first and second.
  const auto key = [&](std::function<void()> change, std::function<void()> undo) {
    return std::pair{change, undo};
  };
  const auto fonts = key([&] { engine->advance = 8, ++engine->generation; },
                         [&] { engine->advance = 7, ++engine->generation; });
  const auto engines = key([&] { canvas_.SetTextEngine(other), freshCanvas.SetTextEngine(other); },
                           [&] { canvas_.SetTextEngine(engine), freshCanvas.SetTextEngine(engine); });
  const auto scale = key([&] { canvas_.SetPixelScale(1.5f), freshCanvas.SetPixelScale(1.5f); },
                         [&] { canvas_.SetPixelScale(0), freshCanvas.SetPixelScale(0); });
  // The lambda reads padding by reference and looks the same after the change. Installing it again
  // is the step that gives the pass a change to notice.
  const auto measurer = key([&] { padding = 12, SetControlMeasurer(Kind::kButton, buttonMeasurer); },
                            [&] { padding = 8, SetControlMeasurer(Kind::kButton, buttonMeasurer); });
  const auto baseline = key([] { ControlBaselineHook = baselineAt6; },
                            [] { ControlBaselineHook = baselineAt4; });
  // The root, row 1 and what changed in it; the nodes after a node more
  // (at other indexes) but its row's first text (its siblings' measures are
  // not its own). A text's new size leaves its width (the engine's widths
  // do not follow the size): its row keeps its width.
  const Case cases[] = {
      {"a text", [](Scene& s) { s.label = "Rows"; }, nullptr, nullptr, 3},
      {"a font size", [](Scene& s) { s.size = 14; }, nullptr, nullptr, 2},
      {"a button's label", [](Scene& s) { s.button = "Going"; }, nullptr, nullptr, 3},
      {"a constraint", [](Scene& s) { s.minWidth = 300; }, nullptr, nullptr, 2},
      {"a child more", [](Scene& s) { s.extra = true; }, nullptr, nullptr, all},
      // Row 2's text with a side record: the text, its row, the root; a
      // margin above it leaves the horizontal measures of its row.
      {"a maximum width", [](Scene& s) { s.maxWidth = 20; }, nullptr, nullptr, 3},
      {"a margin", [](Scene& s) { s.margin = 6; }, nullptr, nullptr, 2},
      // Row 1's text takes the first side record and rare record: row 2's
      // text, its own values now at the next indexes, is measured again
      // (the root, row 1 and both texts) and then kept with them.
      {"a margin before", [](Scene& s) { s.labelMargin = 3; }, nullptr, nullptr, 4},
      // Its pressed look (in a record beside its state looks): what paint
      // takes again follows the declaration, so the text and its row are
      // not kept.
      {"a pressed look", [](Scene& s) { s.pressed = {0, 0, 1, 1}; }, nullptr, nullptr, 2},
      {"the theme", [](Scene& s) { s.theme.Metrics.FontSizeM += 2; }, nullptr, nullptr, all},
      {"the font generation", nullptr, fonts.first, fonts.second, all},
      {"the text engine", nullptr, engines.first, engines.second, all},
      {"the scale", nullptr, scale.first, scale.second, all},
      {"the measurer", nullptr, measurer.first, measurer.second, all},
      // Only the vertical step: the horizontal measures stand.
      {"the baseline hook", nullptr, baseline.first, baseline.second, 0},
      // A paragraph more (the nodes after it at other indexes); then kept
      // across too, its lines laid again each pass.
      {"a wrapped text", [](Scene& s) { s.wrapped = true; }, nullptr, nullptr, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s = base;
    if (c.scene) c.scene(s);
    if (c.change) c.change();
    Frame& changed = keptPass(s);
    expectFresh(changed, s);
    // Counts the nodes without a kept mark. With a child more there is one node above the base
    // count and one that is kept, row 1's first text, so the number measured again equals all.
    EXPECT_EQ(static_cast<int>(changed.Nodes.size()) - keptNodes(changed), c.measured);
    Frame& again = keptPass(s);
    expectFresh(again, s);
    // A wrapped text keeps its measure across without the mark (its
    // vertical one is made again): no text is measured again.
    EXPECT_EQ(keptNodes(again) + (s.wrapped ? 1 : 0), static_cast<int>(again.Nodes.size()))
        << "then kept";
    // A cursor of 0 means no text went through the measuring step, a stricter check than the marks
    // alone.
    EXPECT_EQ(again.measureCursor, 0u) << "then kept";
    if (c.undo) c.undo();
    // Returns to the base scene and checks it as well, so a stale entry left by the changed scene
    // shows up here and the next case starts from base.
    expectFresh(keptPass(base), base);
  }

  // A narrower window wraps a kept paragraph into more lines: its measure
  // across stands, its lines and height are the fresh frame's.
  {
    Scene wide = base, narrow = base;
    wide.wrapped = narrow.wrapped = true;
    narrow.width = 150;
    keptPass(wide);
    // The count is copied for the same reason as above: the frame it is read from is reused by the
    // next passes.
    const size_t lines = keptPass(wide).Lines.size();
    Frame& f = keptPass(narrow);
    expectFresh(f, narrow);
    EXPECT_GT(f.Lines.size(), lines);
    Frame& settled = keptPass(narrow);
    // The paragraph adds one node but has no mark itself, so the marked ones come to the base
    // count.
    EXPECT_EQ(keptNodes(settled), all);
    EXPECT_EQ(settled.measureCursor, 0u) << "a steady pass keeps every measure across";
    expectFresh(keptPass(wide), wide);
    // The frame f refers to has been used again since, and by now holds the wide pass just made.
    // That is why its line count is back to the first one.
    EXPECT_EQ(f.Lines.size(), lines);
  }

  // A page too large for its entries to stay in a cache keeps none.
  const auto large = [&](Frame& f) {
    for (int k = 0; k < 17000; ++k) f.Text("many");
  };
  // Two rounds, since the first could not have kept anything: the second would reuse the first if
  // a page of this size were cached.
  for (int k = 0; k < 2; ++k) {
    Frame& f = *view_.Begin(&canvas_, 0, 0, 400, 300, base.theme);
    large(f);
    f.End();
    EXPECT_TRUE(f.keptMarks.empty());
    // The root is node 0, so this is a text near the end of the page, checked to be measured
    // properly without a cache.
    EXPECT_EQ(f.Work[16999].Pref, (std::array<float, 2>{28, 21}));  // 4 bytes of 7 px, 14 + 7
  }
  keptPass(base);
  EXPECT_EQ(keptNodes(keptPass(base)), all) << "a small page keeps again";

  // A wrapped text's height follows the width it is laid out in: the row
  // it is in measures its height again though its declaration is the same.
  Scene wide = base, narrow = base;
  wide.wrapped = narrow.wrapped = true;
  narrow.width = 120;
  keptPass(wide);
  expectFresh(keptPass(wide), wide);
  expectFresh(keptPass(narrow), narrow);
  expectFresh(keptPass(wide), wide);
}

// A subtree declared as in the last pass and standing where it stood is
// placed as it was placed then; every pass must lay out what a frame with
// nothing kept lays out.
TEST_F(LayoutTest, KeptPlacesFollowWhatTheyAreMadeOf) {
  SetControlMeasurer(Kind::kButton, [](Frame& f, Node& n) {
    f.WorkOf(f.IndexOf(n)).Pref = {7 * static_cast<float>(f.TextOf(n).Label.size()) + 16, 24};
  });
  SetControlPainter(Kind::kButton, [](Frame&, Node&, gfx::Rect) {});
  gfx::Canvas freshCanvas;
  freshCanvas.SetTextEngine(engine_);
  struct Scene {
    std::string label = "Row";
    float width = 400, column = 200, left = 10;
    bool top = false;
  };
  // Rows of a text and a button; a column of fixed height whose paragraph
  // wraps to its width; a box with an absolute child.
  const auto declare = [](Frame& f, const Scene& s) {
    if (s.top) f.Row().Children([&] { f.Text("new"); });
    for (int r = 0; r < 3; ++r) {
      f.Row().Gap(4).Children([&] {
        f.Text(r == 1 ? s.label : "Other");
        f.Button(gfx::ID{static_cast<uint64_t>(r + 1)}, "Go");
      });
    }
    // The column is declared as before when its row is narrower.
    f.Row().Width(s.column).Children([&] {
      // The fixed height keeps the column's own height the same when it gets narrower, though the
      // paragraph inside wraps onto more lines. Comparing the column's position and height alone
      // would wrongly reuse the places of its children.
      f.Column().Grow(1).Height(60).Children([&] {
        f.Paragraph("a text long enough to wrap in a narrow column", 0);
        f.Text("under");
      });
    });
    f.Column().Width(100).Height(40).Children([&] {
      f.Text("box");
      f.Text("pinned").Absolute().Left(s.left).Top(4);
    });
  };
  const auto keptPass = [&](const Scene& s) -> Frame& {
    Frame& f = *view_.Begin(&canvas_, 0, 0, s.width, 300, gfx::LightTheme());
    declare(f, s);
    f.End();
    return f;
  };
  const auto expectFresh = [&](const Frame& kept, const Scene& s) {
    View fresh;
    Frame& f = *fresh.Begin(&freshCanvas, 0, 0, s.width, 300, gfx::LightTheme());
    declare(f, s);
    f.End();
    ExpectSameLayout(kept, f);
  };
  const Scene base;
  keptPass(base);
  Frame& steady = keptPass(base);
  expectFresh(steady, base);
  // Guards the cases below: if no subtree were reused, they would pass without testing anything.
  EXPECT_GT(steady.placedAsLast, 0u) << "a steady pass places its subtrees as the last one";

  struct Case {
    const char* name;
    std::function<void(Scene&)> change;
  };
  const Case cases[] = {
      {"a text", [](Scene& s) { s.label = "A longer row"; }},
      {"the window's width", [](Scene& s) { s.width = 300; }},
      // A column where it was, as high, narrower: its paragraph wraps onto
      // more lines, and the text under it moves down.
      {"a column's width", [](Scene& s) { s.column = 120; }},
      {"an absolute child's offset", [](Scene& s) { s.left = 30; }},
      // Every node after it at another index.
      {"a row more at the top", [](Scene& s) { s.top = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s = base;
    c.change(s);
    expectFresh(keptPass(s), s);
    // Each state is laid out twice. The first pass goes over from another state, the second can
    // reuse the places just made, and both must match the fresh frame; the way back to base is
    // checked the same way.
    expectFresh(keptPass(s), s);
    expectFresh(keptPass(base), base);
    expectFresh(keptPass(base), base);
  }
}

// ---- Flow, grid, custom, sticky, responsive ----

TEST_F(LayoutTest, Flow) {
  Frame& f = Begin();
  const int32_t flow = Container(0, Direction::kFlow);
  N(flow).Size[0] = Px(200);
  F(flow).Gap = 10;
  F(flow).GridMin = -1;  // lines keep Gap
  F(flow).Pad = {1, 0, 1, 0};
  std::vector<int32_t> items;
  for (int k = 0; k < 4; ++k) items.push_back(Leaf(flow, 60, 20));
  const int32_t wide = Leaf(flow, 250, 5);
  const int32_t after = Leaf(flow, 30, 8);
  f.End();
  // The third item fills the line to exactly 200 and still stays on it. A line breaks when it
  // would be wider than the flow, not when it is just full.
  EXPECT_EQ(W(items[2]).Row, 0) << "60 + 10 + 60 + 10 + 60 is not greater than 200";
  EXPECT_EQ(W(items[3]).Row, 1);
  EXPECT_EQ(W(wide).Row, 2) << "wider than the flow: alone";
  EXPECT_EQ(W(after).Row, 3);
  // The lines start at 1, then at 1 + 20 + 10 = 31, at 61 and, after the low wide child, at 61 + 5
  // + 10 = 76. The last line's 8 and the bottom padding of 1 make the flow 85 high.
  Expect({{items[1], 70, 1, 60, 20},
          {items[3], 0, 31, 60, 20},
          {wide, 0, 61, 250, 5},  // a spacer does not shrink
          {after, 0, 76, 30, 8},
          {flow, 0, 0, 200, 85}});
}

TEST_F(LayoutTest, Grid) {
  struct Cell {
    uint8_t colSpan = 0, rowSpan = 0;
    float height = 10;
    float x, y, w, h;
  };
  struct Case {
    const char* name;
    float width, gridMin, gap;
    std::vector<Cell> cells;
    bool table;  // an occupancy table was used
    float height;
  };
  // The width of one of three columns in 500 with two gaps of 8, about 161.3. Three columns of 120
  // need 376, whereas four would need 480 + 24 = 504 and do not fit.
  const float cw = (500 - 16) / 3.0f;
  const Case cases[] = {
      {"3 columns of at least 120 in 500",
       500,
       120,
       8,
       {{0, 0, 10, 0, 0, cw, 10},
        {0, 0, 10, cw + 8, 0, cw, 10},
        {0, 0, 10, 2 * (cw + 8), 0, cw, 10},
        {0, 0, 20, 0, 18, cw, 20}},
       false,
       38},
      {"a span of 5 in 3 columns covers 3",
       500,
       120,
       8,
       {{0, 0, 10, 0, 0, cw, 10}, {5, 0, 10, 0, 18, 500, 10}},
       false,
       28},
      {"a row span makes later children skip its cells",
       500,
       120,
       8,
       {{0, 2, 10, 0, 0, cw, 28},
        {0, 0, 10, cw + 8, 0, cw, 10},
        {0, 0, 10, 2 * (cw + 8), 0, cw, 10},
        {0, 0, 10, cw + 8, 18, cw, 10}},
       true,
       28},
      {"two empty rows under a child needing 50 grow by 20 each",
       100,
       100,
       10,
       {{0, 2, 50, 0, 0, 100, 50}},
       true,
       50},
      {"no room for a column still gives one",
       300,
       0,
       0,
       {{0, 0, 10, 0, 0, 300, 10}, {0, 0, 10, 0, 10, 300, 10}},
       false,
       20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame& f = Begin(600, 400);
    // The table's buffer would otherwise stay from an earlier case. With its capacity brought down
    // to 0, a capacity above 0 after End tells that this case filled the table.
    f.scratch.cells.clear();
    f.scratch.cells.shrink_to_fit();
    const int32_t grid = Container(0, Direction::kGrid);
    // The padding of 2 on either side is added here and again to the wanted x below, so the table
    // can give its numbers from the inner edge.
    N(grid).Size[0] = Px(c.width + 4);
    F(grid).Pad = {0, 2, 0, 2};
    F(grid).GridMin = c.gridMin;
    F(grid).Gap = c.gap;
    F(grid).Self = Align::kStart;
    std::vector<Want> wants;
    for (const Cell& cell : c.cells) {
      const int32_t i = Leaf(grid, 0, cell.height);
      // Rare is touched just for cells with a span, so that a plain grid is tested without rare
      // records.
      if (cell.colSpan != 0 || cell.rowSpan != 0) {
        Rare(i).ColSpan = cell.colSpan;
        Rare(i).RowSpan = cell.rowSpan;
      }
      wants.push_back({i, 2 + cell.x, cell.y, cell.w, cell.h});
    }
    f.End();
    Expect(wants);
    EXPECT_EQ(f.scratch.cells.capacity() != 0, c.table);
    EXPECT_FLOAT_EQ(N(grid).Rect.Height, c.height);
  }
  Frame& f = Begin();
  const int32_t g = Container(0, Direction::kGrid);
  F(g).GridMin = 0;
  // Sets the width by hand and asks for the columns without a layout. Dividing an infinite width
  // or NaN by a minimum of 0 gives no usable count, and the answer must still be one column.
  N(g).Rect.Width = INFINITY;
  EXPECT_EQ(gridColumns(f, N(g)), 1);
  N(g).Rect.Width = NAN;
  EXPECT_EQ(gridColumns(f, N(g)), 1);
}

// Places its children side by side at Gap 5 and moves child 1 right by 10
// when it places heights.
class sideBySide final : public Layout {
 public:
  float MeasureWidth(LayoutContext& ctx) override {
    float w = 0;
    for (int k = 0; k < ctx.Count(); ++k) w += ctx.Width(k) + (k > 0 ? 5 : 0);
    return w;
  }
  float MeasureHeight(LayoutContext& ctx) override {
    // Heights are measured once the width is settled, and this records the inner width seen at
    // that time: 81 less the insets of 6 is 75.
    widthSeen = ctx.ContentWidth();
    float h = 0;
    for (int k = 0; k < ctx.Count(); ++k) h = std::max(h, ctx.Height(k));
    return h;
  }
  void PlaceWidth(LayoutContext& ctx, gfx::Rect room) override {
    float x = room.X;
    for (int k = 0; k < ctx.Count(); ++k) {
      ctx.SetX(k, x);
      x += ctx.Width(k) + 5;
    }
  }
  void PlaceHeight(LayoutContext& ctx, gfx::Rect room) override {
    for (int k = 0; k < ctx.Count(); ++k) ctx.SetY(k, room.Y);
    // Moves a child on X in the vertical step, after the horizontal one is done. Its own children
    // and the popups were placed from the old position, so the pass has to carry the move on to
    // them.
    if (ctx.Count() > 1) ctx.SetX(1, ctx.frame->At(ctx.child(1)).Rect.X + 10);
  }
  float widthSeen = -1;
};

TEST_F(LayoutTest, CustomLayout) {
  Frame& f = Begin();
  const int32_t custom = Container(0, Direction::kCustom);
  F(custom).Pad = {1, 2, 3, 4};
  F(custom).Self = Align::kStart;
  auto layout = std::make_shared<sideBySide>();
  R(custom).layout = layout;
  const int32_t a = Leaf(custom, 30, 20);
  const int32_t b = Container(custom, Direction::kColumn);
  const int32_t inner = Leaf(b, 40, 10);
  int popupsPlacedOnX = 0;
  // Counts the placing steps on X by adding the comparison's result as 0 or 1. It is installed
  // before End, where the steps are run.
  thePassObserver() = [&](const Frame&, std::string_view step, int32_t, Axis axis) {
    popupsPlacedOnX += step == "place" && axis == Axis::kX;
  };
  f.Popup();
  f.End();
  // The observer holds a reference to the counter above and would also see the second frame's
  // steps, so it is taken out before that frame begins.
  thePassObserver() = nullptr;
  EXPECT_FLOAT_EQ(W(custom).Pref[0], 6 + 75);
  EXPECT_FLOAT_EQ(layout->widthSeen, 75);
  // The second child is placed at 4 + 30 + 5 = 39 and then moved to 49, and its inner leaf
  // follows. The height is the taller child's 20 plus 1 + 3 of padding.
  Expect({{custom, 0, 0, 81, 24}, {a, 4, 1, 30, 20}, {b, 49, 1, 40, 10}, {inner, 49, 1, 40, 10}});
  EXPECT_EQ(popupsPlacedOnX, 2) << "moved children place the popups on X again";
  // The flag asking for another round on X must be cleared once that round is done.
  EXPECT_FALSE(f.shiftedX);

  Frame& g = Begin();
  Container(0, Direction::kCustom);
  EXPECT_DEATH(g.End(), "ui: a CustomLayout container has no Layout");
}

TEST_F(LayoutTest, StickyHeaders) {
  struct Case {
    const char* name;
    float scroll;
    bool inSection;
    float y;  // the header's
    bool stuck;
  };
  // A scroll area at y 10 with border 1 (and padding 6, which does not
  // count), 100 high; the header is 20 high at the top of its content.
  const Case cases[] = {
      {"scrolled: stays at the top border edge", 40, false, 11, true},
      {"not scrolled: stays where the flow put it", 0, false, 17, false},
      {"in a section almost out of view: pushed up with its bottom", 170, true, -3, true},
      {"in a section in view: at the top", 60, true, 11, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame& f = Begin();
    // Pushes the area down to y 10. Its top border edge is then at 11, and the flow puts the
    // header at 10 + 1 + 6 = 17 when nothing is scrolled.
    Leaf(0, 0, 10);
    const int32_t area = Container(0, Direction::kColumn);
    N(area).Flags |= kFlagScroll | kFlagClip;
    N(area).Size[1] = Px(100);
    F(area).BorderWidth = 1;
    F(area).Pad = {6, 0, 0, 0};
    F(area).Scroll = c.scroll;
    int32_t parent = area;
    if (c.inSection) {
      parent = Container(area, Direction::kColumn);
      // The bottom padding limits how far the header can go. Scrolled by 170, the section runs
      // from -153 to 19, its content ends at 17, and a header 20 high is pushed up to -3.
      F(parent).Pad = {0, 0, 2, 0};
    }
    const int32_t header = Container(parent, Direction::kColumn);
    const int32_t label = Leaf(header, 0, 20);
    Leaf(parent, 0, 150);
    // Stickiness is declared by hand here and takes two steps, the bit on the node and the entry
    // in the frame's list.
    N(header).OutOfFlow |= kOutSticky;
    f.scratch.sticky.push_back(header);
    f.End();
    EXPECT_FLOAT_EQ(N(header).Rect.Y, c.y);
    EXPECT_FLOAT_EQ(N(label).Rect.Y, c.y) << "the subtree moves with it";
    // Headers left where the flow put them are not listed as stuck, even though they are marked
    // sticky.
    EXPECT_EQ(f.scratch.stuck.size(), c.stuck ? 1u : 0u);
  }
}

TEST(ResponsiveTest, AWrongAnswerAsksForARetry) {
  struct Case {
    const char* name;
    float minimum;
    bool yes;
    int passes;
  };
  for (const Case& c :
       {Case{"yes, but narrower than asked", 150, true, 2},
        Case{"yes, and wide enough", 100, true, 1}, Case{"no, and narrower", 101, false, 1}}) {
    SCOPED_TRACE(c.name);
    auto page = NewPage({});
    gfx::Canvas canvas;
    int passes = 0;
    page->Draw(canvas,
               [&](Ctx& ctx) {
                 ++passes;
                 // A width of 104 less the padding of 2 + 2 gives the 100 that the answers are
                 // judged by. Self at start keeps the container from being stretched.
                 const int32_t i = ctx.f->Add(Kind::kContainer);
                 ctx.f->At(i).Size[0] = {DimKind::kPixels, 104};
                 ctx.f->FlexAt(i).Pad = {0, 2, 0, 2};
                 ctx.f->FlexAt(i).Self = Align::kStart;
                 page->containers.push_back({i, gfx::ID{}, 0});
                 // Stands for a question the page has answered while declaring: is the container
                 // at least this wide? The answer is repeated on the second pass, so the wrong one
                 // stays wrong, and the count of 2 shows that the retry is made once and does not
                 // loop.
                 page->answers.push_back({i, c.minimum, c.yes});
               },
               {0, 0, 300, 200});
    EXPECT_EQ(passes, c.passes);
    ASSERT_EQ(page->containerWidths.size(), 1u);
    EXPECT_FLOAT_EQ(page->containerWidths[0].width, 100);
    // Answers belong to the pass that asked, so none may be left when Draw returns.
    EXPECT_TRUE(page->answers.empty());
  }
}

}  // namespace
}  // namespace nodra::base
