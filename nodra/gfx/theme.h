// Themes and metrics: the look vocabulary handed around by value.
//
// A Theme holds the named colours, five chart colours, the control sizes of a
// Metrics, the default transition of controls and the tooltip delay. The two
// built-in themes differ only in their 25 named colours. Variants are derived
// by value (WithOpacity, WithFontSize, WithRadius); nothing here keeps state,
// so every function is safe on any thread.
//
// Units: sizes are logical pixels; font sizes go to the text engine as they
// are; TooltipDelay is nanoseconds.
#pragma once

#include <array>
#include <cstdint>

#include "nodra/gfx/geometry.h"
#include "nodra/gfx/motion.h"

namespace nodra::gfx {

struct Metrics {
  float ControlHeight = 0;  // height of a default control
  float RadiusControl = 0;  // corner radius of controls
  float RadiusSurface = 0;  // corner radius of larger surfaces
  float FontSizeS = 0;      // small text
  float FontSizeM = 0;      // body text
  float FontSizeL = 0;      // large text
  float PadControlX = 0;    // between a control's edge and its content
  float PadSurface = 0;     // between a surface's edge and its content
  float GapItem = 0;        // between items
  float textScale = 0;      // internal; 0 in the built-in themes

  // Radius of items inside a control or menu: RadiusControl − 2, at least 0.
  float RadiusItem() const;
  // Radius of popup surfaces: RadiusSurface − 1, at least 0.
  float RadiusPopup() const;
  // Horizontal inset of text inside a text field: PadControlX − 1, at least 0.
  float TextInsetX() const;
  bool operator==(const Metrics&) const = default;
};

// The default control sizes: height 32, radii 6 and 11, fonts 12, 14 and 24,
// paddings 12 and 16, item gap 8.
Metrics DefaultMetrics();

struct Theme {
  // A name with a companion ending in Foreground is a surface colour; the
  // companion colours text and icons drawn on it.
  Color Background, Foreground;
  Color Card, CardForeground, CardElevated;
  Color Popover, PopoverForeground;
  Color Muted, MutedForeground;
  Color Border, Hover, Input;
  Color Primary, PrimaryForeground;
  Color Selection, SelectionForeground;
  Color Secondary, SecondaryForeground;
  Color Accent, AccentForeground;
  Color Ring, Success, Danger, DangerForeground, Warning;
  std::array<Color, 5> Chart{};  // series colours of charts, in order
  gfx::Metrics Metrics;
  Motion Transition;         // default motion of control transitions
  int64_t TooltipDelay = 0;  // pointer rest before a tooltip shows

  // Every colour's alpha multiplied by the opacity clamped to [0, 1]; the
  // theme itself when that is 1.
  Theme WithOpacity(float opacity) const;
  // Body text at `size`, the small and large sizes in proportion; unchanged
  // unless both the size and the current body size are above 0.
  Theme WithFontSize(float size) const;
  // RadiusControl = max(radius, 0); RadiusSurface stays.
  Theme WithRadius(float radius) const;
  // Warning, or Danger when Warning is the all-zero colour.
  Color WarningColor() const;
  bool operator==(const Theme&) const = default;
};

Theme DarkTheme();
Theme LightTheme();

}  // namespace nodra::gfx
