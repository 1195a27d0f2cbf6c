#include "nodra/gfx/stroke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/paths_test.h"

namespace nodra::gfx {
namespace {

using testing::Masks;

using std::numbers::pi;
constexpr Color kInk{0, 0, 0, 1};
constexpr Color kGlass{0, 0, 0, 0.5f};

float Dist(Point a, Point b) { return float(std::hypot(a.X - b.X, a.Y - b.Y)); }

std::vector<Triangle> Stroke(std::vector<Point> pts, bool closed, bool opaque, StrokeCap cap,
                             StrokeJoin join, float hw) {
  Canvas canvas;
  canvas.strokeFlattenedContour(pts, closed, opaque, cap, join, hw, opaque ? kInk : kGlass);
  return {canvas.Triangles().begin(), canvas.Triangles().end()};
}

TEST(OpaqueStroke, MasksOfSegmentsAndCaps) {
  const std::vector<Point> line = {{0, 0}, {10, 0}};
  struct Case {
    const char* name;
    StrokeCap cap;
    std::vector<int> masks;
  } cases[] = {
      {"butt", StrokeCap::kButt, {13, 14}},
      {"square: quad, then start cap, then end cap", StrokeCap::kSquare, {9, 12, 1, 6, 1, 6}},
      {"no cap", StrokeCap(7), {9, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tris = Stroke(line, false, true, c.cap, StrokeJoin::kMiter, 1);
    EXPECT_EQ(Masks(tris), c.masks);
  }
  // Square caps reach hw beyond each end, start cap first.
  const auto tris = Stroke(line, false, true, StrokeCap::kSquare, StrokeJoin::kMiter, 1);
  EXPECT_FLOAT_EQ(tris[3].Points[2].X, -1);
  EXPECT_FLOAT_EQ(tris[5].Points[2].X, 11);
  // Round caps: a disc at each end.
  const auto round = Stroke(line, false, true, StrokeCap::kRound, StrokeJoin::kMiter, 1);
  EXPECT_EQ(round.size(), 2u + 2 * 12);
}

TEST(OpaqueStroke, Joins) {
  struct Case {
    const char* name;
    StrokeJoin join;
    double turn;  // degrees
    float hw;
    size_t join_triangles;
  } cases[] = {
      {"miter at a right angle", StrokeJoin::kMiter, 90, 1, 2},
      {"miter too long at 20 degrees: bevel", StrokeJoin::kMiter, 160, 1, 1},
      {"round, 20 degree turn: bevel", StrokeJoin::kRound, 20, 1, 1},
      {"round, 90 degree turn: fan of three", StrokeJoin::kRound, 90, 1, 3},
      {"round reversal: disc", StrokeJoin::kRound, 179.99, 1, 12},
      {"bevel", StrokeJoin::kBevel, 90, 1, 1},
      {"straight on: none", StrokeJoin::kMiter, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double a = c.turn * pi / 180;
    const std::vector<Point> pts = {
        {0, 0}, {20, 0}, {float(20 + 20 * std::cos(a)), float(20 * std::sin(a))}};
    const auto tris = Stroke(pts, false, true, StrokeCap::kButt, c.join, c.hw);
    // Two quads (one when the points merge), then the join; butt ends have
    // no cap pieces.
    ASSERT_EQ(tris.size(), (c.turn == 0 ? 2 : 4) + c.join_triangles);
    for (size_t i = 4; i < tris.size(); i++) EXPECT_EQ(tris[i].EdgeMask, 2);
  }
  // The miter point of a right angle lies hw * sqrt(2) from the corner.
  const auto tris =
      Stroke({{0, 0}, {20, 0}, {20, 20}}, false, true, StrokeCap::kButt, StrokeJoin::kMiter, 2);
  EXPECT_NEAR(Dist(tris[4].Points[2], {20, 0}), 2 * std::sqrt(2.0f), 1e-4);
}

TEST(OpaqueStroke, CoincidentPoints) {
  // Closed, two equal points: one disc of radius hw (12 segments at hw 1).
  const auto disc = Stroke({{5, 5}, {5, 5}}, true, true, StrokeCap::kRound, StrokeJoin::kMiter, 1);
  EXPECT_EQ(disc.size(), 12u);
  for (const Triangle& t : disc) EXPECT_NEAR(Dist(t.Points[1], {5, 5}), 1, 1e-5);
  EXPECT_TRUE(
      Stroke({{5, 5}, {5, 5}}, true, true, StrokeCap::kButt, StrokeJoin::kMiter, 1).empty());
  // Three equal points are not merged to one: only degenerate triangles.
  const auto three =
      Stroke({{5, 5}, {5, 5}, {5, 5}}, true, true, StrokeCap::kButt, StrokeJoin::kMiter, 1);
  EXPECT_FALSE(three.empty());
  EXPECT_EQ(testing::TotalArea(three), 0);
}

TEST(TranslucentStroke, IsOneOutlineThatCoversNothingTwice) {
  struct Case {
    const char* name;
    std::vector<Point> pts;
    bool closed;
    StrokeCap cap;
    StrokeJoin join;
  } cases[] = {
      {"closed square, miter",
       {{0, 0}, {20, 0}, {20, 20}, {0, 20}},
       true,
       StrokeCap::kButt,
       StrokeJoin::kMiter},
      {"open bend, round caps and join",
       {{0, 0}, {20, 0}, {20, 20}},
       false,
       StrokeCap::kRound,
       StrokeJoin::kRound},
      {"open zigzag, square caps, bevel",
       {{0, 0}, {10, 8}, {20, 0}, {30, 8}},
       false,
       StrokeCap::kSquare,
       StrokeJoin::kBevel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tris = Stroke(c.pts, c.closed, false, c.cap, c.join, 2);
    ASSERT_FALSE(tris.empty());
    for (const Triangle& t : tris) EXPECT_LT(t.EdgeMask, 8);
    // Sample a grid: nothing covered twice.
    for (float y = -5; y <= 25; y += 0.37f) {
      for (float x = -5; x <= 35; x += 0.41f) {
        ASSERT_LE(testing::CoverCount(tris, {x, y}), 1) << x << ", " << y;
      }
    }
  }
  // The closed square is a ring: its inside stays empty, its sides covered.
  const auto ring = Stroke({{0, 0}, {20, 0}, {20, 20}, {0, 20}}, true, false, StrokeCap::kButt,
                           StrokeJoin::kMiter, 2);
  EXPECT_EQ(testing::CoverCount(ring, {10, 10}), 0);
  EXPECT_EQ(testing::CoverCount(ring, {10, 0.5f}), 1);
  EXPECT_EQ(testing::CoverCount(ring, {-1.5f, -1.5f}), 1);  // the miter corner
  EXPECT_NEAR(testing::TotalArea(ring), 24 * 24 - 16 * 16, 1e-3);
}

// The dashes of a stroke with butt caps, as (start, end) distances along an
// x-axis line.
std::vector<std::pair<float, float>> DashesAlongX(std::span<const Triangle> tris) {
  std::vector<std::pair<float, float>> out;
  for (const Triangle& t : tris) {
    if (t.EdgeMask == 13) out.push_back({(t.Points[0].X + t.Points[2].X) / 2, 0});
    if (t.EdgeMask == 14) out.back().second = (t.Points[1].X + t.Points[2].X) / 2;
  }
  return out;
}

TEST(Dashes, OpenLineOfFifty) {
  Canvas canvas;
  PathsTestAccess::setContour(canvas, std::vector<Point>{{0, 0}, {50, 0}}, false);
  canvas.dashStrokeContours(true, StrokeCap::kButt, StrokeJoin::kMiter, 1, kInk);
  const auto dashes = DashesAlongX(canvas.Triangles());
  ASSERT_EQ(dashes.size(), 3u);
  const float want[3][2] = {{0, 12}, {20, 32}, {40, 50}};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_NEAR(dashes[i].first, want[i][0], 1e-4) << i;
    EXPECT_NEAR(dashes[i].second, want[i][1], 1e-4) << i;
  }
}

TEST(Dashes, ClosedContourFitsWholePeriods) {
  // A 15 x 10 rectangle: length 50, width 2, so k = 3, dashes of 10 and
  // gaps of 20/3 starting at the first point.
  Canvas canvas;
  const std::vector<Point> rect = {{0, 0}, {15, 0}, {15, 10}, {0, 10}};
  PathsTestAccess::setContour(canvas, rect, true);
  canvas.dashStrokeContours(true, StrokeCap::kButt, StrokeJoin::kMiter, 1, kInk);
  const auto along = [](Point p) {  // distance along the rectangle's outline
    if (std::abs(p.Y) < 1e-3f) return p.X;
    if (std::abs(p.X - 15) < 1e-3f) return 15 + p.Y;
    if (std::abs(p.Y - 10) < 1e-3f) return 25 + (15 - p.X);
    return 40 + (10 - p.Y);
  };
  std::vector<float> starts, ends;
  for (const Triangle& t : canvas.Triangles()) {
    const Point a{(t.Points[0].X + t.Points[2].X) / 2, (t.Points[0].Y + t.Points[2].Y) / 2};
    const Point b{(t.Points[1].X + t.Points[2].X) / 2, (t.Points[1].Y + t.Points[2].Y) / 2};
    if (t.EdgeMask == 13) starts.push_back(along(a));
    if (t.EdgeMask == 14) ends.push_back(along(b));
  }
  // The last gap ends at the first point up to float rounding, which may
  // leave a sliver of a dash there.
  if (starts.size() == 4 && ends.size() == 4 && ends[3] - starts[3] < 1e-3f) {
    starts.pop_back();
    ends.pop_back();
  }
  ASSERT_EQ(starts.size(), 3u);
  ASSERT_EQ(ends.size(), 3u);
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(starts[size_t(i)], i * 50.0f / 3, 1e-3) << i;
    EXPECT_NEAR(ends[size_t(i)], i * 50.0f / 3 + 10, 1e-3) << i;
  }
}

TEST(Dashes, TooFineOrTooManyStrokesTheContourWhole) {
  struct Case {
    const char* name;
    float scale;  // pixel scale; 0 unset
    float hw;
    float length;
    bool dashed;
  } cases[] = {
      {"period 2 at scale 1", 1, 0.1f, 50, true},
      {"period below a logical pixel without a scale", 0, 0.04f, 50, false},
      {"period 0.6 at scale 2 still dashes", 2, 0.03f, 50, true},
      {"period 0.4 at scale 2", 2, 0.02f, 50, false},
      {"a tiny positive width", 1, 1e-7f, 50, false},
      {"more than 65536 dashes", 1, 0.1f, 2e5f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    canvas.SetPixelScale(c.scale);
    PathsTestAccess::setContour(canvas, std::vector<Point>{{0, 0}, {c.length, 0}}, false);
    canvas.dashStrokeContours(true, StrokeCap::kButt, StrokeJoin::kMiter, c.hw, kInk);
    const size_t quads = canvas.Triangles().size() / 2;
    if (c.dashed) {
      EXPECT_GT(quads, 1u);
    } else {
      EXPECT_EQ(quads, 1u) << "stroked whole";
    }
  }
}

TEST(ArcSegments, Values) {
  struct Case {
    float r;
    double sweep;
    int want;
  } cases[] = {
      {0.06f, 2 * pi, 1}, {0.06f, 0.1, 1},       {1, 2 * pi, 10}, {10, 2 * pi, 29},
      {50, 2 * pi, 64},   {100, 2 * pi, 64},     {10, 0, 1},      {10, -2 * pi, 29},
      {-1, pi, 1},        {10, std::nan(""), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "r " << c.r << " sweep " << c.sweep);
    EXPECT_EQ(arcSegments(c.r, c.sweep), c.want);
  }
}

TEST(Direction, UnitOrZero) {
  EXPECT_EQ(direction({1, 1}, {4, 5}), (Point{0.6f, 0.8f}));
  EXPECT_EQ(direction({2, 2}, {2, 2}), (Point{0, 0}));
}

TEST(IntersectLines, MeetsOrParallel) {
  const auto x = intersectLines({0, 0}, {1, 0}, {5, -3}, {0, 1});
  ASSERT_TRUE(x.has_value());
  EXPECT_FLOAT_EQ(x->X, 5);
  EXPECT_FLOAT_EQ(x->Y, 0);
  EXPECT_FALSE(intersectLines({0, 0}, {1, 0}, {0, 1}, {-1, 0}).has_value());
}

TEST(MergeCollinear, Cases) {
  struct Case {
    const char* name;
    std::vector<Point> in;
    bool closed;
    std::vector<Point> want;
  } cases[] = {
      {"straight run merges", {{0, 0}, {5, 0.01f}, {10, 0}}, false, {{0, 0}, {10, 0}}},
      {"a bend stays", {{0, 0}, {5, 1}, {10, 0}}, false, {{0, 0}, {5, 1}, {10, 0}}},
      {"open ends stay", {{0, 0}, {0, 0}}, false, {{0, 0}, {0, 0}}},
      {"closed two coincident points: one", {{3, 3}, {3, 3}}, true, {{3, 3}}},
      {"closed square keeps corners",
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
       true,
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"closed: midpoint of the closing edge goes",
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5}},
       true,
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"three coincident points are not merged to one",
       {{1, 1}, {1, 1}, {1, 1}},
       true,
       {{1, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Point> out = {{99, 99}};  // appends after what is there
    mergeCollinear(out, c.in, c.closed, 0.02f);
    ASSERT_EQ(out.size(), c.want.size() + 1);
    for (size_t i = 0; i < c.want.size(); i++) EXPECT_EQ(out[i + 1], c.want[i]) << i;
  }
}

TEST(ArcPoints, ShorterWayOrThroughTheGivenAngle) {
  std::vector<Point> pts;
  // Quarter turn from 0 to pi/2 at radius 10: 29/4 -> 8 segments, 7 inner
  // points, all on the circle between the two angles.
  appendArcSweep(pts, {0, 0}, 10, 0, pi / 2, std::nullopt);
  ASSERT_EQ(pts.size(), size_t(arcSegments(10, pi / 2) - 1));
  for (const Point p : pts) {
    EXPECT_NEAR(std::hypot(p.X, p.Y), 10, 1e-4);
    EXPECT_GT(p.X, 0);
    EXPECT_GT(p.Y, 0);
  }
  // From 0 to pi/2 through -pi/2 goes the long way round.
  pts.clear();
  appendArcSweep(pts, {0, 0}, 10, 0, pi / 2, -pi / 2);
  ASSERT_FALSE(pts.empty());
  EXPECT_LT(pts[0].Y, 0);
  EXPECT_EQ(pts.size(), size_t(arcSegments(10, 1.5 * pi) - 1));
  // Nothing at radius 0.
  pts.clear();
  appendArcSweep(pts, {0, 0}, 0, 0, 1, std::nullopt);
  EXPECT_TRUE(pts.empty());
  // A join arc from (1, 0) to (0, 1) around the origin takes the short way.
  appendJoinArc(pts, {0, 0}, {10, 0}, {0, 10});
  for (const Point p : pts) EXPECT_TRUE(p.X > 0 && p.Y > 0);
}

TEST(StrokeScratch, TranslucentAfterOpaqueOnOneCanvas) {
  // The opaque stroker grows the segment directions alone; the outline
  // builder that runs next on the same canvas needs its normals as long.
  const std::vector<Point> long_line = {{0, 0}, {10, 0}, {20, 5}, {30, 0}, {40, 5}, {50, 0}};
  const std::vector<Point> short_line = {{0, 20}, {10, 20}, {20, 25}, {30, 20}};
  Canvas canvas;
  canvas.strokeFlattenedContour(long_line, false, true, StrokeCap::kButt, StrokeJoin::kMiter, 1,
                                {0, 0, 0, 1});
  const size_t opaque = canvas.Triangles().size();
  canvas.strokeFlattenedContour(short_line, false, false, StrokeCap::kButt, StrokeJoin::kMiter, 1,
                                {0, 0, 0, 0.5f});
  Canvas fresh;
  fresh.strokeFlattenedContour(short_line, false, false, StrokeCap::kButt, StrokeJoin::kMiter, 1,
                               {0, 0, 0, 0.5f});
  ASSERT_EQ(canvas.Triangles().size() - opaque, fresh.Triangles().size());
  for (size_t i = 0; i < fresh.Triangles().size(); i++) {
    EXPECT_EQ(canvas.Triangles()[opaque + i].Points, fresh.Triangles()[i].Points);
  }
}

}  // namespace
}  // namespace nodra::gfx
