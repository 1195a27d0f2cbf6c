/*
 * Checks bidirectional text resolution in three ways: hand-written cases with known levels and
 * runs, allocation counts, and Unicode conformance data read from JSON. The usual path is that U8
 * encodes code points, Resolve turns the bytes into a Paragraph with one level for each code
 * point, and LineRuns yields runs in visual order. Levels are indexed by code point while runs
 * hold byte offsets, so the helpers convert with RuneIndex and Offset. LineRuns also fills the
 * caller's vector, which is why LineLevels has to run before VisualOrder in the conformance tests.
 */
#include "nodra/internal/bidi/bidi.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "support/testutil/allocations.h"
#include "support/testutil/testdata.h"
#include "support/utf.h"

namespace nodra::bidi {
namespace {

// Byte offsets expected below follow from this encoding: a Hebrew letter such as U+05D0 takes two
// bytes, an isolate control such as U+2067 takes three.
std::string U8(std::u32string_view runes) {
  std::string out;
  for (char32_t r : runes) support::AppendRune(out, r);
  return out;
}

std::vector<int> Levels(const Paragraph& p) {
  return std::vector<int>(p.Levels().begin(), p.Levels().end());
}

// Levels of the whole text as one line (after the line rules), by code point.
std::vector<int> LineLevels(Resolver& res, const Paragraph& p, std::vector<bidi::Run>& runs) {
  // -1 is no valid level, so a code point that no run covers shows up as a mismatch.
  std::vector<int> out(static_cast<size_t>(p.Len()), -1);
  for (const bidi::Run& r : res.LineRuns(0, p.Offset(p.Len()), runs, p)) {
    // Start and End are byte offsets with End exclusive; the test against Len stops the walk at
    // the end of the text.
    for (int i = p.RuneIndex(r.Start); i < p.Len() && p.Offset(i) < r.End; ++i) {
      out[static_cast<size_t>(i)] = r.Level;
    }
  }
  return out;
}

// Code point indexes in visual order, without those the explicit rules remove.
std::vector<int> VisualOrder(const Paragraph& p, std::span<const bidi::Run> runs,
                             const std::vector<bool>& removed) {
  std::vector<int> out;
  // Runs arrive from left to right, and a run of odd level is read backwards. For alef, bet,
  // space, "12" the runs {5,7,2} and {0,5,1} give 3, 4, 2, 1, 0.
  for (const bidi::Run& r : runs) {
    const int a = p.RuneIndex(r.Start);
    // For a run that ends the text, RuneIndex of the end offset is Len, so b works as an exclusive
    // bound.
    const int b = p.RuneIndex(r.End);
    if (r.Level & 1) {
      for (int i = b - 1; i >= a; --i) {
        // Removed code points still count in the numbering; they are only left out of the result.
        if (!removed[static_cast<size_t>(i)]) out.push_back(i);
      }
    } else {
      for (int i = a; i < b; ++i) {
        if (!removed[static_cast<size_t>(i)]) out.push_back(i);
      }
    }
  }
  return out;
}

// Resolve takes the class of U+4E00..U+9FFF without the table.
TEST(Classes, UnifiedIdeographsAreAllL) {
  for (int32_t r = 0x4E00; r <= 0x9FFF; ++r) {
    // ASSERT ends the loop at the first mismatch instead of printing up to 20,992 failures.
    ASSERT_EQ(uniprops::Bidi(r), BidiClass::kL) << std::hex << r;
  }
}

TEST(NeedsBidi, FastTests) {
  EXPECT_FALSE(NeedsBidi(""));
  EXPECT_FALSE(NeedsBidi("plain ASCII text 123"));
  EXPECT_FALSE(NeedsBidi(U8(U"中文テキスト한국어")));
  EXPECT_FALSE(NeedsBidi(U8(U"Ελληνικά кириллица")));
  // LRM has class L, so unlike RLM it gives no reason to run the algorithm.
  EXPECT_FALSE(NeedsBidi(U8(U"\u200E")));  // LRM
  EXPECT_TRUE(NeedsBidi(U8(U"\u200F")));   // RLM
  EXPECT_TRUE(NeedsBidi(U8(U"abc \u05D0")));
  EXPECT_TRUE(NeedsBidi(U8(U"\u0661")));  // Arabic-Indic digit, AN
  // RLI alone is enough, even with nothing but Latin letters around it.
  EXPECT_TRUE(NeedsBidi(U8(U"x\u2067y")));
  EXPECT_TRUE(NeedsBidi(U8(U"\U00010800")));  // Cypriot, R
  // Neither byte can occur in UTF-8; malformed input must not be taken for right-to-left text.
  EXPECT_FALSE(NeedsBidi("\xff\xfe"));
  EXPECT_TRUE(NeedsBidiRune(0x05D0));
  EXPECT_FALSE(NeedsBidiRune(0x0041));
  EXPECT_FALSE(NeedsBidiRune(0x3000));
  EXPECT_FALSE(NeedsBidiRune(-1));
}

TEST(BaseDirection, FirstStrong) {
  EXPECT_EQ(BaseDirection(""), Direction::kLeftToRight);
  // Digits, spaces and punctuation are not strong, so the left-to-right default stands, as it does
  // for empty text.
  EXPECT_EQ(BaseDirection("123 !"), Direction::kLeftToRight);
  EXPECT_EQ(BaseDirection(U8(U"123 \u05D0")), Direction::kRightToLeft);
  // The search skips what lies between an isolate initiator and its PDI: the alef is passed over
  // and "abc" decides. The next line is the mirrored case.
  EXPECT_EQ(BaseDirection(U8(U"\u2067\u05D0\u2069abc")), Direction::kLeftToRight);
  EXPECT_EQ(BaseDirection(U8(U"\u2066abc\u2069\u0627")), Direction::kRightToLeft);
  // A paragraph separator does not end the search; the alef after it still decides.
  EXPECT_EQ(BaseDirection(U8(U"\u2029\u05D0")), Direction::kRightToLeft);
  EXPECT_EQ(BaseDirection(U8(U"\u2067abc")), Direction::kLeftToRight);  // unclosed isolate
}

TEST(Resolve, PlainTextTakesNoRules) {
  Resolver res;
  for (const std::string& s : {std::string("hello 123"), U8(U"中文 42")}) {
    const Paragraph p = res.Resolve(s, Direction::kAuto);
    EXPECT_EQ(p.Level, 0);
    EXPECT_EQ(Levels(p), std::vector<int>(static_cast<size_t>(p.Len()), 0));
  }
  // With no text to look at, the level still comes from the requested direction: 1 for
  // right-to-left.
  const Paragraph empty = res.Resolve("", Direction::kRightToLeft);
  EXPECT_EQ(empty.Len(), 0);
  EXPECT_EQ(empty.Level, 1);
  // The vector starts with a stale run so that the test can see LineRuns clear it even when there
  // is nothing to return.
  std::vector<bidi::Run> runs{{1, 2, 3}};
  EXPECT_TRUE(res.LineRuns(0, 0, runs, empty).empty());
  EXPECT_TRUE(runs.empty());
}

TEST(Resolve, HebrewAndDigitsInLeftToRight) {
  Resolver res;
  // Byte layout: alef 0-2, bet 2-4, the space at 4, the digits 5-7.
  const std::string s = U8(U"\u05D0\u05D1 12");
  const Paragraph p = res.Resolve(s, Direction::kLeftToRight);
  EXPECT_EQ(p.Level, 0);
  // The digits count as right-to-left when neutrals are resolved, so the space between bet and
  // "12" takes level 1; European digits at an even level rise by two, to 2.
  EXPECT_EQ(Levels(p), (std::vector<int>{1, 1, 1, 2, 2}));
  std::vector<bidi::Run> runs;
  const auto got = res.LineRuns(0, static_cast<int64_t>(s.size()), runs, p);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (bidi::Run{5, 7, 2}));  // the digits, leftmost
  EXPECT_EQ(got[1], (bidi::Run{0, 5, 1}));
}

TEST(Resolve, TrailingSpacesTakeParagraphLevel) {
  Resolver res;
  // Byte layout: alef 0-2, a space at 2, "abc" 3-6, the trailing spaces 6-8. The whole line is at
  // level 1 or above, so its three runs come out in reverse order.
  const std::string s = U8(U"\u05D0 abc  ");
  const Paragraph p = res.Resolve(s, Direction::kRightToLeft);
  std::vector<bidi::Run> runs;
  const auto got = res.LineRuns(0, static_cast<int64_t>(s.size()), runs, p);
  // Visual: the trailing spaces (level 1) at the left, then "abc", then the
  // space and alef.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (bidi::Run{6, 8, 1}));
  EXPECT_EQ(got[1], (bidi::Run{3, 6, 2}));
  EXPECT_EQ(got[2], (bidi::Run{0, 3, 1}));
}

TEST(Resolve, EmbeddingOverflow) {
  // 63 RLE reach level 125; more are only counted, and as many PDFs undo the
  // count before popping starts again.
  std::u32string text;
  for (int i = 0; i < 70; ++i) text += U'\u202B';
  text += U'a';
  // Each RLE moves to the next odd level, 1, 3, 5 up to 125, which takes 63; the other 70 - 63 = 7
  // are the ones counted, hence seven PDFs here.
  for (int i = 0; i < 7; ++i) text += U'\u202C';
  text += U'b';
  text += U'\u202C';
  text += U'c';
  Resolver res;
  const Paragraph p = res.Resolve(U8(text), Direction::kLeftToRight);
  // Indexes: the RLEs are 0 to 69, 'a' is 70, the seven PDFs are 71 to 77, 'b' is 78, the last PDF
  // is 79 and 'c' is 80.
  EXPECT_EQ(p.LevelAt(70), 126);  // 'a': L at odd level 125
  EXPECT_EQ(p.LevelAt(78), 126);  // 'b': still at 125 after the counted PDFs
  EXPECT_EQ(p.LevelAt(80), 124);  // 'c': one level popped (123, L -> 124)
}

TEST(Resolve, UnclosedIsolate) {
  Resolver res;
  // RLI without PDI: the first-strong search skips it and all after it.
  const Paragraph p = res.Resolve(U8(U"\u2067\u05D0 abc"), Direction::kAuto);
  EXPECT_EQ(p.Level, 0);
  // The isolate raises its content to level 1 even without a PDI: alef stays at 1, and the Latin
  // letters go to the next even level, 2.
  EXPECT_EQ(p.LevelAt(1), 1);
  EXPECT_EQ(p.LevelAt(3), 2);
}

TEST(Resolve, Brackets) {
  Resolver res;
  // RTL paragraph: Latin before and inside a pair of parentheses makes the
  // pair left-to-right, the closing one too although Hebrew follows.
  Paragraph p = res.Resolve(U8(U"\u05D0 a(b) \u05D1"), Direction::kRightToLeft);
  // Indexes 3 and 5 are the parentheses. The space at 6 lies between left-to-right and
  // right-to-left text, so it falls back to the paragraph level.
  EXPECT_EQ(Levels(p), (std::vector<int>{1, 1, 2, 2, 2, 2, 1, 1}));
  // Only neutrals inside: the neutral rules decide.
  p = res.Resolve(U8(U"\u05D0 a(!) \u05D1"), Direction::kRightToLeft);
  // With no strong character inside, the run "(!) " lies between 'a' and bet, which disagree, so
  // all four take the paragraph level 1.
  EXPECT_EQ(Levels(p), (std::vector<int>{1, 1, 2, 1, 1, 1, 1, 1}));
  // More than 63 open brackets stop pair finding.
  std::string deep = "a ";
  // One bracket more than the limit; the second text below stays exactly at it, so the two cases
  // pin the boundary from both sides.
  for (int i = 0; i < 64; ++i) deep += '(';
  deep += "b)";
  p = res.Resolve(deep, Direction::kRightToLeft);
  EXPECT_EQ(p.LevelAt(p.Len() - 1), 1);  // the ')' is not paired
  std::string ok = "a ";
  for (int i = 0; i < 63; ++i) ok += '(';
  ok += "b)";
  p = res.Resolve(ok, Direction::kRightToLeft);
  EXPECT_EQ(p.LevelAt(p.Len() - 1), 2);  // paired with the 63rd, takes L
}

TEST(LineRuns, Ranges) {
  Resolver res;
  // Byte layout: "abc " 0-4, alef 4-6, bet 6-8, a space at 8, "def" 9-12.
  const std::string s = U8(U"abc \u05D0\u05D1 def");
  const Paragraph p = res.Resolve(s, Direction::kLeftToRight);
  std::vector<bidi::Run> runs;
  EXPECT_TRUE(res.LineRuns(5, 5, runs, p).empty());
  // A range wholly past the 12 bytes of text yields no runs rather than an error.
  EXPECT_TRUE(res.LineRuns(100, 200, runs, p).empty());
  // A range starting inside alef: only code points starting inside count.
  const auto got = res.LineRuns(5, 9, runs, p);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (bidi::Run{6, 8, 1}));  // bet
  EXPECT_EQ(got[1], (bidi::Run{8, 9, 0}));  // the space after it
}

TEST(Resolver, BuffersAreReusedAndDropped) {
  if (!support::testutil::AllocationsCounted())
    GTEST_SKIP() << "allocations are not counted under the sanitizer";
  Resolver res;
  std::vector<bidi::Run> runs;
  // Capacity reserved here keeps growth of the caller's own vector out of the count for the small
  // text.
  runs.reserve(64);
  // Mixes Hebrew, Arabic, digits, parentheses and an isolate, so that the rules for each run and
  // their buffers get used.
  const std::string small = U8(U"abc \u05D0\u05D1 (12) \u0627\u0644 \u2067x\u2069 def");
  auto allocations_for = [&](const std::string& s) {
    const long before = support::testutil::Allocations();
    const Paragraph p = res.Resolve(s, Direction::kAuto);
    res.LineRuns(0, static_cast<int64_t>(s.size()), runs, p);
    return support::testutil::Allocations() - before;
  };
  // The first call pays for the buffers and is not checked; only the repeat has to be free of
  // allocations.
  allocations_for(small);
  EXPECT_EQ(allocations_for(small), 0) << "a warm resolver allocates nothing";

  std::string big;
  while (big.size() < 100000) big += small;
  // 3,334 copies of the 30-byte small text make 100,020 bytes; this call grows the buffers again,
  // and runs as well.
  allocations_for(big);
  EXPECT_EQ(allocations_for(big), 0);
  // A text of more than 16,384 bytes keeps the large buffers ...
  const std::string medium = big.substr(0, 16385);
  EXPECT_EQ(allocations_for(medium), 0);
  // ... one of at most 16,384 bytes drops them and grows small ones.
  EXPECT_GT(allocations_for(small), 0);
  // The buffers grown by the previous call are kept in turn, so dropping happens once and not on
  // each small text.
  EXPECT_EQ(allocations_for(small), 0);
  // Dropping buffers must not disturb results: the offset after the last code point is still the
  // text's size.
  const Paragraph p = res.Resolve(small, Direction::kAuto);
  EXPECT_EQ(p.Offset(p.Len()), static_cast<int64_t>(small.size()));
}

TEST(Resolve, InvalidBytes) {
  Resolver res;
  const Paragraph p = res.Resolve("\xff\xd7\x90\xc3", Direction::kAuto);  // bad, alef, truncated
  ASSERT_EQ(p.Len(), 3);
  // Alef is the first strong character; the invalid byte before it does not settle the direction.
  EXPECT_EQ(p.Level, 1);
  // The code points start at bytes 0, 1 and 3, and the entry after the last one holds the text
  // length, 4.
  EXPECT_EQ(p.Offset(1), 1);
  EXPECT_EQ(p.Offset(2), 3);
  EXPECT_EQ(p.Offset(3), 4);
  // Byte 2 is the second byte of alef, and RuneIndex maps it to the code point that contains it.
  EXPECT_EQ(p.RuneIndex(2), 1);
  EXPECT_EQ(p.RuneIndex(4), 3);
}

TEST(Resolve, OnlyTheFirstGibibyteCounts) {
  // 2^30 bytes of four-byte letters, then Hebrew: the Hebrew lies beyond
  // what is considered.
  const std::string letter = U8(U"\U00010000");  // LINEAR B SYLLABLE B008 A, class L
  std::string huge;
  // Room for the whole text, with some spare for the Hebrew letter, avoids copying up to a
  // gibibyte on regrowth.
  huge.reserve((size_t{1} << 30) + 8);
  // Starting from 4 bytes, 28 doublings give exactly 2^30, so the limit falls between two code
  // points.
  huge = letter;
  while (huge.size() < (size_t{1} << 30)) huge.append(huge);  // doubles: 2^30 exactly
  huge += U8(U"\u05D0");
  Resolver res;
  const Paragraph p = res.Resolve(huge, Direction::kAuto);
  // 2^30 / 4 = 2^28 letters; counting the Hebrew letter would make it one more, and the end offset
  // below would be 2^30 + 2.
  EXPECT_EQ(p.Len(), 1 << 28);
  EXPECT_EQ(p.Level, 0);
  EXPECT_EQ(p.Offset(p.Len()), int64_t{1} << 30);
}

TEST(Resolve, LongTextsThatDecodeToMoreCodePointsThanTheirLeadBytes) {
  // Long texts size their buffers by the bytes that start a code point; a
  // stray continuation byte is a replacement character of its own, so these
  // decode to more code points than that and the buffers must grow on the
  // way. One resolver for all, so that later cases start from kept buffers.
  const std::string letter = U8(U"\U00010000");
  // No byte here starts a code point, so an estimate from such bytes is 0 while 70,000 code points
  // come out.
  std::string stray(70000, '\x80');
  std::string mixed;
  while (mixed.size() < 90000) mixed += letter + "\x80\x80";  // 6 bytes, 3 code points
  std::string valid_then_stray;
  while (valid_then_stray.size() < 80000) valid_then_stray += letter;
  // 80,000 / 4 = 20,000 letters fit the estimate; the 40,000 stray bytes after them then exceed
  // it.
  valid_then_stray += std::string(40000, '\x80');
  struct Case {
    const char* name;
    std::string text;
    int64_t runes;
  };
  const Case cases[] = {
      {"stray bytes only", stray, 70000},
      {"letters and stray bytes, then Hebrew", mixed + U8(U"\u05D0"), 45000 + 1},
      {"letters, then stray bytes", valid_then_stray, 20000 + 40000},
      {"stray bytes again, shorter", std::string(66000, '\xBF'), 66000},
  };
  Resolver res;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Paragraph p = res.Resolve(c.text, Direction::kAuto);
    ASSERT_EQ(p.Len(), c.runes);
    EXPECT_EQ(p.Offset(p.Len()), static_cast<int64_t>(c.text.size()));
    // The last offsets are the ones written after growth; they have to keep rising up to the end
    // offset at index Len.
    for (int i = p.Len() - 3; i < p.Len(); ++i) {
      EXPECT_LT(p.Offset(i), p.Offset(i + 1)) << i;
    }
  }
  // The Hebrew letter ends the second text at level 1 after left-to-right
  // letters at level 0.
  const Paragraph p = res.Resolve(cases[1].text, Direction::kAuto);
  EXPECT_EQ(p.LevelAt(0), 0);
  EXPECT_EQ(p.LevelAt(p.Len() - 1), 1);
}

// Representative code points of the bidi classes, for BidiTest.
const std::map<std::string, char32_t>& ClassRunes() {
  // Built once on first use. The lookup in BidiTest uses at(), which throws on a class name that
  // is not listed.
  static const std::map<std::string, char32_t> m = {
      {"L", 0x0061},   {"R", 0x05D0},   {"AL", 0x0627},  {"EN", 0x0030},  {"ES", 0x002B},
      {"ET", 0x0024},  {"AN", 0x0660},  {"CS", 0x002C},  {"NSM", 0x0300}, {"BN", 0x00AD},
      {"B", 0x2029},   {"S", 0x0009},   {"WS", 0x0020},  {"ON", 0x0021},  {"LRE", 0x202A},
      {"LRO", 0x202D}, {"RLE", 0x202B}, {"RLO", 0x202E}, {"PDF", 0x202C}, {"LRI", 0x2066},
      {"RLI", 0x2067}, {"FSI", 0x2068}, {"PDI", 0x2069},
  };
  return m;
}

std::vector<std::string> Split(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    // Repeated, leading or trailing spaces yield no empty pieces, so the result can be counted and
    // passed to stoi.
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

bool RemovedClass(BidiClass c) {
  using B = BidiClass;
  return c == B::kBN || c == B::kLRE || c == B::kRLE || c == B::kLRO || c == B::kRLO ||
         c == B::kPDF;
}

TEST(Conformance, BidiTest) {
  KAVRI_UNICODE_PACKAGE_OR_SKIP(dir, support::testutil::kUcd17);
  simdjson::ondemand::parser parser;
  // simdjson needs padding after the text, and on-demand parsing reads it lazily, so json must
  // stay alive as long as doc.
  auto json = simdjson::padded_string::load((dir / "BidiTest.json").string());
  ASSERT_EQ(json.error(), simdjson::SUCCESS);
  auto doc = parser.iterate(json.value());
  Resolver res;
  std::vector<bidi::Run> runs;
  int cases = 0, failed = 0;
  for (auto item : doc["BidiTest"].get_array()) {
    auto obj = item.get_object().value();
    std::string input, bitset, levels, reorder;
    // On-demand fields are consumed in document order, so one pass picks them by key; values are
    // copied out of the parser's buffer into strings.
    for (auto field : obj) {
      const std::string_view key = field.unescaped_key().value();
      const std::string_view value = field.value().get_string().value();
      if (key == "input") input = value;
      if (key == "bitset") bitset = value;
      if (key == "levels") levels = value;
      if (key == "reorder") reorder = value;
    }
    std::u32string text;
    std::vector<bool> removed;
    for (const std::string& c : Split(input)) {
      text += ClassRunes().at(c);
      removed.push_back(c == "BN" || c == "LRE" || c == "RLE" || c == "LRO" || c == "RLO" ||
                        c == "PDF");
    }
    const std::string s = U8(text);
    const std::vector<std::string> want_levels = Split(levels);
    std::vector<int> want_order;
    for (const std::string& v : Split(reorder)) want_order.push_back(std::stoi(v));
    const int bits = std::stoi(bitset);
    for (int b = 0; b < 3; ++b) {
      // Bit 0 asks for automatic direction, bit 1 for left-to-right, bit 2 for right-to-left. A
      // bitset of 6 runs the last two and counts as two cases.
      if (!(bits & (1 << b))) continue;
      ++cases;
      const Direction dir = b == 0   ? Direction::kAuto
                            : b == 1 ? Direction::kLeftToRight
                                     : Direction::kRightToLeft;
      const Paragraph p = res.Resolve(s, dir);
      const std::vector<int> got = LineLevels(res, p, runs);
      // Equal sizes are established first because the loop indexes want_levels by position in got.
      bool ok = got.size() == want_levels.size();
      for (size_t i = 0; ok && i < got.size(); ++i) {
        // "x" stands for a removed code point, whose level is not compared.
        if (want_levels[i] != "x" && std::stoi(want_levels[i]) != got[i]) ok = false;
      }
      ok = ok && VisualOrder(p, runs, removed) == want_order;
      // Every failing case is counted, but only the first 50 are printed.
      if (!ok && ++failed <= 50) {
        ADD_FAILURE() << "BidiTest: " << input << " dir " << static_cast<int>(dir) << " levels "
                      << levels << " reorder " << reorder;
      }
    }
  }
  // Without this floor, an empty or cut-off data file would pass with zero failures.
  EXPECT_GT(cases, 100000);
  EXPECT_EQ(failed, 0) << "of " << cases << " cases";
}

TEST(Conformance, BidiCharacterTest) {
  KAVRI_UNICODE_PACKAGE_OR_SKIP(dir, support::testutil::kUcd17);
  simdjson::ondemand::parser parser;
  auto json = simdjson::padded_string::load((dir / "BidiCharacterTest.json").string());
  ASSERT_EQ(json.error(), simdjson::SUCCESS);
  auto doc = parser.iterate(json.value());
  Resolver res;
  std::vector<bidi::Run> runs;
  int lines = 0, failed = 0;
  for (auto item : doc["BidiCharacterTest"].get_array()) {
    auto obj = item.get_object().value();
    std::u32string text;
    std::string direction, para_level, line_desc;
    std::vector<std::string> want_levels;
    std::vector<int> want_order;
    for (auto field : obj) {
      const std::string_view key = field.unescaped_key().value();
      if (key == "codepointSequence") {
        for (auto v : field.value().get_array()) {
          const std::string hex(std::string_view(v.get_string().value()));
          // The data gives code points as hexadecimal text: "05D0" becomes U+05D0.
          text += static_cast<char32_t>(std::stoul(hex, nullptr, 16));
          line_desc += hex + " ";
        }
      } else if (key == "direction") {
        direction = std::string_view(field.value().get_string().value());
      } else if (key == "embeddingLevel") {
        para_level = std::string_view(field.value().get_string().value());
      } else if (key == "resolvedLevelList") {
        for (auto v : field.value().get_array()) {
          want_levels.emplace_back(std::string_view(v.get_string().value()));
        }
      } else if (key == "indexList") {
        for (auto v : field.value().get_array()) {
          want_order.push_back(std::stoi(std::string(std::string_view(v.get_string().value()))));
        }
      }
    }
    ++lines;
    // "0" and "1" fix the direction; any other value leaves it to the text.
    const Direction dir = direction == "0"   ? Direction::kLeftToRight
                          : direction == "1" ? Direction::kRightToLeft
                                             : Direction::kAuto;
    const Paragraph p = res.Resolve(U8(text), dir);
    // The data names no classes here, so removal is decided from the class table, not from names
    // as in BidiTest.
    std::vector<bool> removed;
    for (char32_t r : text)
      removed.push_back(RemovedClass(uniprops::Bidi(static_cast<int32_t>(r))));
    const std::vector<int> got = LineLevels(res, p, runs);
    // The paragraph level is compared as text, because para_level keeps the string from the data.
    bool ok = std::to_string(p.Level) == para_level && got.size() == want_levels.size();
    for (size_t i = 0; ok && i < got.size(); ++i) {
      if (want_levels[i] != "x" && std::stoi(want_levels[i]) != got[i]) ok = false;
    }
    ok = ok && VisualOrder(p, runs, removed) == want_order;
    if (!ok && ++failed <= 50) {
      ADD_FAILURE() << "BidiCharacterTest: " << line_desc << "dir " << direction;
    }
  }
  EXPECT_GT(lines, 90000);
  EXPECT_EQ(failed, 0) << "of " << lines << " lines";
}

}  // namespace
}  // namespace nodra::bidi
