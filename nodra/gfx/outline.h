// Gradient stops of Canvas::FillGradient (the outline and gradient-fill
// operations themselves are methods of the canvas, canvas.h).
//
// Units: At is a position on the gradient line, 0 at its start and 1 at its
// end. A plain value, copied freely.
#pragma once

#include "nodra/gfx/geometry.h"

namespace nodra::gfx {

struct GradientStop {
  float At = 0;
  gfx::Color Color;
};

}  // namespace nodra::gfx
