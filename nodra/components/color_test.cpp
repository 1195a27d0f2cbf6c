#include "nodra/components/color.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodra/components/components_testutil.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {
namespace {

using testing::Hex;
using testing::Hit;
using testing::Hits;
using testing::Ops;
using testing::Rect;

gfx::Color Faded(gfx::Color c) {
  c.Alpha *= 0.4f;
  return c;
}

// The drawn operations with a stroke's triangles shown by colour alone.
std::vector<std::string> Drawn(const gfx::Canvas& c) {
  std::vector<std::string> out = Ops(c);
  for (std::string& line : out) {
    if (line.starts_with("tris ")) line = "tris " + line.substr(line.rfind(' ') + 1);
  }
  return out;
}

TEST(ColorSwatchTest, TheChipByItsColourAndOptions) {
  const gfx::Theme t = gfx::LightTheme();
  const gfx::Color red{0.9f, 0.1f, 0.1f, 1};
  const gfx::ID id = gfx::Scope{7}.At(3);
  const gfx::Rect box{10, 20, 28, 28};
  const gfx::Rect ring = box, gap{12, 22, 24, 24}, colour{15, 25, 18, 18};
  struct Case {
    const char* name;
    gfx::Rect bounds;
    gfx::Color colour;
    bool selected, disabled, flush, tabStop;
    gfx::ID hovered, focused;
    std::vector<std::string> ops;
    std::vector<std::string> hits;
  };
  const Case cases[] = {
      {"28 px: discs of 28, 24 and 18",
       box,
       red,
       false,
       false,
       false,
       true,
       {},
       {},
       {Rect(ring, 14, t.Input), Rect(gap, 12, t.Background), Rect(colour, 9, red)},
       {Hit("Teal", box, gfx::Role::kRadio)}},
      {"selected: a Foreground ring, a checked radio",
       box,
       red,
       true,
       false,
       false,
       true,
       {},
       {},
       {Rect(ring, 14, t.Foreground), Rect(gap, 12, t.Background), Rect(colour, 9, red)},
       {Hit("Teal", box, gfx::Role::kRadio, "checked selected")}},
      {"hovered: a Ring ring, over the selection's",
       box,
       red,
       true,
       false,
       false,
       true,
       id,
       {},
       {Rect(ring, 14, t.Ring), Rect(gap, 12, t.Background), Rect(colour, 9, red)},
       {Hit("Teal", box, gfx::Role::kRadio, "checked selected")}},
      {"visible focus: a Ring ring",
       box,
       red,
       false,
       false,
       false,
       true,
       {},
       id,
       {Rect(ring, 14, t.Ring), Rect(gap, 12, t.Background), Rect(colour, 9, red)},
       {Hit("Teal", box, gfx::Role::kRadio)}},
      {"disabled: ring and colour at 0.4, no hover look, a disabled radio",
       box,
       red,
       false,
       true,
       false,
       true,
       id,
       {},
       {Rect(ring, 14, Faded(t.Input)), Rect(gap, 12, t.Background), Rect(colour, 9, Faded(red))},
       {Hit("Teal", box, gfx::Role::kRadio, "disabled")}},
      {"flush: the colour inset 1, no gap",
       box,
       red,
       false,
       false,
       true,
       true,
       {},
       {},
       {Rect(ring, 14, t.Input), Rect({11, 21, 26, 26}, 13, red)},
       {Hit("Teal", box, gfx::Role::kRadio)}},
      {"transparent: Muted with the none stroke",
       box,
       {0.5f, 0.5f, 0.5f, 0},
       false,
       false,
       false,
       true,
       {},
       {},
       {Rect(ring, 14, t.Input), Rect(gap, 12, t.Background), Rect(colour, 9, t.Muted),
        "tris " + Hex(t.MutedForeground)},
       {Hit("Teal", box, gfx::Role::kRadio)}},
      {"out of the Tab order",
       box,
       red,
       false,
       false,
       false,
       false,
       {},
       {},
       {Rect(ring, 14, t.Input), Rect(gap, 12, t.Background), Rect(colour, 9, red)},
       {Hit("Teal", box, gfx::Role::kRadio, "skiptab")}},
      {"wider than high: the square centred, the region over the bounds",
       {10, 20, 40, 28},
       red,
       false,
       false,
       false,
       true,
       {},
       {},
       {Rect({16, 20, 28, 28}, 14, t.Input), Rect({18, 22, 24, 24}, 12, t.Background),
        Rect({21, 25, 18, 18}, 9, red)},
       {Hit("Teal", {10, 20, 40, 28}, gfx::Role::kRadio)}},
      {"10 by 40 draws nothing", {10, 20, 10, 40}, red, false, false, false, true, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Canvas canvas;
    canvas.SetInteraction(c.hovered, {}, c.focused, !c.focused.IsZero());
    BeginColorSwatch(&canvas, t, id, c.bounds, c.colour)
        .Label("Teal")
        .Selected(c.selected)
        .Disabled(c.disabled)
        .Flush(c.flush)
        .TabStop(c.tabStop)
        .Paint();
    EXPECT_EQ(Drawn(canvas), c.ops);
    EXPECT_EQ(Hits(canvas), c.hits);
  }
}

TEST(ColorSwatchTest, ALabelDefaultsToColorAndAZeroIdentityRecordsNoRegion) {
  const gfx::Theme t = gfx::LightTheme();
  gfx::Canvas canvas;
  BeginColorSwatch(&canvas, t, gfx::Scope{7}.At(3), {0, 0, 28, 28}, {0, 0, 1, 1}).Paint();
  ASSERT_EQ(canvas.Hits().size(), 1u);
  EXPECT_EQ(canvas.Hits()[0].Label, "Color");

  gfx::Canvas unnamed;
  BeginColorSwatch(&unnamed, t, {}, {0, 0, 28, 28}, {0, 0, 1, 1}).Paint();
  EXPECT_EQ(Ops(unnamed).size(), 3u);
  EXPECT_TRUE(unnamed.Hits().empty());
  BeginColorSwatch(nullptr, t, {}, {0, 0, 28, 28}, {0, 0, 1, 1}).Paint();  // no canvas: nothing
}

}  // namespace
}  // namespace nodra::components
