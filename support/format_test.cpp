/*
 * Checks Quote against a table of inputs and the exact text expected for each, from short escapes
 * to invalid bytes and non-printable code points.
 */
#include "support/format.h"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(Quote, MatchesGoPercentQ) {
  // The fields own their text as std::string so that an input built with an explicit length keeps
  // its NUL bytes.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"hello", R"("hello")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x7f", 3), R"("\x00\x01\x7f")"},
      {"\xff\xfe", R"("\xff\xfe")"},
      {"中文 é", "\"中文 é\""},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"😀", "\"😀\""},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xcd\xb8", R"("\u0378")"},          // unassigned
      {"\xf0\x9f\xaa\x8a", "\"\xf0\x9f\xaa\x8a\""},  // assigned in recent Unicode
      {"\xe3\x80\x80", R"("\u3000")"},    // ideographic space
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace support
