// Extended grapheme cluster boundaries (UAX #29 with the Indic conjunct rule
// GB9c and the emoji rules) in UTF-8 text. All positions are byte offsets.
// The text is a string or any text view (below); nothing keeps state between
// calls, nothing allocates, and any thread may call (a text view must not
// change during a call).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "nodra/internal/uniprops/uniprops.h"
#include "support/unicode/decode.h"

namespace nodra::grapheme {

// A code point read from a text view and its length in bytes. An invalid
// byte reads as rune -1 with length 1.
struct Rune {
  int32_t rune;
  int32_t len;
};

// A text view is any type offering
//   int64_t Len() const;          length in bytes
//   Rune At(int64_t i) const;     the code point starting at i (0 <= i < Len())
//   Rune Before(int64_t i) const; the code point ending at i (0 < i <= Len())
// The string view below decodes UTF-8; the rune store has its own.
class StrText {
 public:
  explicit StrText(std::string_view s) : s_(s) {}
  int64_t Len() const { return static_cast<int64_t>(s_.size()); }
  Rune At(int64_t i) const {
    const auto r = support::unicode::DecodeAt(s_, static_cast<size_t>(i));
    return {r.rune, r.len};
  }
  Rune Before(int64_t i) const {
    const auto r = support::unicode::DecodeBefore(s_, static_cast<size_t>(i));
    return {r.rune, r.len};
  }

 private:
  std::string_view s_;
};

// First cluster boundary after byte offset i of s; len(s) when i >= len(s);
// a negative i counts as 0.
int64_t Next(std::string_view s, int64_t i);
// Last cluster boundary before min(i, len(s)); 0 when there is none.
int64_t Prev(std::string_view s, int64_t i);
// Whether byte offset i is a cluster boundary: true at 0 and len(s), false
// below 0, above len(s) and inside a code point.
bool Boundary(std::string_view s, int64_t i);

template <typename Text>
int64_t NextIn(const Text& t, int64_t i);
template <typename Text>
int64_t PrevIn(const Text& t, int64_t i);
template <typename Text>
bool BoundaryIn(const Text& t, int64_t i);

// ---- Implementation ------------------------------------------------------

namespace detail {

using uniprops::ConjunctBreak;
using uniprops::GraphemeBreak;
using uniprops::GraphemeValues;

// Cluster property of a code point; ASCII without the table, and negative
// values, surrogates and values above U+10FFFF as Control.
inline GraphemeValues PropOf(int32_t r) {
  if (static_cast<uint32_t>(r) < 0x80) {
    GraphemeBreak b = GraphemeBreak::kOther;
    if (r < 0x20 || r == 0x7F) {
      b = r == '\r' ? GraphemeBreak::kCR : r == '\n' ? GraphemeBreak::kLF : GraphemeBreak::kControl;
    }
    return {b, ConjunctBreak::kNone, false};
  }
  if (r < 0 || (r >= 0xD800 && r <= 0xDFFF) || r > 0x10FFFF) {
    return {GraphemeBreak::kControl, ConjunctBreak::kNone, false};
  }
  return uniprops::GraphemeProps(r);
}

// What came before the code point being tested.
struct Scan {
  GraphemeBreak prev = GraphemeBreak::kOther;
  ConjunctBreak prev_conjunct = ConjunctBreak::kNone;
  bool prev_pictographic = false;
  int regional = 0;  // Regional_Indicator code points in a row ending with prev
  int emoji = 0;     // 1: pictographic + Extend*; 2: that + one ZWJ
  int conjunct = 0;  // 1: Consonant + Extend*; 2: Consonant + {Extend, Linker}* with a Linker
};

inline bool IsControlLike(GraphemeBreak b) {
  return b == GraphemeBreak::kCR || b == GraphemeBreak::kLF || b == GraphemeBreak::kControl;
}

// Whether cur stays in the cluster of the code point before it.
inline bool Joins(const Scan& s, const GraphemeValues& cur) {
  using G = GraphemeBreak;
  const G p = s.prev;
  const G c = cur.brk;
  if (p == G::kCR && c == G::kLF) return true;             // GB3
  if (IsControlLike(p) || IsControlLike(c)) return false;  // GB4, GB5
  if (p == G::kL && (c == G::kL || c == G::kV || c == G::kLV || c == G::kLVT)) {
    return true;  // GB6
  }
  if ((p == G::kLV || p == G::kV) && (c == G::kV || c == G::kT)) return true;     // GB7
  if ((p == G::kLVT || p == G::kT) && c == G::kT) return true;                    // GB8
  if (c == G::kExtend || c == G::kZWJ) return true;                               // GB9
  if (c == G::kSpacingMark) return true;                                          // GB9a
  if (p == G::kPrepend) return true;                                              // GB9b
  if (cur.conjunct == ConjunctBreak::kConsonant && s.conjunct == 2) return true;  // GB9c
  if (cur.pictographic && s.emoji == 2) return true;                              // GB11
  if (p == G::kRegionalIndicator && c == G::kRegionalIndicator && (s.regional & 1)) {
    return true;  // GB12, GB13
  }
  return false;  // GB999
}

inline void Start(Scan& s, const GraphemeValues& v) {
  s.prev = v.brk;
  s.prev_conjunct = v.conjunct;
  s.prev_pictographic = v.pictographic;
  s.regional = v.brk == GraphemeBreak::kRegionalIndicator ? 1 : 0;
  s.emoji = v.pictographic ? 1 : 0;
  s.conjunct = v.conjunct == ConjunctBreak::kConsonant ? 1 : 0;
}

inline void Advance(Scan& s, const GraphemeValues& v) {
  s.regional = v.brk == GraphemeBreak::kRegionalIndicator ? s.regional + 1 : 0;
  if (v.pictographic) {
    s.emoji = 1;
  } else if (s.emoji == 1 && v.brk == GraphemeBreak::kExtend) {
    s.emoji = 1;
  } else if (s.emoji == 1 && v.brk == GraphemeBreak::kZWJ) {
    s.emoji = 2;
  } else {
    s.emoji = 0;
  }
  switch (v.conjunct) {
    case ConjunctBreak::kConsonant:
      s.conjunct = 1;
      break;
    case ConjunctBreak::kLinker:
      s.conjunct = s.conjunct >= 1 ? 2 : 0;
      break;
    case ConjunctBreak::kExtend:
      break;
    default:
      s.conjunct = 0;
  }
  s.prev = v.brk;
  s.prev_conjunct = v.conjunct;
  s.prev_pictographic = v.pictographic;
}

// Forward scan from p = max(i, 0) < n.
template <typename Text>
int64_t NextFrom(const Text& t, int64_t p, int64_t n) {
  const Rune first = t.At(p);
  p += first.len;
  if (p >= n) return n;
  Scan s;
  Start(s, PropOf(first.rune));
  while (p < n) {
    const Rune r = t.At(p);
    const GraphemeValues v = PropOf(r.rune);
    if (!Joins(s, v)) return p;
    Advance(s, v);
    p += r.len;
  }
  return n;
}

// Whether the inner offset i (0 < i < Len()) is a boundary, rebuilding only
// the context the pair rule needs by walking backwards.
template <typename Text>
bool BreakBefore(const Text& t, int64_t i) {
  using G = GraphemeBreak;
  const Rune ar = t.Before(i);
  const Rune cr = t.At(i);
  const GraphemeValues a = PropOf(ar.rune);
  const GraphemeValues c = PropOf(cr.rune);
  Scan s;
  s.prev = a.brk;
  s.prev_conjunct = a.conjunct;
  s.prev_pictographic = a.pictographic;
  int64_t b = i - ar.len;
  if (a.brk == G::kRegionalIndicator && c.brk == G::kRegionalIndicator) {
    s.regional = 1;
    while (b > 0) {
      const Rune r = t.Before(b);
      if (PropOf(r.rune).brk != G::kRegionalIndicator) break;
      ++s.regional;
      b -= r.len;
    }
  } else if (a.brk == G::kZWJ && c.pictographic) {
    while (b > 0) {
      const Rune r = t.Before(b);
      const GraphemeValues v = PropOf(r.rune);
      if (v.pictographic) {
        s.emoji = 2;
        break;
      }
      if (v.brk != G::kExtend) break;
      b -= r.len;
    }
  } else if (c.conjunct == ConjunctBreak::kConsonant && a.conjunct != ConjunctBreak::kNone) {
    bool linker = a.conjunct == ConjunctBreak::kLinker;
    if (a.conjunct == ConjunctBreak::kLinker || a.conjunct == ConjunctBreak::kExtend) {
      while (b > 0) {
        const Rune r = t.Before(b);
        const ConjunctBreak v = PropOf(r.rune).conjunct;
        if (v == ConjunctBreak::kConsonant) {
          if (linker) s.conjunct = 2;
          break;
        }
        if (v == ConjunctBreak::kLinker) {
          linker = true;
        } else if (v != ConjunctBreak::kExtend) {
          break;
        }
        b -= r.len;
      }
    }
  }
  return !Joins(s, c);
}

}  // namespace detail

template <typename Text>
int64_t NextIn(const Text& t, int64_t i) {
  const int64_t n = t.Len();
  if (i >= n) return n;
  return detail::NextFrom(t, std::max<int64_t>(i, 0), n);
}

template <typename Text>
int64_t PrevIn(const Text& t, int64_t i) {
  int64_t p = std::min<int64_t>(t.Len(), i);
  if (p <= 0) return 0;
  p -= t.Before(p).len;
  while (p > 0) {
    if (detail::BreakBefore(t, p)) return p;
    p -= t.Before(p).len;
  }
  return 0;
}

template <typename Text>
bool BoundaryIn(const Text& t, int64_t i) {
  const int64_t n = t.Len();
  if (i > 0 && i < n) return detail::BreakBefore(t, i);
  return i == 0 || i == n;
}

}  // namespace nodra::grapheme
