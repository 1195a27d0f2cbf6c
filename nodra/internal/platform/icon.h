// The pixels of icon handles: the tray's resampling (StatusIcon::Scaled,
// declared with the record in platform.h) and the two bitmaps an icon handle
// is made of, the colour pixels and the monochrome mask.
//
// Units: sides are pixels; pixel buffers are rows top to bottom without gaps,
// 4 bytes per pixel (RGBA as the application gives them, BGRA as the system
// takes them, neither premultiplied).
//
// Threading: pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nodra::platform {

// The largest side of a StatusIcon.
inline constexpr int64_t kMaxIconSide = 1024;

// Bytes per row of the mask of an icon n pixels wide: one bit per pixel,
// rows aligned to 16 bits.
constexpr size_t iconMaskStride(int64_t n) { return size_t((n + 15) / 16) * 2; }

// The mask of an n x n icon from its RGBA pixels (at least n x n x 4 bytes):
// rows of iconMaskStride(n) bytes, the leftmost pixel in the most
// significant bit; a bit is 1 where the pixel's alpha is 0. Empty when n < 1
// or rgba is short.
std::vector<uint8_t> iconMask(int64_t n, std::span<const uint8_t> rgba);

// Writes the colour bitmap: each pixel of rgba as blue, green, red, alpha,
// and a pixel of alpha 0 as four zero bytes. Fills as many pixels as both
// spans hold.
void fillIconPixels(std::span<uint8_t> bgra, std::span<const uint8_t> rgba);

}  // namespace nodra::platform
