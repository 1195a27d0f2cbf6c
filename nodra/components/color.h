// The colour swatch and the colour picker.
//
// A swatch is a round chip showing one colour, chosen like a radio button:
// a ring (Foreground when chosen, Ring when hovered or focused) around a gap
// in the background and the colour disc; a flush swatch drops the gap. A
// transparent colour shows Muted crossed by the "none" stroke.
// BeginColorSwatch makes a ColorSwatch value; each value method returns a
// changed copy (on a temporary it changes the temporary). The label is a
// view that must outlive Paint.
//
// The picker is a trigger chip and, while open, a popover panel beside it:
// a saturation-and-brightness square, a hue bar, an optional opacity bar, a
// hex field and (unless live) Clear, Cancel and OK. It draws what its
// options say and records the regions; the state behind it (the draft, the
// hex text, opening and closing) is the page runtime's ColorPickerState.
//
// Units: logical pixels. User-interface thread only.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "nodra/base/color.h"
#include "nodra/base/frame.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/icon.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {

// A disabled swatch draws its colours at this share of their alpha.
inline constexpr float kSwatchDisabledAlpha = 0.4f;

// The "none" mark over a transparent swatch: one diagonal stroke.
const gfx::Icon& SwatchNoneIcon();

class ColorSwatch {
 public:
  ColorSwatch Label(std::string_view label) const& { return ColorSwatch(*this).Label(label); }
  ColorSwatch&& Label(std::string_view label) && {
    label_ = label;
    return std::move(*this);
  }
  ColorSwatch Selected(bool selected = true) const& {
    return ColorSwatch(*this).Selected(selected);
  }
  ColorSwatch&& Selected(bool selected = true) && {
    selected_ = selected;
    return std::move(*this);
  }
  ColorSwatch Disabled(bool disabled = true) const& {
    return ColorSwatch(*this).Disabled(disabled);
  }
  ColorSwatch&& Disabled(bool disabled = true) && {
    disabled_ = disabled;
    return std::move(*this);
  }
  // False takes the swatch out of the Tab order.
  ColorSwatch TabStop(bool stop) const& { return ColorSwatch(*this).TabStop(stop); }
  ColorSwatch&& TabStop(bool stop) && {
    skipTab_ = !stop;
    return std::move(*this);
  }
  ColorSwatch Flush(bool flush = true) const& { return ColorSwatch(*this).Flush(flush); }
  ColorSwatch&& Flush(bool flush = true) && {
    flush_ = flush;
    return std::move(*this);
  }

  // Draws the chip, the largest square of the bounds centred in them
  // (nothing when that is 10 or less), and records a radio region over the
  // bounds when the identity is not zero.
  void Paint() const;

 private:
  friend ColorSwatch BeginColorSwatch(gfx::Canvas*, const gfx::Theme&, gfx::ID, gfx::Rect,
                                      gfx::Color);

  gfx::Canvas* canvas_ = nullptr;
  gfx::Theme theme_;
  gfx::ID id_;
  gfx::Rect bounds_;
  gfx::Color colour_;
  std::string_view label_ = "Color";
  bool selected_ = false, disabled_ = false, skipTab_ = false, flush_ = false;
};

ColorSwatch BeginColorSwatch(gfx::Canvas* canvas, const gfx::Theme& theme, gfx::ID id,
                             gfx::Rect bounds, gfx::Color colour);

// What a picker shows. Views must outlive the paint.
struct ColorPickerOptions {
  base::ColorPickerIDs IDs;
  base::ColorPickerLabels Labels;                          // empty ones take the defaults
  base::ColorPickerValue Value;                            // the colour shown
  base::InputSnapshot Hex;                                 // the hex field
  std::string_view Error;                                  // under the hex field; empty for none
  std::string_view SaturationValue, HueValue, AlphaValue;  // accessible values
  bool Open = false;
  bool Empty = false;  // shows no colour
  bool Disabled = false;
  bool ShowAlpha = false;
  bool Live = false;  // changes apply at once: no buttons, no focus trap, no motion
  bool Round = false;
  gfx::Icon Icon;    // drawn on the chip when it has commands
  gfx::Rect Window;  // the window's bounds
  uint16_t Layer = 0;
  gfx::ID TrapScope;  // the panel's focus scope
};

// The panel's room: the fixed rows, the square's height (0 to 160, what
// the window leaves) and the body's height.
struct ColorPickerHeights {
  float Fixed = 0, Square = 0, Body = 0;
};
ColorPickerHeights colorPickerHeights(const gfx::Theme& theme, const ColorPickerOptions& o);

class ColorPicker {
 public:
  // The trigger, then the panel while open.
  base::ColorPickerLayout Paint() const;
  void PaintTrigger() const;
  base::ColorPickerLayout PaintPanel() const;

 private:
  friend ColorPicker BeginColorPicker(gfx::Canvas*, const gfx::Theme&, gfx::Rect,
                                      const ColorPickerOptions&);
  void paintTrigger() const;
  base::ColorPickerLayout paintPanel() const;
  // The label, or its default when empty.
  static std::string_view text(const std::string& label, std::string_view fallback) {
    return label.empty() ? fallback : std::string_view(label);
  }

  gfx::Canvas* canvas_ = nullptr;
  gfx::Theme theme_;
  gfx::Rect bounds_;
  const ColorPickerOptions* options_ = nullptr;
  bool triggerOnly_ = false, panelOnly_ = false;
};

// A picker whose trigger lies in bounds; options must outlive the paint.
ColorPicker BeginColorPicker(gfx::Canvas* canvas, const gfx::Theme& theme, gfx::Rect bounds,
                             const ColorPickerOptions& options);

// What the picker draws: a Background rectangle with Muted 8 × 8 cells
// where row and column parities agree; the square's handle (a 12-pixel
// Foreground disc round an 8-pixel white one) centred at centre; a bar's
// handle, 6 wide, at fraction of the bar; a square 2-pixel Ring border
// inside rect.
void pickerChecker(gfx::Canvas& canvas, gfx::Rect rect, const gfx::Theme& theme);
// The saturation-and-brightness square of a hue (degrees): white to the pure
// hue across, darkened to black downwards.
void pickerSquare(gfx::Canvas& canvas, gfx::Rect rect, float hue);
// The hue bar: six gradient bands, band i from hue 60·i to 60·(i + 1).
void pickerHueBar(gfx::Canvas& canvas, gfx::Rect rect);
void pickerHandle(gfx::Canvas& canvas, gfx::Point centre, const gfx::Theme& theme);
void pickerBarHandle(gfx::Canvas& canvas, bool focused, gfx::Rect bar, float fraction,
                     const gfx::Theme& theme);
void pickerFocusRing(gfx::Canvas& canvas, gfx::Rect rect, const gfx::Theme& theme);

}  // namespace nodra::components
