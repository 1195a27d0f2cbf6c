// Strokes, fills and gradient fills against Cairo, rendered at 8x.
//
// Cairo draws the reference shape anti-aliased into an A8 surface. Our
// triangles go one by one, without anti-aliasing, with CAIRO_OPERATOR_ADD at
// alpha 1/4 into another, so a pixel covered once reads 64 and twice 128.
// Outside a one-pixel band around Cairo's edges, pixels Cairo covers fully
// must be covered, pixels it leaves empty must stay empty, and translucent
// strokes (one outline, no overlaps) cover no pixel twice.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string_view>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/paths_test.h"
#include "nodra/gfx/ringsets_test.h"

namespace nodra::gfx {
namespace {

constexpr double kScale = 8;
constexpr int kWidth = 64 * 8, kHeight = 48 * 8;

struct Surface {
  cairo_surface_t* s;
  explicit Surface(cairo_format_t format = CAIRO_FORMAT_A8)
      : s(cairo_image_surface_create(format, kWidth, kHeight)) {}
  ~Surface() { cairo_surface_destroy(s); }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  int At(int x, int y) const {
    cairo_surface_flush(s);
    return cairo_image_surface_get_data(s)[y * cairo_image_surface_get_stride(s) + x];
  }
  uint32_t Pixel(int x, int y) const {
    cairo_surface_flush(s);
    const unsigned char* row =
        cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const uint32_t*>(row)[x];
  }
};

struct Context {
  cairo_t* cr;
  explicit Context(const Surface& surface) : cr(cairo_create(surface.s)) {
    cairo_scale(cr, kScale, kScale);
  }
  ~Context() { cairo_destroy(cr); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

void Polyline(cairo_t* cr, std::span<const Point> pts, bool closed) {
  cairo_move_to(cr, pts[0].X, pts[0].Y);
  for (size_t i = 1; i < pts.size(); i++) cairo_line_to(cr, pts[i].X, pts[i].Y);
  if (closed) cairo_close_path(cr);
}

// Our triangles, each filled alone, aliased, adding 1/4.
void Rasterize(const Surface& out, std::span<const Triangle> tris) {
  Context c(out);
  cairo_set_antialias(c.cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_operator(c.cr, CAIRO_OPERATOR_ADD);
  cairo_set_source_rgba(c.cr, 0, 0, 0, 0.25);
  for (const Triangle& t : tris) {
    Polyline(c.cr, t.Points, true);
    cairo_fill(c.cr);
  }
}

// Compares outside the band round Cairo's edges; with no_overlap, no pixel
// anywhere may be covered twice.
void ExpectSameCoverage(const Surface& cairo, const Surface& ours, bool no_overlap) {
  int missing = 0, extra = 0, doubled = 0, full = 0;
  for (int y = 1; y + 1 < kHeight; y++) {
    for (int x = 1; x + 1 < kWidth; x++) {
      bool all_full = true, all_empty = true;
      for (int dy = -1; dy <= 1; dy++) {
        for (int dx = -1; dx <= 1; dx++) {
          const int v = cairo.At(x + dx, y + dy);
          all_full &= v == 255;
          all_empty &= v == 0;
        }
      }
      const int v = ours.At(x, y);
      if (all_full) {
        full++;
        if (v == 0) missing++;
      }
      if (all_empty && v != 0) extra++;
      if (no_overlap && v > 64) doubled++;
    }
  }
  EXPECT_GT(full, 100) << "the shape is visible at all";
  EXPECT_EQ(missing, 0) << "pixels Cairo covers fully that we leave empty";
  EXPECT_EQ(extra, 0) << "pixels Cairo leaves empty that we cover";
  EXPECT_EQ(doubled, 0) << "pixels a translucent stroke covers twice";
}

cairo_line_cap_t CairoCap(StrokeCap cap) {
  switch (cap) {
    case StrokeCap::kRound:
      return CAIRO_LINE_CAP_ROUND;
    case StrokeCap::kSquare:
      return CAIRO_LINE_CAP_SQUARE;
    default:
      return CAIRO_LINE_CAP_BUTT;
  }
}

cairo_line_join_t CairoJoin(StrokeJoin join) {
  switch (join) {
    case StrokeJoin::kMiter:
      return CAIRO_LINE_JOIN_MITER;
    case StrokeJoin::kRound:
      return CAIRO_LINE_JOIN_ROUND;
    default:
      return CAIRO_LINE_JOIN_BEVEL;
  }
}

TEST(CairoPeer, Strokes) {
  // Corners of 90, 45 and about 120 degrees (none near the miter limit of
  // 29 degrees), and one sharper than the limit.
  const std::vector<Point> zigzag = {{6, 30}, {16, 10}, {26, 30}, {40, 24}, {52, 8}, {58, 26}};
  const std::vector<Point> sharp = {{6, 40}, {56, 42}, {10, 44}};
  const std::vector<Point> polygon = {{8, 8}, {30, 6}, {40, 20}, {22, 40}, {6, 28}};
  struct Case {
    const char* name;
    std::vector<Point> pts;
    bool closed;
    StrokeCap cap;
    StrokeJoin join;
    float width;
    // The outline builder's single polygon folds over itself where a turn is
    // sharp enough for the inner offset lines to cross beyond a segment's
    // end: such shapes are compared opaque only.
    bool outline_holds = true;
  } cases[] = {
      {"butt, miter", zigzag, false, StrokeCap::kButt, StrokeJoin::kMiter, 3},
      {"round, round", zigzag, false, StrokeCap::kRound, StrokeJoin::kRound, 3},
      {"square, bevel", zigzag, false, StrokeCap::kSquare, StrokeJoin::kBevel, 2.5f},
      {"miter past its limit bevels", sharp, false, StrokeCap::kButt, StrokeJoin::kMiter, 1.5f,
       false},
      {"closed, miter", polygon, true, StrokeCap::kButt, StrokeJoin::kMiter, 4},
      {"closed, round", polygon, true, StrokeCap::kButt, StrokeJoin::kRound, 4},
      {"closed, bevel", polygon, true, StrokeCap::kButt, StrokeJoin::kBevel, 4},
  };
  for (const Case& c : cases) {
    Surface ref;
    {
      Context ctx(ref);
      Polyline(ctx.cr, c.pts, c.closed);
      cairo_set_line_width(ctx.cr, c.width);
      cairo_set_line_cap(ctx.cr, CairoCap(c.cap));
      cairo_set_line_join(ctx.cr, CairoJoin(c.join));
      cairo_set_miter_limit(ctx.cr, 4);
      cairo_stroke(ctx.cr);
    }
    for (const bool opaque : {true, false}) {
      if (!opaque && !c.outline_holds) continue;
      SCOPED_TRACE(::testing::Message() << c.name << (opaque ? ", opaque" : ", translucent"));
      Canvas canvas;
      canvas.strokeFlattenedContour(c.pts, c.closed, opaque, c.cap, c.join, c.width / 2,
                                    Color{0, 0, 0, opaque ? 1.0f : 0.5f});
      Surface ours;
      Rasterize(ours, canvas.Triangles());
      ExpectSameCoverage(ref, ours, !opaque);
    }
  }
}

TEST(CairoPeer, Dashes) {
  // Corners of 40 to 70 degrees. Where a dash ends less than about a half
  // width past a corner, the outline builder's inner offset lines cross
  // beyond that short segment and the ring folds over itself, so the widths
  // here keep dash ends away from the corners.
  const std::vector<Point> wave = {{4, 24}, {14, 14}, {24, 28}, {34, 12}, {44, 30}, {60, 20}};
  struct Case {
    const char* name;
    StrokeCap cap;
    StrokeJoin join;
    float width;
  } cases[] = {
      {"butt", StrokeCap::kButt, StrokeJoin::kMiter, 0.6f},
      {"round", StrokeCap::kRound, StrokeJoin::kRound, 0.8f},
      {"square", StrokeCap::kSquare, StrokeJoin::kBevel, 1.2f},
  };
  for (const Case& c : cases) {
    // Cairo's dash pattern of an open contour: 6 and 4 tenths of ten widths.
    const double period = 10 * c.width;
    const double dashes[2] = {6 * period / 10, 4 * period / 10};
    Surface ref;
    {
      Context ctx(ref);
      Polyline(ctx.cr, wave, false);
      cairo_set_line_width(ctx.cr, c.width);
      cairo_set_line_cap(ctx.cr, CairoCap(c.cap));
      cairo_set_line_join(ctx.cr, CairoJoin(c.join));
      cairo_set_miter_limit(ctx.cr, 4);
      cairo_set_dash(ctx.cr, dashes, 2, 0);
      cairo_stroke(ctx.cr);
    }
    for (const bool opaque : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.name << (opaque ? ", opaque" : ", translucent"));
      Canvas canvas;
      PathsTestAccess::setContour(canvas, wave, false);
      canvas.dashStrokeContours(opaque, c.cap, c.join, c.width / 2,
                                Color{0, 0, 0, opaque ? 1.0f : 0.5f});
      Surface ours;
      Rasterize(ours, canvas.Triangles());
      ExpectSameCoverage(ref, ours, !opaque);
    }
  }
}

TEST(CairoPeer, Fills) {
  std::mt19937 rng(8);
  std::vector<testing::RingSet> sets;
  // Nested circles: clockwise outer, a clockwise and a counter-clockwise
  // inner one, an island in the second.
  {
    testing::RingSet s;
    s.Add(testing::Circle({32, 24}, 22, 64, false));
    s.Add(testing::Circle({22, 24}, 8, 32, false));
    s.Add(testing::Circle({42, 24}, 8, 32, true));
    s.Add(testing::Circle({42, 24}, 3, 16, false));
    sets.push_back(s);
  }
  for (int i = 0; i < 4; i++) {
    sets.push_back(testing::RandomRingSet(rng, 30 + 40 * i, 1 + i, 12, i % 2 == 1, {32, 24}, 10));
  }
  for (size_t si = 0; si < sets.size(); si++) {
    const testing::RingSet& set = sets[si];
    std::vector<PathCommand> cmds;
    for (size_t r = 0; r < set.ends.size(); r++) testing::AddPolygon(cmds, set.Ring(r));
    for (const PathFillRule rule : {PathFillRule::kEvenOdd, PathFillRule::kNonZero}) {
      SCOPED_TRACE(::testing::Message() << "set " << si << ", rule " << int(rule));
      Surface ref;
      {
        Context ctx(ref);
        for (size_t r = 0; r < set.ends.size(); r++) Polyline(ctx.cr, set.Ring(r), true);
        cairo_set_fill_rule(ctx.cr, rule == PathFillRule::kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                   : CAIRO_FILL_RULE_WINDING);
        cairo_fill(ctx.cr);
      }
      Canvas canvas;
      PathStyle style;
      style.Fill = Color{0, 0, 0, 1};
      style.FillRule = rule;
      canvas.DrawPath(cmds, 64, 48, {0, 0, 64, 48}, style);
      Surface ours;
      Rasterize(ours, canvas.Triangles());
      ExpectSameCoverage(ref, ours, /*no_overlap=*/true);
    }
  }
}

TEST(CairoPeer, GradientColours) {
  // A path in a 16-unit view drawn into (8, 4, 48, 40): a rounded blob, so
  // triangles cross the band edges at many angles.
  const LinearGradient g{{3, 2}, {13, 12}, {0.9f, 0.1f, 0.2f, 1}, {0.1f, 0.7f, 1.0f, 1}};
  std::vector<PathCommand> cmds = {testing::Move(8, 0)};
  cmds.push_back(testing::Cubic(14, 0, 16, 6, 16, 8));
  cmds.push_back(testing::Cubic(16, 14, 10, 16, 8, 16));
  cmds.push_back(testing::Cubic(2, 16, 0, 12, 0, 8));
  cmds.push_back(testing::Cubic(0, 2, 4, 0, 8, 0));
  cmds.push_back(testing::Close());
  const Rect target{8, 4, 48, 40};
  PathStyle style;
  style.Gradient = &g;
  Canvas canvas;
  canvas.DrawPath(cmds, 16, 16, target, style);
  ASSERT_FALSE(canvas.Triangles().empty());

  Surface ref(CAIRO_FORMAT_ARGB32);
  {
    Context ctx(ref);
    const double sx = target.Width / 16, sy = target.Height / 16;
    cairo_pattern_t* pat =
        cairo_pattern_create_linear(target.X + g.Start.X * sx, target.Y + g.Start.Y * sy,
                                    target.X + g.End.X * sx, target.Y + g.End.Y * sy);
    cairo_pattern_add_color_stop_rgba(pat, 0, g.From.Red, g.From.Green, g.From.Blue, 1);
    cairo_pattern_add_color_stop_rgba(pat, 1, g.To.Red, g.To.Green, g.To.Blue, 1);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_set_source(ctx.cr, pat);
    cairo_paint(ctx.cr);
    cairo_pattern_destroy(pat);
  }
  // Perpendicular to Start-End in device units, Cairo's lines of constant
  // colour match ours (the axis is taken after the two scales).
  std::mt19937 rng(133);
  // Pixel centres at random.
  std::uniform_int_distribution<int> ux(9 * 8, 55 * 8), uy(5 * 8, 43 * 8);
  int checked = 0;
  for (int i = 0; i < 20000 && checked < 1000; i++) {
    const int px = ux(rng), py = uy(rng);
    const Point p{float((px + 0.5) / kScale), float((py + 0.5) / kScale)};
    Color got;
    if (!testing::ColourAt(canvas.Triangles(), p, got)) continue;
    const double red = got.Red, green = got.Green, blue = got.Blue;
    const uint32_t argb = ref.Pixel(px, py);
    SCOPED_TRACE(::testing::Message() << "at (" << p.X << ", " << p.Y << ")");
    EXPECT_NEAR(red, ((argb >> 16) & 255) / 255.0, 1.0 / 255 + 1e-6);
    EXPECT_NEAR(green, ((argb >> 8) & 255) / 255.0, 1.0 / 255 + 1e-6);
    EXPECT_NEAR(blue, (argb & 255) / 255.0, 1.0 / 255 + 1e-6);
    checked++;
  }
  EXPECT_EQ(checked, 1000);
}

// Multi-stop gradient fills at several angles against Cairo's linear
// gradients between the same two points.
TEST(CairoPeer, GradientFills) {
  const Rect box{4, 4, 56, 40};
  const Color red{0.9f, 0.1f, 0.2f, 1}, blue{0.1f, 0.3f, 1, 1}, yellow{1, 0.9f, 0.1f, 1},
      grey{0.5f, 0.5f, 0.5f, 1};
  struct Case {
    const char* name;
    float angle;
    std::vector<GradientStop> stops;
  } cases[] = {
      {"0", 0, {{0, red}, {1, blue}}},
      {"90", 90, {{0, red}, {1, blue}}},
      {"30, three stops", 30, {{0, red}, {0.4f, yellow}, {1, blue}}},
      {"135, four stops inside", 135, {{0.1f, blue}, {0.3f, grey}, {0.7f, yellow}, {0.9f, red}}},
      {"210, a hard edge", 210, {{0, red}, {0.5f, red}, {0.5f, blue}, {1, yellow}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    canvas.Reset();
    canvas.SetPixelScale(1);
    canvas.FillGradient(c.stops, box, 6, c.angle);
    ASSERT_FALSE(canvas.Triangles().empty());
    // The gradient line of the fill: through the centre along (sin, -cos),
    // long enough for the corners to project onto its ends.
    const double theta = c.angle * std::numbers::pi / 180;
    const double dx = std::sin(theta), dy = -std::cos(theta);
    const double m = (std::abs(box.Width * dx) + std::abs(box.Height * dy)) / 2;
    const double cx = box.X + box.Width / 2, cy = box.Y + box.Height / 2;
    Surface ref(CAIRO_FORMAT_ARGB32);
    {
      Context ctx(ref);
      cairo_pattern_t* pat =
          cairo_pattern_create_linear(cx - m * dx, cy - m * dy, cx + m * dx, cy + m * dy);
      for (const GradientStop& s : c.stops) {
        cairo_pattern_add_color_stop_rgba(pat, s.At, s.Color.Red, s.Color.Green, s.Color.Blue, 1);
      }
      cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
      cairo_set_source(ctx.cr, pat);
      cairo_paint(ctx.cr);
      cairo_pattern_destroy(pat);
    }
    std::mt19937 rng(int(c.angle) + 1);
    std::uniform_int_distribution<int> ux(5 * 8, 59 * 8), uy(5 * 8, 43 * 8);
    int checked = 0;
    for (int i = 0; i < 20000 && checked < 600; i++) {
      const int px = ux(rng), py = uy(rng);
      const Point p{float((px + 0.5) / kScale), float((py + 0.5) / kScale)};
      Color got;
      if (!testing::ColourAt(canvas.Triangles(), p, got)) continue;
      // A hard edge is a step: pixels within half a pixel of it are Cairo's
      // blend of both sides.
      if (std::string_view(c.name).find("hard") != std::string_view::npos) {
        const double t = ((p.X - (cx - m * dx)) * dx + (p.Y - (cy - m * dy)) * dy) / (2 * m);
        if (std::abs(t - 0.5) * 2 * m < 1.0 / kScale) continue;
      }
      const uint32_t argb = ref.Pixel(px, py);
      SCOPED_TRACE(::testing::Message() << "at (" << p.X << ", " << p.Y << ")");
      EXPECT_NEAR(got.Red, ((argb >> 16) & 255) / 255.0, 1.0 / 255 + 1e-6);
      EXPECT_NEAR(got.Green, ((argb >> 8) & 255) / 255.0, 1.0 / 255 + 1e-6);
      EXPECT_NEAR(got.Blue, (argb & 255) / 255.0, 1.0 / 255 + 1e-6);
      checked++;
    }
    EXPECT_EQ(checked, 600);
  }
}

// A stroked icon drawn through the caches covers what Cairo's stroke of the
// same path covers, with round caps and joins.
TEST(CairoPeer, StrokedIcon) {
  static const std::vector<PathCommand> cmds = {testing::Move(5, 12),
                                                testing::Line(10, 17),
                                                testing::Line(17, 9),
                                                testing::Move(12, 2),
                                                testing::Cubic(17.5f, 2, 22, 6.5f, 22, 12),
                                                testing::Cubic(22, 17.5f, 17.5f, 22, 12, 22)};
  Icon icon;
  icon.ViewBox = 24;
  icon.Stroke = 2;
  icon.Cap = StrokeCap::kRound;
  icon.Join = StrokeJoin::kRound;
  icon.Commands = cmds;
  // At scale 1 in a 48-unit box: two canvas units an icon unit, a stroke of 4.
  const Rect box{8, 0, 48, 48};
  Surface ref;
  {
    Context ctx(ref);
    cairo_translate(ctx.cr, box.X, box.Y);
    cairo_scale(ctx.cr, 2, 2);
    cairo_move_to(ctx.cr, 5, 12);
    cairo_line_to(ctx.cr, 10, 17);
    cairo_line_to(ctx.cr, 17, 9);
    cairo_move_to(ctx.cr, 12, 2);
    cairo_curve_to(ctx.cr, 17.5, 2, 22, 6.5, 22, 12);
    cairo_curve_to(ctx.cr, 22, 17.5, 17.5, 22, 12, 22);
    cairo_set_line_width(ctx.cr, 2);
    cairo_set_line_cap(ctx.cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(ctx.cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(ctx.cr);
  }
  for (const float alpha : {1.0f, 0.5f}) {
    SCOPED_TRACE(alpha);
    Canvas canvas;
    canvas.Reset();
    canvas.SetPixelScale(1);
    canvas.DrawIcon(icon, box, {0, 0, 0, alpha});
    canvas.DrawIcon(icon, box, {0, 0, 0, alpha});  // the second from the paint cache
    const auto all = canvas.Triangles();
    ASSERT_EQ(all.size() % 2, 0u);
    Surface ours;
    Rasterize(ours, all.last(all.size() / 2));
    ExpectSameCoverage(ref, ours, alpha < 1);
  }
}

}  // namespace
}  // namespace nodra::gfx
