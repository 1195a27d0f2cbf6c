/*
 * Checks the classification, case mapping, folding and trimming functions, mostly with tables of
 * inputs and expected results chosen at the edges of ranges and fast paths. Where a table can only
 * sample, a walk over all code points up to U+10FFFF supplies the answer instead. The inline
 * decoders are compared with DecodeRune and DecodeLastRune of support/utf.h on pseudo-random
 * bytes, so the two implementations have to change together. The last test regenerates the Unicode
 * tables and compares them with the committed files.
 */
#include "support/unicode/unicode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/format.h"
#include "support/testutil/testdata.h"
#include "support/unicode/decode.h"
#include "support/utf.h"

namespace support::unicode {
namespace {

using C = Category;

struct CategoryCase {
  char32_t r;
  Category want;
};

// Has a code point for each category, then the edges: noncharacters such as 0xFFFE and 0xFDD0
// count as unassigned, and 0x110000 and 0xFFFFFFFF must be turned away before the table lookup.
TEST(GeneralCategory, Markers) {
  const CategoryCase cases[] = {
      {0x0000, C::kCc},
      {0x0041, C::kLu},
      {0x0061, C::kLl},
      {0x01C5, C::kLt},
      {0x02B0, C::kLm},
      {0x4E00, C::kLo},
      {0x0300, C::kMn},
      {0x0903, C::kMc},
      {0x20DD, C::kMe},
      {0x0030, C::kNd},
      {0x2160, C::kNl},
      {0x00B2, C::kNo},
      {0x005F, C::kPc},
      {0x002D, C::kPd},
      {0x0028, C::kPs},
      {0x0029, C::kPe},
      {0x00AB, C::kPi},
      {0x00BB, C::kPf},
      {0x0021, C::kPo},
      {0x002B, C::kSm},
      {0x0024, C::kSc},
      {0x005E, C::kSk},
      {0x00A9, C::kSo},
      {0x0020, C::kZs},
      {0x2028, C::kZl},
      {0x2029, C::kZp},
      {0x00AD, C::kCf},
      {0xD800, C::kCs},
      {0xDFFF, C::kCs},
      {0xE000, C::kCo},
      {0x10FFFD, C::kCo},
      {0x0378, C::kCn},
      {0xFFFE, C::kCn},
      {0xFDD0, C::kCn},
      {0x10FFFF, C::kCn},
      {0x110000, C::kCn},
      {0xFFFFFFFF, C::kCn},
      // Added in Unicode 18.0.
      {0x20C1, C::kSc},
      {0x323B0, C::kLo},
      {0x33479, C::kLo},
      {0x3D000, C::kLo},
      {0x10940, C::kLo},
  };
  for (const auto& c : cases) {
    // The cast makes the message show a number; C++20 has no narrow-stream output for char32_t.
    EXPECT_EQ(GeneralCategory(c.r), c.want) << std::hex << "U+" << static_cast<uint32_t>(c.r);
  }
}

// Each row lists the expected answer of all nine predicates, so a category that slips into a
// neighbouring range shows up as a wrong column.
TEST(GeneralCategory, GoClassPredicates) {
  struct Case {
    char32_t r;
    bool letter, mark, number, punct, symbol, zs, control, graphic, print;
  };
  // '@', '[', '`' and '{' sit directly beside the ASCII letters. 0xA0 and 0x3000 are graphic but
  // not printable, while ' ' is both. 0xAD, a format character, belongs to none of the classes,
  // and neither does the line separator 0x2028.
  const Case cases[] = {
      {'a', 1, 0, 0, 0, 0, 0, 0, 1, 1},     {'Z', 1, 0, 0, 0, 0, 0, 0, 1, 1},
      {'@', 0, 0, 0, 1, 0, 0, 0, 1, 1},     {'[', 0, 0, 0, 1, 0, 0, 0, 1, 1},
      {'`', 0, 0, 0, 0, 1, 0, 0, 1, 1},     {'{', 0, 0, 0, 1, 0, 0, 0, 1, 1},
      {'7', 0, 0, 1, 0, 0, 0, 0, 1, 1},     {' ', 0, 0, 0, 0, 0, 1, 0, 1, 1},
      {'\t', 0, 0, 0, 0, 0, 0, 1, 0, 0},    {0x7F, 0, 0, 0, 0, 0, 0, 1, 0, 0},
      {0x85, 0, 0, 0, 0, 0, 0, 1, 0, 0},    {0x9F, 0, 0, 0, 0, 0, 0, 1, 0, 0},
      {0xA0, 0, 0, 0, 0, 0, 1, 0, 1, 0},    {0x3000, 0, 0, 0, 0, 0, 1, 0, 1, 0},
      {0xE9, 1, 0, 0, 0, 0, 0, 0, 1, 1},    {0x0301, 0, 1, 0, 0, 0, 0, 0, 1, 1},
      {0x0663, 0, 0, 1, 0, 0, 0, 0, 1, 1},  {0x20AC, 0, 0, 0, 0, 1, 0, 0, 1, 1},
      {0x1F600, 0, 0, 0, 0, 1, 0, 0, 1, 1}, {0x00AD, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0x200B, 0, 0, 0, 0, 0, 0, 0, 0, 0},  {0x2028, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0xE000, 0, 0, 0, 0, 0, 0, 0, 0, 0},  {0xD800, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0x0378, 0, 0, 0, 0, 0, 0, 0, 0, 0},  {0x110000, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0x20C1, 0, 0, 0, 0, 1, 0, 0, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "U+" << static_cast<uint32_t>(c.r));
    EXPECT_EQ(IsLetter(c.r), c.letter);
    EXPECT_EQ(IsMark(c.r), c.mark);
    EXPECT_EQ(IsNumber(c.r), c.number);
    EXPECT_EQ(IsPunct(c.r), c.punct);
    EXPECT_EQ(IsSymbol(c.r), c.symbol);
    EXPECT_EQ(IsSpaceSeparator(c.r), c.zs);
    EXPECT_EQ(IsControl(c.r), c.control);
    EXPECT_EQ(IsGraphic(c.r), c.graphic);
    EXPECT_EQ(IsPrint(c.r), c.print);
  }
}

TEST(IsWhiteSpace, ExactlyTheProperty) {
  // Of the run 0x2000 to 0x200A only the two ends and one value between are listed; the count
  // below covers the rest.
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                            0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t r : white) EXPECT_TRUE(IsWhiteSpace(r)) << std::hex << static_cast<uint32_t>(r);
  // Format characters and "invisible" spaces that are not White_Space.
  const char32_t other[] = {0x00,   0x08,   0x0E,   0x1C,   0x1F, 0x180E,
                            0x200B, 0x200D, 0x2060, 0xFEFF, 'a',  0x110000};
  for (char32_t r : other) EXPECT_FALSE(IsWhiteSpace(r)) << std::hex << static_cast<uint32_t>(r);
  // The list above has 17 entries, 3 of them standing for the 11 code points from 0x2000 to
  // 0x200A: 17 - 3 + 11 = 25. A white space code point added to or lost from the table changes
  // this total.
  int count = 0;
  for (char32_t r = 0; r <= 0x10FFFF; ++r) count += IsWhiteSpace(r);
  EXPECT_EQ(count, 25);
}

TEST(IsHan, ScriptHan) {
  // 0x2E7F and 0x2E80 lie on either side of the start of the first range, where IsHan returns
  // early. 0x3347A and 0x110000 are expected to be false after 0x33479, which checks the case
  // where the search runs off the end.
  const struct {
    char32_t r;
    bool want;
  } cases[] = {
      {0x3005, true},  {0x3007, true},  {0x4E00, true},  {0x9FFF, true},   {0x20000, true},
      {0x2E80, true},  {0x2E7F, false}, {0x3006, false}, {0x3041, false},  {0x30A2, false},
      {0xAC00, false}, {U'A', false},   {0x33479, true}, {0x3347A, false}, {0x110000, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsHan(c.r), c.want) << std::hex << static_cast<uint32_t>(c.r);
}

TEST(ToLower, Mappings) {
  struct Case {
    std::string in, want;
  };
  // The case with invalid bytes is split into two literals because a hex escape takes in every hex
  // digit that follows: "\xffB" would be read as one escape. Its last byte, 0xC3, is a lead byte
  // with nothing after it.
  const Case cases[] = {
      {"", ""},
      {"Hello, WORLD 123", "hello, world 123"},
      {"ÀÉÎÕÜ", "àéîõü"},
      {"ΑΒΓ ΣΟΦΟΣ", "αβγ σοφοσ"},      // no final-sigma context rule
      {"İstanbul", "i\u0307stanbul"},  // unconditional special mapping
      {"I", "i"},                      // no Turkish dotless rule
      {"\u212A", "k"},                 // KELVIN SIGN
      {"\u1E9E", "\u00DF"},            // CAPITAL SHARP S
      {"ǅ", "ǆ"},                      // titlecase digraph
      {"ДОБРЫЙ", "добрый"},
      {"\U00010400", "\U00010428"},  // Deseret, four bytes
      {"A\xff"
       "B\xc3",
       "a\xff"
       "b\xc3"},  // invalid bytes kept as they are
      {"中文", "中文"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToLower(c.in), c.want) << c.in;
}

TEST(ToLowerRune, Simple) {
  // '@' and '[' are the neighbours of 'A' and 'Z', so they catch a shortcut that is off by one at
  // either end.
  EXPECT_EQ(ToLowerRune('A'), U'a');
  EXPECT_EQ(ToLowerRune('@'), U'@');
  EXPECT_EQ(ToLowerRune('['), U'[');
  // ToLower gives "i" and U+0307 for the same letter, because only it consults the special
  // mappings.
  EXPECT_EQ(ToLowerRune(0x130), U'i');  // simple mapping drops the dot
  EXPECT_EQ(ToLowerRune(0x100), 0x101u);
  EXPECT_EQ(ToLowerRune(0x101), 0x101u);
  // Here the mapping goes down, by 8, so the delta is negative.
  EXPECT_EQ(ToLowerRune(0x1F88), 0x1F80u);
  EXPECT_EQ(ToLowerRune(0x110000), 0x110000u);
}

// Against a walk over every code point, for letters with none, one and two
// upper-case forms (k has the Kelvin sign, theta the symbol form).
TEST(LowerPreimages, EveryCodePointThatLowersToIt) {
  // 'K' is the case with no preimage: it lowers to 'k', not to itself, and the expected count is
  // 0. For 'k' the answer is 'k', 'K' and U+212A.
  for (char32_t lower : {U'k', U'a', U'1', char32_t{0x03B8}, char32_t{0x00DF}, char32_t{0x4E00},
                         char32_t{0x10428}, U'K'}) {
    std::vector<char32_t> want;
    // lower goes in first and is left out of the walk below, which matches the order
    // LowerPreimages promises.
    if (ToLowerRune(lower) == lower) want.push_back(lower);
    for (char32_t r = 0; r <= 0x10FFFF; ++r) {
      if (r != lower && ToLowerRune(r) == lower) want.push_back(r);
    }
    // Four places are enough for the letters above, whose longest list has three entries.
    char32_t out[4] = {};
    const int n = LowerPreimages(lower, out);
    // Has to be an ASSERT: with a wrong count, the comparison of the contents below would mean
    // nothing.
    ASSERT_EQ(n, static_cast<int>(want.size())) << std::hex << static_cast<uint32_t>(lower);
    EXPECT_EQ(std::vector<char32_t>(out, out + std::min(n, 4)), want);
  }
  // With room for one, the first entry must still be 'k' itself, and nothing may be written beyond
  // it.
  char32_t one[1];
  EXPECT_EQ(LowerPreimages(U'k', one), 3);  // counted beyond the room given
  EXPECT_EQ(one[0], U'k');
}

TEST(ToUpper, SimpleMappings) {
  struct Case {
    std::string in, want;
  };
  // Upper-casing can shorten the text: U+2C65 takes three bytes and U+023A two. In the case with
  // invalid bytes, 0xE4 0xB8 is a three-byte sequence cut short, and both bytes have to come out
  // again.
  const Case cases[] = {
      {"", ""},
      {"Hello, world 123 [@`{]", "HELLO, WORLD 123 [@`{]"},
      {"àéîõü", "ÀÉÎÕÜ"},
      {"αβγ σοφος", "ΑΒΓ ΣΟΦΟΣ"},            // final sigma too
      {"\u0131", "I"},                       // dotless i
      {"\u017F", "S"},                       // long s
      {"i", "I"},                            // no Turkish dotted rule
      {"\u00DF", "\u00DF"},                  // sharp s has no simple upper-case form
      {"\u01C6\u01C5", "\u01C4\u01C4"},      // dz digraph: lower and title case
      {"\u1F80", "\u1F88"},                  // iota subscript: the simple mapping only
      {"\u2C65", "\u023A"},                  // the upper form is shorter in UTF-8
      {"\U0001E922", "\U0001E900"},          // Adlam
      {"K\u212A", "K\u212A"},                // Kelvin sign is already upper case
      {"a\xff!\xe4\xb8", "A\xff!\xe4\xb8"},  // invalid bytes stay
      {"中文", "中文"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToUpper(c.in), c.want) << c.in;
  EXPECT_EQ(ToUpperRune('a'), U'A');
  // '`' and '{' enclose 'a' to 'z', the range of the ASCII shortcut.
  EXPECT_EQ(ToUpperRune('`'), U'`');
  EXPECT_EQ(ToUpperRune('{'), U'{');
  EXPECT_EQ(ToUpperRune(0x101), 0x100u);
  EXPECT_EQ(ToUpperRune(0x100), 0x100u);
  EXPECT_EQ(ToUpperRune(0x110000), 0x110000u);
}

TEST(EqualFold, LikeGo) {
  struct Case {
    std::string a, b;
    bool want;
  };
  // Several pairs differ in byte length, such as "k" with the three-byte Kelvin sign, or "\xff"
  // with U+FFFD, so they pass only if each string keeps its own offset. In "a\xff" against "a" the
  // shorter string ends first, and the byte left over makes them unequal.
  const Case cases[] = {
      {"", "", true},
      {"abc", "ABC", true},
      {"abc", "ABD", false},
      {"abc", "ABCD", false},
      {"Password", "PASSWORD", true},
      {"密码", "密码", true},
      {"k", "\u212A", true},  // Kelvin sign
      {"σ", "ς", true},
      {"Σ", "ς", true},
      {"ß", "\u1E9E", true},
      {"ß", "ss", false},  // full folding is not used
      {"İ", "i", false},
      {"ǆ", "ǅ", true},
      {"θ", "ϑ", true},
      {"@", "`", false},       // differ by 0x20 but are not letters
      {"\xff", "\xfe", true},  // invalid bytes both read as U+FFFD
      {"\xff", "\uFFFD", true},
      {"a\xff", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // The swapped call checks that the answer does not depend on which argument is longer or
    // already folded.
    EXPECT_EQ(EqualFold(c.b, c.a), c.want) << c.b << " vs " << c.a;
  }
}

TEST(TrimSpace, WhiteSpaceProperty) {
  struct Case {
    std::string in, want;
  };
  // In the last case 0xE3 0x80 is the beginning of U+3000 without its final byte. Trimming must
  // stop there from both directions: forwards the sequence is broken by the space, and backwards
  // the 0x80 ends no valid sequence.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\r\n a b \v\f", "a b"},
      {"\u3000全角\u3000", "全角"},
      {"\u00A0x\u0085", "x"},
      {"\u2028\u2029x\u202F\u205F", "x"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // ZERO WIDTH SPACE is not White_Space
      {"\uFEFFx", "\uFEFFx"},
      {" \xff ", "\xff"},  // an invalid byte is not space
      {" \xe3\x80 ", "\xe3\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
  EXPECT_TRUE(IsBlank(""));
  EXPECT_TRUE(IsBlank(" \t\n\u3000\u00A0"));
  EXPECT_FALSE(IsBlank(" . "));
  EXPECT_FALSE(IsBlank("\u200B"));
  EXPECT_FALSE(IsBlank("\xff"));
}

// The inline decoders agree with support/utf.h on every kind of byte string:
// the same code point and length, with -1 where that reports an invalid byte.
TEST(Decode, AgreesWithSupportUtf) {
  // The fixed seed gives the same strings on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  // These bytes lie at the borders the decoders test: 0xC1 and 0xC2 at the first valid lead byte,
  // 0x9F and 0xA0 for the second byte after 0xE0 or 0xED, 0x8F and 0x90 for the one after 0xF0 or
  // 0xF4, and 0xF4 and 0xF5 at the last lead byte.
  const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                       0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  for (int n = 0; n < 20000; ++n) {
    std::string s;
    // Lengths of 1 to 6 give cut-off sequences as well as whole ones with bytes around them.
    const int len = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < len; ++k) {
      s.push_back(static_cast<char>(rng() % 2 ? interesting[rng() % std::size(interesting)]
                                              : static_cast<unsigned char>(rng())));
    }
    for (size_t i = 0; i < s.size(); ++i) {
      const DecodedRune want = DecodeRune(std::string_view(s).substr(i));
      const RuneAt got = DecodeAt(s, i);
      // The size is needed as well: a valid U+FFFD in the string has size 3 and must be reported
      // as a real rune.
      const bool invalid = want.rune == kRuneError && want.size == 1;
      ASSERT_EQ(got.rune, invalid ? -1 : static_cast<int32_t>(want.rune))
          << Quote(s) << " at " << i;
      ASSERT_EQ(got.len, static_cast<int32_t>(want.size));
      // DecodeLastRune is given only the prefix, while DecodeBefore gets the whole string and has
      // to ignore what follows the offset.
      const DecodedRune want_last = DecodeLastRune(std::string_view(s).substr(0, i + 1));
      const RuneAt got_last = DecodeBefore(s, i + 1);
      const bool invalid_last = want_last.rune == kRuneError && want_last.size == 1;
      ASSERT_EQ(got_last.rune, invalid_last ? -1 : static_cast<int32_t>(want_last.rune))
          << Quote(s) << " before " << i + 1;
      ASSERT_EQ(got_last.len, static_cast<int32_t>(want_last.size));
    }
  }
}

TEST(Tables, GeneratorReproducesCommittedTables) {
#ifdef _WIN32
  GTEST_SKIP() << "the generator check runs in the native build";
#else
  KAVRI_UNICODE_PACKAGE_OR_SKIP(dir, support::testutil::kUnicode18);
  const auto problems = support::testutil::RegenerateAndCompare(
      "support", {"support/unicode/tables.h", "support/unicode/tables.cpp"});
  // Each difference becomes a failure of its own, so one run shows them all.
  for (const auto& p : problems) ADD_FAILURE() << p;
#endif
}

}  // namespace
}  // namespace support::unicode
