// What the painters of this package share privately.
#pragma once

#include "nodra/gfx/geometry.h"
#include "nodra/gfx/hit.h"

namespace nodra::components::detail {

// The one hit-options record every painter of this thread fills, made zero
// by copy-assignment so that its strings keep their storage: a warm frame
// allocates nothing for its hit regions.
inline gfx::HitOptions& HitScratch() {
  static const gfx::HitOptions zero;
  thread_local gfx::HitOptions scratch;
  scratch = zero;
  return scratch;
}

// r out by d on every side.
inline gfx::Rect Grown(gfx::Rect r, float d) {
  return {r.X - d, r.Y - d, r.Width + 2 * d, r.Height + 2 * d};
}

}  // namespace nodra::components::detail
