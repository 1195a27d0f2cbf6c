// Pixels of bitmap labels: the texture size a bitmap label gets, when a
// texture no longer suits the label's size on screen, and the area-averaging
// filter that reduces a BGRA bitmap to that size. A texture is never larger
// than its bitmap; enlarging is left to the GPU's sampling.
//
// Units: bitmap and texture sizes are pixels; a stride is bytes; a scale is
// device pixels per logical pixel.
//
// Threading: pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "nodra/internal/platform/platform.h"

namespace nodra::platform {

// One output pixel's share of the source along one axis.
struct areaSpan {
  int64_t first = 0, last = 0;  // first and last source pixel covered
  float head = 0;               // covered fraction of first
  float tail = 0;               // covered fraction of last (unused when first == last)
  float scale = 0;              // output size / source size
  // The weight of source pixel k (first <= k <= last) in this output pixel.
  float weight(int64_t k) const {
    if (k == first) return scale * head;
    if (k == last) return scale * tail;
    return scale;
  }
};

// One span per output pixel of an axis of `source` pixels reduced to
// `output` (0 < output <= source).
std::vector<areaSpan> areaWeights(int64_t source, int64_t output);

struct BitmapExtent {
  int64_t Width = 0, Height = 0;
  bool operator==(const BitmapExtent&) const = default;
};

// The texture size of a bitmap label at `scale`: its size on screen when that
// is smaller than the bitmap in one direction and not larger in the other,
// else the bitmap's own size.
BitmapExtent BitmapTextureExtent(float scale, const TextLabel& label);

// A texture of `have` no longer suits a label that needs `need`: it is too
// small, or at least twice the size along an axis.
bool extentStale(BitmapExtent have, BitmapExtent need);
bool BitmapTextureStale(int64_t width, int64_t height, float scale, const TextLabel& label);

// Reduces sw x sh BGRA pixels (rows `stride` bytes apart) to dw x dh with an
// area average, each channel on its own (premultiplied stays premultiplied).
// The result has rows of dw × 4 bytes. None unless 0 < dw <= sw, 0 < dh <= sh,
// stride >= sw × 4 and `pixels` holds sw × 4 + stride × (sh − 1) bytes.
std::optional<std::vector<uint8_t>> ResampleBGRA(std::span<const uint8_t> pixels, int64_t stride,
                                                 int64_t sw, int64_t sh, int64_t dw, int64_t dh);

// ---- Scratch bitmaps of the label rasterizer ----

// 32-bit BGRA pixels, rows Stride bytes apart, as a drawing target leaves
// them.
struct PixelView {
  uint8_t* Data = nullptr;
  int64_t Width = 0, Height = 0, Stride = 0;
};

// The scratch size a target binds for drawing width x height, given its
// current scratch: that one when it is large enough (Reuse), else per side
// the larger of the current and the asked size, at least 256 x 32.
struct ScratchSize {
  int64_t Width = 0, Height = 0;
  bool Reuse = false;
  bool operator==(const ScratchSize&) const = default;
};
ScratchSize BindSize(int64_t current_width, int64_t current_height, int64_t width,
                     int64_t height);

// Fills [x, x + width) x [y, y + height) (clipped to the bitmap) with the
// colour, each channel the byte round(c × 255), clamped to 0 .. 255.
void fillIn(PixelView bitmap, int64_t x, int64_t y, int64_t width, int64_t height, float r,
            float g, float b, float a);

// Turns a black-and-white drawing at (x, y) of the bitmap into coverage in
// `out` (width x height, rows width × 4 bytes): blue, green and red are the
// drawn values (255 − value for dark text drawn on white, bright false) and
// alpha their luminance.
void coverageOfPixelsIn(std::span<uint8_t> out, PixelView bitmap, int64_t x, int64_t y,
                        int64_t width, int64_t height, bool bright);

// Copies only the channels whose flag equals `bright` (inverted when bright
// is false) from the bitmap into `out`, leaving the others and alpha alone:
// text whose colour is bright in some channels and dark in others is drawn
// twice, once per kind.
void coverageOfChannels(std::span<uint8_t> out, PixelView bitmap, int64_t width, int64_t height,
                        bool bright, bool blue_bright, bool green_bright, bool red_bright);

}  // namespace nodra::platform
