/*
 * Checks the cutting of monospace text into runs, the byte scanners and the cell counts by three
 * different means. Runs are compared with hand-written tables, after an earlier run already in the
 * list, and must add up to the text's own bytes and cells. The scanners are compared with plain
 * loops for each byte value at each place in a 40-byte text. Cell counts are checked by example,
 * then code point by code point against the C library, with an allowlist for the accepted
 * differences.
 */
#include "nodra/gfx/mono.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "nodra/gfx/mono_wcwidth_allowlist.h"

namespace nodra::gfx {
namespace {

struct RunCells {
  int32_t column, bytes, cells;
  bool operator==(const RunCells&) const = default;
};

// Keeps only the geometry, so that a table row needs three numbers for each run; colour, weight
// and flags are checked separately.
std::vector<RunCells> Runs(const FrameList<TextRun>& list) {
  std::vector<RunCells> out;
  for (const TextRun& r : list) out.push_back({r.Column, r.Bytes, r.Cells});
  return out;
}

TEST(MonoRunsTest, Cases) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    std::vector<RunCells> runs;
  } cases[] = {
      {"printable ASCII", "abcdef", true, {{0, 6, 6}}},
      {"CJK between letters", "a\u4e2db", true, {{0, 1, 1}, {1, 3, 2}, {3, 1, 1}}},
      {"letter and combining mark", "e\u0301", true, {{0, 3, 1}}},
      {"mark after a stretch", "abe\u0301", true, {{0, 2, 2}, {2, 3, 1}}},
      {"tab on its own", "a\tb", true, {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}}},
      {"CR LF one cluster", "a\r\nb", true, {{0, 1, 1}, {1, 2, 2}, {3, 1, 1}}},
      {"emoji sequence", "\U0001F44D\U0001F3FD!", true, {{0, 8, 4}, {4, 1, 1}}},
      {"Latin and Hebrew refused", "abc \u05e9\u05dc\u05d5\u05dd", false, {}},
      {"invalid UTF-8 refused",
       "ab\xff"
       "cd",
       false,
       {}},
      {"truncated sequence refused", "\u4e2d\xe4\xb8", false, {}},
      {"empty", "", true, {}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    FrameList<TextRun> list;
    list.push_back(TextRun{.Column = 42});  // a run of an earlier label
    const TextStyle style{.Size = 14, .Weight = 0.2f, .Italic = true, .Color = {1, 0, 0, 1}};
    EXPECT_EQ(appendMonoRuns(list, tc.text, style, false), tc.ok);
    std::vector<RunCells> got = Runs(list);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), (RunCells{42, 0, 0})) << "earlier runs untouched";
    // With the earlier run gone, the indexes match the table's; the list itself still holds it,
    // which is why the style loop starts at 1.
    got.erase(got.begin());
    EXPECT_EQ(got, tc.runs);
    for (size_t i = 1; i < list.size(); ++i) {
      EXPECT_EQ(list[i].Color, style.Color);
      EXPECT_EQ(list[i].Weight, 0.2f);
      EXPECT_TRUE(list[i].Italic);
      EXPECT_FALSE(list[i].Underline || list[i].Strike);
    }
    // The runs must tile the text without gaps. For the CJK row the columns are 0, 1 and 3, and
    // the sums are 5 bytes and 4 cells.
    if (tc.ok) {
      int64_t bytes = 0, cells = 0;
      for (const RunCells& r : got) {
        EXPECT_EQ(r.column, cells) << "runs follow each other";
        bytes += r.bytes;
        cells += r.cells;
      }
      EXPECT_EQ(bytes, static_cast<int64_t>(tc.text.size()));
      EXPECT_EQ(cells, monoTextCells(tc.text));
    }
  }
}

TEST(MonoRunsTest, LigaturesOnlyForRegistryFacesAndLongerStretches) {
  FrameList<TextRun> list;
  // Cut into "=>", the tab and "-": the tab lies outside printable ASCII, so it ends the first
  // stretch and becomes a run of its own.
  ASSERT_TRUE(appendMonoRuns(list, "=>\t-", {}, true));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_TRUE(list[0].Ligatures);
  EXPECT_FALSE(list[1].Ligatures) << "a cluster";
  EXPECT_FALSE(list[2].Ligatures) << "one byte";
}

// The word-at-a-time scanners against a byte-by-byte reading, at every
// start and for every byte value in every lane.
TEST(MonoScanTest, ScannersAreExact) {
  auto naiveAscii = [](std::string_view s, int64_t i) {
    while (i < static_cast<int64_t>(s.size()) && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
  };
  // Stops at bytes from 0x80 whatever the sign of char: signed they are negative and fail the
  // first test, unsigned they exceed 0x7E.
  auto naivePrintable = [](std::string_view s, int64_t i) {
    while (i < static_cast<int64_t>(s.size()) && s[i] >= 0x20 && s[i] <= 0x7E) ++i;
    return i;
  };
  // Forty bytes and these starts reach each loop of the scanners. Start 15 leaves 25 bytes: with
  // SSE2 that is one block of 16, one word of 8 and one single byte.
  for (int lane = 0; lane < 40; ++lane) {
    for (int b = 0; b < 256; ++b) {
      std::string s(40, 'x');
      s[lane] = static_cast<char>(b);
      // The lower stop has to win over this one. Since 0x1F is ASCII, asciiEnd must also run past
      // it while printableASCIIEnd stops there.
      if (lane + 3 < 40) s[lane + 3] = static_cast<char>(0x1F);  // a second stop above it
      for (int64_t i : {0, 1, 7, 8, 15, 16, 17}) {
        ASSERT_EQ(asciiEnd(s, i), naiveAscii(s, i)) << lane << " " << b << " " << i;
        ASSERT_EQ(printableASCIIEnd(s, i), naivePrintable(s, i)) << lane << " " << b << " " << i;
      }
    }
  }
  EXPECT_EQ(asciiEnd("", 0), 0);
  EXPECT_EQ(printableASCIIEnd("abc", 3), 3);
}

TEST(MonoScanTest, CellsAndMarks) {
  EXPECT_EQ(monoCells('a'), 1);
  EXPECT_EQ(monoCells(0x01), 1) << "controls take a cell";
  EXPECT_EQ(monoCells(0x0301), 0);
  EXPECT_EQ(monoCells(0x4E2D), 2);
  EXPECT_EQ(monoCells(0xFF21), 2) << "fullwidth";
  EXPECT_EQ(monoCells(0x00E9), 1);
  EXPECT_EQ(monoTextCells(""), 0);
  EXPECT_EQ(monoTextCells("hello world, a longer ASCII line"), 32);
  EXPECT_EQ(monoTextCells("a\u4e2d\u0301e\xff"), 1 + 2 + 0 + 1 + 1) << "invalid byte: one cell";
  EXPECT_TRUE(markAt("e\u0301", 1));
  EXPECT_FALSE(markAt("e\u0301", 0));
  // Byte 2 is a continuation byte, which does not decode on its own, so no mark starts there.
  EXPECT_FALSE(markAt("e\u0301", 2)) << "inside the mark";
  EXPECT_FALSE(markAt("e\u0301", 3)) << "the end";
  EXPECT_FALSE(markAt("\u4e2d", 0));
}

// Cells of every code point against glibc's wcwidth in C.UTF-8. Differences
// are expected only where the allowlist gives a reason; any other change of
// our width data shows up here.
#if !defined(_WIN32)
TEST(MonoCellsPeerTest, AgreesWithGlibcWcwidth) {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  if (sizeof(wchar_t) < 4) GTEST_SKIP() << "wchar_t cannot hold every code point";
  std::vector<int32_t> unexplained;
  int64_t allowed = 0;
  for (int32_t r = 0; r <= 0x10FFFF; ++r) {
    // Surrogates are not characters, so neither side has a meaningful width for them.
    if (r >= 0xD800 && r <= 0xDFFF) continue;
    // wcwidth answers -1 for characters that do not print, while monoCells gives a control such as
    // 0x01 one cell; those pairs count as differences too and need the allowlist.
    const int theirs = wcwidth(static_cast<wchar_t>(r));
    const int ours = monoCells(r);
    if (theirs == ours) continue;
    if (wcwidthAllowed(r, ours, theirs)) {
      ++allowed;
      continue;
    }
    unexplained.push_back(r);
  }
  std::setlocale(LC_CTYPE, "C");
  std::string list;
  for (size_t i = 0; i < unexplained.size() && i < 64; ++i)
    list += fmt::format(" U+{:04X}({}/{})", unexplained[i], monoCells(unexplained[i]),
                        wcwidth(static_cast<wchar_t>(unexplained[i])));
  EXPECT_TRUE(unexplained.empty()) << unexplained.size() << " unexplained:" << list;
  EXPECT_GT(allowed, 0);
}
#endif

}  // namespace
}  // namespace nodra::gfx
