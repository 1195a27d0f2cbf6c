/*
 * Checks the gradient from its arithmetic up to recorded triangles. The first tests compare
 * colours and axis parameters with values worked out by hand. The splitting tests collect the
 * pieces of a triangle and check properties that hold however it is cut: total area, side of the
 * band and edge flags. The last test runs Canvas::shadeGradient on a small recording and reads the
 * triangles back.
 */
#include "nodra/gfx/gradient.h"

#include <gtest/gtest.h>

#include <vector>

#include "nodra/gfx/canvas.h"

namespace nodra::gfx {
namespace {

struct AxisPiece {
  uint8_t mask;
  Point p[3];
};

std::vector<AxisPiece> Pieces(const GradientAxis& axis, uint8_t mask, Point a, Point b, Point c) {
  std::vector<AxisPiece> out;
  axis.each(mask, a, b, c, [&](uint8_t m, Point p0, Point p1, Point p2) {
    out.push_back(AxisPiece{m, {p0, p1, p2}});
  });
  return out;
}

// Half the absolute cross product, so the winding of a piece does not matter. Computed in double
// to keep rounding well under the tolerance the sums are compared with.
double AxisPieceArea(const AxisPiece& t) {
  return std::abs((double(t.p[1].X) - t.p[0].X) * (double(t.p[2].Y) - t.p[0].Y) -
                  (double(t.p[2].X) - t.p[0].X) * (double(t.p[1].Y) - t.p[0].Y)) /
         2;
}

TEST(LinearGradient, At) {
  const LinearGradient g{{0, 0}, {1, 0}, {0, 0, 0, 1}, {1, 1, 1, 0}};
  EXPECT_EQ(g.At(0.5f), (Color{0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(g.At(-3), g.From);
  EXPECT_EQ(g.At(0), g.From);
  EXPECT_EQ(g.At(1), g.To);
  EXPECT_EQ(g.At(7), g.To);
  EXPECT_EQ(fade(Color{1, 0.5f, 0.25f, 0.5f}, 0.5f), (Color{1, 0.5f, 0.25f, 0.25f}));
}

TEST(GradientAxis, MapsStartToZeroAndEndToOneInCanvasUnits) {
  // Geometry units scaled 2x horizontally and 4x vertically into a box at
  // (10, 20): Start (1, 1) lands on (12, 24), End (3, 1) on (16, 24).
  const LinearGradient g{{1, 1}, {3, 1}, {}, {}};
  // The gradient vector is (2 * 2, 4 * 0) = (4, 0), so dx = 4 / 16 = 0.25 and x = 14 gives (14 -
  // 12) * 0.25 = 0.5, whatever y is.
  const GradientAxis axis = newGradientAxis(g, {2, 4}, {10, 20, 100, 100});
  EXPECT_FLOAT_EQ(axis.t({12, 24}), 0);
  EXPECT_FLOAT_EQ(axis.t({16, 24}), 1);
  EXPECT_FLOAT_EQ(axis.t({14, 90}), 0.5f);  // constant across the gradient
  // Start equal to End: To everywhere.
  const GradientAxis flat = newGradientAxis(LinearGradient{{2, 2}, {2, 2}, {}, {}}, {1, 1}, {});
  EXPECT_EQ(flat.t({-100, 5}), 1);
  EXPECT_EQ(flat.t({300, 5}), 1);
}

TEST(GradientAxis, VertexTSnapsNearTheEnds) {
  const GradientAxis axis = newGradientAxis(LinearGradient{{0, 0}, {1, 0}, {}, {}}, {1, 1}, {});
  float t[3];
  axis.vertexT({0.00009f, 0}, {0.99991f, 0}, {0.5f, 0}, t);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 1);
  EXPECT_FLOAT_EQ(t[2], 0.5f);
  // Parameters far outside the band are clamped by the same snapping, while 0.0002 lies just above
  // the lower threshold and must stay as it is.
  axis.vertexT({-2, 0}, {3, 0}, {0.0002f, 0}, t);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 1);
  EXPECT_FLOAT_EQ(t[2], 0.0002f);
}

TEST(GradientAxis, EachSplitsOnlyAcrossTheBandEdges) {
  // The band runs from x = 10 to x = 20.
  const GradientAxis axis =
      newGradientAxis(LinearGradient{{10, 0}, {20, 0}, {}, {}}, {1, 1}, {0, 0, 0, 0});
  struct Case {
    const char* name;
    Point a, b, c;
    // A range, since the count depends on how the polygons are fanned. Across t = 0, the cut at x
    // = 10 leaves a quadrilateral before it and a triangle after it: 2 + 1 = 3 pieces.
    size_t min_pieces, max_pieces;
  } cases[] = {
      {"inside the band", {11, 0}, {19, 0}, {15, 9}, 1, 1},
      {"wholly before", {0, 0}, {9, 0}, {5, 9}, 1, 1},
      {"wholly after, touching", {20, 0}, {29, 0}, {25, 9}, 1, 1},
      {"across t = 0", {5, 0}, {15, 0}, {5, 9}, 2, 4},
      {"across both lines", {0, 0}, {30, 0}, {15, 10}, 3, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra bit 8 tells the two paths apart: an uncut triangle passes its mask through
    // unchanged, while a cut one rebuilds it from the three low bits.
    const auto pieces = Pieces(axis, 7 | 8, c.a, c.b, c.c);
    ASSERT_GE(pieces.size(), c.min_pieces);
    ASSERT_LE(pieces.size(), c.max_pieces);
    const AxisPiece whole{7, {c.a, c.b, c.c}};
    double area = 0;
    for (const AxisPiece& p : pieces) area += AxisPieceArea(p);
    // A lost piece or one covered twice would change the sum.
    EXPECT_NEAR(area, AxisPieceArea(whole), 1e-4);
    if (pieces.size() == 1) {
      EXPECT_EQ(pieces[0].mask, 15) << "a whole triangle keeps its full mask";
      continue;
    }
    for (const AxisPiece& p : pieces) {
      EXPECT_EQ(p.mask & 8, 0) << "pieces carry only the three low bits";
      // No piece straddles a band edge.
      float lo = 1e9f, hi = -1e9f;
      for (const Point q : p.p) lo = std::min(lo, axis.t(q)), hi = std::max(hi, axis.t(q));
      // Cut points are interpolated in floats, so their t can miss 0 or 1 slightly.
      EXPECT_TRUE(hi <= 1e-5f || (lo >= -1e-5f && hi <= 1 + 1e-5f) || lo >= 1 - 1e-5f);
      // Marked edges lie on the source triangle's outline, not on a cut.
      for (int e = 0; e < 3; e++) {
        if (!(p.mask & (1 << e))) continue;
        // Edge e runs from point e to the next one. As t is linear, an edge whose start and
        // midpoint are both on a band line lies along that line.
        const Point m{(p.p[e].X + p.p[(e + 1) % 3].X) / 2, (p.p[e].Y + p.p[(e + 1) % 3].Y) / 2};
        const float tm = axis.t(m);
        EXPECT_FALSE(std::abs(tm) < 1e-4f && std::abs(axis.t(p.p[e])) < 1e-4f)
            << "an edge along t = 0 is a cut";
        EXPECT_FALSE(std::abs(tm - 1) < 1e-4f && std::abs(axis.t(p.p[e]) - 1) < 1e-4f)
            << "an edge along t = 1 is a cut";
      }
    }
  }
}

TEST(GradientPolygon, DropsRepeatsSliversAndExtraVertices) {
  GradientPolygon poly;
  for (int i = 0; i < 10; i++) poly.add({float(i), float(i * i)}, true);
  EXPECT_EQ(poly.count, 8);

  GradientPolygon sliver;
  sliver.add({0, 0}, true);
  sliver.add({0.00005f, 0}, true);  // repeat of the first
  sliver.add({10, 0}, true);
  // After the repeat is dropped three points remain, and their cross product is about 9.99995 *
  // 0.000001, just under the 0.00001 limit.
  sliver.add({20, 0.000001f}, true);  // a sliver with the previous two
  int emitted = 0;
  sliver.emitTriangles([&](uint8_t, Point, Point, Point) { emitted++; });
  EXPECT_EQ(emitted, 0);
}

TEST(ShadeGradient, PiecesKeepTheirSourceAndDropInvisibleOnes) {
  // One triangle across the whole band x = 10 ... 20 and one inside it,
  // shaded from transparent to blue at alpha 0.5.
  const LinearGradient g{{10, 0}, {20, 0}, {1, 0, 0, 0}, {0, 0, 1, 1}};
  const GradientAxis axis = newGradientAxis(g, {1, 1}, {0, 0, 0, 0});
  Canvas canvas;
  canvas.Fill({0, 0, 1, 1}, Color{0, 1, 0, 1});  // order 1, untouched
  canvas.PushLayer(4);
  canvas.appendTriangleEdges(7, {0, 0}, {30, 0}, {15, 10}, Color{0, 0, 0, 1});  // order 2
  canvas.appendTriangleEdges(7, {11, 0}, {19, 0}, {15, 5}, Color{0, 0, 0, 1});  // order 3
  // Starting at 0 takes in both triangles; the fill sits in the rectangle list, which the index
  // does not count.
  canvas.shadeGradient(0, g, axis, 0.5f);
  const auto tris = canvas.Triangles();
  // At least the inner triangle whole, plus one piece within the band and one beyond it from the
  // wide triangle.
  ASSERT_GE(tris.size(), 3u);
  // The checks below sit in branches, so these flags prove that each branch was reached.
  bool saw_flat_to = false, saw_whole = false;
  for (const Triangle& t : tris) {
    EXPECT_TRUE(visible(t)) << "the transparent From side is not recorded";
    EXPECT_EQ(t.Layer, 4);
    float lo = 1e9f, hi = -1e9f;
    for (const Point p : t.Points) lo = std::min(lo, p.X), hi = std::max(hi, p.X);
    EXPECT_GE(lo, 10 - 1e-4f) << "nothing left of the band's start: all alpha 0";
    if (t.Order == 3) {
      saw_whole = true;
      EXPECT_EQ(t.EdgeMask, 7);
      EXPECT_TRUE(t.Shaded);
      // Colours at the three points: At(t) faded by 0.5.
      EXPECT_NEAR(t.Color.Alpha, 0.5f * 0.1f, 1e-5);
      EXPECT_NEAR(t.Shade[0].Alpha, 0.5f * 0.9f, 1e-5);
      // The third point is at x = 15, where t = 0.5 and blue is 0.5. Fading scales alpha alone, so
      // blue is not halved again.
      EXPECT_NEAR(t.Shade[1].Blue, 0.5f, 1e-5);
      continue;
    }
    EXPECT_EQ(t.Order, 2u) << "pieces keep the order of their source";
    // Beyond the band all three parameters are 1, so the piece is flat: To with its alpha 1 * 0.5.
    if (lo >= 20 - 1e-4f) {
      saw_flat_to = true;
      EXPECT_FALSE(t.Shaded);
      EXPECT_EQ(t.Color, (Color{0, 0, 1, 0.5f}));
    }
  }
  EXPECT_TRUE(saw_flat_to);
  EXPECT_TRUE(saw_whole);
  // The rectangle list is not touched.
  EXPECT_EQ(canvas.Rectangles().size(), 1u);
}

}  // namespace
}  // namespace nodra::gfx
