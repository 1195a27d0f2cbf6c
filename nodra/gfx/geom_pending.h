// Geometry and colour values the vector code works in, until the canvas's own
// value types replace this header.
#pragma once

namespace nodra::gfx {

struct Point {
  float X = 0;
  float Y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  float X = 0;
  float Y = 0;
  float Width = 0;
  float Height = 0;
};

struct Color {
  float Red = 0;
  float Green = 0;
  float Blue = 0;
  float Alpha = 0;
  bool operator==(const Color&) const = default;
};

}  // namespace nodra::gfx
