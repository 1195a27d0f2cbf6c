// Image thumbnails: an image file scaled down to fit a square, as a framework
// bitmap, with a raw copy of the pixels cached in the folder ".thumbs" beside
// the image.
//
// The cache file of an image and a side is
//   <folder of the absolute image path>/.thumbs/<16 hex digits>-<side>.png
// where the hex digits are the first 8 bytes of the SHA-256 of the absolute,
// cleaned image path (UTF-8). Despite the name it is not PNG: a 16-byte header
// (width and height as unsigned 32-bit little-endian, then 8 zero bytes)
// followed by the pixels exactly as in Bitmap::Pix. The key is the path and
// the side only, so a file that changes under the same path keeps its old
// thumbnail until RemoveCached.
//
// No state and no lock: everything runs on the caller's thread. Two callers
// working on the same image both write a complete, equal cache file.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "nodra/gfx/bitmap.h"
#include "support/errors.h"

namespace kavri::thumbs {

// The side used when a caller gives 0 or less.
inline constexpr int kDefaultSide = 320;

// The image at `path` scaled (nearest neighbour, never enlarged) to fit a
// square of `side` pixels (0 or less means 320), as premultiplied BGRA with
// Stride 4 × Width, ID 0 and Version 0. Reads the cache first; decodes PNG,
// JPEG, GIF, BMP and WebP by content, then by the file's extension, and
// refuses images above support::image::kMaxPixels.
support::Result<nodra::gfx::Bitmap> Thumbnail(std::string_view path, int side);

// The size rule: w and h scaled by max_side / max(w, h) when that is below 1,
// truncated and raised to at least 1; unchanged otherwise (a w or h below 1 is
// only raised to 1).
std::pair<int, int> FitWithin(int w, int h, int max_side);

// Deletes the image's cache file for side 320; failures are ignored.
void RemoveCached(std::string_view path);

}  // namespace kavri::thumbs
