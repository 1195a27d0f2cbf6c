/*
 * Shades recorded triangles with a linear gradient by giving each corner its own colour.
 * newGradientAxis reduces the gradient to a linear function t over canvas coordinates.
 * Canvas::shadeGradient then takes back the triangles from a start index on, cuts each along t = 0
 * and t = 1 through GradientPolygon::split, and records the coloured pieces in their place.
 */
#include "nodra/gfx/gradient.h"

#include "nodra/gfx/canvas.h"

namespace nodra::gfx {

Color LinearGradient::At(float t) const {
  if (t <= 0) return From;
  if (t >= 1) return To;
  return Color{From.Red + (To.Red - From.Red) * t, From.Green + (To.Green - From.Green) * t,
               From.Blue + (To.Blue - From.Blue) * t, From.Alpha + (To.Alpha - From.Alpha) * t};
}

Color fade(Color c, float alpha) {
  c.Alpha *= alpha;
  return c;
}

void GradientAxis::vertexT(Point p0, Point p1, Point p2, float out[3]) const {
  const Point ps[3] = {p0, p1, p2};
  for (int i = 0; i < 3; i++) {
    float v = t(ps[i]);
    // Values far outside are clamped too: a piece lying wholly before Start gets three zeros,
    // which colorize turns into one flat colour.
    if (v < 0.0001f) v = 0;
    if (v > 0.9999f) v = 1;
    out[i] = v;
  }
}

GradientAxis newGradientAxis(const LinearGradient& g, Point units, Rect box) {
  GradientAxis axis;
  axis.origin = Point{box.X + units.X * g.Start.X, box.Y + units.Y * g.Start.Y};
  const float vx = units.X * (g.End.X - g.Start.X);
  const float vy = units.Y * (g.End.Y - g.Start.Y);
  const float len2 = vx * vx + vy * vy;
  // Dividing by the squared length makes t reach 1 at End: a vector (4, 0) gives dx = 4 / 16, and
  // 4 * 0.25 = 1. A length near 0 would blow up the division.
  if (len2 > 0.000000000001f) {
    axis.dx = vx / len2;
    axis.dy = vy / len2;
  } else {
    axis.base = 1;
  }
  return axis;
}

void GradientPolygon::split(const GradientAxis& axis, float c, GradientPolygon& lower,
                            GradientPolygon& upper) const {
  lower.count = upper.count = 0;
  for (int i = 0; i < count; i++) {
    const Point v = points[i], w = points[(i + 1) % count];
    const float a = axis.t(v) - c, b = axis.t(w) - c;
    Point x;
    // True also when just one end lies on the line; f is then 0 or 1. With both ends on it the
    // test fails, so a - b is never 0 here.
    if ((a <= 0) != (b <= 0) || (a >= 0) != (b >= 0)) {
      const float f = a / (a - b);
      x = Point{v.X + (w.X - v.X) * f, v.Y + (w.Y - v.Y) * f};
    }
    if (a <= 0) {
      lower.add(v, flags[i]);
      // The edge leaving x runs along the cut, so it is not an outline edge and gets no flag.
      if (b > 0) lower.add(x, false);
    } else if (b <= 0) {
      lower.add(x, flags[i]);
    }
    if (a >= 0) {
      upper.add(v, flags[i]);
      if (b < 0) upper.add(x, false);
    } else if (b >= 0) {
      upper.add(x, flags[i]);
    }
  }
}

void colorize(Triangle& tri, const LinearGradient& g, float alpha, float t0, float t1, float t2) {
  tri.Color = fade(g.At(t0), alpha);
  tri.Shaded = t1 != t0 || t2 != t0;
  if (tri.Shaded) tri.Shade = {fade(g.At(t1), alpha), fade(g.At(t2), alpha)};
}

void Canvas::shadeGradient(size_t start, const LinearGradient& gradient, const GradientAxis& axis,
                           float alpha) {
  // Copied out first, because one source can yield several pieces and writing them into the same
  // list would overwrite triangles not yet read.
  gradientSource_.clear();
  for (size_t i = start; i < frame_.triangles.size(); i++) {
    gradientSource_.push_back(frame_.triangles[i]);
  }
  frame_.triangles.Truncate(start);
  for (const gfx::Triangle& source : gradientSource_) {
    axis.each(source.EdgeMask, source.Points[0], source.Points[1], source.Points[2],
              [&](uint8_t mask, Point a, Point b, Point c) {
                gfx::Triangle piece = source;  // same layer, clip, coverage and order
                piece.Points = {a, b, c};
                piece.EdgeMask = mask;
                float t[3];
                axis.vertexT(a, b, c, t);
                colorize(piece, gradient, alpha, t[0], t[1], t[2]);
                if (visible(piece)) frame_.triangles.push_back(piece);
              });
  }
}

}  // namespace nodra::gfx
