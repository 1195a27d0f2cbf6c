/*
 * Turns UTF-8 text into embedding levels and, for a line, into visually ordered runs. Resolve
 * decodes the text into parallel arrays with one entry per code point, and returns level 0
 * throughout when no class needs the rules. Otherwise it pairs isolates, picks the paragraph level
 * and either treats the text as one sequence or assigns explicit levels and splits it into
 * isolating run sequences. Each sequence passes through the weak, bracket, neutral and implicit
 * rules in a shared type buffer. LineRuns then works from the returned Paragraph, whose spans view
 * the Resolver's buffers, so it must be called before the next Resolve.
 */
#include "nodra/internal/bidi/bidi.h"

#include <algorithm>
#include <cstring>

#include "support/unicode/decode.h"

namespace nodra::bidi {

namespace {

using B = BidiClass;

// Byte offsets are stored as int32_t; this cap keeps them, and the end offset, within range.
constexpr int64_t kMaxText = int64_t{1} << 30;
// A Resolver whose buffers outgrew this frees them when a text of at most this many bytes arrives,
// so one huge text does not hold memory through many small ones.
constexpr size_t kDropThreshold = 16384;
// Texts longer than this get their per-code-point buffers sized by their
// code points rather than their bytes: four-byte text would otherwise hold
// four times the buffers it fills (ten bytes of buffers per byte of text).
constexpr size_t kExactSizing = size_t{1} << 16;
// An embedding or isolate that would go deeper is counted as overflow instead of pushed. Each push
// raises the level by at least one, so the status stack holds at most 126 entries (levels 0 to
// 125) and fits its 128 slots.
constexpr uint8_t kMaxDepth = 125;
constexpr int kBracketStack = 63;

inline bool IsIsolateInitiator(B c) { return c == B::kLRI || c == B::kRLI || c == B::kFSI; }

// Classes that make a text need the algorithm: R, AL, AN, LRE..PDI.
inline bool IsBidiClass(B c) {
  // The range test relies on the enum listing the embedding, override and isolate classes
  // contiguously from kLRE to kPDI.
  return c == B::kR || c == B::kAL || c == B::kAN ||
         (static_cast<uint8_t>(c) >= static_cast<uint8_t>(B::kLRE) &&
          static_cast<uint8_t>(c) <= static_cast<uint8_t>(B::kPDI));
}

// The types that rules N1 and N2 resolve together. Isolate initiators and PDI belong here because,
// seen from the surrounding sequence, an isolate acts as a neutral.
inline bool IsNeutralOrIsolate(B c) {
  switch (c) {
    case B::kB:
    case B::kS:
    case B::kWS:
    case B::kON:
    case B::kLRI:
    case B::kRLI:
    case B::kFSI:
    case B::kPDI:
      return true;
    default:
      return false;
  }
}

// The strong direction a type counts as for N0 and N1: L, or R for R, EN and
// AN; kON for anything else.
inline B StrongOf(B c) {
  if (c == B::kL) return B::kL;
  if (c == B::kR || c == B::kEN || c == B::kAN) return B::kR;
  return B::kON;
}

// U+2329 and U+232A are canonically equivalent to U+3008 and U+3009. Folding them lets an opener
// of one form be closed by the other form: U+2329 followed by U+3009 is a pair.
inline int32_t CanonicalBracket(int32_t r) {
  if (r == 0x2329) return 0x3008;
  if (r == 0x232A) return 0x3009;
  return r;
}

// Replaces the negative rune of a failed decode with U+FFFD but keeps the decoded length, so
// callers can look up the class and step on without a separate error path.
[[gnu::always_inline]] inline support::unicode::RuneAt DecodeAt(std::string_view s, size_t i) {
  support::unicode::RuneAt r = support::unicode::DecodeAt(s, i);
  if (r.rune < 0) r.rune = 0xFFFD;
  return r;
}

// Bidi classes of the ASCII code points.
const std::array<B, 128> kAsciiBidi = [] {
  std::array<B, 128> t{};
  for (int32_t r = 0; r < 128; ++r) t[static_cast<size_t>(r)] = uniprops::Bidi(r);
  return t;
}();

// Makes a buffer hold at least n entries; buffers only grow (their contents
// beyond the current text are stale).
template <typename T>
void Grow(std::vector<T>& v, size_t n) {
  if (v.size() < n) v.resize(n);
}

// Where a decode of a text stands: the next byte, the code points so far and
// what they held.
struct DecodeState {
  size_t i = 0;
  size_t n = 0;
  bool needs = false;           // a class that needs the bidi algorithm
  bool explicit_codes = false;  // an embedding, override, isolate or BN
};

// Decodes s from st.i into the per-code-point arrays from st.n on: to its
// end, or with kStretch until end (a step may run past it by the rest of one
// code point). The loop without a bound of its own is the one nearly every
// text takes; one more live bound there spills a register of the decode.
template <bool kStretch>
DecodeState DecodeStretch(std::string_view s, DecodeState st, size_t end, int32_t* runes,
                          int32_t* offs, uniprops::BidiClass* orig) {
  using B = uniprops::BidiClass;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t i = st.i, n = st.n;
  bool needs = st.needs, explicit_codes = st.explicit_codes;
  // With the bound set to the text size, the passed end is ignored in this instantiation.
  if constexpr (!kStretch) end = s.size();
  while (i < end) {
    int32_t r;
    int32_t len;
    B c;
    if (p[i] < 0x80) {
      r = p[i];
      len = 1;
      // The ASCII branch leaves needs alone, since no ASCII character is R, AL, AN or an explicit
      // code. ASCII control characters can still be BN, which the explicit_codes test below picks
      // up.
      c = kAsciiBidi[p[i]];
    } else {
      const auto d = DecodeAt(s, i);
      r = d.rune;
      len = d.len;
      if (r >= 0x4E00 && r <= 0x9FFF) {
        c = B::kL;  // CJK Unified Ideographs, all L (checked by a test)
      } else {
        c = uniprops::Bidi(r);
        needs |= IsBidiClass(c);
      }
    }
    // The open-ended comparison counts every class from kLRE upward as explicit, so a new class
    // placed after it in the enum would send texts down the slower path.
    explicit_codes |= c == B::kBN || static_cast<uint8_t>(c) >= static_cast<uint8_t>(B::kLRE);
    runes[n] = r;
    offs[n] = static_cast<int32_t>(i);
    orig[n] = c;
    ++n;
    i += static_cast<size_t>(len);
  }
  return {i, n, needs, explicit_codes};
}

// The continuation bytes (10xxxxxx) of s, eight at a time.
size_t ContinuationBytes(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t count = 0, i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    // Bit 7 of each byte: set and bit 6 clear; the multiply adds the eight
    // bits into the top byte (std::popcount is a library call on the base
    // instruction set).
    const uint64_t bits = (w & ~(w << 1) & 0x8080808080808080ull) >> 7;
    count += static_cast<size_t>((bits * 0x0101010101010101ull) >> 56);
  }
  for (; i < s.size(); ++i) count += (p[i] & 0xC0) == 0x80;
  return count;
}

// Drops the storage of a buffer.
template <typename T>
void Release(std::vector<T>& v) {
  // Swapping with an empty temporary frees the memory; clear() would keep the capacity.
  std::vector<T>().swap(v);
}

}  // namespace

int Paragraph::RuneIndex(int64_t off) const {
  const size_t n = levels_.size();
  if (off <= 0 || n == 0) return 0;
  if (off >= offs_[n]) return static_cast<int>(n);
  // Finds the first code point starting after off and steps back one. With offsets 0, 1 and end 4,
  // byte 2 lies inside the second code point: the search ends at index 2 and the result is 1.
  const auto it = std::upper_bound(offs_.begin(), offs_.begin() + static_cast<ptrdiff_t>(n), off);
  return static_cast<int>(it - offs_.begin()) - 1;
}

bool NeedsBidiRune(int32_t r) {
  // Settles common scripts without a table lookup. These bounds match the lead-byte shortcuts in
  // NeedsBidi, so the two must change together.
  if (r < 0x0580 || (r >= 0x3000 && r <= 0xAFFF)) return false;
  return IsBidiClass(uniprops::Bidi(r));
}

bool NeedsBidi(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // Two-byte sequences led by C2 to D5 end at U+057F (D5 BF), just below the first code point
    // that NeedsBidiRune looks up. A truncated or malformed sequence fails the test and goes to
    // the full decode.
    if (b >= 0xC2 && b <= 0xD5 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      i += 2;
      continue;
    }
    // Lead bytes E3 to EA cover U+3000 to U+AFFF, the other range NeedsBidiRune rejects at once.
    if (b >= 0xE3 && b <= 0xEA && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
        (p[i + 2] & 0xC0) == 0x80) {
      i += 3;
      continue;
    }
    const auto r = DecodeAt(s, i);
    if (NeedsBidiRune(r.rune)) return true;
    i += static_cast<size_t>(r.len);
  }
  return false;
}

Direction BaseDirection(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  // Counts isolates still open. Strong characters inside them are ignored, so after an initiator
  // that is never closed the rest of the text has no say and the result is left-to-right.
  int depth = 0;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      // Setting bit 0x20 folds upper case to lower, and the unsigned subtraction turns anything
      // below 'a' into a large number, so one comparison accepts exactly the ASCII letters.
      if (depth == 0 && static_cast<unsigned>((b | 0x20) - 'a') < 26) {
        return Direction::kLeftToRight;
      }
      ++i;
      continue;
    }
    const auto r = DecodeAt(s, i);
    i += static_cast<size_t>(r.len);
    const B c = uniprops::Bidi(r.rune);
    if (IsIsolateInitiator(c)) {
      ++depth;
    } else if (c == B::kPDI) {
      if (depth > 0) --depth;
    } else if (depth == 0) {
      if (c == B::kL) return Direction::kLeftToRight;
      if (c == B::kR || c == B::kAL) return Direction::kRightToLeft;
    }
  }
  return Direction::kLeftToRight;
}

Paragraph Resolver::Resolve(std::string_view s, Direction dir) {
  if (static_cast<int64_t>(s.size()) > kMaxText) s = s.substr(0, static_cast<size_t>(kMaxText));
  // Release happens before any buffer is sized for the new text. Paragraphs from earlier calls
  // view this storage and are invalid from here on.
  if (runes_.capacity() > kDropThreshold && s.size() <= kDropThreshold) {
    Release(runes_);
    Release(offs_);
    Release(orig_);
    Release(types_);
    Release(levels_);
    Release(elev_);
    Release(match_);
    Release(pos_);
    Release(idx_);
    Release(run_start_);
    Release(run_of_);
    Release(seq_);
    Release(stk_);
    Release(st_);
    Release(pairs_);
    Release(line_);
  }
  // Valid UTF-8 decodes to one code point per byte that is not a
  // continuation byte; an invalid sequence can decode to more (a stray
  // continuation byte is a code point of its own), never to more than its
  // bytes: the buffers grow to that bound when the estimate runs out.
  size_t room = s.size() > kExactSizing ? s.size() - ContinuationBytes(s) : s.size();
  Grow(runes_, room);
  Grow(offs_, room + 1);
  Grow(orig_, room);
  Grow(levels_, room);
  // Buffers kept from an earlier text may be larger than this estimate, so the usable room is the
  // smallest of the four. offs_ counts one less because it also holds the end offset.
  room = std::min({runes_.size(), offs_.size() - 1, orig_.size(), levels_.size()});
  int32_t* runes = runes_.data();
  int32_t* offs = offs_.data();
  B* orig = orig_.data();
  bool needs = false;
  bool explicit_codes = false;
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    // The estimate ran out, which invalid input can cause. Growing keeps the entries already
    // decoded but may move the storage, so the raw pointers are fetched again. Because n never
    // exceeds i, the new room covers the rest of the text and this happens at most once.
    if (n == room) [[unlikely]] {
      room = s.size();
      Grow(runes_, room);
      Grow(offs_, room + 1);
      Grow(orig_, room);
      Grow(levels_, room);
      runes = runes_.data();
      offs = offs_.data();
      orig = orig_.data();
    }
    // Every step takes at least one byte and gives one code point, so a
    // stretch of room - n bytes cannot overrun the buffers.
    const DecodeState at{i, n, needs, explicit_codes};
    // If the free entries cover the remaining bytes, the rest is decoded in one go. Otherwise a
    // bounded stretch runs; multi-byte text fills fewer entries than it consumes bytes, so the
    // loop comes round again with room left over.
    const DecodeState d = room - n >= s.size() - i
                              ? DecodeStretch<false>(s, at, s.size(), runes, offs, orig)
                              : DecodeStretch<true>(s, at, i + (room - n), runes, offs, orig);
    i = d.i;
    n = d.n;
    needs = d.needs;
    explicit_codes = d.explicit_codes;
  }
  // The end offset gives the last code point an end, and lets RuneIndex and LineRuns read
  // offs_[n].
  offs[n] = static_cast<int32_t>(s.size());
  n_ = n;

  Paragraph para;
  // These spans are taken before the levels are computed. The steps below write into levels_ in
  // place and must not resize levels_, offs_ or orig_, or the returned Paragraph would dangle.
  para.levels_ = std::span<const uint8_t>(levels_.data(), n);
  para.offs_ = std::span<const int32_t>(offs_.data(), n + 1);
  para.orig_ = std::span<const B>(orig_.data(), n);
  // Without R, AL, AN or explicit codes, automatic detection also gives level 0, so both remaining
  // directions share this exit. A right-to-left paragraph cannot take it, since even Latin text
  // there is raised to level 2.
  if (!needs && dir != Direction::kRightToLeft) {
    std::fill(levels_.begin(), levels_.begin() + static_cast<ptrdiff_t>(n), uint8_t{0});
    para.Level = 0;
    para.plain_ = true;
    return para;
  }

  // Must come before FirstStrong and Explicit, which jump over isolates through match_.
  MatchIsolates();
  uint8_t para_level = 0;
  if (dir == Direction::kRightToLeft) {
    para_level = 1;
  } else if (dir == Direction::kAuto) {
    para_level = FirstStrong(0, static_cast<int32_t>(n)) == B::kR ? 1 : 0;
  }
  para.Level = para_level;
  if (!explicit_codes) {
    // No embedding, override, isolate or BN: one sequence of everything at
    // the paragraph level.
    Grow(types_, n);
    Grow(elev_, n);
    std::copy(orig_.begin(), orig_.begin() + static_cast<ptrdiff_t>(n), types_.begin());
    std::fill(elev_.begin(), elev_.begin() + static_cast<ptrdiff_t>(n), para_level);
    // The sequence code reads its first element, so an empty right-to-left text has to be skipped.
    if (n > 0) ResolveSequence<true>(para_level);
  } else {
    Explicit(para_level);
    Sequences(para_level);
  }
  // Code points left out of the sequences have no level yet. Going forward lets a row of them copy
  // the level of the last resolved code point before it; at the start of the text they take the
  // paragraph level.
  for (size_t i = 0; i < n; ++i) {
    if (orig_[i] == B::kB) {
      levels_[i] = para_level;
    } else if (types_[i] == B::kBN) {
      levels_[i] = i > 0 ? levels_[i - 1] : para_level;
    }
  }
  return para;
}

// Pairs each isolate initiator with its PDI using a stack of open positions. An unclosed initiator
// gets n, one past the last code point, and a stray PDI gets -1. Entries for other classes are
// left stale, so readers must check the class before using match_.
void Resolver::MatchIsolates() {
  const int32_t n = static_cast<int32_t>(n_);
  Grow(match_, n_);
  stk_.clear();
  for (int32_t i = 0; i < n; ++i) {
    const B c = orig_[static_cast<size_t>(i)];
    if (IsIsolateInitiator(c)) {
      match_[static_cast<size_t>(i)] = n;
      stk_.push_back(i);
    } else if (c == B::kPDI) {
      match_[static_cast<size_t>(i)] = -1;
      if (!stk_.empty()) {
        const int32_t open = stk_.back();
        stk_.pop_back();
        match_[static_cast<size_t>(open)] = i;
        match_[static_cast<size_t>(i)] = open;
      }
    }
  }
}

// The first L, R or AL in [from, to), jumping over isolates: kL, kR (also for
// AL) or kON when there is none.
BidiClass Resolver::FirstStrong(int32_t from, int32_t to) const {
  for (int32_t i = from; i < to; ++i) {
    const B c = orig_[static_cast<size_t>(i)];
    if (c == B::kL) return B::kL;
    if (c == B::kR || c == B::kAL) return B::kR;
    // Lands on the matching PDI, and the loop increment steps past it. For an unclosed initiator
    // the value is n, which ends the scan.
    if (IsIsolateInitiator(c)) i = match_[static_cast<size_t>(i)];
  }
  return B::kON;
}

// Applies rules X1 to X8 with a stack of levels and overrides, storing each code point's explicit
// level in elev_ and its possibly overridden type in types_. Embedding codes and PDF become BN so
// that Sequences drops them; isolate codes stay in as neutrals.
void Resolver::Explicit(uint8_t para_level) {
  const size_t n = n_;
  Grow(types_, n);
  Grow(elev_, n);
  int depth = 1;
  stack_[0] = {para_level, Override::kNeutral, false};
  int overflow_isolate = 0;
  int overflow_embedding = 0;
  int valid_isolate = 0;
  auto overridden = [](Override ov, B c) {
    return ov == Override::kLeftToRight ? B::kL : ov == Override::kRightToLeft ? B::kR : c;
  };
  for (size_t i = 0; i < n; ++i) {
    const Status& top = stack_[static_cast<size_t>(depth - 1)];
    const uint8_t level = top.level;
    // The next higher even and odd levels: from level 0 they are 2 and 1, from level 1 they are 2
    // and 3.
    const uint8_t even = static_cast<uint8_t>((level + 2) & ~1);
    const uint8_t odd = static_cast<uint8_t>((level + 1) | 1);
    const B c = orig_[i];
    switch (c) {
      case B::kBN:
        types_[i] = B::kBN;
        elev_[i] = level;
        break;
      case B::kB:
        types_[i] = B::kB;
        elev_[i] = para_level;
        break;
      case B::kLRE:
      case B::kRLE:
      case B::kLRO:
      case B::kRLO: {
        types_[i] = B::kBN;
        elev_[i] = level;
        const uint8_t next = (c == B::kRLE || c == B::kRLO) ? odd : even;
        if (next > kMaxDepth || overflow_isolate != 0 || overflow_embedding != 0) {
          // Inside an overflowed isolate embeddings are not counted, because the PDI closing that
          // isolate ends them all at once.
          if (overflow_isolate == 0) ++overflow_embedding;
        } else {
          const Override ov = c == B::kLRO   ? Override::kLeftToRight
                              : c == B::kRLO ? Override::kRightToLeft
                                             : Override::kNeutral;
          stack_[static_cast<size_t>(depth++)] = {next, ov, false};
        }
        break;
      }
      case B::kPDF:
        types_[i] = B::kBN;
        elev_[i] = level;
        // A PDF inside an overflowed isolate closes nothing. Otherwise it first cancels an
        // overflowed embedding, then pops a real one, but it cannot pop an isolate entry or the
        // paragraph's base entry.
        if (overflow_isolate > 0) {
        } else if (overflow_embedding > 0) {
          --overflow_embedding;
        } else if (!top.isolate && depth >= 2) {
          --depth;
        }
        break;
      case B::kLRI:
      case B::kRLI:
      case B::kFSI: {
        types_[i] = overridden(top.override, c);
        elev_[i] = level;
        bool rtl = c == B::kRLI;
        if (c == B::kFSI) {
          // FSI takes its direction from the first strong character up to its matching PDI, or up
          // to the end of the text when unclosed.
          rtl = FirstStrong(static_cast<int32_t>(i) + 1, match_[i]) == B::kR;
        }
        const uint8_t next = rtl ? odd : even;
        if (next > kMaxDepth || overflow_isolate != 0 || overflow_embedding != 0) {
          ++overflow_isolate;
        } else {
          stack_[static_cast<size_t>(depth++)] = {next, Override::kNeutral, true};
          ++valid_isolate;
        }
        break;
      }
      case B::kPDI: {
        if (overflow_isolate > 0) {
          --overflow_isolate;
        } else if (valid_isolate > 0) {
          while (!stack_[static_cast<size_t>(depth - 1)].isolate) --depth;
          --depth;
          overflow_embedding = 0;
          --valid_isolate;
        }
        // The stack may just have been popped, so the entry is read again: a matched PDI gets the
        // level and override that surround the isolate, like its initiator.
        const Status& now = stack_[static_cast<size_t>(depth - 1)];
        types_[i] = overridden(now.override, B::kPDI);
        elev_[i] = now.level;
        break;
      }
      default:
        types_[i] = overridden(top.override, c);
        elev_[i] = level;
    }
  }
}

// Builds isolating run sequences. idx_ lists the code points that are not BN and pos_ maps back;
// level runs are stretches of idx_ with equal elev_. For levels 0 0 1 0 0, with an RLI second and
// its PDI fourth, the runs are {0,1}, {2} and {3,4}: the first and third form one sequence and the
// second stands alone.
void Resolver::Sequences(uint8_t para_level) {
  const size_t n = n_;
  idx_.clear();
  Grow(pos_, n);
  for (size_t i = 0; i < n; ++i) {
    if (types_[i] != B::kBN) {
      pos_[i] = static_cast<int32_t>(idx_.size());
      idx_.push_back(static_cast<int32_t>(i));
    }
  }
  const size_t m = idx_.size();
  run_start_.clear();
  Grow(run_of_, m);
  for (size_t k = 0; k < m; ++k) {
    if (k == 0 || elev_[static_cast<size_t>(idx_[k])] != elev_[static_cast<size_t>(idx_[k - 1])]) {
      run_start_.push_back(static_cast<int32_t>(k));
    }
    run_of_[k] = static_cast<int32_t>(run_start_.size()) - 1;
  }
  const size_t runs = run_start_.size();
  // A closing entry lets the last run find its end like the others.
  run_start_.push_back(static_cast<int32_t>(m));
  const int32_t count = static_cast<int32_t>(n);
  for (size_t r = 0; r < runs; ++r) {
    const size_t first = static_cast<size_t>(idx_[static_cast<size_t>(run_start_[r])]);
    // A run starting with a matched PDI continues the sequence of its initiator and is picked up
    // there; starting here too would resolve it twice.
    if (orig_[first] == B::kPDI && match_[first] >= 0) continue;
    seq_.clear();
    size_t cur = r;
    for (;;) {
      for (int32_t k = run_start_[cur]; k < run_start_[cur + 1]; ++k) seq_.push_back(k);
      const size_t last = static_cast<size_t>(idx_[static_cast<size_t>(run_start_[cur + 1] - 1)]);
      if (!IsIsolateInitiator(orig_[last]) || match_[last] >= count) break;
      const size_t pdi = static_cast<size_t>(match_[last]);
      cur = static_cast<size_t>(run_of_[static_cast<size_t>(pos_[pdi])]);
    }
    ResolveSequence<false>(para_level);
  }
}

template <bool kWhole>
void Resolver::ResolveSequence(uint8_t para_level) {
  const size_t len = kWhole ? n_ : seq_.size();
  auto cp = [&](size_t j) { return SeqIndex<kWhole>(j); };
  const uint8_t x = elev_[cp(0)];
  uint8_t before = para_level;
  uint8_t after = para_level;
  if constexpr (!kWhole) {
    const size_t m = idx_.size();
    const int32_t first_k = seq_.front();
    if (first_k > 0) before = elev_[static_cast<size_t>(idx_[static_cast<size_t>(first_k) - 1])];
    const int32_t last_k = seq_.back();
    const bool ends_isolate = IsIsolateInitiator(orig_[cp(len - 1)]);
    if (!ends_isolate && static_cast<size_t>(last_k) + 1 < m) {
      after = elev_[static_cast<size_t>(idx_[static_cast<size_t>(last_k) + 1])];
    }
  }
  // The boundary types come from the higher of the two adjoining levels. A level 1 isolate inside
  // level 0 text gets R on both sides. A sequence ending in an unclosed initiator compares with
  // the paragraph level, not with the text after it.
  const B sos = (std::max(x, before) & 1) ? B::kR : B::kL;
  const B eos = (std::max(x, after) & 1) ? B::kR : B::kL;

  Grow(st_, len);
  for (size_t j = 0; j < len; ++j) st_[j] = types_[cp(j)];

  // W1
  for (size_t j = 0; j < len; ++j) {
    if (st_[j] != B::kNSM) continue;
    if (j == 0) {
      st_[j] = sos;
    } else {
      const B p = st_[j - 1];
      // The previous entry is already resolved, so a row of marks all take the type of the base
      // before them.
      st_[j] = (IsIsolateInitiator(p) || p == B::kPDI) ? B::kON : p;
    }
  }
  // W2, W3
  B strong = sos;
  for (size_t j = 0; j < len; ++j) {
    const B t = st_[j];
    // t holds the type from before this pass changes it, so AL is remembered as AL for later
    // numbers even though its own entry becomes R.
    if (t == B::kL || t == B::kR || t == B::kAL) strong = t;
    if (t == B::kEN && strong == B::kAL) st_[j] = B::kAN;
    if (t == B::kAL) st_[j] = B::kR;
  }
  // W4
  for (size_t j = 1; j + 1 < len; ++j) {
    const B t = st_[j];
    if (t == B::kES && st_[j - 1] == B::kEN && st_[j + 1] == B::kEN) {
      st_[j] = B::kEN;
    } else if (t == B::kCS) {
      if (st_[j - 1] == B::kEN && st_[j + 1] == B::kEN) {
        st_[j] = B::kEN;
      } else if (st_[j - 1] == B::kAN && st_[j + 1] == B::kAN) {
        st_[j] = B::kAN;
      }
    }
  }
  // W5
  for (size_t j = 0; j < len;) {
    if (st_[j] != B::kET) {
      ++j;
      continue;
    }
    size_t e = j;
    while (e < len && st_[e] == B::kET) ++e;
    // A whole row of terminators joins a number on either side: in "$$5" both signs become EN.
    if ((j > 0 && st_[j - 1] == B::kEN) || (e < len && st_[e] == B::kEN)) {
      std::fill(st_.begin() + static_cast<ptrdiff_t>(j), st_.begin() + static_cast<ptrdiff_t>(e),
                B::kEN);
    }
    j = e;
  }
  // W6, W7
  strong = sos;
  for (size_t j = 0; j < len; ++j) {
    const B t = st_[j];
    if (t == B::kL || t == B::kR) strong = t;
    // AL has already become R, so a number turns into L just when the last strong type, or the
    // sequence start, is L.
    if (t == B::kEN && strong == B::kL) st_[j] = B::kL;
    if (t == B::kES || t == B::kET || t == B::kCS) st_[j] = B::kON;
  }
  // N0
  ResolveBrackets<kWhole>(x, sos);
  // N1, N2
  const B embedding = (x & 1) ? B::kR : B::kL;
  for (size_t j = 0; j < len;) {
    if (!IsNeutralOrIsolate(st_[j])) {
      ++j;
      continue;
    }
    size_t e = j;
    while (e < len && IsNeutralOrIsolate(st_[e])) ++e;
    const B lead = j > 0 ? StrongOf(st_[j - 1]) : sos;
    const B trail = e < len ? StrongOf(st_[e]) : eos;
    // Numbers count as R here. At level 0, a space between two Hebrew words has R on both sides
    // and becomes R; between a Hebrew and a Latin word the sides differ and it takes the embedding
    // direction, L.
    const B to = lead == trail ? lead : embedding;
    std::fill(st_.begin() + static_cast<ptrdiff_t>(j), st_.begin() + static_cast<ptrdiff_t>(e), to);
    j = e;
  }
  // I1, I2
  for (size_t j = 0; j < len; ++j) {
    const B t = st_[j];
    uint8_t level = x;
    // Levels are raised so that their parity matches the direction: at level 0, Hebrew gets 1 and
    // a number beside it gets 2, so its digits still read left to right. At an odd level L and
    // numbers go up by one, while R stays.
    if ((x & 1) == 0) {
      if (t == B::kR) {
        level = x + 1;
      } else if (t == B::kAN || t == B::kEN) {
        level = x + 2;
      }
    } else if (t == B::kL || t == B::kEN || t == B::kAN) {
      level = x + 1;
    }
    levels_[cp(j)] = level;
  }
}

template <bool kWhole>
void Resolver::ResolveBrackets(uint8_t level, BidiClass sos) {
  const size_t len = kWhole ? n_ : seq_.size();
  auto cp = [&](size_t j) { return SeqIndex<kWhole>(j); };
  struct Open {
    int32_t pair;
    int32_t pos;
  };
  std::array<Open, kBracketStack> stack;
  int depth = 0;
  pairs_.clear();
  for (size_t j = 0; j < len; ++j) {
    // Brackets that an override turned into L or R are no longer ON and take no part in pairing.
    if (st_[j] != B::kON) continue;
    const int32_t r = CanonicalBracket(runes_[cp(j)]);
    const uniprops::BracketInfo b = uniprops::LookupBracket(runes_[cp(j)]);
    if (!b.found) continue;
    if (b.opening) {
      // The scan stops when the stack is full; pairs found until then are still resolved below.
      if (depth == kBracketStack) break;
      stack[static_cast<size_t>(depth++)] = {CanonicalBracket(b.pair), static_cast<int32_t>(j)};
    } else {
      for (int k = depth - 1; k >= 0; --k) {
        if (stack[static_cast<size_t>(k)].pair == r) {
          pairs_.push_back({stack[static_cast<size_t>(k)].pos, static_cast<int32_t>(j)});
          // Removes the matched opener and all unmatched ones above it, so in "([)" the square
          // bracket can no longer pair.
          depth = k;
          break;
        }
      }
    }
  }
  if (pairs_.empty()) return;
  // Pairs were recorded in the order they closed, inner before outer. Sorting by opener settles
  // outer brackets first, so the backward search for an inner pair sees their new types.
  std::sort(pairs_.begin(), pairs_.end(),
            [](const Pair& a, const Pair& b) { return a.open < b.open; });
  const B embedding = (level & 1) ? B::kR : B::kL;
  const B opposite = embedding == B::kL ? B::kR : B::kL;
  for (const Pair& pr : pairs_) {
    bool found_embedding = false;
    bool found_opposite = false;
    for (int32_t j = pr.open + 1; j < pr.close; ++j) {
      const B s = StrongOf(st_[static_cast<size_t>(j)]);
      if (s == embedding) {
        found_embedding = true;
        break;
      }
      if (s == opposite) found_opposite = true;
    }
    B to;
    if (found_embedding) {
      to = embedding;
    } else if (found_opposite) {
      // Only the opposite direction occurs inside, so the text before the opener decides. At level
      // 0, a Hebrew word in brackets after Hebrew gives R brackets; after Latin it gives L.
      to = sos;
      for (int32_t j = pr.open - 1; j >= 0; --j) {
        const B s = StrongOf(st_[static_cast<size_t>(j)]);
        if (s != B::kON) {
          to = s;
          break;
        }
      }
    } else {
      // With no strong type inside, the brackets stay neutral and are left to N1 and N2.
      continue;
    }
    for (const int32_t q : {pr.open, pr.close}) {
      st_[static_cast<size_t>(q)] = to;
      // W1 gave marks after a bracket the type ON, so they must follow the bracket's new
      // direction. Their original class is what still identifies them.
      for (size_t j = static_cast<size_t>(q) + 1; j < len && orig_[cp(j)] == B::kNSM; ++j) {
        st_[j] = to;
      }
    }
  }
}

std::span<const Run> Resolver::LineRuns(int64_t start, int64_t end, std::vector<Run>& dst,
                                        const Paragraph& p) {
  dst.clear();
  const size_t n = p.levels_.size();
  const auto first = p.offs_.begin();
  // Both bounds search code point starts, so an offset inside a code point moves forward to the
  // next one. hi can equal n, where offs_ holds the end offset.
  const size_t lo = static_cast<size_t>(
      std::lower_bound(first, first + static_cast<ptrdiff_t>(n), start) - first);
  const size_t hi =
      static_cast<size_t>(std::lower_bound(first, first + static_cast<ptrdiff_t>(n), end) - first);
  if (lo >= hi) return dst;
  if (p.plain_) {  // every level is 0, the paragraph's too
    dst.push_back({p.offs_[lo], p.offs_[hi], 0});
    return dst;
  }
  // Works on a copy, so that the Paragraph keeps its levels and the same text can be broken into
  // lines again.
  line_.assign(p.levels_.begin() + static_cast<ptrdiff_t>(lo),
               p.levels_.begin() + static_cast<ptrdiff_t>(hi));
  // L1
  bool trailing = true;
  // Walks backwards so that white space and isolate codes at the line end, or before a separator,
  // drop to the paragraph level. The original classes are tested because the rules have replaced
  // the resolved ones.
  for (size_t i = hi; i-- > lo;) {
    switch (p.orig_[i]) {
      case B::kS:
      case B::kB:
        line_[i - lo] = p.Level;
        trailing = true;
        break;
      case B::kWS:
      case B::kBN:
      case B::kLRE:
      case B::kLRO:
      case B::kRLE:
      case B::kRLO:
      case B::kPDF:
      case B::kLRI:
      case B::kRLI:
      case B::kFSI:
      case B::kPDI:
        if (trailing) line_[i - lo] = p.Level;
        break;
      default:
        trailing = false;
    }
  }
  uint8_t highest = 0;
  // 255 stands for no odd level, in which case the logical order is already the visual order.
  uint8_t lowest_odd = 255;
  for (size_t i = lo; i < hi;) {
    const uint8_t level = line_[i - lo];
    size_t j = i + 1;
    while (j < hi && line_[j - lo] == level) ++j;
    dst.push_back({p.offs_[i], p.offs_[j], level});
    highest = std::max(highest, level);
    if (level & 1) lowest_odd = std::min(lowest_odd, level);
    i = j;
  }
  // L2
  if (lowest_odd != 255) {
    // Reverses whole runs, from the highest level down to the lowest odd one. Runs A, B, C, D at
    // levels 0, 1, 2, 1 keep their order at level 2, where C stands alone, and become A, D, C, B
    // at level 1.
    for (int level = highest; level >= lowest_odd; --level) {
      for (size_t i = 0; i < dst.size();) {
        if (dst[i].Level < level) {
          ++i;
          continue;
        }
        size_t j = i + 1;
        while (j < dst.size() && dst[j].Level >= level) ++j;
        std::reverse(dst.begin() + static_cast<ptrdiff_t>(i),
                     dst.begin() + static_cast<ptrdiff_t>(j));
        i = j;
      }
    }
  }
  return dst;
}

}  // namespace nodra::bidi
