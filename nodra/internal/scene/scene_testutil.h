// Painted icon triangles written with the scene's own points and colours,
// and those values read back, for the tests of the scene and its readers.
#pragma once

#include <array>
#include <cstdint>

#include "nodra/internal/scene/scene.h"

namespace nodra::scene {

inline gfx::Color ToPaint(Color c) { return {c.Red, c.Green, c.Blue, c.Alpha}; }
inline Color FromPaint(gfx::Color c) { return {c.Red, c.Green, c.Blue, c.Alpha}; }

// An unshaded triangle.
inline PaintedTriangle PaintedOf(const std::array<Point, 3>& points, Color color, uint8_t edges) {
  PaintedTriangle t;
  for (size_t i = 0; i < 3; ++i) t.Points[i] = {points[i].X, points[i].Y};
  t.Color = ToPaint(color);
  t.EdgeMask = edges;
  return t;
}

// Appends a triangle with its shade to p.
inline void AddPainted(Painted& p, const std::array<Point, 3>& points, Color color, Shade shade,
                       uint8_t edges) {
  PaintedTriangle t = PaintedOf(points, color, edges);
  t.Shaded = shade.On;
  p.Append(t, {ToPaint(shade.Colors[0]), ToPaint(shade.Colors[1])});
}

// The shade a record made of p's triangle i carries ({} when it is not
// shaded).
inline Shade ShadeOf(const Painted& p, size_t i) {
  if (!p.Triangles[i].Shaded) return {};
  const auto [b, c] = p.ShadeOf(i);
  return {{FromPaint(b), FromPaint(c)}, true};
}

}  // namespace nodra::scene
