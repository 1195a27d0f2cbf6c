// Device-independent bitmaps (the CF_DIB and CF_DIBV5 blocks) to PNG. Pure
// function; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/errors.h"

namespace nodra::platform {

// The most bytes of a bitmap block DIBToPNG reads (128 MiB).
inline constexpr uint64_t kMaxClipboardDIBBytes = uint64_t{128} << 20;

// The bitmap (header of 40, 52, 56, 108 or 124 bytes; 1, 4, 8, 16, 24 or 32
// bits per pixel; plain or bit fields) encoded as PNG by EncodePNG. A block
// above 128 MiB, or a bitmap of more than kMaxClipboardImagePixels pixels (the
// limit every other clipboard image road keeps), gives
// kErrClipboardImageTooLarge before anything is allocated; run-length
// compression is refused. A colour mask of 0 reads that channel as 0. Every
// bound is checked before the bytes are touched.
support::Result<std::vector<uint8_t>> DIBToPNG(std::span<const uint8_t> block);

}  // namespace nodra::platform
