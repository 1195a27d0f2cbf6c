/*
 * Checks contour trimming from both ends: whole icons cut by fractions of their length, and the
 * flattening, measuring and cutting steps called one by one. The table cases use straight sides
 * with round lengths, so each cut point can be worked out by hand. Curves are checked by sample
 * count, exact end points and symmetry instead. Results are views into the canvas's buffers, so a
 * canvas has to outlive what is read from it, and a later call on it may replace the contents.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/icon.h"
#include "nodra/gfx/paths_test.h"

namespace nodra::gfx {
namespace {

using testing::Close;
using testing::Line;
using testing::Move;
using testing::Quad;

// Only the kind and end point are compared, as a trimmed contour is made of one move and then
// lines, without control points.
struct Want {
  PathCommandKind kind;
  Point at;
};

// Bounds are fractions of the contour's length: on the line of 10, 0.2 and 0.7 cut at x = 2 and x
// = 7. Cases with an empty want expect no commands at all.
TEST(TrimIconContour, Stretches) {
  struct Case {
    const char* name;
    std::vector<PathCommand> cmds;
    float from, to;
    std::vector<Want> want;
  } cases[] = {
      {"a line",
       {Move(0, 0), Line(10, 0)},
       0.2f,
       0.7f,
       {{PathCommandKind::kMove, {2, 0}}, {PathCommandKind::kLine, {7, 0}}}},
      // Segments of 10, 10, 10: from 5 to 15 crosses the first joint.
      {"three segments",
       {Move(0, 0), Line(10, 0), Line(10, 10), Line(0, 10)},
       5.0f / 30,
       15.0f / 30,
       {{PathCommandKind::kMove, {5, 0}},
        {PathCommandKind::kLine, {10, 0}},
        {PathCommandKind::kLine, {10, 5}}}},
      // Length 40: from 4 on, round the closing side, open at the start.
      {"closed square",
       {Move(0, 0), Line(10, 0), Line(10, 10), Line(0, 10), Close()},
       0.1f,
       1,
       {{PathCommandKind::kMove, {4, 0}},
        {PathCommandKind::kLine, {10, 0}},
        {PathCommandKind::kLine, {10, 10}},
        {PathCommandKind::kLine, {0, 10}},
        {PathCommandKind::kLine, {0, 0}}}},
      {"repeated moves add the point once",
       {Move(0, 0), Move(0, 0), Line(0, 10)},
       0,
       0.5f,
       {{PathCommandKind::kMove, {0, 0}}, {PathCommandKind::kLine, {0, 5}}}},
      {"commands before any move", {Line(10, 0), Line(10, 10)}, 0.1f, 0.9f, {}},
      {"an empty range", {Move(0, 0), Line(10, 0)}, 0.5f, 0.5f, {}},
      {"zero length", {Move(3, 3), Line(3, 3)}, 0.1f, 0.9f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    Icon icon;
    icon.ViewBox = 24;
    icon.Stroke = 2;
    // The icon only views the case's commands, which live in the table for the whole loop.
    icon.Commands = c.cmds;
    const Icon got = canvas.trimIconContour(icon, c.from, c.to);
    EXPECT_EQ(got.Stroke, 2);
    // Fatal on a mismatch, because the loop below indexes got by the length of want.
    ASSERT_EQ(got.Commands.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); i++) {
      EXPECT_EQ(got.Commands[i].Kind, c.want[i].kind) << i;
      EXPECT_NEAR(got.Commands[i].Point.X, c.want[i].at.X, 1e-4) << i;
      EXPECT_NEAR(got.Commands[i].Point.Y, c.want[i].at.Y, 1e-4) << i;
    }
  }
  // The whole range hands the icon back untouched.
  Canvas canvas;
  const std::vector<PathCommand> cmds = {Move(0, 0), Line(10, 0)};
  Icon icon;
  icon.Commands = cmds;
  // Comparing addresses, not values, shows that the commands were passed through and not rebuilt
  // in the canvas's buffer.
  EXPECT_EQ(canvas.trimIconContour(icon, 0, 1).Commands.data(), cmds.data());
}

TEST(TrimIconContour, Curves) {
  Canvas canvas;
  const std::vector<PathCommand> cmds = {Move(0, 0), Quad(10, 20, 20, 0)};
  const auto [points, closed] = canvas.trimContourPoints(cmds);
  ASSERT_EQ(points.size(), 65u) << "the move and 64 samples";
  EXPECT_FALSE(closed);
  EXPECT_EQ(points.back(), (Point{20, 0}));
  // Index 0 is the move, so index 32 is the sample at t = 0.5. Its weights 0.25, 0.5 and 0.25 give
  // x = 0.5 * 10 + 0.25 * 20 = 10 and y = 0.5 * 20 = 10.
  EXPECT_EQ(points[32], (Point{10, 10}));
  // Copied because points views the canvas's point buffer, which the next trimContourPoints call
  // refills.
  const std::vector<Point> copy(points.begin(), points.end());
  const float length = polylineLength(copy, false);
  // The half way cut lies on the chords: at the apex by symmetry.
  const auto trimmed = canvas.trimPolyline(copy, false, 0, length / 2);
  // The move, 32 chords and, as the float sums fall, a sliver of the 33rd.
  ASSERT_GE(trimmed.size(), 33u);
  ASSERT_LE(trimmed.size(), 34u);
  EXPECT_NEAR(trimmed.back().Point.X, 10, 1e-3);
  EXPECT_NEAR(trimmed.back().Point.Y, 10, 1e-3);
  // The trimmed contour follows the chord points.
  for (size_t i = 1; i < 33; i++) EXPECT_EQ(trimmed[i].Point, copy[i]);

  // A cubic gives 64 samples too; its last one is the end point.
  const std::vector<PathCommand> cubic = {Move(0, 0), testing::Cubic(0, 10, 10, 10, 10, 0)};
  EXPECT_EQ(canvas.trimContourPoints(cubic).first.size(), 65u);
  // Exact equality holds because at t = 1 the end point has weight 1 and the others 0.
  EXPECT_EQ(canvas.trimContourPoints(cubic).first.back(), (Point{10, 0}));
}

TEST(PolylineLength, ClosingSegment) {
  const std::vector<Point> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_FLOAT_EQ(polylineLength(square, false), 30);
  // The fourth side, from (0, 10) back to (0, 0), adds the last 10.
  EXPECT_FLOAT_EQ(polylineLength(square, true), 40);
  std::vector<Point> again = square;
  again.push_back({0, 0});
  EXPECT_FLOAT_EQ(polylineLength(again, true), 40) << "no second closing segment";
  // A single point has no segment, and the size check keeps the closing side out as well.
  EXPECT_FLOAT_EQ(polylineLength(std::vector<Point>{{1, 1}}, true), 0);
  EXPECT_EQ(lerpPoint({0, 0}, {10, 20}, 0.25f), (Point{2.5f, 5}));
  EXPECT_FLOAT_EQ(iconTrimDistance({0, 0}, {3, 4}), 5);
}

}  // namespace
}  // namespace nodra::gfx
