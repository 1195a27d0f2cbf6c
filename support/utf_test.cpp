#include "support/utf.h"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(Utf8, DecodeRejectsInvalidForms) {
  struct Case {
    std::string in;
    char32_t rune;
    size_t size;
  } cases[] = {
      {"a", 'a', 1},
      {"\xc3\xa9", 0xe9, 2},
      {"\xe4\xb8\xad", 0x4e2d, 3},
      {"\xf0\x9f\x98\x80", 0x1f600, 4},
      {"\xc0\xaf", kRuneError, 1},          // overlong
      {"\xe0\x80\xaf", kRuneError, 1},      // overlong
      {"\xed\xa0\x80", kRuneError, 1},      // surrogate
      {"\xf4\x90\x80\x80", kRuneError, 1},  // above U+10FFFF
      {"\xe4\xb8", kRuneError, 1},          // truncated
      {"\x80", kRuneError, 1},
      {"\xef\xbf\xbd", kRuneError, 3},  // a real U+FFFD is valid
  };
  for (const auto& c : cases) {
    DecodedRune d = DecodeRune(c.in);
    EXPECT_EQ(d.rune, c.rune) << testing::PrintToString(c.in);
    EXPECT_EQ(d.size, c.size) << testing::PrintToString(c.in);
  }
  EXPECT_EQ(DecodeRune("").size, 0u);
}

TEST(Utf8, DecodeLast) {
  EXPECT_EQ(DecodeLastRune("a\xe4\xb8\xad").rune, 0x4e2du);
  EXPECT_EQ(DecodeLastRune("a\xe4\xb8\xad").size, 3u);
  EXPECT_EQ(DecodeLastRune("a\xb8\xad").size, 1u);
  EXPECT_EQ(DecodeLastRune("a\xb8\xad").rune, kRuneError);
  EXPECT_EQ(DecodeLastRune("\xf0\x9f\x98\x80").rune, 0x1f600u);
}

TEST(Utf16, RoundTripAndReplacement) {
  std::string s = "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80";
  std::u16string w = Utf8ToUtf16(s);
  EXPECT_EQ(w, (std::u16string{u'a', 0xe9, 0x4e2d, 0xd83d, 0xde00}));
  EXPECT_EQ(Utf16ToUtf8(w), s);
  EXPECT_EQ(Utf8ToUtf16("a\xff" "b"), (std::u16string{u'a', 0xfffd, u'b'}));
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'x', 0xd800}), "x\xef\xbf\xbd");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xdc00, u'y'}), "\xef\xbf\xbdy");
  EXPECT_EQ(RuneCount("a\xff\xe4\xb8\xad"), 3u);
  EXPECT_EQ(ToValidUTF8("a\xff"), "a\xef\xbf\xbd");
  EXPECT_FALSE(ValidUTF8("a\xff"));
  EXPECT_TRUE(ValidUTF8(s));
}

}  // namespace
}  // namespace support
