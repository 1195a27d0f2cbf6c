#include "nodra/gfx/roundclip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/gfx_testutil.h"

namespace nodra::gfx {
namespace {

double TrianglesArea(std::span<const Triangle> ts) {
  double sum = 0;
  for (const Triangle& t : ts) {
    const auto& p = t.Points;
    sum += 0.5 * std::abs((double(p[1].X) - p[0].X) * (double(p[2].Y) - p[0].Y) -
                          (double(p[2].X) - p[0].X) * (double(p[1].Y) - p[0].Y));
  }
  return sum;
}

double ShapeArea(const iconClipShape& s) { return std::abs(s.signedArea()) / 2; }

TEST(RoundedShape, SegmentsFollowTheRadius) {
  const struct {
    float radius;
    int points;
  } cases[] = {{0, 4}, {-2, 4}, {4, 16}, {10, 24}, {18, 40}, {30, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    const iconClipShape s = roundedShape({0, 0, 100, 100}, c.radius);
    EXPECT_EQ(s.count, c.points);
  }
  // The radius is cut to half the shorter side, and the arcs run clockwise
  // from the top of the top-right corner.
  const iconClipShape big = roundedShape({0, 0, 40, 10}, 50),
                      half = roundedShape({0, 0, 40, 10}, 5);
  ASSERT_EQ(big.count, half.count);
  for (int i = 0; i < big.count; i++) EXPECT_EQ(big.points[i], half.points[i]);
  EXPECT_EQ(half.points[0], (Point{35, 0}));
  EXPECT_NEAR(half.points[half.count / 4 - 1].X, 40, 1e-5);
}

TEST(RoundedClip, CutsOnlyWhatReachesACorner) {
  const Rect clip{0, 0, 100, 100};
  struct Case {
    const char* name;
    Rect fill;
    Color colour;
    bool cut;
  } cases[] = {
      {"middle band", {30, 0, 40, 100}, kRed, false},
      {"centre", {20, 20, 60, 60}, kRed, false},
      {"outside", {200, 0, 10, 10}, kRed, false},
      {"transparent", {0, 0, 100, 100}, {1, 0, 0, 0}, false},
      {"whole clip", {0, 0, 100, 100}, kRed, true},
      {"one corner", {90, 90, 30, 30}, kRed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    canvas.Reset();
    canvas.ClipRounded(clip, 12);
    canvas.Fill(c.fill, c.colour);
    EXPECT_EQ(canvas.Rectangles().size(), c.cut ? 0u : 1u);
    EXPECT_EQ(canvas.Triangles().empty(), !c.cut);
    for (const Triangle& t : canvas.Triangles()) {
      EXPECT_EQ(t.Order, 1u);
      EXPECT_EQ(t.EdgeMask & ~7, 0);
      EXPECT_TRUE(t.HasClip);
      EXPECT_EQ(t.ClipOf, clip);
      EXPECT_EQ(t.Color, kRed);
    }
  }
}

TEST(RoundedClip, WholeClipFillFollowsTheCorners) {
  Canvas canvas;
  canvas.Reset();
  canvas.ClipRounded({0, 0, 100, 100}, 18);
  canvas.Fill({0, 0, 100, 100}, kRed);
  // The pieces cover exactly the 40-point polygon of the clip.
  EXPECT_NEAR(TrianglesArea(canvas.Triangles()), ShapeArea(roundedShape({0, 0, 100, 100}, 18)),
              1e-3);
  // Edges on the clip's curve are not smoothed; the fill's own outline,
  // which lies on the clip's straight sides, keeps its bit only there.
  for (const Triangle& t : canvas.Triangles()) {
    for (const Point p : t.Points) {
      const float dx = std::max({18 - p.X, p.X - 82, 0.0f}),
                  dy = std::max({18 - p.Y, p.Y - 82, 0.0f});
      EXPECT_LE(std::hypot(dx, dy), 18.001f) << p.X << "," << p.Y;
    }
  }
}

TEST(RoundedClip, OnlyTheInnermostRoundedClipCuts) {
  {
    Canvas canvas;
    canvas.Reset();
    canvas.ClipRounded({0, 0, 100, 100}, 30);
    canvas.ClipRounded({0, 0, 50, 50}, 5);
    canvas.Fill({0, 0, 50, 50}, kRed);
    EXPECT_NEAR(TrianglesArea(canvas.Triangles()), ShapeArea(roundedShape({0, 0, 50, 50}, 5)),
                1e-3);
    EXPECT_EQ(canvas.Triangles()[0].ClipOf, (Rect{0, 0, 50, 50}));
  }
  {
    // An overlay clip ends the reach of rounded clips pushed before it.
    Canvas canvas;
    canvas.Reset();
    canvas.ClipRounded({0, 0, 100, 100}, 30);
    canvas.PushOverlayClip({0, 0, 100, 100});
    canvas.Fill({0, 0, 100, 100}, kRed);
    EXPECT_EQ(canvas.Rectangles().size(), 1u);
    EXPECT_TRUE(canvas.Triangles().empty());
  }
}

TEST(RoundedClip, TessellatedTrianglesAreCutBelowStrokeMasks) {
  Canvas canvas;
  canvas.Reset();
  canvas.ClipRounded({0, 0, 100, 100}, 20);
  canvas.appendTriangleEdges(8 | 2, {0, 0}, {100, 0}, {0, 100}, kRed);
  ASSERT_EQ(canvas.Triangles().size(), 1u);  // a stroke piece: the box only
  canvas.appendTriangleEdges(7, {0, 0}, {100, 0}, {0, 100}, {1, 0, 0, 0});
  ASSERT_EQ(canvas.Triangles().size(), 2u);  // transparent: recorded plainly
  canvas.appendTriangleEdges(7, {0, 0}, {100, 0}, {0, 100}, kRed);
  const auto pieces = canvas.Triangles().subspan(2);
  ASSERT_GT(pieces.size(), 1u);
  for (const Triangle& t : pieces) EXPECT_EQ(t.Order, 3u);
  // The hypotenuse stays an anti-aliased edge where it lies inside the clip.
  int flagged = 0;
  for (const Triangle& t : pieces) flagged += (t.EdgeMask & 7) != 0;
  EXPECT_GT(flagged, 0);
  const double cut_corner = 20 * 20 - std::numbers::pi * 20 * 20 / 4;
  // The top-left corner is cut away whole, the other two partly.
  EXPECT_LT(TrianglesArea(pieces), 5000 - cut_corner);
  EXPECT_GT(TrianglesArea(pieces), 5000 - 3 * cut_corner);
}

}  // namespace
}  // namespace nodra::gfx
