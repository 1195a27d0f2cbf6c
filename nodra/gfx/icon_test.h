// For the icon tests: sample icons (static data, as icons must be) and access
// to the canvas's icon caches.
#pragma once

#include <cmath>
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

}  // namespace testing
}  // namespace nodra::gfx
