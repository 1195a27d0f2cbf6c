#include "nodra/gfx/fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <utility>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/paths_test.h"
#include "nodra/gfx/ringsets_test.h"
#include "support/testutil/tempdir.h"

namespace nodra::gfx {
namespace {

using testing::Circle;
using testing::FilledArea;
using testing::RandomRingSet;
using testing::RingSet;

RingSet Kept(const EarcutScratch& ec) {
  RingSet set;
  set.points = ec.points;
  set.ends = ec.ends;
  return set;
}

double TriangleArea(Point a, Point b, Point c) {
  return ((double(b.X) - a.X) * (double(c.Y) - a.Y) - (double(c.X) - a.X) * (double(b.Y) - a.Y)) /
         2;
}

double CoveredArea(std::span<const Point> points, std::span<const int32_t> tris) {
  double sum = 0;
  for (size_t t = 0; t + 2 < tris.size(); t += 3) {
    sum += std::abs(TriangleArea(points[size_t(tris[t])], points[size_t(tris[t + 1])],
                                 points[size_t(tris[t + 2])]));
  }
  return sum;
}

// Where a sample point lies relative to a triangle: clearly inside, clearly
// outside, or too near an edge to tell.
enum class Side { kIn, kOut, kEdge };

Side Locate(Point a, Point b, Point c, double px, double py) {
  const double area2 = 2 * TriangleArea(a, b, c);
  if (std::abs(area2) < 1e-12) return Side::kOut;
  const auto edge = [&](Point p, Point q) {
    const double len = std::hypot(double(q.X) - p.X, double(q.Y) - p.Y);
    const double cross = (double(q.X) - p.X) * (py - p.Y) - (double(q.Y) - p.Y) * (px - p.X);
    return (area2 > 0 ? cross : -cross) / len;
  };
  const double d0 = edge(a, b), d1 = edge(b, c), d2 = edge(c, a);
  const double lo = std::min({d0, d1, d2});
  if (lo > 1e-6) return Side::kIn;
  if (lo < -1e-6) return Side::kOut;
  return Side::kEdge;
}

// How many triangles hold p clearly inside; -1 when p is too near an edge of
// one to tell.
int Holding(std::span<const Triangle> tris, Point p) {
  int in = 0;
  for (const Triangle& t : tris) {
    const Side side = Locate(t.Points[0], t.Points[1], t.Points[2], p.X, p.Y);
    if (side == Side::kEdge) return -1;
    in += side == Side::kIn;
  }
  return in;
}

bool InsideRing(std::span<const Point> ring, double px, double py) {
  bool in = false;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const double xi = ring[i].X, yi = ring[i].Y, xj = ring[j].X, yj = ring[j].Y;
    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// Samples points over the ring set's box: every point inside the filled
// region (inside the outer ring, outside every hole) must lie in exactly one
// triangle, every point outside in none.
void ExpectExactCover(const RingSet& kept, std::span<const int32_t> tris, int samples,
                      std::mt19937& rng) {
  float x0 = kept.points[0].X, x1 = x0, y0 = kept.points[0].Y, y1 = y0;
  for (const Point p : kept.points) {
    x0 = std::min(x0, p.X), x1 = std::max(x1, p.X), y0 = std::min(y0, p.Y), y1 = std::max(y1, p.Y);
  }
  std::uniform_real_distribution<double> ux(x0, x1), uy(y0, y1);
  int wrong = 0, edges = 0;
  for (int s = 0; s < samples; s++) {
    const double px = ux(rng), py = uy(rng);
    bool filled = InsideRing(kept.Ring(0), px, py);
    for (size_t r = 1; r < kept.ends.size() && filled; r++) {
      if (InsideRing(kept.Ring(r), px, py)) filled = false;
    }
    int in = 0;
    bool edge = false;
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
      const Side side = Locate(kept.points[size_t(tris[t])], kept.points[size_t(tris[t + 1])],
                               kept.points[size_t(tris[t + 2])], px, py);
      if (side == Side::kIn) in++;
      if (side == Side::kEdge) edge = true;
    }
    if (edge) {
      edges++;
      continue;
    }
    if (in != (filled ? 1 : 0)) {
      if (wrong < 5)
        ADD_FAILURE() << "point (" << px << ", " << py << ") filled " << filled << " lies in " << in
                      << " triangles";
      wrong++;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_LT(edges, samples / 100);
}

// Every triangle edge marked as outline joins two neighbours of one ring, and
// no ring edge is marked twice (a seam would show as a doubled outline).
void ExpectOutlineOnRingEdges(const EarcutScratch& ec) {
  std::set<std::pair<int32_t, int32_t>> marked;
  for (size_t t = 0; t + 2 < ec.triangles.size(); t += 3) {
    const int32_t v[3] = {ec.triangles[t], ec.triangles[t + 1], ec.triangles[t + 2]};
    const uint8_t mask = ec.OutlineMask(v[0], v[1], v[2]);
    for (int e = 0; e < 3; e++) {
      const int32_t i = v[e], j = v[(e + 1) % 3];
      if (!(mask & (1 << e))) continue;
      EXPECT_TRUE(ec.outlineEdge(i, j));
      EXPECT_TRUE(marked.insert({std::min(i, j), std::max(i, j)}).second)
          << "ring edge " << i << "-" << j << " marked twice";
    }
  }
}

TEST(WindingNumber, CountsTurnsAroundThePoint) {
  const std::vector<Point> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  std::vector<Point> reversed(square.rbegin(), square.rend());
  std::vector<Point> twice = square;
  twice.insert(twice.end(), square.begin(), square.end());
  struct Case {
    const char* name;
    const std::vector<Point>* ring;
    Point p;
    int want;
  } cases[] = {
      {"inside, clockwise on screen", &square, {5, 5}, -1},
      {"inside reversed", &reversed, {5, 5}, 1},
      {"outside", &square, {15, 5}, 0},
      {"on the far side of an edge", &square, {5, 10.001f}, 0},
      {"looped twice", &twice, {5, 5}, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WindingNumber(*c.ring, c.p), c.want);
  }
}

TEST(Earcut, Fixtures) {
  const std::vector<Point> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<Point> hole = {{3, 3}, {3, 7}, {7, 7}, {7, 3}};
  const std::vector<Point> el = {{0, 0}, {10, 0}, {10, 3}, {3, 3}, {3, 10}, {0, 10}};
  const std::vector<Point> comb = {{0, 0}, {9, 0}, {9, 9}, {7, 9}, {7, 2}, {5, 2},
                                   {5, 9}, {3, 9}, {3, 2}, {1, 2}, {1, 9}, {0, 9}};
  struct Case {
    const char* name;
    std::vector<std::vector<Point>> rings;
    bool drawn;
    size_t triangles;  // n + 2h - 2 where no point is collinear
  } cases[] = {
      {"square", {square}, true, 2},
      {"square reversed", {{square.rbegin(), square.rend()}}, true, 2},
      {"frame", {square, hole}, true, 8},
      {"frame, hole in the outer's order", {square, {hole.rbegin(), hole.rend()}}, true, 8},
      {"L shape", {el}, true, 4},
      {"comb", {comb}, true, 10},
      {"two points", {{{0, 0}, {5, 5}}}, false, 0},
      {"first point repeated within 1e-4", {{{0, 0}, {10, 0}, {10, 10}, {0.00005f, 0}}}, true, 1},
      {"cleans to two points", {{{0, 0}, {10, 0}, {10.00005f, 0}, {0.00003f, 0.00002f}}}, false, 0},
      {"degenerate hole dropped", {square, {{5, 5}, {5.00001f, 5}, {6, 6}}}, true, 2},
      {"80 points", {Circle({50, 50}, 40, 80, false)}, true, 78},
      {"81 points", {Circle({50, 50}, 40, 81, false)}, true, 79},
      {"81 points with a hole",
       {Circle({50, 50}, 40, 73, false), Circle({50, 50}, 10, 8, true)},
       true,
       81},
  };
  EarcutScratch ec;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RingSet in;
    for (const auto& r : c.rings) in.Add(r);
    ASSERT_EQ(ec.Triangulate(in.points, in.ends), c.drawn);
    EXPECT_EQ(ec.triangles.size() / 3, c.triangles);
    if (!c.drawn) continue;
    const RingSet kept = Kept(ec);
    EXPECT_NEAR(CoveredArea(ec.points, ec.triangles), FilledArea(kept), 1e-9 * FilledArea(kept));
    ExpectOutlineOnRingEdges(ec);
    // Without collinear points every ring edge is on the outline once.
    size_t marked = 0;
    for (size_t t = 0; t < ec.triangles.size(); t += 3) {
      marked +=
          std::popcount(ec.OutlineMask(ec.triangles[t], ec.triangles[t + 1], ec.triangles[t + 2]));
    }
    EXPECT_EQ(marked, kept.points.size());
  }
}

TEST(Earcut, HashingStartsAt81Points) {
  EarcutScratch ec;
  const auto eighty = Circle({50, 50}, 40, 80, false);
  ASSERT_TRUE(ec.Triangulate(eighty, std::vector<int32_t>{80}));
  EXPECT_EQ(ec.invSize, 0);
  const auto more = Circle({50, 50}, 40, 81, false);
  ASSERT_TRUE(ec.Triangulate(more, std::vector<int32_t>{81}));
  EXPECT_NEAR(ec.invSize, 32767 / 80.0, 1.0);  // the circle's box is about 80 wide
}

TEST(Earcut, SquareTrianglesMarkTwoSidesNotTheDiagonal) {
  EarcutScratch ec;
  const std::vector<Point> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  ASSERT_TRUE(ec.Triangulate(square, std::vector<int32_t>{4}));
  ASSERT_EQ(ec.triangles.size(), 6u);
  for (size_t t = 0; t < 6; t += 3) {
    EXPECT_EQ(
        std::popcount(ec.OutlineMask(ec.triangles[t], ec.triangles[t + 1], ec.triangles[t + 2])),
        2);
  }
}

TEST(Earcut, HoleOrderFollowsLeftmostPointStably) {
  // Three holes listed right to left; the recorded leftmost nodes come out
  // sorted by x, two holes with the same leftmost point keep ring order.
  RingSet in;
  in.Add(std::vector<Point>{{0, 0}, {100, 0}, {100, 40}, {0, 40}});
  in.Add(std::vector<Point>{{70, 10}, {80, 10}, {80, 20}});
  in.Add(std::vector<Point>{{10, 25}, {20, 25}, {20, 35}});
  in.Add(std::vector<Point>{{10, 25}, {15, 15}, {25, 20}});
  EarcutScratch ec;
  ASSERT_TRUE(ec.Triangulate(in.points, in.ends));
  ASSERT_EQ(ec.holes.size(), 3u);
  EXPECT_EQ(ec.nodes[size_t(ec.holes[0])].index, 7);
  EXPECT_EQ(ec.nodes[size_t(ec.holes[1])].index, 10);
  EXPECT_EQ(ec.nodes[size_t(ec.holes[2])].index, 4);
}

TEST(Earcut, PointsOutsideTheHashedBoxAreSafe) {
  // Hole points outside the outer ring's box and NaN coordinates would be
  // out-of-range conversions in the z-order key; they must only cost
  // quality, never behaviour (the sanitizer build checks the conversions).
  EarcutScratch ec;
  RingSet in;
  in.Add(Circle({50, 50}, 40, 90, false));
  in.Add(std::vector<Point>{{-5000, -5000}, {-4000, -5000}, {-4000, -4000}});
  ASSERT_TRUE(ec.Triangulate(in.points, in.ends));
  EXPECT_GT(ec.triangles.size(), 0u);
  EXPECT_EQ(ec.zOrder(-1e30, 1e30), ec.zOrder(ec.minX, ec.minY + 1e9));
  EXPECT_EQ(ec.zOrder(std::nan(""), std::nan("")), 0u);
  // Monotone in each axis, clamped at the box's far side.
  EXPECT_LT(ec.zOrder(ec.minX + 1, ec.minY), ec.zOrder(ec.minX + 50, ec.minY));
  EXPECT_EQ(ec.zOrder(ec.minX + 1e6, ec.minY), ec.zOrder(ec.minX + 1e7, ec.minY));

  RingSet nan;
  nan.Add(Circle({50, 50}, 40, 90, false));
  nan.points[7].X = std::nanf("");
  (void)ec.Triangulate(nan.points, nan.ends);
}

TEST(Earcut, UnbridgeableHoleStaysFilled) {
  // A "hole" wholly outside the outer ring finds no edge to its left to
  // bridge to; it is left out and the outer ring is filled whole.
  RingSet in;
  in.Add(std::vector<Point>{{100, 0}, {110, 0}, {110, 10}, {100, 10}});
  in.Add(std::vector<Point>{{0, 2}, {0, 8}, {6, 8}, {6, 2}});
  EarcutScratch ec;
  ASSERT_TRUE(ec.Triangulate(in.points, in.ends));
  EXPECT_NEAR(CoveredArea(ec.points, ec.triangles), 100, 1e-9);
}

TEST(Earcut, RandomRingSetsCoverExactlyTheFilledRegion) {
  std::mt19937 rng(25);
  EarcutScratch ec;
  struct Case {
    int n, holes, hole_points;
    bool messy;
    int samples;
  } cases[] = {
      {12, 0, 0, false, 20000},  {40, 2, 8, false, 20000},   {60, 3, 12, true, 20000},
      {80, 0, 0, false, 20000},  {81, 0, 0, true, 20000},    {70, 1, 11, false, 20000},
      {300, 8, 16, true, 20000}, {1000, 20, 24, true, 4000},
  };
  for (const Case& c : cases) {
    for (int rep = 0; rep < 3; rep++) {
      SCOPED_TRACE(::testing::Message() << c.n << " points, " << c.holes << " holes, rep " << rep);
      const RingSet in = RandomRingSet(rng, c.n, c.holes, c.hole_points, c.messy);
      ASSERT_TRUE(ec.Triangulate(in.points, in.ends));
      const RingSet kept = Kept(ec);
      const double want = FilledArea(kept);
      EXPECT_NEAR(CoveredArea(ec.points, ec.triangles), want, 1e-9 * want);
      ExpectOutlineOnRingEdges(ec);
      ExpectExactCover(kept, ec.triangles, c.samples, rng);
    }
  }
}

std::vector<Point> Square(float x, float y, float size, bool clockwise) {
  std::vector<Point> s = {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
  if (!clockwise) std::reverse(s.begin(), s.end());
  return s;
}

TEST(FillContours, Nesting) {
  const auto outer = Square(0, 0, 10, true);
  const auto inner_same = Square(2, 2, 6, true);
  const auto inner_opposite = Square(2, 2, 6, false);
  const auto third = Square(4, 4, 2, true);
  const std::vector<Point> there_and_back = {{0, 0}, {10, 10}, {0, 0}};
  const auto beside = Square(5, 5, 10, true);
  struct Case {
    const char* name;
    std::vector<std::vector<Point>> contours;
    PathFillRule rule;
    double area;
    std::vector<Point> empty, covered;  // sample points
  } cases[] = {
      {"even-odd frame",
       {outer, inner_same},
       PathFillRule::kEvenOdd,
       64,
       {{5.3f, 4.6f}},
       {{1.1f, 3.7f}}},
      {"even-odd frame, opposite",
       {outer, inner_opposite},
       PathFillRule::kEvenOdd,
       64,
       {{5.3f, 4.6f}},
       {{1.1f, 3.7f}}},
      {"non-zero, same orientation: whole",
       {outer, inner_same},
       PathFillRule::kNonZero,
       100,
       {},
       {{5.3f, 4.6f}, {1.1f, 3.7f}}},
      {"non-zero, opposite: frame",
       {outer, inner_opposite},
       PathFillRule::kNonZero,
       64,
       {{5.3f, 4.6f}},
       {{1.1f, 3.7f}}},
      {"any other rule value is non-zero",
       {outer, inner_same},
       PathFillRule(9),
       100,
       {},
       {{5.3f, 4.6f}}},
      {"island in the hole",
       {outer, inner_opposite, third},
       PathFillRule::kNonZero,
       68,
       {{3.1f, 2.6f}},
       {{5.3f, 4.6f}, {1.1f, 3.7f}}},
      {"island, even-odd",
       {outer, inner_same, third},
       PathFillRule::kEvenOdd,
       68,
       {{3.1f, 2.6f}},
       {{5.3f, 4.6f}}},
      {"there and back draws nothing",
       {there_and_back},
       PathFillRule::kNonZero,
       0,
       {{5.3f, 4.6f}},
       {}},
      {"overlapping squares fill independently",
       {outer, beside},
       PathFillRule::kNonZero,
       200,
       {},
       {{2.2f, 1.3f}, {12.4f, 13.1f}}},
      {"hole listed before its outer",
       {inner_opposite, outer},
       PathFillRule::kNonZero,
       64,
       {{5.3f, 4.6f}},
       {{1.1f, 3.7f}}},
  };
  Canvas canvas;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas.Reset();
    for (const auto& ring : c.contours) PathsTestAccess::addContour(canvas, ring, true);
    canvas.fillContours(c.rule, Color{1, 0, 0, 1});
    EXPECT_NEAR(testing::TotalArea(canvas.Triangles()), c.area, 1e-6);
    for (const Point p : c.empty) EXPECT_EQ(testing::CoverCount(canvas.Triangles(), p), 0);
    for (const Point p : c.covered) EXPECT_GE(testing::CoverCount(canvas.Triangles(), p), 1);
  }
  // The overlap of two separate squares is covered twice.
  canvas.Reset();
  PathsTestAccess::addContour(canvas, outer, true);
  PathsTestAccess::addContour(canvas, beside, true);
  canvas.fillContours(PathFillRule::kNonZero, Color{1, 0, 0, 1});
  EXPECT_EQ(testing::CoverCount(canvas.Triangles(), {7.3f, 6.1f}), 2);
}

TEST(FillContours, RandomRingSetsThroughDrawPath) {
  // Random outer rings with circular holes of random orientation drawn as
  // paths: under even-odd every hole is empty, under non-zero only the holes
  // that run against the outer ring. 20 000 samples each must lie in exactly
  // one triangle inside the filled region and in none outside it.
  std::mt19937 rng(122);
  Canvas canvas;
  for (int rep = 0; rep < 8; rep++) {
    const RingSet set = RandomRingSet(rng, 40 + 30 * rep, rep % 5, 10 + rep, rep % 2 == 1);
    std::vector<PathCommand> cmds;
    for (size_t r = 0; r < set.ends.size(); r++) testing::AddPolygon(cmds, set.Ring(r));
    for (const PathFillRule rule : {PathFillRule::kEvenOdd, PathFillRule::kNonZero}) {
      SCOPED_TRACE(::testing::Message() << "rep " << rep << " rule " << int(rule));
      canvas.Reset();
      PathStyle style;
      style.Fill = Color{0, 0, 1, 1};
      style.FillRule = rule;
      canvas.DrawPath(cmds, 1000, 1000, {0, 0, 1000, 1000}, style);
      const auto tris = canvas.Triangles();
      const double outer_sign = testing::SignedArea(set.Ring(0)) > 0 ? 1 : -1;
      std::vector<bool> is_hole(set.ends.size(), false);
      double want = std::abs(testing::SignedArea(set.Ring(0)));
      for (size_t r = 1; r < set.ends.size(); r++) {
        const double a = testing::SignedArea(set.Ring(r));
        is_hole[r] = rule == PathFillRule::kEvenOdd || a * outer_sign < 0;
        if (is_hole[r]) want -= std::abs(a);
      }
      EXPECT_NEAR(testing::TotalArea(tris), want, 1e-6 * want);
      std::uniform_real_distribution<float> ux(200, 600), uy(100, 500);
      int wrong = 0;
      for (int s = 0; s < 20000; s++) {
        const Point p{ux(rng), uy(rng)};
        bool filled = InsideRing(set.Ring(0), p.X, p.Y);
        for (size_t r = 1; r < set.ends.size(); r++) {
          if (is_hole[r] && InsideRing(set.Ring(r), p.X, p.Y)) filled = false;
        }
        const int in = Holding(tris, p);
        if (in >= 0 && in != (filled ? 1 : 0)) wrong++;
      }
      EXPECT_EQ(wrong, 0);
      // Outline bits only where an edge lies on one of the rings.
      for (const Triangle& t : tris) {
        for (int e = 0; e < 3; e++) {
          if (!(t.EdgeMask & (1 << e))) continue;
          const Point a = t.Points[size_t(e)], b = t.Points[size_t((e + 1) % 3)];
          bool on_ring = false;
          for (size_t r = 0; r < set.ends.size() && !on_ring; r++) {
            const auto ring = set.Ring(r);
            for (size_t i = 0; i < ring.size() && !on_ring; i++) {
              const Point p = ring[i], q = ring[(i + 1) % ring.size()];
              on_ring = (p == a && q == b) || (p == b && q == a);
            }
          }
          EXPECT_TRUE(on_ring) << "(" << a.X << ", " << a.Y << ")-(" << b.X << ", " << b.Y << ")";
        }
      }
    }
  }
}

// Nested contours, each with the index of the contour directly around it
// (-1 for none), drawn through DrawPath.
struct NestedPath {
  std::vector<std::vector<Point>> rings;
  std::vector<int> parent;
};

// The area of non-zero (or odd) winding: each ring contributes its own area
// minus its children's when the winding between them is painted.
double PaintedArea(const NestedPath& path, PathFillRule rule) {
  double area = 0;
  for (size_t r = 0; r < path.rings.size(); r++) {
    int winding = 0;
    for (int a = int(r); a >= 0; a = path.parent[size_t(a)]) {
      winding += testing::SignedArea(path.rings[size_t(a)]) > 0 ? 1 : -1;
    }
    if (rule == PathFillRule::kEvenOdd ? winding % 2 == 0 : winding == 0) continue;
    double own = std::abs(testing::SignedArea(path.rings[r]));
    for (size_t c = 0; c < path.rings.size(); c++) {
      if (path.parent[c] == int(r)) own -= std::abs(testing::SignedArea(path.rings[c]));
    }
    area += own;
  }
  return area;
}

// Draws the path filled and checks it against the winding of every ring:
// the exact painted area, and at each sample point one triangle where the
// winding is painted and none where it is not.
void ExpectPaintedByWinding(Canvas& canvas, const NestedPath& path, PathFillRule rule,
                            std::span<const Point> samples, Color fill = Color{0, 0, 1, 1}) {
  std::vector<PathCommand> cmds;
  for (const auto& ring : path.rings) testing::AddPolygon(cmds, ring);
  canvas.Reset();
  PathStyle style;
  style.Fill = fill;
  style.FillRule = rule;
  canvas.DrawPath(cmds, 1000, 1000, {0, 0, 1000, 1000}, style);
  const auto tris = canvas.Triangles();
  const double want = PaintedArea(path, rule);
  EXPECT_NEAR(testing::TotalArea(tris), want, 1e-6 * std::max(want, 1.0));
  int wrong = 0;
  for (const Point p : samples) {
    int winding = 0;
    for (const auto& ring : path.rings) winding += WindingNumber(ring, p);
    const bool painted = rule == PathFillRule::kEvenOdd ? winding % 2 != 0 : winding != 0;
    const int in = Holding(tris, p);
    if (in < 0 || in == (painted ? 1 : 0)) continue;
    if (wrong++ < 3) {
      ADD_FAILURE() << "(" << p.X << ", " << p.Y << ") winding " << winding << " in " << in
                    << " triangles";
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(FillContours, ConcentricSquaresInEveryOrientationToDepthFive) {
  // Squares around (45, 45) with half sides 45, 35, 25, 15, 5; bit i of the
  // pattern turns square i the other way. With windings 1, 2, 1, 0 from the
  // outside in, non-zero paints 7,200 units and leaves (30...60) empty.
  std::vector<Point> samples;
  for (float y = 0.35f; y < 90; y += 2.9f) {
    for (float x = 0.65f; x < 90; x += 2.9f) samples.push_back({x, y});
  }
  Canvas canvas;
  for (int depth = 1; depth <= 5; depth++) {
    for (int pattern = 0; pattern < (1 << depth); pattern++) {
      NestedPath path;
      for (int i = 0; i < depth; i++) {
        const float half = 45 - 10 * float(i);
        path.rings.push_back(Square(45 - half, 45 - half, 2 * half, (pattern >> i & 1) == 0));
        path.parent.push_back(i - 1);
      }
      for (const PathFillRule rule : {PathFillRule::kEvenOdd, PathFillRule::kNonZero}) {
        SCOPED_TRACE(::testing::Message()
                     << "depth " << depth << " pattern " << pattern << " rule " << int(rule));
        ExpectPaintedByWinding(canvas, path, rule, samples);
      }
    }
  }
  // The two figures of the report, translucent: one cover everywhere.
  NestedPath report;
  for (int i = 0; i < 4; i++) {
    const float half = 45 - 10 * float(i);
    report.rings.push_back(Square(45 - half, 45 - half, 2 * half, i < 2));
    report.parent.push_back(i - 1);
  }
  ExpectPaintedByWinding(canvas, report, PathFillRule::kNonZero, samples, Color{1, 0, 0, 0.5f});
  EXPECT_NEAR(testing::TotalArea(canvas.Triangles()), 7200, 1e-6);
  EXPECT_EQ(testing::CoverCount(canvas.Triangles(), {45, 45}), 0);
  EXPECT_EQ(testing::CoverCount(canvas.Triangles(), {24, 26.5f}), 1);
  report.rings[2] = Square(20, 20, 50, false);
  report.rings.pop_back();
  report.parent.pop_back();
  ExpectPaintedByWinding(canvas, report, PathFillRule::kNonZero, samples, Color{1, 0, 0, 0.5f});
  EXPECT_NEAR(testing::TotalArea(canvas.Triangles()), 8100, 1e-6);
}

TEST(FillContours, StarsWithHolesHoldingIslands) {
  // Random stars with circular holes, an island in every hole and, in every
  // other island, a pond: four levels in random orientations.
  std::mt19937 rng(95);
  std::uniform_real_distribution<double> u(0, 1);
  Canvas canvas;
  for (int rep = 0; rep < 8; rep++) {
    const RingSet set = RandomRingSet(rng, 30 + 10 * rep, 1 + rep % 6, 12 + rep, rep % 3 == 2);
    NestedPath path;
    path.rings.emplace_back(set.Ring(0).begin(), set.Ring(0).end());
    path.parent.push_back(-1);
    for (size_t h = 1; h < set.ends.size(); h++) {
      const auto hole = set.Ring(h);
      double cx = 0, cy = 0;
      for (const Point p : hole) cx += p.X, cy += p.Y;
      const Point c{float(cx / double(hole.size())), float(cy / double(hole.size()))};
      const float r = std::hypot(hole[0].X - c.X, hole[0].Y - c.Y);
      path.rings.emplace_back(hole.begin(), hole.end());
      path.parent.push_back(0);
      const int hole_index = int(path.rings.size()) - 1;
      path.rings.push_back(Circle(c, r * 0.6f, 10 + int(h), u(rng) < 0.5, float(u(rng))));
      path.parent.push_back(hole_index);
      if (h % 2 == 1) {
        path.rings.push_back(Circle(c, r * 0.3f, 8, u(rng) < 0.5, float(u(rng))));
        path.parent.push_back(hole_index + 1);
      }
    }
    std::vector<Point> samples;
    std::uniform_real_distribution<float> ux(200, 600), uy(100, 500);
    for (int s = 0; s < 5000; s++) samples.push_back({ux(rng), uy(rng)});
    for (const PathFillRule rule : {PathFillRule::kEvenOdd, PathFillRule::kNonZero}) {
      SCOPED_TRACE(::testing::Message() << "rep " << rep << " rule " << int(rule));
      ExpectPaintedByWinding(canvas, path, rule, samples);
    }
  }
}

#if !defined(_WIN32)
// The same ring sets through earcut from Debian and from npm: the covered
// areas agree, and ours needs at most n + 2h - 2 triangles for the n points
// and h holes we keep (exactly that on fixtures without collinear points).
TEST(EarcutPeers, AreaAgreesWithDebianAndNpmEarcut) {
  std::mt19937 rng(2025);
  std::vector<RingSet> sets;
  std::vector<bool> exact;
  const std::vector<Point> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<Point> hole = {{3, 3}, {3, 7}, {7, 7}, {7, 3}};
  {
    RingSet s;
    s.Add(square);
    s.Add(hole);
    sets.push_back(s);
    exact.push_back(true);
  }
  {
    RingSet s;
    s.Add(Circle({50, 50}, 40, 81, false));
    s.Add(Circle({40, 45}, 8, 9, true, 0.3f));
    s.Add(Circle({62, 55}, 6, 7, false, 0.1f));
    sets.push_back(s);
    exact.push_back(true);
  }
  for (int i = 0; i < 24; i++) {
    sets.push_back(RandomRingSet(rng, 20 + 40 * i, i % 6, 8 + i, i % 2 == 1));
    exact.push_back(false);
  }
  // Feed the peers the rings as we keep them after cleaning.
  EarcutScratch ec;
  std::vector<RingSet> kept;
  std::vector<std::vector<int32_t>> ours;
  for (const RingSet& s : sets) {
    ASSERT_TRUE(ec.Triangulate(s.points, s.ends));
    kept.push_back(Kept(ec));
    ours.push_back(ec.triangles);
  }
  support::testutil::TempDir dir;
  const std::string json = testing::PeerJSON(kept);
  const struct {
    const char* name;
    std::string command;
  } peers[] = {{"Debian python3-mapbox-earcut", testing::DebianEarcut()},
               {"npm earcut", testing::NpmEarcut()}};
  for (const auto& peer : peers) {
    SCOPED_TRACE(peer.name);
    const auto lines = testing::RunPeer(peer.command, json, dir.File("rings.json"));
    ASSERT_EQ(lines.size(), kept.size())
        << "peer did not run: " << peer.command << " (scripts/setup.sh installs it)";
    for (size_t s = 0; s < kept.size(); s++) {
      SCOPED_TRACE(::testing::Message() << "ring set " << s);
      const auto theirs = testing::ParseIndices(lines[s]);
      const double a = CoveredArea(kept[s].points, ours[s]);
      const double b = CoveredArea(kept[s].points, theirs);
      EXPECT_NEAR(a, b, 1e-9 * b);
      const size_t n = kept[s].points.size(), h = kept[s].ends.size() - 1;
      EXPECT_LE(ours[s].size() / 3, n + 2 * h - 2);
      if (exact[s]) {
        EXPECT_EQ(ours[s].size() / 3, n + 2 * h - 2);
      }
    }
  }
}
#endif

}  // namespace
}  // namespace nodra::gfx
