/*
 * Checks the Unicode property lookups against hand-written expectations and checks the generated
 * tables behind them. The tuple tests go through the public accessors and detail::TupleOf, the
 * bracket test walks the sorted pair list, and the table tests bound every stored index so that a
 * lookup cannot run past an array. The last test regenerates the tables and compares them with the
 * committed files, so a hand edit of tables.cpp fails there even when the other expectations still
 * hold.
 */
#include "nodra/internal/uniprops/uniprops.h"

#include <gtest/gtest.h>

#include <string>

#include "support/testutil/testdata.h"

namespace nodra::uniprops {
namespace {

using B = BidiClass;
using G = GraphemeBreak;
using J = JoiningType;
using LB = LineBreakClass;

// One expected tuple. The code point is signed like the accessors' argument, and flags is the raw
// byte, so a stray bit fails the row as surely as a missing one.
struct TupleCase {
  int32_t r;
  LB lb;
  B bidi;
  G gcb;
  uint8_t flags;
  J joining;
};

// Labels failures: at least four hex digits for a code point, plain decimal for a negative value.
// The longest text, "U+" with eight digits and the terminator, takes 11 of the 16 bytes.
std::string Hex(int32_t r) {
  char buf[16];
  snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(r));
  return r < 0 ? std::to_string(r) : buf;
}

constexpr uint8_t kDefaultFlags = kFlagUnassigned;

// Markers and edge values of the table; each row is a whole tuple.
TEST(Tuple, MarkersAndEdges) {
  // Columns are code point, line break, bidi, grapheme break, flags, joining. Unassigned code
  // points don't all share one tuple: 0x1F80C and 0x1F02C both carry flags 0x41 but differ in line
  // break, kXX against kID.
  const TupleCase cases[] = {
      {0x0000, LB::kCM, B::kBN, G::kControl, 0, J::kU},
      {0x0009, LB::kBA, B::kS, G::kControl, 0, J::kU},
      {0x000A, LB::kLF, B::kB, G::kLF, 0, J::kU},
      {0x000D, LB::kCR, B::kB, G::kCR, 0, J::kU},
      {0x0020, LB::kSP, B::kWS, G::kOther, 0, J::kU},
      {0x00AD, LB::kHH, B::kBN, G::kControl, 0, J::kT},
      {0x2010, LB::kHH, B::kON, G::kOther, 0, J::kU},
      {0x2011, LB::kGL, B::kON, G::kOther, 0, J::kU},
      {0x00AB, LB::kQU, B::kON, G::kOther, 0x10, J::kU},
      {0x00BB, LB::kQU, B::kON, G::kOther, 0x20, J::kU},
      {0x0300, LB::kCM, B::kNSM, G::kExtend, 0x86, J::kT},
      {0x094D, LB::kCM, B::kNSM, G::kExtend, 0x84, J::kT},
      {0x0915, LB::kAL, B::kL, G::kOther, 0x02, J::kU},
      {0x200D, LB::kZWJ, B::kBN, G::kZWJ, 0x06, J::kC},
      {0x200C, LB::kCM, B::kBN, G::kExtend, 0, J::kU},
      {0x1F3FB, LB::kEM, B::kON, G::kExtend, 0x0E, J::kU},
      {0x1F468, LB::kEB, B::kON, G::kOther, 0x09, J::kU},
      {0x1F1E6, LB::kRI, B::kL, G::kRegionalIndicator, 0, J::kU},
      {0x0378, LB::kXX, B::kL, G::kOther, kDefaultFlags, J::kU},
      {0x1F80C, LB::kXX, B::kL, G::kOther, 0x41, J::kU},
      {0x1F02C, LB::kID, B::kL, G::kOther, 0x41, J::kU},
      {0x3FC40, LB::kID, B::kL, G::kOther, 0x48, J::kU},
      {0x3D000, LB::kID, B::kL, G::kOther, 0x08, J::kU},
      {0xE0001, LB::kCM, B::kBN, G::kControl, 0, J::kT},
      {0xE0020, LB::kCM, B::kBN, G::kExtend, 0x06, J::kT},
      {0xE0100, LB::kCM, B::kNSM, G::kExtend, 0x86, J::kT},
      {0xE0080, LB::kXX, B::kBN, G::kControl, 0x40, J::kU},
      {0xE000, LB::kXX, B::kL, G::kOther, 0, J::kU},
      // Release 18.0 markers.
      {0x20C1, LB::kPR, B::kET, G::kOther, 0, J::kU},
      {0x10940, LB::kAL, B::kR, G::kOther, 0, J::kU},
      {0x323B0, LB::kID, B::kL, G::kOther, 0x08, J::kU},
      {0x33479, LB::kID, B::kL, G::kOther, 0x08, J::kU},
      {0x18E00, LB::kID, B::kL, G::kOther, 0x08, J::kU},
      {0x19191, LB::kID, B::kL, G::kOther, 0x08, J::kU},
      {0x3FC3F, LB::kID, B::kL, G::kOther, 0x08, J::kU},
      {0x1B3A, LB::kCM, B::kL, G::kExtend, 0x86, J::kT},
      // Surrogates are in the tables, assigned.
      {0xD800, LB::kSG, B::kL, G::kOther, 0, J::kU},
      {0xDFFF, LB::kSG, B::kL, G::kOther, 0, J::kU},
      // Defaults of unassigned code points.
      {0x20CF, LB::kPR, B::kET, G::kOther, 0x40, J::kU},
      {0x05FF, LB::kXX, B::kR, G::kOther, 0x40, J::kU},
      {0x07BF, LB::kXX, B::kAL, G::kOther, 0x40, J::kU},
      {0x2065, LB::kXX, B::kBN, G::kControl, 0x40, J::kU},
      {0xFFF0, LB::kXX, B::kBN, G::kControl, 0x40, J::kU},
      {0xFDD0, LB::kXX, B::kBN, G::kOther, 0x40, J::kU},
      {0xFFFF, LB::kXX, B::kBN, G::kOther, 0x40, J::kU},
      {0xFAFF, LB::kID, B::kL, G::kOther, 0x48, J::kU},
      {0x1FFFD, LB::kID, B::kL, G::kOther, 0x41, J::kU},  // reserved pictographic
      {0x1FFFE, LB::kXX, B::kBN, G::kOther, 0x40, J::kU},
      {0x2FFFD, LB::kID, B::kL, G::kOther, 0x48, J::kU},
      {0x2FFFE, LB::kXX, B::kBN, G::kOther, 0x40, J::kU},
      {0x3FFFF, LB::kXX, B::kBN, G::kOther, 0x40, J::kU},
      {0xE0FFF, LB::kXX, B::kBN, G::kControl, 0x40, J::kU},
      // Joining types.
      {0x0628, LB::kAL, B::kAL, G::kOther, 0, J::kD},
      {0x0627, LB::kAL, B::kAL, G::kOther, 0, J::kR},
      {0x0640, LB::kAL, B::kAL, G::kOther, 0, J::kC},
      {0xA872, LB::kAL, B::kL, G::kOther, 0, J::kL},
      // Wide and not wide.
      {0x4E00, LB::kID, B::kL, G::kOther, 0x08, J::kU},
      {0xFF01, LB::kEX, B::kON, G::kOther, 0x08, J::kU},
      {0xFF61, LB::kCL, B::kON, G::kOther, 0, J::kU},  // halfwidth
      {0x00A1, LB::kOP, B::kON, G::kOther, 0, J::kU},  // ambiguous
      {0xAC00, LB::kH2, B::kL, G::kLV, 0x08, J::kU},
      {0xAC01, LB::kH3, B::kL, G::kLVT, 0x08, J::kU},
  };
  for (const auto& c : cases) {
    // Names the code point in each failure below; the checks are non-fatal, so one run shows every
    // wrong property of a row.
    SCOPED_TRACE(Hex(c.r));
    EXPECT_EQ(LineBreak(c.r), c.lb);
    EXPECT_EQ(Bidi(c.r), c.bidi);
    EXPECT_EQ(GraphemeProps(c.r).brk, c.gcb);
    EXPECT_EQ(detail::Flags(c.r), c.flags);
    EXPECT_EQ(Joining(c.r), c.joining);
  }
}

TEST(Tuple, OutsideTheTablesIsTupleZero) {
  // The values sit on the edges of the covered ranges: 0x3FFFF and 0xE0FFF are rows of the test
  // above, so 0x40000 and 0xE1000 are the first code points past them. Negative and huge values
  // must be caught before they become an index.
  const int32_t outside[] = {0x40000,  0xDFFFF,  0xE1000,    0xF0000, 0x10FFFD,
                             0x10FFFF, 0x110000, 0x7FFFFFFF, -1,      INT32_MIN};
  // A reference into the table, not a copy, because the address is compared below.
  const tables::Tuple& zero = tables::kTuples[0];
  EXPECT_EQ(zero.line_break, static_cast<uint8_t>(LB::kXX));
  EXPECT_EQ(zero.bidi, static_cast<uint8_t>(B::kL));
  EXPECT_EQ(zero.grapheme, static_cast<uint8_t>(G::kOther));
  EXPECT_EQ(zero.flags, kFlagUnassigned);
  EXPECT_EQ(zero.joining, static_cast<uint8_t>(J::kU));
  for (int32_t r : outside) {
    // Compares addresses: the lookup must return entry 0 itself, not another tuple with equal
    // contents.
    EXPECT_EQ(&detail::TupleOf(r), &zero) << Hex(r);
    EXPECT_TRUE(Unassigned(r)) << Hex(r);
  }
  EXPECT_EQ(&detail::TupleOf(0x0378), &zero);  // unassigned inside the tables
}

TEST(Tuple, Accessors) {
  // Read with the rows above, this pins how the flags byte is decoded: 0x0915 has 0x02 and gives
  // kConsonant, 0x094D has 0x84 and gives kLinker, 0x0300 has 0x86 and gives kExtend.
  const GraphemeValues ka = GraphemeProps(0x0915);
  EXPECT_EQ(ka.brk, G::kOther);
  EXPECT_EQ(ka.conjunct, ConjunctBreak::kConsonant);
  EXPECT_FALSE(ka.pictographic);
  EXPECT_EQ(GraphemeProps(0x094D).conjunct, ConjunctBreak::kLinker);
  EXPECT_EQ(GraphemeProps(0x0300).conjunct, ConjunctBreak::kExtend);
  const GraphemeValues man = GraphemeProps(0x1F468);
  EXPECT_TRUE(man.pictographic);
  EXPECT_EQ(man.conjunct, ConjunctBreak::kNone);
  EXPECT_TRUE(ExtendedPictographic(0x1F80C));
  EXPECT_FALSE(ExtendedPictographic('A'));
  EXPECT_TRUE(Mark(0x0903));   // Mc
  EXPECT_TRUE(Mark(0x20DD));   // Me
  // 0x200C has the grapheme break kExtend yet is no mark, so Mark can't be derived from the
  // grapheme class.
  EXPECT_FALSE(Mark(0x200C));  // Cf
  EXPECT_TRUE(Wide(0x3000));
  EXPECT_FALSE(Wide(0x20A9));
  EXPECT_TRUE(InitialQuote(0x2018));
  EXPECT_TRUE(FinalQuote(0x2019));
  EXPECT_FALSE(InitialQuote('"'));
  // A private-use code point has line break kXX like many unassigned ones, but it counts as
  // assigned.
  EXPECT_FALSE(Unassigned(0xE000));
}

TEST(Brackets, ListAndLookup) {
  // Fatal, because the loop and the count of 65 below rest on this size.
  ASSERT_EQ(tables::kBracketCount, 130);
  int opening = 0;
  for (int i = 0; i < tables::kBracketCount; ++i) {
    const tables::Bracket& b = tables::kBrackets[i];
    if (i > 0) {
      // Strictly ascending, which also rules out duplicates.
      EXPECT_LT(tables::kBrackets[i - 1].rune, b.rune);
    }
    // Looks up the partner and expects to come back to this bracket with the opposite direction. A
    // missing partner ends the test, since its other fields would mean nothing.
    const BracketInfo other = LookupBracket(b.pair);
    ASSERT_TRUE(other.found) << Hex(b.rune);
    EXPECT_EQ(other.pair, b.rune);
    EXPECT_NE(other.opening, b.opening);
    EXPECT_EQ(Bidi(b.rune), B::kON) << Hex(b.rune);
    opening += b.opening;
  }
  // Half of 130: each opening bracket has one closing partner.
  EXPECT_EQ(opening, 65);
  struct Case {
    int32_t r, pair;
    bool opening, found;
  };
  // A partner isn't always the neighbouring code point: 0x298D pairs with 0x2990, not 0x298E.
  // Misses, among them '<' (0x003C) and values outside Unicode, give pair 0 and both flags false.
  const Case cases[] = {
      {0x0028, 0x0029, true, true}, {0x0029, 0x0028, false, true}, {0x232A, 0x2329, false, true},
      {0x2329, 0x232A, true, true}, {0x298D, 0x2990, true, true},  {0x298E, 0x298F, false, true},
      {0x2E62, 0x2E63, true, true}, {0x2E63, 0x2E62, false, true}, {0xFF63, 0xFF62, false, true},
      {0x0041, 0, false, false},    {0x003C, 0, false, false},     {-1, 0, false, false},
      {0x110000, 0, false, false},
  };
  for (const auto& c : cases) {
    const BracketInfo got = LookupBracket(c.r);
    EXPECT_EQ(got.pair, c.pair) << Hex(c.r);
    EXPECT_EQ(got.opening, c.opening) << Hex(c.r);
    EXPECT_EQ(got.found, c.found) << Hex(c.r);
  }
}

TEST(Tables, Sizes) {
  // 2048 entries for blocks of 128 code points cover 0x40000 code points, which is why 0x40000 is
  // the first one outside. The 4096 entries of plane 14 likewise cover 0xE0000 to 0xE0FFF.
  EXPECT_EQ(tables::kStage1Size, 2048);
  EXPECT_EQ(tables::kPlane14Size, 4096);
  // Keeps the highest tuple index at 255, which fits one byte.
  EXPECT_LE(tables::kTupleCount, 256);
  EXPECT_EQ(tables::kStage2Size, tables::kStage2Blocks * 128);
  for (int i = 0; i < tables::kStage1Size; ++i) {
    // Each entry selects a block, so one at or above the block count would lead past the end of
    // stage 2. The fatal check stops at the first bad entry instead of reporting thousands.
    ASSERT_LT(tables::kStage1[i], tables::kStage2Blocks);
  }
  for (int i = 0; i < tables::kStage2Size; ++i) {
    ASSERT_LT(tables::kStage2[i], tables::kTupleCount);
  }
  // Plane 14 maps straight to tuples without a block stage, so its entries are bounded by the
  // tuple count.
  for (int i = 0; i < tables::kPlane14Size; ++i) {
    ASSERT_LT(tables::kPlane14[i], tables::kTupleCount);
  }
}

TEST(Tables, GeneratorReproducesCommittedTables) {
#ifdef _WIN32
  GTEST_SKIP() << "the generator check runs in the native build";
#else
  KAVRI_UNICODE_PACKAGE_OR_SKIP(dir18, support::testutil::kUnicode18);
  KAVRI_UNICODE_PACKAGE_OR_SKIP(dir17, support::testutil::kUcd17);
  const auto problems = support::testutil::RegenerateAndCompare(
      "uniprops", {"nodra/internal/uniprops/tables.h", "nodra/internal/uniprops/tables.cpp"});
  // Each difference becomes its own failure; an empty list passes.
  for (const auto& p : problems) ADD_FAILURE() << p;
#endif
}

}  // namespace
}  // namespace nodra::uniprops
