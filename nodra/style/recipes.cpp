// The built-in looks of buttons and switches, from the theme, the variant
// and the interaction state. Plain functions of their arguments.
#include <cstdint>

#include "nodra/style/style.h"

namespace nodra::style {
namespace {

// x's red, green and blue moved toward the foreground by t; x's alpha kept.
gfx::Color towardForeground(const gfx::Theme& theme, gfx::Color x, float t) {
  const gfx::Color f = theme.Foreground;
  return {x.Red + (f.Red - x.Red) * t, x.Green + (f.Green - x.Green) * t,
          x.Blue + (f.Blue - x.Blue) * t, x.Alpha};
}

gfx::Color withAlpha(gfx::Color c, float alpha) {
  c.Alpha = alpha;
  return c;
}

gfx::Color scaledAlpha(gfx::Color c, float k) {
  c.Alpha *= k;
  return c;
}

// hovered and pressed pick among three values; pressed first.
gfx::Color pick(bool hovered, bool pressed, gfx::Color rest, gfx::Color hover, gfx::Color press) {
  return pressed ? press : hovered ? hover : rest;
}

Variant known(Variant v) { return static_cast<uint8_t>(v) <= 6 ? v : Variant::kDefault; }

}  // namespace

ButtonStyle buttonStyleFor(const gfx::Theme& theme, Variant variant, bool hovered, bool pressed) {
  const bool dark = IsDark(theme);
  ButtonStyle s;
  s.Border = dark ? theme.Input : theme.Border;
  s.Background = theme.Primary;
  s.Foreground = theme.PrimaryForeground;
  s.Filled = true;
  switch (known(variant)) {
    case Variant::kDefault:
      s.Background = pick(hovered, pressed, theme.Primary, scaledAlpha(theme.Primary, 0.8f),
                          scaledAlpha(theme.Primary, 0.7f));
      break;
    case Variant::kDestructive: {
      s.Foreground = theme.Danger;
      const float base = dark ? 0.2f : 0.1f;
      s.Background = pick(hovered, pressed, withAlpha(theme.Danger, base),
                          withAlpha(theme.Danger, base + 0.1f), withAlpha(theme.Danger, base + 0.2f));
      break;
    }
    case Variant::kOutline:
      s.Foreground = theme.Foreground;
      s.Background =
          dark ? pick(hovered, pressed, scaledAlpha(theme.Input, 0.3f),
                      scaledAlpha(theme.Input, 0.5f), scaledAlpha(theme.Input, 0.7f))
               : pick(hovered, pressed, theme.Background, theme.Muted,
                      towardForeground(theme, theme.Muted, 0.05f));
      s.Bordered = true;
      break;
    case Variant::kSecondary:
      s.Foreground = theme.SecondaryForeground;
      s.Background = pick(hovered, pressed, theme.Secondary,
                          towardForeground(theme, theme.Secondary, 0.05f),
                          towardForeground(theme, theme.Secondary, 0.1f));
      break;
    case Variant::kGhost:
      s.Foreground = theme.Foreground;
      s.Background = dark ? pick(hovered, pressed, scaledAlpha(theme.Muted, 0.5f),
                                 scaledAlpha(theme.Muted, 0.5f), scaledAlpha(theme.Muted, 0.8f))
                          : pick(hovered, pressed, theme.Muted, theme.Muted,
                                 towardForeground(theme, theme.Muted, 0.05f));
      s.Filled = hovered || pressed;
      break;
    case Variant::kLink:
      s.Foreground = theme.Primary;
      s.Filled = false;
      s.Underlined = hovered || pressed;
      break;
    case Variant::kDestructiveOutline:
      s.Foreground = theme.Danger;
      s.Background = pick(hovered, pressed, theme.Background,
                          withAlpha(theme.Danger, 0.1f).Over(theme.Background),
                          withAlpha(theme.Danger, 0.18f).Over(theme.Background));
      s.Bordered = true;
      s.Border = s.Border.Over(theme.Background);
      break;
  }
  return s;
}

ButtonRing buttonRing(const gfx::Theme& theme, Variant variant, bool invalid) {
  const bool dark = IsDark(theme);
  if (invalid) {
    return {withAlpha(theme.Danger, dark ? 0.4f : 0.2f),
            dark ? withAlpha(theme.Danger, 0.5f) : theme.Danger};
  }
  if (known(variant) == Variant::kDestructive) {
    return {withAlpha(theme.Danger, dark ? 0.4f : 0.2f), withAlpha(theme.Danger, 0.4f)};
  }
  return {scaledAlpha(theme.Ring, 0.5f), theme.Ring};
}

ButtonLook buttonRecipe(const gfx::Theme& theme, Variant variant, gfx::State state) {
  const bool hovered = state.Hovered && !state.Disabled;
  const bool pressed = state.Pressed && !state.Disabled;
  const ButtonStyle s = buttonStyleFor(theme, variant, hovered, pressed);
  ButtonLook look;
  look.Background = s.Background;
  look.Foreground = s.Foreground;
  look.Border = s.Border;
  look.Filled = s.Filled;
  look.Bordered = s.Bordered;
  look.Underlined = s.Underlined;
  look.Radius = theme.Metrics.RadiusControl;
  if (known(variant) == Variant::kOutline) look.Shadow = gfx::ShadowLevel::kLevel1;
  if (state.FocusVisible || state.Invalid) {
    const ButtonRing ring = buttonRing(theme, variant, state.Invalid);
    look.Ring = ring.Ring;
    look.RingWidth = 2;
    look.RingRadius = theme.Metrics.RadiusControl + 2;
    look.RingOutline = theme.Background.Alpha < 1;
    look.Border = ring.Border;
    look.Bordered = true;
  }
  if (state.Disabled) {
    look.Background.Alpha *= 0.5f;
    look.Foreground.Alpha *= 0.5f;
    look.Border.Alpha *= 0.5f;
  }
  return look;
}

SwitchLook switchRecipe(const gfx::Theme& theme, gfx::State state, float p) {
  const bool dark = IsDark(theme);
  gfx::Color off = dark ? theme.Background.Mix(theme.Foreground, 0.28f)
                        : theme.Input.Mix(theme.Foreground, 0.16f);
  gfx::Color on = theme.Primary;
  if (state.Disabled) {
    off = theme.Muted;
    on = theme.Primary.Mix(theme.Background, 0.55f);
  }
  SwitchLook look;
  look.Track = off.Mix(on, p);
  look.Thumb = {1, 1, 1, 1};
  if (state.Invalid) {
    look.Ring = withAlpha(theme.Danger, dark ? 0.4f : 0.2f);
    look.RingWidth = 2;
  } else if (state.FocusVisible && !state.Disabled) {
    look.Ring = scaledAlpha(theme.MutedForeground, 0.6f).Mix(scaledAlpha(theme.Primary, 0.4f), p);
    look.RingWidth = 2;
  }
  return look;
}

}  // namespace nodra::style
