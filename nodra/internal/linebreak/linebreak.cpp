#include "nodra/internal/linebreak/linebreak.h"

#include <array>
#include <cstring>
#include <vector>

#include "support/unicode/decode.h"

namespace nodra::linebreak {

namespace {

using C = LineBreakClass;

// Resolved classes of the ASCII code points, built once at start-up.
C ResolveClass(C c, int32_t r);

const std::array<C, 128> kAsciiClass = [] {
  std::array<C, 128> t{};
  for (int32_t r = 0; r < 128; ++r) t[r] = ResolveClass(uniprops::LineBreak(r), r);
  return t;
}();

constexpr int32_t kDottedCircle = 0x25CC;

inline bool In(C c, C a, C b) { return c == a || c == b; }
inline bool In(C c, C a, C b, C d) { return c == a || c == b || c == d; }
inline bool In(C c, C a, C b, C d, C e) { return c == a || c == b || c == d || c == e; }

inline bool IsBreakClass(C c) { return In(c, C::kBK, C::kCR, C::kLF, C::kNL); }
inline bool IsAlHl(C c) { return In(c, C::kAL, C::kHL); }
inline bool IsPrPo(C c) { return In(c, C::kPR, C::kPO); }
inline bool IsJamo(C c) { return In(c, C::kJL, C::kJV, C::kJT) || In(c, C::kH2, C::kH3); }

// One code point of text at offset i; an invalid byte reads as U+FFFD.
[[gnu::always_inline]] inline support::unicode::RuneAt DecodeAt(std::string_view s, int64_t i) {
  support::unicode::RuneAt r = support::unicode::DecodeAt(s, static_cast<size_t>(i));
  if (r.rune < 0) r.rune = 0xFFFD;
  return r;
}

// LB1.
[[gnu::always_inline]] inline C ResolveClass(C c, int32_t r) {
  switch (c) {
    case C::kAI:
    case C::kSG:
    case C::kXX:
      return C::kAL;
    case C::kSA:
      return uniprops::Mark(r) ? C::kCM : C::kAL;
    case C::kCJ:
      return C::kNS;
    default:
      return c;
  }
}

inline C ClassOf(int32_t r) {
  if (r < 128) return kAsciiClass[r];
  return ResolveClass(uniprops::LineBreak(r), r);
}

bool ThaiSyllableEnd(int32_t r) {
  switch (r) {
    case 0x0E30:
    case 0x0E32:
    case 0x0E35:
    case 0x0E37:
    case 0x0E38:
    case 0x0E39:
    case 0x0E48:
    case 0x0E49:
    case 0x0E4A:
    case 0x0E4B:
      return true;
    default:
      return false;
  }
}

bool LaoSyllableEnd(int32_t r) {
  switch (r) {
    case 0x0EB0:
    case 0x0EB2:
    case 0x0EB5:
    case 0x0EB7:
    case 0x0EB8:
    case 0x0EB9:
    case 0x0EC8:
    case 0x0EC9:
    case 0x0ECA:
    case 0x0ECB:
      return true;
    default:
      return false;
  }
}

inline bool Within(int32_t r, int32_t lo, int32_t hi) { return r >= lo && r <= hi; }

// Whether a break may come before cur in Thai, Lao, Khmer or Myanmar text,
// guessed from the code point before it (marks included) and the text after.
bool SaBreakBefore(int32_t before, int32_t cur, std::string_view rest) {
  if (Within(cur, 0x0E01, 0x0E5B) && Within(before, 0x0E01, 0x0E5B)) {
    if (Within(cur, 0x0E40, 0x0E44)) return !Within(before, 0x0E40, 0x0E44);
    if (Within(cur, 0x0E01, 0x0E2E)) return ThaiSyllableEnd(before);
    return false;
  }
  if (Within(cur, 0x0E81, 0x0EDF) && Within(before, 0x0E81, 0x0EDF)) {
    if (Within(cur, 0x0EC0, 0x0EC4)) return !Within(before, 0x0EC0, 0x0EC4);
    if (Within(cur, 0x0E81, 0x0EAE)) return LaoSyllableEnd(before);
    return false;
  }
  if (Within(cur, 0x0E00, 0x0EFF)) return false;
  if (Within(cur, 0x1780, 0x17FF)) {
    return Within(before, 0x1780, 0x17FF) && Within(cur, 0x1780, 0x17A2) && before != 0x17D2;
  }
  if (Within(cur, 0x1000, 0x109F)) {
    if (!Within(before, 0x1000, 0x109F) || !Within(cur, 0x1000, 0x1021) || before == 0x1039) {
      return false;
    }
    if (rest.empty()) return true;
    const int32_t next = DecodeAt(rest, 0).rune;
    return next != 0x1039 && next != 0x103A;
  }
  return false;
}

constexpr int kClasses = 49;

// The number state (LB25) after a code point of class c.
inline uint8_t NextNumeric(C c, uint8_t numeric) {
  switch (c) {
    case C::kNU:
      return 1;
    case C::kSY:
    case C::kIS:
      return numeric == 1 ? 1 : 0;
    case C::kCL:
    case C::kCP:
      return numeric == 1 ? 2 : 0;
    default:
      return 0;
  }
}

}  // namespace

// Decisions for pairs of classes in a plain context, computed once from the
// rules themselves. A pair is on the fast path only when the two classes
// (after a space: the class before the spaces and the current one) decide it
// alone: no lookahead, no code point tests, no counts and none of the flags
// of Scanner::Context.
struct PairTable {
  // Conditions of an entry, as bits; an entry with none is always valid.
  enum : uint8_t {
    kSlow = 1,          // never: the rules need more than the two classes
    kNotEastAsian = 2,  // valid when the current code point is below U+1100 (LB30)
    kAsciiQuote = 4,    // valid for an ASCII quotation mark, neither Pi nor Pf
    kNoFinalQuote = 8,  // valid when the previous QU is not Pf
  };
  struct Entry {
    uint8_t decision;
    uint8_t cond;
  };
  std::array<std::array<Entry, kClasses>, kClasses> pair{};
  // After SP, indexed by the class before the spaces.
  std::array<std::array<Entry, kClasses>, kClasses> after_space{};
  std::array<bool, kClasses> plain_push{};

  static uint8_t Run(C prev, C last_non_space, C cur) {
    Scanner s;
    s.Init("");
    s.started_ = true;
    s.prev_ = prev;
    s.last_non_space_ = last_non_space;
    s.numeric_ = prev == C::kNU ? 1 : 0;
    s.prev_rune_ = s.prev_raw_ = 'A';
    return static_cast<uint8_t>(s.Decide(cur, 'A', 0));
  }

  PairTable() {
    for (int i = 0; i < kClasses; ++i) {
      const C k = static_cast<C>(i);
      plain_push[i] =
          !In(k, C::kSP, C::kQU, C::kHY, C::kHH) && !In(k, C::kVI, C::kAK, C::kAS) && k != C::kRI;
    }
    for (int i = 0; i < kClasses; ++i) {
      for (int j = 0; j < kClasses; ++j) {
        const C p = static_cast<C>(i);
        const C c = static_cast<C>(j);
        uint8_t cond = 0;
        if (In(c, C::kEM, C::kCM, C::kZWJ) || p == C::kSP) cond |= kSlow;
        if (c == C::kQU) cond |= kAsciiQuote;
        if (p == C::kQU) cond |= kNoFinalQuote;
        if (p == C::kCP && In(c, C::kAL, C::kHL, C::kNU)) cond |= kSlow;  // LB30: prevRune
        if (p == C::kRI && c == C::kRI) cond |= kSlow;                    // LB30a
        if (p == C::kAP && In(c, C::kAK, C::kAS, C::kAL)) cond |= kSlow;  // LB28a: U+25CC
        if (c == C::kOP && In(p, C::kPR, C::kPO)) cond |= kSlow;          // LB25 looks ahead
        if (c == C::kOP && In(p, C::kAL, C::kHL, C::kNU)) cond |= kNotEastAsian;
        pair[i][j] = {Run(p, p, c), cond};
        uint8_t space_cond = 0;
        if (In(c, C::kIS, C::kCM, C::kZWJ) || p == C::kSP) space_cond |= kSlow;
        if (c == C::kQU) space_cond |= kAsciiQuote;
        after_space[i][j] = {Run(C::kSP, p, c), space_cond};
      }
    }
  }
};

namespace {
const PairTable kPairs;
}  // namespace

// A deterministic automaton over ASCII bytes, derived from Step itself: each
// state is a snapshot of the scanner fields that the rules read, and each
// transition is what Step does with one byte from that snapshot. A transition
// whose decision looked past its byte (LB15c, LB25) is marked slow and left to
// Step.
//
// The snapshot leaves out the previous code point. While the table runs it is
// an ASCII one, and the rules only ask of it whether it is East Asian, an
// unassigned pictograph, or Thai, Lao, Khmer or Myanmar: never true for ASCII,
// so every ASCII value behaves alike. The table is therefore entered only after
// an ASCII code point.
struct AsciiTable {
  struct Fields {
    C prev;
    C last_non_space;
    uint8_t numeric;
    uint8_t ctx;
    bool final_quote;
    bool quote_open;
    bool letters;
  };
  // A transition: the next state << 2 | the decision, or kSlow.
  static constexpr uint16_t kSlow = 0x8000;
  static constexpr uint32_t kMaxStates = kSlow >> 2;

  std::vector<Fields> states;
  uint8_t columns = 0;
  std::array<uint8_t, 128> column{};  // ASCII byte -> column of `next`
  std::vector<uint16_t> next;         // [state * columns + column]
  // Per state, the ASCII bytes that lead back to it with no opportunity (a
  // letter after a letter, a digit in a number): runs of them are skipped
  // without the table.
  std::vector<std::array<uint64_t, 2>> stay;

  static uint32_t Key(const Fields& f) {
    return static_cast<uint32_t>(static_cast<uint8_t>(f.prev)) |
           static_cast<uint32_t>(static_cast<uint8_t>(f.last_non_space)) << 8 |
           static_cast<uint32_t>(f.ctx) << 16 | static_cast<uint32_t>(f.numeric) << 24 |
           static_cast<uint32_t>(f.final_quote) << 26 | static_cast<uint32_t>(f.quote_open) << 27 |
           static_cast<uint32_t>(f.letters) << 28;
  }
  static Fields Of(const Scanner& s) {
    return {s.prev_,        s.last_non_space_, s.numeric_, s.ctx_,
            s.final_quote_, s.quote_open_,     s.letters_};
  }
  static void Apply(const Fields& f, Scanner& s) {
    s.prev_ = f.prev;
    s.last_non_space_ = f.last_non_space;
    s.numeric_ = f.numeric;
    s.ctx_ = f.ctx;
    s.final_quote_ = f.final_quote;
    s.quote_open_ = f.quote_open;
    s.letters_ = f.letters;
  }
  // Whether the scanner's fields outside the snapshot are as the table
  // assumes.
  static bool Covered(const Scanner& s) {
    return s.started_ && !s.done_ && s.regional_ == 0 && s.prev_rune_ >= 0 && s.prev_rune_ < 0x80 &&
           s.prev_raw_ >= 0 && s.prev_raw_ < 0x80;
  }

  // Open addressing from Key to state; built once, then only read.
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;
  std::vector<uint32_t> keys;
  std::vector<uint16_t> ids;
  uint32_t mask = 0;
  static uint32_t Hash(uint32_t key) { return (key * 0x9E3779B1u) >> 7; }
  int Find(uint32_t key) const {
    for (uint32_t i = Hash(key) & mask;; i = (i + 1) & mask) {
      if (keys[i] == key) return ids[i];
      if (keys[i] == kEmpty) return -1;
    }
  }

  AsciiTable() {
    // Columns: ASCII bytes of one resolved class behave alike (checked below).
    std::array<int, kClasses> class_column;
    class_column.fill(-1);
    for (int b = 0; b < 128; ++b) {
      const auto c = static_cast<uint8_t>(kAsciiClass[b]);
      if (class_column[c] < 0) class_column[c] = columns++;
      column[b] = static_cast<uint8_t>(class_column[c]);
    }

    auto add = [&](const Fields& f) {
      const uint32_t key = Key(f);
      for (size_t i = 0; i < states.size(); ++i) {
        if (Key(states[i]) == key) return static_cast<int>(i);
      }
      if (states.size() >= kMaxStates) return -1;
      states.push_back(f);
      return static_cast<int>(states.size() - 1);
    };
    // Seeds: the scanner after each ASCII byte at the start of text, and
    // after spaces that follow a code point of any class, since the table is
    // often entered there after other scripts. Everything reachable from
    // these by ASCII bytes joins them.
    for (int b = 0; b < 128; ++b) {
      const char text[1] = {static_cast<char>(b)};
      Scanner s;
      s.Init(std::string_view(text, 1));
      s.pos_ = 1;
      (void)s.Step(b, 1);
      if (Covered(s)) add(Of(s));
    }
    for (int c = 0; c < kClasses; ++c) {
      for (uint8_t ctx : {uint8_t{0}, uint8_t{Scanner::kQuoteSpaces}}) {
        add(Fields{C::kSP, static_cast<C>(c), 0, ctx, false, false, false});
      }
    }

    std::array<bool, 128> first_of_column{};
    {
      std::array<bool, kClasses> seen{};
      for (int b = 0; b < 128; ++b) {
        first_of_column[b] = !seen[column[b]];
        seen[column[b]] = true;
      }
    }
    for (size_t id = 0; id < states.size(); ++id) {
      next.resize(states.size() * columns, kSlow);
      for (int b = 0; b < 128; ++b) {
        const uint16_t t = Transition(states[id], b, add);
        uint16_t& slot = next[id * columns + column[b]];
        if (first_of_column[b]) {
          slot = t;
        } else if (slot != t) {
          slot = kSlow;  // not alike after all: leave the column to Step
        }
      }
    }
    next.resize(states.size() * columns, kSlow);
    stay.assign(states.size(), {0, 0});
    for (size_t id = 0; id < states.size(); ++id) {
      for (int b = 0; b < 128; ++b) {
        if (next[id * columns + column[b]] == static_cast<uint16_t>(id << 2)) {
          stay[id][b >> 6] |= uint64_t{1} << (b & 63);
        }
      }
    }

    uint32_t size = 1;
    while (size < states.size() * 4) size <<= 1;
    mask = size - 1;
    keys.assign(size, kEmpty);
    ids.assign(size, 0);
    for (size_t id = 0; id < states.size(); ++id) {
      const uint32_t key = Key(states[id]);
      uint32_t i = Hash(key) & mask;
      while (keys[i] != kEmpty) i = (i + 1) & mask;
      keys[i] = key;
      ids[i] = static_cast<uint16_t>(id);
    }
  }

  template <typename Add>
  static uint16_t Transition(Fields f, int b, Add& add) {
    const char text[1] = {static_cast<char>(b)};
    Scanner s;
    s.Init(std::string_view(text, 1));
    s.started_ = true;
    Apply(f, s);
    s.prev_rune_ = s.prev_raw_ = 'a';
    s.pos_ = 1;
    s.peeked_ = false;
    const Scanner::Decision d = s.Step(b, 1);
    if (s.peeked_ || !Covered(s)) return kSlow;
    const int to = add(Of(s));
    if (to < 0) return kSlow;
    return static_cast<uint16_t>(to << 2 | static_cast<int>(d));
  }
};

namespace {
const AsciiTable kAscii;
}  // namespace

LineBreakClass Resolve(LineBreakClass c, int32_t r) { return ResolveClass(c, r); }

bool EastAsian(int32_t r) {
  if (r < 0x1100) return false;
  if (uniprops::Wide(r)) return true;
  return r == 0x20A9 || Within(r, 0xFF61, 0xFFBE) || Within(r, 0xFFC2, 0xFFC7) ||
         Within(r, 0xFFCA, 0xFFCF) || Within(r, 0xFFD2, 0xFFD7) || Within(r, 0xFFDA, 0xFFDC) ||
         Within(r, 0xFFE8, 0xFFEE);
}

void Scanner::Init(std::string_view text) {
  const bool complex = ComplexScripts;
  const bool table = use_table_;
  *this = Scanner();
  ComplexScripts = complex;
  use_table_ = table;
  text_ = text;
}

bool Scanner::EnterTable() {
  if (!use_table_ || !AsciiTable::Covered(*this)) return false;
  const int id = kAscii.Find(AsciiTable::Key(AsciiTable::Of(*this)));
  if (id < 0) return false;
  table_state_ = static_cast<uint16_t>(id);
  return true;
}

void Scanner::LeaveTable() {
  AsciiTable::Apply(kAscii.states[table_state_], *this);
  // The table only runs over ASCII after ASCII, so the code point before
  // pos_ is ASCII, and any ASCII value stands for another here (see
  // AsciiTable).
  prev_rune_ = prev_raw_ = static_cast<unsigned char>(text_[pos_ - 1]);
  table_state_ = kNoTableState;
}

[[gnu::always_inline]] inline Scanner::Decision Scanner::Step(int32_t r, int64_t after) {
  LineBreakClass raw;
  LineBreakClass cls;
  if (r < 128) {
    raw = cls = kAsciiClass[r];
  } else if (Within(r, 0x4E00, 0x9FFF)) {
    raw = cls = C::kID;  // CJK Unified Ideographs, all ID (checked by a test)
  } else {
    raw = uniprops::LineBreak(r);
    cls = ResolveClass(raw, r);
  }
  int32_t rule_rune = r;
  Decision d = Decision::kNone;
  if (!started_) {
    started_ = true;
    if (In(cls, C::kCM, C::kZWJ)) {  // LB10
      cls = C::kAL;
      rule_rune = 'A';
    }
  } else {
    if (In(cls, C::kCM, C::kZWJ)) {
      if (IsBreakClass(prev_) || In(prev_, C::kSP, C::kZW)) {  // LB10
        cls = C::kAL;
        rule_rune = 'A';
      } else {  // LB9: joins the code point before it
        Set(kAfterZwj, raw == C::kZWJ);
        prev_raw_ = r;
        return Decision::kNone;
      }
    }
    const PairTable::Entry* e = nullptr;
    if (rule_rune == r && ctx_ == 0) {
      const auto p = static_cast<uint8_t>(prev_);
      const auto c = static_cast<uint8_t>(cls);
      if (prev_ == C::kSP) {
        const auto l = static_cast<uint8_t>(last_non_space_);
        if (l < kClasses) e = &kPairs.after_space[l][c];
      } else if (p < kClasses &&
                 (numeric_ == (prev_ == C::kNU ? 1 : 0) || !In(cls, C::kPO, C::kPR, C::kNU))) {
        e = &kPairs.pair[p][c];
      }
      if (e != nullptr && e->cond != 0) {
        const uint8_t cond = e->cond;
        if ((cond & PairTable::kSlow) || ((cond & PairTable::kNotEastAsian) && r >= 0x1100) ||
            ((cond & PairTable::kAsciiQuote) && r >= 0x80) ||
            ((cond & PairTable::kNoFinalQuote) && final_quote_)) {
          e = nullptr;
        }
      }
    }
    d = e != nullptr ? static_cast<Decision>(e->decision) : Decide(cls, rule_rune, after);
    if (d == Decision::kNone && ComplexScripts && Within(r, 0x0E00, 0x17FF) &&
        SaBreakBefore(prev_raw_, r, text_.substr(static_cast<size_t>(after)))) {
      d = Decision::kAllowed;
    }
  }
  Push(cls, rule_rune, raw);
  prev_raw_ = r;
  return d;
}

Scanner::Peeked Scanner::Peek(int64_t offset) const {
  peeked_ = true;
  const int64_t n = static_cast<int64_t>(text_.size());
  while (offset < n) {
    const auto r = DecodeAt(text_, offset);
    offset += r.len;
    const C c = ClassOf(r.rune);
    if (!In(c, C::kCM, C::kZWJ)) return {c, r.rune, offset};
  }
  return {kSotEot, 0, n};
}

Scanner::Decision Scanner::Decide(LineBreakClass cur, int32_t r, int64_t after) {
  using D = Decision;
  const C prev = prev_;
  const C lns = last_non_space_;
  // Shortcut for the most common class.
  if (cur == C::kAL) {
    if (prev == C::kAL) return D::kNone;  // LB28
    if (prev == C::kSP && !Has(kQuoteSpaces) && lns != C::kZW && lns != C::kOP && !Has(kAfterZwj)) {
      return D::kAllowed;  // LB18
    }
  }
  if (prev == C::kCR && cur == C::kLF) return D::kNone;                             // LB5
  if (IsBreakClass(prev)) return D::kMandatory;                                     // LB4, LB5
  if (IsBreakClass(cur) || In(cur, C::kSP, C::kZW)) return D::kNone;                // LB6, LB7
  if (lns == C::kZW) return D::kAllowed;                                            // LB8
  if (Has(kAfterZwj) || cur == C::kWJ) return D::kNone;                             // LB8a, LB11
  if (In(prev, C::kWJ, C::kGL)) return D::kNone;                                    // LB11, LB12
  if (cur == C::kGL && !In(prev, C::kSP, C::kBA, C::kHY, C::kHH)) return D::kNone;  // LB12a
  if (In(cur, C::kCL, C::kCP, C::kEX, C::kSY)) return D::kNone;                     // LB13
  if (lns == C::kOP || Has(kQuoteSpaces)) return D::kNone;                          // LB14, LB15a
  if (cur == C::kQU && uniprops::FinalQuote(r)) {                                   // LB15b
    const C next = Peek(after).cls;
    if (next == kSotEot) return D::kNone;
    switch (next) {
      case C::kSP:
      case C::kGL:
      case C::kWJ:
      case C::kCL:
      case C::kQU:
      case C::kCP:
      case C::kEX:
      case C::kIS:
      case C::kSY:
      case C::kBK:
      case C::kCR:
      case C::kLF:
      case C::kNL:
      case C::kZW:
        return D::kNone;
      default:
        break;
    }
  }
  if (cur == C::kIS) {  // LB15c, LB15d
    if (prev == C::kSP && Peek(after).cls == C::kNU) return D::kAllowed;
    return D::kNone;
  }
  if (In(lns, C::kCL, C::kCP) && cur == C::kNS) return D::kNone;     // LB16
  if (lns == C::kB2 && cur == C::kB2) return D::kNone;               // LB17
  if (prev == C::kSP) return D::kAllowed;                            // LB18
  if (cur == C::kQU && !uniprops::InitialQuote(r)) return D::kNone;  // LB19
  if (prev == C::kQU && !final_quote_) return D::kNone;
  if (cur == C::kQU) {  // LB19a, an initial quotation mark
    if (!EastAsian(prev_rune_)) return D::kNone;
    const Peeked next = Peek(after);
    if (next.cls == kSotEot || !EastAsian(next.rune)) return D::kNone;
  }
  if (prev == C::kQU && (!EastAsian(r) || quote_open_)) return D::kNone;           // a final one
  if (cur == C::kCB || prev == C::kCB) return D::kAllowed;                         // LB20
  if (Has(kInitialHyphen) && IsAlHl(cur)) return D::kNone;                         // LB20a
  if (In(cur, C::kBA, C::kHH, C::kHY, C::kNS) || prev == C::kBB) return D::kNone;  // LB21
  if (Has(kHebrewHyphen) && cur != C::kHL) return D::kNone;                        // LB21a
  if (prev == C::kSY && cur == C::kHL) return D::kNone;                            // LB21b
  if (cur == C::kIN) return D::kNone;                                              // LB22
  if ((IsAlHl(prev) && cur == C::kNU) || (prev == C::kNU && IsAlHl(cur))) {
    return D::kNone;  // LB23
  }
  if ((prev == C::kPR && In(cur, C::kID, C::kEB, C::kEM)) ||
      (In(prev, C::kID, C::kEB, C::kEM) && cur == C::kPO)) {
    return D::kNone;  // LB23a
  }
  if ((IsPrPo(prev) && IsAlHl(cur)) || (IsAlHl(prev) && IsPrPo(cur))) return D::kNone;  // LB24
  // LB25
  if (numeric_ != 0 && IsPrPo(cur)) return D::kNone;
  if (numeric_ == 1 && cur == C::kNU) return D::kNone;
  if (IsPrPo(prev) && cur == C::kNU) return D::kNone;
  if (IsPrPo(prev) && cur == C::kOP) {
    const Peeked next = Peek(after);
    if (next.cls == C::kNU) return D::kNone;
    if (next.cls == C::kIS && Peek(next.after).cls == C::kNU) return D::kNone;
  }
  if (In(prev, C::kHY, C::kIS) && cur == C::kNU) return D::kNone;
  // LB26
  if (prev == C::kJL && (In(cur, C::kJL, C::kJV) || In(cur, C::kH2, C::kH3))) return D::kNone;
  if (In(prev, C::kJV, C::kH2) && In(cur, C::kJV, C::kJT)) return D::kNone;
  if (In(prev, C::kJT, C::kH3) && cur == C::kJT) return D::kNone;
  // LB27
  if (IsJamo(prev) && cur == C::kPO) return D::kNone;
  if (prev == C::kPR && IsJamo(cur)) return D::kNone;
  if (IsAlHl(prev) && IsAlHl(cur)) return D::kNone;  // LB28
  // LB28a
  const bool cur_aksara = cur == C::kAK || r == kDottedCircle;
  if (prev == C::kAP && (cur_aksara || cur == C::kAS)) return D::kNone;
  if ((Has(kAksara) || Has(kAksaraStart)) && In(cur, C::kVF, C::kVI)) return D::kNone;
  if (Has(kAksaraVirama) && cur_aksara) return D::kNone;
  if ((Has(kAksara) || Has(kAksaraStart)) && (cur_aksara || cur == C::kAS) &&
      Peek(after).cls == C::kVF) {
    return D::kNone;
  }
  if (prev == C::kIS && IsAlHl(cur)) return D::kNone;  // LB29
  // LB30
  if ((IsAlHl(prev) || prev == C::kNU) && cur == C::kOP && !EastAsian(r)) return D::kNone;
  if (prev == C::kCP && (IsAlHl(cur) || cur == C::kNU) && !EastAsian(prev_rune_)) {
    return D::kNone;
  }
  if (prev == C::kRI && cur == C::kRI && (regional_ & 1)) return D::kNone;  // LB30a
  if (cur == C::kEM) {                                                      // LB30b
    if (prev == C::kEB) return D::kNone;
    if (uniprops::ExtendedPictographic(prev_rune_) && uniprops::Unassigned(prev_rune_)) {
      return D::kNone;
    }
  }
  return D::kAllowed;  // LB31
}

[[gnu::always_inline]] inline void Scanner::Push(LineBreakClass cur, int32_t r,
                                                 LineBreakClass raw) {
  if (cur == C::kSP) {
    // Only the space flag of LB15a survives a space.
    ctx_ &= kQuoteSpaces;
    final_quote_ = quote_open_ = false;
    numeric_ = 0;
    regional_ = 0;
    prev_ = cur;
    prev_rune_ = r;
    letters_ = false;
    return;
  }
  if (kPairs.plain_push[static_cast<uint8_t>(cur)] && r != kDottedCircle) {
    // Every flag clears; only the number state may go on.
    ctx_ = raw == C::kZWJ ? kAfterZwj : 0;
    final_quote_ = quote_open_ = false;
    numeric_ = NextNumeric(cur, numeric_);
    regional_ = 0;
    last_non_space_ = cur;
    prev_ = cur;
    prev_rune_ = r;
    letters_ = cur == C::kAL && raw != C::kZWJ;
    return;
  }
  const C p = prev_;
  if (cur != C::kSP) {
    Set(kQuoteSpaces, cur == C::kQU && uniprops::InitialQuote(r) &&
                          (p == kSotEot || IsBreakClass(p) || In(p, C::kOP, C::kQU, C::kGL) ||
                           In(p, C::kSP, C::kZW)));
  }
  if (In(cur, C::kHY, C::kHH)) {
    Set(kInitialHyphen, p == kSotEot || IsBreakClass(p) || In(p, C::kSP, C::kZW, C::kCB, C::kGL));
    Set(kHebrewHyphen, p == C::kHL);
  } else {
    Set(kInitialHyphen | kHebrewHyphen, false);
  }
  if (cur == C::kQU) {
    final_quote_ = uniprops::FinalQuote(r);
    quote_open_ = p == kSotEot || !EastAsian(prev_rune_);
  } else {
    final_quote_ = quote_open_ = false;
  }
  Set(kAksaraVirama, cur == C::kVI && (Has(kAksara) || Has(kAksaraStart)));
  Set(kAksara, cur == C::kAK || r == kDottedCircle);
  Set(kAksaraStart, cur == C::kAS);
  numeric_ = NextNumeric(cur, numeric_);
  if (cur == C::kRI) {
    regional_ = p == C::kRI ? static_cast<uint8_t>(regional_ + 1) : 1;
  } else {
    regional_ = 0;
  }
  if (cur != C::kSP) last_non_space_ = cur;
  Set(kAfterZwj, raw == C::kZWJ);
  prev_ = cur;
  prev_rune_ = r;
  letters_ = cur == C::kAL && raw != C::kZWJ && !Has(kAksara);
}

Opportunity Scanner::Next() {
  if (done_) return {};
  const int64_t n = static_cast<int64_t>(text_.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
  while (pos_ < n) {
    if (table_state_ != kNoTableState || (p[pos_] < 0x80 && EnterTable())) {
      uint32_t st = table_state_;
      const uint8_t cols = kAscii.columns;
      const uint16_t* next = kAscii.next.data();
      while (pos_ < n && p[pos_] < 0x80) {
        const uint16_t t = next[st * cols + kAscii.column[p[pos_]]];
        if (t & AsciiTable::kSlow) break;
        st = t >> 2;
        ++pos_;
        if (t & 3) {
          table_state_ = static_cast<uint16_t>(st);
          return {pos_ - 1, static_cast<Decision>(t & 3) == Decision::kMandatory, true};
        }
        const std::array<uint64_t, 2>& stay = kAscii.stay[st];
        while (pos_ < n && p[pos_] < 0x80 && ((stay[p[pos_] >> 6] >> (p[pos_] & 63)) & 1)) {
          ++pos_;
        }
      }
      table_state_ = static_cast<uint16_t>(st);
      LeaveTable();
      if (pos_ >= n) break;
    }
    if (letters_) {
      // After a letter (AL), further letters never break (LB28) and marks
      // join them (LB9): skip them, keeping only what the rules look at.
      int64_t q = pos_;
      while (q < n && static_cast<unsigned>((p[q] | 0x20) - 'a') < 26) ++q;
      if (q > pos_) {
        pos_ = q;
        prev_rune_ = prev_raw_ = p[q - 1];
        Set(kAfterZwj, false);
        continue;
      }
      if (p[q] >= 0x80) {
        const auto r = DecodeAt(text_, q);
        const C raw = uniprops::LineBreak(r.rune);
        const C c = ResolveClass(raw, r.rune);
        const bool complex = ComplexScripts && Within(r.rune, 0x0E00, 0x17FF);
        if (c == C::kAL && r.rune != kDottedCircle && !complex) {
          pos_ = q + r.len;
          prev_rune_ = prev_raw_ = r.rune;
          Set(kAfterZwj, false);
          continue;
        }
        if (c == C::kCM && !complex) {
          pos_ = q + r.len;
          prev_raw_ = r.rune;
          Set(kAfterZwj, false);
          continue;
        }
      }
    }
    const int64_t start = pos_;
    const auto r = DecodeAt(text_, start);
    pos_ = start + r.len;
    const Decision d = Step(r.rune, pos_);
    if (d != Decision::kNone && start > 0) return {start, d == Decision::kMandatory, true};
  }
  done_ = true;
  if (n > 0) return {n, true, true};
  return {};
}

}  // namespace nodra::linebreak
