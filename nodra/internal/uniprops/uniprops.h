// The character property table of the text services (Unicode 18.0): for every
// code point, in constant time and without allocation, its line-break class
// (UAX #14), bidi class (UAX #9), grapheme-cluster-break property (UAX #29),
// a byte of flags and its Arabic joining type; and the paired-bracket list of
// bidi resolution.
//
// All accessors take a code point as a signed 32-bit value and never fail:
// negative values, values above U+10FFFF and everything outside the stored
// ranges (U+40000..U+DFFFF, U+E1000..U+10FFFF, so the private-use planes 15
// and 16 too) read as the default tuple (XX, L, Other, unassigned, U).
// Surrogates read as (SG, L, Other, 0, U). The tables are read-only data:
// any thread may call at any time.
#pragma once

#include <cstdint>

#include "nodra/internal/uniprops/tables.h"

namespace nodra::uniprops {

// UAX #14 classes, numbered alphabetically by short name. 255 is never
// stored (the line-break scanner uses it for start and end of text).
enum class LineBreakClass : uint8_t {
  kAI = 0,
  kAK,
  kAL,
  kAP,
  kAS,
  kB2,
  kBA,
  kBB,
  kBK,
  kCB,
  kCJ,
  kCL,
  kCM,
  kCP,
  kCR,
  kEB,
  kEM,
  kEX,
  kGL,
  kH2,
  kH3,
  kHH,
  kHL,
  kHY,
  kID,
  kIN,
  kIS,
  kJL,
  kJT,
  kJV,
  kLF,
  kNL,
  kNS,
  kNU,
  kOP,
  kPO,
  kPR,
  kQU,
  kRI,
  kSA,
  kSG,
  kSP,
  kSY,
  kVF,
  kVI,
  kWJ,
  kXX,
  kZW,
  kZWJ,
};

// UAX #9 classes in the order of its table of character types.
enum class BidiClass : uint8_t {
  kL = 0,
  kR,
  kAL,
  kEN,
  kES,
  kET,
  kAN,
  kCS,
  kNSM,
  kBN,
  kB,
  kS,
  kWS,
  kON,
  kLRE,
  kLRO,
  kRLE,
  kRLO,
  kPDF,
  kLRI,
  kRLI,
  kFSI,
  kPDI,
};

// Grapheme_Cluster_Break values.
enum class GraphemeBreak : uint8_t {
  kOther = 0,
  kCR,
  kLF,
  kControl,
  kExtend,
  kZWJ,
  kRegionalIndicator,
  kPrepend,
  kSpacingMark,
  kL,
  kV,
  kT,
  kLV,
  kLVT,
};

// Indic_Conjunct_Break values.
enum class ConjunctBreak : uint8_t {
  kNone = 0,
  kConsonant,
  kLinker,
  kExtend,
};

// Joining types; U also for every code point without one.
enum class JoiningType : uint8_t {
  kU = 0,  // non-joining
  kR,      // right-joining
  kD,      // dual-joining
  kL,      // left-joining
  kC,      // join-causing
  kT,      // transparent
};

// Bits of the flags byte.
inline constexpr uint8_t kFlagPictographic = 0x01;  // Extended_Pictographic
inline constexpr uint8_t kFlagConjunctMask = 0x06;  // ConjunctBreak << 1
inline constexpr uint8_t kFlagWide = 0x08;          // East_Asian_Width W or F
inline constexpr uint8_t kFlagInitialQuote = 0x10;  // General_Category Pi
inline constexpr uint8_t kFlagFinalQuote = 0x20;    // General_Category Pf
inline constexpr uint8_t kFlagUnassigned = 0x40;    // Cn, and every default tuple
inline constexpr uint8_t kFlagMark = 0x80;          // Mn, Mc or Me

struct GraphemeValues {
  GraphemeBreak brk;
  ConjunctBreak conjunct;
  bool pictographic;
};

struct BracketInfo {
  int32_t pair;  // the paired bracket, 0 when not found
  bool opening;
  bool found;
};

namespace detail {

// The property tuple of r: at most two dependent table reads.
inline const tables::Tuple& TupleOf(int32_t r) {
  const uint32_t u = static_cast<uint32_t>(r);
  uint32_t n = 0;
  if (u < static_cast<uint32_t>(tables::kStage1Size) << tables::kBlockShift) {
    const uint32_t block = tables::kStage1[u >> tables::kBlockShift];
    n = tables::kStage2[(block << tables::kBlockShift) + (u & ((1u << tables::kBlockShift) - 1))];
  } else if (u - static_cast<uint32_t>(tables::kPlane14Start) <
             static_cast<uint32_t>(tables::kPlane14Size)) {
    n = tables::kPlane14[u - static_cast<uint32_t>(tables::kPlane14Start)];
  }
  return tables::kTuples[n];
}

inline uint8_t Flags(int32_t r) { return TupleOf(r).flags; }

}  // namespace detail

inline LineBreakClass LineBreak(int32_t r) {
  return static_cast<LineBreakClass>(detail::TupleOf(r).line_break);
}
inline BidiClass Bidi(int32_t r) { return static_cast<BidiClass>(detail::TupleOf(r).bidi); }
inline GraphemeValues GraphemeProps(int32_t r) {
  const tables::Tuple& t = detail::TupleOf(r);
  return {static_cast<GraphemeBreak>(t.grapheme),
          static_cast<ConjunctBreak>((t.flags & kFlagConjunctMask) >> 1),
          (t.flags & kFlagPictographic) != 0};
}
inline JoiningType Joining(int32_t r) {
  return static_cast<JoiningType>(detail::TupleOf(r).joining);
}
inline bool Mark(int32_t r) { return (detail::Flags(r) & kFlagMark) != 0; }
inline bool Wide(int32_t r) { return (detail::Flags(r) & kFlagWide) != 0; }
inline bool ExtendedPictographic(int32_t r) { return (detail::Flags(r) & kFlagPictographic) != 0; }
inline bool InitialQuote(int32_t r) { return (detail::Flags(r) & kFlagInitialQuote) != 0; }
inline bool FinalQuote(int32_t r) { return (detail::Flags(r) & kFlagFinalQuote) != 0; }
inline bool Unassigned(int32_t r) { return (detail::Flags(r) & kFlagUnassigned) != 0; }

// Binary search of the bracket list (Bidi_Paired_Bracket and its type).
inline BracketInfo LookupBracket(int32_t r) {
  int lo = 0, hi = tables::kBracketCount;
  while (lo < hi) {
    const int mid = (lo + hi) >> 1;
    const tables::Bracket& b = tables::kBrackets[mid];
    if (b.rune < r) {
      lo = mid + 1;
    } else if (b.rune > r) {
      hi = mid;
    } else {
      return {b.pair, b.opening, true};
    }
  }
  return {0, false, false};
}

}  // namespace nodra::uniprops
