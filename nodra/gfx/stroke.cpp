#include "nodra/gfx/stroke.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nodra/gfx/path.h"

namespace nodra::gfx {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr float kSamePoint = 1e-4f;

float Length(float dx, float dy) { return float(std::hypot(double(dx), double(dy))); }

bool Near(Point a, Point b) { return Length(a.X - b.X, a.Y - b.Y) < kSamePoint; }

}  // namespace

std::vector<Point>& mergeCollinear(std::vector<Point>& dst, std::span<const Point> points,
                                   bool closed, float tolerance) {
  const size_t start = dst.size();
  const size_t n = points.size();
  for (size_t i = 0; i < n; i++) {
    const Point p = points[i];
    if (dst.size() == start) {
      dst.push_back(p);
      continue;
    }
    Point neighbour;
    if (i + 1 < n) {
      neighbour = points[i + 1];
    } else if (closed) {
      neighbour = points[0];
    } else {
      dst.push_back(p);  // the end of an open contour stays
      continue;
    }
    const Point k = dst.back();
    if (Near(k, neighbour) || distanceToLine(p, k, neighbour) > tolerance) dst.push_back(p);
  }
  if (closed && dst.size() - start > 1 && Near(dst.back(), dst[start])) dst.pop_back();
  return dst;
}

Point direction(Point a, Point b) {
  const float dx = b.X - a.X, dy = b.Y - a.Y;
  const float len = Length(dx, dy);
  if (len == 0) return Point{};
  return Point{dx / len, dy / len};
}

std::optional<Point> intersectLines(Point p, Point d1, Point q, Point d2) {
  const float den = d1.X * d2.Y - d1.Y * d2.X;
  if (std::abs(den) < 1e-6f) return std::nullopt;
  const float t = ((q.X - p.X) * d2.Y - (q.Y - p.Y) * d2.X) / den;
  return Point{p.X + d1.X * t, p.Y + d1.Y * t};
}

int arcSegments(float radius, double sweep) {
  if (radius <= 0.06f) return 1;
  const double step = 2 * (kPi / 2 - std::asin(std::clamp(1 - 0.06 / radius, -1.0, 1.0)));
  if (!(step > 0)) return 1;
  const double k = std::ceil(std::abs(sweep) / step);
  if (!(k >= 1)) return 1;
  return k > 64 ? 64 : int(k);
}

std::vector<Point>& appendArcSweep(std::vector<Point>& list, Point centre, float radius, double a0,
                                   double a1, std::optional<double> through) {
  if (!(radius > 0)) return list;
  double sweep = a1 - a0;
  if (!std::isfinite(sweep)) return list;
  while (sweep > kPi) sweep -= 2 * kPi;
  while (sweep < -kPi) sweep += 2 * kPi;
  if (through && std::cos(a0 + sweep / 2 - *through) < 0) {
    sweep = sweep > 0 ? sweep - 2 * kPi : sweep + 2 * kPi;
  }
  const int k = arcSegments(radius, sweep);
  for (int i = 1; i < k; i++) {
    const double a = a0 + sweep * i / k;
    list.push_back(
        Point{float(centre.X + radius * std::cos(a)), float(centre.Y + radius * std::sin(a))});
  }
  return list;
}

std::vector<Point>& appendJoinArc(std::vector<Point>& list, Point centre, Point from, Point to) {
  const float r = Length(from.X - centre.X, from.Y - centre.Y);
  const double a0 = std::atan2(double(from.Y - centre.Y), double(from.X - centre.X));
  const double a1 = std::atan2(double(to.Y - centre.Y), double(to.X - centre.X));
  return appendArcSweep(list, centre, r, a0, a1, std::nullopt);
}

}  // namespace nodra::gfx
