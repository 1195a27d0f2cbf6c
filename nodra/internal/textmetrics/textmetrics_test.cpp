/*
 * Pins the advance tables and the width walk to fixed numbers in 1/2048 em, then checks the
 * conversion to float, text direction and the label baseline. The table tests read the arrays
 * directly for their ranges, holes, row sizes and order. The walk tests measure strings through
 * Units, mostly by way of U, and compare them with listed advances or with the same text measured
 * in pieces. One generated text with recorded results covers the mixture of paths, and the last
 * test regenerates the table source and compares it with the committed file. The tests share no
 * mutable state, so they can run in any order.
 */
#include "nodra/internal/textmetrics/textmetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "nodra/internal/textmetrics/tables.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace nodra::textmetrics {
namespace {

using detail::Units;

// Takes a C string, so the text ends at its first NUL. A text that holds a NUL byte has to go to
// Units with an explicit length, as the ASCII test below does.
int64_t U(const char* s, int w = 0) { return Units(s, w); }

// The four numbers of a case are the advances at weight indices 0 to 3. Letters and digits widen
// with weight while the space narrows; the em dash and the arrow keep one width.
TEST(Width, PromisedRowsAtEveryWeight) {
  struct Case {
    const char* text;
    int64_t units[4];
  } cases[] = {
      {" ", {553, 524, 495, 466}},     {"0", {1240, 1269, 1297, 1326}},
      {"a", {1104, 1116, 1129, 1141}}, {"A", {1356, 1394, 1430, 1468}},
      {"i", {476, 495, 515, 533}},     {"m", {1722, 1746, 1770, 1794}},
      {"W", {1937, 1972, 2005, 2040}}, {".", {566, 596, 627, 657}},
      {"é", {1146, 1155, 1163, 1171}}, {"α", {1306, 1325, 1345, 1364}},
      {"€", {1310, 1322, 1334, 1346}}, {"—", {1966, 1966, 1966, 1966}},
      {"→", {1876, 1876, 1876, 1876}},
  };
  for (const Case& c : cases) {
    for (int w = 0; w < 4; ++w) EXPECT_EQ(U(c.text, w), c.units[w]) << c.text << " weight " << w;
  }
}

// The base table joins six code point ranges end to end. entry is the index where a range starts
// and empty the number of its code points that hold kNone instead of an advance.
TEST(Width, EntriesWithoutValue) {
  struct Range {
    int32_t first, last;
    int entry, empty;
  } ranges[] = {
      {0x0020, 0x024F, 0, 36},    {0x0370, 0x052F, 560, 94}, {0x1E00, 0x1EFF, 1008, 1},
      {0x2000, 0x206F, 1264, 35}, {0x20A0, 0x20BF, 1376, 4}, {0x2190, 0x22FF, 1408, 322},
  };
  int next_entry = 0;
  for (const Range& r : ranges) {
    EXPECT_EQ(r.entry, next_entry);
    // The next range must start right behind this one: U+0020..U+024F has 560 code points, so
    // U+0370 sits at entry 560, and its 448 code points put U+1E00 at 1008.
    next_entry = r.entry + (r.last - r.first + 1);
    int empty = 0;
    for (int32_t d = r.first; d <= r.last; ++d) {
      const int e = r.entry + d - r.first;
      const bool none = tables::kBaseAdvances[0][e] == tables::kNone;
      empty += none;
      // A hole has to be a hole at every weight; otherwise a character would have a listed advance
      // at one weight and none at another.
      for (int w = 1; w < 4; ++w) {
        EXPECT_EQ(tables::kBaseAdvances[w][e] == tables::kNone, none) << std::hex << d;
      }
    }
    EXPECT_EQ(empty, r.empty) << std::hex << r.first;
  }
  EXPECT_EQ(next_entry, tables::kBaseEntries);
  // Subtracting 0x20 gives the entry directly because these code points all lie in the first
  // range, which starts at entry 0.
  for (int32_t d : {0x7F, 0x85, 0x9F, 0xAD, 0x149, 0x1C4}) {
    EXPECT_EQ(tables::kBaseAdvances[0][d - 0x20], tables::kNone) << std::hex << d;
  }
}

// Checks the shape of the script rows: range, kind, fallback numbers and array sizes. The advances
// themselves are sampled in PromisedScriptValues.
TEST(Width, ScriptRows) {
  struct Row {
    int32_t first, last;
    int kind, advance;
    int32_t linker, cf, cl;
    size_t advances, forms, consonant_forms, conjuncts;
  } rows[] = {
      {0x0530, 0x058F, 0, 1286, 0, 0, 0, 96, 0, 0, 0},
      {0x0590, 0x05FF, 0, 1139, 0, 0, 0, 112, 0, 0, 0},
      {0x0600, 0x06FF, 1, 1361, 0, 0, 0, 256, 256, 0, 0},
      {0x0750, 0x077F, 1, 1423, 0, 0, 0, 48, 48, 0, 0},
      {0x08A0, 0x08FF, 1, 1556, 0, 0, 0, 96, 96, 0, 0},
      {0x0900, 0x097F, 2, 1321, 0x094D, 0x0915, 0x0939, 128, 0, 37, 222},
      {0x0980, 0x09FF, 2, 1422, 0x09CD, 0x0995, 0x09B9, 128, 0, 37, 250},
      {0x0A00, 0x0A7F, 3, 1225, 0x0A4D, 0x0A15, 0x0A39, 128, 0, 37, 0},
      {0x0A80, 0x0AFF, 2, 1296, 0x0ACD, 0x0A95, 0x0AB9, 128, 0, 37, 190},
      {0x0B80, 0x0BFF, 0, 2246, 0, 0, 0, 128, 0, 0, 0},
      {0x0C00, 0x0C7F, 3, 1856, 0x0C4D, 0x0C15, 0x0C39, 128, 0, 37, 0},
      {0x0C80, 0x0CFF, 3, 1587, 0x0CCD, 0x0C95, 0x0CB9, 128, 0, 37, 0},
      {0x0D00, 0x0D7F, 0, 2130, 0, 0, 0, 128, 0, 0, 0},
      {0x0E00, 0x0E7F, 0, 1206, 0, 0, 0, 128, 0, 0, 0},
      {0x0E80, 0x0EFF, 0, 1260, 0, 0, 0, 128, 0, 0, 0},
      {0x1000, 0x109F, 3, 1343, 0x1039, 0x1000, 0x1021, 160, 0, 34, 0},
      {0x10A0, 0x10FF, 0, 1292, 0, 0, 0, 96, 0, 0, 0},
      {0x1780, 0x17FF, 3, 1522, 0x17D2, 0x1780, 0x17A2, 128, 0, 35, 0},
      {0xFE70, 0xFEFF, 0, 1090, 0, 0, 0, 144, 0, 0, 0},
  };
  // Fatal on purpose: the loop indexes kScripts by the rows listed here, so going on with a
  // different count could read past its end.
  ASSERT_EQ(std::size(rows), static_cast<size_t>(tables::kScriptCount));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& want = rows[i];
    const tables::ScriptData& got = tables::kScripts[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(got.first, want.first);
    EXPECT_EQ(got.last, want.last);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.advance, want.advance);
    EXPECT_EQ(got.advances.size, want.advances);
    // forms holds three values per character, so the 256 characters of U+0600..U+06FF need 768
    // entries. Rows that expect no forms must have an empty array.
    EXPECT_EQ(got.forms.size, 3 * want.forms);
    EXPECT_EQ(got.consonant_forms.size, want.consonant_forms);
    EXPECT_EQ(got.conjuncts.size, want.conjuncts);
    // The linker and consonant range are compared only for kinds 2 and 3; the zeros in the other
    // rows are fillers. consonant_forms has one entry per consonant of the range, for example
    // 0x0939 - 0x0915 + 1 = 37.
    if (want.kind >= 2) {
      EXPECT_EQ(got.linker, want.linker);
      EXPECT_EQ(got.consonant_first, want.cf);
      EXPECT_EQ(got.consonant_last, want.cl);
    }
    // The low 16 bits must rise strictly, which rules out duplicates as well as disorder. Starting
    // at 1 lets rows without conjuncts pass through untouched.
    for (size_t j = 1; j < got.conjuncts.size; ++j) {
      EXPECT_LT(got.conjuncts.data[j - 1] & 0xFFFF, got.conjuncts.data[j] & 0xFFFF);
    }
    // Rows are in ascending order and do not overlap, so a code point belongs to at most one of
    // them. The first row has no predecessor to compare with.
    if (i > 0) {
      EXPECT_GT(got.first, tables::kScripts[i - 1].last);
    }
  }
}

// Sums in the table are written per glyph to show the shaping. Three behs give 573 + 731 + 2328
// for the initial, medial and final forms, against 2115 for one alone. ZWNJ breaks the joining
// (2115 twice), ZWJ forces it (573), and a fatha between lam and alef does not stop their ligature
// (1240). Ka, virama and ssa form one conjunct of 1630, while a Khmer subjoined consonant adds its
// own 704.
TEST(Width, PromisedScriptValues) {
  struct Case {
    const char* name;
    const char* text;
    int64_t units;
  } cases[] = {
      {"devanagari ka", "क", 1746},
      {"virama", "\u094D", 0},
      {"nukta", "\u093C", 0},
      {"vowel sign aa", "\u093E", 589},
      {"beh alone", "ب", 2115},
      {"alef alone", "ا", 507},
      {"lam alone", "ل", 1480},
      {"fatha", "\u064E", 0},
      {"tatweel alone", "\u0640", 575},
      {"tatweel x3", "\u0640\u0640\u0640", 3 * 575},
      {"khmer ka", "ក", 1524},
      {"coeng", "\u17D2", 0},
      {"myanmar ka", "က", 2233},
      {"ka virama ssa", "क्ष", 1630},
      {"ta virama ra", "त्र", 1255},
      {"da virama ya", "द्य", 1432},
      {"ka virama zwj", "क्\u200D", 1284},
      {"ka virama zwnj", "क्\u200C", 1746},
      {"beh beh beh", "ببب", 573 + 731 + 2328},
      {"beh alef", "با", 573 + 620},
      {"lam beh", "لب", 554 + 2328},
      {"beh lam beh", "بلب", 573 + 639 + 2328},
      {"lam alef", "لا", 1240},
      {"beh lam alef", "بلا", 573 + 1276},
      {"lam alef madda", "لآ", 1240},
      {"lam fatha alef", "ل\u064Eا", 1240},
      {"beh fatha beh", "ب\u064Eب", 573 + 2328},
      {"beh zwnj beh", "ب\u200Cب", 2115 + 2115},
      {"beh zwj", "ب\u200D", 573},
      {"khmer ka coeng nga", "ក្ង", 1524 + 0 + 704},
  };
  for (const Case& c : cases) EXPECT_EQ(U(c.text), c.units) << c.name;
}

// Covers the broad width classes and the sequences that count once. Emoji linked by ZWJ measure
// 2560 together, and leading, vowel and trailing jamo share one 2048 cell. A vowel followed by a
// leading jamo starts a new syllable, hence 4096.
TEST(Width, ClassesAndComposition) {
  struct Case {
    const char* name;
    const char* text;
    int64_t units;
  } cases[] = {
      {"empty", "", 0},
      {"combining acute after e", "e\u0301", 0},  // added to e's own width below
      {"cjk", "\u4E00", 2048},
      {"emoji", "\U0001F600", 2560},
      {"man zwj woman", "\U0001F468\u200D\U0001F469", 2560},
      {"family of four", "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 2560},
      {"emoji with skin tone", "\U0001F44D\U0001F3FD", 2560},
      {"two emoji", "\U0001F600\U0001F600", 5120},
      {"halfwidth katakana", "\uFF76", 1024},
      {"zero width space", "\u200B", 0},
      {"variation selector", "\uFE0F", 0},
      {"tag", "\U000E0067", 0},
      {"snowman", "\u2603", 2048},
      {"unlisted letter", "\u0780", 1228},
      {"fullwidth a", "\uFF41", 2048},
      {"ideograph extension b", "\U00020000", 2048},
      {"invalid byte", "\xFF", 1228},
      {"control bytes", "\t\n\x01\x7F", 0},
      {"jamo lvt", "\u1100\u1161\u11A8", 2048},
      {"lv syllable and t", "\uAC00\u11A8", 2048},
      {"lvt syllable and t", "\uAC01\u11A8", 2048},
      {"two leading jamo", "\u1100\u1100", 2048},
      {"jamo after ascii", "a\u1161", 1104 + 2048},
      {"extended jamo", "\uA960\uD7B0\uD7CB", 2048},
      {"hangul syllables", "\uD55C\uAE00", 4096},
      {"vowel then leading", "\u1161\u1100", 4096},
  };
  const int64_t e = U("e");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected value of the combining case is written as 0 and e's own width is added here, so
    // the mark must contribute nothing. The case is picked by the start of its name, so renaming
    // it would drop the addition.
    const int64_t extra = std::string_view(c.name).starts_with("combining") ? e : 0;
    EXPECT_EQ(U(c.text), c.units + extra);
  }
}

// Measures twelve pieces of different scripts apart and then as one string. A difference means
// that joining, ZWJ or jamo state leaked from one piece into the next.
TEST(Width, MixedScriptsSumTheirParts) {
  const char* parts[] = {"Hello, ", "мир ",  "κόσμε ", "שלום ",     "مرحبا ",  "नमस्ते ",
                         "你好 ",   "안녕 ", "😀 ",     "👩\u200D💻 ", "ສະບາຍດີ ", "សួស្តី"};
  std::string all;
  int64_t sum = 0;
  for (const char* p : parts) {
    all += p;
    sum += U(p);
  }
  // Each part ends in ASCII (or is the last), so no state crosses a join.
  EXPECT_EQ(U(all.c_str()), sum);
  EXPECT_EQ(U("👩\u200D💻"), 2560);
}

// Script advances are stored for weight 0 and scaled by a factor over 1024, here 1037 at index 1
// and 1063 at index 3, with the fraction dropped. The three behs sum to 3632, and 3632 * 1037 >>
// 10 is 3678.
TEST(Width, ScriptRunsScaleWithWeight) {
  // 1746 * 1063 >> 10 = 1812 (1812.55 rounded down).
  EXPECT_EQ(U("क", 3), (1746 * 1063) >> 10);
  // The literal pins the result itself, apart from the formula repeated in the line above.
  EXPECT_EQ(U("क", 3), 1812);
  EXPECT_EQ(U("ببب", 1), ((573 + 731 + 2328) * 1037) >> 10);
  // The scale applies to the whole run at once.
  EXPECT_EQ(U("कक", 3), (2 * 1746 * 1063) >> 10);
}

// ASCII runs are summed eight bytes at a time and ideographs, CJK
// punctuation, fullwidth forms and emoji taken without the general decode:
// all must give what the character-by-character walk gives, at every
// alignment, and reset the ZWJ and jamo state as it does.
TEST(Width, BulkPathsMatchTheWalk) {
  // Holds the 128 ASCII bytes including NUL and the control characters, so it is passed on as a
  // std::string with its length, not through U.
  std::string all_ascii;
  for (int c = 0; c < 128; ++c) all_ascii += static_cast<char>(c);
  for (int w = 0; w < 4; ++w) {
    int64_t per_byte = 0;
    // A one-byte text cannot fill an eight-byte block, so this sum is the reference for the block
    // path.
    for (char c : all_ascii) per_byte += Units(std::string_view(&c, 1), w);
    // Leads of 0 to 8 letters move the run through every position relative to an eight-byte block,
    // the last one filling a whole block before it.
    for (size_t lead = 0; lead < 9; ++lead) {
      SCOPED_TRACE(lead);
      const std::string pad(lead, 'x');
      EXPECT_EQ(Units(pad + all_ascii, w), Units(pad, w) + per_byte);
      // A two-byte character on both sides makes the ASCII run start after, and stop before,
      // something that is not ASCII.
      EXPECT_EQ(Units("\u00e9" + pad + all_ascii + "\u00e9", w),
                2 * Units("\u00e9", w) + Units(pad, w) + per_byte);
    }
  }
  // U+4DFF takes the walk; U+4E00, U+5000, U+9FFF, CJK punctuation and
  // fullwidth forms the short cut.
  struct Case {
    // slow and fast should measure the same; slow puts U+4DBF where fast has a character of the
    // short cut. The rows with ZWJ or jamo around it also check state: the emoji after the
    // ideograph must count in full, and the vowel must open a new syllable.
    std::string slow, fast;
  } cases[] = {
      {"\u4dbf", "\u5000"},
      {"\u4dbf", "\u4e00"},
      {"\u4dbf", "\u3001"},
      {"\u4dbf", "\u303e"},
      {"\u4dbf", "\uff01"},
      {"\u4dbf", "\uff60"},
      {"\u4dbf\u4dbf", "\u9fff\u5000"},
      {"\u200d\u4dbf\U0001F600", "\u200d\u5000\U0001F600"},  // ZWJ ends at the ideograph
      {"\u1100\u4dbf\u1161", "\u1100\u7000\u1161"},          // so does a jamo syllable
      {"\u200d\u4dbf\U0001F600", "\u200d\u3002\U0001F600"},
      {"\u200dabcdefghi\U0001F600", "\u200dabcdefghi\U0001F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fast);
    EXPECT_EQ(U(c.fast.c_str()), U(c.slow.c_str()));
  }
  EXPECT_EQ(U("\u5000\u9fff"), 2 * 2048);
  // Emoji (U+1F000..U+1FAFF) take a short cut too: a skin tone is zero-width,
  // an emoji after ZWJ joins the one before, a cut-short one is invalid bytes.
  EXPECT_EQ(U("\U0001F600"), 2560);
  // U+1FAFF is the last code point of the short-cut range.
  EXPECT_EQ(U("\U0001FAFF"), 2560);
  EXPECT_EQ(U("\U0001F44D\U0001F3FD"), 2560);
  EXPECT_EQ(U("\U0001F468\u200d\U0001F469"), 2560);
  // The letter ends the effect of the ZWJ, so the second emoji counts in full and the total is two
  // emoji plus the a.
  EXPECT_EQ(U("\U0001F468\u200d"
              "a\U0001F469"),
            2 * 2560 + U("a"));
  // The sequence lacks its fourth byte, so its three bytes are measured one by one, each as wide
  // as U+FFFD.
  EXPECT_EQ(U("\xf0\x9f\x98"), 3 * U("\xef\xbf\xbd"));
  // A cut-short ideograph is two invalid bytes, as on the walk.
  EXPECT_EQ(U("\xe5\x80"), 2 * U("\xef\xbf\xbd"));
  // The literal is split because a hex escape takes every hex digit that follows: written
  // together, the a would become part of the escape.
  EXPECT_EQ(U("\xe5\x80"
              "a"),
            2 * U("\xef\xbf\xbd") + U("a"));
}

// A long text of pieces that take every path of the width walk (ASCII runs,
// Latin and Greek tables, Arabic joining and lam-alef, marks, ZWJ and ZWNJ,
// Indic conjuncts and subjoined consonants, jamo, ideographs, emoji with skin
// tones and joiners, invalid and cut-short bytes), mixed by a fixed generator.
std::string MixedPieces(size_t count) {
  // The recorded sums in MixedTextMeasuresAsBefore depend on these pieces, their order and their
  // number, since a piece is picked by remainder. Adding or moving one changes the generated text
  // and requires new sums.
  static const char* const kPieces[] = {
      "a",
      "Wi",
      " ",
      "\n",
      "0123456789",
      "\u00e9",
      "\u03a9",
      "\u0416",
      "\u2014",
      "\u20ac",
      "\u2192",
      "\u0628",
      "\u0644\u0627",
      "\u0644\u064e\u0627",
      "\u0639\u0631\u0628",
      "\u064b",
      "\u200d",
      "\u200c",
      "\u06cc",
      "\u0751",
      "\u08a0",
      "\u0915\u094d\u0937",
      "\u0915\u094d\u200d",
      "\u0a15\u0a4d\u0a30",
      "\u0c15\u0c4d\u0c15",
      "\u0e01",
      "\u1100\u1161\u11a8",
      "\uac00",
      "\u4e00",
      "\u4e2d\u6587",
      "\u3002",
      "\uff0c",
      "\uff61",
      "\U0001F600",
      "\U0001F44D\U0001F3FD",
      "\U0001F468\u200d\U0001F469",
      "\u2764\ufe0f",
      "\U00020000",
      "\xff",
      "\xe4\xb8",
      "\xf0\x9f",
      "\u0301",
      "\u05e9\u05dc\u05d5\u05dd",
      "\u0531",
      "\u1780\u17d2\u1780",
      "\ufe8d",
      "\u0660\u0661",
      "\t",
  };
  std::string out;
  // Seed of the xorshift generator below. It must not be zero, because shifts and xors of zero
  // stay zero and would pick the first piece forever.
  uint64_t x = 88172645463325252ULL;
  for (size_t i = 0; i < count; ++i) {
    // The three shifts work on 64-bit unsigned values, where overflow simply drops bits, so the
    // sequence is the same on every platform. Unlike a standard library distribution, it cannot
    // vary between implementations.
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out += kPieces[x % std::size(kPieces)];
  }
  return out;
}

// The walk's result on a fixed mixed text, at every weight and cut at several
// lengths (some inside a sequence): what it computes stays what it was while
// its fast paths change.
TEST(Width, MixedTextMeasuresAsBefore) {
  const std::string text = MixedPieces(20000);
  // Byte lengths, not characters. The cut at 1 leaves only the lead byte of a longer character,
  // which measures 1228 like any invalid byte, at all four weights.
  const size_t cuts[] = {1, 7, 100, 1001, 4096, 33333, text.size()};
  // One row per weight index, one column per cut.
  const int64_t want[4][std::size(cuts)] = {
      {1228, 5049, 47330, 474851, 1873237, 15254139, 37433667},
      {1228, 5068, 47801, 479895, 1892373, 15417098, 37828475},
      {1228, 5088, 48266, 484904, 1911433, 15579259, 38221348},
      {1228, 5108, 48740, 489965, 1930647, 15742917, 38617845},
  };
  for (int w = 0; w < 4; ++w) {
    for (size_t k = 0; k < std::size(cuts); ++k) {
      SCOPED_TRACE(cuts[k]);
      EXPECT_EQ(Units(std::string_view(text).substr(0, cuts[k]), w), want[w][k]);
    }
  }
}

// The width is units * size / 2048, so a space at size 16 gives 553 * 16 / 2048 = 4.3203125. Exact
// comparison works because these products fit a float's precision and dividing by a power of two
// loses nothing.
TEST(Width, FloatConversion) {
  EXPECT_EQ(Width("", 16, 0), 0.0f);
  EXPECT_EQ(Width(" ", 16, 0), 4.3203125f);
  EXPECT_EQ(Width("Wi", 13, 0), static_cast<float>(1937 + 476) * 13.0f * 0x1p-11f);
  // The thresholds are inclusive: 0.099 still measures as regular, while exactly 0.1, 0.2 and 0.35
  // already take the next index.
  EXPECT_EQ(Width(" ", 16, 0.099f), Width(" ", 16, 0));
  EXPECT_EQ(Width(" ", 16, 0.1f), 524.0f * 16 / 2048);
  EXPECT_EQ(Width(" ", 16, 0.2f), 495.0f * 16 / 2048);
  EXPECT_EQ(Width(" ", 16, 0.35f), 466.0f * 16 / 2048);
  EXPECT_EQ(Width(" ", 16, 0.9f), 466.0f * 16 / 2048);
  // NaN fails every comparison with a threshold and so ends up at index 0, as a negative weight
  // does.
  EXPECT_EQ(Width(" ", 16, std::numeric_limits<float>::quiet_NaN()), Width(" ", 16, 0));
  EXPECT_EQ(Width(" ", 16, -1), Width(" ", 16, 0));
}

// Digits are not strong characters: alone they leave the text left-to-right, and before Arabic
// they are passed over. Bidirectional looks at the whole text, so Hebrew after Latin counts, and
// so does a lone override control such as U+202E.
TEST(Direction, RightToLeftAndBidirectional) {
  EXPECT_TRUE(RightToLeft("שלום world"));
  EXPECT_FALSE(RightToLeft("world שלום"));
  EXPECT_FALSE(RightToLeft("123"));
  EXPECT_TRUE(RightToLeft("123 مرحبا"));
  EXPECT_TRUE(Bidirectional("world שלום"));
  EXPECT_TRUE(Bidirectional("a\u202Eb"));
  EXPECT_FALSE(Bidirectional("plain text, 中文"));
  EXPECT_FALSE(Bidirectional(""));
}

// Results are rounded down: 20 and 16 give 10 + 6.048, so 16, and height 25 with size 0 gives
// 12.5, so 12.
TEST(LabelBaseline, Rows) {
  EXPECT_EQ(LabelBaseline(20, 16), 16);
  EXPECT_EQ(LabelBaseline(0, 0), 0);
  EXPECT_EQ(LabelBaseline(21, 16), 16);    // 10.5 + 6.048
  EXPECT_EQ(LabelBaseline(24, 12.5), 16);  // 12 + 4.725
  EXPECT_EQ(LabelBaseline(25, 0), 12);
  EXPECT_EQ(LabelBaseline(30, 32), 27);  // 15 + 12.096
}

// The committed table is what the generator makes from the fonts on this
// machine (when python3 and DejaVu are here).
TEST(Tables, GeneratorReproducesCommittedTable) {
#if defined(_WIN32)
  GTEST_SKIP() << "generator runs on the build machine only";
#else
  const char* src = std::getenv("KAVRI_SOURCE_DIR");
  // GTEST_SKIP returns from the test, so src is not null below this line.
  if (src == nullptr) GTEST_SKIP() << "KAVRI_SOURCE_DIR not set";
  const std::filesystem::path root(src);
  if (!std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf") ||
      std::system("python3 -c pass >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "DejaVu fonts or python3 missing";
  }
  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's output.
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("textmetrics_tables_" + std::to_string(::getpid()));
  const std::string cmd =
      "python3 " + (root / "tools/textmetrics/gen_tables.py").string() + " --out " + out.string();
  // Stops the test if the generator fails, before a missing or partial output file is compared.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto read = [](const std::filesystem::path& p) {
    // Binary mode turns off newline translation, so the comparison is byte for byte.
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  const std::string made = read(out);
  // The output is already in memory, and removing the file before the comparison means a mismatch
  // leaves nothing behind in the temporary directory.
  std::filesystem::remove(out);
  EXPECT_EQ(made, read(root / "nodra/internal/textmetrics/tables.cpp"));
#endif
}

}  // namespace
}  // namespace nodra::textmetrics
