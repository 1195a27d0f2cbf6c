// Geometry and colour values of the canvas: points, sizes, rectangles, insets
// and colours.
//
// Units: logical pixels of the window (device pixels divided by the window's
// pixel scale), as 32-bit floats. Colours are straight (not premultiplied)
// channels from 0 to 1. All of these are plain values, copied freely and safe
// to use from any thread.
#pragma once

#include <algorithm>

namespace nodra::gfx {

struct Point {
  float X = 0;
  float Y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  float Width = 0;
  float Height = 0;
  bool operator==(const Size&) const = default;
};

// A box; the right edge is X + Width and the bottom edge Y + Height.
struct Rect {
  float X = 0;
  float Y = 0;
  float Width = 0;
  float Height = 0;

  // The box moved in by d on every side; width and height never go below 0.
  Rect Inset(float d) const {
    return {X + d, Y + d, std::max(Width - 2 * d, 0.0f), std::max(Height - 2 * d, 0.0f)};
  }
  bool operator==(const Rect&) const = default;
};

struct Insets {
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
  float Left = 0;
  bool operator==(const Insets&) const = default;
};

// Straight-alpha colour, channels 0 to 1. The all-zero colour means "no colour"
// wherever an operation tests for one.
struct Color {
  float Red = 0;
  float Green = 0;
  float Blue = 0;
  float Alpha = 0;

  // Toward other by t (clamped): blends premultiplied values, so mixing
  // toward a transparent colour fades without darkening (motion.cpp).
  Color Mix(Color other, float t) const;
  // This colour composited over lower (motion.cpp).
  Color Over(Color lower) const;
  bool operator==(const Color&) const = default;
};

}  // namespace nodra::gfx
