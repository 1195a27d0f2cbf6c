/*
 * Checks icon resampling, the monochrome mask and the colour bitmap against bytes worked out by
 * hand, and resampling also against stb_image_resize. Inputs start as a square of one repeated
 * pixel, in which single pixels are then overwritten; results are read back by column and row.
 * Expected bytes are exact except in the stb comparison, which allows a difference of one because
 * the two sides round at different steps.
 */
#include "nodra/internal/platform/icon.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "nodra/internal/platform/platform.h"

namespace nodra::platform {
namespace {

using Pixel = std::array<uint8_t, 4>;

// Appends p n x n times, so RGBA has exactly the n x n x 4 bytes that Scaled demands of its
// source.
StatusIcon uniformIcon(int64_t n, Pixel p) {
  StatusIcon icon{n, {}, false};
  for (int64_t i = 0; i < n * n; ++i) icon.RGBA.insert(icon.RGBA.end(), p.begin(), p.end());
  return icon;
}

// Does no bounds check: x and y must lie in [0, Size), so the tests assert the output's size
// before reading from it.
Pixel at(const StatusIcon& icon, int64_t x, int64_t y) {
  const uint8_t* p = icon.RGBA.data() + size_t(y * icon.Size + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void put(StatusIcon& icon, int64_t x, int64_t y, Pixel p) {
  std::copy(p.begin(), p.end(), icon.RGBA.begin() + (y * icon.Size + x) * 4);
}

// Enlarging 1 to 16 gives a ratio of 1/16, so the box of each output pixel rounds out to the
// single source pixel [0, 1). Weighing by alpha and dividing again must give the colour back: red
// is (10 x 200 + 100) / 200 = 10.
TEST(StatusIconScaledTest, OnePixelFillsEveryOutputPixel) {
  const StatusIcon out = uniformIcon(1, {10, 20, 30, 200}).Scaled(16);
  ASSERT_EQ(out.Size, 16);
  ASSERT_EQ(out.RGBA.size(), 16u * 16 * 4);
  for (int64_t y = 0; y < 16; ++y) {
    for (int64_t x = 0; x < 16; ++x) ASSERT_EQ(at(out, x, y), (Pixel{10, 20, 30, 200}));
  }
}

// Each 2 x 2 box: two opaque pixels over two transparent white ones, or four
// transparent pixels of different colours.
TEST(StatusIconScaledTest, HalvingWeighsColoursByAlpha) {
  StatusIcon icon = uniformIcon(32, {0, 0, 0, 0});
  // Set so that the test also sees the flag carried over to the scaled icon.
  icon.Template = true;
  for (int64_t y = 0; y < 32; y += 2) {
    for (int64_t x = 0; x < 32; x += 2) {
      // Source columns 0 to 15 become output columns 0 to 7 and hold the half-opaque boxes; the
      // rest become columns 8 to 15 and are wholly transparent. The white pixels of alpha 0 would
      // brighten the result if colours were averaged without their alpha.
      if (x < 16) {
        put(icon, x, y, {200, 100, 0, 255});
        put(icon, x + 1, y, {100, 50, 200, 255});
        put(icon, x, y + 1, {255, 255, 255, 0});
        put(icon, x + 1, y + 1, {255, 255, 255, 0});
      } else {
        put(icon, x, y, {255, 0, 0, 0});
        put(icon, x + 1, y + 1, {0, 255, 9, 0});
      }
    }
  }
  const StatusIcon out = icon.Scaled(16);
  ASSERT_EQ(out.Size, 16);
  EXPECT_TRUE(out.Template);
  // Alpha (510 + 2) / 4; colours (sum of c x 255 + 255) / 510.
  EXPECT_EQ(at(out, 0, 0), (Pixel{150, 75, 100, 128}));
  EXPECT_EQ(at(out, 7, 15), (Pixel{150, 75, 100, 128}));
  // With an alpha sum of 0 there is nothing to divide by, so Scaled leaves the pixel at the zeros
  // it was filled with, and the hidden colours do not come through.
  EXPECT_EQ(at(out, 8, 0), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(at(out, 15, 15), (Pixel{0, 0, 0, 0}));
}

// Ratio 1.5: output row (and column) 0 takes source 0 and 1, 1 takes 1 and 2,
// 2 takes 3 and 4. Red counts rows, green columns.
TEST(StatusIconScaledTest, ThreeHalvesBoxesOverlapByTheirRounding) {
  StatusIcon icon = uniformIcon(24, {0, 0, 0, 255});
  for (int64_t y = 0; y < 24; ++y) {
    for (int64_t x = 0; x < 24; ++x) put(icon, x, y, {uint8_t(y * 10), uint8_t(x * 10), 7, 255});
  }
  const StatusIcon out = icon.Scaled(16);
  // Means of two neighbouring source rows at 10 per row: (0 + 10) / 2, (10 + 20) / 2 and (30 + 40)
  // / 2. Source row 1 counts in both of the first two boxes.
  const uint8_t want[] = {5, 15, 35};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(at(out, 0, i)[0], want[i]);
    EXPECT_EQ(at(out, i, 0)[1], want[i]);
    EXPECT_EQ(at(out, i, i)[2], 7);
  }
}

// Boxes of a million pixels: channel x alpha summed over the box no longer
// fits 32 bits.
TEST(StatusIconScaledTest, WholeIconBoxesKeepAUniformColour) {
  const Pixel colour{200, 150, 100, 255};
  const StatusIcon icon = uniformIcon(1024, colour);
  // Target 3 makes boxes of 342 x 342 pixels, where red alone sums to 342 x 342 x 200 x 255, about
  // 5.97 x 10^9, already above the 32-bit limit of about 4.29 x 10^9.
  for (int64_t target : {1, 3}) {
    SCOPED_TRACE(target);
    const StatusIcon out = icon.Scaled(target);
    ASSERT_EQ(out.Size, target);
    for (int64_t y = 0; y < target; ++y) {
      for (int64_t x = 0; x < target; ++x) EXPECT_EQ(at(out, x, y), colour);
    }
  }
}

// The template flag is set on most of the sources, so a refusal that had already copied it would
// show. The icon of side 1025 has a buffer of the right length, which leaves the side limit as the
// sole reason to refuse it.
TEST(StatusIconScaledTest, InvalidInputGivesTheZeroIcon) {
  StatusIcon templ = uniformIcon(4, {1, 2, 3, 4});
  templ.Template = true;
  StatusIcon zero_size = templ;
  zero_size.Size = 0;
  StatusIcon too_big = uniformIcon(1025, {1, 2, 3, 4});
  StatusIcon short_rgba = templ;
  short_rgba.RGBA.pop_back();
  struct Case {
    const char* name;
    const StatusIcon* icon;
    int64_t target;
  } cases[] = {{"target 0", &templ, 0},       {"target -1", &templ, -1},
               {"size 0", &zero_size, 16},    {"size 1025", &too_big, 16},
               {"short RGBA", &short_rgba, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StatusIcon out = c.icon->Scaled(c.target);
    EXPECT_EQ(out.Size, 0);
    EXPECT_TRUE(out.RGBA.empty());
    EXPECT_FALSE(out.Template);
  }
}

// At integer ratios the alpha-weighted box equals a plain box filter over
// premultiplied pixels (stb_image_resize's), up to rounding.
TEST(StatusIconScaledTest, AgreesWithAPremultipliedBoxFilter) {
  std::mt19937 rng(71);
  for (auto [from, to] : {std::pair{64, 16}, {64, 32}, {96, 32}, {48, 16}, {128, 1}, {20, 20}}) {
    SCOPED_TRACE(testing::Message() << from << " -> " << to);
    StatusIcon icon{from, std::vector<uint8_t>(size_t(from) * from * 4), false};
    for (size_t i = 0; i < icon.RGBA.size(); ++i) {
      icon.RGBA[i] = uint8_t(rng());
      // A quarter of the pixels fully transparent, a quarter opaque.
      if (i % 4 == 3 && rng() % 2 == 0) icon.RGBA[i] = rng() % 2 ? 0 : 255;
    }
    // The stb call is told that its input is premultiplied, so the colours are multiplied by alpha
    // first; adding 127 before dividing by 255 rounds to nearest.
    std::vector<uint8_t> premultiplied = icon.RGBA;
    for (size_t i = 0; i < premultiplied.size(); i += 4) {
      for (int c = 0; c < 3; ++c) {
        premultiplied[i + c] = uint8_t((icon.RGBA[i + c] * icon.RGBA[i + 3] + 127) / 255);
      }
    }
    std::vector<uint8_t> want(size_t(to) * to * 4);
    ASSERT_EQ(stbir_resize_uint8_generic(premultiplied.data(), from, from, from * 4, want.data(), to,
                                         to, to * 4, 4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED,
                                         STBIR_EDGE_CLAMP, STBIR_FILTER_BOX,
                                         STBIR_COLORSPACE_LINEAR, nullptr),
              1);
    const StatusIcon out = icon.Scaled(to);
    ASSERT_EQ(out.RGBA.size(), want.size());
    int worst = 0;
    for (size_t i = 0; i < want.size(); i += 4) {
      // Scaled returns colours that are not premultiplied, so they are multiplied by the output
      // alpha before being compared with stb's. This also makes colours count for little where
      // alpha is small and their rounding error is large.
      const int a = out.RGBA[i + 3];
      worst = std::max(worst, std::abs(a - want[i + 3]));
      for (int c = 0; c < 3; ++c) {
        const int got = (out.RGBA[i + c] * a + 127) / 255;
        worst = std::max(worst, std::abs(got - want[i + c]));
      }
    }
    EXPECT_LE(worst, 1);
  }
}

// Width 16 fits one 16-bit unit; width 17 needs a second, hence 4 bytes per row. The background
// has alpha 1, which must still leave the mask bit at 0.
TEST(IconMaskTest, RowsAreSixteenBitAlignedAndMarkTransparentPixels) {
  struct Case {
    int64_t n;
    size_t stride;
  } cases[] = {{16, 2}, {17, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(iconMaskStride(c.n), c.stride);
    StatusIcon icon = uniformIcon(c.n, {9, 9, 9, 1});
    put(icon, 0, 0, {255, 255, 255, 0});
    put(icon, c.n - 1, 0, {0, 0, 0, 0});
    put(icon, 8, 1, {5, 5, 5, 0});
    const std::vector<uint8_t> mask = iconMask(c.n, icon.RGBA);
    ASSERT_EQ(mask.size(), c.stride * size_t(c.n));
    std::vector<uint8_t> want(mask.size(), 0);
    want[0] |= 0x80;
    // The last pixel of row 0 is bit 0x01 of byte 1 at width 16, but bit 0x80 of byte 2 at width
    // 17.
    want[size_t(c.n - 1) / 8] |= uint8_t(0x80 >> ((c.n - 1) % 8));
    want[c.stride + 1] |= 0x80;
    EXPECT_EQ(mask, want);
  }
  // A 4 x 4 icon needs 64 bytes, so 63 is one short.
  EXPECT_TRUE(iconMask(4, std::vector<uint8_t>(63)).empty());
}

TEST(IconPixelsTest, TransparentPixelsAreZeroAndOthersKeepTheirColour) {
  const std::vector<uint8_t> rgba = {1, 2, 3, 0, 10, 20, 30, 1, 200, 100, 50, 255};
  // Filled with a value absent from the expected bytes, so that a byte left unwritten would show,
  // including in the transparent pixel.
  std::vector<uint8_t> bgra(rgba.size(), 0xEE);
  fillIconPixels(bgra, rgba);
  EXPECT_EQ(bgra, (std::vector<uint8_t>{0, 0, 0, 0, 30, 20, 10, 1, 50, 100, 200, 255}));
}

}  // namespace
}  // namespace nodra::platform
