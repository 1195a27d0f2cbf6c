// Rounded and dashed outlines and gradient fills.
#include "nodra/gfx/canvas.h"

namespace nodra::gfx {

// The ring is tessellated by the outline code; until it lands nothing is drawn.
void Canvas::RoundedOutline(Rect /*bounds*/, float /*radius*/, float /*width*/,
                            gfx::Color /*colour*/) {}

}  // namespace nodra::gfx
