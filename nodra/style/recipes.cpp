// The built-in looks of buttons and switches, from the theme, the variant
// and the interaction state. Plain functions of their arguments.
#include <cstdint>

#include "nodra/style/style.h"

namespace nodra::style {
namespace {

// x's red, green and blue moved toward the foreground by t; x's alpha kept.
gfx::Color towardForeground(const gfx::Theme& theme, gfx::Color x, float t) {
  // Each channel covers the fraction t of its distance: a red of 0.2 moved by 0.05 toward 1.0
  // becomes 0.24.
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

// Which of the three colours of a variant applies: 0 rest, 1 hovered,
// 2 pressed (pressed first). Only that one is computed.
int levelOf(bool hovered, bool pressed) { return pressed ? 2 : hovered ? 1 : 0; }

// Folds unknown values to the default, so the switch below always meets one of its cases.
Variant known(Variant v) { return static_cast<uint8_t>(v) <= 6 ? v : Variant::kDefault; }

}  // namespace

// Starts from the filled default look, and each variant then overrides what differs. Callers must
// check Filled before using Background, because the link variant and a ghost at rest leave a
// colour there without a fill.
ButtonStyle buttonStyleFor(const gfx::Theme& theme, Variant variant, bool hovered, bool pressed) {
  const bool dark = IsDark(theme);
  const auto level = static_cast<size_t>(levelOf(hovered, pressed));
  // Alphas by level: the destructive fills, the dark outline's input tint.
  static constexpr float kLight[] = {0.1f, 0.2f, 0.3f}, kDark[] = {0.2f, 0.3f, 0.4f},
                         kInput[] = {0.3f, 0.5f, 0.7f};
  ButtonStyle s;
  s.Border = dark ? theme.Input : theme.Border;
  s.Background = theme.Primary;
  s.Foreground = theme.PrimaryForeground;
  s.Filled = true;
  switch (known(variant)) {
    case Variant::kDefault:
      // At rest the primary colour stays as it is; hover and press let more of what lies behind
      // show through.
      if (level > 0) s.Background = scaledAlpha(theme.Primary, level == 1 ? 0.8f : 0.7f);
      break;
    case Variant::kDestructive:
      s.Foreground = theme.Danger;
      s.Background = withAlpha(theme.Danger, dark ? kDark[level] : kLight[level]);
      break;
    case Variant::kOutline:
      s.Foreground = theme.Foreground;
      s.Bordered = true;
      if (dark) {
        s.Background = scaledAlpha(theme.Input, kInput[level]);
      } else {
        s.Background = level == 0   ? theme.Background
                       : level == 1 ? theme.Muted
                                    : towardForeground(theme, theme.Muted, 0.05f);
      }
      break;
    case Variant::kSecondary:
      s.Foreground = theme.SecondaryForeground;
      s.Background = level == 0 ? theme.Secondary
                                : towardForeground(theme, theme.Secondary, level == 1 ? 0.05f : 0.1f);
      break;
    case Variant::kGhost:
      s.Foreground = theme.Foreground;
      if (dark) {
        // Rest and hover share a colour; what sets them apart is Filled below.
        s.Background = scaledAlpha(theme.Muted, level == 2 ? 0.8f : 0.5f);
      } else {
        s.Background = level == 2 ? towardForeground(theme, theme.Muted, 0.05f) : theme.Muted;
      }
      s.Filled = level > 0;
      break;
    case Variant::kLink:
      s.Foreground = theme.Primary;
      s.Filled = false;
      s.Underlined = level > 0;
      break;
    case Variant::kDestructiveOutline:
      s.Foreground = theme.Danger;
      // The tint is composited onto the theme's background, unlike the plain destructive variant,
      // which keeps a translucent fill.
      s.Background = level == 0 ? theme.Background
                                : withAlpha(theme.Danger, level == 1 ? 0.1f : 0.18f).Over(theme.Background);
      s.Bordered = true;
      s.Border = s.Border.Over(theme.Background);
      break;
  }
  return s;
}

// Returns the ring first, then the border. An error is tested before the variant, so an invalid
// destructive button gets the error border: full Danger in a light theme instead of alpha 0.4.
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
  // Masked before the style is chosen, so a disabled button keeps its rest colours even under the
  // pointer.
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
  look.Radius = buttonRadius(theme);
  if (known(variant) == Variant::kOutline) look.Shadow = gfx::ShadowLevel::kLevel1;
  // Must follow the copy of the style, because the ring's border replaces the variant's and gives
  // borderless variants one.
  if (state.FocusVisible || state.Invalid) {
    const ButtonRing ring = buttonRing(theme, variant, state.Invalid);
    look.Ring = ring.Ring;
    look.RingWidth = 2;
    // Larger than the button's radius by the ring's width, so a control radius of 6 gives a ring
    // radius of 8.
    look.RingRadius = theme.Metrics.RadiusControl + 2;
    look.RingOutline = theme.Background.Alpha < 1;
    look.Border = ring.Border;
    look.Bordered = true;
  }
  // Comes last, so that a border set by the ring is halved too; the ring colour keeps its alpha.
  if (state.Disabled) {
    look.Background.Alpha *= 0.5f;
    look.Foreground.Alpha *= 0.5f;
    look.Border.Alpha *= 0.5f;
  }
  return look;
}

// Blends between an off and an on colour by p, so a moving thumb and its track change together.
SwitchLook switchRecipe(const gfx::Theme& theme, gfx::State state, float p) {
  const bool dark = IsDark(theme);
  gfx::Color off = dark ? theme.Background.Mix(theme.Foreground, 0.28f)
                        : theme.Input.Mix(theme.Foreground, 0.16f);
  gfx::Color on = theme.Primary;
  // Replaces both ends before the blend, so a disabled switch still shows whether it is on.
  if (state.Disabled) {
    off = theme.Muted;
    on = theme.Primary.Mix(theme.Background, 0.55f);
  }
  SwitchLook look;
  look.Track = off.Mix(on, p);
  look.Thumb = {1, 1, 1, 1};
  // An error takes precedence over focus and shows on a disabled switch too, while the focus ring
  // needs an enabled one.
  if (state.Invalid) {
    look.Ring = withAlpha(theme.Danger, dark ? 0.4f : 0.2f);
    look.RingWidth = 2;
  } else if (state.FocusVisible && !state.Disabled) {
    // The focus ring follows the thumb as well, from the muted foreground at p = 0 to the primary
    // colour at p = 1.
    look.Ring = scaledAlpha(theme.MutedForeground, 0.6f).Mix(scaledAlpha(theme.Primary, 0.4f), p);
    look.RingWidth = 2;
  }
  return look;
}

}  // namespace nodra::style
