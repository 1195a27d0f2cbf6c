// Cutting rectangles by rounded clips.
#include "nodra/gfx/canvas.h"

namespace nodra::gfx {

// Until rounded clips cut geometry, a rectangle under one is recorded plainly
// (clipped to the clip's box like any other).
bool Canvas::appendRectangleRounded(const gfx::Clip& /*clip*/, Rect /*rect*/, gfx::Color /*colour*/,
                                    float /*radius*/) {
  return false;
}

}  // namespace nodra::gfx
