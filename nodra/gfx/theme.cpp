// The built-in palettes and the derived theme values.
#include "nodra/gfx/theme.h"

#include <algorithm>

namespace nodra::gfx {

namespace {

constexpr int64_t kTransition = 150'000'000;  // 150 ms

// The float nearest k/255 for each channel (a float division of exact
// operands rounds correctly); `alpha` is given as it is.
constexpr Color Rgba(int r, int g, int b, float alpha) {
  return Color{static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
               static_cast<float>(b) / 255.0f, alpha};
}
constexpr Color Rgb(int r, int g, int b) { return Rgba(r, g, b, 1.0f); }

// What both built-in themes share: metrics, chart colours, transition, delay.
Theme Base() {
  // The named colours stay at their defaults here; DarkTheme and LightTheme each assign all 25 on
  // top.
  Theme t;
  // The fourth colour equals the light theme's Primary and the fifth the dark theme's. They are
  // separate literals, so a change to either Primary has to be repeated here.
  t.Chart = {Rgb(142, 197, 255), Rgb(43, 127, 255), Rgb(21, 93, 252), Rgb(20, 71, 230),
             Rgb(25, 60, 184)};
  t.Metrics = DefaultMetrics();
  t.Transition = Motion{kTransition, Easing::kEaseStandard, false, 0};
  t.TooltipDelay = 0;
  return t;
}

// Calls f on the 25 named colours and then the chart colours, by reference, so f can change the
// theme in place. The list is kept by hand: a colour added to Theme but not here would keep its
// full alpha in WithOpacity.
template <class F>
void ForEachColor(Theme& t, F f) {
  // Pointers, because the elements of a braced list are const copies; a list of Color values would
  // leave the theme untouched.
  for (Color* c : {&t.Background,
                   &t.Foreground,
                   &t.Card,
                   &t.CardForeground,
                   &t.CardElevated,
                   &t.Popover,
                   &t.PopoverForeground,
                   &t.Muted,
                   &t.MutedForeground,
                   &t.Border,
                   &t.Hover,
                   &t.Input,
                   &t.Primary,
                   &t.PrimaryForeground,
                   &t.Selection,
                   &t.SelectionForeground,
                   &t.Secondary,
                   &t.SecondaryForeground,
                   &t.Accent,
                   &t.AccentForeground,
                   &t.Ring,
                   &t.Success,
                   &t.Danger,
                   &t.DangerForeground,
                   &t.Warning}) {
    f(*c);
  }
  for (Color& c : t.Chart) f(c);
}

}  // namespace

// A control radius of 6 gives 4; a radius of 1 would give -1 and is held at 0. The two functions
// below clamp in the same way.
float Metrics::RadiusItem() const { return std::max(RadiusControl - 2, 0.0f); }
float Metrics::RadiusPopup() const { return std::max(RadiusSurface - 1, 0.0f); }
float Metrics::TextInsetX() const { return std::max(PadControlX - 1, 0.0f); }

Metrics DefaultMetrics() {
  Metrics m;
  m.ControlHeight = 32;
  m.RadiusControl = 6;
  m.RadiusSurface = 11;
  m.FontSizeS = 12;
  m.FontSizeM = 14;
  m.FontSizeL = 24;
  m.PadControlX = 12;
  m.PadSurface = 16;
  m.GapItem = 8;
  m.textScale = 0;
  return m;
}

Theme DarkTheme() {
  Theme t = Base();
  t.Background = Rgb(10, 10, 10);
  t.Foreground = Rgb(250, 250, 250);
  t.Card = Rgb(23, 23, 23);
  t.CardForeground = Rgb(250, 250, 250);
  t.CardElevated = Rgb(28, 28, 28);
  t.Popover = Rgb(23, 23, 23);
  t.PopoverForeground = Rgb(250, 250, 250);
  t.Muted = Rgb(38, 38, 38);
  t.MutedForeground = Rgb(161, 161, 161);
  t.Border = Rgba(255, 255, 255, 0.1f);  // translucent: lightens any surface
  t.Hover = Rgb(31, 31, 31);
  // White like Border but with a higher alpha, so input edges stand out more than plain borders.
  // The light theme uses one opaque grey for both.
  t.Input = Rgba(255, 255, 255, 0.15f);
  t.Primary = Rgb(25, 60, 184);
  t.PrimaryForeground = Rgb(239, 246, 255);
  t.Selection = Rgb(38, 79, 120);
  t.SelectionForeground = Rgb(239, 246, 255);
  t.Secondary = Rgb(39, 39, 42);
  t.SecondaryForeground = Rgb(250, 250, 250);
  t.Accent = Rgb(38, 38, 38);
  t.AccentForeground = Rgb(250, 250, 250);
  t.Ring = Rgb(115, 115, 115);
  t.Success = Rgb(34, 197, 94);
  t.Danger = Rgb(255, 100, 103);
  t.DangerForeground = Rgb(255, 255, 255);
  t.Warning = Rgb(245, 158, 11);
  return t;
}

Theme LightTheme() {
  Theme t = Base();
  t.Background = Rgb(255, 255, 255);
  t.Foreground = Rgb(10, 10, 10);
  t.Card = Rgb(255, 255, 255);
  t.CardForeground = Rgb(10, 10, 10);
  t.CardElevated = Rgb(247, 247, 247);
  t.Popover = Rgb(255, 255, 255);
  t.PopoverForeground = Rgb(10, 10, 10);
  t.Muted = Rgb(245, 245, 245);
  t.MutedForeground = Rgb(115, 115, 115);
  t.Border = Rgb(229, 229, 229);
  t.Hover = Rgb(250, 250, 250);
  t.Input = Rgb(229, 229, 229);
  t.Primary = Rgb(20, 71, 230);
  t.PrimaryForeground = Rgb(239, 246, 255);
  t.Selection = Rgb(181, 211, 255);
  t.SelectionForeground = Rgb(17, 24, 39);
  t.Secondary = Rgb(244, 244, 245);
  t.SecondaryForeground = Rgb(24, 24, 27);
  t.Accent = Rgb(245, 245, 245);
  t.AccentForeground = Rgb(23, 23, 23);
  t.Ring = Rgb(161, 161, 161);
  t.Success = Rgb(22, 163, 74);
  t.Danger = Rgb(231, 0, 11);
  t.DangerForeground = Rgb(255, 255, 255);
  t.Warning = Rgb(217, 119, 6);
  return t;
}

Theme Theme::WithOpacity(float opacity) const {
  // Out-of-range values are pulled in before use: 3 acts as 1 and returns an exact copy, -1 acts
  // as 0 and makes every colour fully transparent.
  const float o = std::clamp(opacity, 0.0f, 1.0f);
  if (o == 1) return *this;
  Theme t = *this;
  // Alpha is scaled, not replaced, so translucent colours keep their relation to opaque ones: at
  // 0.5 a border of 0.1 becomes 0.05 while an opaque background becomes 0.5. Repeated calls
  // multiply. An all-zero Warning stays all zero, so WarningColor still falls back to Danger
  // afterwards.
  ForEachColor(t, [o](Color& c) { c.Alpha *= o; });
  return t;
}

Theme Theme::WithFontSize(float size) const {
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes. The
  // check on the current body size also keeps the division below from dividing by zero.
  if (!(size > 0) || !(Metrics.FontSizeM > 0)) return *this;
  Theme t = *this;
  // Taken from the body size before it is overwritten. From 14 to 28 the factor is 2, so 12 and 24
  // become 24 and 48.
  const float k = size / Metrics.FontSizeM;
  t.Metrics.FontSizeS *= k;
  t.Metrics.FontSizeL *= k;
  // Assigned directly instead of multiplied by k, so the body size is exactly the one asked for,
  // with no rounding error.
  t.Metrics.FontSizeM = size;
  return t;
}

Theme Theme::WithRadius(float radius) const {
  Theme t = *this;
  // RadiusItem is computed from this value on demand and follows it: a radius of 9 gives items 7.
  // RadiusPopup depends on RadiusSurface and does not change.
  t.Metrics.RadiusControl = std::max(radius, 0.0f);
  return t;
}

// The comparison covers alpha too, so opaque black counts as a set colour and is returned as it
// is.
Color Theme::WarningColor() const { return Warning == Color{} ? Danger : Warning; }

}  // namespace nodra::gfx
