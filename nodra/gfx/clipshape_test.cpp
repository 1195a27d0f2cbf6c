#include "nodra/gfx/clipshape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "nodra/gfx/roundclip.h"
#include "nodra/gfx/ringsets_test.h"
#include "support/testutil/source_dir.h"
#include "support/testutil/tempdir.h"

namespace nodra::gfx {
namespace {

struct Piece {
  uint8_t mask;
  std::array<Point, 3> points;
  std::array<ClipWeights, 3> weights;
};

std::vector<Piece> Cut(const iconClipShape& shape, uint8_t mask, Point a, Point b, Point c) {
  std::vector<Piece> out;
  shape.eachTriangle(mask, a, b, c,
                     [&](uint8_t m, const std::array<Point, 3>& p,
                         const std::array<ClipWeights, 3>& w) { out.push_back({m, p, w}); });
  return out;
}

double Area(const std::array<Point, 3>& p) {
  return 0.5 * std::abs((double(p[1].X) - p[0].X) * (double(p[2].Y) - p[0].Y) -
                        (double(p[2].X) - p[0].X) * (double(p[1].Y) - p[0].Y));
}

double PiecesArea(const std::vector<Piece>& pieces) {
  double sum = 0;
  for (const Piece& p : pieces) sum += Area(p.points);
  return sum;
}

iconClipShape Rectangle4(float x, float y, float w, float h) {
  iconClipShape s;
  s.add({x, y});
  s.add({x + w, y});
  s.add({x + w, y + h});
  s.add({x, y + h});
  return s;
}

iconClipShape Reversed(const iconClipShape& s) {
  iconClipShape r;
  for (int i = s.count - 1; i >= 0; i--) r.add(s.points[i]);
  return r;
}

TEST(IconClipShapeAt, BuildsRectanglesAndRoundedRectangles) {
  const iconUnits units{2, 3};
  iconPlacement placement;
  placement.origin = {100, 200};
  // Zero width or height: nothing survives.
  for (Rect r : {Rect{0, 0, 0, 10}, Rect{0, 0, 10, -1}}) {
    const iconClipShape s = iconClipShapeAt({r, 2}, units, placement);
    EXPECT_EQ(s.count, 0);
    EXPECT_TRUE(Cut(s, 7, {0, 0}, {1000, 0}, {0, 1000}).empty());
  }
  // No radius: the four corners, scaled by the units and placed.
  const iconClipShape plain = iconClipShapeAt({{1, 1, 4, 2}, -3}, units, placement);
  ASSERT_EQ(plain.count, 4);
  EXPECT_EQ(plain.points[0], (Point{102, 203}));
  EXPECT_EQ(plain.points[2], (Point{110, 209}));
  // A radius beyond half the shorter side is cut down to it.
  const iconClipShape big = iconClipShapeAt({{0, 0, 20, 10}, 50}, units, placement);
  const iconClipShape half = iconClipShapeAt({{0, 0, 20, 10}, 5}, units, placement);
  ASSERT_EQ(big.count, 28);
  for (int i = 0; i < 28; i++) EXPECT_EQ(big.points[i], half.points[i]) << i;
  // The first arc starts at the top and the last ends there too.
  EXPECT_NEAR(half.points[0].X, 100 + 15 * 2, 1e-4);
  EXPECT_NEAR(half.points[0].Y, 200, 1e-4);
  EXPECT_NEAR(half.points[6].X, 100 + 20 * 2, 1e-4);
  EXPECT_NEAR(half.points[27].Y, 200, 1e-4);
}

TEST(EachTriangle, KeepsMasksAndWeights) {
  const iconClipShape rounded = roundedShape({0, 0, 100, 100}, 20);
  struct Case {
    const char* name;
    uint8_t mask;
    std::array<Point, 3> points;
    size_t pieces;  // 0 for none
    bool unchanged;
  } cases[] = {
      {"inside keeps its whole mask", 7 | 8, {{{30, 30}, {60, 30}, {30, 60}}}, 1, true},
      {"inside, partial mask", 2, {{{30, 30}, {60, 30}, {30, 60}}}, 1, true},
      {"a sliver inside is dropped", 7, {{{30, 30}, {60, 30}, {90, 30.0000001f}}}, 0, false},
      {"wholly outside", 7, {{{200, 200}, {300, 200}, {200, 300}}}, 0, false},
      {"in the corner cut away", 7, {{{0, 0}, {2, 0}, {0, 2}}}, 0, false},
      // A vertex outside by less than the tolerance counts as inside.
      {"on the edge within tolerance", 7, {{{50, -0.0000001f}, {60, 30}, {40, 30}}}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const iconClipShape& shape : {rounded, Reversed(rounded)}) {
      const auto pieces = Cut(shape, c.mask, c.points[0], c.points[1], c.points[2]);
      ASSERT_EQ(pieces.size(), c.pieces);
      if (c.unchanged) {
        EXPECT_EQ(pieces[0].mask, c.mask);
        EXPECT_EQ(pieces[0].points, c.points);
      }
    }
  }
}

TEST(EachTriangle, CrossingTheBoundaryLosesFlagsOnTheBoundary) {
  const iconClipShape square = Rectangle4(0, 0, 10, 10);
  // Straddles the right edge x = 10; bit 8 goes on a cut.
  const Point a{5, 2}, b{15, 2}, c{5, 8};
  for (const iconClipShape& shape : {square, Reversed(square)}) {
    const auto pieces = Cut(shape, 7 | 8, a, b, c);
    ASSERT_FALSE(pieces.empty());
    double area = 0;
    for (const Piece& p : pieces) {
      EXPECT_EQ(p.mask & ~7, 0);
      for (int e = 0; e < 3; e++) {
        const Point s = p.points[e], t = p.points[(e + 1) % 3];
        const bool on_boundary = s.X == 10 && t.X == 10;
        if (on_boundary) {
          EXPECT_EQ(p.mask & (1 << e), 0) << "edge " << e;
        }
      }
      // Weights give back the position in the source triangle.
      for (int k = 0; k < 3; k++) {
        const ClipWeights& w = p.weights[k];
        EXPECT_NEAR(w[0] + w[1] + w[2], 1, 1e-9);
        EXPECT_NEAR(w[0] * a.X + w[1] * b.X + w[2] * c.X, p.points[k].X, 1e-4);
        EXPECT_NEAR(w[0] * a.Y + w[1] * b.Y + w[2] * c.Y, p.points[k].Y, 1e-4);
      }
      area += Area(p.points);
    }
    // The part left of x = 10: the triangle's area minus the cut-off tip.
    const double full = 30, tip = 0.5 * 5 * 3;
    EXPECT_NEAR(area, full - tip, 1e-4);
    // The cut keeps the anti-aliased source edges: the bottom edge a-b up to
    // the boundary and the edge c-a in full.
    int flagged = 0;
    for (const Piece& p : pieces) flagged += __builtin_popcount(p.mask & 7);
    EXPECT_EQ(flagged, 3);
  }
  // Both orientations give the same pieces.
  const auto one = Cut(square, 7, a, b, c), other = Cut(Reversed(square), 7, a, b, c);
  ASSERT_EQ(one.size(), other.size());
  for (size_t i = 0; i < one.size(); i++) {
    EXPECT_EQ(one[i].points, other[i].points);
    EXPECT_EQ(one[i].mask, other[i].mask);
  }
}

TEST(EachTriangle, DegenerateShapesAndPointsHideEverything) {
  iconClipShape two;
  two.add({0, 0});
  two.add({10, 0});
  EXPECT_FALSE(two.clips());
  EXPECT_TRUE(Cut(two, 7, {1, 1}, {2, 1}, {1, 2}).empty());
  iconClipShape flat;
  for (Point p : {Point{0, 0}, Point{5, 0}, Point{10, 0}}) flat.add(p);
  EXPECT_EQ(flat.signedArea(), 0);
  EXPECT_TRUE(Cut(flat, 7, {1, 1}, {2, 1}, {1, 2}).empty());
  const float nan = std::nanf("");
  EXPECT_TRUE(Cut(Rectangle4(0, 0, 10, 10), 7, {nan, 1}, {2, 1}, {1, 2}).empty());
}

// A triangle whose one edge cuts a single arc sample off a 40-point rounded
// shape: the cut polygon has 41 vertices. A working polygon of 40 dropped the
// last one and cut a sliver out of the content.
struct FortyOne {
  iconClipShape shape = roundedShape({0, 0, 100, 100}, 30);
  Point a, b, c;
  double expected = 0;

  FortyOne() {
    // Sample 4 of the top-right arc (centre (70, 30), radius 30).
    const double angle = -std::numbers::pi / 2 + 4 * (std::numbers::pi / 2) / 9;
    const double ux = std::cos(angle), uy = std::sin(angle);
    const double cx = 70 + 0.995 * 30 * ux, cy = 30 + 0.995 * 30 * uy;
    a = {float(cx - 1000 * uy), float(cy + 1000 * ux)};
    b = {float(cx + 1000 * uy), float(cy - 1000 * ux)};
    c = {float(70 - 3000 * ux), float(30 - 3000 * uy)};
    // The shape's area less the small cap beyond the line a-b.
    const int k = 4;
    const Point p = shape.points[k], prev = shape.points[k - 1], next = shape.points[k + 1];
    const auto cross = [&](Point s, Point e) {
      return iconClipIntersection(a, b, s, e).point;
    };
    const Point x1 = cross(prev, p), x2 = cross(p, next);
    expected = std::abs(shape.signedArea()) / 2 - Area({p, x1, x2});
  }
};

TEST(EachTriangle, NoVertexIsDroppedUnderAFortyPointShape) {
  const FortyOne f;
  ASSERT_EQ(f.shape.count, 40);
  iconClipPolygon polygon;
  uint8_t base = 0;
  ASSERT_TRUE(cutIconClipPolygon(f.shape, 7, f.a, f.b, f.c, polygon, base));
  EXPECT_EQ(polygon.count, 41);
  EXPECT_NEAR(PiecesArea(Cut(f.shape, 7, f.a, f.b, f.c)), f.expected, 1e-4 * f.expected);
}

// A pill (radius at half the height) whose straight side comes out an ulp
// long and pointing backwards after float rounding: that side must not hide
// the content inside.
TEST(EachTriangle, APillsRoundingLeftoverHidesNothing) {
  bool found = false;
  for (int k = 1; k < 400 && !found; k++) {
    const Rect r{0.37f * k, 0.13f * k, 60, 0.1f * k + 5};
    const iconClipShape pill = roundedShape(r, 1000);
    for (int i = 0; i < pill.count; i++) {
      const Point a = pill.points[i], b = pill.points[(i + 1) % pill.count];
      // The right side should run downwards; a leftover running up is the case.
      if (a.X == b.X && a.X == r.X + r.Width && b.Y < a.Y) found = true;
    }
    if (!found) continue;
    SCOPED_TRACE(::testing::Message() << "pill " << r.X << " " << r.Y << " " << r.Height);
    const Point c{r.X + 30, r.Y + r.Height / 2};
    const auto pieces = Cut(pill, 7, {c.X - 2, c.Y - 1}, {c.X + 2, c.Y - 1}, {c.X, c.Y + 1});
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].mask, 7);
  }
  EXPECT_TRUE(found) << "no pill with a backward leftover side among the sizes tried";
}

#ifndef _WIN32
std::string Flat(std::span<const Point> points) {
  std::string s = "[";
  for (size_t i = 0; i < points.size(); i++) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%.9g,%.9g", i ? "," : "", points[i].X, points[i].Y);
    s += buf;
  }
  return s + "]";
}

// Random convex polygon: points on an ellipse at sorted random angles.
iconClipShape RandomConvex(std::mt19937& rng) {
  std::uniform_real_distribution<float> u(0, 1);
  const int n = 3 + int(u(rng) * 37);
  std::vector<double> angles(static_cast<size_t>(n));
  for (double& a : angles) a = u(rng) * 2 * std::numbers::pi;
  std::sort(angles.begin(), angles.end());
  const float cx = 100 * u(rng), cy = 100 * u(rng), rx = 5 + 60 * u(rng), ry = 5 + 60 * u(rng);
  iconClipShape s;
  for (double a : angles) s.add({float(cx + rx * std::cos(a)), float(cy + ry * std::sin(a))});
  return u(rng) < 0.5f ? s : Reversed(s);
}

TEST(EachTriangle, CutAreaMatchesShapely) {
  std::mt19937 rng(26);
  std::uniform_real_distribution<float> u(0, 1);
  struct Item {
    iconClipShape shape;
    std::array<Point, 3> triangle;
  };
  std::vector<Item> items;
  for (int i = 0; i < 2000; i++) {
    iconClipShape shape;
    switch (i % 3) {
      case 0:
        shape = RandomConvex(rng);
        break;
      case 1:
        shape = roundedShape({10 * u(rng), 10 * u(rng), 20 + 80 * u(rng), 20 + 80 * u(rng)},
                             30 * u(rng));
        break;
      default:
        shape = Rectangle4(10 * u(rng), 10 * u(rng), 1 + 90 * u(rng), 1 + 90 * u(rng));
        break;
    }
    std::array<Point, 3> t;
    for (Point& p : t) p = {-40 + 180 * u(rng), -40 + 180 * u(rng)};
    items.push_back({shape, t});
  }
  const FortyOne f;
  items.push_back({f.shape, {f.a, f.b, f.c}});

  std::string json = "{\"cases\":[";
  for (size_t i = 0; i < items.size(); i++) {
    if (i) json += ",";
    json += "{\"triangle\":" + Flat(items[i].triangle) +
            ",\"shape\":" + Flat({items[i].shape.points.data(), size_t(items[i].shape.count)}) +
            "}";
  }
  json += "]}";
  support::testutil::TempDir dir;
  const std::string command =
      std::string("/usr/bin/python3 '") + support::testutil::SourceDir() + "/tools/peers/clip_shapely.py'";
  const auto lines = testing::RunPeer(command, json, dir.File("cases.json"));
  ASSERT_EQ(lines.size(), items.size())
      << "peer did not run: " << command << " (needs Debian's python3-shapely)";
  for (size_t i = 0; i < items.size(); i++) {
    SCOPED_TRACE(::testing::Message() << "case " << i);
    const double theirs = std::stod(lines[i]);
    const auto& t = items[i].triangle;
    const double ours = PiecesArea(Cut(items[i].shape, 7, t[0], t[1], t[2]));
    // Slivers below the emit threshold may go missing: an absolute floor.
    EXPECT_NEAR(ours, theirs, std::max(1e-4 * theirs, 1e-4));
  }
}
#endif

}  // namespace
}  // namespace nodra::gfx
