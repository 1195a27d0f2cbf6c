/*
 * Checks the watermark rules at their edges, with values on and just beyond the limits, so that a
 * shifted bound fails a case.
 */
#include "nodra/internal/platform/watermark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nodra::platform {
namespace {

TEST(WatermarkRulesTest, TileSize) {
  Watermark text;
  text.Text = "Kavri";
  support::Result<Watermark> defaults = NormalizeWatermark(text);
  ASSERT_TRUE(defaults) << defaults.error().Message();
  // Depends on the sides NormalizeWatermark fills in; 240 x 180, for one, gives 360 x 270 at 1.5.
  EXPECT_EQ(WatermarkTileSize(*defaults, 1.5f), (std::pair{360, 270}));

  // Skips NormalizeWatermark, so that zero, negative and NaN sides reach WatermarkTileSize as
  // given.
  auto tile = [](float w, float h) {
    Watermark m;
    m.TileWidth = w;
    m.TileHeight = h;
    return m;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float w, h, scale;
    std::pair<int, int> want;
  };
  // 4097 x 4096 is 16,781,312 pixels, 4,096 over the area limit, though both sides are within
  // 8192.
  const Case cases[] = {
      {100.2f, 50, 1, {101, 50}},                                 // rounded up
      {8192, 1, 1, {8192, 1}},                                    // the largest side
      {8193, 1, 1, {0, 0}},       {4096, 4096, 1, {4096, 4096}},  // exactly 2^24
      {4097, 4096, 1, {0, 0}},    {0, 50, 1, {0, 0}},
      {-10, 50, 1, {0, 0}},       {nan, 50, 1, {0, 0}},
      {100, 50, 0, {0, 0}},       {100, 50, -1, {0, 0}},
      {100, 50, inf, {0, 0}},     {100, 50, nan, {0, 0}},
      {3000, 3000, 4, {0, 0}},  // each side above the limit after scaling
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WatermarkTileSize(tile(c.w, c.h), c.scale), c.want)
        << c.w << " x " << c.h << " at " << c.scale;
  }
}

TEST(WatermarkRulesTest, WeightBuckets) {
  struct Case {
    float relative;
    int want;
  };
  // The thresholds are the same float literals as in watermarkWeight, so equality is exact.
  const Case cases[] = {{0.4f, 700},   {0.35f, 700}, {0.34f, 600}, {0.2f, 600},
                        {0.19f, 500},  {0.1f, 500},  {0.09f, 400}, {0, 400},
                        {-0.19f, 400}, {-0.2f, 300}, {-0.4f, 300}};
  for (const Case& c : cases) EXPECT_EQ(watermarkWeight(c.relative), c.want) << c.relative;
}

TEST(WatermarkRulesTest, SRGBEncoding) {
  // 0.5 and 1 take the power branch, where 1 gives 1.055 - 0.055; 0 and 0.002 lie below 0.0031308.
  EXPECT_NEAR(watermarkSRGB(0.5), 0.735357, 1e-5);
  EXPECT_FLOAT_EQ(watermarkSRGB(0), 0);
  EXPECT_FLOAT_EQ(watermarkSRGB(1), 1);
  EXPECT_NEAR(watermarkSRGB(0.002), 0.02584, 1e-6);  // the linear segment
}

}  // namespace
}  // namespace nodra::platform
