// For the icon tests: sample icons (static data, as icons must be) and access
// to the canvas's icon caches.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/icon.h"
#include "nodra/gfx/paths_test.h"

namespace nodra::gfx {

struct IconTestAccess {
  static uint64_t tessellations(const Canvas& c) { return c.iconTessellations_; }
  static size_t cached(const Canvas& c) { return c.iconCache_ ? c.iconCache_->entries.size() : 0; }
  static iconPaintCache& paint(Canvas& c) { return c.iconPaintCache_; }
};

namespace testing {

// A check mark and a ring: two contours in a 24-unit view.
inline const std::vector<PathCommand>& TwoContours() {
  static const std::vector<PathCommand> cmds = {Move(5, 12),
                                                Line(10, 17),
                                                Line(19, 7),  // the check mark
                                                Move(12, 2),
                                                Cubic(17.5f, 2, 22, 6.5f, 22, 12),  // the ring
                                                Cubic(22, 17.5f, 17.5f, 22, 12, 22),
                                                Cubic(6.5f, 22, 2, 17.5f, 2, 12),
                                                Cubic(2, 6.5f, 6.5f, 2, 12, 2),
                                                Close()};
  return cmds;
}

inline const std::vector<PathCommand>& Square() {
  static const std::vector<PathCommand> cmds = {Move(4, 4), Line(20, 4), Line(20, 20), Line(4, 20),
                                                Close()};
  return cmds;
}

// A stroked 24-unit icon with round caps and joins.
inline Icon StrokedIcon(const std::vector<PathCommand>& cmds, float stroke = 2) {
  Icon icon;
  icon.ViewBox = 24;
  icon.Stroke = stroke;
  icon.Cap = StrokeCap::kRound;
  icon.Join = StrokeJoin::kRound;
  icon.Commands = cmds;
  return icon;
}

inline bool SamePoints(std::span<const Triangle> a, std::span<const Triangle> b,
                       double eps = 1e-4) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    for (int k = 0; k < 3; k++) {
      if (std::abs(a[i].Points[k].X - b[i].Points[k].X) > eps ||
          std::abs(a[i].Points[k].Y - b[i].Points[k].Y) > eps) {
        return false;
      }
    }
  }
  return true;
}

// An icon with a flat and a gradient layer above its stroked outline.
inline Icon LayeredIcon() {
  static const LinearGradient gradient{{4, 4}, {20, 20}, {0, 0, 1, 0}, {1, 0, 0, 1}};
  static const IconLayer layers[] = {
      {.Fill = {0, 0.5f, 0, 1}, .Commands = Square()},
      {.FillRule = PathFillRule::kNonZero, .Gradient = &gradient, .Commands = Square()},
  };
  Icon icon = StrokedIcon(TwoContours());
  icon.Layers = layers;
  return icon;
}

// Every field of two triangles alike (stroke coverage by value).
inline bool SameTriangle(const Triangle& a, const Triangle& b) {
  const bool coverage = (a.Coverage == nullptr) == (b.Coverage == nullptr) &&
                        (a.Coverage == nullptr || (a.Coverage->Points == b.Coverage->Points &&
                                                   a.Coverage->EdgeMask == b.Coverage->EdgeMask));
  return a.Points == b.Points && a.Color == b.Color && a.Shade == b.Shade && a.Shaded == b.Shaded &&
         a.Layer == b.Layer && a.EdgeMask == b.EdgeMask && coverage && a.ClipOf == b.ClipOf &&
         a.HasClip == b.HasClip && a.Order == b.Order;
}

// Recordings that mix the triangles a canvas holds by reference (cached
// icons, rounded outlines) with everything else that lands in or cuts the
// triangle list. Each is a list of steps; a test records them as they are
// and again with the list read after every step, which writes every
// reference out at once, as if the triangles had been copied one by one.
struct TriangleRunCase {
  std::string name;
  std::vector<std::function<void(Canvas&)>> steps;
};

inline std::vector<TriangleRunCase> TriangleRunCases() {
  static const Icon stroked = StrokedIcon(TwoContours());
  static const Icon layered = LayeredIcon();
  const Color ink{0.1f, 0.1f, 0.1f, 1};
  const auto icon = [](const Icon& i, Rect box, Color tint) {
    return [&i, box, tint](Canvas& c) { c.DrawIcon(i, box, tint); };
  };
  const auto plain = [](float x) {
    return [x](Canvas& c) {
      c.AppendTriangle(
          {.Points = {{{x, 0}, {x + 5, 0}, {x, 5}}}, .Color = {1, 0, 0, 1}, .EdgeMask = 7});
    };
  };
  const auto outline = [](Rect box, float radius, float width) {
    return [box, radius, width](Canvas& c) {
      c.RoundedOutline(box, radius, width, {0.2f, 0.2f, 0.2f, 1});
    };
  };
  return {
      {"icons between plain triangles",
       {plain(0), icon(stroked, {10, 10, 16, 16}, ink), plain(40),
        icon(stroked, {30, 10, 16, 16}, ink), icon(stroked, {50, 10, 16, 16}, ink), plain(80)}},
      {"layer, clip and tint",
       {[](Canvas& c) { c.PushLayer(4); },
        [](Canvas& c) {
          c.Clip({0, 0, 33, 18});
        },
        icon(stroked, {10, 10, 16, 16}, {0.3f, 0.4f, 0.5f, 0.5f}),
        icon(layered, {20, 4, 24, 24}, ink), [](Canvas& c) { c.Unclip(); },
        [](Canvas& c) { c.PopLayer(); }, icon(layered, {60, 4, 24, 24}, {1, 1, 1, 0.5f})}},
      {"order with other draws",
       {[](Canvas& c) {
          c.Fill({0, 0, 100, 100}, {1, 1, 1, 1});
        },
        icon(stroked, {10, 10, 16, 16}, ink),
        [](Canvas& c) {
          c.Shadow({5, 5, 20, 20}, 4, {0, 2, 6, 0}, {0, 0, 0, 0.3f});
        },
        outline({0, 40, 100, 40}, 8, 1),
        [](Canvas& c) {
          c.Fill({0, 0, 10, 10}, {1, 0, 0, 1});
        },
        icon(stroked, {30, 10, 16, 16}, ink)}},
      {"rings of every kind",
       {outline({0, 0, 100, 40}, 8, 1), outline({0, 50, 100, 40}, 0, 2),
        outline({0, 100, 100, 40}, 8, 1), outline({0, 150, 40, 16}, 8, 3),
        outline({0, 200, 6, 20}, 2, 3), plain(5),
        [](Canvas& c) {
          c.ClipRounded({0, 0, 60, 60}, 12);
        },
        outline({-5, -5, 70, 70}, 8, 2), [](Canvas& c) { c.Unclip(); },
        outline({110, 0, 30, 30}, 15, 1)}},
      {"transformed and placed drawing among references",
       {icon(stroked, {0, 0, 24, 24}, ink),
        [](Canvas& c) {
          c.DrawIconTransformed(stroked, {30, 0, 24, 24}, {0.1f, 0.1f, 0.1f, 1}, {.Rotate = 0.5f});
        },
        icon(stroked, {60, 0, 24, 24}, ink),
        [](Canvas& c) {
          PathStyle style;
          style.Stroke = {0, 0, 1, 1};
          style.StrokeWidth = 2;
          c.DrawPath(TwoContours(), 24, 24, {90, 0, 24, 24}, style);
        },
        icon(layered, {120, 0, 24, 24}, ink)}},
      {"rewind into references",
       {icon(stroked, {0, 0, 16, 16}, ink), outline({0, 20, 50, 20}, 4, 1),
        [](Canvas& c) {
          const Mark mark = c.Mark();
          c.DrawIcon(stroked, {20, 0, 16, 16}, {0.1f, 0.1f, 0.1f, 1});
          c.RoundedOutline({0, 50, 50, 20}, 4, 1, {0, 0, 0, 1});
          c.Rewind(mark);
        },
        icon(stroked, {40, 0, 16, 16}, ink)}},
  };
}

}  // namespace testing
}  // namespace nodra::gfx
