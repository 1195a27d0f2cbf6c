// For the benchmarks only: a button kind that records its hit region and
// measures 80 × 24, so that a page's passes cost layout and regions alone.
#pragma once

#include "nodra/base/frame.h"
#include "nodra/base/paint.h"

namespace nodra::ui {

inline void installBenchButton() {
  using base::Frame;
  using base::Kind;
  base::SetControlPainter(Kind::kButton, [](Frame& f, base::Node& n, gfx::Rect r) {
    f.Surface->HitWithOptions(n.ID, r, f.TextOf(n).Label, {});
  });
  base::SetControlMeasurer(Kind::kButton, [](Frame& f, base::Node& n) {
    f.WorkOf(f.IndexOf(n)).Pref = {80, 24};
  });
}

}  // namespace nodra::ui
