/*
 * Sizes and filters the pixels of bitmap labels, and turns black-and-white text drawings into
 * coverage. BitmapTextureExtent gives the wanted texture size, extentStale judges an existing
 * texture against it, and ResampleBGRA reduces the pixels with weights from areaWeights, one set
 * per axis, columns before rows. The scratch functions work on the caller's memory: BindSize picks
 * the size, fillIn paints a rectangle, and the coverage functions read a drawing back. No state is
 * kept between calls.
 */
#include "nodra/internal/platform/bitmap.h"

#include <algorithm>
#include <cmath>

#include "nodra/internal/platform/labels.h"

namespace nodra::platform {

// Output pixel i covers the source from i × r to (i + 1) × r, where r is source / output. For 3 to
// 2, r is 1.5: the first output pixel takes source 0 whole and half of source 1. Sizes of zero or
// less give an empty vector.
std::vector<areaSpan> areaWeights(int64_t source, int64_t output) {
  std::vector<areaSpan> spans;
  if (source <= 0 || output <= 0) return spans;
  spans.resize(static_cast<size_t>(output));
  const double r = static_cast<double>(source) / static_cast<double>(output);
  const float scale = static_cast<float>(1.0 / r);
  for (int64_t i = 0; i < output; ++i) {
    const double start = static_cast<double>(i) * r;
    const double end = static_cast<double>(i + 1) * r;
    areaSpan& s = spans[static_cast<size_t>(i)];
    s.scale = scale;
    s.first = static_cast<int64_t>(std::floor(start));
    // Subtracting 1 after ceil leaves out a pixel the interval only touches: for 4 to 2 the first
    // interval ends at 2 and last is 1. The bounds keep last within first .. source − 1 if
    // rounding shifts end.
    s.last = std::min(std::max(static_cast<int64_t>(std::ceil(end)) - 1, s.first), source - 1);
    // weight() reads only head for a single-pixel span, so head holds the whole covered length.
    if (s.first == s.last) {
      s.head = static_cast<float>(end - start);
      s.tail = 0;
    } else {
      s.head = static_cast<float>(static_cast<double>(s.first) + 1 - start);
      s.tail = static_cast<float>(end - static_cast<double>(s.last));
    }
  }
  return spans;
}

BitmapExtent BitmapTextureExtent(float scale, const TextLabel& label) {
  const int64_t dw = DeviceExtent(label.X, label.Width, scale);
  const int64_t dh = DeviceExtent(label.Y, label.Height, scale);
  const int64_t bw = label.BitmapWidth, bh = label.BitmapHeight;
  // A size of zero on screen, or one above the bitmap's on either axis, falls through to the
  // bitmap's own size.
  if (dw > 0 && dh > 0 && dw <= bw && dh <= bh && (dw < bw || dh < bh)) return {dw, dh};
  return {bw, bh};
}

bool extentStale(BitmapExtent have, BitmapExtent need) {
  // Twice a size taken in 128 bits, so that no bitmap size overflows.
  const auto twice = [](int64_t v) { return static_cast<__int128>(v) * 2; };
  // For a need of 50, sizes 50 to 99 are kept, so a small change of label size does not call for a
  // new texture.
  return have.Width < need.Width || have.Width >= twice(need.Width) ||
         have.Height < need.Height || have.Height >= twice(need.Height);
}

bool BitmapTextureStale(int64_t width, int64_t height, float scale, const TextLabel& label) {
  return extentStale({width, height}, BitmapTextureExtent(scale, label));
}

std::optional<std::vector<uint8_t>> ResampleBGRA(std::span<const uint8_t> pixels, int64_t stride,
                                                 int64_t sw, int64_t sh, int64_t dw, int64_t dh) {
  if (dw <= 0 || dh <= 0 || sw < dw || sh < dh) return std::nullopt;
  int64_t row = 0, rows = 0, need = 0;
  // The last row counts only its sw × 4 pixel bytes: 4 x 2 pixels at stride 32 need 32 + 16 = 48.
  // The checked arithmetic refuses sizes whose product would wrap and then pass the length test.
  if (__builtin_mul_overflow(sw, int64_t{4}, &row) || stride < row ||
      __builtin_mul_overflow(stride, sh - 1, &rows) || __builtin_add_overflow(row, rows, &need) ||
      need < 0 || static_cast<uint64_t>(need) > pixels.size()) {
    return std::nullopt;
  }
  const std::vector<areaSpan> across = areaWeights(sw, dw);
  const std::vector<areaSpan> down = areaWeights(sh, dh);
  const size_t out_row = static_cast<size_t>(dw) * 4;

  // One pixel's four channels as one value, so each weighted sum is one
  // multiply-add of four lanes (SSE on both builds).
  using pixel = float __attribute__((vector_size(16)));
  using pixelBytes = uint8_t __attribute__((vector_size(4)));

  // The horizontal taps flat: per output column its first source column, its
  // count and its weights, so the inner loop has no branch.
  struct columnTaps {
    int64_t first = 0;
    uint32_t count = 0, at = 0;
  };
  std::vector<columnTaps> columns(static_cast<size_t>(dw));
  std::vector<float> weights;
  // Neighbouring columns share at most one source pixel, so there are fewer than sw + dw weights
  // and push_back never reallocates.
  weights.reserve(static_cast<size_t>(sw + 2 * dw));
  for (int64_t j = 0; j < dw; ++j) {
    const areaSpan& s = across[static_cast<size_t>(j)];
    // weights.size() is read before this column's weights are appended, which makes it the index
    // of the first one.
    columns[static_cast<size_t>(j)] = {s.first, static_cast<uint32_t>(s.last - s.first + 1),
                                       static_cast<uint32_t>(weights.size())};
    for (int64_t k = s.first; k <= s.last; ++k) weights.push_back(s.weight(k));
  }

  // Horizontal pass first, each source row once and only when an output row
  // first needs it, into a ring of as many rows as one output row spans:
  // output rows take increasing source rows, so a row leaves the ring only
  // once no later output row reads it. The ring stays in cache, where a whole
  // float image of the source's rows would not.
  int64_t span_rows = 1;
  // The widest vertical span sets the ring size. For 3 rows to 2 it is 2: source row 2 overwrites
  // row 0 in slot 0, while row 1, still needed, stays in slot 1.
  for (const areaSpan& s : down) span_rows = std::max(span_rows, s.last - s.first + 1);
  const size_t ring_rows = static_cast<size_t>(span_rows);
  const size_t width = static_cast<size_t>(dw);
  std::vector<pixel> ring(ring_rows * width);
  int64_t next_row = 0;  // the first source row not yet in the ring
  auto across_row = [&](int64_t y) {
    const uint8_t* src = pixels.data() + y * stride;
    pixel* dst = ring.data() + static_cast<size_t>(y) % ring_rows * width;
    for (size_t j = 0; j < width; ++j) {
      const columnTaps& c = columns[j];
      const uint8_t* p = src + c.first * 4;
      const float* w = weights.data() + c.at;
      pixel acc = {0, 0, 0, 0};
      for (uint32_t t = 0; t < c.count; ++t, p += 4) {
        pixelBytes b;
        __builtin_memcpy(&b, p, 4);
        acc += __builtin_convertvector(b, pixel) * w[t];
      }
      dst[j] = acc;
    }
  };

  std::vector<uint8_t> out(static_cast<size_t>(dh) * out_row);
  std::vector<pixel> acc(width);
  for (int64_t i = 0; i < dh; ++i) {
    const areaSpan& s = down[static_cast<size_t>(i)];
    for (; next_row <= s.last; ++next_row) across_row(next_row);
    // The first row is assigned, not added, so acc needs no clearing between output rows.
    const float w0 = s.weight(s.first);
    const pixel* first = ring.data() + static_cast<size_t>(s.first) % ring_rows * width;
    for (size_t x = 0; x < width; ++x) acc[x] = first[x] * w0;
    for (int64_t k = s.first + 1; k <= s.last; ++k) {
      const float w = s.weight(k);
      const pixel* src = ring.data() + static_cast<size_t>(k) % ring_rows * width;
      for (size_t x = 0; x < width; ++x) acc[x] += src[x] * w;
    }
    uint8_t* dst = out.data() + static_cast<size_t>(i) * out_row;
    // The conversion to bytes truncates, so adding 0.5 first rounds to nearest: 100.25 becomes
    // 100.75, then 100. White becomes 255.5 and must be clamped before it is converted.
    const pixel lo = {0, 0, 0, 0}, hi = {255, 255, 255, 255}, half = {0.5f, 0.5f, 0.5f, 0.5f};
    for (size_t x = 0; x < width; ++x) {
      pixel v = acc[x] + half;
      v = v < lo ? lo : v;
      v = v > hi ? hi : v;
      const pixelBytes b = __builtin_convertvector(v, pixelBytes);
      __builtin_memcpy(dst + x * 4, &b, 4);
    }
  }
  return out;
}

ScratchSize BindSize(int64_t current_width, int64_t current_height, int64_t width,
                     int64_t height) {
  if (current_width > 0 && current_height > 0 && current_width >= width &&
      current_height >= height) {
    return {current_width, current_height, true};
  }
  // A side never shrinks: 300 x 32 asked for 10 x 40 becomes 300 x 40.
  return {std::max({current_width, width, int64_t{256}}),
          std::max({current_height, height, int64_t{32}}), false};
}

namespace {

// 0.5 gives 127.5 + 0.5 = 128; 2.0 gives 510, clamped to 255.
uint8_t ChannelByte(float c) {
  return static_cast<uint8_t>(std::clamp(static_cast<int>(c * 255 + 0.5f), 0, 255));
}

}  // namespace

void fillIn(PixelView bitmap, int64_t x, int64_t y, int64_t width, int64_t height, float r,
            float g, float b, float a) {
  const uint8_t px[4] = {ChannelByte(b), ChannelByte(g), ChannelByte(r), ChannelByte(a)};
  const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min(x + width, bitmap.Width);
  const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min(y + height, bitmap.Height);
  for (int64_t row = y0; row < y1; ++row) {
    uint8_t* p = bitmap.Data + row * bitmap.Stride + x0 * 4;
    for (int64_t col = x0; col < x1; ++col, p += 4) std::copy(px, px + 4, p);
  }
}

// Nothing is clipped here: the rectangle must lie inside the bitmap and `out` must hold width ×
// height × 4 bytes. The bitmap's own alpha byte is not read.
void coverageOfPixelsIn(std::span<uint8_t> out, PixelView bitmap, int64_t x, int64_t y,
                        int64_t width, int64_t height, bool bright) {
  for (int64_t row = 0; row < height; ++row) {
    const uint8_t* src = bitmap.Data + (y + row) * bitmap.Stride + x * 4;
    uint8_t* dst = out.data() + row * width * 4;
    for (int64_t col = 0; col < width; ++col, src += 4, dst += 4) {
      const int b = bright ? src[0] : 255 - src[0];
      const int g = bright ? src[1] : 255 - src[1];
      const int r = bright ? src[2] : 255 - src[2];
      dst[0] = static_cast<uint8_t>(b);
      dst[1] = static_cast<uint8_t>(g);
      dst[2] = static_cast<uint8_t>(r);
      // The weights add up to 256, so full coverage of 255 gives exactly 255; the 128 rounds the
      // shift to nearest.
      dst[3] = static_cast<uint8_t>((77 * r + 151 * g + 28 * b + 128) >> 8);
    }
  }
}

void coverageOfChannels(std::span<uint8_t> out, PixelView bitmap, int64_t width, int64_t height,
                        bool bright, bool blue_bright, bool green_bright, bool red_bright) {
  // One pass with bright true and one with it false, given the same flags, write each colour
  // channel exactly once between them.
  const bool take[3] = {blue_bright == bright, green_bright == bright, red_bright == bright};
  for (int64_t row = 0; row < height; ++row) {
    const uint8_t* src = bitmap.Data + row * bitmap.Stride;
    uint8_t* dst = out.data() + row * width * 4;
    for (int64_t col = 0; col < width; ++col, src += 4, dst += 4) {
      for (int c = 0; c < 3; ++c) {
        if (take[c]) dst[c] = static_cast<uint8_t>(bright ? src[c] : 255 - src[c]);
      }
    }
  }
}

}  // namespace nodra::platform
