// For the tests of the vector code on the canvas: access to the contour set,
// path command shorthands and measures of recorded triangles.
#pragma once

#include <cmath>
#include <span>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/path.h"
#include "nodra/gfx/stroke.h"

namespace nodra::gfx {

struct PathsTestAccess {
  static const std::vector<Point>& points(const Canvas& c) { return c.pathPoints_; }
  static const std::vector<int32_t>& ends(const Canvas& c) { return c.contourEnds_; }
  static const std::vector<uint8_t>& closed(const Canvas& c) { return c.contourClosed_; }
  // Replaces the contour set with one contour, as the dashed outline does.
  static void setContour(Canvas& c, std::span<const Point> points, bool closed) {
    c.pathPoints_.assign(points.begin(), points.end());
    c.contourEnds_.assign(1, int32_t(points.size()));
    c.contourClosed_.assign(1, closed ? 1 : 0);
  }
  static void addContour(Canvas& c, std::span<const Point> points, bool closed) {
    c.pathPoints_.insert(c.pathPoints_.end(), points.begin(), points.end());
    c.contourEnds_.push_back(int32_t(c.pathPoints_.size()));
    c.contourClosed_.push_back(closed ? 1 : 0);
  }
  // The translucent stroke's outline as one polygon (an open contour: side
  // A, end cap, side B reversed, start cap; a closed one: the larger side
  // with the other as its hole), ear-clipped whole: the reference for the
  // band that strokeContour cuts piece by piece.
  static void earClipOutline(Canvas& c, std::span<const Point> points, bool closed, StrokeCap cap,
                             StrokeJoin join, float hw, Color colour) {
    std::vector<Point> a, b, ring;
    c.offsetSide(a, points, closed, 1, hw, join);
    c.offsetSide(b, points, closed, -1, hw, join);
    c.ringPoints_.clear();
    c.ringEnds_.clear();
    if (closed) {
      const auto area = [](std::span<const Point> r) {
        double sum = 0;
        for (size_t i = 0; i < r.size(); i++) {
          const Point p = r[i], q = r[(i + 1) % r.size()];
          sum += double(p.X) * q.Y - double(p.Y) * q.X;
        }
        return std::abs(float(sum / 2));
      };
      const bool a_outer = area(a) >= area(b);
      c.addRing(a_outer ? a : b);
      c.addRing(a_outer ? b : a, /*reversed=*/true);
    } else {
      const size_t n = points.size();
      ring = a;
      const Point end_dir = direction(points[n - 2], points[n - 1]);
      c.appendCap(ring, cap, points[n - 1], end_dir, a.back(), b.back(), hw);
      ring.insert(ring.end(), b.rbegin(), b.rend());
      c.appendCap(ring, cap, points[0], direction(points[1], points[0]), b.front(), a.front(), hw);
      c.addRing(ring);
    }
    c.earClipRings(colour);
  }
  static void clearContours(Canvas& c) {
    c.pathPoints_.clear();
    c.contourEnds_.clear();
    c.contourClosed_.clear();
  }
};

namespace testing {

inline PathCommand Move(float x, float y) { return {PathCommandKind::kMove, {x, y}, {}, {}}; }
inline PathCommand Line(float x, float y) { return {PathCommandKind::kLine, {x, y}, {}, {}}; }
inline PathCommand Quad(float cx, float cy, float x, float y) {
  return {PathCommandKind::kQuadratic, {x, y}, {cx, cy}, {}};
}
inline PathCommand Cubic(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  return {PathCommandKind::kCubic, {x, y}, {c1x, c1y}, {c2x, c2y}};
}
inline PathCommand Close() { return {PathCommandKind::kClose, {}, {}, {}}; }

// A closed polygon as path commands.
inline void AddPolygon(std::vector<PathCommand>& cmds, std::span<const Point> ring) {
  for (size_t i = 0; i < ring.size(); i++) {
    cmds.push_back(i == 0 ? Move(ring[i].X, ring[i].Y) : Line(ring[i].X, ring[i].Y));
  }
  cmds.push_back(Close());
}

inline double Area(const Triangle& t) {
  const Point a = t.Points[0], b = t.Points[1], c = t.Points[2];
  return std::abs((double(b.X) - a.X) * (double(c.Y) - a.Y) -
                  (double(c.X) - a.X) * (double(b.Y) - a.Y)) /
         2;
}

inline double TotalArea(std::span<const Triangle> tris) {
  double sum = 0;
  for (const Triangle& t : tris) sum += Area(t);
  return sum;
}

inline std::vector<int> Masks(std::span<const Triangle> tris) {
  std::vector<int> out;
  for (const Triangle& t : tris) out.push_back(t.EdgeMask);
  return out;
}

// Whether p lies strictly inside t (more than eps from every edge).
inline bool Inside(const Triangle& t, Point p, double eps = 1e-6) {
  const auto edge = [&](Point a, Point b) {
    return ((double(b.X) - a.X) * (double(p.Y) - a.Y) - (double(b.Y) - a.Y) * (double(p.X) - a.X)) /
           std::hypot(double(b.X) - a.X, double(b.Y) - a.Y);
  };
  const double d0 = edge(t.Points[0], t.Points[1]), d1 = edge(t.Points[1], t.Points[2]),
               d2 = edge(t.Points[2], t.Points[0]);
  return (d0 > eps && d1 > eps && d2 > eps) || (d0 < -eps && d1 < -eps && d2 < -eps);
}

inline int CoverCount(std::span<const Triangle> tris, Point p) {
  int n = 0;
  for (const Triangle& t : tris) n += Inside(t, p) ? 1 : 0;
  return n;
}

// The colour drawn at p: the vertex colours of the last triangle holding p,
// interpolated barycentrically as the renderer does; false when none does.
inline bool ColourAt(std::span<const Triangle> tris, Point p, Color& out, double eps = 1e-4) {
  const Triangle* hit = nullptr;
  for (const Triangle& t : tris) {
    if (Inside(t, p, eps)) hit = &t;
  }
  if (hit == nullptr) return false;
  const Point a = hit->Points[0], b = hit->Points[1], c = hit->Points[2];
  const double det = (double(b.Y) - c.Y) * (a.X - c.X) + (double(c.X) - b.X) * (a.Y - c.Y);
  const double wa = ((double(b.Y) - c.Y) * (p.X - c.X) + (double(c.X) - b.X) * (p.Y - c.Y)) / det;
  const double wb = ((double(c.Y) - a.Y) * (p.X - c.X) + (double(a.X) - c.X) * (p.Y - c.Y)) / det;
  const double wc = 1 - wa - wb;
  const Color ca = hit->Color;
  const Color cb = hit->Shaded ? hit->Shade[0] : hit->Color;
  const Color cc = hit->Shaded ? hit->Shade[1] : hit->Color;
  out = Color{float(wa * ca.Red + wb * cb.Red + wc * cc.Red),
              float(wa * ca.Green + wb * cb.Green + wc * cc.Green),
              float(wa * ca.Blue + wb * cb.Blue + wc * cc.Blue),
              float(wa * ca.Alpha + wb * cb.Alpha + wc * cc.Alpha)};
  return true;
}

}  // namespace testing
}  // namespace nodra::gfx
