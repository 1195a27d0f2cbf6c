/*
 * Checks how the canvas turns path commands into triangles, and the flattening, builder and
 * storage behind that. Tests build command lists by hand or with a builder and draw them from a
 * view box onto a target rectangle. They then look at the recorded triangles or, through
 * PathsTestAccess, at the contour set the canvas keeps between. Where one canvas serves several
 * table cases it is Reset first, so that counts and extents come from one drawing alone.
 */
#include "nodra/gfx/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/gfx_testutil.h"
#include "nodra/gfx/paths_test.h"

namespace nodra::gfx {
namespace {

using testing::Close;
using testing::Cubic;
using testing::Line;
using testing::Masks;
using testing::Move;
using testing::Quad;

// Leaves the stroke at its defaults, which draw nothing: a filled three-point contour gives
// exactly one triangle below.
PathStyle Filled(Color c) {
  PathStyle s;
  s.Fill = c;
  return s;
}

// Leaves the fill unset, so every triangle comes from the stroke unless the caller adds a
// gradient.
PathStyle Stroked(Color c, float width, StrokeCap cap = StrokeCap::kButt,
                  StrokeJoin join = StrokeJoin::kMiter) {
  PathStyle s;
  s.Stroke = c;
  s.StrokeWidth = width;
  s.Cap = cap;
  s.Join = join;
  return s;
}

// Each case spoils one thing, either the commands, the mapping or the style, while the rest would
// be drawable, so an empty result can be put down to that one cause.
TEST(DrawPath, DegenerateInputDrawsNothing) {
  const std::vector<PathCommand> square = {Move(0, 0), Line(10, 0), Line(10, 10), Line(0, 10),
                                           Close()};
  struct Case {
    const char* name;
    std::vector<PathCommand> cmds;
    // Size of the box the commands are written in; the target's size divided by it gives the scale
    // on each axis.
    float vw, vh;
    Rect target;
    PathStyle style;
  } cases[] = {
      {"lines without a move",
       {Line(0, 0), Line(10, 0), Line(10, 10), Close()},
       16,
       16,
       {0, 0, 16, 16},
       Filled(kRed)},
      {"move then close", {Move(3, 3), Close()}, 16, 16, {0, 0, 16, 16}, Stroked(kRed, 2)},
      {"unknown kinds only",
       {{PathCommandKind(0), {1, 1}, {}, {}}, {PathCommandKind(9), {}, {}, {}}},
       16,
       16,
       {0, 0, 16, 16},
       Filled(kRed)},
      {"zero view width", square, 0, 16, {0, 0, 16, 16}, Filled(kRed)},
      {"negative target height", square, 16, 16, {0, 0, 16, -1}, Filled(kRed)},
      {"invisible fill and stroke", square, 16, 16, {0, 0, 16, 16}, Stroked({1, 0, 0, 0}, 2)},
      {"stroke without width", square, 16, 16, {0, 0, 16, 16}, Stroked(kRed, 0)},
  };
  Canvas canvas;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, triangles from a failing case would also fail the cases after it.
    canvas.Reset();
    canvas.DrawPath(c.cmds, c.vw, c.vh, c.target, c.style);
    EXPECT_TRUE(canvas.Triangles().empty());
  }
}

TEST(DrawPath, ContourSetFromCommands) {
  Canvas canvas;
  // move, line, close, move, close: the first contour closed, the second
  // dropped, and its close leaves the first alone.
  const std::vector<PathCommand> cmds = {Move(0, 0), Line(10, 0),  Line(10, 10),
                                         Close(),    Move(20, 20), Close()};
  canvas.DrawPath(cmds, 32, 32, {0, 0, 32, 32}, Filled(kRed));
  // Each end is the index just past a contour's last point in the shared point list. Had the lone
  // move at (20, 20) been kept, this would read {3, 4}.
  EXPECT_EQ(PathsTestAccess::ends(canvas), (std::vector<int32_t>{3}));
  EXPECT_EQ(PathsTestAccess::closed(canvas), (std::vector<uint8_t>{1}));
  // Filling a simple contour of n points takes n - 2 triangles, here 3 - 2 = 1.
  EXPECT_EQ(canvas.Triangles().size(), 1u);

  // An open contour after a curve, lines and curves before a move skipped,
  // the view mapped with two scales onto the target's corner.
  canvas.Reset();
  const std::vector<PathCommand> open = {Line(5, 5), Quad(1, 1, 2, 2), Move(0, 0), Line(4, 0),
                                         Move(0, 4), Line(4, 4),       Line(4, 8)};
  canvas.DrawPath(open, 8, 8, {100, 200, 16, 32}, Stroked(kRed, 1));
  // Two points, then three: the ends add up to 2 and 5. A point from the skipped line or curve
  // would push both up.
  EXPECT_EQ(PathsTestAccess::ends(canvas), (std::vector<int32_t>{2, 5}));
  EXPECT_EQ(PathsTestAccess::closed(canvas), (std::vector<uint8_t>{0, 0}));
  // Scales are 16 / 8 = 2 across and 32 / 8 = 4 down, so (4, 0) lands on (100 + 8, 200 + 0), and
  // (4, 8) below on (108, 200 + 32).
  EXPECT_EQ(PathsTestAccess::points(canvas)[1], (Point{108, 200}));
  EXPECT_EQ(PathsTestAccess::points(canvas)[4], (Point{108, 232}));
}

// A curve with no length must still leave a contour of two equal points, because round caps turn
// that into a visible dot.
TEST(DrawPath, CoincidentCubicIsADot) {
  Canvas canvas;
  const std::vector<PathCommand> cmds = {Move(8, 8), Cubic(8, 8, 8, 8, 8, 8)};
  canvas.DrawPath(cmds, 16, 16, {0, 0, 16, 16}, Stroked(kRed, 4, StrokeCap::kRound));
  // One point from the move and one from the curve, as flattening four equal points adds just the
  // end point.
  ASSERT_EQ(PathsTestAccess::points(canvas).size(), 2u);
  // Start values lie far outside the drawing, so the first vertex replaces them; with no triangles
  // at all the checks below fail.
  float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
  for (const Triangle& t : canvas.Triangles()) {
    for (const Point p : t.Points) {
      x0 = std::min(x0, p.X), x1 = std::max(x1, p.X), y0 = std::min(y0, p.Y),
      y1 = std::max(y1, p.Y);
    }
  }
  // A disc of radius 2 whose chords stay within 0.06 of the circle.
  EXPECT_NEAR(x0, 6, 0.06);
  EXPECT_NEAR(x1, 10, 0.06);
  EXPECT_NEAR(y0, 6, 0.06);
  EXPECT_NEAR(y1, 10, 0.06);
  // Cover counts strict interiors only, and the centre (8, 8) may lie on edges between triangles,
  // so the sample sits slightly off it.
  EXPECT_GT(testing::CoverCount(canvas.Triangles(), {8.5f, 8.5f}), 0);
}

// The expected points come from flattenCubic itself, so this pins which tolerance DrawPath passes
// and not the shape of the curve.
TEST(DrawPath, FlatteningToleranceFollowsTheScale) {
  // A 16-unit view: into 32 px the tolerance is 0.2, into 8 px 0.06 (not
  // 0.05).
  const std::vector<PathCommand> cmds = {Move(0, 8), Cubic(0, 0, 16, 0, 16, 8)};
  struct Case {
    // The tolerance is a tenth of the scale with a floor of 0.06: scale 2 gives 0.2 and scale 10
    // gives 1.0, while scale 0.5 would give 0.05 and is raised.
    float size, tolerance;
  } cases[] = {{32, 0.2f}, {8, 0.06f}, {160, 1.0f}};
  Canvas canvas;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    canvas.Reset();
    canvas.DrawPath(cmds, 16, 16, {0, 0, c.size, c.size}, Stroked(kRed, 1));
    const float k = c.size / 16;
    // flattenCubic appends only what follows the start, so the mapped move point is put in by
    // hand.
    std::vector<Point> want = {{0, 8 * k}};
    flattenCubic(want, want[0], {0, 0}, {16 * k, 0}, {16 * k, 8 * k}, c.tolerance);
    // Exact equality holds because the control points are scaled before flattening and the scales
    // 2, 0.5 and 10 are exact in a float.
    EXPECT_EQ(PathsTestAccess::points(canvas), want);
    std::vector<Point> finer = {{0, 8 * k}};
    // Guards against a vacuous match: if a tolerance one fifth smaller gave the same number of
    // points, the comparison above could not tell the two apart.
    flattenCubic(finer, finer[0], {0, 0}, {16 * k, 0}, {16 * k, 8 * k}, c.tolerance * 0.8f);
    EXPECT_LT(want.size(), finer.size()) << "the tolerance is the one that decides";
  }
}

// The view scale moves the points but not the pen. The line is horizontal, so the vertical extent
// equals the stroke width: 6.5 to 9.5 at scale 1, 14.5 to 17.5 at scale 2.
TEST(DrawPath, StrokeWidthStaysInLogicalPixels) {
  const std::vector<PathCommand> cmds = {Move(0, 8), Line(16, 8)};
  for (const float size : {16.0f, 32.0f}) {
    Canvas canvas;
    canvas.DrawPath(cmds, 16, 16, {0, 0, size, size}, Stroked(kRed, 3));
    float y0 = 1e9f, y1 = -1e9f;
    for (const Triangle& t : canvas.Triangles()) {
      for (const Point p : t.Points) y0 = std::min(y0, p.Y), y1 = std::max(y1, p.Y);
    }
    EXPECT_FLOAT_EQ(y1 - y0, 3) << size;
  }
}

// Where separate pieces overlap, an opaque colour looks the same, but a translucent one would
// blend twice. The cases pin the switch between alpha 0.998 and 0.999; the corner at (14, 2) gives
// the stroke a join.
TEST(DrawPath, OpaqueAndTranslucentStrokes) {
  const std::vector<PathCommand> cmds = {Move(2, 2), Line(14, 2), Line(14, 14)};
  struct Case {
    float alpha;
    bool pieces;  // stroke segment triangles (bit 8) rather than one outline
  } cases[] = {{1, true}, {0.999f, true}, {0.998f, false}, {0.5f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    Canvas canvas;
    canvas.DrawPath(cmds, 16, 16, {0, 0, 16, 16}, Stroked({0, 0, 0, c.alpha}, 2));
    // With no triangles the flag below would stay false, and the translucent cases would pass
    // without having drawn anything.
    ASSERT_FALSE(canvas.Triangles().empty());
    bool any8 = false;
    for (const Triangle& t : canvas.Triangles()) any8 |= (t.EdgeMask & 8) != 0;
    EXPECT_EQ(any8, c.pieces);
  }
}

TEST(DrawPath, GradientFillsEvenFromInvisibleFromAndNeverShadesTheStroke) {
  // The first colour has alpha 0, so a visibility check that looked at it alone would drop the
  // whole fill.
  const LinearGradient g{{0, 0}, {16, 0}, {1, 0, 0, 0}, {0, 0, 1, 1}};
  PathStyle style = Stroked(kRed, 1);
  // The style holds a pointer, so the gradient must outlive the DrawPath call.
  style.Gradient = &g;
  const std::vector<PathCommand> cmds = {Move(0, 0), Line(16, 0), Line(16, 16), Line(0, 16),
                                         Close()};
  Canvas canvas;
  canvas.DrawPath(cmds, 16, 16, {0, 0, 32, 32}, style);
  size_t fills = 0, strokes = 0;
  for (const Triangle& t : canvas.Triangles()) {
    // Stroke triangles that lack bit 8 are known by their plain red; the gradient's own red end
    // has alpha 0 and cannot be mistaken for it.
    if (t.EdgeMask & 8 || t.Color == kRed) {
      strokes++;
      EXPECT_FALSE(t.Shaded);
      EXPECT_EQ(t.Color, kRed);
      continue;
    }
    // Later triangles paint over earlier ones, so a fill after the stroke would hide its inner
    // half.
    EXPECT_EQ(strokes, 0u) << "the fill comes before the stroke";
    fills++;
    // Colours follow the gradient mapped like the path: t = x / 32.
    float tv[3];
    for (int i = 0; i < 3; i++) tv[i] = std::clamp(t.Points[size_t(i)].X / 32, 0.0f, 1.0f);
    // Color belongs to the triangle's first vertex. The gradient ends at x = 16 in the view, which
    // scale 2 maps to 32: a vertex there has t = 1, opaque blue.
    const Color c0 = g.At(tv[0]);
    EXPECT_NEAR(t.Color.Alpha, c0.Alpha, 1e-5);
    EXPECT_NEAR(t.Color.Blue, c0.Blue, 1e-5);
  }
  EXPECT_GT(fills, 0u);
  EXPECT_GT(strokes, 0u);
}

// PathTriangles appends to a list the caller hands in, yet draws its order numbers from the
// canvas's counter, so that both lists can be sorted together.
TEST(PathTriangles, LeavesTheCanvasListButAdvancesTheOrder) {
  Canvas canvas;
  canvas.Fill({0, 0, 4, 4}, kBlue);  // order 1
  canvas.PushLayer(7);
  const std::vector<PathCommand> cmds = {Move(0, 0), Line(10, 0), Line(10, 10), Line(0, 10),
                                         Close()};
  FrameList<Triangle> mine;
  mine.push_back(Triangle{});  // what the caller had stays in front
  mine = canvas.PathTriangles(std::move(mine), cmds, 10, 10, {0, 0, 10, 10}, Filled(kRed));
  EXPECT_TRUE(canvas.Triangles().empty());
  // The caller's own triangle plus two for the square, numbered 2 and 3 because the fill took 1.
  ASSERT_EQ(mine.size(), 3u);
  EXPECT_EQ(mine[1].Order, 2u);
  EXPECT_EQ(mine[2].Order, 3u);
  EXPECT_EQ(mine[1].Layer, 7);
  canvas.AppendTriangle(Triangle{.Points = {}, .Color = kRed});
  ASSERT_EQ(canvas.Triangles().size(), 1u);
  // The counter went on past the two triangles that never entered the canvas's list.
  EXPECT_EQ(canvas.Triangles()[0].Order, 4u);
  // DrawPath records on the canvas itself.
  canvas.DrawPath(cmds, 10, 10, {0, 0, 10, 10}, Filled(kRed));
  // One appended triangle and two from DrawPath, with orders 4, 5 and 6.
  EXPECT_EQ(canvas.Triangles().size(), 3u);
  EXPECT_EQ(canvas.Triangles()[2].Order, 6u);
}

TEST(AppendTriangleEdges, StampsLayerClipAndOrder) {
  Canvas canvas;
  canvas.Clip({0, 0, 50, 50});
  // The inner box lies wholly inside the first clip, so the intersection is the inner box. The
  // corner arc is centred on (14, 14), and (11, 11) is about 4.24 from it, beyond the radius of 4,
  // so the triangle reaches the rounded corner.
  canvas.ClipRounded({10, 10, 20, 20}, 4);
  canvas.PushLayer(3);
  // Stroke pieces keep the clip box only; other triangles reaching a corner
  // are cut into pieces that share one order number.
  canvas.appendTriangleEdges(9, {11, 11}, {20, 11}, {11, 20}, kRed);
  canvas.appendTriangleEdges(2, {11, 11}, {20, 11}, {11, 20}, kRed);
  // One stroke piece and at least two pieces of the cut triangle.
  ASSERT_GT(canvas.Triangles().size(), 2u);
  for (const Triangle& t : canvas.Triangles()) {
    EXPECT_TRUE(t.HasClip);
    EXPECT_EQ(t.ClipOf, (Rect{10, 10, 20, 20}));
    EXPECT_EQ(t.Layer, 3);
    EXPECT_FALSE(t.Shaded);
  }
  EXPECT_EQ(canvas.Triangles()[0].EdgeMask, 9);
  EXPECT_EQ(canvas.Triangles()[0].Points, (std::array<Point, 3>{{{11, 11}, {20, 11}, {11, 20}}}));
  for (size_t i = 1; i < canvas.Triangles().size(); i++) {
    // A shared number keeps the pieces at one depth, as the single triangle they came from.
    EXPECT_EQ(canvas.Triangles()[i].Order, 2u);
    EXPECT_EQ(canvas.Triangles()[i].EdgeMask & ~7, 0);
  }
}

// Every call to the accessor empties the builder, so a path must be built through one held
// reference; asking again halfway would lose what was added.
TEST(Canvas, PathBuilderAccessorHandsOutAnEmptiedBuilder) {
  Canvas canvas;
  canvas.PathBuilder().MoveTo(1, 1);
  PathBuilder& b = canvas.PathBuilder();
  EXPECT_EQ(b.Len(), 0);
  b.MoveTo(0, 0);
  b.LineTo(10, 0);
  b.LineTo(0, 10);
  b.Close();
  canvas.DrawPath(b.Commands(), 10, 10, {0, 0, 10, 10}, Filled(kRed));
  EXPECT_EQ(canvas.Triangles().size(), 1u);
}

TEST(Flatten, PointCountFollowsTheTolerance) {
  // A quarter circle of radius 100 as one cubic: halving the tolerance
  // roughly multiplies the points by sqrt(2), and every point stays near the
  // curve's own polygon.
  const Point p0{100, 0}, c1{100, 55.23f}, c2{55.23f, 100}, p3{0, 100};
  std::vector<size_t> counts;
  // Each step divides the tolerance by four, which roughly doubles the points.
  for (const float tol : {1.0f, 0.25f, 0.0625f}) {
    std::vector<Point> out;
    flattenCubic(out, p0, c1, c2, p3, tol);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), p3);
    // The cubic itself strays about 0.03 from a circle of this size; the rest of the margin is the
    // flattening tolerance.
    for (const Point p : out) EXPECT_NEAR(std::hypot(p.X, p.Y), 100, 0.1f + tol);
    counts.push_back(out.size());
  }
  EXPECT_LT(counts[0], counts[1]);
  EXPECT_LT(counts[1], counts[2]);
}

// A quadratic strays from its chord by half its control's distance, a cubic by at most three
// quarters of the larger one. The comparison includes equality: 0.5 x 1 passes at 0.5 and splits
// once at 0.49. A negative tolerance can never be met, so splitting runs to the limit, 2^14 =
// 16384 end points.
TEST(Flatten, AcceptanceAndDepthLimit) {
  struct Case {
    const char* name;
    // Picks the flattener; quadratics leave c2 empty.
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
  // A curve that ends where it starts has a chord of no length, so the distance to the point
  // stands in for a division by zero.
  EXPECT_FLOAT_EQ(distanceToLine({3, 4}, {0, 0}, {0, 0}), 5);
  // The line is endless: a point past the segment's end still has distance 0, not 10.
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
  // The builder takes the control first, but the command stores the end point first.
  EXPECT_EQ(cmds[2], (PathCommand{PathCommandKind::kQuadratic, {7, 8}, {5, 6}, {}}));
  EXPECT_EQ(cmds[3], (PathCommand{PathCommandKind::kCubic, {13, 14}, {9, 10}, {11, 12}}));
  EXPECT_EQ(cmds[4], (PathCommand{PathCommandKind::kClose, {}, {}, {}}));

  const gfx::Path path = b.Path(16, 16);
  EXPECT_EQ(path.Width, 16);
  EXPECT_EQ(path.Commands.size(), 5u);
  EXPECT_EQ(b.Path(0, 16).Commands.size(), 0u);

  // Reset must keep the allocation, so that a builder used again and again need not allocate each
  // time.
  const size_t cap = b.commands().capacity();
  b.Reset();
  EXPECT_EQ(b.Len(), 0);
  EXPECT_EQ(b.commands().capacity(), cap);
}

TEST(PathBuilder, ArcIsCubicsOnTheCircle) {
  struct Case {
    const char* name;
    // One cubic covers up to a quarter turn. As a float, 2 pi lies slightly above the true value,
    // and that excess must not add a fifth cubic.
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
    // One leading move to the arc's start, since the builder was empty.
    ASSERT_EQ(b.Len(), 1 + c.cubics);
    EXPECT_EQ(b.Commands()[0].Kind, PathCommandKind::kMove);
    for (int i = 1; i <= c.cubics; i++) {
      const PathCommand& cmd = b.Commands()[size_t(i)];
      ASSERT_EQ(cmd.Kind, PathCommandKind::kCubic);
      // Flattened finely, the curve keeps within 0.02 of the circle.
      std::vector<Point> out;
      // A cubic stores no start of its own; it begins at the previous command's end point.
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
  // The line leads to the arc's start at angle 0, (15, 10).
  b.Arc(10, 10, 5, 0, 1);
  EXPECT_EQ(b.Commands()[1].Kind, PathCommandKind::kLine);
}

TEST(NewPath, CopiesOrIsEmpty) {
  std::vector<PathCommand> cmds = {{PathCommandKind::kMove, {1, 1}, {}, {}}};
  gfx::Path p = NewPath(24, 24, cmds);
  // Changing the source afterwards shows that the path holds its own copy.
  cmds[0].Point = {9, 9};
  EXPECT_EQ(p.Commands[0].Point, (Point{1, 1}));
  // NaN is neither above nor below zero, so it gets past a check that only looks for sizes of zero
  // or less. One bad side clears both sizes.
  for (const auto& [w, h] : {std::pair{0.f, 24.f}, {24.f, -1.f}, {std::nanf(""), 1.f}}) {
    const gfx::Path e = NewPath(w, h, cmds);
    EXPECT_EQ(e.Width, 0);
    EXPECT_EQ(e.Height, 0);
    EXPECT_TRUE(e.Commands.empty());
  }
}

TEST(Canvas, ResetEmptiesAndTrimShrinksThePathScratch) {
  // A peak of 6 000 points, then a small path: Trim moves the contour set's
  // storage down to the shrink rule's capacity; Reset empties it.
  Canvas canvas;
  std::vector<PathCommand> big = {Move(0, 0)};
  // Each command adds one point, 1 + 5999 in all, laid out in rows: 250 becomes (50, 2).
  for (int i = 1; i < 6000; i++) big.push_back(Line(float(i % 100), float(i / 100)));
  canvas.DrawPath(big, 100, 100, {0, 0, 100, 100}, Stroked(kRed, 1));
  EXPECT_GE(PathsTestAccess::points(canvas).capacity(), 6000u);
  canvas.Reset();
  EXPECT_TRUE(PathsTestAccess::points(canvas).empty());
  EXPECT_TRUE(PathsTestAccess::ends(canvas).empty());
  const std::vector<PathCommand> small = {Move(0, 0), Line(5, 0), Line(5, 5), Close()};
  canvas.DrawPath(small, 10, 10, {0, 0, 10, 10}, Filled(kRed));
  // Only the small path's four points are left by now, so the storage falls from at least 6000 to
  // 64.
  canvas.Trim();
  EXPECT_EQ(PathsTestAccess::points(canvas).capacity(), 64u);
}

}  // namespace
}  // namespace nodra::gfx
