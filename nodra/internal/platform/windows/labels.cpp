#include "nodra/internal/platform/windows/labels.h"

#include <algorithm>
#include <optional>

#include "nodra/internal/platform/bitmap.h"

namespace nodra::windows {

support::Result<std::vector<uint8_t>> bitmapPixels(int64_t width, int64_t height,
                                                   const platform::TextLabel& label) {
  const int64_t bw = label.BitmapWidth, bh = label.BitmapHeight, stride = label.BitmapStride;
  int64_t row = 0;
  if (width <= 0 || height <= 0 || __builtin_mul_overflow(bw, int64_t{4}, &row) || stride < row) {
    return support::Err("windows: invalid bitmap dimensions");
  }
  // need = row + stride × (bh − 1), in checked arithmetic: a huge stride or
  // height must not wrap into a small need.
  int64_t rows = 0, need = 0;
  const std::span<const uint8_t> bytes = label.Bitmap.Bytes();
  if (__builtin_mul_overflow(stride, bh - 1, &rows) || __builtin_add_overflow(row, rows, &need) ||
      need < 0 || static_cast<uint64_t>(need) > bytes.size()) {
    return support::Err("windows: short bitmap payload");
  }
  if (width == bw && height == bh) {
    std::vector<uint8_t> out(static_cast<size_t>(row * bh));
    for (int64_t y = 0; y < bh; ++y) {
      std::copy_n(bytes.data() + y * stride, row, out.data() + y * row);
    }
    return out;
  }
  std::optional<std::vector<uint8_t>> out = platform::ResampleBGRA(bytes, stride, bw, bh, width, height);
  if (!out) return support::Err(support::Errorf("windows: cannot resample bitmap to {}x{}", width, height));
  return std::move(*out);
}

}  // namespace nodra::windows
