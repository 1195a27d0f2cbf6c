/*
 * Scales dimensions from the control height and sizes labels with or without a canvas; a control
 * height of 40 gives a unit of 1.25.
 */
#include "nodra/components/components.h"

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/wrap.h"

namespace nodra::components {

float Unit(float controlHeight) { return controlHeight / 32; }

float LabelWidth(gfx::Canvas* canvas, std::string_view text, float size, float weight) {
  if (text.empty()) return 0;
  if (canvas != nullptr) return canvas->LabelWidth(text, size, weight);
  gfx::referenceMeasure reference;
  return reference.widthIn(text, gfx::lineFont{size, weight});
}

}  // namespace nodra::components
