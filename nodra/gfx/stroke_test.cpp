#include "nodra/gfx/stroke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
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

float distanceToSegment(Point p, Point a, Point b) {
  const double dx = double(b.X) - a.X, dy = double(b.Y) - a.Y, l2 = dx * dx + dy * dy;
  const double t =
      l2 > 0 ? std::clamp(((double(p.X) - a.X) * dx + (double(p.Y) - a.Y) * dy) / l2, 0.0, 1.0) : 0;
  return float(std::hypot(double(p.X) - (a.X + t * dx), double(p.Y) - (a.Y + t * dy)));
}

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
  // The miter corner, on either side of its diagonal.
  EXPECT_EQ(testing::CoverCount(ring, {-1.6f, -1.2f}), 1);
  EXPECT_EQ(testing::CoverCount(ring, {-1.2f, -1.6f}), 1);
  EXPECT_NEAR(testing::TotalArea(ring), 24 * 24 - 16 * 16, 1e-3);
}

// How many triangles hold p, or -1 when p lies within 1e-4 of an edge of one
// (where a sample cannot tell two triangulations apart).
int CoverOrEdge(std::span<const Triangle> tris, Point p) {
  int n = 0;
  for (const Triangle& t : tris) {
    if (testing::Inside(t, p, 1e-4)) {
      n++;
    } else if (testing::Area(t) > 1e-9 && testing::Inside(t, p, -1e-4)) {
      return -1;  // neither clearly inside nor clearly outside
    }
  }
  return n;
}

TEST(TranslucentStroke, BandCoversWhatTheWholeOutlineEarClippedCovers) {
  // The band, cut piece by piece, against the outline polygon ear-clipped
  // whole: the same area, the same samples covered, nothing twice, and every
  // anti-aliased edge on the outline (covered on one side only).
  std::mt19937 rng(121);
  std::vector<Point> chart;
  for (float x = 0; x < 120; x += 1.5f) chart.push_back({x, 40 + 20 * std::sin(x * 0.07f)});
  std::vector<Point> zigzag;
  for (int i = 0; i <= 40; i++) zigzag.push_back({3.0f * float(i), i % 2 ? 54.0f : 50.0f});
  std::vector<Point> wander = {{10, 10}};
  std::uniform_real_distribution<float> step(-0.6f, 0.6f);
  float heading = 0;
  for (int i = 0; i < 60; i++) {
    heading += step(rng);
    wander.push_back(
        {wander.back().X + 2 * std::cos(heading), wander.back().Y + 2 * std::sin(heading)});
  }
  const std::vector<Point> polygon = {{8, 8}, {30, 6}, {40, 20}, {22, 40}, {6, 28}};
  const std::vector<Point> square = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
  const std::vector<Point> bend = {{0, 0}, {20, 0}, {20, 20}};
  const std::vector<Point> cairo_zigzag = {{6, 30},  {16, 10}, {26, 30},
                                           {40, 24}, {52, 8},  {58, 26}};
  struct Case {
    const char* name;
    const std::vector<Point>& pts;
    bool closed;
    StrokeCap cap;
    StrokeJoin join;
    float hw;
  } cases[] = {
      {"square, miter", square, true, StrokeCap::kButt, StrokeJoin::kMiter, 2},
      {"square, round", square, true, StrokeCap::kButt, StrokeJoin::kRound, 2},
      {"bend, round", bend, false, StrokeCap::kRound, StrokeJoin::kRound, 2},
      {"bend, square caps, bevel", bend, false, StrokeCap::kSquare, StrokeJoin::kBevel, 2},
      {"bend, no cap", bend, false, StrokeCap(7), StrokeJoin::kMiter, 2},
      {"zigzag, butt, miter", cairo_zigzag, false, StrokeCap::kButt, StrokeJoin::kMiter, 1.5f},
      {"zigzag, round", cairo_zigzag, false, StrokeCap::kRound, StrokeJoin::kRound, 1.5f},
      {"polygon, miter", polygon, true, StrokeCap::kButt, StrokeJoin::kMiter, 2},
      {"polygon, bevel", polygon, true, StrokeCap::kButt, StrokeJoin::kBevel, 2},
      {"chart line, miter", chart, false, StrokeCap::kButt, StrokeJoin::kMiter, 1},
      {"chart line, round", chart, false, StrokeCap::kRound, StrokeJoin::kRound, 1},
      {"fine zigzag, miter", zigzag, false, StrokeCap::kButt, StrokeJoin::kMiter, 0.5f},
      {"wandering line, round", wander, false, StrokeCap::kRound, StrokeJoin::kRound, 0.5f},
      {"wandering line, bevel", wander, false, StrokeCap::kSquare, StrokeJoin::kBevel, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas band, whole;
    band.strokeFlattenedContour(c.pts, c.closed, false, c.cap, c.join, c.hw, kGlass);
    PathsTestAccess::earClipOutline(whole, c.pts, c.closed, c.cap, c.join, c.hw, kGlass);
    const auto ours = band.Triangles(), ref = whole.Triangles();
    ASSERT_FALSE(ours.empty());
    EXPECT_NEAR(testing::TotalArea(ours), testing::TotalArea(ref), 1e-5 * testing::TotalArea(ref));
    float x0 = c.pts[0].X, x1 = x0, y0 = c.pts[0].Y, y1 = y0;
    for (const Point p : c.pts) {
      x0 = std::min(x0, p.X), x1 = std::max(x1, p.X), y0 = std::min(y0, p.Y),
      y1 = std::max(y1, p.Y);
    }
    std::uniform_real_distribution<float> ux(x0 - 3, x1 + 3), uy(y0 - 3, y1 + 3);
    int differ = 0, twice = 0;
    for (int k = 0; k < 2000; k++) {
      const Point p{ux(rng), uy(rng)};
      const int a = CoverOrEdge(ours, p), b = CoverOrEdge(ref, p);
      if (a < 0 || b < 0) continue;
      differ += a != b;
      twice += a > 1;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(twice, 0);
    int inner_marked = 0;
    for (const Triangle& t : ours) {
      for (int e = 0; e < 3; e++) {
        if (!(t.EdgeMask & (1 << e))) continue;
        const Point a = t.Points[size_t(e)], b = t.Points[size_t((e + 1) % 3)];
        const float len = Dist(a, b);
        if (len < 0.05f) continue;
        const Point mid{(a.X + b.X) / 2, (a.Y + b.Y) / 2};
        const Point n{-(b.Y - a.Y) / len * 2e-3f, (b.X - a.X) / len * 2e-3f};
        const int l = CoverOrEdge(ours, {mid.X + n.X, mid.Y + n.Y});
        const int r = CoverOrEdge(ours, {mid.X - n.X, mid.Y - n.Y});
        if (l >= 0 && r >= 0 && l + r != 1) inner_marked++;
      }
    }
    EXPECT_EQ(inner_marked, 0) << "anti-aliased edges inside the stroke";
  }
}

TEST(TranslucentStroke, FoldedBandStaysSingleAndNearThePath) {
  // Segments shorter than the width with sharp turns: the inner offset lines
  // cross beyond the segments' ends and the band folds. Such stretches are
  // ear-clipped as one polygon: still nothing covered twice, and nothing far
  // from the path. (A path that crosses itself is covered twice where it
  // crosses, as the outline ear-clipped whole is.)
  std::vector<Point> tight = {{10, 10}};
  for (int i = 1; i < 30; i++) {
    tight.push_back({10 + 0.7f * float(i), 10 + (i % 3 == 0 ? 0.0f : 0.6f) + 0.05f * float(i)});
  }
  struct Case {
    const char* name;
    const std::vector<Point>& pts;
    StrokeJoin join;
    float reach;  // in half widths: how far from the path the stroke may go
  } cases[] = {
      {"tight zigzag, miter", tight, StrokeJoin::kMiter, 4},
      {"tight zigzag, round", tight, StrokeJoin::kRound, 1.01f},
      {"tight zigzag, bevel", tight, StrokeJoin::kBevel, 1.01f},
  };
  std::mt19937 rng(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float hw = 1;
    const auto tris = Stroke(c.pts, false, false, StrokeCap::kRound, c.join, hw);
    ASSERT_FALSE(tris.empty());
    std::uniform_real_distribution<float> u(-5, 5);
    int twice = 0, far = 0;
    for (int k = 0; k < 4000; k++) {
      const Point p{c.pts[size_t(k) % c.pts.size()].X + u(rng),
                    c.pts[size_t(k) % c.pts.size()].Y + u(rng)};
      const int n = CoverOrEdge(tris, p);
      twice += n > 1;
      if (n < 1) continue;
      double d = 1e9;
      for (size_t i = 0; i + 1 < c.pts.size(); i++) {
        d = std::min(d, double(distanceToSegment(p, c.pts[i], c.pts[i + 1])));
      }
      far += d > c.reach * hw + 1e-3;
    }
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(far, 0);
  }
}

TEST(TranslucentStroke, ThinRingOfALargeSquareNeverCoversItsInside) {
  // Half a width below the float step of the coordinates rounds the inner
  // side onto the outer one: the ring must still draw no more than its band
  // (plus the anti-aliasing fringe of half a pixel along each side), never
  // the square's inside.
  Canvas canvas;
  for (const float size : {100.0f, 1000.0f, 5000.0f, 25000.0f}) {
    for (const float width : {1e-4f, 1e-3f, 1e-2f, 0.1f, 1.0f}) {
      for (const bool dashed : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << "size " << size << " width " << width << (dashed ? " dashed" : ""));
        const std::vector<PathCommand> cmds = {testing::Move(0, 0), testing::Line(size, 0),
                                               testing::Line(size, size), testing::Line(0, size),
                                               testing::Close()};
        PathStyle style;
        style.Stroke = kGlass;
        style.StrokeWidth = width;
        style.Dashed = dashed;
        canvas.Reset();
        canvas.DrawPath(cmds, size, size, {0, 0, size, size}, style);
        const double band = 4.0 * size * width + 4.0 * width * width;
        const double fringe = 4.0 * size;  // 8 sides of length size, half a pixel each
        EXPECT_LE(testing::TotalArea(canvas.Triangles()), band + fringe);
        EXPECT_EQ(testing::CoverCount(canvas.Triangles(), {size / 2, size / 3}), 0);
      }
    }
  }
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
