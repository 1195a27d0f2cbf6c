/*
 * Tests the bitmap label code from the weights up: the area spans, the texture size and its
 * staleness, the resampler, then the scratch helpers. The resampler is checked by hand-computed
 * averages, by a slow double-precision reference and by images scaled with ImageMagick. Inputs are
 * mostly given padded rows filled with a marker value, so that code which ignores the stride
 * changes the result. The ImageMagick test needs a fixture directory named by an environment
 * variable; the others build their data in memory.
 */
#include "nodra/internal/platform/bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/testutil/pgm.h"

namespace nodra::platform {
namespace {

// A label with tightly packed rows (bw × 4 bytes) and no pixels attached, which is enough for the
// size functions.
TextLabel BitmapLabel(float x, float y, float w, float h, int64_t bw, int64_t bh) {
  TextLabel l;
  l.X = x;
  l.Y = y;
  l.Width = w;
  l.Height = h;
  l.BitmapWidth = bw;
  l.BitmapHeight = bh;
  l.BitmapStride = bw * 4;
  return l;
}

// With r = 1.5 the two output pixels cover 0 to 1.5 and 1.5 to 3, so source pixel 1 belongs to
// both spans, half to each.
TEST(AreaWeightsTest, ThreeToTwo) {
  const std::vector<areaSpan> s = areaWeights(3, 2);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].first, 0);
  EXPECT_EQ(s[0].last, 1);
  EXPECT_EQ(s[1].first, 1);
  EXPECT_EQ(s[1].last, 2);
  // scale is 2/3: a whole source pixel weighs 2/3 × 1, the shared one 2/3 × 0.5 = 1/3.
  EXPECT_FLOAT_EQ(s[0].weight(0), 2.0f / 3);
  EXPECT_FLOAT_EQ(s[0].weight(1), 1.0f / 3);
  EXPECT_FLOAT_EQ(s[1].weight(1), 1.0f / 3);
  EXPECT_FLOAT_EQ(s[1].weight(2), 2.0f / 3);
}

// Every output pixel's weights sum to 1 and every source pixel is covered
// exactly once in all, for sizes that do and do not divide.
TEST(AreaWeightsTest, WeightsPartitionTheSource) {
  // Equal sizes, whole-number ratios, uneven ratios, a reduction by one pixel and a reduction to a
  // single pixel.
  const int64_t sizes[][2] = {{1, 1}, {5, 5}, {4, 2}, {7, 3}, {1000, 999}, {1024, 300}, {3, 1}};
  for (const auto& [n, m] : sizes) {
    SCOPED_TRACE(testing::Message() << n << " -> " << m);
    const std::vector<areaSpan> spans = areaWeights(n, m);
    ASSERT_EQ(spans.size(), static_cast<size_t>(m));
    std::vector<double> cover(static_cast<size_t>(n), 0.0);
    for (const areaSpan& s : spans) {
      // These bounds come first because the loop below uses k as an index into cover.
      ASSERT_GE(s.first, 0);
      ASSERT_LE(s.first, s.last);
      ASSERT_LT(s.last, n);
      double sum = 0;
      for (int64_t k = s.first; k <= s.last; ++k) {
        sum += s.weight(k);
        // Dividing by scale turns the weight back into the covered fraction of source pixel k.
        // Over all the spans these fractions must add up to 1: less means a gap, more means an
        // overlap.
        cover[static_cast<size_t>(k)] += s.weight(k) / s.scale;
      }
      EXPECT_NEAR(sum, 1.0, 1e-5);
    }
    for (size_t k = 0; k < cover.size(); ++k) EXPECT_NEAR(cover[k], 1.0, 1e-4) << "source " << k;
  }
}

TEST(BitmapTextureTest, Extent) {
  struct Case {
    const char* name;
    TextLabel label;
    float scale;
    BitmapExtent want;
  };
  // The extent follows the screen only if neither side exceeds the bitmap: 100 x 60 is taken, 120
  // x 60 is not. The scaled case is 40 × 1.5 = 60. The offset case runs from 0.4 to 50.4 and must
  // still be 50 wide.
  const Case cases[] = {
      {"halved", BitmapLabel(0, 0, 50, 50, 100, 100), 1, {50, 50}},
      {"enlarged keeps the bitmap", BitmapLabel(0, 0, 200, 200, 100, 100), 1, {100, 100}},
      {"rows only", BitmapLabel(0, 0, 100, 60, 100, 100), 1, {100, 60}},
      {"at scale", BitmapLabel(0, 0, 40, 40, 100, 100), 1.5f, {60, 60}},
      {"exact size", BitmapLabel(0, 0, 100, 100, 100, 100), 1, {100, 100}},
      {"larger one way", BitmapLabel(0, 0, 120, 60, 100, 100), 1, {100, 100}},
      {"empty on screen", BitmapLabel(0, 0, 0, 50, 100, 100), 1, {100, 100}},
      {"offset rounding", BitmapLabel(0.4f, 0.4f, 50, 50, 100, 100), 1, {50, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BitmapTextureExtent(c.scale, c.label), c.want);
  }
}

// Both edges of the band are tried on a texture of 50. A need of 60 is more than it has; 26 keeps
// it, since 50 is below 52; 25 drops it, since 50 is exactly twice that.
TEST(BitmapTextureTest, StaleOutsideTheFactorOfTwoBand) {
  struct Case {
    float side;  // label size on screen; the bitmap is 100 x 100
    bool stale;
  };
  // The texture is 50 x 50.
  const Case cases[] = {{50, false}, {60, true}, {26, false}, {25, true}, {10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    EXPECT_EQ(BitmapTextureStale(50, 50, 1, BitmapLabel(0, 0, c.side, c.side, 100, 100)), c.stale);
  }
  // One axis alone makes it stale.
  EXPECT_TRUE(BitmapTextureStale(50, 100, 1, BitmapLabel(0, 0, 50, 50, 100, 100)));
  // Doubling INT64_MAX would overflow in 64 bits; an equal size must still count as suitable.
  EXPECT_FALSE(extentStale({INT64_MAX, INT64_MAX}, {INT64_MAX, INT64_MAX}));
}

// sw x sh pixels, each channel its own pattern, rows padded to `stride`.
std::vector<uint8_t> Pattern(int64_t sw, int64_t sh, int64_t stride, uint32_t seed) {
  // The output of std::mt19937 is fixed by the C++ standard, so a seed gives the same pixels on
  // each platform and a failure can be repeated.
  std::mt19937 rng(seed);
  // Padding bytes keep the value 0xEE, since the loops write only the first sw × 4 bytes of a row.
  std::vector<uint8_t> px(static_cast<size_t>(stride * sh), 0xEE);
  for (int64_t y = 0; y < sh; ++y)
    for (int64_t x = 0; x < sw * 4; ++x) px[static_cast<size_t>(y * stride + x)] = rng() & 0xFF;
  return px;
}

TEST(ResampleTest, TwoByTwoAverages) {
  // 4 x 2 pixels with padded rows, halved to 2 x 1.
  const int64_t stride = 4 * 4 + 8;
  std::vector<uint8_t> px(stride * 2, 0xFF);  // padding must not leak in
  const uint8_t values[2][4][4] = {
      {{0, 10, 20, 255}, {2, 30, 40, 255}, {100, 0, 0, 0}, {200, 0, 0, 0}},
      {{4, 50, 60, 255}, {6, 70, 80, 255}, {101, 1, 0, 0}, {0, 0, 0, 0}},
  };
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c) px[y * stride + x * 4 + c] = values[y][x][c];
  // Both axes halve, so each output pixel is the plain mean of a 2 x 2 block. The right block's
  // sums of 401 and 1 give 100.25 and 0.25, which round down to 100 and 0.
  const auto out = ResampleBGRA(px, stride, 4, 2, 2, 1);
  ASSERT_TRUE(out);
  // (0+2+4+6)/4 = 3; (10+30+50+70)/4 = 40; 50; 255 | 401/4 = 100.25; 0.25; 0; 0
  EXPECT_EQ(*out, (std::vector<uint8_t>{3, 40, 50, 255, 100, 0, 0, 0}));
}

// At equal sizes every span is one source pixel of weight 1, so the bytes must come back
// unchanged. Only the row length differs: 24 bytes in, 20 out.
TEST(ResampleTest, SameSizeCopiesWithoutPadding) {
  const std::vector<uint8_t> px = Pattern(5, 3, 24, 7);
  const auto out = ResampleBGRA(px, 24, 5, 3, 5, 3);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 5u * 3 * 4);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ((*out)[y * 20 + x], px[y * 24 + x]) << y << "," << x;
}

TEST(ResampleTest, RefusesWhatItCannotDo) {
  const std::vector<uint8_t> px(4 * 4 * 4);  // exactly 4 x 4
  struct Case {
    const char* name;
    size_t bytes;
    int64_t stride, sw, sh, dw, dh;
    bool ok;
  };
  // Each refused case breaks one condition of the accepted first one: 63 bytes where 64 are
  // needed, a stride of 15 under a row of 16, a target wider than the source or empty, and a
  // stride that overflows when multiplied by the 3 rows above the last.
  const Case cases[] = {
      {"exact payload", px.size(), 16, 4, 4, 2, 2, true},
      {"last row needs no padding", 16 * 3 + 16, 32, 4, 2, 2, 2, true},
      {"one byte short", px.size() - 1, 16, 4, 4, 2, 2, false},
      {"stride too small", px.size(), 15, 4, 4, 2, 2, false},
      {"enlarging", px.size(), 16, 4, 4, 5, 2, false},
      {"zero width", px.size(), 16, 4, 4, 0, 2, false},
      {"zero height", px.size(), 16, 4, 4, 2, 0, false},
      {"overflowing stride", px.size(), INT64_MAX / 2, 4, 4, 2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Shortens the view, not the vector, so c.bytes may not exceed px.size().
    const std::span<const uint8_t> bytes(px.data(), c.bytes);
    EXPECT_EQ(ResampleBGRA(bytes, c.stride, c.sw, c.sh, c.dw, c.dh).has_value(), c.ok);
  }
}

// The filter against the area average computed independently in double
// precision (overlap of each source pixel with the output pixel's box).
TEST(ResampleTest, MatchesDoublePrecisionAreaAverage) {
  // The sizes include one that leaves the rows alone (17 to 17) and reduces only the columns.
  const int64_t sizes[][4] = {{7, 5, 3, 2}, {10, 10, 9, 4}, {33, 17, 10, 17}, {64, 48, 21, 13}};
  for (const auto& [sw, sh, dw, dh] : sizes) {
    SCOPED_TRACE(testing::Message() << sw << "x" << sh << " -> " << dw << "x" << dh);
    const int64_t stride = sw * 4 + 4;
    const std::vector<uint8_t> px = Pattern(sw, sh, stride, static_cast<uint32_t>(sw * 31 + dw));
    const auto out = ResampleBGRA(px, stride, sw, sh, dw, dh);
    ASSERT_TRUE(out);
    const double rx = double(sw) / double(dw), ry = double(sh) / double(dh);
    // The length shared by two intervals; the max turns the negative result for disjoint ones into
    // 0.
    const auto overlap = [](double a0, double a1, double b0, double b1) {
      return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
    };
    double worst = 0;
    for (int64_t i = 0; i < dh; ++i)
      for (int64_t j = 0; j < dw; ++j)
        for (int c = 0; c < 4; ++c) {
          double sum = 0;
          for (int64_t y = 0; y < sh; ++y) {
            const double wy = overlap(i * ry, (i + 1) * ry, double(y), double(y + 1));
            if (wy == 0) continue;
            for (int64_t x = 0; x < sw; ++x) {
              const double wx = overlap(j * rx, (j + 1) * rx, double(x), double(x + 1));
              sum += wx * wy * px[static_cast<size_t>(y * stride + x * 4 + c)];
            }
          }
          // The box covers rx × ry source pixels, so dividing the weighted sum by that area gives
          // the mean. It is left unrounded.
          const double want = sum / (rx * ry);
          const int got = (*out)[static_cast<size_t>((i * dw + j) * 4 + c)];
          worst = std::max(worst, std::abs(got - want));
        }
    // Rounding to a byte alone can differ from the exact mean by 0.5; the rest of the level leaves
    // room for the filter's float sums.
    EXPECT_LE(worst, 1.0);
  }
}

TEST(ScratchTest, BindSizes) {
  // A fresh target, then growing one side, then a size that fits.
  EXPECT_EQ(BindSize(0, 0, 100, 20), (ScratchSize{256, 32, false}));
  // Each side is decided on its own: the width grows to 300, while the height stays at 32 although
  // only 10 is asked for.
  EXPECT_EQ(BindSize(256, 32, 300, 10), (ScratchSize{300, 32, false}));
  EXPECT_EQ(BindSize(300, 32, 200, 30), (ScratchSize{300, 32, true}));
  EXPECT_EQ(BindSize(300, 32, 10, 40), (ScratchSize{300, 40, false}));
}

// Coverage of four pixels as a white-on-black drawing leaves it; the dark
// pass (black on white) leaves 255 minus it. Blue, green and red differ as
// subpixel text does.
struct Drawing {
  std::vector<uint8_t> bright, dark;
  // Listed in memory order: blue, green, red. The last pixel has three different values, so
  // swapped channels would show.
  static constexpr uint8_t kCoverage[4][3] = {{0, 0, 0}, {128, 128, 128}, {255, 255, 255},
                                              {50, 100, 200}};
  Drawing() {
    // One padding pixel per row and an unused first row, so that offsets and
    // strides are exercised.
    bright.assign(2 * 5 * 4, 0x11);
    dark.assign(2 * 5 * 4, 0x11);
    for (int i = 0; i < 4; ++i)
      for (int c = 0; c < 3; ++c) {
        // Offset 20 is the start of the second row (5 pixels × 4 bytes). Alpha bytes, the fifth
        // pixel and the first row keep 0x11.
        bright[20 + i * 4 + c] = kCoverage[i][c];
        dark[20 + i * 4 + c] = static_cast<uint8_t>(255 - kCoverage[i][c]);
      }
  }
  // The views point into this object's vectors, so the Drawing must outlive them.
  PixelView Bright() { return {bright.data(), 5, 2, 20}; }
  PixelView Dark() { return {dark.data(), 5, 2, 20}; }
};

TEST(ScratchTest, CoverageOfWhiteBlackAndRedText) {
  // Both kinds of drawing must give back kCoverage itself. The alpha flag is off for
  // coverageOfChannels, which does not write alpha.
  const auto expect_coverage = [](const std::vector<uint8_t>& out, bool alpha) {
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const auto& c = Drawing::kCoverage[i];
      EXPECT_EQ(out[i * 4 + 0], c[0]);
      EXPECT_EQ(out[i * 4 + 1], c[1]);
      EXPECT_EQ(out[i * 4 + 2], c[2]);
      if (alpha) {
        EXPECT_EQ(out[i * 4 + 3], (77 * c[2] + 151 * c[1] + 28 * c[0] + 128) >> 8);
      }
    }
  };
  Drawing d;
  {
    SCOPED_TRACE("white text, one bright pass");
    std::vector<uint8_t> out(16);
    // Starting at y = 1 skips the unused first row; a width of 4 leaves out the padding pixel.
    coverageOfPixelsIn(out, d.Bright(), 0, 1, 4, 1, true);
    expect_coverage(out, true);
    EXPECT_EQ(out[15], 125);  // (77 × 200 + 151 × 100 + 28 × 50 + 128) >> 8
  }
  {
    SCOPED_TRACE("black text, one dark pass");
    std::vector<uint8_t> out(16);
    // The dark drawing holds 255 − coverage and bright = false inverts it again, so the expected
    // values are those of the white text.
    coverageOfPixelsIn(out, d.Dark(), 0, 1, 4, 1, false);
    expect_coverage(out, true);
  }
  {
    SCOPED_TRACE("red text: red from the bright pass, blue and green from the dark one");
    // 0x77 marks bytes not yet written, which shows what each pass leaves alone.
    std::vector<uint8_t> out(16, 0x77);
    // coverageOfChannels takes no offset, so the view itself begins at the second row; its stride
    // remains the full 20 bytes.
    const PixelView bright{d.bright.data() + 20, 4, 1, 20};
    const PixelView dark{d.dark.data() + 20, 4, 1, 20};
    // Only the red flag equals bright = true, so this pass writes red alone. The next one, with
    // bright = false, matches blue and green.
    coverageOfChannels(out, bright, 4, 1, true, false, false, true);
    EXPECT_EQ(out[1], 0x77);  // green not yet written
    coverageOfChannels(out, dark, 4, 1, false, false, false, true);
    expect_coverage(out, false);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i * 4 + 3], 0x77);  // alpha left alone
  }
}

TEST(ScratchTest, FillIn) {
  std::vector<uint8_t> px(3 * 2 * 4, 0);
  // Columns 1 to 6 are cut to 1 to 3, which leaves two pixels in the first row. They are stored as
  // blue 0, green 0.5 × 255 + 0.5 = 128, red 255 and alpha 2.0 clamped to 255.
  fillIn({px.data(), 3, 2, 12}, 1, 0, 5, 1, 1.0f, 0.5f, 0.0f, 2.0f);  // clipped at the right
  EXPECT_EQ(px, (std::vector<uint8_t>{0, 0, 0, 0, 0, 128, 255, 255, 0, 128, 255, 255,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// ---- Against ImageMagick ----

using support::testutil::GrayImage;
using support::testutil::ReadPGM;

// ResampleBGRA against ImageMagick's exact box average (convert -scale WxH!)
// of four gray images, one per channel, packed into one BGRA bitmap whose
// rows carry padding: every channel within one level.
TEST(ResampleTest, MatchesImageMagickPerChannel) {
  const auto dir = support::testutil::FixtureDir("KAVRI_MAGICK_SCALE");
  // Without the images the test fails instead of being skipped, so a run outside ctest cannot pass
  // unnoticed.
  ASSERT_TRUE(dir) << "KAVRI_MAGICK_SCALE is not set: run the test through ctest, whose "
                      "magick-scale-images fixture writes the images";
  struct Case {
    const char* source;
    const char* target;
  };
  // Besides ordinary reductions: nearly equal sizes, where output pixels straddle source pixels,
  // one axis left alone, and the whole image averaged into one pixel.
  const Case cases[] = {{"41x29", "17x11"}, {"41x29", "40x28"}, {"41x29", "41x3"},
                        {"41x29", "1x1"},   {"100x6", "99x5"},  {"100x6", "3x6"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " to " + c.target);
    GrayImage src[4], want[4];
    for (int ch = 0; ch < 4; ++ch) {
      // Gives names such as 41x29-0.pgm for a source and 41x29-0-17x11.pgm for its scaled form.
      const std::string base = *dir + "/" + c.source + "-" + std::to_string(ch);
      auto s = ReadPGM(base + ".pgm");
      auto w = ReadPGM(base + "-" + c.target + ".pgm");
      ASSERT_TRUE(s && w) << base << " to " << c.target;
      src[ch] = std::move(*s);
      want[ch] = std::move(*w);
    }
    // The size of channel 0 stands for all four, so the images of one case must have equal
    // dimensions.
    const int64_t sw = src[0].width, sh = src[0].height;
    const int64_t stride = sw * 4 + 12;
    std::vector<uint8_t> bgra(static_cast<size_t>(stride * sh), 0xEE);
    for (int64_t y = 0; y < sh; ++y) {
      for (int64_t x = 0; x < sw; ++x) {
        for (int ch = 0; ch < 4; ++ch) {
          bgra[static_cast<size_t>(y * stride + x * 4 + ch)] =
              src[ch].px[static_cast<size_t>(y * sw + x)];
        }
      }
    }
    const int64_t dw = want[0].width, dh = want[0].height;
    const auto got = ResampleBGRA(bgra, stride, sw, sh, dw, dh);
    ASSERT_TRUE(got.has_value());
    int bad = 0;
    // The result has no padding, so one running index addresses the same pixel in it and in the
    // gray images.
    for (int64_t i = 0; i < dw * dh; ++i) {
      for (int ch = 0; ch < 4; ++ch) {
        const int g = (*got)[static_cast<size_t>(i * 4 + ch)];
        const int w = want[ch].px[static_cast<size_t>(i)];
        // bad++ runs only for a mismatch, because && stops at a failed first test. All mismatches
        // are counted, but only the first five are printed.
        if (std::abs(g - w) > 1 && bad++ < 5) {
          ADD_FAILURE() << "pixel " << i % dw << "," << i / dw << " channel " << ch << ": got "
                        << g << ", ImageMagick " << w;
        }
      }
    }
    EXPECT_EQ(bad, 0);
  }
}

}  // namespace
}  // namespace nodra::platform
