/*
 * Checks solid and dashed outlines and both gradient fills through the triangles and rectangles a
 * canvas records, without rendering any pixels. Most checks compare the summed area of the
 * triangles with a formula, which shows up gaps and overlaps alike, and sample colours at chosen
 * points. Canvases are reset before use, and a pixel scale is set where snapping or arc division
 * matters. The expected triangle counts depend on how finely arcs are divided, so they change with
 * that division.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/gfx_testutil.h"
#include "nodra/gfx/paths_test.h"
#include "nodra/gfx/stroke.h"
#include "nodra/gfx/transform.h"

namespace nodra::gfx {
namespace {

constexpr Color kGreen{0, 1, 0, 1};
using std::numbers::pi;

// The area of a rounded rectangle.
double RoundedArea(double w, double h, double r) { return w * h - (4 - pi) * r * r; }

// A count of 0 with an area means that triangles must exist but their number is left open. With no
// area either, none may be recorded. The square case expects 100 * 40 - 96 * 36 = 544.
TEST(RoundedOutline, Rings) {
  struct Case {
    const char* name;
    float scale;
    Rect bounds;
    float radius, width;
    size_t triangles;  // recorded triangles
    size_t rectangles;
    double area;  // of the ring; 0: not checked
  } cases[] = {
      // n = arcSegments(8) = 7: 4 x 8 point pairs, two triangles each.
      {"radius 8",
       1,
       {0, 0, 100, 40},
       8,
       1,
       64,
       0,
       RoundedArea(100, 40, 8) - RoundedArea(98, 38, 7)},
      // n = arcSegments(16) = 10 at scale 2.
      {"radius 8 at scale 2",
       2,
       {0, 0, 100, 40},
       8,
       1,
       88,
       0,
       RoundedArea(100, 40, 8) - RoundedArea(98, 38, 7)},
      {"square", 1, {0, 0, 100, 40}, 0, 2, 8, 0, 100 * 40 - 96 * 36},
      {"radius beyond half the height",
       1,
       {0, 0, 100, 40},
       50,
       1,
       0,
       0,
       RoundedArea(100, 40, 20) - RoundedArea(98, 38, 19)},
      {"too small for its ring", 1, {0, 0, 6, 20}, 2, 3, 0, 1, 0},
      {"no width", 1, {0, 0, 100, 40}, 8, 0, 0, 0, 0},
      {"invisible", 1, {0, 0, 100, 40}, 8, 1, 0, 0, 0},
      {"empty box", 1, {0, 0, 0, 40}, 8, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    canvas.Reset();
    canvas.SetPixelScale(c.scale);
    // The transparent colour is chosen by the case's name, so renaming that case would make it
    // draw in red.
    const Color colour = std::string_view(c.name) == "invisible" ? Color{1, 0, 0, 0} : kRed;
    canvas.RoundedOutline(c.bounds, c.radius, c.width, colour);
    if (c.triangles > 0) {
      EXPECT_EQ(canvas.Triangles().size(), c.triangles);
    } else if (c.area > 0) {
      EXPECT_FALSE(canvas.Triangles().empty());
    } else {
      EXPECT_TRUE(canvas.Triangles().empty());
    }
    EXPECT_EQ(canvas.Rectangles().size(), c.rectangles);
    for (const Triangle& t : canvas.Triangles()) {
      // One anti-aliased edge a triangle: mask 1 on the outer boundary or mask 2 on the inner one.
      ASSERT_TRUE(t.EdgeMask == 1 || t.EdgeMask == 2) << int(t.EdgeMask);
      EXPECT_EQ(t.Color, kRed);
    }
    if (c.area > 0) {
      // Arcs are drawn as chords, so the area is only close to the formula. For radius 8 that is
      // about 263, with a tolerance of 2.6.
      EXPECT_NEAR(testing::TotalArea(canvas.Triangles()), c.area, 0.01 * c.area);
    }
    // Each triangle draws its own order number.
    for (size_t i = 0; i < canvas.Triangles().size(); i++) {
      EXPECT_EQ(canvas.Triangles()[i].Order, i + 1);
    }
  }
}

TEST(RoundedOutline, SharpInnerCornersAndAntiAliasedBoundaries) {
  // Radius 2, width 3: the inner radius is 0, so the inside is a plain box.
  Canvas canvas;
  canvas.Reset();
  canvas.SetPixelScale(1);
  canvas.RoundedOutline({0, 0, 40, 30}, 2, 3, kRed);
  const auto tris = canvas.Triangles();
  ASSERT_FALSE(tris.empty());
  // The ring's area is the rounded box less the plain inside of 40 - 6 by 30 - 6, about 380.6.
  EXPECT_NEAR(testing::TotalArea(tris), RoundedArea(40, 30, 2) - 34 * 24, 0.5);
  for (const Triangle& t : tris) {
    for (const Point& p : t.Points) {
      // The comparisons are strict because the inner boundary itself belongs to the ring.
      const bool inside = p.X > 3 && p.X < 37 && p.Y > 3 && p.Y < 27;
      ASSERT_FALSE(inside) << p.X << "," << p.Y;
    }
  }
  // The inner corner (3, 3) is a point of the ring, and anti-aliased edges
  // lie only on the outer and inner boundaries.
  bool corner = false;
  for (const Triangle& t : tris) {
    for (const Point& p : t.Points) corner |= p == Point{3, 3};
    const int e = t.EdgeMask == 1 ? 0 : 1;  // mask 1: points 0-1; mask 2: points 1-2
    const Point a = t.Points[e], b = t.Points[e + 1];
    const Point m{(a.X + b.X) / 2, (a.Y + b.Y) / 2};
    // 2.5 separates the boundaries: with radius 2 each outer edge has its midpoint within 2 of a
    // side, while the inner ones are 3 away.
    const bool outer = m.X < 2.5f || m.X > 37.5f || m.Y < 2.5f || m.Y > 27.5f;
    const bool on_inner = std::abs(m.X - 3) < 1e-4 || std::abs(m.X - 37) < 1e-4 ||
                          std::abs(m.Y - 3) < 1e-4 || std::abs(m.Y - 27) < 1e-4;
    EXPECT_EQ(t.EdgeMask == 1, outer);
    if (t.EdgeMask == 2) {
      EXPECT_TRUE(on_inner);
    }
  }
  EXPECT_TRUE(corner);
}

TEST(RoundedOutline, WidthSnapsToDevicePixels) {
  struct Case {
    float scale, width, want;
  } cases[] = {{2, 0.3f, 0.5f}, {0, 0.3f, 0.3f}, {1, 1.6f, 1}, {2, 1.6f, 1.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.scale << " " << c.width);
    Canvas canvas;
    canvas.Reset();
    canvas.SetPixelScale(c.scale);
    canvas.RoundedOutline({0, 0, 20, 10}, 0, c.width, kRed);
    const double w = c.want;
    // The box has no radius, so the formula is exact and the tolerance small: a width of 1 gives
    // 200 - 18 * 8 = 56.
    EXPECT_NEAR(testing::TotalArea(canvas.Triangles()), 200 - (20 - 2 * w) * (10 - 2 * w), 1e-4);
  }
}

// Expects the same 64 triangles as the radius 8 case of Rings, and no rectangle for the fill.
TEST(RoundedOutline, RoundedBorderWithoutFillDrawsTheRing) {
  Canvas canvas;
  canvas.Reset();
  canvas.SetPixelScale(1);
  canvas.RoundedBorder({0, 0, 100, 40}, 8, 1, kRed, Color{});
  EXPECT_EQ(canvas.Triangles().size(), 64u);
  EXPECT_TRUE(canvas.Rectangles().empty());
}

TEST(DashedRoundedOutline, Dashes) {
  const Rect box{0, 0, 100, 40};
  // The centre line of the ring and its length.
  std::vector<Point> line;
  // Must match the contour DashedRoundedOutline makes for radius 8 and width 1: inset by 0.5, so
  // 99 by 39 with radius 7.5.
  appendRoundedRectContour(line, 0.5f, 0.5f, 99, 39, 7.5f);
  double length = 0;
  for (size_t i = 0; i < line.size(); i++) {
    // The index wraps round so that the closing segment from the last point to the first is
    // counted.
    const Point a = line[i], b = line[(i + 1) % line.size()];
    length += std::hypot(double(b.X) - a.X, double(b.Y) - a.Y);
  }
  {
    SCOPED_TRACE("translucent: 6 tenths of the ring, no overlaps");
    Canvas canvas;
    canvas.Reset();
    canvas.SetPixelScale(1);
    canvas.DashedRoundedOutline(box, 8, 1, {1, 0, 0, 0.5f});
    // The ring is 1 wide, so the dashed area equals the dashed length. Overlapping triangles would
    // be counted twice and push it up.
    EXPECT_NEAR(testing::TotalArea(canvas.Triangles()), 0.6 * length, 0.03 * length);
  }
  {
    SCOPED_TRACE("alpha 0.999 strokes as opaque");
    Canvas canvas, reference;
    canvas.Reset();
    canvas.SetPixelScale(1);
    canvas.DashedRoundedOutline(box, 8, 1, {1, 0, 0, 0.999f});
    reference.Reset();
    reference.SetPixelScale(1);
    PathsTestAccess::setContour(reference, line, true);
    // The reference strokes the same contour with the opaque flag set by hand. Equal points show
    // that an alpha of exactly 0.999 falls on the opaque side of the limit.
    reference.dashStrokeContours(true, StrokeCap::kButt, StrokeJoin::kMiter, 0.5f,
                                 {1, 0, 0, 0.999f});
    ASSERT_EQ(canvas.Triangles().size(), reference.Triangles().size());
    for (size_t i = 0; i < canvas.Triangles().size(); i++) {
      EXPECT_EQ(canvas.Triangles()[i].Points, reference.Triangles()[i].Points);
    }
  }
  {
    SCOPED_TRACE("too small for its ring");
    Canvas canvas;
    canvas.Reset();
    canvas.DashedRoundedOutline({0, 0, 6, 20}, 2, 3, kRed);
    EXPECT_EQ(canvas.Rectangles().size(), 1u);
    EXPECT_TRUE(canvas.Triangles().empty());
  }
  {
    // Without a pixel scale a width of 0.02 makes a period of a fifth of a
    // pixel: the dash guard strokes the ring whole instead of cutting
    // thousands of dashes.
    SCOPED_TRACE("period below a device pixel");
    Canvas canvas;
    canvas.Reset();
    canvas.DashedRoundedOutline(box, 8, 0.02f, {1, 0, 0, 0.5f});
    // A whole ring covers 0.02 * length and a dashed one only 0.6 of that, so a tolerance of 5%
    // tells them apart.
    EXPECT_NEAR(testing::TotalArea(canvas.Triangles()), 0.02 * length, 0.05 * 0.02 * length);
    EXPECT_LT(canvas.Triangles().size(), 400u);
  }
}

// The colour at p, failing the test when nothing covers it.
Color At(const Canvas& canvas, Point p) {
  // The expectation does not end the test, so after a miss the default colour is returned and
  // compared as well.
  Color c;
  EXPECT_TRUE(testing::ColourAt(canvas.Triangles(), p, c)) << p.X << "," << p.Y;
  return c;
}

void ExpectColour(Color got, Color want, double tolerance = 1e-4) {
  EXPECT_NEAR(got.Red, want.Red, tolerance);
  EXPECT_NEAR(got.Green, want.Green, tolerance);
  EXPECT_NEAR(got.Blue, want.Blue, tolerance);
  EXPECT_NEAR(got.Alpha, want.Alpha, tolerance);
}

TEST(FillGradient, Bands) {
  const Rect box{0, 0, 100, 50};
  struct Sample {
    Point at;
    Color want;
  };
  struct Case {
    const char* name;
    std::vector<GradientStop> stops;
    float angle;
    std::vector<Sample> samples;
  } cases[] = {
      {"90: left to right",
       {{0, kRed}, {1, kBlue}},
       90,
       {{{0.01f, 25}, kRed}, {{99.99f, 25}, kBlue}, {{50, 10}, {0.5f, 0, 0.5f, 1}}}},
      {"0: bottom to top",
       {{0, kRed}, {1, kBlue}},
       0,
       {{{50, 49.99f}, kRed}, {{50, 0.01f}, kBlue}, {{20, 25}, {0.5f, 0, 0.5f, 1}}}},
      {"180: top to bottom", {{0, kRed}, {1, kBlue}}, 180, {{{50, 0.01f}, kRed}}},
      {"a hard edge",
       {{0, kRed}, {0.5f, kRed}, {0.5f, kBlue}, {1, kBlue}},
       90,
       {{{49.9f, 25}, kRed}, {{50.1f, 25}, kBlue}}},
      // The blue stop below the green one acts at 0.6: green up to 0.6,
      // then a hard edge to blue, blue to white.
      {"out of order",
       {{0, kRed}, {0.6f, kGreen}, {0.3f, kBlue}, {1, {1, 1, 1, 1}}},
       90,
       {{{30, 25}, {0.5f, 0.5f, 0, 1}},
        {{59.9f, 25}, {0.0017f, 0.9983f, 0, 1}},
        {{60.1f, 25}, {0.0025f, 0.0025f, 1, 1}},
        {{80, 25}, {0.5f, 0.5f, 1, 1}}}},
      // Towards a transparent stop the hue stays: blue fading, never black.
      {"a transparent stop",
       {{0, {0, 0, 0, 0}}, {1, kBlue}},
       90,
       {{{25, 25}, {0, 0, 1, 0.25f}}, {{75, 25}, {0, 0, 1, 0.75f}}}},
      {"before the first and after the last stop",
       {{0.2f, kRed}, {0.8f, kBlue}},
       90,
       {{{10, 25}, kRed}, {{90, 25}, kBlue}, {{50, 20}, {0.5f, 0, 0.5f, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    canvas.Reset();
    canvas.SetPixelScale(1);
    canvas.FillGradient(c.stops, box, 0, c.angle);
    // The bands must tile the box of 100 by 50 whatever the stops are, including those that give
    // an empty band.
    EXPECT_NEAR(testing::TotalArea(canvas.Triangles()), 5000, 0.01);
    for (const Sample& s : c.samples) {
      SCOPED_TRACE(::testing::Message() << "at " << s.at.X << "," << s.at.Y);
      // The wider tolerance allows for samples just inside the ends: x = 0.01 is already 0.0001 of
      // the way to the next colour.
      ExpectColour(At(canvas, s.at), s.want, 2e-3);
    }
    for (size_t i = 0; i < canvas.Triangles().size(); i++) {
      EXPECT_EQ(canvas.Triangles()[i].Order, i + 1) << "one order number a triangle";
    }
  }
}

TEST(FillGradient, DegenerateAndClipped) {
  Canvas canvas;
  canvas.Reset();
  canvas.FillGradient({}, {0, 0, 10, 10}, 2, 0);
  const GradientStop one[] = {{0.3f, kGreen}};
  canvas.FillGradient(one, {0, 0, 10, 10}, 2, 0);
  // Only the single stop leaves a mark: the call without stops draws nothing, and a lone stop
  // fills the box whatever its position. The canvas is not reset between the calls, so the counts
  // add up.
  ASSERT_EQ(canvas.Rectangles().size(), 1u);
  EXPECT_EQ(canvas.Rectangles()[0].Color, kGreen);
  EXPECT_EQ(canvas.Rectangles()[0].Radius, 2);
  EXPECT_TRUE(canvas.Triangles().empty());
  const GradientStop two[] = {{0, kRed}, {1, kBlue}};
  canvas.FillGradient(two, {0, 0, 0, 10}, 2, 0);
  EXPECT_TRUE(canvas.Triangles().empty());

  // A rounded clip does not cut the pieces: they carry its box only.
  Canvas plain, clipped;
  plain.Reset();
  clipped.Reset();
  plain.SetPixelScale(1);
  clipped.SetPixelScale(1);
  clipped.ClipRounded({0, 0, 60, 30}, 10);
  plain.FillGradient(two, {0, 0, 60, 30}, 4, 45);
  clipped.FillGradient(two, {0, 0, 60, 30}, 4, 45);
  // Equal counts and equal points show that the clip has changed no geometry; a cut at the rounded
  // corners would add or move points.
  ASSERT_EQ(plain.Triangles().size(), clipped.Triangles().size());
  for (size_t i = 0; i < plain.Triangles().size(); i++) {
    EXPECT_EQ(plain.Triangles()[i].Points, clipped.Triangles()[i].Points);
    EXPECT_TRUE(clipped.Triangles()[i].HasClip);
  }
  // Rounded corners: the fan covers the rounded box.
  EXPECT_NEAR(testing::TotalArea(plain.Triangles()), RoundedArea(60, 30, 4), 1.5);
}

// The gradient line ends at x = 100 but the box runs on to 200. At x = 150 the colour is therefore
// the plain end colour, and at x = 25 it is a quarter of the way from red to blue.
TEST(FillLinearGradient, Pieces) {
  const LinearGradient g{{0, 0}, {100, 0}, kRed, kBlue};
  Canvas canvas;
  canvas.Reset();
  canvas.SetPixelScale(1);
  canvas.FillLinearGradient({0, 0, 200, 10}, g);
  EXPECT_NEAR(testing::TotalArea(canvas.Triangles()), 2000, 1e-3);
  ExpectColour(At(canvas, {150, 3}), kBlue);
  ExpectColour(At(canvas, {25, 5}), {0.75f, 0, 0.25f, 1});
  bool shaded = false;
  for (const Triangle& t : canvas.Triangles()) {
    EXPECT_EQ(t.EdgeMask, 0);
    // This is the leftmost x of the triangle despite the variable's name, so the check picks those
    // lying wholly beyond the end of the line.
    const float right = std::min({t.Points[0].X, t.Points[1].X, t.Points[2].X});
    if (right >= 100) {
      EXPECT_FALSE(t.Shaded) << "flat To beyond the end";
      EXPECT_EQ(t.Color, kBlue);
    }
    shaded |= t.Shaded;
  }
  // Without this a fill made only of flat triangles would pass the loop.
  EXPECT_TRUE(shaded);

  // Start on End: To everywhere.
  Canvas same;
  same.Reset();
  same.FillLinearGradient({0, 0, 20, 10}, {{5, 5}, {5, 5}, kRed, kBlue});
  ASSERT_FALSE(same.Triangles().empty());
  // With a line of no length there is no position to shade by, so each piece must be flat.
  for (const Triangle& t : same.Triangles()) {
    EXPECT_EQ(t.Color, kBlue);
    EXPECT_FALSE(t.Shaded);
  }
  Canvas none;
  none.Reset();
  none.FillLinearGradient({0, 0, 20, 0}, g);
  EXPECT_TRUE(none.Triangles().empty());
}

}  // namespace
}  // namespace nodra::gfx
