#include "nodra/gfx/frame_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "nodra/gfx/primitives.h"

namespace nodra::gfx {
namespace {

TEST(FrameListTest, ShrinkRule) {
  struct Case {
    size_t capacity, length, want;
  };
  const Case cases[] = {
      {10000, 100, 200},     // a peak is given back: max(64, 2 x length)
      {10000, 2600, 10000},  // four times the length exceeds the capacity: kept
      {10000, 2500, 10000},  // exactly four times: kept
      {4096, 10, 4096},      // 4096 or less is never shrunk
      {5000, 20, 64},        // never below 64
      {5000, 0, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.capacity << "/" << c.length);
    FrameList<int> list;
    list.reserve(c.capacity);
    for (size_t i = 0; i < c.length; ++i) list.push_back(static_cast<int>(i));
    ASSERT_EQ(list.capacity(), c.capacity);
    list.Shrink();
    EXPECT_EQ(list.capacity(), c.want);
    ASSERT_EQ(list.size(), c.length);
    for (size_t i = 0; i < c.length; ++i) ASSERT_EQ(list[i], static_cast<int>(i));
  }
  std::vector<int> v;
  v.reserve(10000);
  v.resize(100);
  ShrinkVector(v);
  EXPECT_EQ(v.capacity(), 200u);
  EXPECT_EQ(v.size(), 100u);
  std::vector<bool> flags(5000, true);
  flags.resize(10);
  ShrinkVector(flags);
  EXPECT_LT(flags.capacity(), 5000u);
  EXPECT_EQ(flags, std::vector<bool>(10, true));
}

// The rule that also weighs bytes: large slots shrink below 4096 slots.
TEST(FrameListTest, ShrinkFlexCapacityRule) {
  struct Big {
    char bytes[256];
  };
  struct Case {
    size_t capacity, length, want;
  };
  const Case ints[] = {
      {10000, 100, 200},     // a peak is given back: max(64, 2 x length)
      {4096, 3000, 4096},    // four times the length exceeds the capacity
      {10000, 2500, 10000},  // exactly four times: kept
      {10000, 2499, 4998},   // just under four times
      {4096, 10, 4096},      // 16 KiB of 4096 slots is not a peak
      {5000, 0, 64},         // never below 64
      {100, 0, 100},
  };
  for (const Case& c : ints) {
    SCOPED_TRACE(testing::Message() << "int " << c.capacity << "/" << c.length);
    FrameList<int> list;
    list.reserve(c.capacity);
    for (size_t i = 0; i < c.length; ++i) list.push_back(static_cast<int>(i));
    list.ShrinkFlexCapacity();
    EXPECT_EQ(list.capacity(), c.want);
    ASSERT_EQ(list.size(), c.length);
    for (size_t i = 0; i < c.length; ++i) ASSERT_EQ(list[i], static_cast<int>(i));
  }
  const Case bigs[] = {
      {1000, 100, 200},  // 250 KiB: over 64 KiB though under 4096 slots
      {256, 0, 256},     // exactly 64 KiB is not over
      {300, 80, 300},    // four times the length exceeds the capacity
      {300, 10, 64},
  };
  for (const Case& c : bigs) {
    SCOPED_TRACE(testing::Message() << "big " << c.capacity << "/" << c.length);
    FrameList<Big> list;
    list.reserve(c.capacity);
    for (size_t i = 0; i < c.length; ++i) list.Next().bytes[0] = static_cast<char>(i);
    list.ShrinkFlexCapacity();
    EXPECT_EQ(list.capacity(), c.want);
    ASSERT_EQ(list.size(), c.length);
    for (size_t i = 0; i < c.length; ++i) ASSERT_EQ(list[i].bytes[0], static_cast<char>(i));
  }
}

TEST(FrameListTest, SlotsKeepTheirContentUntilReleased) {
  FrameList<std::shared_ptr<int>> list;
  auto a = std::make_shared<int>(1), b = std::make_shared<int>(2);
  list.push_back(a);
  list.push_back(b);
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(b.use_count(), 2) << "clear keeps the slot";
  EXPECT_EQ(list.Next(), a) << "the next slot is handed out as it was left";
  list.Release(0, 2);  // never below the length
  EXPECT_EQ(a.use_count(), 2);
  EXPECT_EQ(b.use_count(), 1);
  list.Release(0, 100);  // clamped to the slots that exist
  EXPECT_EQ(list.size(), 1u);
}

TEST(FrameListTest, ReleasedTextsLetGoOfTheirStrings) {
  FrameList<Text> list;
  for (int i = 0; i < 4; ++i) list.Next().Value.assign(100, static_cast<char>('a' + i));
  list.Truncate(1);
  list.Release(0, 4);
  EXPECT_EQ(list[0].Value, std::string(100, 'a')) << "never below the length";
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(list[i].Value.empty());
    EXPECT_LT(list[i].Value.capacity(), 100u) << "slot " << i << " still holds its storage";
  }
}

TEST(FrameListTest, StringsKeepTheirStorage) {
  FrameList<std::string> list;
  list.Next().assign(40, 'x');
  const char* storage = list[0].data();
  list.clear();
  list.Next().assign(30, 'y');
  EXPECT_EQ(list[0].data(), storage);
}

}  // namespace
}  // namespace nodra::gfx
