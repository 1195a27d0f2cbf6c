#include "nodra/internal/platform/preedit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/utf.h"

namespace nodra::platform {
namespace {

TEST(TerminalPreedit, CellsAndColumns) {
  EXPECT_EQ(TerminalPreeditCells(U'a'), 1);
  EXPECT_EQ(TerminalPreeditCells(U'\t'), 1);  // control characters take a cell
  EXPECT_EQ(TerminalPreeditCells(0x0301), 0);
  EXPECT_EQ(TerminalPreeditCells(0x4E2D), 2);
  struct Case {
    std::string text;
    int64_t n;
    int want;
  } cases[] = {
      {"中文a", 2, 4}, {"中文a", 3, 5}, {"中文a", 99, 5}, {"中文a", 0, 0},
      {"中文a", -1, 0}, {"e\xCC\x81x", 2, 1}, {"\xFF" "a", 1, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalPreeditColumn(c.text, c.n), c.want) << c.text << c.n;
  EXPECT_FALSE(startsWithMark(""));
  EXPECT_FALSE(startsWithMark("\xFF"));
  EXPECT_FALSE(startsWithMark("a\xCC\x81"));
  EXPECT_TRUE(startsWithMark("\xCC\x81" "a"));
}

struct RunWant {
  int32_t column, bytes, cells;
};

TEST(TerminalPreedit, Runs) {
  struct Case {
    std::string text;
    std::vector<RunWant> want;
  } cases[] = {
      {"", {}},
      {"abc", {{0, 3, 1 * 3}}},
      // a + U+0301 is a cluster, not a simple cell.
      {"xa\xCC\x81y", {{0, 1, 1}, {1, 3, 1}, {2, 1, 1}}},
      // An ideograph takes two cells and its own run; the next letter starts anew.
      {"ab中c", {{0, 2, 2}, {2, 3, 2}, {4, 1, 1}}},
      // Marked text that begins with a mark: a cluster of zero cells.
      {"\xCC\x81\xCC\x82" "a", {{0, 4, 0}, {0, 1, 1}}},
      {"中\xCC\x81", {{0, 5, 2}}},
      {"\t", {{0, 1, 1}}},
  };
  std::vector<gfx::TextRun> runs;
  for (const auto& c : cases) {
    runs.clear();
    auto& out = TerminalPreeditRuns(runs, c.text, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(&out, &runs);
    ASSERT_EQ(runs.size(), c.want.size()) << c.text;
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].Column, c.want[i].column) << c.text << " run " << i;
      EXPECT_EQ(runs[i].Bytes, c.want[i].bytes) << c.text << " run " << i;
      EXPECT_EQ(runs[i].Cells, c.want[i].cells) << c.text << " run " << i;
      EXPECT_FLOAT_EQ(runs[i].Color.Alpha, 0.4f);
      EXPECT_FLOAT_EQ(runs[i].Color.Red, 0.1f);
      EXPECT_FALSE(runs[i].Italic || runs[i].Underline || runs[i].Strike || runs[i].Ligatures);
    }
  }
  // Appends to what the caller hands in.
  runs.assign(1, gfx::TextRun{});
  TerminalPreeditRuns(runs, "a", 0, 0, 0, 1);
  EXPECT_EQ(runs.size(), 2u);
}

// Random mixes of ASCII, marks, wide and control characters: the runs cover
// the text in order and their cells sum to the text's column.
TEST(TerminalPreedit, RunsCoverTextProperty) {
  const char32_t alphabet[] = {U'a', U' ', U'~', 0x0301, 0x0308, 0x4E2D, 0xAC00, U'\n', 0x1F600, 0xE9};
  std::mt19937 rng(7);
  std::vector<gfx::TextRun> runs;
  for (int round = 0; round < 500; ++round) {
    std::string text;
    const int len = static_cast<int>(rng() % 12);
    for (int i = 0; i < len; ++i) support::AppendRune(text, alphabet[rng() % std::size(alphabet)]);
    runs.clear();
    TerminalPreeditRuns(runs, text, 0, 0, 0, 1);
    int64_t bytes = 0;
    int32_t column = 0;
    for (const auto& run : runs) {
      EXPECT_EQ(run.Column, column) << text;
      EXPECT_GT(run.Bytes, 0) << text;
      bytes += run.Bytes;
      column += run.Cells;
    }
    EXPECT_EQ(bytes, static_cast<int64_t>(text.size())) << text;
    EXPECT_EQ(column, TerminalPreeditColumn(text, 1 << 30)) << text;
  }
}

TEST(ReconvertContext, Cases) {
  struct Case {
    std::string value;
    int64_t start, end, limit;
    bool ok;
    std::string want;
    int64_t offset, length;
  } cases[] = {
      {"hello world", 6, 6, 256, false, "", 0, 0},
      {"hello world", 6, 11, 256, true, "hello world", 6, 5},
      {"hello world", 8, 3, 256, false, "", 0, 0},  // end below start is raised to start
      {"ab", -5, 99, 256, true, "ab", 0, 2},        // clamped
      {"one\ntwo\nthree", 5, 6, 256, true, "two", 1, 1},
      // A selection across a line feed keeps both lines.
      {"one\ntwo\nthree", 2, 5, 256, true, "one\ntwo", 2, 3},
      {"abcdef", 1, 5, 3, false, "", 0, 0},  // the selection alone is too long
      {"abcdef", 1, 4, 3, true, "bcd", 0, 3},
      // Nothing before the selection: trimmed from the end.
      {"abcdef", 0, 2, 4, true, "abcd", 0, 2},
      // Sides trimmed toward balance.
      {"abcdefgh", 6, 7, 3, true, "fgh", 1, 1},
      // Equal sides: the start gives way first.
      {"😀x😀", 1, 2, 3, true, "x😀", 0, 1},
  };
  for (const auto& c : cases) {
    const auto got = ReconvertContext(c.value, c.start, c.end, c.limit);
    EXPECT_EQ(got.Ok, c.ok) << c.value << " " << c.start << "-" << c.end;
    if (!c.ok || !got.Ok) continue;
    EXPECT_EQ(support::Utf16ToUtf8(got.Units), c.want) << c.value;
    EXPECT_EQ(got.Offset, c.offset) << c.value;
    EXPECT_EQ(got.Length, c.length) << c.value;
  }
}

// Long lines: the selection stays whole, the context fits the limit, whole
// lines are kept when they fit, and after trimming the sides are within one
// unit of each other (unless one side ran out).
TEST(ReconvertContext, Property) {
  std::mt19937 rng(11);
  const char32_t alphabet[] = {U'a', U'b', U'\n', 0x4E2D, 0x1F600};
  for (int round = 0; round < 400; ++round) {
    std::u32string runes;
    const int n = 1 + static_cast<int>(rng() % 600);
    for (int i = 0; i < n; ++i) runes.push_back(alphabet[rng() % std::size(alphabet)]);
    std::string value;
    for (char32_t r : runes) support::AppendRune(value, r);
    int64_t start = rng() % n, end = start + rng() % 40;
    end = std::min<int64_t>(end, n);
    const int64_t limit = 1 + rng() % 300;
    const auto got = ReconvertContext(value, start, end, limit);
    std::string selection;
    for (int64_t i = start; i < end; ++i) support::AppendRune(selection, runes[i]);
    const auto sel16 = support::Utf8ToUtf16(selection);
    if (start == end || static_cast<int64_t>(sel16.size()) > limit) {
      EXPECT_FALSE(got.Ok);
      continue;
    }
    ASSERT_TRUE(got.Ok);
    ASSERT_LE(static_cast<int64_t>(got.Units.size()), limit);
    EXPECT_EQ(got.Units.substr(got.Offset, got.Length), sel16);
    // Whole lines when they fit.
    int64_t first = start, last = end;
    while (first > 0 && runes[first - 1] != U'\n') --first;
    while (last < n && runes[last] != U'\n') ++last;
    std::string lines;
    for (int64_t i = first; i < last; ++i) support::AppendRune(lines, runes[i]);
    const auto lines16 = support::Utf8ToUtf16(lines);
    if (static_cast<int64_t>(lines16.size()) <= limit) {
      EXPECT_EQ(got.Units, lines16);
    } else {
      // Trimmed one rune at a time from the longer side: the context is
      // within one rune of the limit, and when both sides were cut they are
      // within one rune (two units) of each other.
      EXPECT_GE(static_cast<int64_t>(got.Units.size()), limit - 1) << value;
      auto units_of = [&](int64_t a, int64_t b) {
        int64_t u = 0;
        for (int64_t i = a; i < b; ++i) u += runes[i] >= 0x10000 ? 2 : 1;
        return u;
      };
      const int64_t before = got.Offset;
      const int64_t after = static_cast<int64_t>(got.Units.size()) - got.Offset - got.Length;
      if (before < units_of(first, start) && after < units_of(end, last)) {
        EXPECT_LE(std::abs(before - after), 2) << value;
      }
    }
  }
  // The 1000-rune line with a 10-rune selection in its middle.
  const std::string line(1000, 'x');
  const auto got = ReconvertContext(line, 495, 505, 256);
  ASSERT_TRUE(got.Ok);
  EXPECT_EQ(got.Units.size(), 256u);
  EXPECT_EQ(got.Length, 10);
  const int64_t after = 256 - got.Offset - got.Length;
  EXPECT_LE(std::abs(got.Offset - after), 1);
}

TEST(CompositionTarget, Cases) {
  struct Case {
    std::vector<uint8_t> attributes;
    std::string text;
    CompositionTargetResult want;
  } cases[] = {
      {{0, 1, 1, 0, 3}, "abcde", {1, 3, true}},  // target after a gap is not part of it
      {{3, 3}, "abcde", {0, 2, true}},           // attributes shorter than the text
      {{0, 2, 0}, "abc", {0, 0, false}},
      {{}, "abc", {0, 0, false}},
      {{1}, "", {0, 0, false}},
      // A supplementary character is judged by its first unit.
      {{0, 0, 1, 0, 1}, "😀😀x", {1, 3, true}},
      {{1, 0, 0}, "😀x", {0, 1, true}},
      {{0, 1, 0}, "😀x", {0, 0, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompositionTarget(c.attributes, c.text), c.want) << c.text;
  }
}

TEST(DecodeUTF16Character, Table) {
  struct Case {
    uint16_t pending, unit;
    std::string text;
    uint16_t new_pending;
    bool ok;
  } cases[] = {
      {0, 'a', "a", 0, true},
      {0, 0x08, "", 0, false},           // backspace: no text
      {0xD83D, 0x1B, "", 0xD83D, false},  // control keeps pending
      {0, 0x7F, "", 0, false},
      {0, 0xD83D, "", 0xD83D, false},
      {0xD83D, 0xDE00, "\xF0\x9F\x98\x80", 0, true},  // U+1F600
      {0, 0xDE00, "\xEF\xBF\xBD", 0, true},          // lone low: U+FFFD
      {0xD83D, 'b', "b", 0, true},                    // pending high dropped
      {0xD83D, 0xD83E, "", 0xD83E, false},
      {0, 0x4E2D, "中", 0, true},
      {0, 0x20, " ", 0, true},
  };
  for (const auto& c : cases) {
    const auto got = decodeUTF16Character(c.pending, c.unit);
    EXPECT_EQ(got.Text, c.text) << std::hex << c.pending << " " << c.unit;
    EXPECT_EQ(got.Pending, c.new_pending) << std::hex << c.pending << " " << c.unit;
    EXPECT_EQ(got.Ok, c.ok) << std::hex << c.pending << " " << c.unit;
  }
}

}  // namespace
}  // namespace nodra::platform
