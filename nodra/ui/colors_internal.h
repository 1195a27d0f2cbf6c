// The installed colour painters: the swatch painter the page runtime hands
// each swatch node to.
//
// Threading: user-interface thread only, inside a window's pass.
#pragma once

#include "nodra/base/frame.h"
#include "nodra/gfx/geometry.h"

namespace nodra::ui {

// One swatch node in rect: the body of PaintSwatchHook.
void paintSwatch(base::Frame& f, base::Node& node, gfx::Rect rect);
// Fills PaintSwatchHook.
void installColorHooks();

}  // namespace nodra::ui
