#include "nodra/gfx/stroke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace nodra::gfx {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(ArcSegments, Values) {
  struct Case {
    float r;
    double sweep;
    int want;
  } cases[] = {
      {0.06f, 2 * kPi, 1}, {0.06f, 0.1, 1},       {1, 2 * kPi, 10}, {10, 2 * kPi, 29},
      {50, 2 * kPi, 64},   {100, 2 * kPi, 64},    {10, 0, 1},       {10, -2 * kPi, 29},
      {-1, kPi, 1},        {10, std::nan(""), 1},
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
  appendArcSweep(pts, {0, 0}, 10, 0, kPi / 2, std::nullopt);
  ASSERT_EQ(pts.size(), size_t(arcSegments(10, kPi / 2) - 1));
  for (const Point p : pts) {
    EXPECT_NEAR(std::hypot(p.X, p.Y), 10, 1e-4);
    EXPECT_GT(p.X, 0);
    EXPECT_GT(p.Y, 0);
  }
  // From 0 to pi/2 through -pi/2 goes the long way round.
  pts.clear();
  appendArcSweep(pts, {0, 0}, 10, 0, kPi / 2, -kPi / 2);
  ASSERT_FALSE(pts.empty());
  EXPECT_LT(pts[0].Y, 0);
  EXPECT_EQ(pts.size(), size_t(arcSegments(10, 1.5 * kPi) - 1));
  // Nothing at radius 0.
  pts.clear();
  appendArcSweep(pts, {0, 0}, 0, 0, 1, std::nullopt);
  EXPECT_TRUE(pts.empty());
  // A join arc from (1, 0) to (0, 1) around the origin takes the short way.
  appendJoinArc(pts, {0, 0}, {10, 0}, {0, 10});
  for (const Point p : pts) EXPECT_TRUE(p.X > 0 && p.Y > 0);
}

}  // namespace
}  // namespace nodra::gfx
