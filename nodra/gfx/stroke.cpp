#include "nodra/gfx/stroke.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/path.h"

namespace nodra::gfx {
namespace {

using std::numbers::pi;
constexpr float kSamePoint = 1e-4f;

float Length(float dx, float dy) { return hypotenuse(dx, dy); }

bool Near(Point a, Point b) { return Length(a.X - b.X, a.Y - b.Y) < kSamePoint; }

Point Add(Point a, Point b) { return Point{a.X + b.X, a.Y + b.Y}; }
Point Sub(Point a, Point b) { return Point{a.X - b.X, a.Y - b.Y}; }
Point Scale(Point a, float k) { return Point{a.X * k, a.Y * k}; }

// Where the offset lines corner + o1 + t d1 and corner + o2 + s d2 cross,
// for unit directions with the given cross and dot products and offsets o1,
// o2 of equal length perpendicular to them: corner + (o1 + o2) / (1 + dot).
// It is the point intersectLines gives for the two lines, taken from the
// corner so that it keeps its precision: intersected from the offset points,
// far from the origin and at slight turns, the crossing lands up to a few
// thousandths off the lines and folds outlines into tiny loops (which the
// ear clipper then cures one at a time, at quadratic cost). None when the
// lines are parallel, as for intersectLines.
std::optional<Point> offsetCorner(Point corner, Point o1, Point o2, float cross, float dot) {
  if (std::abs(cross) < 1e-6f || !(1 + dot > 0)) return std::nullopt;
  return Add(corner, Scale(Add(o1, o2), 1 / (1 + dot)));
}

// Most pieces of a translucent stroke's band ear-clipped as one polygon, so
// that a band folded all along still takes linear time.
constexpr size_t kMaxBandWindow = 64;

// Most dashes one contour may be cut into; a longer contour is stroked whole.
constexpr double kMaxDashes = 65536;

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
  const double step = 2 * (pi / 2 - std::asin(std::clamp(1 - 0.06 / radius, -1.0, 1.0)));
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
  while (sweep > pi) sweep -= 2 * pi;
  while (sweep < -pi) sweep += 2 * pi;
  if (through && std::cos(a0 + sweep / 2 - *through) < 0) {
    sweep = sweep > 0 ? sweep - 2 * pi : sweep + 2 * pi;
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

// ---- stroking on the canvas ----

void Canvas::strokeFlattenedContour(std::span<const Point> points, bool closed, bool opaque,
                                    StrokeCap cap, StrokeJoin join, float hw, gfx::Color colour) {
  if (opaque) {
    strokeContourOverlapping(points, closed, cap, join, hw, colour);
  } else {
    strokeContour(points, closed, cap, join, hw, colour);
  }
}

void Canvas::strokeContourOverlapping(std::span<const Point> points, bool closed, StrokeCap cap,
                                      StrokeJoin join, float hw, gfx::Color colour) {
  strokeSideA_.clear();
  mergeCollinear(strokeSideA_, points, closed, 0.02f);
  const std::vector<Point>& p = strokeSideA_;
  const size_t n = p.size();
  if (n == 1) {
    if (cap == StrokeCap::kRound) appendDisc(p[0], hw, colour);
    return;
  }
  if (n < 2) return;
  const size_t segments = closed ? n : n - 1;
  // Each segment's direction once, for its quad and the joins at both ends.
  if (edgeDir_.size() < segments) {
    edgeDir_.reserve(segments);
    edgeDir_.resize(segments);
  }
  for (size_t i = 0; i < segments; i++) edgeDir_[i] = direction(p[i], p[(i + 1) % n]);
  for (size_t i = 0; i < segments; i++) {
    const bool butt = !closed && cap == StrokeCap::kButt;
    strokeQuad(butt && i == 0, butt && i == segments - 1, p[i], p[(i + 1) % n], edgeDir_[i], hw,
               colour);
  }
  for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); i++) {
    const Point prev = p[(i + n - 1) % n], next = p[(i + 1) % n];
    if (Near(p[i], prev) || Near(p[i], next)) continue;
    strokeJoin(join, p[i], edgeDir_[(i + n - 1) % n], edgeDir_[i], hw, colour);
  }
  if (!closed) {
    appendCapGeometry(cap, p[0], direction(p[1], p[0]), hw, colour);
    appendCapGeometry(cap, p[n - 1], direction(p[n - 2], p[n - 1]), hw, colour);
  }
}

void Canvas::appendStrokeQuad(bool butt_start, bool butt_end, Point a, Point b, float hw,
                              gfx::Color colour) {
  strokeQuad(butt_start, butt_end, a, b, direction(a, b), hw, colour);
}

void Canvas::strokeQuad(bool butt_start, bool butt_end, Point a, Point b, Point d, float hw,
                        gfx::Color colour) {
  const Point n{-d.Y * hw, d.X * hw};
  appendTriangleEdges(butt_start ? 13 : 9, Add(a, n), Add(b, n), Sub(a, n), colour);
  appendTriangleEdges(butt_end ? 14 : 12, Sub(a, n), Add(b, n), Sub(b, n), colour);
}

void Canvas::appendStrokeJoin(StrokeJoin join, Point p0, Point p1, Point p2, float hw,
                              gfx::Color colour) {
  strokeJoin(join, p1, direction(p0, p1), direction(p1, p2), hw, colour);
}

void Canvas::strokeJoin(StrokeJoin join, Point p1, Point d1, Point d2, float hw,
                        gfx::Color colour) {
  const float cross = d1.X * d2.Y - d1.Y * d2.X;
  const float dot = d1.X * d2.X + d1.Y * d2.Y;
  if (std::abs(cross) < 1e-6f && dot > 0) return;  // straight on
  // a ends the outer long side of the incoming quad, b starts the outgoing one.
  const float s = cross > 0 ? -1.0f : 1.0f;
  const Point a = Add(p1, Scale(Point{-d1.Y, d1.X}, s * hw));
  const Point b = Add(p1, Scale(Point{-d2.Y, d2.X}, s * hw));
  if (join == StrokeJoin::kMiter) {
    // The limit is a miter length of 4 stroke widths: corners sharper than
    // about 29 degrees are bevelled.
    if (const auto x = offsetCorner(p1, Sub(a, p1), Sub(b, p1), cross, dot);
        x && Length(x->X - p1.X, x->Y - p1.Y) <= 4 * hw) {
      appendTriangleEdges(2, p1, a, *x, colour);
      appendTriangleEdges(2, p1, *x, b, colour);
      return;
    }
  } else if (join == StrokeJoin::kRound) {
    if (dot < -0.999f) {  // an almost complete reversal
      appendDisc(p1, hw, colour);
      return;
    }
    // With the turn angle theta = atan2(|cross|, dot): cos(theta / 2) =
    // sqrt((1 + cos theta) / 2), cos theta = dot / |(cross, dot)|, without
    // the trigonometry.
    const double cos_turn = double(dot) / std::sqrt(double(cross) * cross + double(dot) * dot);
    const double cos_half = std::sqrt((1 + cos_turn) / 2);
    if ((1 - cos_half) * hw > 0.02) {
      strokeSideB_.clear();
      appendJoinArc(strokeSideB_, p1, a, b);
      Point prev = a;
      for (const Point q : strokeSideB_) {
        appendTriangleEdges(2, p1, prev, q, colour);
        prev = q;
      }
      appendTriangleEdges(2, p1, prev, b, colour);
      return;
    }
  }
  appendTriangleEdges(2, p1, a, b, colour);
}

void Canvas::appendCapGeometry(StrokeCap cap, Point p, Point outward, float hw, gfx::Color colour) {
  if (cap == StrokeCap::kRound) {
    appendDisc(p, hw, colour);
  } else if (cap == StrokeCap::kSquare) {
    const Point n{-outward.Y * hw, outward.X * hw};
    const Point f = Scale(outward, hw);
    appendTriangleEdges(1, Add(p, n), Add(Add(p, f), n), Sub(p, n), colour);
    appendTriangleEdges(6, Sub(p, n), Add(Add(p, f), n), Sub(Add(p, f), n), colour);
  }
  // Butt: the quad's end edge is anti-aliased instead. Any other value: no cap.
}

void Canvas::appendDisc(Point centre, float radius, gfx::Color colour) {
  const int k = std::max(arcSegments(radius, 2 * pi), 12);
  Point prev{centre.X + radius, centre.Y};
  for (int i = 1; i <= k; i++) {
    const double a = 2 * pi * i / k;
    const Point p{float(centre.X + radius * std::cos(a)), float(centre.Y + radius * std::sin(a))};
    appendTriangleEdges(2, centre, prev, p, colour);
    prev = p;
  }
}

std::vector<Point>& Canvas::offsetSide(std::vector<Point>& dst, std::span<const Point> points,
                                       bool closed, float side, float hw, StrokeJoin join,
                                       std::vector<int32_t>* runs) {
  const size_t n = points.size();
  const size_t m = closed ? n : (n == 0 ? 0 : n - 1);
  if (m < 1) return dst;
  // The overlapping stroker grows edgeDir_ alone: check both.
  if (edgeDir_.size() < m) edgeDir_.resize(m);
  if (edgeNormal_.size() < m) edgeNormal_.resize(m);
  for (size_t i = 0; i < m; i++) {
    const Point d = direction(points[i], points[(i + 1) % n]);
    edgeDir_[i] = d;
    edgeNormal_[i] = Point{-d.Y * hw * side, d.X * hw * side};
  }
  if (runs) runs->push_back(int32_t(dst.size()));
  dst.push_back(Add(points[0], edgeNormal_[0]));
  for (size_t i = 0; i < m; i++) {
    if (runs) runs->push_back(int32_t(dst.size()));
    const Point q = points[(i + 1) % n];
    const Point u = Add(q, edgeNormal_[i]);
    if (!closed && i == m - 1) {
      dst.push_back(u);
      break;
    }
    const size_t next = (i + 1) % m;
    const Point v = Add(q, edgeNormal_[next]);
    const Point di = edgeDir_[i], dn = edgeDir_[next];
    const float cross = di.X * dn.Y - di.Y * dn.X;
    const float dot = di.X * dn.X + di.Y * dn.Y;
    if (std::abs(cross) < 1e-6f && dot > 0) {
      if (!Near(v, dst.back())) dst.push_back(v);
      continue;
    }
    // Where the two offset lines cross.
    const auto x = offsetCorner(q, edgeNormal_[i], edgeNormal_[next], cross, dot);
    const bool within = x && Length(x->X - q.X, x->Y - q.Y) <= 4 * hw;
    if (cross * side < 0) {
      // The outer side of the turn: the join's outline.
      dst.push_back(u);
      if (join == StrokeJoin::kRound) {
        appendJoinArc(dst, q, u, v);
      } else if (join == StrokeJoin::kMiter && within) {
        dst.push_back(*x);
      }
      dst.push_back(v);
    } else if (within) {
      // The inner side: where the two offset lines cross.
      if (!Near(*x, dst.back())) dst.push_back(*x);
    } else {
      dst.push_back(v);
    }
  }
  return dst;
}

std::vector<Point>& Canvas::appendCap(std::vector<Point>& ring, StrokeCap cap, Point p,
                                      Point outward, Point from, Point to, float hw) {
  if (cap == StrokeCap::kRound) {
    const float r = Length(from.X - p.X, from.Y - p.Y);
    appendArcSweep(ring, p, r, std::atan2(double(from.Y - p.Y), double(from.X - p.X)),
                   std::atan2(double(to.Y - p.Y), double(to.X - p.X)),
                   std::atan2(double(outward.Y), double(outward.X)));
  } else if (cap == StrokeCap::kSquare) {
    ring.push_back(Add(from, Scale(outward, hw)));
    ring.push_back(Add(to, Scale(outward, hw)));
  }
  return ring;
}

void Canvas::strokeContour(std::span<const Point> points, bool closed, StrokeCap cap,
                           StrokeJoin join, float hw, gfx::Color colour) {
  if (!(hw > 0) || points.size() < 2) return;
  strokeSideA_.clear();
  strokeSideB_.clear();
  strokeRunsA_.clear();
  strokeRunsB_.clear();
  offsetSide(strokeSideA_, points, closed, 1, hw, join, &strokeRunsA_);
  offsetSide(strokeSideB_, points, closed, -1, hw, join, &strokeRunsB_);
  if (strokeSideA_.empty() || strokeSideB_.empty()) return;
  // The outline is the band between the two sides, closed by the caps of an
  // open contour. A cap without points (butt, or no cap) leaves the band's
  // end on the outline.
  const bool bare = cap != StrokeCap::kRound && cap != StrokeCap::kSquare;
  stripOutline(closed, !closed && bare, !closed && bare, colour);
  if (!closed && !bare) {
    const size_t n = points.size();
    outlineCap(cap, points[n - 1], direction(points[n - 2], points[n - 1]), strokeSideA_.back(),
               strokeSideB_.back(), hw, colour);
    outlineCap(cap, points[0], direction(points[1], points[0]), strokeSideB_.front(),
               strokeSideA_.front(), hw, colour);
  }
}

namespace {

// Twice the signed area of (a, b, c), negative for the band's pieces as
// stripOutline lays them out (side A on the left of the direction of travel
// with y down).
double Area2(Point a, Point b, Point c) {
  return (double(b.X) - a.X) * (double(c.Y) - a.Y) - (double(b.Y) - a.Y) * (double(c.X) - a.X);
}

// Whether (a, b, c) turns the band's way, or is flat within the rounding of
// its float coordinates (a band thinner than the coordinates' resolution is
// flat everywhere, whichever way its points rounded).
bool Oriented(Point a, Point b, Point c) {
  const double area2 = Area2(a, b, c);
  if (area2 <= 0) return true;
  const double m = std::max({std::abs(a.X), std::abs(a.Y), std::abs(b.X), std::abs(b.Y),
                             std::abs(c.X), std::abs(c.Y), 1.0f});
  const double l = std::max({std::abs(double(b.X) - a.X), std::abs(double(b.Y) - a.Y),
                             std::abs(double(c.X) - a.X), std::abs(double(c.Y) - a.Y)});
  return area2 <= 16 * double(std::numeric_limits<float>::epsilon()) * m * l;
}

}  // namespace

// The band between strokeSideA_ and strokeSideB_, cut into pieces without
// a triangulation of the whole outline, so that the cost stays linear in the
// contour's points. Each side holds one run of points per vertex (the first
// point, then one run per segment end; see offsetSide): the outer side of a
// turn holds the join's points, the inner side the crossing of the offset
// lines (or nothing when that lies on the previous point). Segment i is the
// quad from the last points of vertex i's runs to the first points of vertex
// i + 1's runs, and a join is a fan from the inner side's point over the
// outer side's run. Where the inner offset lines cross beyond a short
// segment, the pieces turn the wrong way and would overlap: such pieces, with
// a neighbour on each side, are ear-clipped together as one polygon of the
// band instead.
void Canvas::stripOutline(bool closed, bool start_outline, bool end_outline, gfx::Color colour) {
  const std::vector<Point>& a = strokeSideA_;
  const std::vector<Point>& b = strokeSideB_;
  const std::vector<int32_t>& ra = strokeRunsA_;
  const std::vector<int32_t>& rb = strokeRunsB_;
  const size_t m = ra.size() - 1;  // segments
  if (m < 1 || rb.size() != ra.size()) return;
  const auto run_end = [m](const std::vector<int32_t>& runs, const std::vector<Point>& side,
                           size_t j) { return j < m ? runs[j + 1] : int32_t(side.size()); };
  // The first and the last point of vertex j's run (the previous point when
  // the run is empty); vertex 0 of a closed contour ends with the last run.
  const auto first = [&](const std::vector<int32_t>& runs, const std::vector<Point>& side,
                         size_t j) {
    return runs[j] < run_end(runs, side, j) ? runs[j] : runs[j] - 1;
  };
  const auto last = [&](const std::vector<int32_t>& runs, const std::vector<Point>& side,
                        size_t j) {
    if (closed && j == 0) j = m;
    return run_end(runs, side, j) - 1;
  };
  // The pieces of segment i: its quad and the join at its end.
  const auto piece = [&](size_t i, bool emit) {
    const Point p = a[size_t(last(ra, a, i))], q = a[size_t(first(ra, a, i + 1))];
    const Point r = b[size_t(first(rb, b, i + 1))], s = b[size_t(last(rb, b, i))];
    bool ok = Oriented(p, q, s) && Oriented(s, q, r);
    if (emit) {
      appendTriangleEdges(uint8_t(1 | (start_outline && i == 0 ? 4 : 0)), p, q, s, colour);
      appendTriangleEdges(uint8_t(4 | (end_outline && i + 1 == m ? 2 : 0)), s, q, r, colour);
    }
    if (i + 1 == m && !closed) return ok;
    // The join at vertex i + 1: a fan over the side whose run has the turn's
    // points, from the other side's point, laid out the band's way.
    const size_t j = i + 1;
    const int32_t a0 = ra[j], a1 = run_end(ra, a, j), b0 = rb[j], b1 = run_end(rb, b, j);
    const bool on_a = a1 - a0 >= 2;
    if (!on_a && b1 - b0 < 2) return ok;
    const std::vector<Point>& outer = on_a ? a : b;
    const Point c = on_a ? b[size_t(last(rb, b, j))] : a[size_t(last(ra, a, j))];
    for (int32_t k = on_a ? a0 : b0, end = (on_a ? a1 : b1) - 1; k < end; k++) {
      const Point u = outer[size_t(on_a ? k : k + 1)], v = outer[size_t(on_a ? k + 1 : k)];
      ok = ok && Oriented(c, u, v);
      if (emit) appendTriangleEdges(2, c, u, v, colour);
    }
    return ok;
  };
  // Pieces that turn the right way are recorded as they are; a run of the
  // others is gathered, with a good neighbour on each side, into a window of
  // the band that is ear-clipped (at most kMaxBandWindow pieces at a time). A
  // window never spans a whole closed contour (that would be a ring around
  // its inside).
  size_t i = 0;
  bool ok = piece(0, false);
  while (i < m) {
    const bool ok_next = i + 1 < m ? piece(i + 1, false) : true;
    if (ok && ok_next) {
      piece(i, true);
      ok = ok_next;
      i++;
      continue;
    }
    const size_t start = i;
    size_t end = ok ? i + 1 : i;  // the first piece that turns the wrong way
    while (end < m && end - start < kMaxBandWindow && !piece(end, false)) end++;
    end = std::min(end + 1, m);
    if (closed && start == 0 && end == m) {
      clipBandWindow(closed, 0, m / 2, false, false, colour);
      clipBandWindow(closed, m / 2, m, false, false, colour);
    } else {
      clipBandWindow(closed, start, end, start_outline && start == 0, end_outline && end == m,
                     colour);
    }
    i = end;
    ok = i < m ? piece(i, false) : true;
  }
}

void Canvas::clipBandWindow(bool closed, size_t s, size_t e, bool start_outline, bool end_outline,
                            gfx::Color colour) {
  const std::vector<Point>& a = strokeSideA_;
  const std::vector<Point>& b = strokeSideB_;
  const size_t m = strokeRunsA_.size() - 1;
  // The last point of vertex j's run on one side, as in stripOutline.
  const auto last = [&](const std::vector<int32_t>& runs, const std::vector<Point>& side,
                        size_t j) {
    if (closed && j == 0) j = m;
    return size_t(j < m ? runs[j + 1] : int32_t(side.size())) - 1;
  };
  const size_t a_start = last(strokeRunsA_, a, s), a_end = last(strokeRunsA_, a, e);
  const size_t b_start = last(strokeRunsB_, b, s), b_end = last(strokeRunsB_, b, e);
  ringPoints_.clear();
  ringEnds_.clear();
  ringPoints_.push_back(a[a_start]);
  for (size_t k = size_t(strokeRunsA_[s + 1]); k <= a_end; k++) ringPoints_.push_back(a[k]);
  for (size_t k = b_end + 1; k-- > size_t(strokeRunsB_[s + 1]);) ringPoints_.push_back(b[k]);
  ringPoints_.push_back(b[b_start]);
  ringEnds_.push_back(int32_t(ringPoints_.size()));
  if (!earcut_.Triangulate(ringPoints_, ringEnds_)) return;
  // The rungs across the band where the window meets its neighbours are
  // inner edges.
  const Point rungs[2][2] = {{a[a_start], b[b_start]}, {a[a_end], b[b_end]}};
  const bool inner[2] = {!start_outline, !end_outline};
  const auto is_rung = [&](Point p, Point q) {
    for (int r = 0; r < 2; r++) {
      if (inner[r] &&
          ((p == rungs[r][0] && q == rungs[r][1]) || (p == rungs[r][1] && q == rungs[r][0]))) {
        return true;
      }
    }
    return false;
  };
  const std::vector<int32_t>& tris = earcut_.triangles;
  const std::vector<Point>& pts = earcut_.points;
  for (size_t t = 0; t + 2 < tris.size(); t += 3) {
    const Point v[3] = {pts[size_t(tris[t])], pts[size_t(tris[t + 1])], pts[size_t(tris[t + 2])]};
    uint8_t mask = earcut_.OutlineMask(tris[t], tris[t + 1], tris[t + 2]);
    for (int k = 0; k < 3; k++) {
      if (is_rung(v[k], v[(k + 1) % 3])) mask &= uint8_t(~(1 << k));
    }
    appendTriangleEdges(mask, v[0], v[1], v[2], colour);
  }
}

void Canvas::outlineCap(StrokeCap cap, Point p, Point outward, Point from, Point to, float hw,
                        gfx::Color colour) {
  strokeRing_.clear();
  strokeRing_.push_back(from);
  appendCap(strokeRing_, cap, p, outward, from, to, hw);
  strokeRing_.push_back(to);
  // A fan from `from`: the cap's edges are outline, the last one (back to
  // `from`, across the band's end) is not.
  for (size_t k = 1; k + 1 < strokeRing_.size(); k++) {
    appendTriangleEdges(uint8_t(2 | (k == 1 ? 1 : 0)), from, strokeRing_[k], strokeRing_[k + 1],
                        colour);
  }
}

void Canvas::dashStrokeContours(bool opaque, StrokeCap cap, StrokeJoin join, float hw,
                                gfx::Color colour) {
  const float period = 20 * hw;  // ten stroke widths
  // A period below one device pixel, or more dashes than a contour can take,
  // would not show as dashes but would cost millions of pieces: such a
  // contour is stroked whole.
  const float min_period = pixelScale_ > 0 ? 1 / pixelScale_ : 1;
  for (size_t k = 0; k < contourEnds_.size(); k++) {
    const auto pts = contour(k);
    const bool closed = contourClosed_[k] != 0;
    const size_t n = pts.size();
    if (n < 2) continue;
    const size_t segments = closed ? n : n - 1;
    float total = 0;
    for (size_t i = 0; i < segments; i++) {
      const Point a = pts[i], b = pts[(i + 1) % n];
      total += Length(b.X - a.X, b.Y - a.Y);
    }
    if (!(total > 0)) continue;
    float p = period;
    if (!(period >= min_period) || total / double(period) > kMaxDashes) {
      strokeFlattenedContour(pts, closed, opaque, cap, join, hw, colour);
      continue;
    }
    if (closed) {
      // A whole number of periods, so that the last gap ends at the start.
      const int whole = std::max(int(total / period + 0.5f), 1);
      p = total / float(whole);
    }
    const float dash = 6 * p / 10, gap = 4 * p / 10;

    dashPoints_.clear();
    dashPoints_.push_back(pts[0]);
    bool on = true;
    float remaining = dash;
    for (size_t i = 0; i < segments; i++) {
      const Point a = pts[i], b = pts[(i + 1) % n];
      const float h = Length(b.X - a.X, b.Y - a.Y);
      if (!(h > 0)) continue;
      float t = 0;
      while (remaining < h - t) {
        t += remaining;
        const Point c = t > 0 ? Add(a, Scale(Sub(b, a), std::min(t / h, 1.0f))) : a;
        if (on) {
          dashPoints_.push_back(c);
          strokeFlattenedContour(dashPoints_, false, opaque, cap, join, hw, colour);
          dashPoints_.clear();
          remaining = gap;
        } else {
          dashPoints_.clear();
          dashPoints_.push_back(c);
          remaining = dash;
        }
        on = !on;
      }
      remaining -= h - t;
      if (on) dashPoints_.push_back(b);
    }
    if (on && dashPoints_.size() >= 2) {
      strokeFlattenedContour(dashPoints_, false, opaque, cap, join, hw, colour);
    }
  }
}

}  // namespace nodra::gfx
