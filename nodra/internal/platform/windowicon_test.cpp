/*
 * Checks that TileMark returns the same pixels as the iconshape tile maker for the same image and
 * drops the resource path, and that an unusable icon or a side of 0 or less gives a zero icon.
 */
#include "nodra/internal/platform/windowicon.h"

#include <gtest/gtest.h>

#include "nodra/internal/iconshape/tile.h"

namespace nodra::platform {
namespace {

// Takes the byte count apart from the side so that a test can pair a size with a buffer that does
// not match it. The loop paints whole pixels only: 63 bytes give 15 painted pixels and three bytes
// left at 0.
WindowIcon squareIcon(int64_t size, size_t bytes) {
  WindowIcon icon;
  icon.Size = size;
  icon.RGBA.assign(bytes, 0);
  for (size_t i = 0; i + 3 < bytes; i += 4) {
    icon.RGBA[i] = 200;
    icon.RGBA[i + 3] = 255;
  }
  icon.ResourcePath = "C:\\app.exe";
  return icon;
}

TEST(WindowIconTest, TheTileIsTheShapersTileOfTheIcon) {
  const WindowIcon icon = squareIcon(8, 8 * 8 * 4);
  const WindowIcon tile = TileMark(icon, 16);
  EXPECT_EQ(tile.Size, 16);
  EXPECT_TRUE(tile.ResourcePath.empty());
  const iconshape::Image want = iconshape::TileMark({8, 8, 32, icon.RGBA, false}, 16);
  EXPECT_EQ(tile.RGBA, want.Pix);
  EXPECT_EQ(tile.RGBA.size(), 16u * 16 * 4);
}

TEST(WindowIconTest, UnusableIconsGiveAZeroIcon) {
  struct Case {
    const char* name;
    int64_t size;
    size_t bytes;
    int n;
  };
  const Case cases[] = {
      {"size 0", 0, 0, 16},
      {"above 1024", 1025, 1025 * 1025 * 4, 16},
      {"short pixels", 4, 4 * 4 * 4 - 1, 16},
      {"long pixels", 4, 4 * 4 * 4 + 4, 16},
      {"tile side 0", 4, 4 * 4 * 4, 0},
      {"tile side negative", 4, 4 * 4 * 4, -3},
  };
  for (const Case& c : cases) {
    const WindowIcon tile = TileMark(squareIcon(c.size, c.bytes), c.n);
    EXPECT_EQ(tile.Size, 0) << c.name;
    EXPECT_TRUE(tile.RGBA.empty()) << c.name;
  }
  EXPECT_TRUE(UsableIcon(squareIcon(1024, 1024 * 1024 * 4)));
  EXPECT_TRUE(UsableIcon(squareIcon(1, 4)));
}

}  // namespace
}  // namespace nodra::platform
