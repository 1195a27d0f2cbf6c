/*
 * Checks the bars' thickness, geometry, paint operations and hit regions against numbers worked
 * out by hand. The fixture builds one scrolled area with both bars named, and its Paint runs
 * EndContent inside a fresh canvas frame, so each check sees the output of a single pass. Tests
 * then vary the content width, the bar's name or the canvas's interaction and compare the recorded
 * operations as strings, in paint order.
 */
#include "nodra/components/scrollarea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "nodra/components/components_testutil.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/hit.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {
namespace {

using testing::Hit;
using testing::Hits;
using testing::Ops;
using testing::Rect;

TEST(ScrollAreaTest, BarSizeFallsBackToTheModesDefault) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    bool hover;
    float size, want;
  };
  // Sizes that are not finite and positive fall back to 10, or to 6 in hover mode; 8 and 12 are
  // taken as given in either mode.
  const Case cases[] = {
      {false, 0, 10}, {true, 0, 6},  {false, nan, 10}, {true, -3, 6},
      {true, inf, 6}, {false, 8, 8}, {true, 12, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Box({c.hover ? 1.0f : 0.0f, c.size, 0, 0}));
    // A null canvas and empty bounds are enough here, since barSize reads only the size and the
    // hover flag.
    ScrollArea a = BeginScrollArea(nullptr, gfx::LightTheme(), {}, 0, 0).ScrollbarSize(c.size);
    if (c.hover) a = a.HoverScrollbars(true);
    EXPECT_EQ(a.barSize(), c.want);
  }
}

// An area of 100 by 200 at (10, 20) over content 100 by 800, scrolled by
// 300 of its 600: the 6-pixel hover bar's track runs down the right edge and
// its thumb, inset by 1, is 4 thick, 200/800 of the 198 usable pixels long
// and 300/600 of the way along the rest.
class ScrollbarPaintTest : public ::testing::Test {
 protected:
  ScrollArea Area(float contentWidth = 100) const {
    return BeginScrollArea(&canvas_, theme_, {10, 20, 100, 200}, contentWidth, 800)
        .Offset(0, 300)
        .HoverScrollbars(true)
        .VerticalScrollbar(vertical_, "Vertical", "30%")
        .HorizontalScrollbar(horizontal_, "Horizontal", "");
  }
  // Clears what an earlier pass recorded, so that a test can paint several cases on the one canvas
  // and count each alone.
  base::ScrollAreaGeometry Paint(const ScrollArea& a) {
    canvas_.Reset();
    canvas_.BeginFrame();
    const base::ScrollAreaGeometry g = a.EndContent();
    canvas_.EndFrame();
    return g;
  }

  // Mutable because the const Area hands out a non-const pointer to it.
  mutable gfx::Canvas canvas_;
  gfx::Theme theme_ = gfx::LightTheme();
  gfx::ID vertical_ = gfx::Scope{9}.At(0), horizontal_ = gfx::Scope{9}.At(1);
  const gfx::Rect track_{104, 20, 6, 200};
  // Length: 198 * 200/800 = 49.5. Of the remaining 148.5, half is 74.25, which added to the inset
  // top edge at 21 gives 95.25. Across, the track starts at 110 - 6 = 104 and the inset puts the
  // thumb at 105.
  const gfx::Rect thumb_{105, 95.25f, 4, 49.5f};
};

TEST_F(ScrollbarPaintTest, AThumbIsAPillInsideItsTrackAndTheTrackIsTheRegion) {
  const base::ScrollAreaGeometry g = Paint(Area());
  EXPECT_EQ(g.VerticalTrack, track_);
  EXPECT_EQ(g.VerticalThumb, thumb_);
  EXPECT_EQ(g.MaxOffsetY, 600);
  EXPECT_EQ(g.MaxOffsetX, 0);  // the content fits across: no horizontal bar
  EXPECT_EQ(Ops(canvas_), std::vector<std::string>{Rect(thumb_, 2, theme_.Border)});
  EXPECT_EQ(Hits(canvas_), std::vector<std::string>{
                               Hit("Vertical", track_, gfx::Role::kSeparator, "value=\"30%\"")});
  const gfx::Hit& h = canvas_.Hits()[0];
  EXPECT_EQ(h.ID, vertical_);
  EXPECT_FALSE(h.Focusable);
  EXPECT_TRUE(h.TakesEdge);
}

TEST_F(ScrollbarPaintTest, BothBarsVerticalFirstAndAFittingAxisHasNone) {
  // Content 400 wide in an area of 100 overflows, so the horizontal bar appears as well. The
  // tracks shrink to 200 - 6 = 194 and 100 - 6 = 94, and the horizontal one lies at 220 - 6 = 214.
  Paint(Area(400));
  // Both bars: each track stops short of the 6 by 6 corner.
  const gfx::Rect vertical{104, 20, 6, 194}, horizontal{10, 214, 94, 6};
  const std::vector<std::string> hits = Hits(canvas_);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0], Hit("Vertical", vertical, gfx::Role::kSeparator, "value=\"30%\""));
  EXPECT_EQ(hits[1], Hit("Horizontal", horizontal, gfx::Role::kSeparator));
  EXPECT_EQ(Ops(canvas_).size(), 2u);
}

TEST_F(ScrollbarPaintTest, WhatABarDrawsByItsNameModeAndInteraction) {
  gfx::Color hovered = theme_.MutedForeground;
  hovered.Alpha *= 0.72f;
  gfx::Color halo = theme_.Ring;
  halo.Alpha *= 0.5f;
  // The thumb moved out by 2 on each side: 105 - 2, 95.25 - 2, 4 + 4 and 49.5 + 4. Its radius goes
  // from 2 to 4.
  const gfx::Rect grown{103, 93.25f, 8, 53.5f};
  struct Case {
    const char* name;
    gfx::ID id;
    const char* label;
    bool shown;
    gfx::ID hovered, pressed, focused;
    bool focusVisible;
    std::vector<std::string> ops;
    size_t hits;
  };
  const gfx::ID v = vertical_;
  // The fixture's horizontal bar stays named in these cases, but content 100 wide fits, so it adds
  // no operation and no region to the counts.
  const Case cases[] = {
      {"at rest", v, "Vertical", true, {}, {}, {}, false, {Rect(thumb_, 2, theme_.Border)}, 1},
      {"hovered", v, "Vertical", true, v, {}, {}, false, {Rect(thumb_, 2, hovered)}, 1},
      {"pressed", v, "Vertical", true, {}, v, {}, false, {Rect(thumb_, 2, hovered)}, 1},
      {"focused, focus not shown",
       v,
       "Vertical",
       true,
       {},
       {},
       v,
       false,
       {Rect(thumb_, 2, theme_.Border)},
       1},
      {"focus visible: the halo under the thumb",
       v,
       "Vertical",
       true,
       {},
       {},
       v,
       true,
       {Rect(grown, 4, halo), Rect(thumb_, 2, theme_.Border)},
       1},
      {"hover mode, not shown", v, "Vertical", false, v, {}, {}, false, {}, 0},
      {"a label without identity draws, records nothing",
       {},
       "Vertical",
       true,
       {},
       {},
       {},
       false,
       {Rect(thumb_, 2, theme_.Border)},
       0},
      {"neither identity nor label", {}, "", true, {}, {}, {}, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before Paint, so the interaction has to outlast the Reset and BeginFrame there for the
    // hovered and focused cases to show.
    canvas_.SetInteraction(c.hovered, c.pressed, c.focused, c.focusVisible);
    // The second VerticalScrollbar call replaces the identity, label and value that Area gave the
    // bar.
    Paint(Area().HoverScrollbars(c.shown).VerticalScrollbar(c.id, c.label, ""));
    EXPECT_EQ(Ops(canvas_), c.ops);
    EXPECT_EQ(canvas_.Hits().size(), c.hits);
  }
}

TEST_F(ScrollbarPaintTest, WithoutACanvasOnlyTheGeometry) {
  // No bar is named here: names decide what is painted, not what is laid out, so the thumb equals
  // that of the painted area.
  const base::ScrollAreaGeometry g = BeginScrollArea(nullptr, theme_, {10, 20, 100, 200}, 100, 800)
                                         .Offset(0, 300)
                                         .HoverScrollbars(true)
                                         .EndContent();
  EXPECT_EQ(g.VerticalThumb, thumb_);
}

}  // namespace
}  // namespace nodra::components
