/*
 * Checks the reader against blocks built by hand, then the writer against the same builder, and
 * last both together. The hand-built blocks can hold headers and lists the writer never produces,
 * so the refusals are tested without it. The random round trip relies on paths that are valid
 * UTF-8 and never empty, since only those come back unchanged.
 */
#include "nodra/internal/platform/clipboard_files.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace nodra::platform {
namespace {

// A DROPFILES block with the given header fields and UTF-16 units after it.
std::vector<uint8_t> block(uint32_t offset, uint32_t wide, const std::u16string& units) {
  // Header bytes 4 to 15 stay zero; the reader looks at none of them.
  std::vector<uint8_t> b(20, 0);
  for (int k = 0; k < 4; ++k) {
    b[k] = static_cast<uint8_t>(offset >> (8 * k));
    b[16 + k] = static_cast<uint8_t>(wide >> (8 * k));
  }
  for (char16_t u : units) {
    b.push_back(static_cast<uint8_t>(u));
    b.push_back(static_cast<uint8_t>(u >> 8));
  }
  return b;
}

TEST(FilesFromDropFiles, Cases) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> want;
  };
  // Three units make six list bytes, and the extra one makes seven. The s suffix keeps the NULs,
  // at which a plain literal would be cut.
  std::vector<uint8_t> odd = block(20, 1, u"a\0\0"s);
  odd.push_back(0);
  // The two filler units fill bytes 20 to 23, so a reader that ignored the offset would return
  // them as part of the name.
  std::vector<uint8_t> padded = block(24, 1, u"\xffff\xffffx\0\0"s);  // list starts 4 bytes later
  // Little-endian puts the 1 in byte 19 and leaves bytes 16 to 18 zero.
  std::vector<uint8_t> flagHigh = block(20, 0x01000000, u"a\0\0"s);
  const Case cases[] = {
      {"19 bytes", std::vector<uint8_t>(19, 0), {}},
      {"narrow", block(20, 0, u"a\0\0"s), {}},
      {"wide flag in a high byte", flagHigh, {"a"}},
      {"offset below 20", block(16, 1, u"a\0\0"s), {}},
      {"offset past the end", block(40, 1, u"a\0"s), {}},
      {"odd list bytes", odd, {}},
      {"offset at the end", block(20, 1, u""s), {}},
      {"list starts with NUL", block(20, 1, u"\0a\0\0"s), {}},
      {"two names", block(20, 1, u"C:\\a\0D:\\b c\0\0"s), {"C:\\a", "D:\\b c"}},
      {"closing NUL missing", block(20, 1, u"C:\\a\0"s), {"C:\\a"}},
      {"last name without NUL dropped", block(20, 1, u"C:\\a\0C:\\b"s), {"C:\\a"}},
      {"list after a gap", padded, {"x"}},
      {"non-ASCII", block(20, 1, u"C:\\\x00e9\xd83d\xde00\0\0"s), {"C:\\\u00e9\U0001F600"}},
      {"unpaired surrogate", block(20, 1, u"a\xd800z\0\0"s), {"a\uFFFDz"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FilesFromDropFiles(c.bytes), c.want) << c.name;
  }
}

TEST(FilesFromDropFiles, StopsAfter4096Names) {
  std::u16string units;
  // One name more than the cap, each "n" and the last digit of its index.
  for (int i = 0; i < 4097; ++i) units += u"n" + std::u16string(1, u'0' + i % 10) + u'\0';
  units += u'\0';
  auto files = FilesFromDropFiles(block(20, 1, units));
  ASSERT_EQ(files.size(), 4096u);
  // Counted from zero, so the 4096th name; the dropped one would be "n6".
  EXPECT_EQ(files.back(), "n5");  // name 4095
}

TEST(DropFilesBytes, Layout) {
  std::vector<std::string> one = {"C:\\a"};
  auto b = DropFilesBytes(one);
  // 20 header bytes, four units and their NUL (10), then the final NUL (2).
  ASSERT_EQ(b.size(), 32u);
  EXPECT_EQ(b, block(20, 1, std::u16string(u"C:\\a\0\0", 6)));
  EXPECT_EQ(DropFilesBytes({}).size(), 22u);
  std::vector<std::string> invalid = {"a\xff"};
  EXPECT_EQ(FilesFromDropFiles(DropFilesBytes(invalid)), std::vector<std::string>{"a\uFFFD"});
}

TEST(DropFilesBytes, RoundTripsRandomPaths) {
  std::mt19937 rng(66);
  // Characters of one to four UTF-8 bytes; the last also needs a surrogate pair in UTF-16.
  const char32_t alphabet[] = {U'a', U'Z', U'\\', U':', U' ', U'\u00e9', U'\u4e2d', U'\U0001F600'};
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> paths(rng() % 6);
    for (std::string& p : paths) {
      // At least one character: an empty path would read back as the end of the list.
      const int n = 1 + rng() % 12;
      for (int k = 0; k < n; ++k) {
        char32_t r = alphabet[rng() % std::size(alphabet)];
        // UTF-8 by hand keeps the test independent of the converter under test.
        if (r < 0x80) {
          p += static_cast<char>(r);
        } else if (r < 0x800) {
          // U+00E9 gives c3 a9.
          p += static_cast<char>(0xc0 | r >> 6);
          p += static_cast<char>(0x80 | (r & 0x3f));
        } else if (r < 0x10000) {
          p += static_cast<char>(0xe0 | r >> 12);
          p += static_cast<char>(0x80 | (r >> 6 & 0x3f));
          p += static_cast<char>(0x80 | (r & 0x3f));
        } else {
          // U+1F600 gives f0 9f 98 80.
          p += static_cast<char>(0xf0 | r >> 18);
          p += static_cast<char>(0x80 | (r >> 12 & 0x3f));
          p += static_cast<char>(0x80 | (r >> 6 & 0x3f));
          p += static_cast<char>(0x80 | (r & 0x3f));
        }
      }
    }
    EXPECT_EQ(FilesFromDropFiles(DropFilesBytes(paths)), paths) << "round " << round;
  }
}

}  // namespace
}  // namespace nodra::platform
