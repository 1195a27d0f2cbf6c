// The styled controls' content painters: what each control family draws on
// the canvas from the theme and a per-pass snapshot of its control. The
// painters keep no state; what lasts between frames lives in the control's
// state in the page runtime.
//
// Threading: user-interface thread, inside a paint pass.
#pragma once

#include <string_view>

namespace nodra::gfx {
class Canvas;
}

namespace nodra::components {

// The unit of the theme-scaled dimensions: ControlHeight / 32.
float Unit(float controlHeight);

// A label's width through the canvas at that size and weight, or the
// reference metrics without a canvas; 0 for an empty label.
float LabelWidth(gfx::Canvas* canvas, std::string_view text, float size, float weight);

}  // namespace nodra::components
