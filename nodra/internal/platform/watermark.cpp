/*
 * Turns watermark settings into drawing values by plain arithmetic; a tile that cannot be used
 * comes back as (0, 0).
 */
#include "nodra/internal/platform/watermark.h"

#include <cmath>

namespace nodra::platform {

std::pair<int, int> WatermarkTileSize(const Watermark& watermark, float scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return {0, 0};
  auto side = [scale](float size) -> int64_t {
    const double v = std::ceil(double(size) * double(scale));
    // A NaN size fails !(v > 0), and both bounds are checked before the cast, which is undefined
    // out of range.
    if (!(v > 0) || v > double(kMaxWatermarkTileSide)) return 0;
    return int64_t(v);
  };
  const int64_t w = side(watermark.TileWidth), h = side(watermark.TileHeight);
  if (w == 0 || h == 0 || w * h > kMaxWatermarkTileArea) return {0, 0};
  return {int(w), int(h)};
}

int watermarkWeight(float relative) {
  if (relative >= 0.35f) return 700;
  if (relative >= 0.2f) return 600;
  if (relative >= 0.1f) return 500;
  if (relative <= -0.2f) return 300;
  return 400;
}

float watermarkSRGB(double x) {
  // Negative input stays on this branch, so pow gets no negative base.
  if (x <= 0.0031308) return float(12.92 * x);
  return float(1.055 * std::pow(x, 1 / 2.4) - 0.055);
}

}  // namespace nodra::platform
