// A painted icon: the coloured triangles one cached icon call paints, relative
// to the corner of the icon's box, in paint order.
//
// One list serves every holder: the canvas's paint cache, the icon runs of its
// triangle list, a kept icon, the frame builder's memo and the retained
// scene's icon node (which takes the triangles alone, PaintedTriangles, and
// the instance store a raw view of them while that node lives). A list is
// immutable once made and shared by reference counting, so a cache flush or a
// replaced entry drops one reference and never the storage a reader still
// holds.
//
// Units: logical pixels; colours straight, as the canvas records them. Plain
// values, no locking (the lists are made and read on one user-interface
// thread; a finished list is never written again).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "nodra/gfx/geometry.h"

namespace nodra::gfx {

// One triangle of a painted icon. When Shaded, Color is the colour at
// Points[0] and the list's ShadeOf the colours at Points[1] and Points[2];
// EdgeMask as a Triangle's.
struct PaintedTriangle {
  std::array<Point, 3> Points{};
  gfx::Color Color;
  bool Shaded = false;
  uint8_t EdgeMask = 0;
  bool operator==(const PaintedTriangle&) const = default;
};

using PaintedShade = std::array<gfx::Color, 2>;

// The triangles alone: what the scene's icon node shows at its origin.
// Only gradient layers shade, so the shades are kept beside the triangles,
// one per triangle when any triangle is shaded and none otherwise.
struct PaintedTriangles {
  std::vector<PaintedTriangle> Triangles;
  std::vector<PaintedShade> Shades;

  // Triangle i's shade: zero colours when the list has no shades.
  PaintedShade ShadeOf(size_t i) const { return Shades.empty() ? PaintedShade{} : Shades[i]; }
  // Appends t with shade (its colours zero when t is not shaded).
  void Append(const PaintedTriangle& t, const PaintedShade& shade) {
    if (t.Shaded || !Shades.empty()) {
      Shades.resize(Triangles.size());  // zero shades for the triangles before the first shaded one
      Shades.push_back(shade);
    }
    Triangles.push_back(t);
  }
  bool operator==(const PaintedTriangles&) const = default;
};

// The triangles with the layer and clip snapshot every one of them was
// painted under (a Triangle's Layer, HasClip and ClipOf).
struct PaintedIcon : PaintedTriangles {
  uint16_t Layer = 0;
  bool HasClip = false;
  Rect ClipOf;
  size_t size() const { return Triangles.size(); }
};

using PaintedIconList = std::shared_ptr<const PaintedIcon>;

}  // namespace nodra::gfx
