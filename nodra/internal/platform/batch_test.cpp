/*
 * Checks the label batcher against worked values: packing rectangles into rows, and choosing a
 * label's form and colours. The packing tests carry one batchPack through a series of place calls,
 * so an expected corner depends on the calls before it. The colour test compares whole batchForm
 * values.
 */
#include "nodra/internal/platform/batch.h"

#include <gtest/gtest.h>

namespace nodra::platform {
namespace {

TEST(BatchPackTest, RowsOfLabels) {
  batchPack p;
  // Six items of 300 end at column 1800; a seventh would end at 2100, past kBatchWidth.
  for (int i = 0; i < 6; ++i) {
    ASSERT_FALSE(p.full(300, 20));
    EXPECT_EQ(p.place(300, 20), std::make_pair(300 * i, 0));
  }
  EXPECT_EQ(p.width, 1800);
  EXPECT_EQ(p.place(300, 20), std::make_pair(0, 20)) << "the seventh starts a new row";
  // Rows are added until one would end below row 1024: 51 rows of 20.
  int placed = 7;
  while (!p.full(300, 20)) {
    p.place(300, 20);
    ++placed;
  }
  EXPECT_EQ(placed, 51 * 6);
  EXPECT_EQ(p.height, 1020);
  EXPECT_EQ(p.width, 1800);
  // The next row would start at 1020: height 4 ends exactly at 1024, height 5 passes it.
  EXPECT_FALSE(p.full(300, 4)) << "a shorter item still fits the last row's free columns";
  EXPECT_TRUE(p.full(300, 5));
}

TEST(BatchPackTest, WideItemSitsAloneInItsRow) {
  batchPack p;
  p.place(100, 10);
  ASSERT_FALSE(p.full(3000, 30));
  // 3000 columns exceed kBatchWidth, yet the item is placed, below the first row; the next one
  // goes to 10 + 30 = 40.
  EXPECT_EQ(p.place(3000, 30), std::make_pair(0, 10));
  EXPECT_EQ(p.place(100, 10), std::make_pair(0, 40)) << "the next item starts another row";
  EXPECT_EQ(p.width, 3000);
  EXPECT_EQ(p.height, 50);
  batchPack empty;
  EXPECT_EQ(empty.place(5000, 10), std::make_pair(0, 0)) << "first in an empty pack";
  EXPECT_TRUE(batchPack{}.full(10, 1025));
}

TEST(BatchColorsTest, FormAndColours) {
  struct Case {
    const char* name;
    bool lcd;
    const char* text;
    Color color;
    batchForm want;
  };
  // Fields left out of an expected form keep their defaults, so the mixed case also expects both
  // colours to be all zero.
  const Case cases[] = {
      {"mixed channels are not batched", true, "Paste", {0.8, 0.2, 0.9, 1}, {false, true}},
      {"bright: white on black", true, "Paste", {0.9, 0.9, 0.9, 1},
       {true, true, true, false, {0, 0, 0, 1}, {1, 1, 1, 1}}},
      {"dark: black on white", true, "Paste", {0.1, 0.2, 0.3, 1},
       {true, true, false, false, {1, 1, 1, 1}, {0, 0, 0, 1}}},
      {"exactly 0.5 is dark", true, "Paste", {0.5, 0.5, 0.5, 1},
       {true, true, false, false, {1, 1, 1, 1}, {0, 0, 0, 1}}},
      {"no subpixel text: its own colour, translucent", false, "Paste", {0.8, 0.2, 0.9, 0.5},
       {true, false, false, true, {0, 0, 0, 0}, {0.8f, 0.2f, 0.9f, 0.5f}}},
      {"a colour emoji is translucent where subpixel text is allowed", true, "Copy \U0001F600",
       {0.9, 0.9, 0.9, 1}, {true, false, false, true, {0, 0, 0, 0}, {0.9f, 0.9f, 0.9f, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(batchColors(c.lcd, c.text, c.color), c.want);
  }
}

}  // namespace
}  // namespace nodra::platform
