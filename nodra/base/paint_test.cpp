/*
 * Checks what painting leaves on the canvas, from the control slots alone up to a window that
 * repaints on hover. A typical test declares nodes into a frame, ends the pass, which measures,
 * lays out and paints, and then reads the rectangles, texts and hit regions the canvas recorded.
 * The slots and the pass observer are process-wide, so the fixtures clear them before and after a
 * test. Node painting tests do not rely on layout for their numbers: a callback overwrites
 * rectangles and work records just before the root is painted. Several tests run more than one
 * pass over the same view on purpose, because side records are kept slots that a later pass takes
 * over.
 */
#include "nodra/base/paint.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "nodra/app/window_testutil.h"
#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/base/frame_internal.h"
#include "nodra/base/page.h"
#include "nodra/base/paint_testing.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"

namespace nodra::base {
namespace {

// Starts with empty slots, so that a control kind has just the entries its test stores. Several
// tests store lambdas that capture locals by reference; those stay in the slots after the test
// body returns, until the destructor clears them, and nothing paints in between.
class PaintTablesTest : public ::testing::Test {
 protected:
  PaintTablesTest() { ResetControlSlots(); }
  ~PaintTablesTest() override { ResetControlSlots(); }
  Frame& Begin() { return *view_.Begin(&canvas_, 0, 0, 400, 300, gfx::LightTheme()); }

  gfx::Canvas canvas_;
  View view_;
};

TEST_F(PaintTablesTest, AControlWithoutItsMeasurerOrPainterStops) {
  const gfx::ID go = gfx::Scope{3}.At(0);
  // EXPECT_DEATH runs its statement in a child process, so the frame begun there, and the
  // half-finished pass it leaves, do not touch view_ or canvas_ in the parent.
  EXPECT_DEATH(
      {
        Frame& f = Begin();
        f.Button(go, "Go");
        f.End();
      },
      "ui: a Button has no measurer installed: a host that drives package base directly must "
      "call ui.InstallPainters... a page that declares controls through ui.. functions installs "
      "each kind as it is declared");
  // With a measurer stored, even one that writes no size, the pass gets beyond measuring and stops
  // at the painter instead. The entry is stored in the parent process, so the two death statements
  // below both start with it.
  SetControlMeasurer(Kind::kButton, [](Frame&, Node&) {});
  EXPECT_DEATH(
      {
        Frame& f = Begin();
        f.Button(go, "Go");
        f.End();
      },
      "ui: a Button has no painter installed");
  // A button with children is laid out as its children; it still paints.
  EXPECT_DEATH(
      {
        Frame& f = Begin();
        f.Button(go, "Go").Children([&] { f.Text("Go"); });
        f.End();
      },
      "ui: a Button has no painter installed");
}

TEST_F(PaintTablesTest, ThePageRuntimesOwnKindsNeedNoEntries) {
  Frame& f = Begin();
  f.Row().Children([&] {
    f.Text("text");
    f.Icon({});
    f.Image({});
    f.Slot();
  });
  f.Column();
  // 30 is not below kKinds, so the inline lookup may not index the tables with it; it takes the
  // out-of-line path, which answers null for such kinds, and the pass goes on.
  f.Add(static_cast<Kind>(30));  // beyond the table: passes
  f.Popup().Children([&] { f.Text("in a popup"); });
  f.End();
  // Reaching this line already shows that nothing stopped the process; done shows that End also
  // finished the pass.
  EXPECT_TRUE(f.done);
}

TEST_F(PaintTablesTest, SetControlPainterReplacesTheEntry) {
  std::vector<int> calls;
  SetControlMeasurer(Kind::kBadge, [&](Frame&, Node&) { calls.push_back(0); });
  SetControlPainter(Kind::kBadge, [&](Frame&, Node&, gfx::Rect) { calls.push_back(1); });
  SetControlPainter(Kind::kBadge, [&](Frame&, Node&, gfx::Rect) { calls.push_back(2); });
  Frame& f = Begin();
  f.Badge("new");
  f.End();
  // The 0 comes from the one measure and the 2 from the second painter. A 1 would mean the first
  // painter was kept or run beside its successor, and a second 0 that the badge was measured twice
  // in the pass.
  EXPECT_EQ(calls, (std::vector<int>{0, 2}));
}

TEST_F(PaintTablesTest, EmptyHooksAnswerNothing) {
  // This pass is not ended: the Button has neither measurer nor painter here, so End would stop
  // the program. The calls below reach the hooks directly from the open frame.
  Frame& f = Begin();
  Node& n = f.At(f.Button(gfx::Scope{3}.At(0), "Go").GetI());
  EXPECT_EQ(f.buttonLook(n, {}), style::ButtonLook{});
  EXPECT_EQ(f.TextEntryLook({}), style::TextEntryLook{});
  // With no hook to give the dialog its frame, declaring one yields an invalid box, so a caller
  // must check Valid before it uses the result.
  EXPECT_FALSE(f.Dialog(DialogSpec{}).Valid());
  f.paintSelect(n);
  f.paintTooltip();
  style::ButtonLook look;
  look.Radius = 3;
  // Once the slot is filled, the same call goes through it. The hook must receive the theme given
  // to Begin and the state the caller passed, not one looked up from the node.
  ButtonLookHook = [&](Frame&, Node&, const gfx::Theme& theme, gfx::State s) {
    EXPECT_EQ(theme, gfx::LightTheme());
    EXPECT_TRUE(s.Hovered);
    return look;
  };
  gfx::State hovered;
  hovered.Hovered = true;
  EXPECT_EQ(f.buttonLook(n, hovered).Radius, 3);
}

}  // namespace
}  // namespace nodra::base

// ---- Node painting ----

namespace nodra::base {
namespace {

// Pure colours serve as tags: a test gives a node one of them and later finds its rectangles by
// colour. They differ in red, green and blue, the channels RectanglesIn compares.
constexpr gfx::Color kRed{1, 0, 0, 1};
constexpr gfx::Color kBlue{0, 0, 1, 1};
constexpr gfx::Color kGreen{0, 1, 0, 1};

// Passes whose rectangles the test gives: `place` runs right before the
// paint, after whatever layout the pass ran, so the test's rectangles are the
// ones painted.
class NodePaintTest : public ::testing::Test {
 protected:
  NodePaintTest() {
    ResetControlSlots();
    // The observer captures this and is process-wide, so the destructor has to clear it before the
    // fixture goes; otherwise the next pass in the process would call into a dead object.
    thePassObserver() = [this](const Frame& f, std::string_view step, int32_t node, Axis) {
      // Node 0 is the root, so the callback runs once a pass, when the painting of the main tree
      // starts. Declared nodes count from 1 in declaration order, a parent before its children,
      // which is how the place callbacks address them. The cast drops a const that the observer's
      // signature adds; the frame itself belongs to view_ and is not const.
      if (step == "paint" && node == 0 && place_) place_(const_cast<Frame&>(f));
    };
  }
  ~NodePaintTest() override {
    thePassObserver() = nullptr;
    ResetControlSlots();
  }

  // One pass without a page on a fresh canvas, under clip when it has area.
  Frame& Pass(const std::function<void(Frame&)>& declare, std::function<void(Frame&)> place = {},
              gfx::Rect clip = {}) {
    // The canvas starts empty, so the records read afterwards come from this pass alone. The view
    // is kept, so frames reuse side-record slots from one pass to the next.
    canvas_.Reset();
    if (clip.Width > 0) canvas_.Clip(clip);
    // Assigned on each call, also when place is left out: the empty function then replaces the
    // callback of the pass before, which may hold references to locals that are gone.
    place_ = std::move(place);
    Frame& f = *view_.Begin(&canvas_, 0, 0, 400, 300, gfx::LightTheme());
    declare(f);
    f.End();
    return f;
  }
  // One pass of a page's view (the page is made on first use).
  void PagePass(PageConfig config, std::function<void(Ctx&)> declare,
                std::function<void(Frame&)> place) {
    // The config counts only when the page is made. A test that needs a second config, or a page
    // without state from an earlier case, must reset page_ first.
    if (!page_) page_ = NewPage(std::move(config));
    canvas_.Reset();
    place_ = std::move(place);
    page_->Draw(canvas_, declare, {0, 0, 400, 300});
  }

  // Alpha is left out of the comparison, so a fill faded by its ancestors is still found and its
  // alpha can be checked. The rectangles are copies, in the order they were painted.
  std::vector<gfx::Rectangle> RectanglesIn(gfx::Color c) const {
    std::vector<gfx::Rectangle> out;
    for (const gfx::Rectangle& r : canvas_.Rectangles()) {
      if (r.Color.Red == c.Red && r.Color.Green == c.Green && r.Color.Blue == c.Blue) {
        out.push_back(r);
      }
    }
    return out;
  }
  // Gives the first region with the identity, or null when there is none. The pointer goes into
  // the canvas's own list, so it must be used before the next pass resets the canvas.
  const gfx::Hit* HitOf(gfx::ID id) const {
    for (const gfx::Hit& h : canvas_.Hits()) {
      if (h.ID == id) return &h;
    }
    return nullptr;
  }

  gfx::Canvas canvas_;
  View view_;
  std::unique_ptr<Page> page_;
  std::function<void(Frame&)> place_;
};

gfx::ID Id(int i) { return gfx::Scope{7}.At(i); }

TEST_F(NodePaintTest, ABoxIsCulledOnlyWhenItsGrownBoxMissesTheClip) {
  // The clip is (0, 0, 100, 100); boxes are grown by 32 and their largest
  // hit outset.
  struct Case {
    const char* name;
    gfx::Rect rect;
    // Applied to all four sides and added to the margin of 32. With 8, a box at x 140 starts at
    // 140 - 40 = 100, the clip's edge, and is culled; with 9 it starts at 99 and is painted. A
    // negative value shrinks the margin: at -13 it is 19, so a box at 120 starts at 101, although
    // the plain margin would have brought it to 88.
    float hitOut;
    // Touching is not overlapping: 132 - 32 is exactly 100 and is culled, 131.5 - 32 is 99.5 and
    // is painted. On the left, a box from -42 to -32 grows to end at 0 and is culled too.
    bool painted;
  } cases[] = {
      {"touches the clip's right edge", {132, 10, 10, 10}, 0, false},
      {"overlaps it by a fraction", {131.5f, 10, 10, 10}, 0, true},
      {"touches its bottom edge", {10, 132, 10, 10}, 0, false},
      {"touches its left edge", {-42, 10, 10, 10}, 0, false},
      {"an outset of 8 still touches", {140, 10, 10, 10}, 8, false},
      {"an outset of 9 reaches in", {140, 10, 10, 10}, 9, true},
      {"a negative outset shrinks the margin", {120, 10, 10, 10}, -13, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pass(
        [&](Frame& f) {
          const Box b = f.Column().Background(kRed);
          f.RareAt(b.GetI()).hitOut = {c.hitOut, c.hitOut, c.hitOut, c.hitOut};
        },
        [&](Frame& f) { f.At(1).Rect = c.rect; }, {0, 0, 100, 100});
    EXPECT_EQ(RectanglesIn(kRed).size(), c.painted ? 1u : 0u);
  }
}

TEST_F(NodePaintTest, SubtreesCarryTheirBoxesUpAndMotionsAndPopupsAreNeverCulled) {
  // Grown by 32, far still begins at (268, 168), well outside the clip of 100 by 100, so a node
  // placed there is painted only if something other than its own box keeps it.
  const gfx::Rect far{300, 200, 10, 10}, near{10, 10, 10, 10};
  // A child inside the clip keeps its far parent painted; a clipping parent
  // cuts it away first.
  for (const bool clips : {false, true}) {
    SCOPED_TRACE(clips ? "clipping parent" : "plain parent");
    Pass(
        [&](Frame& f) {
          const Box parent = f.Column().Background(kRed);
          // Set straight on the node, so that the two runs differ in this flag alone. A clipping
          // parent's subtree can show nothing outside the parent's rectangle, so the child's box
          // must not be carried up past it.
          if (clips) f.At(parent.GetI()).Flags |= kFlagClip;
          parent.Children([&] { f.Column().Background(kBlue); });
        },
        [&](Frame& f) {
          f.At(1).Rect = far;
          f.At(2).Rect = near;
        },
        {0, 0, 100, 100});
    EXPECT_EQ(RectanglesIn(kRed).size(), clips ? 0u : 1u);
    EXPECT_EQ(RectanglesIn(kBlue).size(), clips ? 0u : 1u);
  }

  // Boxes carry up through every level and merge with their siblings': a
  // grandchild inside the clip keeps its far parent and grandparent, not
  // their far sibling; a far descendant that is kept (a band) keeps its
  // ancestors too.
  for (const bool banded : {false, true}) {
    SCOPED_TRACE(banded ? "a kept descendant" : "a grandchild inside the clip");
    Pass(
        [&](Frame& f) {
          f.Column().Background(kRed).Children([&] {
            f.Column().Background(kRed).Children([&] {
              const Box last = f.Column().Background(kBlue);
              // A band keeps the node from being culled wherever it lies. In this run node 3 is
              // placed far away too, so no box in the tree meets the clip and the band alone
              // explains why three nodes are painted.
              if (banded) f.RareAt(last.GetI()).Band = 1;
            });
            f.Column().Background(kGreen);
          });
        },
        [&](Frame& f) {
          // The numbers follow declaration order: 1 is the grandparent, 2 the parent, 3 the blue
          // grandchild and 4 the green box, which is a child of 1 and a sibling of 2.
          f.At(1).Rect = far;
          f.At(2).Rect = far;
          f.At(3).Rect = banded ? far : near;
          f.At(4).Rect = far;
        },
        {0, 0, 100, 100});
    EXPECT_EQ(RectanglesIn(kRed).size(), 2u);
    EXPECT_EQ(RectanglesIn(kBlue).size(), 1u);
    EXPECT_EQ(RectanglesIn(kGreen).size(), 0u);
  }

  // Inside an open presence nothing is culled; a popup root never is.
  Pass(
      [&](Frame& f) {
        const Box moving = f.Column().Hit(Id(1), "moving");
        f.At(moving.GetI()).Size = {Dimension{DimKind::kPixels, 10},
                                    Dimension{DimKind::kPixels, 10}};
        extraRich& e = f.RichAt(moving.GetI());
        // Marks the node as one with an open presence, written directly into its rich record. Its
        // descendants may be drawn away from their rectangles while it moves, so their boxes say
        // nothing reliable about what is visible.
        e.presenced = true;
        e.presence.Fade = true;
        moving.Children([&] { f.Column().Background(kBlue); });
        f.Popup().Background(kRed);
      },
      [&](Frame& f) {
        f.At(1).Rect = near;
        // The presence node itself is inside the clip, while its blue child and the red popup root
        // lie far outside. Culling by box would drop both, so their rectangles show the two
        // exceptions at work.
        f.At(2).Rect = far;
        f.At(3).Rect = far;
      },
      {0, 0, 100, 100});
  EXPECT_EQ(RectanglesIn(kBlue).size(), 1u);
  EXPECT_EQ(RectanglesIn(kRed).size(), 1u);
}

TEST_F(NodePaintTest, TranslucencyMultipliesDownTheTreeAndFadesTheTheme) {
  gfx::Theme seen;
  float opacity = 0;
  Pass(
      [&](Frame& f) {
        const Box outer = f.Column();
        f.RareAt(outer.GetI()).fade = 0.5f;
        outer.Children([&] {
          const Box inner = f.Column().Background(kRed);
          f.RareAt(inner.GetI()).fade = 0.5f;
          inner.Draw([&](DrawContext* c) {
            // Copied by value while the hook runs: the palette is faded only for this subtree and
            // is put back before the blue sibling is painted, as the last check shows.
            seen = *c->Theme;
            opacity = c->Opacity;
          });
        });
        f.Column().Background(kBlue);  // after the translucent subtree
      },
      [&](Frame& f) {
        f.At(1).Rect = {0, 0, 100, 100};
        f.At(2).Rect = {0, 0, 50, 50};
        f.At(3).Rect = {0, 100, 50, 50};
      });
  ASSERT_EQ(RectanglesIn(kRed).size(), 1u);
  // 0.5 of the outer node times 0.5 of the inner one gives 0.25 on a fill whose own alpha is 1.
  // The inner node's own fade counts for its own fill as well.
  EXPECT_FLOAT_EQ(RectanglesIn(kRed)[0].Color.Alpha, 0.25f);
  EXPECT_FLOAT_EQ(opacity, 0.25f);
  // The expected theme is built in two steps because painting fades the palette once at each
  // level. A single step with 0.25 could round differently, and this comparison is exact.
  EXPECT_EQ(seen, gfx::LightTheme().WithOpacity(0.5f).WithOpacity(0.5f));
  ASSERT_EQ(RectanglesIn(kBlue).size(), 1u);
  EXPECT_FLOAT_EQ(RectanglesIn(kBlue)[0].Color.Alpha, 1);  // opacity and palette came back
}

// Boxes and texts without side records take a short path through paint;
// given an empty side record each, the same tree takes the full one. Both
// must leave the same records on the canvas.
TEST_F(NodePaintTest, PlainBoxesAndTextsPaintAsTheFullPathDoes) {
  InstallQuietControls({Kind::kButton});
  // Holds copies, not views of the canvas, because the second run resets the canvas before the two
  // results are compared. Texts are reduced to the fields that must agree.
  struct Painted {
    std::vector<gfx::Rectangle> rectangles;
    std::vector<std::tuple<std::string, gfx::Rect, gfx::Color, float>> texts;
    size_t triangles = 0;
  };
  const auto paint = [&](bool sided) {
    Pass([&](Frame& f) {
      const auto side = [&](Box b) {
        // Asking for the side record is what creates it, so the result is not needed. The faded
        // column is left out because its fade gives it a record in both runs.
        if (sided) f.Extra(b.GetI());
        return b;
      };
      const Box faded = f.Column();
      f.RareAt(faded.GetI()).fade = 0.5f;
      faded.Children([&] {
        side(f.Column().Size(50, 20).Background(kRed).Radius(4));
        side(f.Column().Size(50, 20).Background(kBlue));
        const Box bordered = side(f.Column().Size(50, 20).Background(kRed));
        f.FlexAt(bordered.GetI()).BorderWidth = 2;
        side(f.Text("coloured").Color(kBlue));
        side(f.Text("plain"));
      });
      const Box opaque = side(f.Row().Size(60, 20).Background(kBlue));
      f.FlexAt(opaque.GetI()).BorderWidth = 1;
      f.Button(Id(1), "Go").Children([&] {
        side(f.Text("inherits"));
        side(f.Text("own").Color(kRed));
      });
      side(f.Row().Children([&] { side(f.Text("nested")); }));
    });
    Painted p;
    p.rectangles.assign(canvas_.Rectangles().begin(), canvas_.Rectangles().end());
    for (const gfx::Text& t : canvas_.Texts()) {
      p.texts.emplace_back(t.Value, t.Bounds, t.Style.Color, t.Style.Size);
    }
    p.triangles = canvas_.Triangles().size();
    return p;
  };
  const Painted plain = paint(false), full = paint(true);
  // Must stop the test on a mismatch, since the loop indexes both lists by the length of the
  // first.
  ASSERT_EQ(plain.rectangles.size(), full.rectangles.size());
  for (size_t k = 0; k < plain.rectangles.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(plain.rectangles[k].Bounds, full.rectangles[k].Bounds);
    EXPECT_EQ(plain.rectangles[k].Color, full.rectangles[k].Color);
    EXPECT_EQ(plain.rectangles[k].Radius, full.rectangles[k].Radius);
    EXPECT_EQ(plain.rectangles[k].Order, full.rectangles[k].Order);
  }
  EXPECT_EQ(plain.texts, full.texts);
  EXPECT_EQ(plain.triangles, full.triangles);
  // Keeps the comparison from passing on two empty canvases. The five are coloured, plain,
  // inherits, own and nested; the button's label is not among them, as the button is laid out as
  // its children.
  EXPECT_EQ(plain.texts.size(), 5u);
  EXPECT_GE(plain.rectangles.size(), 3u);
}

// Icons are kept in a list of their own, not in a rich record; among nodes
// with rich records, and from one pass to the next on the same view, each
// icon node paints the icon it was given in that pass.
TEST_F(NodePaintTest, IconNodesPaintTheirOwnIconsPassAfterPass) {
  static constexpr gfx::PathCommand kSquarePath[] = {
      {gfx::PathCommandKind::kMove, {0, 0}, {}, {}},
      {gfx::PathCommandKind::kLine, {16, 0}, {}, {}},
      {gfx::PathCommandKind::kLine, {16, 16}, {}, {}},
      {gfx::PathCommandKind::kLine, {0, 16}, {}, {}},
      {gfx::PathCommandKind::kClose, {}, {}, {}}};
  const gfx::Icon square{16, 0, 0, {}, {}, kSquarePath, {}};
  const auto inked = [&](gfx::Color c) {
    for (const gfx::Triangle& t : canvas_.TriangleRecords()) {
      if (t.Color == c) return true;
    }
    return false;
  };
  // The second run exchanges the two icons on the same view. A node that read the slot of the pass
  // before, or the list entry of its neighbour, would ink the wrong colour.
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped);
    std::vector<int32_t> icons;
    Frame& f = Pass([&](Frame& f) {
      gfx::HitOptions o;
      // A hint needs a rich record, so icon nodes stand between nodes that have one. An icon's
      // place in its list then differs from the numbers of the rich records around it, and mixing
      // up the two would show.
      o.Hint = "rich";
      f.Column().Size(30, 10).HitWith(Id(1), "a", o);
      icons.push_back(f.Icon(swapped ? gfx::Icon{} : square).Color(kRed).GetI());
      f.Column().Size(30, 10).Glide(gfx::Motion{}, 0, 0);
      icons.push_back(f.Icon(swapped ? square : gfx::Icon{}).Color(kBlue).GetI());
      // An icon node given its icon in its rich record.
      const int32_t own = f.Add(Kind::kIcon);
      f.TextAt(own).Color = kGreen;
      f.RichAt(own).icon = square;
      icons.push_back(own);
    });
    EXPECT_EQ(inked(kRed), !swapped);
    EXPECT_EQ(inked(kBlue), swapped);
    EXPECT_TRUE(inked(kGreen));
    // A rich index of 0 means the node has no such record: declaring an icon must not make one.
    // The third icon, stored in a rich record by hand, has to be found by the same IconOf call.
    EXPECT_EQ(f.ExtraOf(f.At(icons[0])).rich, 0);
    EXPECT_EQ(f.IconOf(f.At(icons[0])).Commands.size(), swapped ? 0u : 5u);
    EXPECT_EQ(ViewOf(f, f.At(icons[1])).Icon.Commands.size(), swapped ? 5u : 0u);
    EXPECT_EQ(f.IconOf(f.At(icons[2])).Commands.size(), 5u);
  }
}

TEST_F(NodePaintTest, ADisabledButtonsChildrenTakeNoInput) {
  InstallQuietControls({Kind::kButton});
  Frame& f = Pass(
      [&](Frame& f) {
        const Box b = f.Button(Id(1), "Go");
        // Only the button carries the flag. The region of the inner column, node 2, must still
        // come out disabled, since painting hands the state down; node 4, declared after the
        // button, shows that it ends with the subtree.
        f.At(b.GetI()).Flags |= kFlagDisabled;
        b.Children([&] { f.Column().Hit(Id(2), "inner").Children([&] { f.Text("Go"); }); });
        f.Column().Hit(Id(3), "after").Children([&] { f.Text("after"); });
      },
      [&](Frame& f) {
        f.At(1).Rect = {0, 0, 100, 30};
        f.At(2).Rect = {10, 5, 80, 20};
        f.At(3).Rect = {10, 5, 80, 20};
        f.At(4).Rect = {0, 40, 100, 30};
        f.At(5).Rect = {0, 40, 100, 30};
      });
  (void)f;
  ASSERT_NE(HitOf(Id(1)), nullptr);
  EXPECT_TRUE(HitOf(Id(1))->Disabled);
  EXPECT_EQ(HitOf(Id(1))->Role, gfx::Role::kButton);
  ASSERT_NE(HitOf(Id(2)), nullptr);
  EXPECT_TRUE(HitOf(Id(2))->Disabled);
  ASSERT_NE(HitOf(Id(3)), nullptr);
  EXPECT_FALSE(HitOf(Id(3))->Disabled);
  // The children painted, in the button's content box.
  EXPECT_FALSE(canvas_.Texts().empty());
}

TEST_F(NodePaintTest, CutWrappedTextOffersItsFullTextOnceUnlessItHasItsOwnTip) {
  const std::string text = "one two three four five six seven eight nine ten eleven twelve";
  for (const bool ownTip : {false, true}) {
    SCOPED_TRACE(ownTip ? "own overflow tip" : "ellipsis tip");
    // A fresh page for each case, so that PagePass makes one from the config and no hint of the
    // first case remains for the second to find.
    page_.reset();
    int32_t paragraph = -1;
    PagePass(
        {.EllipsisTooltips = true},
        [&](Ctx& ctx) {
          const Box p = ctx.f->Paragraph(text, 3).Width(60);
          paragraph = p.GetI();
          if (ownTip) ctx.f->RichAt(paragraph).overflowTip = "own";
        },
        [&](Frame& f) {
          Node& n = f.At(paragraph);
          n.Rect = {0, 0, 60, 200};
          f.TextAt(paragraph).TextDecor |= 4;
          // Taken before the lines are added, because LineFirst is an index into the frame's
          // shared list. The three lines are then entered as wrapped layout would leave them, the
          // last one cut, whatever width the fonts give.
          const auto first = static_cast<int32_t>(f.Lines.size());
          for (const char* line : {"one two", "three four", "five six…"}) f.Lines.push_back(line);
          f.WorkOf(paragraph).LineFirst = first;
          f.WorkOf(paragraph).LineCount = 3;
        });
    // The height of one line at the default font size. The ellipsis tip covers the three painted
    // lines, 3 * lineH, and not the node's full height of 200, so the second point below can tell
    // the two tips apart.
    const float lineH = gfx::LightTheme().Metrics.FontSizeM + 7;
    const gfx::HoverHint& hint = canvas_.HoverHintAt(page_->RootScope(), {5, 5});
    EXPECT_EQ(hint.Text, ownTip ? "own" : text);
    if (!ownTip) {
      EXPECT_FLOAT_EQ(hint.Bounds.Height, 3 * lineH);
    }
    // Below the three lines, inside the node, only the own tip reaches.
    EXPECT_EQ(canvas_.HoverHintAt(page_->RootScope(), {5, 3 * lineH + 5}).Text,
              ownTip ? "own" : "");
    EXPECT_EQ(canvas_.Texts().size(), 3u);
  }
}

TEST_F(NodePaintTest, ButtonHitsTakeTheirRoleAndIconOnlyButtonsTheirLabelAsHint) {
  InstallQuietControls({Kind::kButton, Kind::kToggle});
  struct Case {
    const char* name;
    style::Size size;
    std::string hint;  // declared
    std::string want;
  } cases[] = {
      {"text button", style::Size::kDefault, "", ""},
      {"icon-only button", style::Size::kSquare, "", "Close"},
      {"large icon-only button", style::Size::kSquareLarge, "", "Close"},
      {"declared hint", style::Size::kSquare, "Shut", "Shut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pass(
        [&](Frame& f) {
          gfx::HitOptions options;
          options.Hint = c.hint;
          const Box b = f.Button(Id(1), "Close").HitWith(Id(1), "Close", options);
          // Set after HitWith on purpose of order: whether the label becomes the hint is decided
          // at paint, from the size the node then has. The square sizes take Close from the label,
          // unless a hint was declared, which wins.
          f.TextAt(b.GetI()).ButtonSize = c.size;
        },
        [&](Frame& f) {
          f.At(1).Rect = {0, 0, 30, 30};
        });
    ASSERT_NE(HitOf(Id(1)), nullptr);
    EXPECT_EQ(HitOf(Id(1))->Hint, c.want);
    EXPECT_EQ(HitOf(Id(1))->Role, gfx::Role::kButton);
  }

  // A toggle's on and invalid flags reach its region.
  Pass(
      [&](Frame& f) {
        const int32_t t = f.Add(Kind::kToggle);
        f.At(t).ID = Id(2);
        // The node is made with Add and not through a builder, so its identity and the hit flag
        // have to be set by hand or it would get no region. The one On flag is expected to show up
        // both as Checked and as Selected.
        f.At(t).Flags |= kFlagHit | kFlagOn | kFlagInvalid;
      },
      [&](Frame& f) {
        f.At(1).Rect = {0, 0, 30, 30};
      });
  ASSERT_NE(HitOf(Id(2)), nullptr);
  EXPECT_TRUE(HitOf(Id(2))->Checked);
  EXPECT_TRUE(HitOf(Id(2))->Selected);
  EXPECT_TRUE(HitOf(Id(2))->Invalid);
}

// Options that set no more than a plain region take no side record; the
// passes run on one view, so a record of one pass is a kept slot in the next
// and a field set once must not outlive the pass that set it.
TEST_F(NodePaintTest, HitOptionsReachTheRegionWhetherOrNotTheyTakeASideRecord) {
  struct Case {
    const char* name;
    Kind kind;
    gfx::Role role;
    std::string hint;
    bool checked;
    bool stale;  // the node holds a rich record with another hint first
    bool record;  // the node ends with a rich record
  } cases[] = {
      {"container button", Kind::kContainer, gfx::Role::kButton, "", false, false, false},
      {"container with hint", Kind::kContainer, gfx::Role::kButton, "Shut", true, false, true},
      {"container button again", Kind::kContainer, gfx::Role::kButton, "", false, false, false},
      {"zero options", Kind::kContainer, gfx::Role::kRegion, "", false, false, false},
      {"container link", Kind::kContainer, gfx::Role::kLink, "", false, false, false},
      {"checked link", Kind::kContainer, gfx::Role::kLink, "", true, false, false},
      {"over a kept record", Kind::kContainer, gfx::Role::kButton, "", false, true, true},
      {"hint over a kept record", Kind::kContainer, gfx::Role::kLink, "Shut", false, true, true},
      {"text button", Kind::kText, gfx::Role::kButton, "", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rich = -1;
    Pass(
        [&](Frame& f) {
          // Many nodes with side entries before it, so that its slot is one
          // another node had.
          for (int k = 0; k < 3; ++k) {
            gfx::HitOptions o;
            o.Hint = "other";
            f.Column().Size(30, 10).HitWith(Id(10 + k), "other", o);
          }
          const int32_t i = f.Add(c.kind);
          // Gives the node a rich record before HitWith runs. Even options that need no record
          // must then overwrite the hint found there, and the record stays, which is why these
          // cases expect one.
          if (c.stale) f.RichAt(i).hit.Hint = "stale";
          gfx::HitOptions options;
          options.Role = c.role;
          options.Hint = c.hint;
          options.Checked = c.checked;
          f.Box(i).Size(30, 10).HitWith(Id(1), "Go", options);
          // Read while declaring, after the last call that could make a record. 0 stands for none;
          // a role or a checked state leaves it at 0, a hint does not.
          rich = f.ExtraOf(f.At(i)).rich;
        },
        [&](Frame& f) {
          for (int32_t i = 1; i < static_cast<int32_t>(f.Nodes.size()); ++i) {
            f.At(i).Rect = {0, 10.0f * static_cast<float>(i), 30, 10};
          }
        });
    const gfx::Hit* h = HitOf(Id(1));
    ASSERT_NE(h, nullptr);
    // kRegion is the role of options that set none; a hit node with it is recorded as a button,
    // while the other roles pass through unchanged.
    EXPECT_EQ(h->Role, c.role == gfx::Role::kRegion ? gfx::Role::kButton : c.role);
    EXPECT_EQ(h->Hint, c.hint);
    EXPECT_EQ(h->Checked, c.checked);
    EXPECT_EQ(h->Label, "Go");
    EXPECT_EQ(rich != 0, c.record);
    for (int k = 0; k < 3; ++k) {
      ASSERT_NE(HitOf(Id(10 + k)), nullptr);
      EXPECT_EQ(HitOf(Id(10 + k))->Hint, "other");
    }
  }
}

// Options of the brief's fields (a role, states, a place in a set) live in
// the node's brief, the rest in its rich record; whichever HitWith of a pass
// comes last stands, and nothing of a pass reaches the next. Each step is
// one pass over the same view, so each node's records are kept slots of
// the step before; many nodes carry options so that their slots change
// hands.
TEST_F(NodePaintTest, HitOptionsLastOnlyForThePassThatSetsThem) {
  using Opts = gfx::HitOptions;
  // Sets nothing but brief fields, so it needs no rich record. The options below add a hint and a
  // description, which do, so that going from one to the other moves the node between the two
  // places.
  const Opts row{
      .Role = gfx::Role::kOption, .Selected = true, .PosInSet = 3, .SetSize = 40, .SkipTab = true};
  const Opts rich{.Role = gfx::Role::kTab, .Hint = "tip", .Checked = true, .Description = "about"};
  const Opts none{};
  struct Step {
    const char* name;
    // May be empty: the node is then left with the plain Hit it is declared with, which must clear
    // what the pass before stored just as a call with empty options does.
    std::vector<const Opts*> calls;  // HitWith calls on the node, in order
    const Opts* want;                // what the region holds
  } steps[] = {
      {"a row", {&row}, &row},
      {"plain the pass after", {&none}, &none},
      {"no options at all", {}, &none},
      {"rich", {&rich}, &rich},
      {"a row after rich", {&row}, &row},
      {"rich after a row, one pass", {&row, &rich}, &rich},
      {"a row after rich, one pass", {&rich, &row}, &row},
      {"plain after a row, one pass", {&row, &none}, &none},
      {"a row again", {&row}, &row},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::vector<gfx::HitOptions> views;
    Pass(
        [&](Frame& f) {
          for (int k = 0; k < 20; ++k) {
            const Box b = f.Column().Size(30, 10).Hit(Id(100 + k), "n");
            // Of the 20 nodes, 0, 6, 12 and 18 take the row options, 3, 9 and 15 the rich ones,
            // and the rest none. The checks at the end of the step repeat this choice to know what
            // to expect.
            if (k % 3 == 0) b.HitWith(Id(100 + k), "n", k % 2 == 0 ? row : rich);
          }
          const Box b = f.Column().Size(30, 10).Hit(Id(1), "Go");
          for (const Opts* o : step.calls) b.HitWith(Id(1), "Go", *o);
          views.push_back(ViewOf(f, f.At(b.GetI())).Hit);
        },
        [&](Frame& f) {
          for (int32_t i = 1; i < static_cast<int32_t>(f.Nodes.size()); ++i) {
            f.At(i).Rect = {0, 10.0f * static_cast<float>(i), 30, 10};
          }
        });
    const gfx::Hit* h = HitOf(Id(1));
    ASSERT_NE(h, nullptr);
    const Opts& w = *step.want;
    EXPECT_EQ(h->Role, w.Role == gfx::Role::kRegion ? gfx::Role::kButton : w.Role);
    EXPECT_EQ(h->Selected, w.Selected);
    EXPECT_EQ(h->Checked, w.Checked);
    EXPECT_EQ(h->SkipTab, w.SkipTab);
    EXPECT_EQ(h->PosInSet, w.PosInSet);
    EXPECT_EQ(h->SetSize, w.SetSize);
    EXPECT_EQ(h->Hint, w.Hint);
    EXPECT_EQ(h->Description, w.Description);
    EXPECT_EQ(h->Label, "Go");
    // The painters' view of the node holds the same options.
    ASSERT_EQ(views.size(), 1u);
    // The view hands over the role as declared, so kRegion stays kRegion here; turning it into a
    // button happens only when the region is recorded.
    EXPECT_EQ(views[0].Role, w.Role);
    EXPECT_EQ(views[0].Selected, w.Selected);
    EXPECT_EQ(views[0].PosInSet, w.PosInSet);
    EXPECT_EQ(views[0].Hint, w.Hint);
    for (int k = 0; k < 20; ++k) {
      const gfx::Hit* other = HitOf(Id(100 + k));
      ASSERT_NE(other, nullptr) << k;
      const Opts& o = k % 3 != 0 ? none : k % 2 == 0 ? row : rich;
      EXPECT_EQ(other->Role, o.Role == gfx::Role::kRegion ? gfx::Role::kButton : o.Role) << k;
      EXPECT_EQ(other->Selected, o.Selected) << k;
      EXPECT_EQ(other->Hint, o.Hint) << k;
      EXPECT_EQ(other->SetSize, o.SetSize) << k;
    }
  }
}

TEST_F(NodePaintTest, ASwitchsRingGoesAroundItsSurfaceOrTheWholeNode) {
  InstallQuietControls({Kind::kSwitch});
  SwitchLookHook = [](Frame&, Node&, const gfx::Theme&, float, gfx::State) {
    style::SwitchLook look;
    // An opaque track, so that the ring may be painted as a full shape beneath it. One red
    // rectangle is then expected, as large as the track plus the ring's width on each side.
    look.Track = kBlue;
    look.Ring = kRed;
    look.RingWidth = 2;
    return look;
  };
  struct Case {
    const char* name;
    gfx::Rect surface;
    gfx::Rect ring;
  } cases[] = {
      {"surface of the hook", {12, 12, 20, 10}, {10, 10, 24, 14}},
      {"empty surface: the whole node", {}, {8, 8, 44, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaced for each case, as it refers to the loop's variable. A surface of {12, 12, 20, 10}
    // grows by the ring width of 2 to {10, 10, 24, 14}; an empty one falls back to the node's {10,
    // 10, 40, 20}, which gives {8, 8, 44, 24}.
    ControlSurfaceHook = [&](Frame&, Node&) { return c.surface; };
    Pass([&](Frame& f) { f.Switch(Id(1), true); },
         [&](Frame& f) {
           f.At(1).Rect = {10, 10, 40, 20};
         });
    // Under an opaque track the ring is a filled shape the track covers.
    const auto rings = RectanglesIn(kRed);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].Bounds, c.ring);
    EXPECT_FLOAT_EQ(rings[0].Radius, c.ring.Height * 0.5f);  // a pill around a pill
  }
}

TEST_F(NodePaintTest, SingleLineTextIsClippedOnlyWhenNarrowerThanItsNaturalWidth) {
  for (const float natural : {120.0f, 80.0f}) {
    SCOPED_TRACE(natural);
    Pass([&](Frame& f) { f.Text("a line of text").Pad(2); },
         [&](Frame& f) {
           f.At(1).Rect = {10, 10, 100, 24};
           // What the text would need on one line. The padding of 2 leaves 100 - 4 = 96, so 120 is
           // clipped and 80 is not. Clipping only when needed is decided from this value, not from
           // the text itself.
           f.WorkOf(1).Natural = natural;
           f.WorkOf(1).Pref = {100, 24};
         });
    ASSERT_EQ(canvas_.Texts().size(), 1u);
    const gfx::Text& t = canvas_.Texts()[0];
    EXPECT_EQ(t.HasClip, natural > 96);
    if (t.HasClip) {
      EXPECT_EQ(t.ClipOf, (gfx::Rect{12, 12, 96, 20}));
    }
    EXPECT_EQ(t.Bounds.Height, 20);  // the preferred height inside the padding
  }
}

TEST_F(NodePaintTest, ASlotPaintsItsSwatchBeforeItsPicker) {
  std::vector<std::string> calls;
  int picker = 0;
  Pass(
      [&](Frame& f) {
        // Set on the frame, not in the process-wide hooks, and therefore inside the declaration,
        // once Begin has made the frame ready for this pass.
        f.paintPickerFn = [&](Frame&, Node&) { calls.push_back("picker"); };
        f.paintSwatchFn = [&](Frame&, Node&, gfx::Rect) { calls.push_back("swatch"); };
        const Box s = f.Slot();
        f.RareAt(s.GetI()).swatch = true;
        // Painting needs only a pointer that is not null. The painter set above does not look at
        // it, and nothing may dereference it, since it does not point to a picker state.
        f.RareAt(s.GetI()).picker = reinterpret_cast<ColorPickerState*>(&picker);
      },
      [&](Frame& f) {
        f.At(1).Rect = {0, 0, 20, 20};
      });
  EXPECT_EQ(calls, (std::vector<std::string>{"swatch", "picker"}));
}

TEST_F(NodePaintTest, HooksChildrenAndAbsolutesPaintInOrderFromOneHookEntry) {
  std::vector<std::string> calls;
  SetControlPainter(Kind::kBadge, [&](Frame& f, Node& n, gfx::Rect) {
    calls.push_back(std::string(f.TextOf(n).Text));
  });
  SetControlMeasurer(Kind::kBadge, [](Frame&, Node&) {});
  DrawContext seen;
  Frame& f = Pass(
      [&](Frame& f) {
        const Box row = f.Row().Hit(Id(1), "row").Label("the row");
        f.At(row.GetI()).Flags |= kFlagOn | kFlagSelected;
        row.Draw([&](DrawContext* c) {
             seen = *c;
             calls.push_back("under");
           })
            .DrawOver([&](DrawContext*) { calls.push_back("over"); });
        row.Children([&] {
          const Box a = f.Badge("absolute");
          f.Badge("in flow");
          // Taken out of flow as absolute placement does it.
          Node& r = f.At(row.GetI());
          // Unlinks the first badge from the row's children and ends its own chain. The flags on
          // both nodes and the entry in scratch.abs are what lets painting find it again, after
          // the children in flow, so it comes third although it was declared first.
          r.First = f.At(a.GetI()).Next;
          f.At(a.GetI()).Next = -1;
          f.At(a.GetI()).OutOfFlow |= kOutAbsolute;
          r.OutOfFlow |= kOutHasAbsolute;
          f.scratch.abs.push_back(a.GetI());
        });
      },
      [&](Frame& f) {
        f.At(1).Rect = {5, 6, 70, 20};
      });
  EXPECT_EQ(calls, (std::vector<std::string>{"under", "in flow", "absolute", "over"}));
  // Draw and DrawOver on one node share a single entry. That is why the pass below matters: an
  // entry used again with only an under hook must not keep the over hook of this pass.
  EXPECT_EQ(f.Draws.size(), 1u);
  EXPECT_EQ(seen.Canvas, &canvas_);
  EXPECT_EQ(seen.Rect, (gfx::Rect{5, 6, 70, 20}));
  EXPECT_EQ(seen.Label, "the row");
  EXPECT_EQ(seen.Node, &f.At(1));
  EXPECT_TRUE(seen.State.Checked);
  EXPECT_TRUE(seen.State.Selected);
  EXPECT_FALSE(seen.State.Open);

  // A hook declared only under in a later pass leaves no over behind.
  calls.clear();
  Pass([&](Frame& f) { f.Row().Draw([&](DrawContext*) { calls.push_back("under"); }); });
  EXPECT_EQ(calls, (std::vector<std::string>{"under"}));
}

TEST_F(NodePaintTest, StateOfANodeWithoutIdentityHasOnlyItsFlags) {
  Frame& f = Pass([&](Frame& f) {
    f.Column().Hit(Id(1), "a").Size(10, 10);
    const int32_t plain = f.Add(Kind::kContainer);
    f.At(plain).Flags |= kFlagDisabled | kFlagOpen;
  });
  // Set after the pass, so StateOf has to read the canvas's present interaction. The second node
  // has a zero identity, which must not be matched against it; its state is compared whole, so a
  // stray hover or focus would show.
  canvas_.SetInteraction(Id(1), Id(1), Id(1), true);
  const gfx::State own = f.StateOf(f.At(1));
  EXPECT_TRUE(own.Hovered && own.Pressed && own.Focused && own.FocusVisible);
  gfx::State want;
  want.Disabled = want.Open = true;
  EXPECT_EQ(f.StateOf(f.At(2)), want);
}

TEST_F(NodePaintTest, CaptionsFadeWhenDisabledAndActLikeTheirControl) {
  InstallQuietControls({Kind::kSwitch});
  struct Case {
    const char* name;
    bool disabled;
    float controlRight;  // where the control's rectangle ends
    float alpha;
    float width;
  } cases[] = {
      {"enabled", false, 40, 0.8f, 152},
      {"disabled with its colour set", true, 40, 0.4f, 152},
      {"control reaching the right edge", false, 192, 0.8f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The caption begins after this surface, not after the node's rectangle, so the cases move the
    // surface's right edge to change the room that is left.
    ControlSurfaceHook = [&](Frame&, Node& n) {
      return gfx::Rect{n.Rect.X, n.Rect.Y, c.controlRight - n.Rect.X, n.Rect.Height};
    };
    Pass(
        [&](Frame& f) {
          const Box b = f.Switch(Id(1), false).Color({0, 0, 0, 0.8f});
          Node& n = f.At(b.GetI());
          f.TextAt(b.GetI()).Text = f.Intern("Wi-Fi");
          f.captionFn = paintCaption;
          if (c.disabled) n.Flags |= kFlagDisabled;
        },
        [&](Frame& f) {
          f.At(1).Rect = {0, 0, 200, 30};
        });
    ASSERT_EQ(canvas_.Texts().size(), 1u);
    const gfx::Text& t = canvas_.Texts()[0];
    EXPECT_FLOAT_EQ(t.Style.Color.Alpha, c.alpha);
    EXPECT_FLOAT_EQ(t.Style.Weight, 0.15f);
    const float lineH = gfx::LightTheme().Metrics.FontSizeM + 7;
    EXPECT_EQ(t.Bounds.Y, (30 - lineH) * 0.5f);
    // From the surface's right edge at 40 and a gap of 8, 200 - 48 = 152 is left. With the edge at
    // 192 the gap uses up the rest and the width is 0; the text and its label region are still
    // recorded.
    EXPECT_EQ(t.Bounds.Width, c.width);
    const gfx::Hit* label = nullptr;
    for (const gfx::Hit& h : canvas_.Hits()) {
      // The caption's region is told apart from the control's by IsLabel, as both carry the same
      // identity. That shared identity is what makes a click on the caption act on the switch.
      if (h.IsLabel) label = &h;
    }
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->ID, Id(1));
    EXPECT_EQ(label->Disabled, c.disabled);
    EXPECT_EQ(label->Bounds.Width, c.width);
  }
}

TEST_F(NodePaintTest, ACaptionFromAViewFollowsTheViewsOwnFlags) {
  InstallQuietControls({Kind::kSwitch});
  Frame& f = Pass([&](Frame& f) {
    const Box b = f.Switch(Id(1), false);
    f.TextAt(b.GetI()).Text = f.Intern("Sync");
  });
  f.At(1).Rect = {0, 0, 200, 30};
  // The caption is painted outside a pass here, so the rectangle and the palette that it reads are
  // set by hand. The view's strings point into the frame, so no new pass may begin before it is
  // used.
  f.Palette = gfx::LightTheme();
  ControlView view = ViewOf(f, f.At(1));
  EXPECT_EQ(view.Kind, Kind::kSwitch);
  EXPECT_EQ(view.Text, "Sync");
  EXPECT_TRUE(view.Interactive);
  // Changed in the view alone; the node stays enabled. The halved alpha and the disabled region
  // can therefore only come from the view.
  view.Disabled = true;
  canvas_.Reset();
  f.PaintCaptionView({0, 0, 40, 30}, &view);
  ASSERT_EQ(canvas_.Texts().size(), 1u);
  EXPECT_FLOAT_EQ(canvas_.Texts()[0].Style.Weight, 0.15f);
  EXPECT_FLOAT_EQ(canvas_.Texts()[0].Style.Color.Alpha, gfx::LightTheme().Foreground.Alpha * 0.5f);
  ASSERT_EQ(canvas_.Hits().size(), 1u);
  EXPECT_TRUE(canvas_.Hits()[0].Disabled);
  EXPECT_TRUE(canvas_.Hits()[0].IsLabel);
}

TEST_F(NodePaintTest, APopupTakesTheEllipsisStateOfWhereItWasDeclared) {
  struct Case {
    const char* name;
    // A code is the side times 4 plus the mode: 2 * 4 + 1 is side 2 with mode 1, which is on, and
    // mode 2 is off. A zero part means not set, and each part is inherited by itself: the popup's
    // 3 * 4 takes its own side 3 but the outer mode.
    uint8_t outer, inner;  // the codes of the declaring node and the popup root
    bool on;
    uint8_t side;
  } cases[] = {
      {"inherited from the declaring node", 2 * 4 + 1, 0, true, 2},
      {"the popup's own mode, the outer side", 2 * 4 + 1, 2, false, 2},
      {"the popup's own side", 2 * 4 + 1, 3 * 4, true, 3},
      {"nothing set: the page's (none here)", 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t popup = -1, plain = -1;
    Frame& f = Pass([&](Frame& f) {
      const Box outer = f.Column();
      if (c.outer != 0) f.RareAt(outer.GetI()).ellipsisTip = c.outer;
      outer.Children([&] {
        plain = f.Column().GetI();
        const Box p = f.Popup();
        popup = p.GetI();
        if (c.inner != 0) f.RareAt(popup).ellipsisTip = c.inner;
      });
    });
    // A popup remembers the node it was declared in, here the outer column, node 1. That link is
    // what the ellipsis state is inherited through; a node that is not a popup answers -1.
    EXPECT_EQ(f.popupParent(popup), 1);
    EXPECT_EQ(f.popupParent(plain), -1);
    const ellipsisState s = f.ellipsisAt(popup);
    EXPECT_EQ(s.on, c.on);
    EXPECT_EQ(s.side, c.side);
  }
}

TEST_F(NodePaintTest, AButtonsTextAndIconChildrenTakeItsLookColour) {
  InstallQuietControls({Kind::kButton});
  ButtonLookHook = [](Frame&, Node&, const gfx::Theme&, gfx::State) {
    style::ButtonLook look;
    look.Foreground = kRed;
    return look;
  };
  Pass(
      [&](Frame& f) {
        f.Button(Id(1), "Go").Children([&] {
          f.Text("follows");
          f.Text("own").Color(kBlue);
        });
        f.Text("outside");
      },
      [&](Frame& f) {
        // Node 1 is the button, 2 and 3 are its texts and 4 is the text outside. The last one
        // shows that the button's colour is withdrawn after its children and the theme's
        // foreground applies again.
        for (const int32_t i : {1, 2, 3, 4}) f.At(i).Rect = {0, 0, 100, 30};
        for (const int32_t i : {2, 3, 4}) f.WorkOf(i).Pref = {100, 30};
      });
  ASSERT_EQ(canvas_.Texts().size(), 3u);
  EXPECT_EQ(canvas_.Texts()[0].Style.Color, kRed);
  EXPECT_EQ(canvas_.Texts()[1].Style.Color, kBlue);
  EXPECT_EQ(canvas_.Texts()[2].Style.Color, gfx::LightTheme().Foreground);
}

TEST_F(NodePaintTest, SiblingsAfterAStuckChildAreClippedBelowIt) {
  Pass(
      [&](Frame& f) {
        f.Column().Children([&] {
          f.Column().Background(kRed);
          f.Column().Background(kBlue);
        });
      },
      [&](Frame& f) {
        f.At(1).Rect = {0, 0, 100, 200};
        f.At(2).Rect = {0, 40, 100, 20};  // stuck to the top while scrolled
        f.At(2).OutOfFlow |= kOutSticky;
        f.RareAt(2).Margin[2] = 5;
        // A stuck child is known by its flag and by its entry in this list; both are written here
        // as layout does it. Painting needs them to clip the siblings that follow, while the stuck
        // child itself is not clipped.
        f.scratch.stuck.push_back(2);
        f.At(3).Rect = {0, 30, 100, 50};
      });
  ASSERT_EQ(RectanglesIn(kRed).size(), 1u);
  EXPECT_FALSE(RectanglesIn(kRed)[0].HasClip);
  ASSERT_EQ(RectanglesIn(kBlue).size(), 1u);
  EXPECT_TRUE(RectanglesIn(kBlue)[0].HasClip);
  // The clip starts below the stuck child and its bottom margin, 40 + 20 + 5 = 65, and runs to the
  // parent's bottom at 200, which leaves a height of 135. The clip must be taken off again after
  // the last sibling.
  EXPECT_EQ(RectanglesIn(kBlue)[0].ClipOf, (gfx::Rect{0, 65, 100, 135}));
  EXPECT_FALSE(canvas_.ClipBounds().second);
}

TEST_F(NodePaintTest, AGradientFadesWithItsAncestorsWithoutChangingItsStops) {
  Frame& f = Pass(
      [&](Frame& f) {
        const Box outer = f.Column();
        f.RareAt(outer.GetI()).fade = 0.5f;
        outer.Children([&] {
          const Box g = f.Column();
          f.Stops.push_back({0, kRed});
          f.Stops.push_back({1, kBlue});
          f.Gradients.push_back({90, 0, 2});
          f.RareAt(g.GetI()).gradient = 1;
        });
      },
      [&](Frame& f) {
        f.At(1).Rect = {0, 0, 100, 100};
        f.At(2).Rect = {0, 0, 100, 100};
      });
  ASSERT_FALSE(canvas_.Triangles().empty());
  // Both the flat colour and the corner shades are checked, since a gradient's colour may travel
  // in either. The stops start at alpha 1, so the ancestor's 0.5 is the upper bound.
  for (const gfx::Triangle& t : canvas_.Triangles()) {
    EXPECT_LE(t.Color.Alpha, 0.5f);
    for (const gfx::Color& c : t.Shade) EXPECT_LE(c.Alpha, 0.5f);
  }
  // The fade must go into the colours as they are painted, not into the frame's stops, or painting
  // from the same stops again would fade them a second time.
  EXPECT_EQ(f.Stops[0].Color.Alpha, 1);
  EXPECT_EQ(f.Stops[1].Color.Alpha, 1);
}

TEST_F(NodePaintTest, AnOpaqueBorderedBoxIsOneShapeAndATranslucentOneTwo) {
  struct Case {
    const char* name;
    gfx::Color fill;
    size_t rectangles;
    bool triangles;
  } cases[] = {
      {"opaque: border box and inset fill", kBlue, 2, false},
      {"translucent: fill and an outline ring", {0, 0, 1, 0.5f}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pass([&](Frame& f) { f.Column().Background(c.fill).Border(2, kRed).Radius(4); },
         [&](Frame& f) {
           f.At(1).Rect = {0, 0, 50, 50};
         });
    // Under an opaque fill the border can be a full box with the fill inset on top, two
    // rectangles. A translucent fill would let such a box show through, so the border is then an
    // outline ring made of triangles and one rectangle remains.
    EXPECT_EQ(canvas_.Rectangles().size(), c.rectangles);
    EXPECT_EQ(!canvas_.Triangles().empty(), c.triangles);
  }
}

TEST_F(NodePaintTest, APainterFailureLeavesTheCanvasStacksBalanced) {
  SetControlPainter(Kind::kBadge, [](Frame&, Node&, gfx::Rect) { throw std::runtime_error("x"); });
  SetControlMeasurer(Kind::kBadge, [](Frame&, Node&) {});
  InstallQuietControls({Kind::kButton});
  EXPECT_THROW(Pass(
                   [&](Frame& f) {
                     const Box outer = f.Button(Id(1), "b");
                     // The button is given a focus scope, a band and a clip, and as a button with
                     // children it also hands down its look. All four are in force when the
                     // badge's painter throws, and all must be undone on the way out.
                     extraRare& e = f.RareAt(outer.GetI());
                     e.FocusScope = Id(9);
                     e.Band = 3;
                     f.At(outer.GetI()).Flags |= kFlagClip;
                     outer.Children([&] { f.Badge("fails"); });
                   },
                   [&](Frame& f) {
                     f.At(1).Rect = {0, 0, 100, 30};
                     f.At(2).Rect = {0, 0, 50, 30};
                   }),
               std::runtime_error);
  EXPECT_FALSE(canvas_.ClipBounds().second);
  EXPECT_TRUE(canvas_.FocusScope().IsZero());
  EXPECT_FALSE(view_.Frame->hasInherited);
  canvas_.Fill({0, 0, 1, 1}, kRed);
  // The band's layer cannot be asked for directly, so a new fill is recorded and its layer read:
  // it must be back at 0, not on the one the band had opened.
  EXPECT_EQ(canvas_.Rectangles().back().Layer, 0);
}

}  // namespace
}  // namespace nodra::base

// ---- A whole window ----

namespace nodra::base {
namespace {

class PaintWindowTest : public app::HeadlessWindowTest {
 protected:
  PaintWindowTest() { ResetControlSlots(); }
  ~PaintWindowTest() override {
    thePassObserver() = nullptr;
    ResetControlSlots();
  }
  std::unique_ptr<Page> page_;
};

// A themed button painted by an installed painter, hovered through the
// window's pointer handler: its look follows the hover into the frame the
// window applies.
TEST_F(PaintWindowTest, AHoveredButtonRepaintsInItsHoverLook) {
  const gfx::Color rest{0.2f, 0.2f, 0.2f, 1}, hover{0.4f, 0.4f, 0.4f, 1};
  ButtonLookHook = [&](Frame&, Node&, const gfx::Theme&, gfx::State s) {
    style::ButtonLook look;
    look.Filled = true;
    look.Background = s.Hovered ? hover : rest;
    look.Foreground = {1, 1, 1, 1};
    look.Radius = 4;
    return look;
  };
  SetControlMeasurer(Kind::kButton, [](Frame& f, Node& n) {
    // WorkOf takes an index and the measurer is given the node, so the index is worked out from
    // the node's place in the frame's list. This holds only for a node that lies in that list.
    f.WorkOf(static_cast<int32_t>(&n - f.Nodes.begin())).Pref = {100, 30};
  });
  SetControlPainter(Kind::kButton, [](Frame& f, Node& n, gfx::Rect r) {
    const nodeText& t = f.TextOf(n);
    // The painter draws just the label. The rounded background comes from the page runtime, which
    // paints the look the hook returns, and that background is what fillOf searches for.
    f.Surface->LabelAligned(t.Label, {.Size = 13, .Color = t.Color}, gfx::Alignment::kCenter, r);
  });
  // Until layout places it, the button is put where layout would.
  thePassObserver() = [](const Frame& f, std::string_view step, int32_t node, Axis) {
    if (step != "paint" || node != 0 || f.Nodes.size() < 2) return;
    Node& b = const_cast<Frame&>(f).At(1);
    if (b.Rect.Width == 0) b.Rect = {0, 0, 100, 30};
  };
  page_ = NewPage({.View = [](Ctx& ctx) { Button(ctx, "Go").Size(100, 30); }});
  app::Config window;
  page_->Init(window.Tree);
  // Attach fills in the window's config, so it has to come before the config is moved into
  // OpenWindow.
  page_->Attach(window);
  OpenWindow(std::move(window));
  // A fatal failure inside OpenWindow returns only from that helper, so it is checked here before
  // window_ is used.
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(window_->CallRedraw());

  const auto fillOf = [&]() -> std::optional<gfx::Color> {
    for (const gfx::Rectangle& r : canvas_->Rectangles()) {
      // The button's fill is recognised by its exact bounds and the look's radius, not by its
      // colour, since the colour is what the test compares before and after the hover.
      if (r.Bounds == gfx::Rect{0, 0, 100, 30} && r.Radius == 4) return r.Color;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(fillOf().has_value());
  EXPECT_EQ(*fillOf(), rest);
  ASSERT_EQ(canvas_->Texts().size(), 1u);
  EXPECT_EQ(canvas_->Texts()[0].Value, "Go");
  EXPECT_EQ(canvas_->Texts()[0].Style.Color, (gfx::Color{1, 1, 1, 1}));
  ASSERT_EQ(canvas_->Hits().size(), 1u);
  EXPECT_EQ(canvas_->Hits()[0].Label, "Go");
  EXPECT_EQ(canvas_->Hits()[0].Role, gfx::Role::kButton);

  platform::PointerEvent move;
  move.Kind = gfx::PointerEventKind::kMove;
  move.X = 50;
  move.Y = 15;
  // Reports the first frame as presented before the pointer moves, if the window has such a
  // handler. The move to (50, 15), the middle of the button, must then lead to a redraw in which
  // the hook sees Hovered.
  if (Handlers().FramePresented) Handlers().FramePresented();
  ASSERT_TRUE(window_->CallPointer(move));
  ASSERT_TRUE(RedrawsBy(1));
  ASSERT_TRUE(fillOf().has_value());
  EXPECT_EQ(*fillOf(), hover);
}

}  // namespace
}  // namespace nodra::base
