// The styled controls' content painters: what each control family draws on
// the canvas from the theme and a per-pass snapshot of its control. The
// painters keep no state; what lasts between frames lives in the control's
// state in the page runtime.
//
// Threading: user-interface thread, inside a paint pass.
#pragma once

namespace nodra::components {

// The unit of the theme-scaled dimensions: ControlHeight / 32.
float Unit(float controlHeight);

}  // namespace nodra::components
