#include "nodra/internal/grapheme/grapheme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testutil/conformance.h"
#include "support/testutil/testdata.h"
#include "support/utf.h"

namespace nodra::grapheme {
namespace {

std::string U8(std::u32string_view runes) {
  std::string out;
  for (char32_t r : runes) support::AppendRune(out, r);
  return out;
}

// Cluster boundaries of s by walking Next from 0 (0 and len(s) included).
std::vector<int64_t> WalkNext(std::string_view s) {
  std::vector<int64_t> out{0};
  for (int64_t i = 0; i < static_cast<int64_t>(s.size());) {
    const int64_t j = Next(s, i);
    if (j <= i) {
      ADD_FAILURE() << "Next does not advance at " << i;
      break;
    }
    out.push_back(j);
    i = j;
  }
  return out;
}

std::vector<int64_t> WalkPrev(std::string_view s) {
  std::vector<int64_t> out{static_cast<int64_t>(s.size())};
  for (int64_t i = static_cast<int64_t>(s.size()); i > 0;) {
    const int64_t j = Prev(s, i);
    if (j >= i) {
      ADD_FAILURE() << "Prev does not retreat at " << i;
      break;
    }
    out.insert(out.begin(), j);
    i = j;
  }
  return out;
}

std::vector<int64_t> ByBoundary(std::string_view s) {
  std::vector<int64_t> out;
  for (int64_t i = 0; i <= static_cast<int64_t>(s.size()); ++i) {
    if (Boundary(s, i)) out.push_back(i);
  }
  return out;
}

// A text view over code points held one per slot (as a chunked store would
// hold them), to run the generic functions over something else than a string.
class RuneArrayText {
 public:
  explicit RuneArrayText(std::u32string runes) : runes_(std::move(runes)) {
    int64_t off = 0;
    for (char32_t r : runes_) {
      offs_.push_back(off);
      off += static_cast<int64_t>(support::RuneLen(r));
    }
    offs_.push_back(off);
  }
  int64_t Len() const { return offs_.back(); }
  Rune At(int64_t i) const {
    const size_t k = Index(i);
    return {static_cast<int32_t>(runes_[k]), static_cast<int32_t>(offs_[k + 1] - offs_[k])};
  }
  Rune Before(int64_t i) const { return At(offs_[Index(i) - 1]); }

 private:
  size_t Index(int64_t off) const {
    return static_cast<size_t>(std::lower_bound(offs_.begin(), offs_.end(), off) - offs_.begin());
  }
  std::u32string runes_;
  std::vector<int64_t> offs_;
};

struct ClusterCase {
  const char* name;
  std::string text;
  std::vector<int64_t> boundaries;
};

TEST(Clusters, Rules) {
  const ClusterCase cases[] = {
      {"empty", "", {0}},
      {"ascii", "ab", {0, 1, 2}},
      {"CR LF is one", "\r\na", {0, 2, 3}},
      {"LF CR is two", "\n\r", {0, 1, 2}},
      {"e + acute", U8(U"e\u0301x"), {0, 3, 4}},
      {"lone acute", U8(U"\u0301a"), {0, 2, 3}},
      {"control before mark", U8(U"\u0007\u0301"), {0, 1, 3}},
      {"four RI", U8(U"\U0001F1E6\U0001F1E8\U0001F1E9\U0001F1EA"), {0, 8, 16}},
      {"three RI", U8(U"\U0001F1E6\U0001F1E8\U0001F1E9"), {0, 8, 12}},
      {"man ZWJ woman", U8(U"\U0001F468\u200D\U0001F469"), {0, 11}},
      {"man ZWJ letter", U8(U"\U0001F468\u200Da"), {0, 7, 8}},
      {"skin tone", U8(U"\U0001F468\U0001F3FB"), {0, 8}},
      {"pictograph Extend ZWJ pictograph", U8(U"\u2764\uFE0F\u200D\U0001F525"), {0, 13}},
      {"ZWJ pictograph without base", U8(U"a\u200D\U0001F525"), {0, 4, 8}},
      {"KA VIRAMA SSA", U8(U"\u0915\u094D\u0937"), {0, 9}},
      {"KA NUKTA VIRAMA SSA", U8(U"\u0915\u093C\u094D\u0937"), {0, 12}},
      {"virama after Latin", U8(U"a\u094D\u0915"), {0, 4, 7}},
      {"KA VIRAMA ZWNJ KA", U8(U"\u0915\u094D\u200C\u0915"), {0, 9, 12}},
      {"KA VIRAMA ZWJ KA", U8(U"\u0915\u094D\u200D\u0915"), {0, 12}},
      {"Hangul L V T", U8(U"\u1100\u1161\u11A8"), {0, 9}},
      {"Hangul LV T", U8(U"\uAC00\u11A8"), {0, 6}},
      {"Hangul LVT T", U8(U"\uAC01\u11A8"), {0, 6}},
      {"Hangul T V", U8(U"\u11A8\u1161"), {0, 3, 6}},
      {"prepend", U8(U"\u0600a"), {0, 3}},
      {"spacing mark", U8(U"\u0915\u093F"), {0, 6}},
      {"invalid byte", "a\xff\xcc\x81", {0, 1, 2, 4}},
      {"stray continuation", "a\x81\x81", {0, 1, 2, 3}},
      {"truncated sequence", "\xe4\xb8", {0, 1, 2}},
      {"surrogate bytes", "\xed\xa0\x80\xcc\x81", {0, 1, 2, 3, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WalkNext(c.text), c.boundaries);
    EXPECT_EQ(WalkPrev(c.text), c.boundaries);
    EXPECT_EQ(ByBoundary(c.text), c.boundaries);
  }
}

TEST(Clusters, OffsetsOutsideTheText) {
  EXPECT_EQ(Next("", 0), 0);
  EXPECT_EQ(Next("a", 5), 1);
  EXPECT_EQ(Next("ab", -3), 1);
  EXPECT_EQ(Prev("ab", 0), 0);
  EXPECT_EQ(Prev("ab", -2), 0);
  EXPECT_EQ(Prev("ab", 9), 1);
  EXPECT_EQ(Prev(U8(U"a\U0001F468\u200D\U0001F469"), 100), 1);
  EXPECT_TRUE(Boundary("", 0));
  EXPECT_FALSE(Boundary("ab", -1));
  EXPECT_FALSE(Boundary("ab", 3));
  EXPECT_TRUE(Boundary("ab", 2));
  // Inside one code point.
  const std::string han = U8(U"中");
  EXPECT_FALSE(Boundary(han, 1));
  EXPECT_FALSE(Boundary(han, 2));
  EXPECT_EQ(Next(han, 1), 2);  // a continuation byte reads alone
}

TEST(Clusters, TextView) {
  const std::u32string runes = U"e\u0301\U0001F1E6\U0001F1E8\U0001F1E9\u0915\u094D\u0937\r\n";
  const RuneArrayText t(runes);
  const std::string s = U8(runes);
  ASSERT_EQ(t.Len(), static_cast<int64_t>(s.size()));
  // Every code-point offset, and offsets outside the text.
  std::vector<int64_t> offsets{-1, t.Len() + 1};
  for (int64_t i = 0; i <= t.Len(); i += (i < t.Len() ? t.At(i).len : 1)) offsets.push_back(i);
  for (int64_t i : offsets) {
    EXPECT_EQ(NextIn(t, i), Next(s, i)) << i;
    EXPECT_EQ(PrevIn(t, i), Prev(s, i)) << i;
    EXPECT_EQ(BoundaryIn(t, i), Boundary(s, i)) << i;
  }
}

// Values a text view may report that are not scalar values: a surrogate, a
// value above U+10FFFF and -1 (an invalid byte) count as Control, so they
// break on both sides even before a combining mark.
TEST(Clusters, NonScalarValuesAreControl) {
  for (char32_t odd :
       {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    const RuneArrayText t(std::u32string{U'a', odd, U'\u0301', U'b'});
    // Lengths: 'a' 1, the odd value 3 (as RuneLen gives), U+0301 2, 'b' 1.
    EXPECT_EQ(NextIn(t, 0), 1);
    EXPECT_EQ(NextIn(t, 1), 4);
    EXPECT_EQ(NextIn(t, 4), 6);
    EXPECT_EQ(PrevIn(t, 6), 4);
    EXPECT_TRUE(BoundaryIn(t, 4));
  }
}

using support::testutil::BreakLine;
using support::testutil::ParseBreakLine;

// The boundaries of a conformance line, offset 0 included, found walking
// forward, walking back and asking at each offset.
bool Passes(const BreakLine& t) {
  return WalkNext(t.text) == t.boundaries && WalkPrev(t.text) == t.boundaries &&
         ByBoundary(t.text) == t.boundaries;
}

// Lines of the conformance file (built from the previous release's data)
// whose code points changed properties in release 18.0, with the line as the
// 18.0 data has it, which must pass instead.
const support::testutil::ExpectedDifference kExpectedDifferences[] = {
    {"\xc3\xb7 2701 \xc3\x97 200D \xc3\x97 2701 \xc3\xb7",
     "\xc3\xb7 2701 \xc3\x97 200D \xc3\xb7 2701 \xc3\xb7",
     "U+2701 is no longer Extended_Pictographic in 18.0, so GB11 does not join after ZWJ"},
};

TEST(Conformance, GraphemeBreakTest) {
  KAVRI_UNICODE_PACKAGE_OR_SKIP(dir, support::testutil::kUcd17);
  support::testutil::RunBreakConformance(
      dir / "auxiliary" / "GraphemeBreakTest.json", "GraphemeBreakTest", kExpectedDifferences, 1000,
      [](std::string_view line) { return Passes(ParseBreakLine(line)); });
}

}  // namespace
}  // namespace nodra::grapheme
