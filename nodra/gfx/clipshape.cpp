// Convex clip shapes: building icon clip shapes and cutting triangles.
#include "nodra/gfx/clipshape.h"

#include <cmath>
#include <numbers>

namespace nodra::gfx {

double iconClipShape::signedArea() const {
  double sum = 0;
  for (int i = 0; i < count; i++) {
    const Point a = points[i], b = points[(i + 1) % count];
    sum += double(a.X) * b.Y - double(b.X) * a.Y;
  }
  return sum;
}

iconClipCrossing iconClipIntersection(Point a, Point b, Point s, Point e) {
  const double dx = double(b.X) - a.X, dy = double(b.Y) - a.Y;
  const double den = dy * (double(e.X) - s.X) - dx * (double(e.Y) - s.Y);
  if (std::abs(den) < 0.000000001) return {s, 0};
  const double u = (dy * (double(a.X) - s.X) - (double(a.Y) - s.Y) * dx) / den;
  return {Point{float(s.X + (double(e.X) - s.X) * u), float(s.Y + (double(e.Y) - s.Y) * u)}, u};
}

ClipWeights iconClipWeights(const ClipWeights& s, const ClipWeights& e, double u) {
  return {s[0] + (e[0] - s[0]) * u, s[1] + (e[1] - s[1]) * u, s[2] + (e[2] - s[2]) * u};
}

bool clipFiniteArea(Point a, Point b, Point c) {
  return std::isfinite(a.X) && std::isfinite(a.Y) && std::isfinite(b.X) && std::isfinite(b.Y) &&
         std::isfinite(c.X) && std::isfinite(c.Y);
}

bool samePoint(Point a, Point b) {
  return std::abs(a.X - b.X) < 0.0001f && std::abs(a.Y - b.Y) < 0.0001f;
}

bool cutIconClipPolygon(const iconClipShape& shape, uint8_t mask, Point p0, Point p1, Point p2,
                        iconClipPolygon& out, uint8_t& base) {
  if (!shape.clips()) return false;
  const double area = shape.signedArea();
  if (area == 0) return false;
  const double o = area < 0 ? -1 : 1;
  // Two polygons used in turn; out is one of them so that the result needs
  // no copy at the end.
  iconClipPolygon other;
  iconClipPolygon* cur = &out;
  iconClipPolygon* next = &other;
  cur->count = 0;
  cur->add({p0, (mask & 1) != 0, {1, 0, 0}});
  cur->add({p1, (mask & 2) != 0, {0, 1, 0}});
  cur->add({p2, (mask & 4) != 0, {0, 0, 1}});
  bool all_inside = true;
  for (int i = 0; i < shape.count && cur->count > 0; i++) {
    const Point a = shape.points[i], b = shape.points[(i + 1) % shape.count];
    // A side shorter than the point tolerance has no reliable direction: the
    // float rounding of a pill's straight side (radius at half the height)
    // can leave one an ulp long pointing backwards, whose half-plane would
    // hide everything. Its neighbours bound the shape there anyway.
    if (samePoint(a, b)) continue;
    const double dx = double(b.X) - a.X, dy = double(b.Y) - a.Y;
    const auto inside = [&](Point v) {
      return (dx * (double(v.Y) - a.Y) - dy * (double(v.X) - a.X)) * o >= -0.00001;
    };
    next->count = 0;
    for (int j = 0; j < cur->count; j++) {
      const iconClipVertex& s = cur->vertices[j];
      const iconClipVertex& e = cur->vertices[(j + 1) % cur->count];
      const bool s_in = inside(s.point);
      if (!s_in) all_inside = false;
      const bool e_in = inside(e.point);
      if (s_in) next->add(s);
      if (s_in != e_in) {
        const iconClipCrossing x = iconClipIntersection(a, b, s.point, e.point);
        // Leaving: the edge that follows runs along the clip boundary;
        // entering: it is the rest of the source edge.
        next->add({x.point, s_in ? false : s.flag, iconClipWeights(s.weights, e.weights, x.u)});
      }
    }
    std::swap(cur, next);
  }
  if (cur != &out) out = *cur;
  base = all_inside ? uint8_t(mask & ~7) : 0;
  return out.count > 0;
}

iconClipShape iconClipShapeAt(const IconClip& clip, iconUnits units,
                              const iconPlacement& placement) {
  iconClipShape shape;
  const Rect r = clip.Bounds;
  if (r.Width <= 0 || r.Height <= 0) return shape;
  const float radius = std::min(std::max(clip.Radius, 0.0f), 0.5f * std::min(r.Width, r.Height));
  const auto put = [&](Point p) { shape.add(placement.apply(units.point(p))); };
  if (radius <= 0) {
    put({r.X, r.Y});
    put({r.X + r.Width, r.Y});
    put({r.X + r.Width, r.Y + r.Height});
    put({r.X, r.Y + r.Height});
    return shape;
  }
  constexpr double kPi = std::numbers::pi;
  const Point centres[4] = {{r.X + r.Width - radius, r.Y + radius},
                            {r.X + r.Width - radius, r.Y + r.Height - radius},
                            {r.X + radius, r.Y + r.Height - radius},
                            {r.X + radius, r.Y + radius}};
  const double starts[4] = {-kPi / 2, 0, kPi / 2, kPi};
  for (int k = 0; k < 4; k++) {
    for (int j = 0; j <= 6; j++) {
      const double angle = starts[k] + j * (kPi / 2) / 6;
      put({float(centres[k].X + radius * std::cos(angle)),
           float(centres[k].Y + radius * std::sin(angle))});
    }
  }
  return shape;
}

}  // namespace nodra::gfx
