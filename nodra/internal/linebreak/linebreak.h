// Line-break opportunities of UTF-8 text by the rules of UAX #14 (with the
// classes HH, AK, AP, AS, VF and VI and the default resolution of AI, SA, SG,
// XX and CJ), plus an optional dictionary-free heuristic for Thai, Lao, Khmer
// and Myanmar. A Scanner walks its text once from the start; it allocates
// nothing and belongs to one caller at a time.
//
// Runs of ASCII go through a transition table built at start-up by running
// the rules themselves over every reachable scanner state (see AsciiTable in
// the .cpp), so that the common case costs one lookup per byte.
#pragma once

#include <cstdint>
#include <string_view>

#include "nodra/internal/uniprops/uniprops.h"

namespace nodra::linebreak {

using uniprops::LineBreakClass;

// Start of text in the scanner's state, end of text in a lookahead.
inline constexpr LineBreakClass kSotEot = static_cast<LineBreakClass>(255);

// One opportunity: the line may break before the code point at `offset`
// (the end of the text for the last one).
struct Opportunity {
  int64_t offset = 0;
  bool mandatory = false;
  bool found = false;  // false once the text is exhausted
};

class Scanner {
 public:
  // Enables the Thai, Lao, Khmer and Myanmar heuristic; set before Init,
  // which keeps it.
  bool ComplexScripts = false;

  // Resets the scanner to the start of text (which must outlive the scan).
  void Init(std::string_view text);
  // The next opportunity, in increasing order. Never at offset 0; the last
  // one is the end of a non-empty text, mandatory; an empty text has none.
  Opportunity Next();

 private:
  enum class Decision : uint8_t { kNone, kAllowed, kMandatory };

  friend struct PairTable;
  friend struct AsciiTable;
  friend struct ScannerProbe;  // tests: runs without the ASCII table

  Decision Step(int32_t r, int64_t after);
  Decision Decide(LineBreakClass cur, int32_t r, int64_t after);
  void Push(LineBreakClass cur, int32_t r, LineBreakClass raw);
  struct Peeked {
    LineBreakClass cls;
    int32_t rune;
    int64_t after;
  };
  Peeked Peek(int64_t offset) const;
  // Whether the ASCII table may take over at pos_; sets table_state_.
  bool EnterTable();
  // Writes the table state back into the fields once a run of it ends.
  void LeaveTable();

  std::string_view text_;
  int64_t pos_ = 0;
  LineBreakClass prev_ = kSotEot;
  LineBreakClass last_non_space_ = kSotEot;
  int32_t prev_rune_ = 0;
  int32_t prev_raw_ = 0;
  uint8_t numeric_ = 0;
  uint8_t regional_ = 0;
  bool started_ = false;
  bool letters_ = false;
  bool done_ = false;
  bool final_quote_ = false;
  bool quote_open_ = false;
  // Flags that take a pair of classes off the fast path when set, as bits
  // of one byte so that one test covers them all.
  enum : uint8_t {
    kAfterZwj = 1,       // the code point read last (marks included) was ZWJ
    kQuoteSpaces = 2,    // after an initial quotation mark LB15a protects, and spaces
    kInitialHyphen = 4,  // the previous code point is HY or HH starting a word
    kHebrewHyphen = 8,   // the previous code point is HY or HH after HL
    kAksara = 16,        // the previous code point is AK or U+25CC
    kAksaraStart = 32,   // the previous code point is AS
    kAksaraVirama = 64,  // the last two are (AK, U+25CC or AS) and VI
  };
  uint8_t ctx_ = 0;
  // The ASCII table's state while it drives the scan (the fields above are
  // stale then), else kNoTableState.
  static constexpr uint16_t kNoTableState = 0xFFFF;
  uint16_t table_state_ = kNoTableState;
  bool use_table_ = true;
  // Set by Peek: tells the table builder that a decision looked ahead.
  mutable bool peeked_ = false;
  bool Has(uint8_t bit) const { return (ctx_ & bit) != 0; }
  void Set(uint8_t bit, bool on) { ctx_ = static_cast<uint8_t>(on ? (ctx_ | bit) : (ctx_ & ~bit)); }
};

// Whether the code point counts as East Asian for the quotation and
// parenthesis rules: at or above U+1100 and wide, or halfwidth.
bool EastAsian(int32_t r);

// LB1: the class the rules work with.
LineBreakClass Resolve(LineBreakClass c, int32_t r);

}  // namespace nodra::linebreak
