// Icon handles read back through GetIconInfo and GetDIBits: what the system
// keeps of the colour bitmap and the mask.
#include "nodra/internal/platform/windows/icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "nodra/internal/platform/windows/icon_testutil.h"

namespace nodra::windows {
namespace {

// Three special pixels are set in an opaque field and read back. Side 17 adds a mask row that does
// not end on a byte boundary.
TEST(IconHandleTest, TransparentPixelsAreZeroInBothBitmapsAndAlphaOneKeepsItsColour) {
  for (int n : {16, 17}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> rgba;
    for (int i = 0; i < n * n; ++i) rgba.insert(rgba.end(), {200, 100, 50, 255});
    auto set = [&](int x, int y, std::initializer_list<uint8_t> p) {
      std::copy(p.begin(), p.end(), rgba.begin() + (size_t(y) * n + x) * 4);
    };
    set(0, 0, {255, 255, 255, 0});
    set(n - 1, 0, {10, 20, 30, 1});
    set(3, n - 1, {1, 2, 3, 0});
    support::Result<HICON> icon = newIconHandle(n, rgba, true);
    ASSERT_TRUE(icon.has_value()) << icon.error().Message();
    const iconBits b = readIcon(*icon);
    DestroyIcon(*icon);
    ASSERT_EQ(b.width, n);
    ASSERT_EQ(b.height, n);
    auto colour = [&](int x, int y) {
      const uint8_t* p = b.colour.data() + (size_t(y) * n + x) * 4;
      return std::vector<uint8_t>(p, p + 4);
    };
    // The source pixel was white with alpha 0, so zeros here show that its colour was dropped and
    // not merely hidden by the mask.
    EXPECT_EQ(colour(0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(maskBit(b, 0, 0));
    EXPECT_EQ(colour(3, n - 1), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(maskBit(b, 3, n - 1));
    // RGBA 10, 20, 30, 1 comes back with red and blue swapped but the values whole; premultiplying
    // by 1/255 would have brought them down to 0. The clear mask bit shows that alpha 1 already
    // counts as visible.
    EXPECT_EQ(colour(n - 1, 0), (std::vector<uint8_t>{30, 20, 10, 1}));
    EXPECT_FALSE(maskBit(b, n - 1, 0));
    EXPECT_EQ(colour(5, 5), (std::vector<uint8_t>{50, 100, 200, 255}));
    EXPECT_FALSE(maskBit(b, 5, 5));
  }
}

TEST(IconHandleTest, NoPixelsNoHandle) {
  struct Case {
    int64_t n;
    // A side of 4 needs 64 bytes, so 63 is one short; the side of -1 comes with bytes and fails on
    // the side alone.
    size_t bytes;
  } cases[] = {{0, 0}, {4, 63}, {-1, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    support::Result<HICON> icon = newIconHandle(c.n, std::vector<uint8_t>(c.bytes, 255), false);
    ASSERT_FALSE(icon.has_value());
    EXPECT_EQ(icon.error().Message(), "windows: create the icon bitmap failed");
  }
  // The zero icon of a bad StatusIcon fails the same way.
  support::Result<HICON> status = newStatusHandle(platform::StatusIcon{});
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().Message(), "windows: create the icon bitmap failed");
}

// The source side of 64 differs from the usual small size, so a match shows that resampling took
// place.
TEST(IconHandleTest, TheStatusIconHasTheSmallIconSize) {
  platform::StatusIcon icon{64, std::vector<uint8_t>(64 * 64 * 4, 255), false};
  support::Result<HICON> h = newStatusHandle(icon);
  ASSERT_TRUE(h.has_value()) << h.error().Message();
  const iconBits b = readIcon(*h);
  DestroyIcon(*h);
  const int side = std::max(16, GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(b.width, side);
  EXPECT_EQ(b.height, side);
}

}  // namespace
}  // namespace nodra::windows
