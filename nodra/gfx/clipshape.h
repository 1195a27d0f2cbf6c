// Convex clip shapes: small convex polygons in canvas coordinates against
// which single triangles are cut exactly on the CPU before they are recorded.
//
// Icons clip with them to a rectangle or rounded rectangle that turns and
// scales with the icon; rounded clips of the canvas cut rectangles and
// triangles that reach their corners with the same cut. A cut keeps, for
// every corner of every piece, its barycentric weights within the source
// triangle (so per-vertex data such as gradient parameters can be carried
// over) and which piece edges are parts of the source's anti-aliased edges.
//
// Units: canvas coordinates (logical pixels); shapes of icon clips are built
// from icon units. The cut runs in double precision; points are stored as
// floats. Edge masks are those of Triangle (primitives.h).
//
// Threading: pure computation on values, any thread. Nothing allocates: the
// shape and the working polygons are fixed arrays on the stack and each piece
// is handed to the consumer as it is made.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "nodra/gfx/geometry.h"

namespace nodra::gfx {

// A rectangle, optionally rounded, in icon units that clips an icon and is
// transformed with it.
struct IconClip {
  Rect Bounds;
  float Radius = 0;
};

// Canvas units per icon unit for a target box.
struct iconUnits {
  float ux = 0;
  float uy = 0;
  Point point(Point p) const { return {p.X * ux, p.Y * uy}; }
};

// An origin, a linear map (a, b, c, d) and a translation: maps a point given
// relative to the target box's top-left corner to canvas coordinates.
struct iconPlacement {
  Point origin;
  float a = 1, b = 0, c = 0, d = 1;
  float tx = 0, ty = 0;

  Point apply(Point p) const {
    return {a * p.X + c * p.Y + origin.X + tx, b * p.X + d * p.Y + origin.Y + ty};
  }
};

// Barycentric weights of a point within the source triangle of a cut.
using ClipWeights = std::array<double, 3>;

// Up to 40 points in order around a convex polygon, either orientation.
// Points beyond the 40th are not stored.
struct iconClipShape {
  static constexpr int kCapacity = 40;
  std::array<Point, kCapacity> points{};
  int count = 0;

  void add(Point p) {
    if (count < kCapacity) points[count++] = p;
  }
  // Whether the shape can clip anything (at least three points).
  bool clips() const { return count >= 3; }
  // Twice the signed area, in double precision.
  double signedArea() const;
  // Cuts one triangle and hands each piece to sink(mask, points, weights) in
  // order; nothing when the triangle lies wholly outside, the shape has fewer
  // than three points or no area.
  template <typename Sink>
  void eachTriangle(uint8_t mask, Point p0, Point p1, Point p2, Sink&& sink) const;
};

// One vertex of a working polygon: its point, whether the edge leaving it is
// part of an anti-aliased source edge, and its weights.
struct iconClipVertex {
  Point point;
  bool flag = false;
  ClipWeights weights{};
};

// The working polygon of one cut. A convex shape of n points adds at most n
// vertices to a triangle, so the polygon holds the shape's capacity plus 3
// and never drops a vertex; additions beyond that are dropped.
struct iconClipPolygon {
  static constexpr int kCapacity = iconClipShape::kCapacity + 8;
  std::array<iconClipVertex, kCapacity> vertices;
  int count = 0;

  void add(const iconClipVertex& v) {
    if (count < kCapacity) vertices[count++] = v;
  }
};

// The crossing of segment S→E with the line through A→B: the point and its
// parameter u along S→E (S itself with u 0 when the two are parallel).
struct iconClipCrossing {
  Point point;
  double u = 0;
};
iconClipCrossing iconClipIntersection(Point a, Point b, Point s, Point e);
// The weights of the crossing: s + (e − s)·u.
ClipWeights iconClipWeights(const ClipWeights& s, const ClipWeights& e, double u);
// Whether all six coordinates are finite.
bool clipFiniteArea(Point a, Point b, Point c);
// Both coordinate differences below 0.0001.
bool samePoint(Point a, Point b);

// Sutherland-Hodgman of one triangle against a convex shape, into out; the
// mask of its edges and the base mask for the pieces (the bits from 8 up when
// wholly inside, else 0). False when nothing is left to emit.
bool cutIconClipPolygon(const iconClipShape& shape, uint8_t mask, Point p0, Point p1, Point p2,
                        iconClipPolygon& out, uint8_t& base);

// Emits a polygon as a fan of triangles: drops repeated points, skips non
// finite and sliver triangles, and sets each piece's outline bits from the
// vertex flags. The polygon is changed in place.
template <typename Sink>
void emitIconClipTriangles(iconClipPolygon& polygon, uint8_t base, Sink&& sink) {
  int n = 0;
  auto& v = polygon.vertices;
  for (int i = 0; i < polygon.count; i++) {
    const int next = (i + 1) % polygon.count;
    if (samePoint(v[i].point, v[next].point)) continue;
    v[n++] = v[i];
  }
  if (n < 3) return;
  const Point o = v[0].point;
  for (int k = 1; k <= n - 2; k++) {
    const Point pk = v[k].point, pn = v[k + 1].point;
    if (!clipFiniteArea(o, pk, pn)) continue;
    const double area = (double(pn.Y) - o.Y) * (double(pk.X) - o.X) -
                        (double(pn.X) - o.X) * (double(pk.Y) - o.Y);
    if (!(std::abs(area) >= 0.00001)) continue;
    uint8_t mask = base;
    if (k == 1 && v[0].flag) mask |= 1;
    if (v[k].flag) mask |= 2;
    if (k == n - 2 && v[n - 1].flag) mask |= 4;
    const std::array<Point, 3> points{o, pk, pn};
    const std::array<ClipWeights, 3> weights{v[0].weights, v[k].weights, v[k + 1].weights};
    sink(mask, points, weights);
  }
}

template <typename Sink>
void iconClipShape::eachTriangle(uint8_t mask, Point p0, Point p1, Point p2, Sink&& sink) const {
  iconClipPolygon polygon;
  uint8_t base = 0;
  if (!cutIconClipPolygon(*this, mask, p0, p1, p2, polygon, base)) return;
  emitIconClipTriangles(polygon, base, sink);
}

// The shape of an icon clip: its rectangle, or its rounded rectangle sampled
// at 7 angles per corner, in icon units scaled by units and placed; empty
// when the clip has no area.
iconClipShape iconClipShapeAt(const IconClip& clip, iconUnits units, const iconPlacement& placement);

}  // namespace nodra::gfx
