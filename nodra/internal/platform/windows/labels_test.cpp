#include "nodra/internal/platform/windows/labels.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace nodra::windows {
namespace {

// A bitmap label of w x h pixels with rows `stride` bytes apart, holding
// `bytes` bytes whose values count up from 0.
platform::TextLabel Bitmap(int64_t w, int64_t h, int64_t stride, size_t bytes) {
  auto px = std::make_shared<std::vector<uint8_t>>(bytes + 3);
  for (size_t i = 0; i < px->size(); ++i) (*px)[i] = static_cast<uint8_t>(i);
  platform::TextLabel l;
  // An offset into a larger buffer, as an image's shared pixels give it.
  l.Bitmap = {px, 3, bytes};
  l.BitmapWidth = w;
  l.BitmapHeight = h;
  l.BitmapStride = stride;
  return l;
}

TEST(BitmapPixelsTest, Errors) {
  struct Case {
    const char* name;
    platform::TextLabel label;
    int64_t width, height;
    const char* message;
  };
  const Case cases[] = {
      {"zero width", Bitmap(2, 2, 8, 16), 0, 2, "windows: invalid bitmap dimensions"},
      {"negative height", Bitmap(2, 2, 8, 16), 2, -1, "windows: invalid bitmap dimensions"},
      {"stride below a row", Bitmap(2, 2, 7, 16), 2, 2, "windows: invalid bitmap dimensions"},
      {"one byte short of the last row", Bitmap(2, 3, 12, 12 * 2 + 7), 2, 3,
       "windows: short bitmap payload"},
      {"stride that overflows", Bitmap(2, 3, INT64_MAX / 2, 64), 2, 3,
       "windows: short bitmap payload"},
      {"larger one way", Bitmap(4, 4, 16, 64), 5, 2, "windows: cannot resample bitmap to 5x2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = bitmapPixels(c.width, c.height, c.label);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.message);
  }
}

TEST(BitmapPixelsTest, CopiesRowsWithoutPaddingAndResamples) {
  // 2 x 3 pixels in 12-byte rows, the last row without its padding.
  const platform::TextLabel label = Bitmap(2, 3, 12, 12 * 2 + 8);
  const auto same = bitmapPixels(2, 3, label);
  ASSERT_TRUE(same.has_value()) << same.error().Message();
  ASSERT_EQ(same->size(), 24u);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ((*same)[y * 8 + x], 3 + y * 12 + x) << y << "," << x;

  const auto half = bitmapPixels(1, 3, label);
  ASSERT_TRUE(half.has_value()) << half.error().Message();
  ASSERT_EQ(half->size(), 12u);
  // Each byte is the mean of the pixel pair of its row: (v + v + 4) / 2.
  for (int y = 0; y < 3; ++y)
    for (int c = 0; c < 4; ++c) EXPECT_EQ((*half)[y * 4 + c], 3 + y * 12 + c + 2);
}

}  // namespace
}  // namespace nodra::windows
