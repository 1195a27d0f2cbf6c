/*
 * Checks CursorPixels and grabbingCursorPixels against hand-worked values and general properties.
 * Fixed tables pin size, hotspot and the integer premultiplying at factor 1; small images with
 * known colours pin the bilinear filter; seeded random images check that bounds hold over many
 * scales. Most tests build their source through cursorImageOf, then read the returned bytes four
 * at a time with alpha last. The closed hand is turned into text and compared with a drawing.
 */
#include "nodra/internal/platform/cursorpixels.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace nodra::platform {
namespace {

// Wraps the bytes in the shared constant vector that NewCursorImage is given. A refused image is
// recorded as a failure here and comes back as null.
std::shared_ptr<const gfx::CursorImage> cursorImageOf(int64_t w, int64_t h, int64_t hx, int64_t hy,
                                                      std::vector<uint8_t> bgra, float scale) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(bgra));
  auto image = gfx::NewCursorImage(w, h, hx, hy, bytes, scale);
  EXPECT_TRUE(image.has_value());
  return image.value_or(nullptr);
}

// The C++ standard fixes the sequence of mt19937 for a given seed, so a failing case can be
// repeated with the same bytes; the cast keeps the low eight bits of each draw.
std::vector<uint8_t> randomCursorBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (uint8_t& b : out) b = uint8_t(rng());
  return out;
}

TEST(CursorPixelsTest, SizeAndHotspotFollowTheScaleFactor) {
  struct Case {
    const char* name;
    int64_t w, h, hx, hy;
    float image_scale, target;
    int64_t want_w, want_h, want_hx, want_hy;
    bool copied;  // the pixels stay as they are
  };
  // In the last row the factor is 1.5 / 2 = 0.75: the width is 15, the height 7.5 rounds to 8, and
  // the hotspot is 19.5 * 0.75 = 14.625, cut to 14, and 9.5 * 0.75 = 7.125, cut to 7.
  const Case cases[] = {
      {"scale 2 on scale 1", 32, 32, 9, 20, 2, 1, 16, 16, 4, 10, false},
      {"one pixel at 0.4", 1, 1, 0, 0, 1, 0.4f, 1, 1, 0, 0, false},
      {"1.0005 counts as 1", 5, 3, 4, 2, 1, 1.0005f, 5, 3, 4, 2, true},
      {"0.9995 counts as 1", 5, 3, 4, 2, 1, 0.9995f, 5, 3, 4, 2, true},
      {"target 0", 4, 4, 1, 1, 2, 0, 4, 4, 1, 1, true},
      {"negative target", 4, 4, 1, 1, 1, -1, 4, 4, 1, 1, true},
      {"halves round away from zero", 3, 5, 2, 0, 1, 1.5f, 5, 8, 3, 0, false},
      {"scale 1 on scale 2", 6, 2, 5, 1, 1, 2, 12, 4, 11, 3, false},
      {"scale 2 on scale 1.5", 20, 10, 19, 9, 2, 1.5f, 15, 8, 14, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = randomCursorBytes(size_t(c.w * c.h * 4), 7);
    // The helper takes its bytes by value, so the local vector stays intact for the comparison at
    // the end of the loop.
    auto image = cursorImageOf(c.w, c.h, c.hx, c.hy, bytes, c.image_scale);
    ScaledCursor got = CursorPixels(*image, false, c.target);
    EXPECT_EQ(got.Width, c.want_w);
    EXPECT_EQ(got.Height, c.want_h);
    EXPECT_EQ(got.HotX, c.want_hx);
    EXPECT_EQ(got.HotY, c.want_hy);
    ASSERT_EQ(got.Pixels.size(), size_t(c.want_w * c.want_h * 4));
    if (c.copied) {
      EXPECT_EQ(got.Pixels, bytes);
    }
  }
}

TEST(CursorPixelsTest, PremultiplyingAtFactorOneRoundsAndKeepsAlpha) {
  // (value, alpha) -> (value * alpha + 127) / 255.
  struct Case {
    uint8_t value, alpha, want;
  };
  // Value 1 at alpha 128 gives 255 / 255 = 1, while alpha 127 gives 254 / 255 = 0, which pins the
  // rounding threshold. 100 at 51 gives 5227 / 255, cut to 20.
  const Case cases[] = {{255, 128, 128}, {1, 128, 1},     {1, 127, 0},   {200, 0, 0},
                        {255, 255, 255}, {128, 255, 128}, {100, 51, 20}, {3, 170, 2}};
  std::vector<uint8_t> bytes;
  for (const Case& c : cases) bytes.insert(bytes.end(), {c.value, c.value, c.value, c.alpha});
  // Each case becomes one pixel of a single row. Image scale and target are both 1, so the copying
  // path runs and pixel i answers for case i.
  auto image = cursorImageOf(int64_t(std::size(cases)), 1, 0, 0, bytes, 1);
  ScaledCursor got = CursorPixels(*image, true, 1);
  ASSERT_EQ(got.Pixels.size(), bytes.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << int(cases[i].value) << " at alpha " << int(cases[i].alpha));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(got.Pixels[i * 4 + c], cases[i].want);
    EXPECT_EQ(got.Pixels[i * 4 + 3], cases[i].alpha);
  }
}

TEST(CursorPixelsTest, BilinearFilterWeighsTheFourNearestPixels) {
  // Black and white, doubled: the outer pixels clamp to the edges, the
  // inner ones lie a quarter and three quarters of the way.
  auto image = cursorImageOf(2, 1, 0, 0, {0, 0, 0, 255, 255, 255, 255, 255}, 1);
  ScaledCursor got = CursorPixels(*image, false, 2);
  ASSERT_EQ(got.Width, 4);
  ASSERT_EQ(got.Height, 2);
  // Output pixel 1 samples at 1.5 / 2 - 0.5 = 0.25, so 63.75 rounds to 64; pixel 2 samples at
  // 0.75, so 191.25 rounds to 191. Both output rows clamp to the one source row and must be equal.
  const uint8_t want[4] = {0, 64, 191, 255};
  for (int row = 0; row < 2; ++row) {
    for (int j = 0; j < 4; ++j) {
      SCOPED_TRACE(testing::Message() << "pixel " << j << " of row " << row);
      const uint8_t* p = got.Pixels.data() + (row * 4 + j) * 4;
      EXPECT_EQ(p[0], want[j]);
      EXPECT_EQ(p[2], want[j]);
      EXPECT_EQ(p[3], 255);
    }
  }
}

// Opaque white beside transparent black: wherever the scaled image has
// any alpha its colour stays white (straight alpha), or equals its alpha
// (premultiplied); the transparent pixels' black never bleeds in.
TEST(CursorPixelsTest, TransparentPixelsNeverDarkenAnOpaqueEdge) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      // Columns 0 to 2 are opaque white and 3 to 5 are zero in every channel, so the only edge
      // runs between columns 2 and 3.
      uint8_t v = x < 3 ? 255 : 0;
      bytes.insert(bytes.end(), {v, v, v, v});
    }
  }
  auto image = cursorImageOf(6, 6, 0, 0, bytes, 1);
  for (float target : {0.5f, 0.75f, 1.3f, 2.0f, 3.0f}) {
    for (bool premultiply : {false, true}) {
      SCOPED_TRACE(testing::Message() << "factor " << target << " premultiplied " << premultiply);
      ScaledCursor got = CursorPixels(*image, premultiply, target);
      // Counts the pixels of in-between alpha, as the colour checks alone would also pass on an
      // image with a hard edge.
      int partial = 0;
      for (size_t i = 0; i < got.Pixels.size(); i += 4) {
        uint8_t alpha = got.Pixels[i + 3];
        // A pixel with no alpha may hold black, so its colour says nothing about the edge.
        if (alpha == 0) continue;
        if (alpha < 255) ++partial;
        for (int c = 0; c < 3; ++c) {
          if (premultiply) {
            // Colour and alpha reach nearly the same sum by different floating-point steps, so
            // close to a half they may round to neighbouring values.
            EXPECT_NEAR(got.Pixels[i + c], alpha, 1) << "pixel " << i / 4;
          } else {
            EXPECT_EQ(got.Pixels[i + c], 255) << "pixel " << i / 4;
          }
        }
      }
      if (target != 0.5f) {
        EXPECT_GT(partial, 0);  // the edge was really filtered
      }
    }
  }
}

TEST(CursorPixelsTest, TheHotspotStaysInsideAndTheBytesMatchTheSize) {
  std::mt19937 rng(42);
  for (int round = 0; round < 300; ++round) {
    // Sizes run from 1 to 40 and the hotspot is drawn inside the image. Image scales run from 0.5
    // to 2.25 and targets from 0.25 to 4.246, so the factors both shrink and enlarge.
    int64_t w = 1 + int64_t(rng() % 40), h = 1 + int64_t(rng() % 40);
    int64_t hx = int64_t(rng() % uint32_t(w)), hy = int64_t(rng() % uint32_t(h));
    float image_scale = 0.5f + float(rng() % 8) / 4;
    float target = 0.25f + float(rng() % 1000) / 250;
    auto image = cursorImageOf(w, h, hx, hy, randomCursorBytes(size_t(w * h * 4), uint32_t(round)),
                               image_scale);
    // Even rounds ask for premultiplied output and odd ones for straight alpha.
    ScaledCursor got = CursorPixels(*image, round % 2 == 0, target);
    SCOPED_TRACE(testing::Message() << w << "x" << h << " hotspot " << hx << "," << hy << " scale "
                                    << image_scale << " on " << target);
    EXPECT_GE(got.Width, 1);
    EXPECT_GE(got.Height, 1);
    EXPECT_GE(got.HotX, 0);
    EXPECT_LT(got.HotX, got.Width);
    EXPECT_GE(got.HotY, 0);
    EXPECT_LT(got.HotY, got.Height);
    EXPECT_EQ(got.Pixels.size(), size_t(got.Width * got.Height * 4));
  }
}

TEST(GrabbingCursorTest, PixelsMatchTheClosedHand) {
  // W white, K opaque black, . transparent.
  const char* const want[16] = {
      "................", ".....KK.........", "....KWWK........", "...KWWWWK.......",
      "...KWWWWK.......", "...KWWWWKKKKK...", "..KWWWWWWWWWWK..", "..KWWWWWWWWWWK..",
      "..KWWWWWWWWWWK..", "...KWWWWWWWWWK..", "...KWWWWWWWWWK..", "....KWWWWWWWK...",
      ".....KWWWWWWK...", ".....KWWWWWWK...", "......KKKKKK....", "................",
  };
  auto got = grabbingCursorPixels();
  for (int r = 0; r < 16; ++r) {
    std::string row;
    for (int c = 0; c < 16; ++c) {
      const uint8_t* p = got.data() + (r * 16 + c) * 4;
      std::array<uint8_t, 4> px{p[0], p[1], p[2], p[3]};
      if (px == std::array<uint8_t, 4>{255, 255, 255, 255}) {
        row += 'W';
      } else if (px == std::array<uint8_t, 4>{0, 0, 0, 255}) {
        row += 'K';
      } else if (px == std::array<uint8_t, 4>{0, 0, 0, 0}) {
        row += '.';
      } else {
        // Any other byte pattern, such as white with partial alpha, becomes a mark that the
        // drawing never uses, so the row comparison fails.
        row += '?';
      }
    }
    EXPECT_EQ(row, want[r]) << "row " << r;
  }
  // The hotspot is white, under the top span's right pixel.
  EXPECT_EQ(want[kGrabbingHotY][kGrabbingHotX], 'W');
  // Reading the drawing is enough here, because the loop above has compared each of its rows with
  // the real pixels.
  EXPECT_EQ(want[kGrabbingHotY - 1][kGrabbingHotX], 'W');
}

}  // namespace
}  // namespace nodra::platform
