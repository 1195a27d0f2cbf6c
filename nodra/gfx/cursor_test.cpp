/*
 * Checks how cursor images are made: a table runs good and bad arguments through NewCursorImage
 * and compares either the stored values or the exact error text. A second test covers what the
 * table leaves out: shared pixel bytes, a scale of 0 and null bytes.
 */
#include "nodra/gfx/cursor.h"

#include <gtest/gtest.h>

#include <limits>

namespace nodra::gfx {
namespace {

// The n bytes are all zero; these tests look at the count and at the identity of the array, not at
// colours.
std::shared_ptr<const std::vector<uint8_t>> Bytes(size_t n) {
  return std::make_shared<const std::vector<uint8_t>>(n);
}

TEST(CursorImageTest, Validation) {
  struct Case {
    const char* name;
    int64_t width, height, hotX, hotY;
    size_t bytes;
    float scale;
    const char* error;  // nullptr: valid
  };
  // NaN gets its own row because it is neither above nor below zero, so a check written as scale
  // <= 0 would let it through.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"smallest", 1, 1, 0, 0, 4, 1, nullptr},
      {"largest", 512, 512, 511, 511, 512 * 512 * 4, 2, nullptr},
      {"too wide", 513, 16, 0, 0, 513 * 16 * 4, 1, "gfx: cursor image 513x16 is outside 1..512"},
      {"no height", 16, 0, 0, 0, 0, 1, "gfx: cursor image 16x0 is outside 1..512"},
      // The size error wins over a bad hotspot and bad bytes.
      {"size first", 0, 16, -1, 99, 7, -1, "gfx: cursor image 0x16 is outside 1..512"},
      {"hotspot", 16, 16, 16, 0, 1024, 1, "gfx: cursor hotspot 16,0 is outside the 16x16 image"},
      {"negative hotspot", 16, 16, 0, -1, 1024, 1,
       "gfx: cursor hotspot 0,-1 is outside the 16x16 image"},
      {"bytes", 16, 16, 6, 3, 1000, 1, "gfx: cursor image 16x16 needs 1024 bytes, has 1000"},
      {"scale", 16, 16, 6, 3, 1024, -1, "gfx: cursor image scale -1 is not positive"},
      {"fraction", 16, 16, 6, 3, 1024, -0.25f, "gfx: cursor image scale -0.25 is not positive"},
      {"large", 16, 16, 6, 3, 1024, -1e7f, "gfx: cursor image scale -1e+07 is not positive"},
      {"nan", 16, 16, 6, 3, 1024, nan, "gfx: cursor image scale NaN is not positive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = NewCursorImage(c.width, c.height, c.hotX, c.hotY, Bytes(c.bytes), c.scale);
    // The ASSERT leaves the test before got is dereferenced, so a failed row also ends the rows
    // after it.
    if (c.error == nullptr) {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ((*got)->Size(), (std::pair<int64_t, int64_t>{c.width, c.height}));
      EXPECT_EQ((*got)->Hotspot(), (std::pair<int64_t, int64_t>{c.hotX, c.hotY}));
      EXPECT_EQ((*got)->Scale(), c.scale);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message(), c.error);
    }
  }
}

TEST(CursorImageTest, SharesThePixelsAndStoresScaleZeroAsOne) {
  auto bytes = Bytes(16 * 16 * 4);
  auto got = NewCursorImage(16, 16, 6, 3, bytes, 0);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)->Scale(), 1);
  // Comparing shared_ptrs compares addresses, so an equal copy would fail here.
  EXPECT_EQ((*got)->Pixels(), bytes) << "the same array, not a copy";
  auto none = NewCursorImage(1, 1, 0, 0, nullptr, 1);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "gfx: cursor image 1x1 needs 4 bytes, has 0");
}

}  // namespace
}  // namespace nodra::gfx
