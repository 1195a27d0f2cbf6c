/*
 * Checks button colours against formulas on the theme's own values, and the painters against the
 * operations they record on a canvas. The ButtonStyleTest cases call the style functions directly
 * and need no canvas. The ButtonPaintTest cases share a fixture, turn the recorded operations into
 * strings and compare them in drawing order; a block that paints after another resets the canvas
 * first, so earlier operations do not leak into its list.
 */
#include "nodra/components/button.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "nodra/components/components_testutil.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {
namespace {

using testing::Hit;
using testing::Hits;
using testing::Ops;
using testing::Rect;
using testing::Text;
using testing::Tris;
using V = style::Variant;

// Replaces the alpha, where times scales it. For a colour at alpha 0.5 and a value of 0.8, this
// gives 0.8 and times gives 0.4.
gfx::Color alphaOf(gfx::Color c, float a) {
  c.Alpha = a;
  return c;
}
gfx::Color times(gfx::Color c, float k) {
  c.Alpha *= k;
  return c;
}
// Mixes the three colour channels and keeps the alpha of x. A channel of 0.9 moved toward 0.1 by
// 0.05 becomes 0.86.
gfx::Color toward(gfx::Color x, gfx::Color f, float t) {
  return {x.Red + (f.Red - x.Red) * t, x.Green + (f.Green - x.Green) * t,
          x.Blue + (f.Blue - x.Blue) * t, x.Alpha};
}

// The variant table at rest, hovered and pressed (pressed wins over
// hovered), in both built-in themes.
TEST(ButtonStyleTest, EveryVariantInBothThemes) {
  // The expected style is a function of the theme because the theme is picked per row inside the
  // loop. The lambdas capture nothing, which lets them convert to a plain function pointer.
  struct Case {
    const char* name;
    bool dark;
    V variant;
    bool hovered, pressed;
    // Background, foreground, border, filled, bordered, underlined.
    style::ButtonStyle (*want)(const gfx::Theme&);
  };
  using S = style::ButtonStyle;
  // Rows that stop after the filled flag leave the bordered and underlined members at their
  // defaults.
  const Case cases[] = {
      {"default rest", false, V::kDefault, false, false,
       [](const gfx::Theme& t) { return S{t.Primary, t.PrimaryForeground, t.Border, true}; }},
      {"default hovered", false, V::kDefault, true, false,
       [](const gfx::Theme& t) {
         return S{times(t.Primary, 0.8f), t.PrimaryForeground, t.Border, true};
       }},
      {"default pressed and hovered", false, V::kDefault, true, true,
       [](const gfx::Theme& t) {
         // Both flags are set, and the factor is the pressed 0.7, not the hovered 0.8 of the row
         // before.
         return S{times(t.Primary, 0.7f), t.PrimaryForeground, t.Border, true};
       }},
      {"destructive light", false, V::kDestructive, false, false,
       [](const gfx::Theme& t) { return S{alphaOf(t.Danger, 0.1f), t.Danger, t.Border, true}; }},
      {"destructive light pressed", false, V::kDestructive, false, true,
       [](const gfx::Theme& t) { return S{alphaOf(t.Danger, 0.3f), t.Danger, t.Border, true}; }},
      {"destructive dark hovered", true, V::kDestructive, true, false,
       [](const gfx::Theme& t) { return S{alphaOf(t.Danger, 0.3f), t.Danger, t.Input, true}; }},
      {"outline light rest", false, V::kOutline, false, false,
       [](const gfx::Theme& t) { return S{t.Background, t.Foreground, t.Border, true, true}; }},
      {"outline light hovered", false, V::kOutline, true, false,
       [](const gfx::Theme& t) { return S{t.Muted, t.Foreground, t.Border, true, true}; }},
      {"outline light pressed", false, V::kOutline, false, true,
       [](const gfx::Theme& t) {
         return S{toward(t.Muted, t.Foreground, 0.05f), t.Foreground, t.Border, true, true};
       }},
      {"outline dark rest", true, V::kOutline, false, false,
       [](const gfx::Theme& t) {
         // Scales the alpha Input already has, so the result follows a theme whose Input is
         // translucent; setting 0.3 outright would not.
         return S{times(t.Input, 0.3f), t.Foreground, t.Input, true, true};
       }},
      {"outline dark pressed", true, V::kOutline, true, true,
       [](const gfx::Theme& t) {
         return S{times(t.Input, 0.7f), t.Foreground, t.Input, true, true};
       }},
      {"secondary hovered", false, V::kSecondary, true, false,
       [](const gfx::Theme& t) {
         return S{toward(t.Secondary, t.Foreground, 0.05f), t.SecondaryForeground, t.Border, true};
       }},
      {"secondary pressed", true, V::kSecondary, false, true,
       [](const gfx::Theme& t) {
         // Pressed moves twice as far toward the foreground as hovered does, 0.1 against 0.05.
         return S{toward(t.Secondary, t.Foreground, 0.1f), t.SecondaryForeground, t.Input, true};
       }},
      {"ghost rest is not filled", false, V::kGhost, false, false,
       [](const gfx::Theme& t) { return S{t.Muted, t.Foreground, t.Border, false}; }},
      {"ghost light pressed", false, V::kGhost, true, true,
       [](const gfx::Theme& t) {
         // Pressing changes the filled flag as well as the colour: the same variant at rest
         // expects no fill.
         return S{toward(t.Muted, t.Foreground, 0.05f), t.Foreground, t.Border, true};
       }},
      {"ghost dark hovered", true, V::kGhost, true, false,
       [](const gfx::Theme& t) { return S{times(t.Muted, 0.5f), t.Foreground, t.Input, true}; }},
      {"ghost dark pressed", true, V::kGhost, false, true,
       [](const gfx::Theme& t) { return S{times(t.Muted, 0.8f), t.Foreground, t.Input, true}; }},
      {"link rest", false, V::kLink, false, false,
       [](const gfx::Theme& t) { return S{t.Primary, t.Primary, t.Border, false}; }},
      {"link hovered is underlined", false, V::kLink, true, false,
       [](const gfx::Theme& t) { return S{t.Primary, t.Primary, t.Border, false, false, true}; }},
      {"destructive outline rest", false, V::kDestructiveOutline, false, false,
       [](const gfx::Theme& t) {
         // This variant expects colours already composited over the background, the border
         // included, unlike the plain outline rows, which expect the theme's Border and Input as
         // they are.
         return S{t.Background, t.Danger, t.Border.Over(t.Background), true, true};
       }},
      {"destructive outline dark hovered", true, V::kDestructiveOutline, true, false,
       [](const gfx::Theme& t) {
         return S{alphaOf(t.Danger, 0.1f).Over(t.Background), t.Danger, t.Input.Over(t.Background),
                  true, true};
       }},
      {"destructive outline pressed", false, V::kDestructiveOutline, false, true,
       [](const gfx::Theme& t) {
         return S{alphaOf(t.Danger, 0.18f).Over(t.Background), t.Danger,
                  t.Border.Over(t.Background), true, true};
       }},
      {"an unknown variant is the default", false, static_cast<V>(9), false, false,
       [](const gfx::Theme& t) { return S{t.Primary, t.PrimaryForeground, t.Border, true}; }},
  };
  for (const Case& c : cases) {
    // The rows share one expectation, so without the trace a failure would not tell which row it
    // came from.
    SCOPED_TRACE(c.name);
    const gfx::Theme t = c.dark ? gfx::DarkTheme() : gfx::LightTheme();
    // The last row casts 9 to a variant and must come out with the same style as the default at
    // rest.
    EXPECT_EQ(style::buttonStyleFor(t, c.variant, c.hovered, c.pressed), c.want(t));
  }
}

// What the recipe adds to the variant's colours: radius, shadow, ring,
// disabled alphas.
TEST(ButtonStyleTest, RecipeStates) {
  const gfx::Theme light = gfx::LightTheme(), dark = gfx::DarkTheme();
  const float radius = light.Metrics.RadiusControl;
  {
    SCOPED_TRACE("disabled and hovered: the rest colours at half alpha");
    const style::ButtonLook look =
        style::buttonRecipe(light, V::kDefault, {.Hovered = true, .Disabled = true});
    // Disabled suppresses the hover colour instead of adding to it: applying both factors would
    // give 0.8 × 0.5 = 0.4, not 0.5.
    EXPECT_EQ(look.Background, times(light.Primary, 0.5f));
    EXPECT_EQ(look.Foreground, times(light.PrimaryForeground, 0.5f));
    EXPECT_EQ(look.Border, times(light.Border, 0.5f));
    EXPECT_EQ(look.Radius, radius);
    EXPECT_EQ(look.RingWidth, 0);
  }
  {
    SCOPED_TRACE("outline: shadow 1; focus puts the ring colour on the border");
    const style::ButtonLook rest = style::buttonRecipe(light, V::kOutline, {});
    EXPECT_EQ(rest.Shadow, gfx::ShadowLevel::kLevel1);
    EXPECT_TRUE(rest.Bordered);
    const style::ButtonLook focus = style::buttonRecipe(light, V::kOutline, {.FocusVisible = true});
    // The border takes the ring colour at full strength while the ring around it has half that
    // alpha.
    EXPECT_EQ(focus.Border, light.Ring);
    EXPECT_EQ(focus.Ring, times(light.Ring, 0.5f));
    EXPECT_EQ(focus.RingWidth, 2);
    // The ring's rectangle is 2 larger on each side, so a radius larger by the same 2 keeps its
    // corners concentric with the button's.
    EXPECT_EQ(focus.RingRadius, radius + 2);
    EXPECT_FALSE(focus.RingOutline);
  }
  {
    SCOPED_TRACE("focus bordered a default button");
    const style::ButtonLook focus = style::buttonRecipe(dark, V::kDefault, {.FocusVisible = true});
    EXPECT_TRUE(focus.Bordered);
    EXPECT_EQ(focus.Border, dark.Ring);
  }
  {
    SCOPED_TRACE("invalid, light and dark; a destructive focus ring");
    EXPECT_EQ(style::buttonRing(light, V::kOutline, true),
              (style::ButtonRing{alphaOf(light.Danger, 0.2f), light.Danger}));
    EXPECT_EQ(style::buttonRing(dark, V::kOutline, true),
              (style::ButtonRing{alphaOf(dark.Danger, 0.4f), alphaOf(dark.Danger, 0.5f)}));
    // The last argument is false here, so the danger colours come from the variant itself and not
    // from an invalid state.
    EXPECT_EQ(style::buttonRing(light, V::kDestructive, false),
              (style::ButtonRing{alphaOf(light.Danger, 0.2f), alphaOf(light.Danger, 0.4f)}));
    // Invalid is the only state set: the ring appears without focus, with the same width of 2.
    const style::ButtonLook invalid = style::buttonRecipe(light, V::kGhost, {.Invalid = true});
    EXPECT_EQ(invalid.Ring, alphaOf(light.Danger, 0.2f));
    EXPECT_EQ(invalid.RingWidth, 2);
  }
  {
    SCOPED_TRACE("a translucent window background draws the ring as an outline");
    gfx::Theme glass = light;
    // Any alpha below 1 would do for paintBorderedWidth; the recipe is tested here at 0.6 and the
    // painter below at 0.5.
    glass.Background.Alpha = 0.6f;
    EXPECT_TRUE(style::buttonRecipe(glass, V::kDefault, {.FocusVisible = true}).RingOutline);
  }
}

// GoogleTest builds a new fixture object for each test, so every test starts with an unused canvas
// and an unchanged theme. Tests that need other theme values change a copy.
class ButtonPaintTest : public ::testing::Test {
 protected:
  gfx::Canvas canvas_;
  gfx::Theme light_ = gfx::LightTheme();
};

TEST_F(ButtonPaintTest, SurfaceRingAndBorder) {
  const gfx::Rect r{10, 10, 80, 32};
  const float rad = light_.Metrics.RadiusControl;
  // The button's rectangle grown by the ring width of 2 on each side: 10 − 2 = 8, 80 + 4 = 84 and
  // 32 + 4 = 36.
  const gfx::Rect ring{8, 8, 84, 36};
  {
    SCOPED_TRACE("an opaque filled button: the ring is a filled halo behind a composited border");
    style::ButtonLook look = style::buttonRecipe(light_, V::kOutline, {.FocusVisible = true});
    // The outline look carries a level 1 shadow; removing it leaves just the ring and the surface
    // to compare.
    look.Shadow = gfx::ShadowLevel::kNone;
    canvas_.Reset();
    PaintButtonSurface(&canvas_, r, light_, look);
    // The border is a full-size box in the border colour with the fill laid over it, inset by 1
    // and with a radius smaller by 1. Swapping the two would hide the fill.
    EXPECT_EQ(Ops(canvas_), (std::vector<std::string>{
                                Rect(ring, rad + 2, look.Ring),
                                Rect(r, rad, light_.Ring),
                                Rect({11, 11, 78, 30}, rad - 1, light_.Background),
                            }));
  }
  {
    SCOPED_TRACE("translucent: a 2-pixel ring outline, then a fill and an outline");
    gfx::Theme glass = light_;
    glass.Background.Alpha = 0.5f;
    // The recipe and the painter must get the same theme: the recipe decides RingOutline from it,
    // and paintBorderedWidth chooses between its two ways of drawing from it.
    style::ButtonLook look = style::buttonRecipe(glass, V::kOutline, {.FocusVisible = true});
    look.Shadow = gfx::ShadowLevel::kNone;
    canvas_.Reset();
    PaintButtonSurface(&canvas_, r, glass, look);
    EXPECT_EQ(Ops(canvas_), (std::vector<std::string>{
                                Tris(ring, look.Ring),
                                Rect(r, rad, look.Background),
                                Tris(r, look.Border),
                            }));
  }
  {
    SCOPED_TRACE("a translucent fill with a ring: the ring as an outline of its width");
    style::ButtonLook look = style::buttonRecipe(light_, V::kGhost, {.FocusVisible = true});
    // Focus turns the border on, so it is cleared to leave a plain fill. With the fill at alpha
    // 0.5 the halo branch is ruled out, and since the theme is opaque the ring outline takes
    // RingWidth.
    look.Filled = true;
    look.Bordered = false;
    look.Background.Alpha = 0.5f;
    canvas_.Reset();
    PaintButtonSurface(&canvas_, r, light_, look);
    EXPECT_EQ(Ops(canvas_), (std::vector<std::string>{
                                Tris(ring, look.Ring),
                                Rect(r, rad, look.Background),
                            }));
  }
  {
    SCOPED_TRACE("bordered but not filled draws nothing; an empty rectangle neither");
    style::ButtonLook look;
    look.Bordered = true;
    canvas_.Reset();
    PaintButtonSurface(&canvas_, r, light_, look);
    PaintButtonSurface(&canvas_, {0, 0, 0, 10}, light_, style::buttonRecipe(light_, V::kDefault, {}));
    // The null check comes before the canvas is used, so this call must simply return.
    PaintButtonSurface(nullptr, r, light_, look);
    EXPECT_TRUE(Ops(canvas_).empty());
  }
  {
    SCOPED_TRACE("the outline's shadow comes first");
    canvas_.Reset();
    PaintButtonSurface(&canvas_, r, light_, style::buttonRecipe(light_, V::kOutline, {}));
    // An assertion rather than an expectation, because the next statement indexes the first
    // element.
    ASSERT_FALSE(canvas_.Shadows().empty());
    // Shadows and rectangles are recorded in separate lists; Order is what makes their drawing
    // sequence comparable.
    EXPECT_LT(canvas_.Shadows()[0].Order, canvas_.Rectangles()[0].Order);
  }
}

// A closed square from 0 to 16 on both axes. It fills the whole icon box, so the bounds of the
// drawn triangles can be compared with the icon's rectangle directly.
constexpr gfx::PathCommand kSquarePath[] = {
    {gfx::PathCommandKind::kMove, {0, 0}, {}, {}}, {gfx::PathCommandKind::kLine, {16, 0}, {}, {}},
    {gfx::PathCommandKind::kLine, {16, 16}, {}, {}}, {gfx::PathCommandKind::kLine, {0, 16}, {}, {}},
    {gfx::PathCommandKind::kClose, {}, {}, {}}};
const gfx::Icon kSquare{16, 0, 0, {}, {}, kSquarePath, {}};

TEST_F(ButtonPaintTest, IconExtentFollowsTheHeight) {
  struct Case {
    float height;
    float icon;  // side of the drawn icon; 0: none
  };
  // The rows fit the height less 8, held between 0 and 16: 20 gives 12, 24 gives 16, 40 stops at
  // 16 and 8 leaves nothing.
  const Case cases[] = {{20, 12}, {24, 16}, {40, 16}, {8, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    canvas_.Reset();
    ButtonContent content;
    content.Icon = kSquare;
    content.Color = light_.Foreground;
    content.Height = c.height;
    content.IconOnly = true;
    content.Label = "Add";
    const std::string_view hint = PaintButtonContent(&canvas_, {0, 0, 60, c.height}, content);
    EXPECT_EQ(hint, "Add");
    EXPECT_TRUE(canvas_.Texts().empty());
    // With no extent the painter skips the icon but still returns the hint, which is why the hint
    // is checked before this branch.
    if (c.icon == 0) {
      EXPECT_TRUE(canvas_.Triangles().empty());
      continue;
    }
    // At a height of 20 the icon's side is 12, so it sits at x 24 and y 4.
    const float x = (60 - c.icon) / 2, y = (c.height - c.icon) / 2;
    EXPECT_EQ(Ops(canvas_),
              (std::vector<std::string>{Tris({x, y, c.icon, c.icon}, light_.Foreground)}));
  }
}

TEST_F(ButtonPaintTest, IconAndLabelCentredTogether) {
  ButtonContent content;
  content.Icon = kSquare;
  content.Label = "Save";
  content.FontSize = 14;
  content.Weight = 0.15f;
  content.Color = light_.Foreground;
  content.Gap = 8;
  content.Height = 32;
  // Measured on the same canvas the painter uses, so the test does not depend on the font's actual
  // widths.
  const float tw = canvas_.TextWidthWeight("Save", 14, 0.15f);
  const float total = tw + 8 + 16, x = (120 - total) / 2;
  // The icon lands on a whole pixel; the label keeps its place.
  EXPECT_EQ(PaintButtonContent(&canvas_, {0, 0, 120, 32}, content), "");
  // The label starts 24 after x, the icon's 16 plus the gap of 8, and counts from the unrounded x;
  // only the icon's position is rounded.
  EXPECT_EQ(Ops(canvas_), (std::vector<std::string>{
                              Tris({std::round(x), 8, 16, 16}, light_.Foreground),
                              Text("Save", {x + 24, 0, tw, 32}, 14, 0.15f, light_.Foreground),
                          }));
}

TEST_F(ButtonPaintTest, UnderlinedLabel) {
  const float tw = canvas_.TextWidthWeight("Docs", 14, 0);
  paintButtonLabel(canvas_, "Docs", {0, 0, 100, 30}, 14, 0, light_.Primary, true);
  // The underline is the only rectangle a label records, so the count also shows that it was drawn
  // once.
  ASSERT_EQ(canvas_.Rectangles().size(), 1u);
  // The bar's top is at 15 + 0.6 × 14 = 23.4. Radius and colour are the same on both sides, so
  // this compares the bounds.
  EXPECT_EQ(Rect(canvas_.Rectangles()[0].Bounds, 0, light_.Primary),
            Rect({(100 - tw) / 2, 15 + 0.6f * 14, tw, 1}, 0, light_.Primary));
}

TEST_F(ButtonPaintTest, StandAloneButton) {
  Button b;
  b.Canvas = &canvas_;
  b.Theme = light_;
  b.ID = gfx::Scope{5}.At(1);
  // The height of 50 differs from the default size's 32 on purpose: the expected hit region below
  // is 32 high, which shows that the box's height is used.
  b.Rect = {0, 0, 100, 50};
  {
    SCOPED_TRACE("the size's height, a hit region with the label");
    const auto [canvas, id] = b.paint("OK", V::kDefault);
    EXPECT_EQ(canvas, &canvas_);
    EXPECT_EQ(id, b.ID);
    EXPECT_EQ(Hits(canvas_),
              (std::vector<std::string>{Hit("OK", {0, 0, 100, 32}, gfx::Role::kButton)}));
  }
  {
    SCOPED_TRACE("icon-only: square, the label as hint, disabled and invalid flags");
    canvas_.Reset();
    // Each block changes its own copy of the button, while the copied pointer still leads to the
    // fixture's canvas.
    Button square = b;
    square.Size = style::Size::kSquareSmall;
    square.Icon = kSquare;
    square.Disabled = square.Invalid = true;
    square.paint("Close", V::kGhost);
    // The region is 28 by 28 although Rect is 100 wide, because a square box takes its width from
    // its height.
    EXPECT_EQ(Hits(canvas_), (std::vector<std::string>{Hit("Close", {0, 0, 28, 28},
                                                           gfx::Role::kButton,
                                                           "disabled invalid hint=\"Close\"")}));
    EXPECT_TRUE(canvas_.Texts().empty());
  }
  {
    SCOPED_TRACE("sizes: ControlHeight 24 keeps extra small at 20; a big font raises a text button");
    Button g = b;
    g.Theme.Metrics.ControlHeight = 24;
    g.Size = style::Size::kExtraSmall;
    EXPECT_EQ(g.geometry(), (style::ButtonBox{false, 20, 8, g.Theme.Metrics.FontSizeS}));
    g.FontSize = 20;
    // The font of 20 raises the text button from 20 to 20 + 7 = 27.
    EXPECT_EQ(g.geometry().Height, 27);
    g.Height = 22;
    // An explicit height wins even below that minimum of 27.
    EXPECT_EQ(g.geometry().Height, 22);
  }
  {
    SCOPED_TRACE("a label wider than the padded box is clipped to it");
    canvas_.Reset();
    Button narrow = b;
    narrow.Rect.Width = 40;
    narrow.paint("A much longer label", V::kDefault);
    ASSERT_EQ(canvas_.Texts().size(), 1u);
    EXPECT_TRUE(canvas_.Texts()[0].HasClip);
    // The padding of 14 on each side of a button 40 wide leaves 40 − 28 = 12 for the text.
    EXPECT_EQ(canvas_.Texts()[0].ClipOf, (gfx::Rect{14, 0, 12, 32}));
  }
  {
    SCOPED_TRACE("an own recipe replaces the look");
    canvas_.Reset();
    Button own = b;
    // A zero ID keeps paint from recording a hit region, which the last check of this block relies
    // on.
    own.ID = {};
    // The look sets only a fill, so no ring, border or shadow joins it, and the empty label adds
    // no text: one rectangle with radius 0 is the whole drawing.
    own.Recipe = [](const gfx::Theme& t, style::Variant, gfx::State) {
      style::ButtonLook look;
      look.Filled = true;
      look.Background = t.Success;
      return look;
    };
    own.paint("", V::kDefault);
    EXPECT_EQ(Ops(canvas_), (std::vector<std::string>{Rect({0, 0, 100, 32}, 0, light_.Success)}));
    EXPECT_TRUE(Hits(canvas_).empty());
  }
}

}  // namespace
}  // namespace nodra::components
