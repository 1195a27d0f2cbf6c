#include "nodra/gfx/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace nodra::gfx {
namespace {

TEST(Flatten, PointCountFollowsTheTolerance) {
  // A quarter circle of radius 100 as one cubic: halving the tolerance
  // roughly multiplies the points by sqrt(2), and every point stays near the
  // curve's own polygon.
  const Point p0{100, 0}, c1{100, 55.23f}, c2{55.23f, 100}, p3{0, 100};
  std::vector<size_t> counts;
  for (const float tol : {1.0f, 0.25f, 0.0625f}) {
    std::vector<Point> out;
    flattenCubic(out, p0, c1, c2, p3, tol);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), p3);
    for (const Point p : out) EXPECT_NEAR(std::hypot(p.X, p.Y), 100, 0.1f + tol);
    counts.push_back(out.size());
  }
  EXPECT_LT(counts[0], counts[1]);
  EXPECT_LT(counts[1], counts[2]);
}

TEST(Flatten, AcceptanceAndDepthLimit) {
  struct Case {
    const char* name;
    bool cubic;
    Point p0, c1, c2, p1;
    float tol;
    size_t want;
  } cases[] = {
      {"four equal points: one point", true, {5, 5}, {5, 5}, {5, 5}, {5, 5}, 0.06f, 1},
      {"straight quadratic: one point", false, {0, 0}, {5, 0}, {}, {10, 0}, 0.06f, 1},
      // Control at distance 1 from the chord: accepted at tolerance 0.5.
      {"quadratic within 0.5 x distance", false, {0, 0}, {5, 1}, {}, {10, 0}, 0.5f, 1},
      {"quadratic just beyond", false, {0, 0}, {5, 1}, {}, {10, 0}, 0.49f, 2},
      // Controls at distance 1: accepted at 0.75, split below.
      {"cubic within 0.75 x distance", true, {0, 0}, {3, 1}, {7, 1}, {10, 0}, 0.75f, 1},
      {"cubic just beyond", true, {0, 0}, {3, 1}, {7, 1}, {10, 0}, 0.74f, 2},
      {"depth limit", true, {0, 0}, {30, 40}, {-30, 40}, {10, 0}, -1, 16384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Point> out;
    if (c.cubic) {
      flattenCubic(out, c.p0, c.c1, c.c2, c.p1, c.tol);
    } else {
      flattenQuadratic(out, c.p0, c.c1, c.p1, c.tol);
    }
    EXPECT_EQ(out.size(), c.want);
  }
}

TEST(DistanceToLine, PerpendicularOrToThePointWhenTheLineIsAPoint) {
  EXPECT_FLOAT_EQ(distanceToLine({5, 3}, {0, 0}, {10, 0}), 3);
  EXPECT_FLOAT_EQ(distanceToLine({3, 4}, {0, 0}, {0, 0}), 5);
  EXPECT_FLOAT_EQ(distanceToLine({20, 0}, {0, 0}, {10, 0}), 0);
}

TEST(PathBuilder, AppendsPlainCommandsAndKeepsStorage) {
  PathBuilder b;
  b.MoveTo(1, 2);
  b.LineTo(3, 4);
  b.QuadTo(5, 6, 7, 8);
  b.CubicTo(9, 10, 11, 12, 13, 14);
  b.Close();
  ASSERT_EQ(b.Len(), 5);
  const auto cmds = b.Commands();
  EXPECT_EQ(cmds[0], (PathCommand{PathCommandKind::kMove, {1, 2}, {}, {}}));
  EXPECT_EQ(cmds[1], (PathCommand{PathCommandKind::kLine, {3, 4}, {}, {}}));
  EXPECT_EQ(cmds[2], (PathCommand{PathCommandKind::kQuadratic, {7, 8}, {5, 6}, {}}));
  EXPECT_EQ(cmds[3], (PathCommand{PathCommandKind::kCubic, {13, 14}, {9, 10}, {11, 12}}));
  EXPECT_EQ(cmds[4], (PathCommand{PathCommandKind::kClose, {}, {}, {}}));

  const gfx::Path path = b.Path(16, 16);
  EXPECT_EQ(path.Width, 16);
  EXPECT_EQ(path.Commands.size(), 5u);
  EXPECT_EQ(b.Path(0, 16).Commands.size(), 0u);

  const size_t cap = b.commands().capacity();
  b.Reset();
  EXPECT_EQ(b.Len(), 0);
  EXPECT_EQ(b.commands().capacity(), cap);
}

TEST(PathBuilder, ArcIsCubicsOnTheCircle) {
  struct Case {
    const char* name;
    float a0, a1;
    int cubics;
  } cases[] = {
      {"quarter", 0, float(std::numbers::pi / 2), 1},
      {"full turn", 0, float(2 * std::numbers::pi), 4},
      {"backwards half", float(std::numbers::pi), 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathBuilder b;
    b.Arc(50, 50, 20, c.a0, c.a1);
    ASSERT_EQ(b.Len(), 1 + c.cubics);
    EXPECT_EQ(b.Commands()[0].Kind, PathCommandKind::kMove);
    for (int i = 1; i <= c.cubics; i++) {
      const PathCommand& cmd = b.Commands()[size_t(i)];
      ASSERT_EQ(cmd.Kind, PathCommandKind::kCubic);
      // Flattened finely, the curve keeps within 0.02 of the circle.
      std::vector<Point> out;
      flattenCubic(out, b.Commands()[size_t(i - 1)].Point, cmd.Control1, cmd.Control2, cmd.Point,
                   0.001f);
      for (const Point p : out) EXPECT_NEAR(std::hypot(p.X - 50, p.Y - 50), 20, 0.02f);
    }
    const Point end = b.Commands().back().Point;
    EXPECT_NEAR(end.X, 50 + 20 * std::cos(c.a1), 1e-3);
    EXPECT_NEAR(end.Y, 50 + 20 * std::sin(c.a1), 1e-3);
  }
  // After other commands it joins with a line.
  PathBuilder b;
  b.MoveTo(0, 0);
  b.Arc(10, 10, 5, 0, 1);
  EXPECT_EQ(b.Commands()[1].Kind, PathCommandKind::kLine);
}

TEST(NewPath, CopiesOrIsEmpty) {
  std::vector<PathCommand> cmds = {{PathCommandKind::kMove, {1, 1}, {}, {}}};
  gfx::Path p = NewPath(24, 24, cmds);
  cmds[0].Point = {9, 9};
  EXPECT_EQ(p.Commands[0].Point, (Point{1, 1}));
  for (const auto& [w, h] : {std::pair{0.f, 24.f}, {24.f, -1.f}, {std::nanf(""), 1.f}}) {
    const gfx::Path e = NewPath(w, h, cmds);
    EXPECT_EQ(e.Width, 0);
    EXPECT_EQ(e.Height, 0);
    EXPECT_TRUE(e.Commands.empty());
  }
}

}  // namespace
}  // namespace nodra::gfx
