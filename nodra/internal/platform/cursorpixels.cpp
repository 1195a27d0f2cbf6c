/*
 * Works out a cursor's size, hotspot and pixels for one display scale, and builds the closed hand
 * from a table of spans. In CursorPixels the factor comes first, since size and hotspot both
 * follow from it. A factor of exactly 1 takes a copying path with integer rounding; any other
 * walks the output pixels and samples the source backwards in floating point. Nothing is kept
 * between calls.
 */
#include "nodra/internal/platform/cursorpixels.h"

#include <algorithm>
#include <cmath>

namespace nodra::platform {

namespace {

// The channel value of a filtered sum: rounded down from sum + 0.5 and
// never above 255.
uint8_t cursorChannel(double sum) { return uint8_t(std::min(255.0, std::floor(sum + 0.5))); }

}  // namespace

ScaledCursor CursorPixels(const gfx::CursorImage& image, bool premultiply, float target_scale) {
  auto [width, height] = image.Size();
  auto [hot_x, hot_y] = image.Hotspot();
  const std::vector<uint8_t>& src = *image.Pixels();

  double factor = double(target_scale) / double(image.Scale());
  // Near misses are set to exactly 1 so that the equality test below can pick the copying path.
  if (target_scale <= 0 || factor <= 0 || std::abs(factor - 1) <= 0.001) factor = 1;

  ScaledCursor out;
  // Halves round away from zero, so 5 * 1.5 = 7.5 gives 8; the lower bound keeps a 1-pixel image
  // at 0.4 from vanishing.
  out.Width = std::max<int64_t>(1, std::llround(double(width) * factor));
  out.Height = std::max<int64_t>(1, std::llround(double(height) * factor));
  // Scales the centre of the hot pixel. With width 3 and factor 0.4 the width becomes 1, but
  // hotspot 2 gives 2.5 * 0.4 = 1, so the cap brings it back to 0.
  out.HotX = std::min(int64_t((double(hot_x) + 0.5) * factor), out.Width - 1);
  out.HotY = std::min(int64_t((double(hot_y) + 0.5) * factor), out.Height - 1);
  size_t bytes = size_t(out.Width) * size_t(out.Height) * 4;

  if (factor == 1) {
    out.Pixels.assign(src.begin(), src.begin() + std::min(bytes, src.size()));
    out.Pixels.resize(bytes);
    if (premultiply) {
      for (size_t i = 0; i + 3 < bytes; i += 4) {
        unsigned alpha = out.Pixels[i + 3];
        for (size_t c = 0; c < 3; ++c) {
          out.Pixels[i + c] = uint8_t((unsigned(out.Pixels[i + c]) * alpha + 127) / 255);
        }
      }
    }
    return out;
  }

  out.Pixels.resize(bytes);
  auto clampX = [width](int64_t x) { return std::clamp<int64_t>(x, 0, width - 1); };
  auto clampY = [height](int64_t y) { return std::clamp<int64_t>(y, 0, height - 1); };
  for (int64_t i = 0; i < out.Height; ++i) {
    // Maps output centres to source centres. At factor 2, row 0 gives -0.25: floor -1, fraction
    // 0.75, and both rows clamp to 0.
    double sy = (double(i) + 0.5) / factor - 0.5;
    double y0 = std::floor(sy), fy = sy - y0;
    int64_t rows[2] = {clampY(int64_t(y0)), clampY(int64_t(y0) + 1)};
    for (int64_t j = 0; j < out.Width; ++j) {
      double sx = (double(j) + 0.5) / factor - 0.5;
      double x0 = std::floor(sx), fx = sx - x0;
      int64_t cols[2] = {clampX(int64_t(x0)), clampX(int64_t(x0) + 1)};
      double weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
      double sum[4] = {0, 0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        const uint8_t* p =
            src.data() + (size_t(rows[k / 2]) * size_t(width) + size_t(cols[k % 2])) * 4;
        double alpha = p[3];
        // Weighting by the pixel's own alpha keeps the colour of transparent pixels out of the
        // sum.
        for (int c = 0; c < 3; ++c) sum[c] += double(p[c]) * alpha / 255 * weights[k];
        sum[3] += alpha * weights[k];
      }
      if (!premultiply && sum[3] > 0) {
        for (int c = 0; c < 3; ++c) sum[c] = sum[c] * 255 / sum[3];
      }
      uint8_t* q = out.Pixels.data() + (size_t(i) * size_t(out.Width) + size_t(j)) * 4;
      for (int c = 0; c < 4; ++c) q[c] = cursorChannel(sum[c]);
    }
  }
  return out;
}

std::array<uint8_t, kGrabbingCursorSide * kGrabbingCursorSide * 4> grabbingCursorPixels() {
  // The white spans, both ends included: {first row, last row, first column,
  // last column}.
  struct span {
    int top, bottom, left, right;
  };
  static constexpr span kWhite[] = {{2, 2, 5, 6},   {3, 5, 4, 7},    {6, 8, 3, 12},
                                    {9, 10, 4, 12}, {11, 11, 5, 11}, {12, 13, 6, 11}};
  constexpr int n = int(kGrabbingCursorSide);
  bool white[n][n] = {};
  for (const span& s : kWhite) {
    for (int r = s.top; r <= s.bottom; ++r) {
      for (int c = s.left; c <= s.right; ++c) white[r][c] = true;
    }
  }
  std::array<uint8_t, kGrabbingCursorSide * kGrabbingCursorSide * 4> out{};
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      uint8_t* p = out.data() + (r * n + c) * 4;
      if (white[r][c]) {
        p[0] = p[1] = p[2] = p[3] = 255;
        continue;
      }
      // Diagonal neighbours don't count, so the outline's corners stay transparent.
      bool edge = (r > 0 && white[r - 1][c]) || (r + 1 < n && white[r + 1][c]) ||
                  (c > 0 && white[r][c - 1]) || (c + 1 < n && white[r][c + 1]);
      if (edge) p[3] = 255;  // opaque black
    }
  }
  return out;
}

}  // namespace nodra::platform
