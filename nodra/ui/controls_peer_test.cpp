// Buttons, a switch and text fields against Cairo: a default, an outline and a hovered
// ghost button and a switch halfway through its thumb's motion, painted by
// the installed painters on a page pass, taken through the frame builder into
// instance records and drawn by the CPU reference of the renderer's shading;
// Cairo draws the same controls from their rules (sizes, radii, colours). The
// two images agree within 2/255 per channel outside a one-pixel band around
// Cairo's edges. The outline button's elevation shadow (which Cairo does not
// draw) is left out: the pixels around that button are not compared.
#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/base/paint.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"
#include "nodra/internal/shaderref/shaderref.h"
#include "nodra/style/style.h"
#include "nodra/ui/controls_internal.h"
#include "nodra/ui/controls_scene_testutil.h"
#include "nodra/ui/controls_testutil.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {
namespace {

constexpr int kW = 200, kH = 100;
constexpr int64_t kPeerMs = 1'000'000;

// The reference drawing of a canvas's rectangles, triangles and shadows on
// a target cleared to `clear`.
shaderref::Target referenceOf(gfx::Canvas& canvas, gfx::Color clear) {
  shaderref::Target t(kW, kH);
  for (size_t i = 0; i < t.bgra.size(); i += 4) {
    t.bgra[i] = static_cast<uint8_t>(std::lround(clear.Blue * 255));
    t.bgra[i + 1] = static_cast<uint8_t>(std::lround(clear.Green * 255));
    t.bgra[i + 2] = static_cast<uint8_t>(std::lround(clear.Red * 255));
    t.bgra[i + 3] = 255;
  }
  const testing_scene::Scene scene = testing_scene::sceneOf(canvas, kW, kH);
  for (const testing_scene::Batch& b : scene.Batches) {
    platform::FrameConstants f = shaderref::FrameFor(kW, kH, 1);
    f.InstanceOffset = b.First;
    shaderref::DrawRectangles(t, f, scene.Instances, b.First, b.Count,
                              {b.Scissor.Left, b.Scissor.Top, b.Scissor.Right, b.Scissor.Bottom});
  }
  return t;
}

void roundedPath(cairo_t* cr, gfx::Rect r, float radius) {
  const double x = r.X, y = r.Y, w = r.Width, h = r.Height;
  const double k = std::min<double>(radius, std::min(w, h) / 2);
  constexpr double pi = std::numbers::pi;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - k, y + k, k, -pi / 2, 0);
  cairo_arc(cr, x + w - k, y + h - k, k, 0, pi / 2);
  cairo_arc(cr, x + k, y + h - k, k, pi / 2, pi);
  cairo_arc(cr, x + k, y + k, k, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

void fillRounded(cairo_t* cr, gfx::Rect r, float radius, gfx::Color c) {
  roundedPath(cr, r, radius);
  cairo_set_source_rgba(cr, c.Red, c.Green, c.Blue, c.Alpha);
  cairo_fill(cr);
}

// Compares ours with Cairo's image at every pixel `wanted` names, except
// within a one-pixel band of Cairo's edges (a channel differing by more than
// 2 from a neighbour's). Reports up to ten differing pixels; answers
// (compared, differing).
std::pair<int, int> compareWithCairo(const shaderref::Target& ours, cairo_surface_t* surface,
                                     const std::function<bool(int, int)>& wanted) {
  cairo_surface_flush(surface);
  const uint8_t* cairo = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const auto cairoAt = [&](int x, int y, int c) { return int{cairo[y * stride + x * 4 + c]}; };
  int compared = 0, differ = 0;
  for (int y = 1; y + 1 < kH; ++y) {
    for (int x = 1; x + 1 < kW; ++x) {
      if (!wanted(x, y)) continue;
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy) {
        for (int dx = -1; dx <= 1 && !edge; ++dx) {
          for (int c = 0; c < 3; ++c) {
            if (std::abs(cairoAt(x + dx, y + dy, c) - cairoAt(x, y, c)) > 2) edge = true;
          }
        }
      }
      if (edge) continue;
      ++compared;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int{ours.At(x, y)[c]} - cairoAt(x, y, c)) > 2) {
          if (differ < 10) {
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": ours "
                          << int{ours.At(x, y)[c]} << ", Cairo " << cairoAt(x, y, c);
          }
          ++differ;
          break;
        }
      }
    }
  }
  return {compared, differ};
}

TEST(ControlsPeerTest, ButtonsAndASwitchAgreeWithCairo) {
  installControls();
  gfx::Theme theme = gfx::LightTheme();
  theme.Transition.Duration = 150 * kPeerMs;
  gfx::Canvas canvas;
  canvas.SetPixelScale(1);
  int64_t now = 1000 * kPeerMs;
  canvas.SetClock([&] { return now; });
  base::View view;
  const gfx::Scope scope{40};
  const gfx::ID ghost = scope.At(3), toggle = scope.At(4);
  canvas.SetInteraction(ghost, {}, {}, false);
  bool on = false;
  float p = 0;
  int32_t nodes[4] = {};
  const auto pass = [&] {
    canvas.Reset();
    canvas.BeginFrame();
    base::Frame& f = *view.Begin(&canvas, 0, 0, kW, kH, theme);
    f.Column().Gap(16).Children([&] {
      f.Row().Gap(16).Children([&] {
        nodes[0] = f.Button(scope.At(1), "").Width(80).GetI();
        nodes[1] = f.Button(scope.At(2), "").Width(80).GetI();
        f.TextAt(nodes[1]).Variant = style::Variant::kOutline;
      });
      f.Row().Gap(16).Children([&] {
        nodes[2] = f.Button(ghost, "").Width(80).GetI();
        f.TextAt(nodes[2]).Variant = style::Variant::kGhost;
        nodes[3] = f.Switch(toggle, on).GetI();
      });
    });
    // The thumb's progress at this frame, from the canvas's motion.
    p = canvas.Animate(toggle, 0, on ? 1 : 0, style::MotionFor(theme));
    f.End();
    canvas.EndFrame();
    return std::array<gfx::Rect, 4>{f.At(nodes[0]).Rect, f.At(nodes[1]).Rect, f.At(nodes[2]).Rect,
                                    switchSurfaceRect(f, f.At(nodes[3]))};
  };
  pass();
  on = true;
  pass();
  now += 60 * kPeerMs;
  const std::array<gfx::Rect, 4> r = pass();
  ASSERT_GT(p, 0.1f);
  ASSERT_LT(p, 0.9f);
  const shaderref::Target ours = referenceOf(canvas, theme.Background);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_paint(cr);
  const float radius = theme.Metrics.RadiusControl;
  fillRounded(cr, r[0], radius, theme.Primary);
  // Outline: a 1-pixel border and the fill inside it, both over the window.
  fillRounded(cr, r[1], radius, theme.Border.Over(theme.Background));
  fillRounded(cr, {r[1].X + 1, r[1].Y + 1, r[1].Width - 2, r[1].Height - 2}, radius - 1,
              theme.Background);
  fillRounded(cr, r[2], radius, theme.Muted);  // a hovered light ghost: Muted
  const gfx::Color off = theme.Input.Mix(theme.Foreground, 0.16f);
  fillRounded(cr, r[3], r[3].Height / 2, off.Mix(theme.Primary, p));
  const float thumbX = r[3].X + 4 + (r[3].Width - 16 - 8) * p;
  fillRounded(cr, {thumbX, r[3].Y + 4, 16, 16}, 8, {1, 1, 1, 1});
  cairo_destroy(cr);
  const gfx::Rect shadowed{r[1].X - 16, r[1].Y - 16, r[1].Width + 32, r[1].Height + 32};
  const auto [compared, differ] = compareWithCairo(ours, surface, [&](int x, int y) {
    const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
    const bool inShadow = cx >= shadowed.X && cx < shadowed.X + shadowed.Width &&
                          cy >= shadowed.Y && cy < shadowed.Y + shadowed.Height;
    const bool inside = cx >= r[1].X + 2 && cx < r[1].X + r[1].Width - 2 && cy >= r[1].Y + 2 &&
                        cy < r[1].Y + r[1].Height - 2;
    return !inShadow || inside;
  });
  cairo_surface_destroy(surface);
  EXPECT_EQ(differ, 0);
  EXPECT_GT(compared, kW * kH / 2);
}

// Two themed fields: one focused with its caret after "hello", one showing a
// selection of "hello". The surface (fill, then the focused field's Ring or
// the other's Input border), the selection and the caret go through the
// frame builder and the CPU reference (no glyphs: texts are not drawn) and
// agree with Cairo inside the fields, away from the edges.
TEST(ControlsPeerTest, FocusedFieldsSurfaceSelectionAndCaretAgreeWithCairo) {
  useField();
  const gfx::Theme theme = gfx::LightTheme();
  gfx::Canvas canvas;
  canvas.SetPixelScale(1);
  base::View view;
  const gfx::Scope scope{60};
  const gfx::ID caretField = scope.At(1), selectedField = scope.At(2);
  canvas.SetInteraction({}, {}, caretField, true);
  const testing_scene::FocusedFields fields = testing_scene::focusedFields(caretField, selectedField);
  const base::InputSnapshot &caret = fields.caret, &selected = fields.selected;
  int32_t nodes[2] = {};
  canvas.Reset();
  canvas.BeginFrame();
  base::Frame& f = *view.Begin(&canvas, 0, 0, kW, kH, theme);
  f.Column().Gap(16).Children([&] {
    for (int i = 0; i < 2; ++i) {
      const base::Box b = f.InputBase(i == 0 ? caret : selected).Width(160).Height(32);
      f.At(b.GetI()).Flags |= base::kFlagThemed;
      nodes[i] = b.GetI();
    }
  });
  f.End();
  canvas.EndFrame();
  const gfx::Rect r[2] = {f.At(nodes[0]).Rect, f.At(nodes[1]).Rect};
  const shaderref::Target ours = referenceOf(canvas, theme.Background);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_paint(cr);
  const float radius = theme.Metrics.RadiusControl;
  const gfx::Color borders[2] = {theme.Ring, theme.Input};
  for (int i = 0; i < 2; ++i) {
    fillRounded(cr, r[i], radius, borders[i].Over(theme.Background));
    fillRounded(cr, {r[i].X + 1, r[i].Y + 1, r[i].Width - 2, r[i].Height - 2}, radius - 1,
                theme.Background);
  }
  // The text starts TextInsetX in; band 24 high, the caret 16 high in it.
  const float textX = r[0].X + theme.Metrics.TextInsetX();
  const float hello = canvas.TextCaret("hello world", 5, 14, 0);
  const gfx::Color fill = theme.Selection.Alpha == 0 ? theme.Primary : theme.Selection;
  const auto box = [&](gfx::Rect b, gfx::Color c) {
    cairo_rectangle(cr, b.X, b.Y, b.Width, b.Height);
    cairo_set_source_rgba(cr, c.Red, c.Green, c.Blue, c.Alpha);
    cairo_fill(cr);
  };
  box({textX + hello, r[0].Y + 8, 1, 16}, theme.Foreground);
  box({textX, r[1].Y + 4, hello, 24}, fill);
  cairo_destroy(cr);
  // Inside the fields, 2 pixels in from their edges.
  const auto [compared, differ] = compareWithCairo(ours, surface, [&](int x, int y) {
    for (const gfx::Rect& field : r) {
      if (x >= static_cast<int>(field.X) + 2 && x + 2 < static_cast<int>(field.X + field.Width) &&
          y >= static_cast<int>(field.Y) + 2 && y + 2 < static_cast<int>(field.Y + field.Height)) {
        return true;
      }
    }
    return false;
  });
  cairo_surface_destroy(surface);
  EXPECT_EQ(differ, 0);
  EXPECT_GT(compared, 2 * 150 * 24);
  // The selection and the caret were drawn, not only the fields' fill.
  const auto pixel = [&](float x, float y) {
    const uint8_t* p = ours.At(static_cast<int>(x), static_cast<int>(y));
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const std::array<int, 3> plain = pixel(textX + hello + 20, r[1].Y + 16);
  EXPECT_NE(pixel(textX + 2, r[1].Y + 16), plain);
  EXPECT_NE(pixel(textX + hello, r[0].Y + 16), plain);
}

}  // namespace
}  // namespace nodra::ui
