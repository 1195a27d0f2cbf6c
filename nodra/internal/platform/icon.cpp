#include "nodra/internal/platform/icon.h"

#include <algorithm>
#include <cmath>

#include "nodra/internal/platform/platform.h"

namespace nodra::platform {
namespace {

// The source pixels [first, end) of output pixel i along an axis of `size`
// source pixels at `ratio` source pixels per output pixel: at least one,
// whether the icon shrinks or grows.
struct iconBox {
  int64_t first, end;
};
iconBox boxOf(int64_t i, double ratio, int64_t size) {
  const int64_t first = int64_t(std::floor(double(i) * ratio));
  const int64_t last = int64_t(std::ceil(double(i + 1) * ratio));
  return {first, std::min(size, std::max(first + 1, last))};
}

}  // namespace

StatusIcon StatusIcon::Scaled(int64_t target) const {
  if (target < 1 || Size < 1 || Size > kMaxIconSide ||
      RGBA.size() != size_t(Size) * size_t(Size) * 4) {
    return StatusIcon{};
  }
  StatusIcon out;
  out.Size = target;
  out.Template = Template;
  out.RGBA.assign(size_t(target) * size_t(target) * 4, 0);
  const double ratio = double(Size) / double(target);
  const size_t stride = size_t(Size) * 4;
  uint8_t* dst = out.RGBA.data();
  for (int64_t i = 0; i < target; ++i) {
    const iconBox rows = boxOf(i, ratio, Size);
    for (int64_t j = 0; j < target; ++j, dst += 4) {
      const iconBox cols = boxOf(j, ratio, Size);
      // A row of the box is at most 1024 pixels, whose sums of channel x
      // alpha (at most 1024 x 255 x 255) fit 32 bits; the box's totals need
      // 64 (a 1024 x 1024 box reaches 68 x 10^9).
      uint64_t a = 0, r = 0, g = 0, b = 0;
      for (int64_t y = rows.first; y < rows.end; ++y) {
        const uint8_t* p = RGBA.data() + size_t(y) * stride + size_t(cols.first) * 4;
        uint32_t ra = 0, rr = 0, rg = 0, rb = 0;
        for (int64_t x = cols.first; x < cols.end; ++x, p += 4) {
          const uint32_t alpha = p[3];
          ra += alpha;
          rr += p[0] * alpha;
          rg += p[1] * alpha;
          rb += p[2] * alpha;
        }
        a += ra;
        r += rr;
        g += rg;
        b += rb;
      }
      if (a == 0) continue;
      const uint64_t k = uint64_t(rows.end - rows.first) * uint64_t(cols.end - cols.first);
      dst[0] = uint8_t((r + a / 2) / a);
      dst[1] = uint8_t((g + a / 2) / a);
      dst[2] = uint8_t((b + a / 2) / a);
      dst[3] = uint8_t((a + k / 2) / k);
    }
  }
  return out;
}

std::vector<uint8_t> iconMask(int64_t n, std::span<const uint8_t> rgba) {
  if (n < 1 || rgba.size() < size_t(n) * size_t(n) * 4) return {};
  const size_t stride = iconMaskStride(n);
  std::vector<uint8_t> mask(stride * size_t(n), 0);
  for (int64_t y = 0; y < n; ++y) {
    uint8_t* row = mask.data() + size_t(y) * stride;
    const uint8_t* p = rgba.data() + size_t(y) * size_t(n) * 4;
    for (int64_t x = 0; x < n; ++x, p += 4) {
      if (p[3] == 0) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  return mask;
}

void fillIconPixels(std::span<uint8_t> bgra, std::span<const uint8_t> rgba) {
  const size_t n = std::min(bgra.size(), rgba.size()) / 4;
  uint8_t* d = bgra.data();
  const uint8_t* s = rgba.data();
  for (size_t i = 0; i < n; ++i, d += 4, s += 4) {
    if (s[3] == 0) {
      d[0] = d[1] = d[2] = d[3] = 0;
    } else {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = s[3];
    }
  }
}

}  // namespace nodra::platform
