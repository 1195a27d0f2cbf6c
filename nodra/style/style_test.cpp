/*
 * Checks the numbers that the style functions derive from a theme: box sizes, radii, insets,
 * motion and input text styles. The tests start from the default metrics or a stock theme, change
 * a field or two on a local copy, and compare the result with literal values. The radius test
 * instead compares two functions with each other, because layout and painting must agree on a
 * button's shape.
 */
#include "nodra/style/style.h"

#include <gtest/gtest.h>

namespace nodra::style {
namespace {

TEST(StyleTest, ButtonGeometry) {
  gfx::Metrics m = gfx::DefaultMetrics();  // height 32, fonts 12 and 14
  struct Case {
    Size size;
    ButtonBox want;
  };
  // A square size has the height of its plain counterpart. The extra small sizes alone use the 12
  // font, and the plain one also drops its third value from 14 to 8.
  const Case cases[] = {
      {Size::kDefault, {false, 32, 14, 14}},    {Size::kExtraSmall, {false, 24, 8, 12}},
      {Size::kSmall, {false, 28, 14, 14}},      {Size::kLarge, {false, 36, 14, 14}},
      {Size::kSquare, {true, 32, 14, 14}},      {Size::kSquareExtraSmall, {true, 24, 14, 12}},
      {Size::kSquareSmall, {true, 28, 14, 14}}, {Size::kSquareLarge, {true, 36, 14, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.size));
    EXPECT_EQ(ButtonGeometry(c.size, m), c.want);
  }
  m.ControlHeight = 22;  // never below 20
  // Extra small is 24 high at the default 32. From 22 it would fall under the floor, so both boxes
  // stop at 20 while their font sizes stay as they were.
  EXPECT_EQ(ButtonGeometry(Size::kExtraSmall, m).Height, 20);
  EXPECT_EQ(SelectGeometry(Size::kExtraSmall, m), (TextBox{20, 12}));
  EXPECT_EQ(ToggleGeometry(Size::kSmall, m), (TextBox{20, 14}));
}

// The geometry pass reads a button's radius without its look: it must be
// the look's in every variant and state.
TEST(StyleTest, ButtonRadiusIsTheRecipesInEveryState) {
  for (gfx::Theme t : {gfx::LightTheme(), gfx::DarkTheme()}) {
    t.Metrics.RadiusControl = 5;
    for (uint8_t v = 0; v <= 7; ++v) {
      // Five flags give 32 combinations, one bit for each flag: 5 is 4 + 1, so FocusVisible and
      // Hovered.
      for (int bits = 0; bits < 32; ++bits) {
        gfx::State s;
        s.Hovered = bits & 1;
        s.Pressed = bits & 2;
        s.FocusVisible = bits & 4;
        s.Invalid = bits & 8;
        s.Disabled = bits & 16;
        SCOPED_TRACE(testing::Message() << "variant " << int{v} << " state " << bits);
        EXPECT_EQ(buttonRecipe(t, static_cast<Variant>(v), s).Radius, buttonRadius(t));
      }
    }
  }
}

TEST(StyleTest, BadgeGeometryScalesWithTheControlHeight) {
  gfx::Metrics m = gfx::DefaultMetrics();
  EXPECT_EQ(BadgeGeometry(m), (BadgeBox{20, 9, 12}));
  m.ControlHeight = 40;
  // Height and second value grow by 40/32: 20 becomes 25 and 9 becomes 11.25. The font stays 12.
  EXPECT_EQ(BadgeGeometry(m), (BadgeBox{25, 11.25f, 12}));
}

TEST(StyleTest, SelectInsetsAndSwitchMotion) {
  const gfx::Metrics m = gfx::DefaultMetrics();  // PadControlX 12: text inset 11
  EXPECT_EQ(SelectContentInsets(m), (gfx::Insets{0, 31, 0, 11}));
  EXPECT_EQ(SelectDefaultWidth(m, 100), 100 + 2 * 11 + 26);
  gfx::Theme t = gfx::LightTheme();
  // The result is 4/3 of the theme's duration, and zero must stay zero.
  t.Transition.Duration = 300'000'000;
  const gfx::Motion motion = MotionFor(t);
  EXPECT_EQ(motion.Duration, 400'000'000);
  EXPECT_EQ(motion.Easing, gfx::Easing::kEaseEmphasized);
  EXPECT_FALSE(motion.Spring);
  t.Transition.Duration = 0;
  EXPECT_EQ(MotionFor(t).Duration, 0);
}

TEST(StyleTest, InputTextStyleInATheme) {
  const gfx::Theme t = gfx::LightTheme();
  const gfx::Color red{1, 0, 0, 1};
  // Zero or negative counts as unset for size and weight. A colour is unset when all four parts
  // are zero, so an alpha of 0.01 is enough to keep it.
  struct Case {
    const char* name;
    InputTextStyle in;
    gfx::TextStyle want;
  } cases[] = {
      {"all zero: the theme's", {}, {.Size = 14, .Color = t.Foreground}},
      {"negative size and weight",
       {.Size = -3, .Weight = -0.4f},
       {.Size = 14, .Color = t.Foreground}},
      {"its own",
       {.Size = 12,
        .Weight = 0.3f,
        .Color = red,
        .Mono = true,
        .MonoFace = gfx::MonoFace::kClassic},
       {.Size = 12,
        .Weight = 0.3f,
        .Color = red,
        .Mono = true,
        .MonoFace = gfx::MonoFace::kClassic}},
      {"a transparent black is no colour",
       {.Color = {0, 0, 0, 0}},
       {.Size = 14, .Color = t.Foreground}},
      {"a nearly zero colour is kept",
       {.Color = {0, 0, 0, 0.01f}},
       {.Size = 14, .Color = {0, 0, 0, 0.01f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.in.TextStyle(t), c.want);
  }
}

}  // namespace
}  // namespace nodra::style
