/*
 * Checks the segmented control from its rules up to its painted output. The first tests call the
 * Tab stop, palette and colour functions directly with made-up states. The fixture tests then
 * paint whole controls on a canvas and compare the recorded shapes, labels and hit regions, in
 * order, with bounds worked out by hand. All options come from one helper, so identities follow
 * from a segment's index.
 */
#include "nodra/components/segmented.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodra/components/components_testutil.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {
namespace {

using testing::Hit;
using testing::Hits;
using testing::Rect;

const gfx::Scope kScope{12};

// One option per flag, true meaning disabled. At most four flags, since there are four labels to
// index.
std::vector<style::SegmentOption> options(std::vector<bool> disabled) {
  std::vector<style::SegmentOption> out;
  const char* labels[] = {"Day", "Week", "Month", "Year"};
  for (size_t i = 0; i < disabled.size(); ++i) {
    out.push_back({kScope.At(static_cast<int64_t>(i)), labels[i], disabled[i]});
  }
  return out;
}

TEST(SegmentedTest, RovingTabStop) {
  // a is disabled, b and c are enabled. Each case that names a therefore shows the rule passing
  // over it to the next choice.
  std::vector<style::SegmentOption> o = options({true, false, false});
  const gfx::ID a = o[0].ID, b = o[1].ID, c = o[2].ID;
  struct Case {
    const char* name;
    gfx::ID selected, focused;
    bool disabled;
    gfx::ID want;
  };
  const Case cases[] = {
      {"the focused enabled segment", b, c, false, c},
      {"a disabled focused one gives way to the selection", c, a, false, c},
      {"no selection: the first enabled segment", {}, {}, false, b},
      {"a disabled selection: the first enabled", a, {}, false, b},
      {"a disabled control has none", b, b, true, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(rovingTabStop(o, k.selected, k.focused, k.disabled), k.want);
  }
  // A zero identity is never a stop.
  o[1].ID = {};
  // b has lost its identity and a is disabled, which leaves c.
  EXPECT_EQ(rovingTabStop(o, {}, {}, false), c);
}

TEST(SegmentedTest, IndicatorByLuminance) {
  gfx::Theme t = gfx::LightTheme();
  // An even grey has luminance 0.5, as the three weights add up to 1. The card's distance from the
  // track is then exactly what each case adds.
  t.Muted = {0.5f, 0.5f, 0.5f, 1};
  struct Case {
    float cardAbove;  // luminance of Card above the track's
    bool blended;
  };
  // Just either side of the 0.02 margin: 0.519 is below 0.52 and gives the mix, 0.521 is above it
  // and gives the card itself.
  for (const Case c : {Case{0.019f, true}, Case{0.021f, false}}) {
    SCOPED_TRACE(c.cardAbove);
    const float l = 0.5f + c.cardAbove;
    // The alpha of 0.9 tells the card apart from a mix, which keeps the track's alpha of 1.
    t.Card = {l, l, l, 0.9f};
    const segmentPalette p = newSegmentPalette(t, false);
    EXPECT_EQ(p.Track, t.Muted);
    const gfx::Color mixed{0.5f + (t.Foreground.Red - 0.5f) * 0.14f,
                           0.5f + (t.Foreground.Green - 0.5f) * 0.14f,
                           0.5f + (t.Foreground.Blue - 0.5f) * 0.14f, 1};
    EXPECT_EQ(testing::Hex(p.Indicator), testing::Hex(c.blended ? mixed : t.Card));
  }
  EXPECT_EQ(newSegmentPalette(t, true).Track, t.CardElevated);
}

TEST(SegmentedTest, SegmentFills) {
  const gfx::Theme t = gfx::LightTheme();
  // Built by hand, so the expected fills do not depend on how newSegmentPalette picks its colours.
  const segmentPalette p{{0.9f, 0.9f, 0.9f, 1}, {1, 1, 1, 1}};
  struct Case {
    const char* name;
    segmentState s;
    gfx::Color fill, label;
  };
  // Flags left out are false, so the last two cases are disabled. The pressed case is hovered as
  // well and shows that the press wins.
  const Case cases[] = {
      {"rest", {.Enabled = true}, p.Track, t.MutedForeground},
      {"hovered", {.Enabled = true, .Hovered = true}, t.Hover, t.Foreground},
      {"pressed", {.Enabled = true, .Hovered = true, .Pressed = true}, t.Border, t.Foreground},
      {"selected", {.Enabled = true, .Selected = true}, p.Indicator, t.Foreground},
      {"selected and pressed",
       {.Enabled = true, .Selected = true, .Pressed = true},
       segmentedControlBlend(p.Indicator, t.Foreground, 0.08f),
       t.Foreground},
      {"selected, disabled", {.Selected = true, .Pressed = true}, t.Muted, t.MutedForeground},
      {"disabled ignores the pointer", {.Hovered = true, .Pressed = true}, p.Track,
       t.MutedForeground},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p.fill(t, c.s), c.fill);
    EXPECT_EQ(p.foreground(t, c.s), c.label);
  }
  gfx::Theme glass = t;
  glass.Background.Alpha = 0.5f;
  // Only the background's alpha differs from the theme above, and that alone makes the resting
  // fill clear.
  EXPECT_EQ(p.fill(glass, {.Enabled = true}).Alpha, 0);
}

class SegmentedPaintTest : public ::testing::Test {
 protected:
  gfx::Canvas canvas_;
  gfx::Theme theme_ = gfx::LightTheme();
};

TEST_F(SegmentedPaintTest, ThreeSegmentsOver300) {
  const std::vector<style::SegmentOption> o = options({false, false, false});
  // The third segment is both hovered and visibly focused while the first is selected, so one
  // painting covers the indicator, a resting body and the halo.
  canvas_.SetInteraction(o[2].ID, {}, o[2].ID, true);
  // The height of 0 makes Paint use the theme's ControlHeight, which is h below.
  BeginSegmentedControl(&canvas_, {0, 0, 300, 0}, o, o[0].ID, theme_).Paint();
  const segmentPalette p = newSegmentPalette(theme_, false);
  const float h = theme_.Metrics.ControlHeight, r = theme_.Metrics.RadiusControl - 2;
  gfx::Color halo = theme_.Ring;
  halo.Alpha *= 0.5f;
  // In paint order. Each segment is 100 wide and its body, 2 in on every side, is 96. The track
  // and the focused body take two rectangles each: the border colour over the full bounds, then
  // the fill 1 further in.
  std::vector<std::string> want = {
      Rect({0, 0, 300, h}, r + 2, theme_.Border),
      Rect({1, 1, 298, h - 2}, r + 1, p.Track),
      Rect({2, 2, 96, h - 4}, r, p.Indicator),
      Rect({102, 2, 96, h - 4}, r, p.Track),
      Rect({200, 0, 100, h}, r + 2, halo),
      // The focused one: a bordered body in Ring over its hovered fill.
      Rect({202, 2, 96, h - 4}, r, theme_.Ring),
      Rect({203, 3, 94, h - 6}, r - 1, theme_.Hover),
      // Only the divider away from the chosen segment shows.
      Rect({199.5f, 0.28f * h, 1, 0.44f * h}, 0, theme_.Border),
  };
  // Labels come after all the shapes. Day is selected and Month hovered, so only Week keeps the
  // muted colour.
  for (int i = 0; i < 3; ++i) {
    const gfx::Rect seg{100.0f * static_cast<float>(i), 0, 100, h};
    want.push_back(testing::Centred(canvas_, o[i].Label, seg, theme_.Metrics.FontSizeM, 0.15f,
                                    i == 1 ? theme_.MutedForeground : theme_.Foreground));
  }
  EXPECT_EQ(testing::Ops(canvas_), want);
  EXPECT_EQ(Hits(canvas_),
            (std::vector<std::string>{
                Hit("Day", {0, 0, 100, h}, gfx::Role::kRadio, "checked selected skiptab value=\"Day\""),
                Hit("Week", {100, 0, 100, h}, gfx::Role::kRadio, "skiptab value=\"Week\""),
                Hit("Month", {200, 0, 100, h}, gfx::Role::kRadio, "value=\"Month\""),
            }));
}

TEST_F(SegmentedPaintTest, DividersWithoutSelectionAndSmallRadius) {
  // 3 - 2 would give the bodies a radius of 1; the floor in Paint makes it 2.
  theme_.Metrics.RadiusControl = 3;
  const std::vector<style::SegmentOption> o = options({false, true, false});
  BeginSegmentedControl(&canvas_, {0, 0, 300, 30}, o, {}, theme_).Paint();
  std::vector<float> dividers;
  // Told apart by width: dividers are 1 wide and bodies 96. With nothing selected, both dividers
  // show, half a pixel before 100 and 200.
  for (const gfx::Rectangle& rect : canvas_.Rectangles()) {
    if (rect.Bounds.Width == 1) dividers.push_back(rect.Bounds.X);
    if (rect.Bounds.Width == 96) {
      EXPECT_EQ(rect.Radius, 2);
    }
  }
  EXPECT_EQ(dividers, (std::vector<float>{99.5f, 199.5f}));
  // A disabled segment takes no Tab anyway: the canvas records no skip.
  EXPECT_EQ(Hits(canvas_)[1], Hit("Week", {100, 0, 100, 30}, gfx::Role::kRadio,
                                  "disabled value=\"Week\""));
  EXPECT_EQ(Hits(canvas_)[0], Hit("Day", {0, 0, 100, 30}, gfx::Role::kRadio, "value=\"Day\""));
}

TEST_F(SegmentedPaintTest, TranslucentAndDisabled) {
  theme_.Background.Alpha = 0.5f;
  const std::vector<style::SegmentOption> o = options({false, false});
  canvas_.SetInteraction({}, {}, o[1].ID, true);
  const SegmentedControl c = BeginSegmentedControl(&canvas_, {0, 0, 200, 32}, o, o[0].ID, theme_);
  // The visible focus on the second segment outranks the selection of the first.
  EXPECT_EQ(c.TabStop(), o[1].ID);
  c.Paint();
  const segmentPalette p = newSegmentPalette(theme_, false);
  const float r = theme_.Metrics.RadiusControl - 2;
  gfx::Color halo = theme_.Ring;
  halo.Alpha *= 0.5f;
  gfx::Color none = p.Track;
  none.Alpha = 0;
  // Two for the track, one for the first body, one for the halo, two for the focused body and two
  // labels. The single divider touches the chosen segment and is left out.
  EXPECT_EQ(testing::Ops(canvas_).size(), 8u);
  const std::vector<std::string> ops = testing::Ops(canvas_);
  EXPECT_EQ(ops[0], Rect({0, 0, 200, 32}, r + 2, p.Track));  // a fill, then its outline
  EXPECT_EQ(ops[1], testing::Tris({0, 0, 200, 32}, theme_.Border));
  EXPECT_EQ(ops[3], testing::Tris({100, 0, 100, 32}, halo));  // the halo as an outline
  EXPECT_EQ(ops[4], Rect({102, 2, 96, 28}, r, none));         // unselected: no fill of its own
  canvas_.Reset();
  // Made from the control that was begun before the Reset, so it still holds that focus and Tab
  // stop.
  const SegmentedControl off = c.Disabled();
  EXPECT_EQ(off.TabStop(), o[1].ID);  // not chosen again
  off.Paint();
  for (const std::string& h : Hits(canvas_)) EXPECT_NE(h.find("disabled"), std::string::npos) << h;
  canvas_.Reset();
  // A width of 0 and an empty list of options each end Paint before anything is drawn.
  BeginSegmentedControl(&canvas_, {0, 0, 0, 32}, o, {}, theme_).Paint();
  BeginSegmentedControl(&canvas_, {0, 0, 100, 32}, {}, {}, theme_).Paint();
  EXPECT_TRUE(testing::Ops(canvas_).empty());
}

}  // namespace
}  // namespace nodra::components
