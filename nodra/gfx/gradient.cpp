#include "nodra/gfx/gradient.h"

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
    if ((a <= 0) != (b <= 0) || (a >= 0) != (b >= 0)) {
      const float f = a / (a - b);
      x = Point{v.X + (w.X - v.X) * f, v.Y + (w.Y - v.Y) * f};
    }
    if (a <= 0) {
      lower.add(v, flags[i]);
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

}  // namespace nodra::gfx
