// For the benchmarks only: a button kind that paints nothing and measures
// 80 × 24, so that a page's passes cost layout and regions alone. Its region
// is the one node painting records for every button (as with the installed
// button painter, which records none of its own): a second region here made
// every benchmark page record two an element.
#pragma once

#include "nodra/base/frame.h"
#include "nodra/base/paint.h"

namespace nodra::ui {

inline void installBenchButton() {
  using base::Frame;
  using base::Kind;
  base::SetControlPainter(Kind::kButton, [](Frame&, base::Node&, gfx::Rect) {});
  base::SetControlMeasurer(Kind::kButton, [](Frame& f, base::Node& n) {
    f.WorkOf(f.IndexOf(n)).Pref = {80, 24};
  });
}

}  // namespace nodra::ui
