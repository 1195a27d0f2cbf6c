// The colour swatch: a round chip showing one colour, chosen like a radio
// button. A ring (Foreground when chosen, Ring when hovered or focused)
// around a gap in the background and the colour disc; a flush swatch drops
// the gap. A transparent colour shows Muted crossed by the "none" stroke.
//
// BeginColorSwatch makes a ColorSwatch value; each value method returns a
// changed copy (on a temporary it changes the temporary). The label is a
// view that must outlive Paint.
//
// Units: logical pixels. User-interface thread only.
#pragma once

#include <string_view>
#include <utility>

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

}  // namespace nodra::components
