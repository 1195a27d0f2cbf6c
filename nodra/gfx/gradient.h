// Linear gradients drawn with per-vertex colours.
//
// A gradient's parameter t runs from 0 at Start to 1 at End and is constant
// along lines perpendicular to the gradient vector; colours are held constant
// beyond either end. Triangles that straddle t = 0 or t = 1 are split along
// those lines (GradientAxis::each) so that the renderer's linear
// interpolation of three vertex colours is exact on every piece.
//
// Units: Start and End are in the units of the geometry the gradient shades
// (a path's view units); the axis works in canvas coordinates (logical
// pixels). All of it is pure computation without allocation: polygons are
// fixed arrays of 8 and pieces go straight to the consumer.
#pragma once

#include <cmath>
#include <cstdint>

#include "nodra/gfx/geometry.h"
#include "nodra/gfx/primitives.h"

namespace nodra::gfx {

struct LinearGradient {
  Point Start;
  Point End;
  Color From;  // at Start
  Color To;    // at End

  // The colour at parameter t: From at or below 0, To at or above 1, each
  // channel interpolated in between.
  Color At(float t) const;
};

// The colour with its alpha multiplied by alpha.
Color fade(Color c, float alpha);

// Colours a triangle from the gradient parameters of its three points, faded
// by alpha: flat (Shaded false) when all three are equal.
void colorize(Triangle& tri, const LinearGradient& g, float alpha, float t0, float t1, float t2);

// The gradient parameter over canvas coordinates: t(p) = (p - origin) . dir +
// base, with dir the gradient vector divided by its squared length.
struct GradientAxis {
  Point origin;
  float dx = 0;
  float dy = 0;
  float base = 0;

  float t(Point p) const { return (p.X - origin.X) * dx + (p.Y - origin.Y) * dy + base; }

  // The parameters of three points, snapped to 0 below 0.0001 and to 1 above
  // 0.9999 so that vertices on the band's edges get the exact end colours.
  void vertexT(Point p0, Point p1, Point p2, float out[3]) const;

  // Hands the triangle (mask, p0, p1, p2) to consume(mask, a, b, c) whole
  // when it does not cross t = 0 or t = 1, else the pieces it splits into:
  // below 0, between, above 1, in that order. Pieces carry only the three low
  // mask bits; their new inner edges carry none.
  template <typename Consumer>
  void each(uint8_t mask, Point p0, Point p1, Point p2, Consumer&& consume) const;
};

// The axis of gradient g over geometry drawn with units (ux, uy) canvas units
// per geometry unit, whose origin is box's corner. A gradient whose ends
// coincide gets direction 0 and base 1: it shows To everywhere.
GradientAxis newGradientAxis(const LinearGradient& g, Point units, Rect box);

// The working polygon of a split: up to 8 vertices, each with the flag of the
// anti-aliased edge that leaves it. Additions beyond 8 are dropped.
struct GradientPolygon {
  Point points[8];
  bool flags[8] = {};
  int count = 0;

  void add(Point p, bool flag) {
    if (count < 8) {
      points[count] = p;
      flags[count] = flag;
      count++;
    }
  }

  // The parts where t <= c and where t >= c; a vertex on the line goes into
  // both.
  void split(const GradientAxis& axis, float c, GradientPolygon& lower,
             GradientPolygon& upper) const;

  // Fans the polygon into triangles for consume(mask, a, b, c), dropping
  // repeated vertices and slivers.
  template <typename Consumer>
  void emitTriangles(Consumer&& consume);
};

template <typename Consumer>
void GradientPolygon::emitTriangles(Consumer&& consume) {
  const auto same = [](Point a, Point b) {
    return std::abs(a.X - b.X) < 0.0001f && std::abs(a.Y - b.Y) < 0.0001f;
  };
  int n = 0;
  for (int i = 0; i < count; i++) {
    if (same(points[i], points[(i + 1) % count])) continue;
    points[n] = points[i];
    flags[n] = flags[i];
    n++;
  }
  count = n;
  if (n < 3) return;
  const Point v0 = points[0];
  for (int k = 1; k <= n - 2; k++) {
    const Point a = points[k], b = points[k + 1];
    const float cross = (b.Y - v0.Y) * (a.X - v0.X) - (b.X - v0.X) * (a.Y - v0.Y);
    if (std::abs(cross) < 0.00001f) continue;
    uint8_t mask = 0;
    if (k == 1 && flags[0]) mask |= 1;
    if (flags[k]) mask |= 2;
    if (k == n - 2 && flags[n - 1]) mask |= 4;
    consume(mask, v0, a, b);
  }
}

template <typename Consumer>
void GradientAxis::each(uint8_t mask, Point p0, Point p1, Point p2, Consumer&& consume) const {
  const float t0 = t(p0), t1 = t(p1), t2 = t(p2);
  const float lo = std::fmin(t0, std::fmin(t1, t2));
  const float hi = std::fmax(t0, std::fmax(t1, t2));
  if ((lo >= 0 && hi <= 1) || hi <= 0 || lo >= 1) {
    consume(mask, p0, p1, p2);
    return;
  }
  GradientPolygon tri;
  tri.add(p0, (mask & 1) != 0);
  tri.add(p1, (mask & 2) != 0);
  tri.add(p2, (mask & 4) != 0);
  GradientPolygon below, rest, middle, above;
  tri.split(*this, 0, below, rest);
  rest.split(*this, 1, middle, above);
  below.emitTriangles(consume);
  middle.emitTriangles(consume);
  above.emitTriangles(consume);
}

}  // namespace nodra::gfx
