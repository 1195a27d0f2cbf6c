// Cursor pixels for the backends: a cursor image rescaled to the display
// scale of the window that shows it, and the one cursor the framework draws
// itself, the 16 x 16 closed hand shown while dragging.
//
// Units: image pixels in, device pixels out; BGRA bytes, 4 a pixel, rows from
// the top without gaps. Pure functions: any thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "nodra/gfx/cursor.h"

namespace nodra::platform {

// A cursor image at the size a window shows it.
struct ScaledCursor {
  int64_t Width = 0, Height = 0;
  int64_t HotX = 0, HotY = 0;   // always inside the image
  std::vector<uint8_t> Pixels;  // Width * Height * 4 bytes
};

// Rescales `image` from the scale it was drawn for to `target_scale` by
// bilinear filtering of the premultiplied colours. A target scale of 0 or
// less, or a factor within 0.001 of 1, keeps the image's own size and
// pixels. `premultiply` chooses premultiplied output; otherwise the colours
// are divided by the filtered alpha again, so transparent pixels next to
// opaque ones never darken them.
ScaledCursor CursorPixels(const gfx::CursorImage& image, bool premultiply, float target_scale);

// The closed hand: 16 x 16 pixels drawn for scale 1, hotspot (6, 3); white
// inside, an opaque black outline and transparent elsewhere.
inline constexpr int64_t kGrabbingCursorSide = 16;
inline constexpr int64_t kGrabbingHotX = 6, kGrabbingHotY = 3;
std::array<uint8_t, kGrabbingCursorSide * kGrabbingCursorSide * 4> grabbingCursorPixels();

}  // namespace nodra::platform
