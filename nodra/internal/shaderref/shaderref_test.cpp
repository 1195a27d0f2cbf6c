// The reference's coverage against Cairo's rasterizer for the same shapes at
// scales 1, 1.5 and 2.
#include "nodra/internal/shaderref/shaderref.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace nodra::shaderref {
namespace {

constexpr int kSize = 96;
constexpr float kScales[] = {1.0f, 1.5f, 2.0f};

FrameConstants Frame(float scale) {
  return shaderref::FrameFor(kSize, kSize, scale);
}

// Alpha of every pixel, 0..255.
using Alpha = std::vector<int>;

Alpha ReferenceAlpha(const RectangleInstance& r, float scale) {
  Target t(kSize, kSize);
  FrameConstants f = Frame(scale);
  DrawRectangles(t, f, {&r, 1}, 0, 1, {0, 0, kSize, kSize});
  Alpha out(kSize * kSize);
  for (int i = 0; i < kSize * kSize; ++i) out[i] = t.bgra[i * 4 + 3];
  return out;
}

template <class Path>
Alpha CairoAlpha(float scale, cairo_antialias_t aa, Path&& path) {
  cairo_surface_t* s =
      cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, aa);
  cairo_scale(cr, scale, scale);
  path(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_fill(cr);
  cairo_surface_flush(s);
  Alpha out(kSize * kSize);
  const uint8_t* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) out[y * kSize + x] = data[y * stride + x];
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return out;
}

RectangleInstance Rounded(float x, float y, float w, float h, float radius) {
  RectangleInstance r;
  r.Bounds = {x, y, w, h};
  r.Color = {1, 1, 1, 1};
  r.Style = {radius, 0, 0, 0};
  return r;
}

RectangleInstance Triangle(float ax, float ay, float bx, float by, float cx,
                           float cy, uint32_t edge_mask) {
  RectangleInstance r;
  r.Bounds = {ax, ay, bx, by};
  r.Color = {1, 1, 1, 1};
  r.Style = {cx, 0, cy, float(edge_mask + 1)};
  r.Shade1 = r.Color;
  r.Shade2 = r.Color;
  return r;
}

void RoundedPath(cairo_t* cr, float x, float y, float w, float h, float r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Largest difference in coverage over the pixels `pick` selects.
template <class Pick>
double MaxDifference(const Alpha& a, const Alpha& b, Pick&& pick) {
  double worst = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      if (!pick(x, y)) continue;
      worst = std::max(worst,
                       std::abs(a[y * kSize + x] - b[y * kSize + x]) / 255.0);
    }
  }
  return worst;
}

struct Box {
  float x, y, w, h, radius;
};
// The quad of a rectangle is its bounds, so a pixel whose centre lies outside
// them is not drawn even where Cairo covers part of it. These boxes keep, at
// every scale, the fraction past a left or top edge at most a half and the
// fraction before a right or bottom edge at least a half.
constexpr Box kRoundedCases[] = {
    {4.2f, 6.15f, 29.65f, 35.75f, 8},
    {8.1f, 10.2f, 27.8f, 17.6f, 4.5f},
    {20.05f, 8.25f, 19.8f, 19.7f, 30},  // radius clamped to half the side
};

TEST(ShaderReferenceVsCairo, RoundedRectangles) {
  for (const Box& b : kRoundedCases) {
    for (float scale : kScales) {
      SCOPED_TRACE(testing::Message() << "box " << b.x << "," << b.y << " r "
                                      << b.radius << " scale " << scale);
      float r = std::min(std::min(b.w, b.h) / 2, b.radius);
      Alpha ref = ReferenceAlpha(Rounded(b.x, b.y, b.w, b.h, b.radius), scale);
      Alpha cairo = CairoAlpha(
          scale, CAIRO_ANTIALIAS_DEFAULT,
          [&](cairo_t* cr) { RoundedPath(cr, b.x, b.y, b.w, b.h, r); });
      // Device-pixel regions: corner squares (radius plus a pixel) and bands
      // of a pixel around the straight edges.
      float x0 = b.x * scale, y0 = b.y * scale, x1 = (b.x + b.w) * scale,
            y1 = (b.y + b.h) * scale, rr = r * scale + 1;
      auto in_corner = [&](int x, int y) {
        float cx = x + 0.5f, cy = y + 0.5f;
        bool near_x = cx < x0 + rr || cx > x1 - rr;
        bool near_y = cy < y0 + rr || cy > y1 - rr;
        return near_x && near_y && cx > x0 - 1 && cx < x1 + 1 && cy > y0 - 1 &&
               cy < y1 + 1;
      };
      auto near_edge = [&](int x, int y) {
        float cx = x + 0.5f, cy = y + 0.5f;
        bool inside_x = cx > x0 - 1 && cx < x1 + 1;
        bool inside_y = cy > y0 - 1 && cy < y1 + 1;
        bool on_x = std::fabs(cx - x0) < 1 || std::fabs(cx - x1) < 1;
        bool on_y = std::fabs(cy - y0) < 1 || std::fabs(cy - y1) < 1;
        return (on_x && inside_y) || (on_y && inside_x);
      };
      EXPECT_LE(MaxDifference(ref, cairo, in_corner), 0.12);
      EXPECT_LE(MaxDifference(ref, cairo,
                              [&](int x, int y) {
                                return !in_corner(x, y) && near_edge(x, y);
                              }),
                0.04);
      EXPECT_EQ(MaxDifference(ref, cairo,
                              [&](int x, int y) {
                                return !in_corner(x, y) && !near_edge(x, y);
                              }),
                0.0);
    }
  }
}

TEST(ShaderReferenceVsCairo, HardEdgesMatchUnantialiasedFill) {
  // Edges kept off pixel centres at every scale.
  const Box plain = {10.3f, 12.6f, 40.55f, 30.15f, 0};
  struct Tri {
    float ax, ay, bx, by, cx, cy;
  };
  // Cairo rounds each edge's crossing of a scanline to its 1/256 grid, so the
  // edges keep well away from pixel centres at all three scales: slopes 0,
  // infinite, -1 and +-2 with offsets chosen for that. The second triangle
  // winds the other way.
  const Tri tris[] = {{10.3f, 10.2f, 40.1f, 10.2f, 10.3f, 40.0f},
                      {30.3f, 5.45f, 15.3f, 35.45f, 45.3f, 35.45f}};
  for (float scale : kScales) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    Alpha ref =
        ReferenceAlpha(Rounded(plain.x, plain.y, plain.w, plain.h, 0), scale);
    Alpha cairo = CairoAlpha(scale, CAIRO_ANTIALIAS_NONE, [&](cairo_t* cr) {
      cairo_rectangle(cr, plain.x, plain.y, plain.w, plain.h);
    });
    EXPECT_EQ(ref, cairo);
    for (const Tri& t : tris) {
      Alpha tref = ReferenceAlpha(
          Triangle(t.ax, t.ay, t.bx, t.by, t.cx, t.cy, 0), scale);
      Alpha tcairo = CairoAlpha(scale, CAIRO_ANTIALIAS_NONE, [&](cairo_t* cr) {
        cairo_move_to(cr, t.ax, t.ay);
        cairo_line_to(cr, t.bx, t.by);
        cairo_line_to(cr, t.cx, t.cy);
        cairo_close_path(cr);
      });
      EXPECT_EQ(tref, tcairo);
    }
  }
}

TEST(ShaderReferenceVsCairo, AntialiasedTriangleEdges) {
  struct Tri {
    float ax, ay, bx, by, cx, cy;
  };
  const Tri tris[] = {
      {8.1f, 9.3f, 60.2f, 14.7f, 30.4f, 55.1f},   // pushed vertices
      {70.2f, 5.1f, 12.3f, 40.6f, 50.7f, 58.2f},  // other winding
  };
  for (const Tri& t : tris) {
    for (float scale : kScales) {
      SCOPED_TRACE(testing::Message()
                   << "triangle " << t.ax << "," << t.ay << " scale " << scale);
      Alpha ref = ReferenceAlpha(
          Triangle(t.ax, t.ay, t.bx, t.by, t.cx, t.cy, 7), scale);
      Alpha cairo =
          CairoAlpha(scale, CAIRO_ANTIALIAS_DEFAULT, [&](cairo_t* cr) {
            cairo_move_to(cr, t.ax, t.ay);
            cairo_line_to(cr, t.bx, t.by);
            cairo_line_to(cr, t.cx, t.cy);
            cairo_close_path(cr);
          });
      // The ramp rounds corners on purpose: leave out pixels near a vertex.
      const float vx[3] = {t.ax * scale, t.bx * scale, t.cx * scale};
      const float vy[3] = {t.ay * scale, t.by * scale, t.cy * scale};
      auto away = [&](int x, int y) {
        for (int i = 0; i < 3; ++i) {
          if (std::hypot(x + 0.5f - vx[i], y + 0.5f - vy[i]) <= 2) return false;
        }
        return true;
      };
      EXPECT_LE(MaxDifference(ref, cairo, away), 0.08);
    }
  }
}

// The vertex stage's choice between pushed vertices and box mode, and where
// the pushed vertices go.
TEST(ShaderReferenceVertices, TriangleModes) {
  FrameConstants f = Frame(1);
  auto logical = [&](const Varyings& v) {
    return std::pair<float, float>{(v.position[0] + 1) * f.Width / 2,
                                   (1 - v.position[1]) * f.Height / 2};
  };
  struct Case {
    const char* what;
    RectangleInstance r;
    bool box;
  };
  RectangleInstance covered = Triangle(10, 10, 20, 10, 10, 20, 7);
  covered.Style.W = float((7 | 16) + 1);
  const Case cases[] = {
      {"all edges anti-aliased", Triangle(10, 10, 20, 10, 10, 20, 7), false},
      {"a hard edge", Triangle(10, 10, 20, 10, 10, 20, 5), true},
      {"thin", Triangle(10, 10, 60, 10, 30, 12, 7), true},
      {"stroke coverage", covered, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Varyings v0 = RectangleVertex(f, c.r, 0);
    uint32_t m = uint32_t(c.r.Style.W);
    EXPECT_EQ(v0.trimask, c.box ? m + 256 : m);
    if (c.box) {
      // The bounding box grown by half a pixel.
      EXPECT_NEAR(logical(v0).first,
                  std::min({c.r.Bounds.X, c.r.Bounds.Z, c.r.Style.X}) - 0.5f,
                  1e-4);
    }
  }
  // The right angle at A moves half a pixel out along both legs; B, on a
  // 45-degree hypotenuse, also by half a pixel times sqrt(2) along the leg.
  RectangleInstance r = Triangle(10, 10, 20, 10, 10, 20, 7);
  auto [ax, ay] = logical(RectangleVertex(f, r, 0));
  EXPECT_NEAR(ax, 9.5f, 1e-4);
  EXPECT_NEAR(ay, 9.5f, 1e-4);
  auto [bx, by] = logical(RectangleVertex(f, r, 1));
  EXPECT_NEAR(bx, 20.5f + 0.5f * std::sqrt(2.0f), 1e-4);
  EXPECT_NEAR(by, 9.5f, 1e-4);
  // Vertices 3 to 5 collapse onto vertex 0.
  for (uint32_t k = 3; k < 6; ++k) {
    EXPECT_EQ(logical(RectangleVertex(f, r, k)), std::pair(ax, ay));
  }
}

}  // namespace
}  // namespace nodra::shaderref
