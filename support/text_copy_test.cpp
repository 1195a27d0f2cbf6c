#include "support/text_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace support {
namespace {

// Every length around the inline copy's cases (none, 1-3, 4-7, 8-16, past
// 16), into a string with room and into one that must grow; each copy
// equals the source and keeps nothing of what the string held before.
TEST(AssignTextTest, CopiesEveryLengthWhateverTheStringHeld) {
  const std::string source = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::string before[] = {"", "x", std::string(15, '#'), std::string(40, '#')};
  for (size_t n = 0; n <= 24; ++n) {
    for (const std::string& held : before) {
      std::string s = held;
      AssignText(s, std::string_view(source).substr(0, n));
      EXPECT_EQ(s, source.substr(0, n)) << "length " << n << " over " << held.size();
      EXPECT_EQ(s.size(), n);
      EXPECT_EQ(s.c_str()[n], '\0');
    }
  }
}

// A text that views the string itself (all of it or a part) is copied as
// it was, for each of the inline cases and the library's.
TEST(AssignTextTest, TextInsideTheStringItself) {
  const std::string source = "0123456789abcdefghijklmnopqrstuv";
  for (size_t n = 1; n <= 24; ++n) {
    for (size_t at = 0; at + n <= 28; at += 3) {
      std::string s = source.substr(0, 28);
      AssignText(s, std::string_view(s).substr(at, n));
      EXPECT_EQ(s, source.substr(at, n)) << "length " << n << " at " << at;
    }
  }
}

// A string with room keeps its storage: no new buffer for a shorter text.
TEST(AssignTextTest, KeepsTheStorageItHas) {
  std::string s(40, '#');
  s = "a long text that needs the heap storage";
  const char* data = s.data();
  AssignText(s, "Grinning Face");
  EXPECT_EQ(s, "Grinning Face");
  EXPECT_EQ(s.data(), data);
}

}  // namespace
}  // namespace support
