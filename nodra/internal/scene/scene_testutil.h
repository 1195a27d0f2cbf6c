// Painted icon triangles written with the scene's own points and colours,
// and those values read back, for the tests of the scene and its readers.
#pragma once

#include <array>
#include <cstdint>

#include "nodra/internal/scene/scene.h"

namespace nodra::scene {

inline gfx::Color ToPaint(Color c) { return {c.Red, c.Green, c.Blue, c.Alpha}; }
inline Color FromPaint(gfx::Color c) { return {c.Red, c.Green, c.Blue, c.Alpha}; }

inline PaintedTriangle PaintedOf(const std::array<Point, 3>& points, Color color, Shade shade,
                                 uint8_t edges) {
  PaintedTriangle t;
  for (size_t i = 0; i < 3; ++i) t.Points[i] = {points[i].X, points[i].Y};
  t.Color = ToPaint(color);
  t.Shade = {ToPaint(shade.Colors[0]), ToPaint(shade.Colors[1])};
  t.Shaded = shade.On;
  t.EdgeMask = edges;
  return t;
}

// The shade a record made of t carries ({} when t is not shaded).
inline Shade ShadeOf(const PaintedTriangle& t) {
  if (!t.Shaded) return {};
  return {{FromPaint(t.Shade[0]), FromPaint(t.Shade[1])}, true};
}

}  // namespace nodra::scene
