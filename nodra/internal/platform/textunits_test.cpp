/*
 * Checks the text-unit functions with tables of hand-worked spans and with properties tried on
 * random texts. The helper unitsOf walks unit ends from 0, and its list serves both as the result
 * compared with the tables and as the reference for the random test. There the starts found by
 * scanning backward must agree with the ends found by scanning forward. Searches are compared with
 * naiveFind, a plain loop that shares only the lower-case mapping with TextFind.
 */
#include "nodra/internal/platform/textunits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/unicode/unicode.h"

namespace nodra::platform {
namespace {

using namespace textunits;

constexpr char32_t kAcute = 0x0301;
constexpr char32_t kZwj = 0x200D;
// The first two code points of the range that isRegional accepts, so any run of these two pairs up
// by position alone.
constexpr char32_t kRiA = 0x1F1E6;
constexpr char32_t kRiB = 0x1F1E7;
constexpr char32_t kHan = 0x6F22;

// The units of a text, in order, found by walking TextUnitEnd from 0.
std::vector<TextSpan> unitsOf(const std::u32string& t, uint8_t unit) {
  std::vector<TextSpan> out;
  int p = 0;
  while (p < static_cast<int>(t.size())) {
    const int e = TextUnitEnd(t, p, unit);
    // An end that does not advance would loop for ever. ADD_FAILURE does not leave the function,
    // so the break ends the walk and the caller gets the units found so far.
    if (e <= p) {
      ADD_FAILURE() << "unit end " << e << " not past " << p;
      break;
    }
    out.push_back({p, e});
    p = e;
  }
  return out;
}

// A unit's end is the next unit's start, so the wanted spans touch and cover the text. In "joiner
// takes an indicator" the walk reaches 3, where clusterStart counts a run of one indicator before
// it, takes off the one held by the joiner and gets 0, which is even: 3 is a start and the pair is
// {3, 5}.
TEST(TextUnits, UnitsOfTexts) {
  const struct {
    const char* name;
    std::u32string text;
    uint8_t unit;
    std::vector<TextSpan> want;
  } cases[] = {
      {"mark joins its base", {U'a', kAcute, U'b'}, kTextUnitCluster, {{0, 2}, {2, 3}}},
      {"joined family", {0x1F468, kZwj, 0x1F469, kZwj, 0x1F467}, kTextUnitCluster, {{0, 5}}},
      {"indicator pairs", {kRiA, kRiB, kRiA, kRiB}, kTextUnitCluster, {{0, 2}, {2, 4}}},
      {"odd indicator run", {kRiA, kRiB, kRiA}, kTextUnitCluster, {{0, 2}, {2, 3}}},
      {"joiner starts the text", {kZwj, U'a', U'b'}, kTextUnitCluster, {{0, 2}, {2, 3}}},
      {"joiner after joiner", {U'a', kZwj, kZwj, U'b', U'c'}, kTextUnitCluster, {{0, 4}, {4, 5}}},
      {"joiner takes an indicator",
       {U'a', kZwj, kRiA, kRiB, kRiA},
       kTextUnitCluster,
       {{0, 3}, {3, 5}}},
      {"words, spaces and punctuation",
       U"foo  bar.baz",
       kTextUnitWord,
       {{0, 5}, {5, 8}, {8, 9}, {9, 12}}},
      {"spaces after a line feed", U"\n  x", kTextUnitWord, {{0, 1}, {1, 3}, {3, 4}}},
      {"spaces at the start", U"  x", kTextUnitWord, {{0, 2}, {2, 3}}},
      {"each line break alone",
       U"a\r\n\nb",
       kTextUnitWord,
       {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}},
      {"each ideograph alone", {kHan, kHan, U'x'}, kTextUnitWord, {{0, 1}, {1, 2}, {2, 3}}},
      {"spaces join the ideograph", {kHan, U' ', U' ', U'x'}, kTextUnitWord, {{0, 3}, {3, 4}}},
      {"marks and digits are word characters",
       {U'e', kAcute, U'2', U'_', U'!'},
       kTextUnitWord,
       {{0, 4}, {4, 5}}},
      {"lines end after a line feed",
       U"ab\ncd\n\ne",
       kTextUnitLine,
       {{0, 3}, {3, 6}, {6, 7}, {7, 8}}},
      {"a carriage return alone ends nothing", U"ab\rcd", kTextUnitParagraph, {{0, 5}}},
      {"no line feed: one line", U"one two", kTextUnitLine, {{0, 7}}},
      {"whole text", U"a\nb", kTextUnitWhole, {{0, 3}}},
      {"unknown code is a cluster", {U'a', kAcute, U'b'}, 9, {{0, 2}, {2, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unitsOf(c.text, c.unit), c.want);
  }
}

TEST(TextUnits, StartsAndEndsAtPositions) {
  const std::u32string ri = {kRiA, kRiB, kRiA, kRiB};
  // Between the second and third indicator is a cluster start.
  EXPECT_EQ(TextUnitStart(ri, 2, kTextUnitCluster), 2);
  // Three indicators lie before position 3; the odd count means that 3 is the second half of a
  // pair, so the start is 2. At position 2 the count is 2 and the position stands.
  EXPECT_EQ(TextUnitStart(ri, 3, kTextUnitCluster), 2);
  const std::u32string words = U"foo  bar";
  EXPECT_EQ(TextUnitStart(words, 4, kTextUnitWord), 0);  // a space belongs to the word before
  // wordStart steps back over both spaces and then over the word to 0, and wordEnd runs forward
  // from there to 5. Position 4 therefore shares its unit with position 0.
  EXPECT_EQ(TextUnitEnd(words, 4, kTextUnitWord), 5);
  // Past the end and before the start are clamped.
  EXPECT_EQ(TextUnitEnd(words, 99, kTextUnitWord), 8);
  EXPECT_EQ(TextUnitStart(words, 99, kTextUnitCluster), 8);
  EXPECT_EQ(TextUnitStart(words, -5, kTextUnitWord), 0);
  // The line containing the end of a text that ends with a line feed is empty.
  EXPECT_EQ(TextUnitStart(std::u32string(U"ab\n"), 3, kTextUnitLine), 3);
  // The scan for the start stops at once on the line feed at 2, and the scan for the end has
  // nothing left to read, so both give 3.
  EXPECT_EQ(TextUnitEnd(std::u32string(U"ab\n"), 3, kTextUnitLine), 3);
  EXPECT_EQ(TextUnitStart(std::u32string(U"ab\ncd"), 5, kTextUnitLine), 3);
}

// The end of the span is looked up at hi - 1, the last position inside it. For {5, 9} that is the
// full stop at 8, whose unit ends at 9; looking up 9 itself would pull in "baz". For {6, 2} the
// ordered pair is 2 and 6, giving start 0 and end 8.
TEST(TextUnits, Expand) {
  const std::u32string t = U"foo  bar.baz\nnext";
  const struct {
    int start, end;
    uint8_t unit;
    TextSpan want;
  } cases[] = {
      {1, 1, kTextUnitWord, {0, 5}},     {6, 2, kTextUnitWord, {0, 8}},  // either order
      {5, 9, kTextUnitWord, {5, 9}},                                     // already whole
      {17, 17, kTextUnitWord, {17, 17}}, {17, 17, kTextUnitCluster, {17, 17}},
      {17, 17, kTextUnitLine, {13, 17}},  // the last line
      {2, 14, kTextUnitLine, {0, 17}},   {3, 3, kTextUnitWhole, {0, 17}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextExpand(t, c.start, c.end, c.unit), c.want) << c.start << "," << c.end;
  }
  EXPECT_EQ(TextExpand(std::u32string(U"ab\n"), 3, 3, kTextUnitLine), (TextSpan{3, 3}));
}

TEST(TextUnits, Moves) {
  const std::u32string letters = U"abcdefgh";
  const std::u32string words = U"foo  bar.baz";
  // Spans.
  EXPECT_EQ(TextMoveSpan(words, 0, 1, kTextUnitWord, 2), (TextSpanMove{8, 9, 2}));
  // The unit at 9 ends at 12, the text's length, so the forward loop breaks before counting a
  // move.
  EXPECT_EQ(TextMoveSpan(words, 9, 10, kTextUnitWord, 1), (TextSpanMove{9, 12, 0}));  // last word
  // The starts visited are 8, 5 and 0; at 0 the loop ends with three of the nine moves made.
  EXPECT_EQ(TextMoveSpan(words, 9, 10, kTextUnitWord, -9), (TextSpanMove{0, 5, -3}));
  // A count of zero still expands the span: the empty span at 6 becomes the word {5, 8}.
  EXPECT_EQ(TextMoveSpan(words, 6, 6, kTextUnitWord, 0), (TextSpanMove{5, 8, 0}));
  EXPECT_EQ(TextMoveSpan(std::u32string(), 0, 0, kTextUnitWord, 3), (TextSpanMove{0, 0, 0}));
  EXPECT_EQ(TextMoveSpan(letters, 1, 2, kTextUnitWhole, 1), (TextSpanMove{0, 8, 0}));
  // Endpoints: the start follows an end moved before it.
  EXPECT_EQ(TextMoveEndpoint(letters, 4, 6, true, kTextUnitCluster, -2), (TextSpanMove{4, 4, -2}));
  EXPECT_EQ(TextMoveEndpoint(letters, 4, 6, true, kTextUnitCluster, -3), (TextSpanMove{3, 3, -3}));
  // Only four boundaries lie between 4 and the end of the text, so four moves are reported, and
  // the end is dragged from 6 to 8.
  EXPECT_EQ(TextMoveEndpoint(letters, 4, 6, false, kTextUnitCluster, 5), (TextSpanMove{8, 8, 4}));
  EXPECT_EQ(TextMoveEndpoint(letters, 6, 4, false, kTextUnitCluster, -1), (TextSpanMove{3, 6, -1}));
  // Boundaries: backward from inside a unit lands on its start first.
  EXPECT_EQ(TextNextBoundary(words, 6, kTextUnitWord, -1), (TextBoundary{5, -1}));
  // Position 5 is already a start, so the step looks from 4 and lands on 0. Nothing lies before 0,
  // and the second move is not counted.
  EXPECT_EQ(TextNextBoundary(words, 5, kTextUnitWord, -2), (TextBoundary{0, -1}));
  EXPECT_EQ(TextNextBoundary(words, 0, kTextUnitWord, 10), (TextBoundary{12, 4}));
}

// A wanted {} is the default match, 0, 0 and not found, and the comparison covers the three
// fields. For "abc" backward from 5 the first start tried is 5 - 3 = 2, then 1, then 0, which
// matches.
TEST(TextUnits, Find) {
  const std::u32string t = U"abcabc";
  const struct {
    std::u32string pattern;
    int from;
    bool backward, ignoreCase;
    TextMatch want;
  } cases[] = {
      {U"abc", 6, true, false, {3, 6, true}},
      {U"abc", 5, true, false, {0, 3, true}},  // must end at or before from
      {U"abc", 0, false, false, {0, 3, true}},
      {U"abc", 1, false, false, {3, 6, true}},
      {U"ABC", 0, false, true, {0, 3, true}},
      {U"ABC", 0, false, false, {}},
      {U"", 0, false, false, {}},
      {U"abcabca", 0, false, false, {}},
      {U"c", 99, true, false, {5, 6, true}},  // from is clamped
      {U"a", -4, false, false, {0, 1, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextFind(t, c.pattern, c.from, c.backward, c.ignoreCase), c.want)
        << c.from << (c.backward ? " backward" : " forward");
  }
  // The search never looks past the text's own span, in either direction.
  const std::u32string wider = U"zabcdz";
  // A window on "abcd" with a z just outside either edge. Skipping four starts at once takes the
  // index to 4 going forward and to -1 going backward, exactly onto those letters, so TextFind
  // must test its bounds again after the skip.
  const TextView inner = TextView(wider).subspan(1, 4);
  for (bool backward : {false, true}) {
    for (bool ignoreCase : {false, true}) {
      EXPECT_FALSE(
          TextFind(inner, std::u32string(U"z"), backward ? 4 : 0, backward, ignoreCase).found);
    }
  }
  // Simple lower-case mappings beyond ASCII: Greek capital sigma.
  EXPECT_TRUE(TextFind(std::u32string(U"xσy"), std::u32string(U"Σ"), 0, false, true).found);
}

// U+3005 is a letter by category but gets class 4, because classOf asks for Han before it looks at
// letters. The joiner is combining yet has class 3, so it splits a word unit while it holds a
// cluster together.
TEST(TextUnits, Classes) {
  const struct {
    char32_t r;
    int cls;
    bool combining;
  } cases[] = {
      {U' ', 0, false},   {0x00A0, 0, false},  {0x3000, 0, false}, {U'\n', 1, false},
      {U'\r', 1, false},  {U'a', 2, false},    {U'9', 2, false},   {U'_', 2, false},
      {kAcute, 2, true},  {0x0903, 2, true},   {0x20DD, 2, true},  {kZwj, 3, true},
      {U'.', 3, false},   {0x1F600, 3, false}, {kHan, 4, false},   {0x3005, 4, false},
      {0x3041, 2, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classOf(c.r), c.cls) << std::hex << static_cast<uint32_t>(c.r);
    EXPECT_EQ(isCombining(c.r), c.combining) << std::hex << static_cast<uint32_t>(c.r);
  }
  // The spaces are exactly the White_Space characters other than the breaks.
  for (char32_t r = 0; r <= 0x10FFFF; ++r) {
    // Covers the hand-written ASCII ranges in classOf and its shortcut of asking IsWhiteSpace only
    // for separator and control categories. ASSERT stops at the first mismatch, where EXPECT could
    // report over a million.
    const bool space = support::unicode::IsWhiteSpace(r) && r != U'\n' && r != U'\r';
    ASSERT_EQ(classOf(r) == 0, space) << std::hex << static_cast<uint32_t>(r);
  }
}

// The reference for TextFind: it tries whole patterns at one start after another, with no
// first-character filter and no skipping.
TextMatch naiveFind(const std::u32string& t, const std::u32string& p, int from, bool backward,
                    bool ignoreCase) {
  auto same = [&](char32_t a, char32_t b) {
    return a == b ||
           (ignoreCase && support::unicode::ToLowerRune(a) == support::unicode::ToLowerRune(b));
  };
  // Without the empty check std::equal would succeed on an empty range and report an empty match,
  // where TextFind finds nothing.
  if (p.empty() || p.size() > t.size()) return {};
  const int n = static_cast<int>(t.size()), m = static_cast<int>(p.size());
  from = std::clamp(from, 0, n);
  for (int k = 0; k <= n - m; ++k) {
    // Going backward the starts run down from n - m, so the first hit is the last match in the
    // text.
    const int i = backward ? n - m - k : k;
    // Skips with continue, not break, because the starts that from rules out come first in either
    // direction.
    if (backward ? i + m > from : i < from) continue;
    if (std::equal(p.begin(), p.end(), t.begin() + i, same)) return {i, i + m, true};
  }
  return {};
}

// Random texts of the characters the rules tell apart: every unit must tile
// the text, contain its position, expand to itself and retrace its moves.
TEST(TextUnits, PropertiesOverRandomTexts) {
  // U+212A lowers to k, so a case-blind search meets a first character with a match outside ASCII.
  // The marks, joiner and indicators meet in orders that the tables do not list.
  const char32_t alphabet[] = {U'a',   U'A',  U'b', U'B', 0x212A,  U'k',    U'7', kAcute,
                               0x0903, kZwj,  kRiA, kRiB, kHan,    0x3005,  U' ', 0x00A0,
                               U'\n',  U'\r', U'.', U'!', 0x1F600, 0x10400, U'_', U'\t'};
  // A fixed seed repeats the same texts on each run with the same standard library, so a reported
  // round number can be reproduced.
  std::mt19937 rng(20261218);
  std::uniform_int_distribution<size_t> pick(0, std::size(alphabet) - 1);
  std::uniform_int_distribution<int> length(0, 24);
  for (int round = 0; round < 1500; ++round) {
    std::u32string t;
    for (int k = length(rng); k > 0; --k) t.push_back(alphabet[pick(rng)]);
    const int n = static_cast<int>(t.size());
    for (uint8_t unit = 0; unit <= kTextUnitWhole; ++unit) {
      SCOPED_TRACE(testing::Message() << "unit " << int(unit) << " round " << round);
      const std::vector<TextSpan> units = unitsOf(t, unit);
      // The walk yields rising starts, the order binary_search needs.
      std::vector<int> starts;
      for (const TextSpan& u : units) starts.push_back(u.start);
      for (int p = 0; p < n; ++p) {
        const int s = TextUnitStart(t, p, unit), e = TextUnitEnd(t, p, unit);
        ASSERT_LE(s, p);
        ASSERT_LT(p, e);
        ASSERT_TRUE(std::binary_search(starts.begin(), starts.end(), s)) << "start " << s;
        ASSERT_EQ(TextExpand(t, s, e, unit), (TextSpan{s, e}));
        // Starting q at p includes the empty span; expanding a second time must change nothing.
        for (int q = p; q < n; ++q) {
          const TextSpan x = TextExpand(t, p, q, unit);
          ASSERT_EQ(TextExpand(t, x.start, x.end, unit), x);
        }
      }
      for (size_t k = 0; k < units.size(); ++k) {
        for (int count = 1; count <= 3; ++count) {
          const TextBoundary fwd = TextNextBoundary(t, units[k].start, unit, count);
          // Goes back by the moves really made, which near the end are fewer than count. In "foo
          // bar.baz", three moves from 8 stop at 12 after two, and two moves back return to 8.
          const TextBoundary back = TextNextBoundary(t, fwd.position, unit, -fwd.moves);
          ASSERT_EQ(back.position, units[k].start) << "count " << count;
          ASSERT_EQ(back.moves, -fwd.moves);
        }
      }
    }
    // An empty text would give the distribution the range 0 to -1, which is not allowed.
    if (n > 0) {
      std::uniform_int_distribution<int> at(0, n - 1);
      const int i = at(rng);
      // Cut from the text, so the pattern occurs at least once; from is drawn separately, so the
      // search may still miss it.
      const std::u32string pattern = t.substr(i, std::min(3, n - i));
      const int from = at(rng);
      for (bool backward : {false, true}) {
        for (bool ignoreCase : {false, true}) {
          ASSERT_EQ(TextFind(t, pattern, from, backward, ignoreCase),
                    naiveFind(t, pattern, from, backward, ignoreCase));
        }
      }
    }
  }
}

}  // namespace
}  // namespace nodra::platform
