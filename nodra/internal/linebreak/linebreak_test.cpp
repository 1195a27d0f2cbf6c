/*
 * Checks the scanner from three sides: hand-written texts with known breaks, random texts scanned
 * with and without the ASCII transition table, and the lines of a Unicode conformance file. These
 * go through Breaks, which drains a Scanner into a list of signed byte offsets, so an expectation
 * is a plain comparison of vectors. Smaller tests pin down what the scanner relies on, such as the
 * class of the unified ideographs and the edges of EastAsian. The random comparison shows only
 * that two ways of running the same rules agree; whether the rules are right rests on the
 * hand-written cases and the conformance lines.
 */
#include "nodra/internal/linebreak/linebreak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "support/testutil/conformance.h"
#include "support/testutil/testdata.h"
#include "support/utf.h"

namespace nodra::linebreak {

// Runs a scanner on the rules alone, without its ASCII transition table.
struct ScannerProbe {
  // EnterTable tests this flag first, so every byte then goes through the letter skip or Step.
  // Init carries the flag over, so it may be set before Init.
  static void WithoutTable(Scanner& s) { s.use_table_ = false; }
};

namespace {

std::string U8(std::u32string_view runes) {
  std::string out;
  for (char32_t r : runes) support::AppendRune(out, r);
  return out;
}

// Every opportunity as an offset, negated when mandatory.
std::vector<int64_t> Breaks(std::string_view s, bool complex = false, bool table = true) {
  Scanner sc;
  if (!table) ScannerProbe::WithoutTable(sc);
  sc.ComplexScripts = complex;
  sc.Init(s);
  std::vector<int64_t> out;
  // The bound turns a scanner that never reports exhaustion into a failure of the check after the
  // loop instead of a hang. A text with more than 10000 opportunities would fail there too.
  for (int guard = 0; guard < 10000; ++guard) {
    const Opportunity o = sc.Next();
    if (!o.found) break;
    // The sign is free to carry the kind because offset 0 is never reported: "ab cd" gives 3 for
    // the allowed break and -5 for the mandatory end.
    out.push_back(o.mandatory ? -o.offset : o.offset);
  }
  // Once exhausted, the scanner stays exhausted.
  EXPECT_FALSE(sc.Next().found);
  return out;
}

struct Case {
  const char* name;
  std::string text;
  std::vector<int64_t> breaks;  // negative: mandatory
  bool complex = false;
};

TEST(Scanner, Rules) {
  // Offsets count UTF-8 bytes, not code points. Four regional indicators take 4 bytes each: the
  // count is odd before the second and fourth, which join, and even before the third, so the only
  // inner break is at 8 and the end is -16.
  const Case cases[] = {
      {"empty", "", {}},
      {"one letter", "a", {-1}},
      {"two words", "ab cd", {3, -5}},
      {"CR LF", "a\r\nb", {-3, -4}},
      {"lone CR", "a\rb", {-2, -3}},
      {"LF at end", "a\n", {-2}},
      {"mark after space", U8(U"a \u0301b"), {2, -5}},
      {"ZW then spaces", U8(U"a \u200B  b"), {7, -8}},
      {"NBSP after letter", U8(U"a\u00A0b"), {-4}},
      {"NBSP after EN SPACE", U8(U"a\u2002\u00A0b"), {4, -7}},
      {"open paren and spaces", "(  a", {-4}},
      {"number with separators", "1,234.5%", {-8}},
      {"price in parens", "$(12)", {-5}},
      {"letter and parenthesis", "a(", {-2}},
      {"letter and wide parenthesis", U8(U"a\uFF08"), {1, -4}},
      {"close paren and letter", ")a", {-2}},
      {"four regional indicators", U8(U"\U0001F1E6\U0001F1E8\U0001F1E9\U0001F1EA"), {8, -16}},
      {"boy and skin tone", U8(U"\U0001F466\U0001F3FB"), {-8}},
      {"reserved pictograph and skin tone", U8(U"\U0001F02C\U0001F3FB"), {-8}},
      {"letter and skin tone", U8(U"A\U0001F3FB"), {1, -5}},
      {"hyphenated words", "one-two", {4, -7}},
      {"initial hyphen before letters", " -x", {1, -3}},
      {"quotes around a word", "\"a\" b", {4, -5}},
      {"ideographs break anywhere", U8(U"中文字"), {3, 6, -9}},
      {"ideograph and full stop", U8(U"中。文"), {6, -9}},
      {"invalid byte reads as a letter",
       "a\xff"
       "b c",
       {4, -5}},
      {"ZWJ after letter does not break", U8(U"a\u200D\u4E2D"), {-7}},
      {"Thai off: no breaks", U8(U"\u0E01\u0E32\u0E01"), {-9}},
      {"Thai: after SARA AA", U8(U"\u0E01\u0E32\u0E01"), {6, -9}, true},
      {"Thai: leading vowel", U8(U"\u0E01\u0E40\u0E01"), {3, -9}, true},
      {"Thai: two leading vowels", U8(U"\u0E01\u0E40\u0E40"), {3, -9}, true},
      {"Khmer: coeng", U8(U"\u1780\u17D2\u1781"), {-9}, true},
      {"Khmer: two consonants", U8(U"\u1780\u1781"), {3, -6}, true},
      {"Myanmar: consonant with asat", U8(U"\u1000\u1001\u103A"), {-9}, true},
      {"Myanmar: two consonants", U8(U"\u1000\u1001"), {3, -6}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Breaks(c.text, c.complex), c.breaks);
  }
}

TEST(Scanner, InitResets) {
  Scanner sc;
  sc.ComplexScripts = true;
  sc.Init("ab cd");
  // Running to the end sets done_, so the second Init has to clear that as well as the position;
  // otherwise Next would return nothing for "x y".
  while (sc.Next().found) {
  }
  sc.Init("x y");
  EXPECT_TRUE(sc.ComplexScripts);
  const Opportunity o = sc.Next();
  EXPECT_TRUE(o.found);
  EXPECT_EQ(o.offset, 2);
  EXPECT_FALSE(o.mandatory);
}

// The ASCII transition table must give exactly what the rules give, however
// ASCII runs meet other scripts, marks, quotation marks, numbers and spaces.
TEST(Scanner, AsciiTableAgreesWithRules) {
  std::vector<std::string> pieces;
  // The count-and-character constructor keeps byte 0 as a one-byte string, which a C string could
  // not hold.
  for (int b = 0; b < 128; ++b) pieces.emplace_back(1, static_cast<char>(b));
  // Frequent ASCII again, so that runs form.
  for (const char* s : {"a", "Z",  "1", "9", " ", " ", "-", ".", ",", "(", ")", "\"", "'",   "$",
                        "%", "\n", "/", ":", "!", "?", "{", "}", "[", "]", "#", "+",  "\r\n"}) {
    pieces.emplace_back(s);
  }
  // Each of these forces the scan out of the table, and the table is entered again only once an
  // ASCII code point has been read by Step, so mixing them in exercises both LeaveTable and
  // EnterTable.
  for (char32_t r :
       {U'\u00A0', U'\u2002', U'\u201C',    U'\u201D', U'\u00AB',     U'\u00BB',     U'\u2018',
        U'\u2019', U'\u200B', U'\u200D',    U'\u0301', U'\u4E2D',     U'\u3002',     U'\uFF08',
        U'\uFF09', U'\u05D0', U'\u0E01',    U'\u0E32', U'\U0001F466', U'\U0001F3FB', U'\U0001F1E6',
        U'\uAC00', U'\u1100', U'\u2060',    U'\u2010', U'\u2011',     U'\u3000',     U'\u25CC',
        U'\u1B05', U'\u1B44', U'\u00B7',    U'\u0660', U'\u20AC',     U'\u2024',     U'\u00AD',
        U'\u0085', U'\u2028', U'\U0001F02C'}) {
    pieces.push_back(U8(std::u32string(1, r)));
  }
  pieces.emplace_back("\xff");  // an invalid byte
  // The fixed seed makes a failure repeatable with the same standard library; the distributions
  // may map the same random numbers differently in another one.
  std::mt19937 rng(14);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  // Counts pieces, not bytes, and includes 0 for the empty text. At no more than 4 bytes a piece,
  // a text stays within 96 bytes, far below the guard in Breaks.
  std::uniform_int_distribution<int> length(0, 24);
  for (int i = 0; i < 40000; ++i) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += pieces[pick(rng)];
    const bool complex = i % 2 == 1;
    // Only the ASCII table is switched off in the second run. Both still use the PairTable
    // shortcuts in Step, so a wrong entry there would not show up here.
    ASSERT_EQ(Breaks(text, complex), Breaks(text, complex, false))
        << "text " << testing::PrintToString(text) << (complex ? " with complex scripts" : "");
  }
}

// The scanner takes the class of U+4E00..U+9FFF without the table.
TEST(Classes, UnifiedIdeographsAreAllID) {
  // Step sets both the raw and the resolved class to ID for this range without a lookup, so the
  // bounds here must match the ones there, both ends included.
  for (int32_t r = 0x4E00; r <= 0x9FFF; ++r) {
    ASSERT_EQ(uniprops::LineBreak(r), LineBreakClass::kID) << std::hex << r;
  }
}

TEST(EastAsian, Ranges) {
  EXPECT_FALSE(EastAsian('('));
  EXPECT_FALSE(EastAsian(0x00A1));  // ambiguous, below U+1100
  EXPECT_TRUE(EastAsian(0x1100));
  EXPECT_TRUE(EastAsian(0xFF08));
  EXPECT_TRUE(EastAsian(0x20A9));
  EXPECT_TRUE(EastAsian(0xFF61));
  // Falls in the gap between the listed ranges that end at U+FFBE and start at U+FFC2.
  EXPECT_FALSE(EastAsian(0xFFBF));
  // The last code point of the last listed range, which guards its inclusive upper bound.
  EXPECT_TRUE(EastAsian(0xFFEE));
  EXPECT_FALSE(EastAsian(0x2018));
}

// Lines of the conformance file (built from the previous release's data)
// whose code points changed properties in release 18.0, with the line as the
// 18.0 data has it, which must pass instead.
const support::testutil::ExpectedDifference kExpectedDifferences[] = {
    {"\xc3\x97 002D \xc3\xb7 05D0 \xc3\xb7", "\xc3\x97 002D \xc3\x97 05D0 \xc3\xb7",
     "word-initial hyphen before a Hebrew letter: this release's LB20a covers HL as well as AL"},
    {"\xc3\x97 002D \xc3\x97 0308 \xc3\xb7 05D0 \xc3\xb7",
     "\xc3\x97 002D \xc3\x97 0308 \xc3\x97 05D0 \xc3\xb7",
     "word-initial hyphen before a Hebrew letter: this release's LB20a covers HL as well as AL"},
    {"\xc3\x97 2010 \xc3\xb7 05D0 \xc3\xb7", "\xc3\x97 2010 \xc3\x97 05D0 \xc3\xb7",
     "word-initial hyphen before a Hebrew letter: this release's LB20a covers HL as well as AL"},
    {"\xc3\x97 2010 \xc3\x97 0308 \xc3\xb7 05D0 \xc3\xb7",
     "\xc3\x97 2010 \xc3\x97 0308 \xc3\x97 05D0 \xc3\xb7",
     "word-initial hyphen before a Hebrew letter: this release's LB20a covers HL as well as AL"},
    {"\xc3\x97 005A \xc3\x97 002D \xc3\x97 0031 \xc3\x97 201C \xc3\x97 83B1 \xc3\xb7 8D1D \xc3\xb7 "
     "96F7 \xc3\xb7 5E0C \xc3\xb7 7279 \xc3\xb7 00B7 \xc3\xb7 9A6C \xc3\xb7 65AF \xc3\x97 201D "
     "\xc3\xb7 53F7 \xc3\xb7 662F \xc3\xb7 5FB7 \xc3\xb7 56FD \xc3\xb7 56FD \xc3\xb7 5BB6 \xc3\xb7 "
     "6D77 \xc3\xb7 519B \xc3\xb7 66A8 \xc3\xb7 6218 \xc3\xb7 4E89 \xc3\xb7 6D77 \xc3\xb7 519B "
     "\xc3\xb7 4E8E \xc3\xb7 0031 \xc3\x97 0039 \xc3\x97 0033 \xc3\x97 0030 \xc3\xb7 5E74 \xc3\xb7 "
     "4EE3 \xc3\xb7",
     "\xc3\x97 005A \xc3\x97 002D \xc3\x97 0031 \xc3\x97 201C \xc3\x97 83B1 \xc3\xb7 8D1D \xc3\xb7 "
     "96F7 \xc3\xb7 5E0C \xc3\xb7 7279 \xc3\x97 00B7 \xc3\xb7 9A6C \xc3\xb7 65AF \xc3\x97 201D "
     "\xc3\xb7 53F7 \xc3\xb7 662F \xc3\xb7 5FB7 \xc3\xb7 56FD \xc3\xb7 56FD \xc3\xb7 5BB6 \xc3\xb7 "
     "6D77 \xc3\xb7 519B \xc3\xb7 66A8 \xc3\xb7 6218 \xc3\xb7 4E89 \xc3\xb7 6D77 \xc3\xb7 519B "
     "\xc3\xb7 4E8E \xc3\xb7 0031 \xc3\x97 0039 \xc3\x97 0033 \xc3\x97 0030 \xc3\xb7 5E74 \xc3\xb7 "
     "4EE3 \xc3\xb7",
     "U+00B7 MIDDLE DOT is IS in 18.0 (AI before), so LB15d keeps it with the ideograph before it"},
};

using support::testutil::BreakLine;
using support::testutil::ParseBreakLine;

// The breaks of a conformance line. Breaks reports none at offset 0 and
// negates the mandatory ones.
bool Passes(const BreakLine& t) {
  std::vector<int64_t> got = Breaks(t.text);
  // The boundaries compared against are bare positions, so the sign is dropped; mandatory against
  // allowed is checked only by the Rules cases.
  for (auto& b : got) b = b < 0 ? -b : b;
  std::span<const int64_t> want = t.boundaries;
  if (!want.empty() && want.front() == 0) want = want.subspan(1);
  // Lengths are compared as well, so a missing or extra break at the end fails too.
  return std::ranges::equal(got, want);
}

TEST(Conformance, LineBreakTest) {
  KAVRI_UNICODE_PACKAGE_OR_SKIP(dir, support::testutil::kUcd17);
  support::testutil::RunBreakConformance(
      dir / "auxiliary" / "LineBreakTest.json", "LineBreakTest", kExpectedDifferences, 10000,
      [](std::string_view line) { return Passes(ParseBreakLine(line)); });
}

}  // namespace
}  // namespace nodra::linebreak
