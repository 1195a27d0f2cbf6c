/*
 * Checks the icon pixel functions on small made-up buffers and the path rules on a table of
 * spellings. The pixel tests choose source values that show where each output byte came from:
 * non-zero colours for the mask, and each pixel's own coordinates for the scaling. Expected values
 * are written out or worked out from the source, so a change in rounding, bit order or row stride
 * shows up as a wrong byte.
 */
#include "nodra/internal/platform/file_icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nodra::platform {
namespace {

TEST(FileIconPixelsTest, AlphaIsFoundAnywhereAndPremultipliesTruncating) {
  // Four pixels with alpha 128, 1, 0 and 255. In the second, 100 x 1 / 255 truncates to 0; in the
  // last, full alpha leaves the colours as they are.
  std::vector<uint8_t> px = {255, 255, 255, 128, 100, 50, 3, 1, 9, 9, 9, 0, 200, 100, 51, 255};
  ASSERT_TRUE(iconHasAlpha(px));
  premultiplyIcon(px);
  EXPECT_EQ(px, (std::vector<uint8_t>{128, 128, 128, 128, 0, 0, 0, 1, 0, 0, 0, 0, 200, 100, 51,
                                      255}));
  // Nine pixels with non-zero colours and alpha 0: the colour bytes must not count as alpha, and
  // then the very last byte alone must be enough.
  std::vector<uint8_t> last_only(4 * 9, 7);
  for (size_t i = 3; i < last_only.size(); i += 4) last_only[i] = 0;
  EXPECT_FALSE(iconHasAlpha(last_only));
  last_only.back() = 1;
  EXPECT_TRUE(iconHasAlpha(last_only));
}

// A 33-pixel-wide icon without alpha: mask rows of 8 bytes, the corners
// marked (the top right corner in the second word of its row).
TEST(FileIconPixelsTest, TheMaskClearsMarkedPixelsAndMakesTheRestOpaque) {
  const int w = 33, h = 3;
  ASSERT_EQ(fileIconMaskStride(w), 8u);
  ASSERT_EQ(fileIconMaskStride(32), 4u);
  std::vector<uint8_t> px(size_t(w) * h * 4);
  // Colours run from 1 to 251 and are never 0, so a cleared pixel cannot be mistaken for an
  // untouched one. Alpha starts at 0, so the 255 expected later must have been written by
  // applyIconMask.
  for (size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 0 : uint8_t(i % 251 + 1);
  const std::vector<uint8_t> source = px;
  std::vector<uint8_t> mask(fileIconMaskStride(w) * h, 0);
  // For x = 32 this sets 0x80 in byte 4 of the row, the first bit of the second 32-bit word.
  auto mark = [&](int x, int y) { mask[size_t(y) * 8 + x / 8] |= uint8_t(0x80 >> (x % 8)); };
  mark(0, 0);
  mark(w - 1, 0);
  mark(0, h - 1);
  mark(w - 1, h - 1);
  applyIconMask(px, w, h, mask);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      const size_t i = (size_t(y) * w + x) * 4;
      const bool corner = (x == 0 || x == w - 1) && (y == 0 || y == h - 1);
      if (corner) {
        EXPECT_EQ(px[i] | px[i + 1] | px[i + 2] | px[i + 3], 0);
      } else {
        EXPECT_EQ(px[i], source[i]);
        EXPECT_EQ(px[i + 2], source[i + 2]);
        EXPECT_EQ(px[i + 3], 255);
      }
    }
  }
  // With an empty mask even the corners become opaque and keep their colours.
  std::vector<uint8_t> unmasked = source;
  applyIconMask(unmasked, w, h, {});
  for (size_t i = 0; i < unmasked.size(); ++i) {
    ASSERT_EQ(unmasked[i], i % 4 == 3 ? 255 : source[i]) << i;
  }
}

// Pixel (x, y) of a w x h source holds x, y, 1, 255.
std::vector<uint8_t> coordinates(int w, int h) {
  std::vector<uint8_t> px;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) px.insert(px.end(), {uint8_t(x), uint8_t(y), 1, 255});
  }
  return px;
}

TEST(FileIconPixelsTest, NearestNeighbourDoublesAndDrops) {
  struct Case {
    // From 48 to 32, targets 0 to 5 take 0, 1.5, 3, 4.5, 6 and 7.5 cut down to whole numbers, so
    // every third source row is dropped.
    int from, to;
    std::vector<int> source_of;  // the source row (and column) of targets 0, 1, 2, ...
  } cases[] = {{32, 64, {0, 0, 1, 1, 2, 2}}, {48, 32, {0, 1, 3, 4, 6, 7}}, {32, 16, {0, 2, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    const std::vector<uint8_t> out = scaleIconNearest(coordinates(c.from, c.from), c.from, c.from,
                                                      c.to);
    ASSERT_EQ(out.size(), size_t(c.to) * c.to * 4);
    for (size_t j = 0; j < c.source_of.size(); ++j) {
      for (size_t k = 0; k < c.source_of.size(); ++k) {
        const uint8_t* p = out.data() + (j * c.to + k) * 4;
        // Byte 0 holds the source column and byte 1 the source row, so swapped axes would fail
        // here.
        EXPECT_EQ(p[0], c.source_of[k]) << j << "," << k;
        EXPECT_EQ(p[1], c.source_of[j]) << j << "," << k;
      }
    }
    // The lists cover only the first targets, so the far corner is checked by formula: from 48 to
    // 32 it takes 31 x 48 / 32 = 46, inside the source.
    const uint8_t* last = out.data() + out.size() - 4;
    EXPECT_EQ(last[0], (c.to - 1) * c.from / c.to);
  }
}

// The cases include near misses: "\\?\C:x.txt" lacks the backslash after the colon and so stays
// name-only, while "\\?\e:\" passes and gives its letter in upper case. Forward and mixed slashes
// count as separators too.
TEST(FileIconLookupTest, NetworkAndDevicePathsAreAskedByNameOnly) {
  struct Case {
    std::string path;
    bool name_only;
    char drive;
  } cases[] = {
      {R"(C:\Users\a\report.pdf)", false, 'C'},
      {R"(d:/data/x.txt)", false, 'D'},
      {R"(\\host\share\x.docx)", true, 0},
      {R"(//host/share/x.docx)", true, 0},
      {R"(\/host\share\x.docx)", true, 0},
      {R"(\\?\UNC\host\share\x.docx)", true, 0},
      {R"(\\.\pipe\x)", true, 0},
      {R"(\\?\Volume{1b3b}\x.txt)", true, 0},
      {R"(\\?\GLOBALROOT\Device\Mup\host\x)", true, 0},
      {R"(\\?\C:x.txt)", true, 0},
      {R"(\??\UNC\host\share\x.txt)", true, 0},
      {R"(\\?\e:\dir\x.txt)", false, 'E'},
      {R"(\dir\x.txt)", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const FileIconLookup got = fileIconLookup(c.path);
    EXPECT_EQ(got.NameOnly, c.name_only);
    EXPECT_EQ(got.Drive, c.drive);
  }
}

}  // namespace
}  // namespace nodra::platform
