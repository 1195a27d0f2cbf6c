// Portable rules of the watermark overlay: the size of its tile in pixels,
// the font weight its text is set in, and the colour encoding its text is
// drawn with.
//
// Threading: pure functions; any thread.
#pragma once

#include <cstdint>
#include <utility>

#include "nodra/internal/platform/platform.h"

namespace nodra::platform {

// The largest tile side and area, in pixels.
inline constexpr int64_t kMaxWatermarkTileSide = 8192;
inline constexpr int64_t kMaxWatermarkTileArea = int64_t(1) << 24;

// The tile of a watermark at a scale in pixels: the tile size times the
// scale, rounded up; (0, 0) for a scale that is not a positive finite
// number, or a side of 0 or less or above 8192, or an area above 2^24.
std::pair<int, int> WatermarkTileSize(const Watermark& watermark, float scale);

// The font weight (100..900) of a relative weight: 700 from 0.35, 600 from
// 0.2, 500 from 0.1, 300 up to -0.2, else 400.
int watermarkWeight(float relative);

// The sRGB encoding of a linear channel value.
float watermarkSRGB(double x);

}  // namespace nodra::platform
