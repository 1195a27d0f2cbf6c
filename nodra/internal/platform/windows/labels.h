// The Windows renderer's side of the label store. For now: the pixels of a
// bitmap label's texture.
//
// Threading: the renderer's thread (the window's user-interface thread).
#pragma once

#include <cstdint>
#include <vector>

#include "nodra/internal/platform/platform.h"
#include "support/errors.h"

namespace nodra::windows {

// The width x height BGRA texture pixels (rows width × 4 bytes) of a bitmap
// label: its rows copied when the sizes agree, else reduced with the area
// filter. Fails for a size of 0 or less, a stride shorter than a row, a
// payload shorter than its rows, or a size the filter cannot make (larger
// than the bitmap along an axis).
support::Result<std::vector<uint8_t>> bitmapPixels(int64_t width, int64_t height,
                                                   const platform::TextLabel& label);

}  // namespace nodra::windows
