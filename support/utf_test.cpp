#include "support/utf.h"
#include "support/utf_path.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/testutil/tempdir.h"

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

TEST(Utf8, DecodeBoundaries) {
  struct Case {
    std::string in;
    char32_t rune;
    size_t size;
  } cases[] = {
      {"\x7f", 0x7f, 1},
      {"\xc2\x80", 0x80, 2},
      {"\xdf\xbf", 0x7ff, 2},
      {"\xe0\xa0\x80", 0x800, 3},
      {"\xed\x9f\xbf", 0xd7ff, 3},  // last before the surrogates
      {"\xee\x80\x80", 0xe000, 3},  // first after them
      {"\xef\xbf\xbf", 0xffff, 3},
      {"\xf0\x90\x80\x80", 0x10000, 4},
      {"\xf4\x8f\xbf\xbf", 0x10ffff, 4},
      {"\xc1\xbf", kRuneError, 1},          // overlong two-byte lead
      {"\xe0\x9f\xbf", kRuneError, 1},      // overlong three-byte
      {"\xf0\x8f\xbf\xbf", kRuneError, 1},  // overlong four-byte
      {"\xed\xbf\xbf", kRuneError, 1},      // last surrogate
      {"\xf5\x80\x80\x80", kRuneError, 1},  // lead byte past U+10FFFF
      {"\xff", kRuneError, 1},
      {"\xc3(", kRuneError, 1},         // lead byte then ASCII
      {"\xf0\x9f\x98", kRuneError, 1},  // truncated four-byte
      {"\xe4\xb8\xadz", 0x4e2d, 3},     // only the first rune is read
  };
  for (const auto& c : cases) {
    DecodedRune d = DecodeRune(c.in);
    EXPECT_EQ(d.rune, c.rune) << testing::PrintToString(c.in);
    EXPECT_EQ(d.size, c.size) << testing::PrintToString(c.in);
  }
}

TEST(Utf8, DecodeLastTable) {
  struct Case {
    std::string in;
    char32_t rune;
    size_t size;
  } cases[] = {
      {"", kRuneError, 0},
      {"ab", 'b', 1},
      {"a\xc3\xa9", 0xe9, 2},
      {"\xf4\x8f\xbf\xbf", 0x10ffff, 4},
      {"\xe4\xb8", kRuneError, 1},           // truncated at the end
      {"\xc3\xa9\xa9", kRuneError, 1},       // one continuation too many
      {"x\x80\x80\x80\x80", kRuneError, 1},  // more continuations than a rune holds
      {"\xed\xa0\x80", kRuneError, 1},       // surrogate
      {"\xe4\xb8\xad\xff", kRuneError, 1},
  };
  for (const auto& c : cases) {
    DecodedRune d = DecodeLastRune(c.in);
    EXPECT_EQ(d.rune, c.rune) << testing::PrintToString(c.in);
    EXPECT_EQ(d.size, c.size) << testing::PrintToString(c.in);
  }
}

TEST(Utf8, AppendRuneAndRuneLenAgree) {
  const char32_t runes[] = {0,      0x7f,   0x80,   0x7ff,   0x800,    0xd7ff,   0xd800,
                            0xdfff, 0xe000, 0xffff, 0x10000, 0x10ffff, 0x110000, 0xffffffff};
  for (char32_t r : runes) {
    std::string out;
    AppendRune(out, r);
    EXPECT_EQ(out.size(), RuneLen(r)) << static_cast<uint32_t>(r);
    const bool scalar = r <= kMaxRune && (r < 0xd800 || r > 0xdfff);
    EXPECT_EQ(DecodeRune(out).rune, scalar ? r : kRuneError) << static_cast<uint32_t>(r);
    EXPECT_EQ(DecodeRune(out).size, out.size());
  }
}

TEST(Utf8, EachInvalidByteCountsOnce) {
  const std::string s =
      "a\xe4\xb8"
      "b\xff\xfe";  // truncated rune, then two stray bytes
  EXPECT_EQ(RuneCount(s), 6u);
  EXPECT_EQ(ToValidUTF8(s),
            "a\xef\xbf\xbd\xef\xbf\xbd"
            "b\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(Utf8ToUtf16(s), (std::u16string{u'a', 0xfffd, 0xfffd, u'b', 0xfffd, 0xfffd}));
  EXPECT_EQ(ToValidUTF8(""), "");
  EXPECT_TRUE(ValidUTF8(""));
  EXPECT_FALSE(ValidUTF8("\xed\xa0\x80"));
  EXPECT_TRUE(ValidUTF8("\xef\xbf\xbd"));
}

TEST(Utf16, SurrogateEdges) {
  // A high surrogate followed by another high one: both unpaired.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xd800, 0xd800}), "\xef\xbf\xbd\xef\xbf\xbd");
  // Low then high: both unpaired.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xdc00, 0xd800}), "\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xdbff, 0xdfff}), "\xf4\x8f\xbf\xbf");
  EXPECT_EQ(Utf8ToUtf16("\xf4\x8f\xbf\xbf"), (std::u16string{0xdbff, 0xdfff}));
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xffff}), "\xef\xbf\xbf");
  EXPECT_EQ(Utf8ToUtf16(""), u"");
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
  EXPECT_EQ(Utf8ToUtf16("a\xff"
                        "b"),
            (std::u16string{u'a', 0xfffd, u'b'}));
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'x', 0xd800}), "x\xef\xbf\xbd");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xdc00, u'y'}), "\xef\xbf\xbdy");
  EXPECT_EQ(RuneCount("a\xff\xe4\xb8\xad"), 3u);
  EXPECT_EQ(ToValidUTF8("a\xff"), "a\xef\xbf\xbd");
  EXPECT_FALSE(ValidUTF8("a\xff"));
  EXPECT_TRUE(ValidUTF8(s));
}

TEST(Utf8Path, RoundTripsNonAsciiNames) {
  const std::string name = "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80.txt";
  const std::filesystem::path p = PathFromUtf8(name);
  // The path holds the code points, whatever its native form.
  EXPECT_EQ(p.u16string(), u"caf\u00e9 \u4e2d \U0001F600.txt");
  EXPECT_EQ(PathToUtf8(p), name);
  EXPECT_EQ(PathToUtf8((PathFromUtf8("dir") / p).filename()), name);
  EXPECT_EQ(PathToUtf8(std::filesystem::path(u"\u00e9")), "\xc3\xa9");
  EXPECT_TRUE(PathFromUtf8("").empty());
  EXPECT_EQ(PathToUtf8(std::filesystem::path()), "");
}

// A path may hold what is no valid UTF-8 (a row written by another tool) or,
// on Windows, an unpaired surrogate (a file name): neither conversion throws.
// On Windows the invalid parts become U+FFFD; on POSIX the bytes pass as they
// are, so such a file is still found by its name.
TEST(Utf8Path, InvalidTextAndLoneSurrogatesNeverThrow) {
  testutil::TempDir dir;
  struct Case {
    const char* name;
    std::string utf8;
    std::string back;  // PathToUtf8(PathFromUtf8(utf8))
  };
#ifdef _WIN32
  const std::string kRepl = "\xef\xbf\xbd";
  const Case cases[] = {
      {"invalid byte", "a\xff.txt", "a" + kRepl + ".txt"},
      {"encoded surrogate", "b\xed\xa0\x80.txt", "b" + kRepl + kRepl + kRepl + ".txt"},
      {"cut sequence", "c\xe4\xb8.txt", "c" + kRepl + kRepl + ".txt"},
  };
#else
  const Case cases[] = {
      {"invalid byte", "a\xff.txt", "a\xff.txt"},
      {"encoded surrogate", "b\xed\xa0\x80.txt", "b\xed\xa0\x80.txt"},
      {"cut sequence", "c\xe4\xb8.txt", "c\xe4\xb8.txt"},
  };
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string full = dir.File(c.utf8);
    EXPECT_EQ(PathToUtf8(PathFromUtf8(c.utf8)), c.back);
    { std::ofstream(PathFromUtf8(full)) << "x"; }
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::exists(PathFromUtf8(full), ec)) << ec.message();
  }
  // Every name the folder lists converts, whatever it holds.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_FALSE(PathToUtf8(entry.path().filename()).empty());
  }
#ifdef _WIN32
  // A file name with an unpaired surrogate, as Windows allows.
  const std::wstring lone{L'd', static_cast<wchar_t>(0xD800), L'.', L't', L'x', L't'};
  const std::filesystem::path p = dir.path() / lone;
  EXPECT_EQ(PathToUtf8(p.filename()), "d" + kRepl + ".txt");
  { std::ofstream(p) << "x"; }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)PathToUtf8(entry.path());  // must not throw
  }
#endif
}

}  // namespace
}  // namespace support
