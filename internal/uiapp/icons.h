// The history window's line icons: copy, pin, delete and the cross that
// clears the search. Each is stroked on a 24-unit grid (stroke 2, round caps
// and joins), built once and kept for the program's life, so the canvas's
// icon cache keys on the same command lists every pass.
#pragma once

#include "nodra/gfx/icon.h"

namespace kavri::uiapp {

const nodra::gfx::Icon& CopyIcon();
const nodra::gfx::Icon& PinIcon();
const nodra::gfx::Icon& DeleteIcon();
const nodra::gfx::Icon& ClearIcon();

}  // namespace kavri::uiapp
