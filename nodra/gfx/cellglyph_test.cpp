/*
 * Checks the drawing of cell-filling characters from the code point through to rectangles and
 * triangles placed on a canvas. The shape tests ask a canvas for the shapes of one code point in a
 * cell of given pixel size and compare them in cell coordinates, with the origin at the cell's top
 * left. The primitive tests call the clipping, rounding, arc and mask helpers directly, so a wrong
 * shape can be traced to its helper. The later groups follow the shapes through the two-generation
 * cache, into a text's runs with position, colour, layer and clip, and finally through the step
 * that swaps such characters for spaces while keeping the runs in line with the text.
 */
#include "nodra/gfx/cellglyph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/cellglyph_test.h"
#include "nodra/gfx/paths_test.h"

namespace nodra::gfx {
namespace {

using testing::Box;
using testing::Boxes;
using testing::Cell;
using testing::Hex;

// ---- Exact rectangles of single glyphs ----

struct RectCase {
  int32_t r;
  cellMetrics cell;
  // Expected boxes in the order they are drawn, since the vectors are compared element by element;
  // reordering the drawing steps fails the test even if the picture is the same.
  std::vector<Box> boxes;
  // Shared by every rectangle of the glyph; solid unless a shade sets it lower.
  float alpha = 1;
};

TEST(CellGlyphShapes, ExactRectangles) {
  // With a rule of 1 in an 8 x 16 cell, a light vertical covers x from (8 - 1) / 2 = 3 to 4 and a
  // light horizontal y from (16 - 1) / 2 = 7 to 8. Line glyphs list their arms as up, right, down,
  // left.
  const RectCase cases[] = {
      // Arms overlap in the middle square.
      {0x253C, Cell(8, 16), {{3, 0, 4, 8}, {3, 7, 8, 8}, {3, 7, 4, 16}, {0, 7, 4, 8}}},
      // The down arm starts just below the horizontal line.
      {0x252C, Cell(8, 16), {{3, 7, 8, 8}, {3, 8, 4, 16}, {0, 7, 4, 8}}},
      // Two light lines one light thickness apart, across the whole cell.
      {0x2550, Cell(8, 16), {{3, 6, 8, 7}, {3, 8, 8, 9}, {0, 6, 4, 7}, {0, 8, 4, 9}}},
      {0x2551, Cell(8, 16), {{2, 0, 3, 8}, {4, 0, 5, 8}, {2, 7, 3, 16}, {4, 7, 5, 16}}},
      // A light vertical reaches across both lines of a double horizontal.
      {0x256A,
       Cell(8, 16),
       {{3, 0, 4, 9}, {3, 6, 8, 7}, {3, 8, 8, 9}, {3, 6, 4, 16}, {0, 6, 4, 7}, {0, 8, 4, 9}}},
      // Gap min(max(4, 1), 9 / 6) = 1, dashes of 2 from 1 / 2 = 0.
      {0x2504, Cell(9, 18), {{0, 8, 2, 9}, {3, 8, 5, 9}, {6, 8, 8, 9}}},
      // Halves of an odd cell overlap in the middle row.
      {0x2580, Cell(8, 9), {{0, 0, 8, 5}}},
      {0x2584, Cell(8, 9), {{0, 4, 8, 9}}},
      {0x2591, Cell(8, 16), {{0, 0, 8, 16}}, 0.25f},
      {0x2593, Cell(8, 16), {{0, 0, 8, 16}}, 0.75f},
      {0x2595, Cell(8, 16), {{7, 0, 8, 16}}},
      // Braille needs 4 x 8; no dots draw nothing.
      {0x28FF, Cell(3, 16), {}},
      {0x28FF, Cell(8, 7), {}},
      {0x2800, Cell(8, 16), {}},
      {0x2801, Cell(8, 16), {{1, 1, 3, 3}}},
      {0x1FB00, Cell(9, 18), {{0, 0, 5, 6}}},
      // All sextants but the first.
      {0x1FB3B,
       Cell(9, 18),
       {{0, 6, 5, 12}, {0, 12, 5, 18}, {4, 0, 9, 6}, {4, 6, 9, 12}, {4, 12, 9, 18}}},
      {0x1FB90, Cell(8, 16), {{0, 0, 8, 16}}, 0.5f},
      {0x1FB97, Cell(8, 16), {{0, 4, 8, 8}, {0, 12, 8, 16}}},
      {0x1CC21, Cell(12, 24), {{1, 1, 5, 11}}},
      {0x1CC2F, Cell(12, 24), {{1, 1, 5, 11}, {7, 1, 11, 11}, {1, 13, 5, 23}, {7, 13, 11, 23}}},
      {0x1CE90, Cell(8, 16), {{0, 0, 2, 4}}},
      {0x1CEAF, Cell(8, 16), {{6, 8, 8, 16}}},
      {0x1CD00, Cell(8, 16), {{0, 4, 4, 8}}},
      // The light horizontal plus the right edge's upper half.
      {0x1CC1B, Cell(8, 16), {{3, 7, 8, 8}, {0, 7, 4, 8}, {7, 0, 8, 8}}},
  };
  for (const RectCase& c : cases) {
    SCOPED_TRACE(Hex(c.r) + " in " + std::to_string(c.cell.width) + "x" +
                 std::to_string(c.cell.height));
    // A new canvas for each case, so no shapes cached by an earlier case can be returned.
    Canvas canvas;
    const CellGlyphShapes& s = canvas.glyphShapes(c.cell, c.r);
    EXPECT_EQ(Boxes(s), c.boxes);
    EXPECT_TRUE(s.Triangles.empty());
    // Checks nothing for cases with no boxes; there the comparison above already proves that the
    // list is empty.
    for (const Rectangle& rect : s.Rectangles) EXPECT_FLOAT_EQ(rect.Color.Alpha, c.alpha);
  }
}

// Checkerboards: four squares a row, rows of a quarter of the width.
TEST(CellGlyphShapes, Checkerboards) {
  // The two code points are the two phases of one pattern, so r - 0x1FB95 is the parity, 0 or 1,
  // of the filled squares.
  for (const int32_t r : {0x1FB95, 0x1FB96}) {
    SCOPED_TRACE(Hex(r));
    Canvas canvas;
    const auto boxes = Boxes(canvas.glyphShapes(Cell(8, 16), r));
    std::vector<Box> want;
    // Columns are the outer loop because the boxes are expected column by column. Squares are 8 /
    // 4 = 2 pixels wide, which gives 16 / 2 = 8 rows.
    for (int32_t i = 0; i < 4; ++i) {
      for (int32_t j = 0; j < 8; ++j) {
        if ((i + j) % 2 == r - 0x1FB95) want.push_back({i * 2, j * 2, i * 2 + 2, j * 2 + 2});
      }
    }
    EXPECT_EQ(boxes, want);
    // Half of the 4 x 8 squares are filled; stopping here on a wrong count also protects the index
    // below.
    ASSERT_EQ(boxes.size(), 16u);
    // Fixed boxes that do not depend on the parity formula above, so swapped phases cannot go
    // unnoticed.
    EXPECT_EQ(boxes[0], (r == 0x1FB95 ? Box{0, 0, 2, 2} : Box{0, 2, 2, 4}));
  }
}

TEST(CellGlyphShapes, Masks) {
  struct Case {
    int32_t r;
    int mask;
  };
  // Bit d - 1 stands for sextant d, counted row by row. The code points skip masks 21 and 42, the
  // full left and right columns: offset 0x13 = 19 gives 20, but offset 20 gives 22, and offset 39
  // gives 41 while offset 40 gives 43. The cases sit on both sides of each skip and at both ends.
  const Case sextants[] = {{0x1FB00, 1},  {0x1FB13, 20}, {0x1FB14, 22},
                           {0x1FB27, 41}, {0x1FB28, 43}, {0x1FB3B, 62}};
  for (const Case& c : sextants) {
    SCOPED_TRACE(Hex(c.r));
    EXPECT_EQ(sextantMask(c.r), c.mask);
  }
  // Same bit order with two columns and four rows: mask 4 is octant 3, the left square of the
  // second row, which agrees with the box {0, 4, 4, 8} expected for 0x1CD00 above.
  const Case octants[] = {{0x1CD00, 4}, {0x1CD01, 6}, {0x1CDE5, 254}};
  for (const Case& c : octants) {
    SCOPED_TRACE(Hex(c.r));
    EXPECT_EQ(octantMask(c.r), c.mask);
  }
}

// Rectangles reaching more than a quarter of the cell beyond an edge are cut
// at the pad; nothing is added for an empty cut.
TEST(CellGlyphPrimitives, ShadeRectCutsAtThePads) {
  struct Case {
    Box in;
    std::vector<Box> out;
  };
  // The pads of an 8 x 16 cell are 8 / 4 = 2 and 16 / 4 = 4, so drawing is kept to x from -2 to 10
  // and y from -4 to 20. A box starting at x = 11 lies wholly outside, and one from x = 3 to 3 has
  // no width.
  const Case cases[] = {
      {{-10, -10, 20, 30}, {{-2, -4, 10, 20}}},
      {{0, 0, 8, 16}, {{0, 0, 8, 16}}},
      {{11, 0, 12, 4}, {}},
      {{3, 3, 3, 4}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    cellGlyph g;
    // Plain rectangles are collected in the drawing context itself, so this test gets by without a
    // canvas.
    g.begin(nullptr, Cell(8, 16));
    g.shadeRect(c.in.x0, c.in.y0, c.in.x1, c.in.y1, 1);
    CellGlyphShapes s{g.shapes.Rectangles, {}};
    EXPECT_EQ(Boxes(s), c.out);
  }
}

TEST(CellGlyphPrimitives, NearestAndExtent) {
  struct Case {
    double v;
    int32_t want;
  };
  // Halves round away from zero, values beyond int32_t stop at its limits and NaN gives 0. The
  // limits matter because converting an out-of-range or NaN double to an integer is undefined in
  // C++.
  const Case cases[] = {{2.5, 3},           {-2.5, -3},          {2.49, 2},        {0.5, 1},
                        {1e300, INT32_MAX}, {-1e300, INT32_MIN}, {std::nan(""), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(nearest(c.v), c.want);
  }
  // The first argument is a fraction of the length, with {0, 0} standing for the whole of it. Half
  // of 9 is 4.5 and rounds to 5, which is why the halves of an odd cell overlap by a pixel.
  EXPECT_EQ(extent({0, 0}, 9), 9);
  EXPECT_EQ(extent({1, 2}, 9), 5);
  EXPECT_EQ(extent({1, 8}, 12), 2);  // 1.5 rounds away from zero
}

// ---- Triangles and paths ----

std::vector<Point> Corners(const Triangle& t) {
  // Works on a sorted copy, so a comparison does not depend on which corner the triangle starts
  // from or which way it winds.
  std::vector<Point> p(t.Points.begin(), t.Points.end());
  std::ranges::sort(p, [](Point a, Point b) { return a.X != b.X ? a.X < b.X : a.Y < b.Y; });
  return p;
}

TEST(CellGlyphShapes, SingleTriangles) {
  struct Case {
    int32_t r;
    cellMetrics cell;
    std::vector<Point> corners;  // sorted by x, then y
    float alpha = 1;
  };
  // The 18 pixel high cell divides into whole thirds, so the lower third starts at exactly 12. The
  // corners are small whole numbers, which a float holds exactly, so they can be compared without
  // a tolerance.
  const Case cases[] = {
      {0xE0B0, Cell(8, 16), {{0, 0}, {0, 16}, {8, 8}}},
      {0xE0BE, Cell(8, 16), {{0, 0}, {8, 0}, {8, 16}}},
      {0x25E2, Cell(8, 16), {{0, 16}, {8, 0}, {8, 16}}},
      {0x25E4, Cell(8, 16), {{0, 0}, {0, 16}, {8, 0}}},
      {0x1FB3C, Cell(8, 18), {{0, 12}, {0, 18}, {4, 18}}},
      {0x1FB6C, Cell(8, 16), {{0, 0}, {0, 16}, {4, 8}}},
      {0x1FB9C, Cell(8, 16), {{0, 0}, {0, 16}, {8, 0}}, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.r));
    Canvas canvas;
    const CellGlyphShapes& s = canvas.glyphShapes(c.cell, c.r);
    ASSERT_EQ(s.Triangles.size(), 1u);
    EXPECT_EQ(Corners(s.Triangles[0]), c.corners);
    EXPECT_FLOAT_EQ(s.Triangles[0].Color.Alpha, c.alpha);
    // The three low bits are set, one for each side of a triangle that stands alone.
    EXPECT_EQ(s.Triangles[0].EdgeMask, 7);
    EXPECT_TRUE(s.Rectangles.empty());
  }
}

// Starts inside out, so the first point sets all four sides; for an empty list it stays that way,
// with x0 greater than x1.
struct Extent {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
};
Extent ExtentOf(std::span<const Triangle> tris) {
  Extent e;
  for (const Triangle& t : tris) {
    for (const Point& p : t.Points) {
      e.x0 = std::min(e.x0, p.X);
      e.y0 = std::min(e.y0, p.Y);
      e.x1 = std::max(e.x1, p.X);
      e.y1 = std::max(e.y1, p.Y);
    }
  }
  return e;
}

// Half discs: radius min(W, H / 2) against one edge; in a narrow cell a
// straight edge joins the quarter circles.
TEST(CellGlyphShapes, RoundedBars) {
  struct Case {
    int32_t r;
    cellMetrics cell;
    double area;
    float x0, x1;
  };
  const double pi = 3.14159265358979;
  // In the 8 x 16 cell the radius is min(8, 8) = 8 and the shape is a plain half disc. In the 6 x
  // 16 cell it is 6, the two quarter circles take 12 of the 16 rows, and a 6 x 4 block fills the
  // rest.
  const Case cases[] = {
      {0xE0B4, Cell(8, 16), pi * 64 / 2, 0, 8},
      {0xE0B4, Cell(6, 16), pi * 36 / 2 + 6 * 4, 0, 6},
      {0xE0B6, Cell(6, 16), pi * 36 / 2 + 6 * 4, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.r) + " width " + std::to_string(c.cell.width));
    Canvas canvas;
    const CellGlyphShapes& s = canvas.glyphShapes(c.cell, c.r);
    // Curves become straight-sided triangles, so the area is only close to that of the true
    // circle; one percent allows for it.
    EXPECT_NEAR(testing::TotalArea(s.Triangles), c.area, c.area * 0.01);
    const Extent e = ExtentOf(s.Triangles);
    EXPECT_NEAR(e.x0, c.x0, 1e-4);
    EXPECT_NEAR(e.x1, c.x1, 1e-4);
    EXPECT_NEAR(e.y0, 0, 1e-4);
    EXPECT_NEAR(e.y1, 16, 1e-4);
  }
  // The flat side of the mirrored bar lies on the right edge.
  Canvas canvas;
  const auto& mirrored = canvas.glyphShapes(Cell(6, 16), 0xE0B6);
  // Counts corner points of the cell's right edge. The extent alone cannot tell the two bars
  // apart, as both fill the full width and height.
  int onRight = 0;
  for (const Triangle& t : mirrored.Triangles) {
    for (const Point& p : t.Points) onRight += p.X == 6 && (p.Y == 0 || p.Y == 16);
  }
  EXPECT_GT(onRight, 0);
}

TEST(CellGlyphShapes, OutlinedBarStartsHalfARuleIn) {
  Canvas canvas;
  (void)canvas.glyphShapes(Cell(8, 16), 0xE0B5);
  // The drawing context keeps the path of the glyph just drawn, so it must be read after
  // glyphShapes and before anything else is drawn on this canvas.
  const auto& path = CellGlyphTestAccess::cell(canvas).path;
  ASSERT_GE(path.size(), 3u);
  EXPECT_EQ(path[0].Kind, PathCommandKind::kMove);
  EXPECT_EQ(path[0].Point, (Point{0, 0.5f}));
  EXPECT_EQ(path[1].Point, (Point{1, 0.5f}));
  EXPECT_EQ(path[2].Kind, PathCommandKind::kCubic);
  // The outline runs half a rule inside the cell: y = 0 + 0.5 at the top and x = 8 - 0.5 = 7.5 at
  // the right, so a stroke of width 1 centred on it reaches the edge without crossing it.
  EXPECT_EQ(path[2].Point, (Point{7.5f, 7.5f}));
}

// U+E0D4 mirrors U+E0D2 about the vertical centre line.
TEST(CellGlyphShapes, ArrowsMirror) {
  Canvas canvas;
  const auto right = canvas.glyphShapes(Cell(8, 16), 0xE0D2).Triangles;
  const auto left = canvas.glyphShapes(Cell(8, 16), 0xE0D4).Triangles;
  ASSERT_FALSE(right.empty());
  // Mirroring keeps the area. In numbers, the last check expects 128 - 8 - 30 = 90: the slit
  // leaves halves of (16 - 1) / 2 = 7.5 rows, and each cut corner takes 0.5 x 4 x 7.5 = 15.
  EXPECT_NEAR(testing::TotalArea(right), testing::TotalArea(left), 1e-3);
  // A point x mirrors to 8 - x, so the left side of one arrow answers to the right side of the
  // other.
  const Extent a = ExtentOf(right), b = ExtentOf(left);
  EXPECT_NEAR(a.x0, 8 - b.x1, 1e-4);
  EXPECT_NEAR(a.x1, 8 - b.x0, 1e-4);
  // The cell without the slit of one rule and the two slanted corners.
  EXPECT_NEAR(testing::TotalArea(right), 8 * 16 - 8 * 1 - 2 * (0.5 * 4 * 7.5), 1e-3);
}

// Hatches and circle pieces that would leave the cell are cut at its edges.
TEST(CellGlyphShapes, ClippedGlyphsStayInTheCell) {
  for (const int32_t r : {0x1FB98, 0x1FB99, 0x1CC30, 0x1CC35, 0x1CC3F, 0x1CE0B, 0x1CE0C}) {
    SCOPED_TRACE(Hex(r));
    Canvas canvas;
    const auto& s = canvas.glyphShapes(Cell(8, 16), r);
    // Without this an empty glyph would pass, since the bounds below are checked point by point.
    ASSERT_FALSE(s.Triangles.empty());
    for (const Triangle& t : s.Triangles) {
      for (const Point& p : t.Points) {
        EXPECT_GE(p.X, -1e-4);
        EXPECT_LE(p.X, 8 + 1e-4);
        EXPECT_GE(p.Y, -1e-4);
        EXPECT_LE(p.Y, 16 + 1e-4);
      }
    }
  }
}

// Shoelace formula: half the sum of the cross products of neighbouring corners. The absolute value
// makes the winding irrelevant. With no points the loop is not entered, so the remainder by count
// never divides by zero, and one or two points sum to 0.
double PolygonArea(const clippedPolygon& p) {
  double twice = 0;
  for (int i = 0; i < p.count; ++i) {
    const Point a = p.points[static_cast<size_t>(i)];
    const Point b = p.points[static_cast<size_t>((i + 1) % p.count)];
    twice += double{a.X} * b.Y - double{b.X} * a.Y;
  }
  return std::abs(twice) / 2;
}

TEST(CellGlyphPrimitives, ClipTriangle) {
  struct Case {
    std::string name;
    std::array<Point, 3> in;
    double area;
  };
  // The areas can be checked by hand. The last triangle's slanted sides meet the cell's sides at
  // (0, 8) and (8, 8), so what remains is the full width from y = 4 to 8, or 8 x 4 = 32.
  const Case cases[] = {
      {"inside", {{{1, 1}, {7, 1}, {1, 7}}}, 18},
      {"covers the cell", {{{-8, 8}, {8, -8}, {24, 8}}}, 64},
      {"outside", {{{20, 20}, {30, 20}, {20, 30}}}, 0},
      {"cut at both sides and the bottom", {{{-4, 4}, {12, 4}, {4, 12}}}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const clippedPolygon p = clipTriangle(8, 8, c.in[0], c.in[1], c.in[2]);
    // Cutting a convex polygon along one line adds at most one corner, so three corners and four
    // sides give no more than 3 + 4 = 7 points.
    EXPECT_LE(p.count, 7);
    EXPECT_NEAR(PolygonArea(p), c.area, 1e-4);
    for (int i = 0; i < p.count; ++i) {
      EXPECT_GE(p.points[i].X, -1e-5);
      EXPECT_LE(p.points[i].X, 8 + 1e-5);
      EXPECT_GE(p.points[i].Y, -1e-5);
      EXPECT_LE(p.points[i].Y, 8 + 1e-5);
    }
  }
  // A triangle that every side cuts gives seven points.
  EXPECT_EQ(clipTriangle(8, 8, {-1, 3}, {9, -2}, {6, 12}).count, 7);
}

// A sector of radius at most half the rule draws nothing in outline form.
TEST(CellGlyphPrimitives, ThinCircleOutlinesDrawNothing) {
  Canvas canvas;
  cellGlyph g;
  // A rule of 4 makes half the rule 2: radius 2 leaves nothing to draw, while radius 3 still
  // leaves 1.
  g.begin(&canvas, Cell(8, 16, 4, 4));
  g.circleSector(false, 4, 8, 2, 0, 3.14159);
  EXPECT_TRUE(g.shapes.Triangles.empty());
  g.circleSector(false, 4, 8, 3, 0, 3.14159);
  EXPECT_FALSE(g.shapes.Triangles.empty());
  // The context is not begun again, so triangles add up across these calls and the last check must
  // compare counts instead of expecting an empty list.
  const size_t before = g.shapes.Triangles.size();
  circlePiece(g, 0, 0, 0, 0.25, 1);  // 0.25 x 8 - 2 = 0
  EXPECT_EQ(g.shapes.Triangles.size(), before);
}

TEST(CellGlyphPrimitives, ArcCommands) {
  std::vector<PathCommand> list;
  // Half a turn is split because one cubic follows a circle closely only over a short arc. The
  // sweep runs from (2, 0) over a quarter turn to (-2, 0).
  arcCommands(list, 0, 0, 2, 2, 2, 2, 0, 3.14159265358979);
  ASSERT_EQ(list.size(), 3u);  // a move and two quarter turns
  EXPECT_EQ(list[0].Kind, PathCommandKind::kMove);
  EXPECT_NEAR(list[0].Point.X, 2, 1e-6);
  EXPECT_NEAR(list[2].Point.X, -2, 1e-6);
  EXPECT_NEAR(list[2].Point.Y, 0, 1e-6);
  // k = 4/3 tan(pi/8) for a quarter turn.
  const double k = 4.0 / 3.0 * std::tan(3.14159265358979 / 8);
  // The first control point leaves (2, 0) along the tangent, straight in y, by radius times k: 2 x
  // 0.5523 = 1.105.
  EXPECT_NEAR(list[1].Control1.Y, 2 * k, 1e-5);
  // A backward sweep is one segment.
  list.clear();
  // Commands are appended, hence the clearing before this call. The sweep from -pi/2 to -pi is
  // negative and must still give a move and one curve.
  arcCommands(list, 0, 0, 1, 1, 1, 1, -1.5707963, -3.14159265);
  EXPECT_EQ(list.size(), 2u);
}

// ---- Dispatch ----

TEST(CellGlyphDispatch, Predicates) {
  struct Case {
    int32_t r;
    bool cell, box, block, braille, geometric;
  };
  // Most rows sit just inside or just outside the end of a range. The geometric shapes have gaps:
  // 0x25E6 and 0x25FB are out while 0x25FA and 0x25FF are in. A cell glyph need not belong to one
  // of the four named groups, as 0xE0B0 shows.
  const Case cases[] = {
      {0x24FF, false, false, false, false, false},  {0x2500, true, true, false, false, false},
      {0x257F, true, true, false, false, false},    {0x2580, true, false, true, false, false},
      {0x259F, true, false, true, false, false},    {0x25A0, false, false, false, false, false},
      {0x25E2, true, false, false, false, true},    {0x25E6, false, false, false, false, false},
      {0x25FA, true, false, false, false, true},    {0x25FB, false, false, false, false, false},
      {0x25FF, true, false, false, false, true},    {0x2800, true, false, false, true, false},
      {0x28FF, true, false, false, true, false},    {0xE0B0, true, false, false, false, false},
      {0xE0C0, false, false, false, false, false},  {0xE0D1, false, false, false, false, false},
      {0xE0D2, true, false, false, false, false},   {0xE0D3, false, false, false, false, false},
      {0xE0D4, true, false, false, false, false},   {0x1FB93, false, false, false, false, false},
      {0x1FBAF, true, false, false, false, false},  {0x1FBB0, false, false, false, false, false},
      {0x1CC1A, false, false, false, false, false}, {0x1CC1B, true, false, false, false, false},
      {0x1CC1F, false, false, false, false, false}, {0x1CDE5, true, false, false, false, false},
      {0x1CDE6, false, false, false, false, false}, {0x1CEAF, true, false, false, false, false},
      {-1, false, false, false, false, false},      {0x7FFFFFFF, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.r));
    EXPECT_EQ(IsCellGlyph(c.r), c.cell);
    EXPECT_EQ(IsBoxDrawing(c.r), c.box);
    EXPECT_EQ(IsBlockElement(c.r), c.block);
    EXPECT_EQ(IsBraille(c.r), c.braille);
    EXPECT_EQ(IsGeometricShape(c.r), c.geometric);
  }
}

// ---- The cache ----

TEST(CellGlyphCache, FrontIndex) {
  struct Case {
    int32_t r, width;
    size_t index;
  };
  // The low eight bits mix the code point with itself shifted by 7, and an odd width sets bit 8.
  // For 0x2500 the shift gives 0x4A, so the index is 74 at width 8 and 256 + 74 = 330 at width 9.
  // The code point -1 is treated as unsigned and gives 0.
  const Case cases[] = {{0x2500, 8, (0x2500 ^ (0x2500 >> 7)) & 0xFF},
                        {0x2500, 9, 256 | ((0x2500 ^ (0x2500 >> 7)) & 0xFF)},
                        {-1, 8, (0xFFFFFFFFu ^ (0xFFFFFFFFu >> 7)) & 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.r));
    EXPECT_EQ(cellGlyphCache::frontIndex({c.r, Cell(c.width, 16)}), c.index);
    EXPECT_LT(cellGlyphCache::frontIndex({c.r, Cell(c.width, 16)}), 512u);
  }
}

// Equal cells share one entry, cells one pixel apart do not; hits hand out
// the very same list.
TEST(CellGlyphCache, SharingByKey) {
  Canvas canvas;
  // Addresses are compared, not contents: equal addresses prove that the second call drew nothing
  // new.
  const CellGlyphShapes* a = &canvas.glyphShapes(Cell(8, 16), 0x2502);
  const CellGlyphShapes* b = &canvas.glyphShapes(Cell(8, 16), 0x2502);
  const CellGlyphShapes* c = &canvas.glyphShapes(Cell(9, 16), 0x2502);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(canvas.CellGlyphCache().current()->size(), 2u);
  // Two keys on one front slot still find their own entries in the map.
  const cellGlyphKey k1{0x2502, Cell(8, 16)}, k2{0x2502, Cell(8, 18)};
  // The keys differ in height alone, which does not change the slot. The rest of the test depends
  // on this collision, so it stops here if the index function ever separates them.
  ASSERT_EQ(cellGlyphCache::frontIndex(k1), cellGlyphCache::frontIndex(k2));
  const CellGlyphShapes* d = &canvas.glyphShapes(Cell(8, 18), 0x2502);
  EXPECT_NE(d, a);
  EXPECT_EQ(&canvas.glyphShapes(Cell(8, 16), 0x2502), a);
  // Still three entries: going back to the first height found the old one instead of adding
  // another.
  EXPECT_EQ(canvas.CellGlyphCache().current()->size(), 3u);
}

TEST(CellGlyphCache, GenerationsRotate) {
  cellGlyphCache cache;
  EXPECT_EQ(cache.lookup({1, Cell(8, 16)}), nullptr);
  EXPECT_FALSE(cache.current().has_value());
  // Holding every list here keeps the addresses distinct, so a pointer identifies its key;
  // lists[i] belongs to key i.
  std::vector<std::shared_ptr<const CellGlyphShapes>> lists;
  // One more than the 512 entries a generation holds. Filling it does not rotate yet; the 513th
  // insertion does, leaving 512 entries in the previous generation and one in the current.
  for (int32_t i = 0; i < 513; ++i) {
    lists.push_back(std::make_shared<const CellGlyphShapes>());
    cache.put({i, Cell(8, 16)}, lists.back());
    if (i == 511) {
      EXPECT_EQ(cache.current()->size(), 512u);
      EXPECT_FALSE(cache.previous().has_value());
    }
  }
  ASSERT_TRUE(cache.previous().has_value());
  EXPECT_EQ(cache.previous()->size(), 512u);
  EXPECT_EQ(cache.current()->size(), 1u);
  // A key used again from the previous generation moves back.
  EXPECT_EQ(cache.lookup({7, Cell(8, 16)}), lists[7].get());
  EXPECT_EQ(cache.previous()->size(), 511u);
  EXPECT_EQ(cache.current()->size(), 2u);
  EXPECT_EQ(*cache.front({7, Cell(8, 16)}), lists[7]);
  EXPECT_EQ(cache.lookup({9999, Cell(8, 16)}), nullptr);
  // A key of the current generation is found again, from the map as well.
  EXPECT_EQ(cache.lookup({512, Cell(8, 16)}), lists[512].get());
}

// A rounded clip left on the canvas's stack neither cuts the cached shapes
// nor reaches the canvas's order counter.
TEST(CellGlyphCache, RoundedClipDoesNotReachCachedGlyphs) {
  for (const int32_t r : {0xE0B4, 0x1FB3C, 0x2571, 0x25F8, 0x1FBE8}) {
    SCOPED_TRACE(Hex(r));
    Canvas plain;
    // The reference comes from a canvas that never had a clip, so any trace of the clip shows up
    // as a difference.
    const std::vector<Triangle> want = plain.glyphShapes(Cell(8, 16), r).Triangles;
    Canvas clipped;
    clipped.SetPixelScale(1);
    clipped.Reset();
    clipped.ClipRounded({0, 0, 8, 16}, 6);
    clipped.Fill({3, 6, 1, 1}, {1, 1, 1, 1});  // clear of the rounded corners
    ASSERT_EQ(clipped.Rectangles().size(), 1u);
    // Taken before the glyph is drawn; the next fill must get exactly the following number, which
    // proves that drawing the glyph used up none.
    const uint32_t order = clipped.Rectangles().back().Order;
    const auto& got = clipped.glyphShapes(Cell(8, 16), r).Triangles;
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Points, want[i].Points);
      EXPECT_FALSE(got[i].HasClip);
    }
    clipped.Fill({3, 7, 1, 1}, {1, 1, 1, 1});
    ASSERT_EQ(clipped.Rectangles().size(), 2u);
    EXPECT_EQ(clipped.Rectangles().back().Order, order + 1);
    // The clip must still be in force afterwards, as the drawing may set it aside but not drop it.
    EXPECT_TRUE(clipped.ClipBounds().second);
  }
}

// ---- Geometry of a text ----

class CellGlyphGeometryTest : public ::testing::Test {
 protected:
  // At scale 1 a cell is 8 x 16 pixels, so expected boxes read directly as cell positions. Layer,
  // order and clip have values of their own so that a default left in the output is noticed.
  void SetUp() override {
    canvas.SetPixelScale(1);
    text.Bounds = {0, 0, 100, 16};
    text.CellWidth = 8;
    text.Style.Size = 20;
    text.Style.Mono = true;
    text.Layer = 3;
    text.Order = 42;
    text.HasClip = true;
    text.ClipOf = {0, 0, 50, 50};
  }
  // The byte count comes from the string, so the run covers exactly that text. Cells is passed
  // separately because a wide character takes two cells whatever its length in bytes.
  TextRun Run(int32_t column, std::string_view bytes, int32_t cells, Color colour = {1, 0, 0, 1}) {
    TextRun run;
    run.Column = column;
    run.Bytes = static_cast<int32_t>(bytes.size());
    run.Cells = cells;
    run.Color = colour;
    return run;
  }
  void Geometry() {
    // Both lists are emptied first so that each call shows its own output alone.
    rectangles.clear();
    triangles.clear();
    canvas.CellGlyphGeometry(rectangles, triangles, text, runs);
  }
  std::vector<Rect> Bounds() const {
    std::vector<Rect> out;
    for (const Rectangle& r : rectangles) out.push_back(r.Bounds);
    return out;
  }

  Canvas canvas;
  Text text;
  std::vector<TextRun> runs;
  FrameList<Rectangle> rectangles;
  FrameList<Triangle> triangles;
};

TEST_F(CellGlyphGeometryTest, EmptyCellWidthOrBoxGivesNothing) {
  text.Value = "\u2588";
  runs = {Run(0, text.Value, 1)};
  struct Case {
    float cellWidth;
    Rect bounds;
  };
  // NaN is listed because it compares false with everything, so a check such as width <= 0 alone
  // would let it through.
  const Case cases[] = {{0, {0, 0, 100, 16}},
                        {-1, {0, 0, 100, 16}},
                        {8, {0, 0, 0, 16}},
                        {8, {0, 0, 100, 0}},
                        {std::nanf(""), {0, 0, 100, 16}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cellWidth);
    text.CellWidth = c.cellWidth;
    text.Bounds = c.bounds;
    Geometry();
    EXPECT_TRUE(rectangles.empty());
  }
}

TEST_F(CellGlyphGeometryTest, SpansAndColumns) {
  struct Case {
    std::string name;
    std::string value;
    std::vector<TextRun> runs;
    std::vector<Rect> want;
  };
  const std::string full = "\u2588";  // one whole cell
  // A run of one character stretches it over all the run's cells, but in a longer run each
  // character takes one cell: two blocks with Cells = 4 from column 1 give x = 8 and x = 16, each
  // 8 wide. Characters without a drawer and invalid bytes still advance a column, and a run of
  // alpha 0 still uses up its bytes, so later runs stay aligned.
  const Case cases[] = {
      {"one wide character", full, {Run(0, full, 2)}, {{0, 0, 16, 16}}},
      {"several characters",
       full + full,
       {Run(1, full + full, 4)},
       {{8, 0, 8, 16}, {16, 0, 8, 16}}},
      {"ascii advances", "ab" + full, {Run(0, "ab" + full, 3)}, {{16, 0, 8, 16}}},
      {"alpha 0 draws nothing",
       full + full,
       {Run(0, full, 1, {1, 0, 0, 0}), Run(5, full, 1)},
       {{40, 0, 8, 16}}},
      {"negative bytes end the walk",
       full + full,
       {Run(0, full, 1),
        [&] {
          // Run cannot produce a negative length, so it is set by hand. Output from the runs
          // before it must remain.
          TextRun r = Run(1, full, 1);
          r.Bytes = -1;
          return r;
        }()},
       {{0, 0, 8, 16}}},
      {"an overlong run ends the walk",
       full + full,
       {Run(0, full, 1),
        [&] {
          // The value has 6 bytes and the first run takes 3, so a run of 4 would read one byte
          // past the end.
          TextRun r = Run(1, full, 1);
          r.Bytes = 4;
          return r;
        }()},
       {{0, 0, 8, 16}}},
      {"an invalid byte is one character",
       "\xE2" + full,
       {Run(0, "\xE2" + full, 2)},
       {{8, 0, 8, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text.Value = c.value;
    runs = c.runs;
    Geometry();
    EXPECT_EQ(Bounds(), c.want);
  }
}

TEST_F(CellGlyphGeometryTest, PlacementCarriesTextAndRunState) {
  text.Value = "\u2591\u25E2";  // a shade and a triangle
  runs = {Run(0, text.Value, 2, {0.2f, 0.4f, 0.6f, 0.5f})};
  text.Bounds = {10, 20, 100, 16};
  Geometry();
  ASSERT_EQ(rectangles.size(), 1u);
  ASSERT_EQ(triangles.size(), 1u);
  const Rectangle& r = rectangles[0];
  EXPECT_EQ(r.Bounds, (Rect{10, 20, 8, 16}));
  // Run alpha times shade: 0.5 x 0.25 = 0.125, with red, green and blue unchanged.
  EXPECT_EQ(r.Color, (Color{0.2f, 0.4f, 0.6f, 0.125f}));
  EXPECT_EQ(r.Layer, 3);
  EXPECT_EQ(r.Order, 42u);
  EXPECT_TRUE(r.HasClip);
  EXPECT_EQ(r.ClipOf, (Rect{0, 0, 50, 50}));
  const Triangle& t = triangles[0];
  EXPECT_EQ(t.Color, (Color{0.2f, 0.4f, 0.6f, 0.5f}));
  EXPECT_EQ(t.Order, 42u);
  EXPECT_EQ(t.EdgeMask, 7);
  // The second character sits at column 1, so its corners move by 10 + 8 = 18 in x and 20 in y:
  // (0, 16) becomes (18, 36).
  EXPECT_EQ(Corners(t), (std::vector<Point>{{18, 36}, {26, 20}, {26, 36}}));
}

// Cells fall on whole device pixels; at scale 1.5 a text at Y = 10.2 has its
// top at pixel 15.
TEST_F(CellGlyphGeometryTest, LineGeometry) {
  canvas.SetPixelScale(1.5f);
  text.Bounds = {0, 10.2f, 100, 16};
  // Both edges are snapped and the height is their difference: 10.2 x 1.5 = 15.3 gives 15, and
  // (10.2 + 16) x 1.5 = 39.3 gives 39. Dividing back, 15 / 1.5 gives the top of 10.
  const cellLine line = canvas.cellLine(text);
  EXPECT_EQ(line.top, 10.0f);
  EXPECT_EQ(line.height, 24);  // 39.3 -> 39, minus 15
  EXPECT_EQ(line.padY, 6);
  EXPECT_EQ(line.rule, 2);   // 0.05 x 20 x 1.5 = 1.5 -> 2
  EXPECT_EQ(line.heavy, 3);  // 2 x 1 x 1.5
  // Metrics are in device pixels but origins in canvas units: a cell is 8 x 1.5 = 12 pixels wide,
  // and column 1 starts at 12 / 1.5 = 8.
  const auto c0 = line.cellAt(0, 1), c1 = line.cellAt(1, 1), wide = line.cellAt(0, 2);
  EXPECT_EQ(c0.metrics.width, 12);
  EXPECT_EQ(c0.metrics.padX, 3);
  EXPECT_EQ(c1.origin.X, 8);
  EXPECT_EQ(wide.metrics.width, 24);
  // Left of the origin the edges still snap down from the half pixel.
  struct Edge {
    float x;
    float left;
    int32_t width;
  };
  // Halves go up here, also below zero, unlike in nearest: -10.5 gives -10. This keeps widths
  // even. Rounding away from zero would turn a cell from -4.5 to 3.5 into -5 to 4, which is 9
  // pixels instead of 8.
  const Edge edges[] = {
      {-10.3f, -10, 8}, {-10.5f, -10, 8}, {-10.7f, -11, 8}, {-0.2f, 0, 8}, {3.5f, 4, 8}};
  Canvas whole;
  whole.SetPixelScale(1);
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.x);
    text.Bounds.X = e.x;
    const auto c = whole.cellLine(text).cellAt(0, 1);
    EXPECT_EQ(c.origin.X, e.left);
    EXPECT_EQ(c.metrics.width, e.width);
  }
  // Without a pixel scale the device scale is 1.
  Canvas unset;
  // The text still has Y = 10.2, so its edges snap to 10 and 26, and the height is 16.
  const cellLine one = unset.cellLine(text);
  EXPECT_EQ(one.scale, 1);
  EXPECT_EQ(one.height, 16);
}

// ---- Replacement ----

TEST(ReplaceCellGlyphs, Cases) {
  // Takes the byte count as a number, since several cases need counts that do not match the text.
  const auto run = [](int32_t column, int32_t bytes, int32_t cells) {
    TextRun r;
    r.Column = column;
    r.Bytes = bytes;
    r.Cells = cells;
    r.Color = {1, 1, 1, 1};
    return r;
  };
  struct Case {
    std::string name;
    std::string value;
    std::vector<TextRun> runs;
    bool replaced;
    std::string want;
    // Expected byte count of each run after replacement.
    std::vector<int32_t> bytes;
  };
  // A replaced glyph becomes one space, so its run loses 2 bytes for a three-byte glyph and 3 for
  // a four-byte one: 5 becomes 3 in the first case. From the run where the walk ends, text and
  // counts are copied unchanged. Replaced can be true with the text unaltered, as when the glyph
  // lies in no run or is split between two.
  const Case cases[] = {
      {"one glyph", "a\u2502b", {run(0, 5, 3)}, true, "a b", {3}},
      {"no glyph", "abc \u00e9", {run(0, 6, 5)}, false, "", {}},
      {"a lone lead byte", "a\xE2", {run(0, 2, 2)}, false, "", {}},
      {"a lone lead byte beside a glyph", "\xE2\u2502", {run(0, 4, 2)}, true, "\xE2 ", {2}},
      {"two runs", "\u2500x\U0001FB00", {run(0, 4, 2), run(2, 4, 1)}, true, " x ", {2, 1}},
      {"walk ends at negative bytes",
       "\u2500\u2500",
       {run(0, 3, 1), run(1, -1, 1)},
       true,
       " \u2500",
       {1, -1}},
      {"walk ends at an overlong run",
       "\u2500\u2500",
       {run(0, 3, 1), run(1, 9, 1)},
       true,
       " \u2500",
       {1, 9}},
      {"not in a run", "\u2500", {}, true, "\u2500", {}},
      {"private use outside the powerline set",
       "\uE0C0\uE0B0",
       {run(0, 6, 2)},
       true,
       "\uE0C0 ",
       {4}},
      // A glyph cut by the run's end is copied byte by byte.
      {"split across runs", "\u2500", {run(0, 2, 1), run(1, 1, 1)}, true, "\u2500", {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CellGlyphReplacement out = ReplaceCellGlyphs(c.value, c.runs);
    EXPECT_EQ(out.Replaced, c.replaced);
    if (!c.replaced) {
      // Nothing is copied when there is no glyph, so a caller has to go on using its own text and
      // runs.
      EXPECT_TRUE(out.Value.empty());
      EXPECT_TRUE(out.Runs.empty());
      continue;
    }
    EXPECT_EQ(out.Value, c.want);
    ASSERT_EQ(out.Runs.size(), c.runs.size());
    for (size_t i = 0; i < out.Runs.size(); ++i) {
      EXPECT_EQ(out.Runs[i].Bytes, c.bytes[i]) << i;
      // Columns and cells must stay as they were; they hold the layout in place while the byte
      // counts shrink.
      EXPECT_EQ(out.Runs[i].Column, c.runs[i].Column);
      EXPECT_EQ(out.Runs[i].Cells, c.runs[i].Cells);
    }
  }
}

TEST(ReplaceCellGlyphs, ScanFindsGlyphsAtEveryOffset) {
  // Long texts take the block scan; a glyph anywhere must still be found.
  for (size_t at = 0; at < 70; at += 7) {
    SCOPED_TRACE(at);
    std::string value(70, 'x');
    value.insert(at, "\u2580");
    EXPECT_TRUE(hasCellGlyph(value));
    // The euro sign starts with the same byte, 0xE2, as the block element it replaces, so a scan
    // that looked at the lead byte alone would fail here.
    value.replace(at, 3, "\u00e9\u20ac");  // high bytes but no glyph: é and €
    EXPECT_FALSE(hasCellGlyph(value));
  }
  // Offset 1 is inside the character and offset 3 is the end of the text; neither starts a glyph.
  EXPECT_FALSE(isCellGlyphAt("\u2502", 1));
  EXPECT_TRUE(isCellGlyphAt("\u2502", 0));
  EXPECT_FALSE(isCellGlyphAt("\u2502", 3));
}

}  // namespace
}  // namespace nodra::gfx
