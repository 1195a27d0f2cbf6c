/*
 * Checks the built-in palettes and the values derived from them, using exact float comparison
 * throughout. The first tests pin what both themes share and a sample of their colours; the later
 * ones derive variants from a built-in theme and check both what changed and what had to stay.
 * Out-of-range arguments are covered next to ordinary ones, since clamping or returning an equal
 * theme is part of the contract.
 */
#include "nodra/gfx/theme.h"

#include <gtest/gtest.h>

namespace nodra::gfx {
namespace {

TEST(ThemeTest, BuiltInThemesShareAllButTheNamedColours) {
  const Theme dark = DarkTheme(), light = LightTheme();
  EXPECT_EQ(dark.Metrics, light.Metrics);
  EXPECT_EQ(dark.Metrics, DefaultMetrics());
  EXPECT_EQ(dark.Chart, light.Chart);
  EXPECT_EQ(dark.Transition, light.Transition);
  // Spelled out in full, because comparing the two themes with each other would still pass if
  // their common base changed.
  EXPECT_EQ(dark.Transition, (Motion{150'000'000, Easing::kEaseStandard, false, 0}));
  EXPECT_EQ(dark.TooltipDelay, 0);
  EXPECT_EQ(light.TooltipDelay, 0);
  EXPECT_NE(dark.Background, light.Background);
}

TEST(ThemeTest, PaletteSpotChecks) {
  const Theme dark = DarkTheme(), light = LightTheme();
  // Channels are the floats nearest k/255; the two decimal alphas the floats
  // nearest 0.1 and 0.15.
  EXPECT_EQ(dark.Primary, (Color{25.0f / 255, 60.0f / 255, 184.0f / 255, 1}));
  EXPECT_EQ(dark.Border, (Color{1, 1, 1, 0.1f}));
  EXPECT_EQ(dark.Input, (Color{1, 1, 1, 0.15f}));
  EXPECT_EQ(light.Border, (Color{229.0f / 255, 229.0f / 255, 229.0f / 255, 1}));
  EXPECT_EQ(light.Danger, (Color{231.0f / 255, 0, 11.0f / 255, 1}));
  EXPECT_EQ(dark.Chart[0], (Color{142.0f / 255, 197.0f / 255, 1, 1}));
  // Ties the chart literals to the Primary colours they repeat, so changing only one of the pair
  // fails here.
  EXPECT_EQ(dark.Chart[4], dark.Primary);
  EXPECT_EQ(light.Chart[3], light.Primary);
  EXPECT_EQ(dark.Muted.Red, 38.0f / 255.0f);
  // Dividing in long double and then narrowing must give the same float as the direct float
  // division.
  EXPECT_EQ(dark.Muted.Red, static_cast<float>(38.0L / 255.0L));
}

TEST(ThemeTest, DerivedMetrics) {
  const Metrics m = DefaultMetrics();
  EXPECT_EQ(m.RadiusItem(), 4);
  EXPECT_EQ(m.RadiusPopup(), 10);
  EXPECT_EQ(m.TextInsetX(), 11);
  // Before clamping the three results would be -1, -0.5 and -1.
  Metrics small;
  small.RadiusControl = 1;
  small.RadiusSurface = 0.5f;
  small.PadControlX = 0;
  EXPECT_EQ(small.RadiusItem(), 0);
  EXPECT_EQ(small.RadiusPopup(), 0);
  EXPECT_EQ(small.TextInsetX(), 0);
}

TEST(ThemeTest, WithOpacity) {
  const Theme dark = DarkTheme();
  EXPECT_EQ(dark.WithOpacity(1), dark);
  EXPECT_EQ(dark.WithOpacity(3), dark);
  const Theme half = dark.WithOpacity(0.5f);
  // The expected value is the same float product the code forms, so exact equality holds.
  EXPECT_EQ(half.Border.Alpha, 0.1f * 0.5f);
  EXPECT_EQ(half.Background,
            (Color{dark.Background.Red, dark.Background.Green, dark.Background.Blue, 0.5f}));
  EXPECT_EQ(half.Chart[2].Alpha, 0.5f);
  EXPECT_EQ(half.Metrics, dark.Metrics);
  EXPECT_EQ(half.Transition, dark.Transition);
  const Theme gone = dark.WithOpacity(-1);
  // Takes named colours, including the last one listed in ForEachColor, and both ends of the chart
  // array.
  for (const Color& c :
       {gone.Background, gone.Warning, gone.Border, gone.Chart[0], gone.Chart[4]}) {
    EXPECT_EQ(c.Alpha, 0);
  }
  EXPECT_EQ(gone.Foreground.Red, dark.Foreground.Red);
}

TEST(ThemeTest, WithFontSizeKeepsProportions) {
  // Doubles the body size of 14, a factor floats hold exactly.
  const Theme t = LightTheme().WithFontSize(28);
  EXPECT_EQ(t.Metrics.FontSizeS, 24);
  EXPECT_EQ(t.Metrics.FontSizeM, 28);
  EXPECT_EQ(t.Metrics.FontSizeL, 48);
  EXPECT_EQ(LightTheme().WithFontSize(0), LightTheme());
  EXPECT_EQ(LightTheme().WithFontSize(-4), LightTheme());
  Theme no_body = LightTheme();
  // A body size of zero leaves no ratio to scale by, so the theme must come back equal.
  no_body.Metrics.FontSizeM = 0;
  EXPECT_EQ(no_body.WithFontSize(20), no_body);
}

TEST(ThemeTest, WithRadius) {
  const Theme t = DarkTheme().WithRadius(-3);
  EXPECT_EQ(t.Metrics.RadiusControl, 0);
  // The radius is clamped to 0 first, then 0 - 2 is clamped again.
  EXPECT_EQ(t.Metrics.RadiusItem(), 0);
  EXPECT_EQ(t.Metrics.RadiusSurface, 11);
  EXPECT_EQ(DarkTheme().WithRadius(9).Metrics.RadiusControl, 9);
}

TEST(ThemeTest, WarningColorFallsBackToDanger) {
  Theme t = DarkTheme();
  EXPECT_EQ(t.WarningColor(), t.Warning);
  t.Warning = Color{};
  EXPECT_EQ(t.WarningColor(), t.Danger);
  t.Warning = Color{0, 0, 0, 1};  // opaque black is a colour
  EXPECT_EQ(t.WarningColor(), t.Warning);
}

}  // namespace
}  // namespace nodra::gfx
