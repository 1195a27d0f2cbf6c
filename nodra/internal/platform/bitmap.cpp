#include "nodra/internal/platform/bitmap.h"

#include <algorithm>
#include <cmath>

#include "nodra/internal/platform/labels.h"

namespace nodra::platform {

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
    s.last = std::min(std::max(static_cast<int64_t>(std::ceil(end)) - 1, s.first), source - 1);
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
  if (dw > 0 && dh > 0 && dw <= bw && dh <= bh && (dw < bw || dh < bh)) return {dw, dh};
  return {bw, bh};
}

bool extentStale(BitmapExtent have, BitmapExtent need) {
  // Twice a size taken in 128 bits, so that no bitmap size overflows.
  const auto twice = [](int64_t v) { return static_cast<__int128>(v) * 2; };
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
  if (__builtin_mul_overflow(sw, int64_t{4}, &row) || stride < row ||
      __builtin_mul_overflow(stride, sh - 1, &rows) || __builtin_add_overflow(row, rows, &need) ||
      need < 0 || static_cast<uint64_t>(need) > pixels.size()) {
    return std::nullopt;
  }
  const std::vector<areaSpan> across = areaWeights(sw, dw);
  const std::vector<areaSpan> down = areaWeights(sh, dh);
  const size_t out_row = static_cast<size_t>(dw) * 4;

  // Horizontal pass first, so the float buffer holds only dw columns of every
  // source row.
  std::vector<float> mid(static_cast<size_t>(sh) * out_row, 0.0f);
  for (int64_t y = 0; y < sh; ++y) {
    const uint8_t* src = pixels.data() + y * stride;
    float* dst = mid.data() + static_cast<size_t>(y) * out_row;
    for (int64_t j = 0; j < dw; ++j) {
      const areaSpan& s = across[static_cast<size_t>(j)];
      float acc[4] = {0, 0, 0, 0};
      for (int64_t k = s.first; k <= s.last; ++k) {
        const float w = s.weight(k);
        const uint8_t* p = src + k * 4;
        for (int c = 0; c < 4; ++c) acc[c] += static_cast<float>(p[c]) * w;
      }
      for (int c = 0; c < 4; ++c) dst[j * 4 + c] = acc[c];
    }
  }

  std::vector<uint8_t> out(static_cast<size_t>(dh) * out_row);
  std::vector<float> acc(out_row);
  for (int64_t i = 0; i < dh; ++i) {
    const areaSpan& s = down[static_cast<size_t>(i)];
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int64_t k = s.first; k <= s.last; ++k) {
      const float w = s.weight(k);
      const float* src = mid.data() + static_cast<size_t>(k) * out_row;
      for (size_t x = 0; x < out_row; ++x) acc[x] += src[x] * w;
    }
    uint8_t* dst = out.data() + static_cast<size_t>(i) * out_row;
    for (size_t x = 0; x < out_row; ++x) {
      dst[x] = static_cast<uint8_t>(std::clamp(acc[x] + 0.5f, 0.0f, 255.0f));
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
  return {std::max({current_width, width, int64_t{256}}),
          std::max({current_height, height, int64_t{32}}), false};
}

namespace {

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
      dst[3] = static_cast<uint8_t>((77 * r + 151 * g + 28 * b + 128) >> 8);
    }
  }
}

void coverageOfChannels(std::span<uint8_t> out, PixelView bitmap, int64_t width, int64_t height,
                        bool bright, bool blue_bright, bool green_bright, bool red_bright) {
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
