#include "nodra/internal/textmetrics/textmetrics.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "nodra/internal/bidi/bidi.h"
#include "nodra/internal/textmetrics/tables.h"
#include "nodra/internal/uniprops/uniprops.h"
#include "support/unicode/decode.h"
#include "support/unicode/unicode.h"

namespace nodra::textmetrics {
namespace {

using tables::kNone;
using tables::ScriptData;
using uniprops::JoiningType;

constexpr int32_t kZWNJ = 0x200C;
constexpr int32_t kZWJ = 0x200D;
constexpr int64_t kScriptWeights[4] = {1024, 1037, 1050, 1063};
constexpr int64_t kEmojiUnits = 2560;

struct AdvanceRange {
  int32_t first, last;
  int entry;
};
constexpr AdvanceRange kAdvanceRanges[6] = {
    {0x0020, 0x024F, 0},    {0x0370, 0x052F, 560},  {0x1E00, 0x1EFF, 1008},
    {0x2000, 0x206F, 1264}, {0x20A0, 0x20BF, 1376}, {0x2190, 0x22FF, 1408},
};

struct DecodedAt {
  int32_t rune;
  int32_t len;
};

[[gnu::noinline]] DecodedAt AtSlow(std::string_view s, size_t i) {
  const auto r = support::unicode::DecodeAt(s, i);
  return {r.rune < 0 ? 0xFFFD : r.rune, r.len};
}

// The code point at i; an invalid byte reads as U+FFFD of length 1.
[[gnu::always_inline]] inline DecodedAt At(std::string_view s, size_t i) {
  // Two- and three-byte sequences without overlong or surrogate forms (lead
  // bytes C2..DF, E1..EC, EE, EF) decode inline; the rest takes the full
  // decoder.
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  const unsigned c = b[i];
  if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (b[i + 1] & 0xC0) == 0x80) {
    return {static_cast<int32_t>((c & 0x1F) << 6 | (b[i + 1] & 0x3F)), 2};
  }
  if (c >= 0xE1 && c <= 0xEF && c != 0xED && i + 2 < n && (b[i + 1] & 0xC0) == 0x80 &&
      (b[i + 2] & 0xC0) == 0x80) {
    return {static_cast<int32_t>((c & 0x0F) << 12 | (b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F)), 3};
  }
  return AtSlow(s, i);
}

inline bool In(int32_t d, int32_t lo, int32_t hi) { return d >= lo && d <= hi; }

// The script row covering d, trying hint first; nullptr when none.
const ScriptData* FindRow(int32_t d, const ScriptData* hint) {
  if (hint != nullptr && d >= hint->first && d <= hint->last) return hint;
  if (d < tables::kScripts[0].first) return nullptr;  // ASCII and Latin end a run at once
  int lo = 0, hi = tables::kScriptCount;
  while (lo < hi) {
    const int mid = (lo + hi) >> 1;
    const ScriptData& r = tables::kScripts[mid];
    if (d < r.first) {
      hi = mid;
    } else if (d > r.last) {
      lo = mid + 1;
    } else {
      return &r;
    }
  }
  return nullptr;
}

// The row's entry for d: 0xFFFF falls back to 0 for a mark and the row's
// default advance otherwise.
inline int64_t AdvanceOf(const ScriptData& row, int32_t d) {
  const uint16_t v = row.advances.data[d - row.first];
  if (v != kNone) return v;
  return uniprops::Mark(d) ? 0 : row.advance;
}

inline bool IsConsonant(const ScriptData& row, int32_t d) {
  return d >= row.consonant_first && d <= row.consonant_last;
}

// Joining types of U+0000..U+08FF (ASCII, Latin and every Arabic row) in
// one small table; the rest from the property tables.
constexpr int32_t kJoiningCached = 0x0900;
const std::array<JoiningType, kJoiningCached> kJoiningTypes = [] {
  std::array<JoiningType, kJoiningCached> t{};
  for (int32_t d = 0; d < kJoiningCached; ++d) t[d] = uniprops::Joining(d);
  return t;
}();

inline JoiningType Joining(int32_t d) {
  if (static_cast<uint32_t>(d) < static_cast<uint32_t>(kJoiningCached)) return kJoiningTypes[d];
  return uniprops::Joining(d);
}

// Joining types as bits of a mask, so that a class test is a shift.
constexpr unsigned Bit(JoiningType t) { return 1u << static_cast<unsigned>(t); }
constexpr unsigned kJoinsFromBefore =
    Bit(JoiningType::kR) | Bit(JoiningType::kD) | Bit(JoiningType::kC);
constexpr unsigned kJoinsToAfter =
    Bit(JoiningType::kD) | Bit(JoiningType::kL) | Bit(JoiningType::kC);

inline bool JoinsFromBefore(JoiningType t) { return (kJoinsFromBefore & Bit(t)) != 0; }

// The run's joining flags.
struct RunState {
  bool join_prev = false;
  bool lam_alef = false;
  bool subjoin_pending = false;
  // The code point after the last Arabic letter, decoded by its look ahead.
  size_t ahead_at = SIZE_MAX;
  DecodedAt ahead{};
};

// What the Arabic rows give each of their code points, resolved once: the
// advance by joins_prev * 2 + joins_next (nominal, initial, final, medial;
// AdvanceOf where a form has no value) and the joining type.
struct ArabicEntry {
  uint16_t by_joins[4];
  JoiningType joining;
};

// The Arabic rows lie in U+0600..U+08FF; one entry for each code point there.
constexpr int32_t kArabicFirst = 0x0600;
constexpr int32_t kArabicEnd = 0x0900;
const std::array<ArabicEntry, kArabicEnd - kArabicFirst> kArabicEntries = [] {
  std::array<ArabicEntry, kArabicEnd - kArabicFirst> out{};
  for (const ScriptData& row : tables::kScripts) {
    if (row.kind != 1) continue;
    for (int32_t d = row.first; d <= row.last; ++d) {
      ArabicEntry& e = out[static_cast<size_t>(d - kArabicFirst)];
      const auto nominal = static_cast<uint16_t>(AdvanceOf(row, d));
      auto form = [&](int k) {  // 0 initial, 1 medial, 2 final
        const uint16_t v = row.forms.size == 0
                               ? kNone
                               : row.forms.data[3 * static_cast<size_t>(d - row.first) + k];
        return v == kNone ? nominal : v;
      };
      e.by_joins[0] = nominal;
      e.by_joins[1] = form(0);
      e.by_joins[2] = form(2);
      e.by_joins[3] = form(1);
      e.joining = Joining(d);
    }
  }
  return out;
}();

// Width of the Arabic letter d whose code point ends at next.
int64_t Arabic(const ScriptData& row, int32_t d, std::string_view s, size_t next, RunState& st) {
  const ArabicEntry& entry = kArabicEntries[static_cast<size_t>(d - kArabicFirst)];
  const JoiningType t = entry.joining;
  if (t == JoiningType::kT) return entry.by_joins[0];
  const bool joins_prev = st.join_prev && JoinsFromBefore(t);
  if (st.lam_alef) {
    st.lam_alef = false;
    st.join_prev = false;
    return 0;  // the alef is inside the ligature
  }
  bool joins_next = false;
  int32_t next_base = -1;
  if ((kJoinsToAfter & Bit(t)) != 0) {
    size_t q = next;
    while (q < s.size()) {
      const DecodedAt r = q == next ? (st.ahead_at = q, st.ahead = At(s, q)) : At(s, q);
      const JoiningType u = Joining(r.rune);
      if (r.rune != kZWJ && r.rune != kZWNJ && u == JoiningType::kT) {
        q += static_cast<size_t>(r.len);
        continue;
      }
      next_base = r.rune;
      joins_next = JoinsFromBefore(u);
      break;
    }
  }
  st.join_prev = joins_next;
  if (d == 0x0644 && joins_next &&
      (next_base == 0x0622 || next_base == 0x0623 || next_base == 0x0625 || next_base == 0x0627)) {
    st.lam_alef = true;
    st.join_prev = false;
    return joins_prev ? 1276 : 1240;
  }
  return entry.by_joins[2 * static_cast<int>(joins_prev) + static_cast<int>(joins_next)];
}

// Width c2 adds to the conjunct of c1 and c2 beyond its own advance.
int64_t ConjunctWidth(const ScriptData& row, int32_t c1, int32_t c2) {
  const uint32_t key = (static_cast<uint32_t>(c1 - row.consonant_first) << 8) +
                       static_cast<uint32_t>(c2 - row.consonant_first);
  size_t lo = 0, hi = row.conjuncts.size;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const uint32_t v = row.conjuncts.data[mid];
    if ((v & 0xFFFF) < key) {
      lo = mid + 1;
    } else if ((v & 0xFFFF) > key) {
      hi = mid;
    } else {
      return static_cast<int64_t>(v >> 16) - AdvanceOf(row, c2);
    }
  }
  return row.consonant_forms.data[c1 - row.consonant_first];
}

// Width of c1 in a kind-2 row, looking at what follows it from next.
int64_t Conjunct(const ScriptData& row, int32_t c1, std::string_view s, size_t next) {
  const int64_t base = AdvanceOf(row, c1);
  if (!IsConsonant(row, c1)) return base;
  const uint16_t half = row.consonant_forms.data[c1 - row.consonant_first];
  if (half == kNone) return base;
  size_t q = next;
  while (q < s.size()) {
    const DecodedAt r = At(s, q);
    if (r.rune == row.linker || !uniprops::Mark(r.rune)) break;
    q += static_cast<size_t>(r.len);
  }
  if (q >= s.size()) return base;
  const DecodedAt l = At(s, q);
  if (l.rune != row.linker) return base;
  q += static_cast<size_t>(l.len);
  if (q >= s.size()) return base;
  const int32_t c2 = At(s, q).rune;
  if (c2 == kZWNJ) return base;
  if (c2 == kZWJ) return half;
  if (IsConsonant(row, c2)) return ConjunctWidth(row, c1, c2);
  return base;
}

struct RunResult {
  int64_t units;
  size_t end;
};

// Units of the run of script-row code points starting at from, where first
// was decoded.
RunResult ComplexRun(std::string_view s, size_t from, DecodedAt first, int w,
                     const ScriptData*& hint) {
  RunState st;
  st.ahead_at = from;
  st.ahead = first;
  int64_t sum = 0;
  size_t p = from;
  while (p < s.size()) {
    const DecodedAt r = p == st.ahead_at ? st.ahead : At(s, p);
    const int32_t d = r.rune;
    const size_t next = p + static_cast<size_t>(r.len);
    if (d == kZWNJ) {
      st.join_prev = false;
      p = next;
      continue;
    }
    if (d == kZWJ) {
      p = next;
      continue;
    }
    const ScriptData* row =
        hint != nullptr && d >= hint->first && d <= hint->last ? hint : FindRow(d, hint);
    if (row == nullptr) break;
    hint = row;
    switch (row->kind) {
      case 0:
        sum += AdvanceOf(*row, d);
        break;
      case 1:
        sum += Arabic(*row, d, s, next, st);
        break;
      case 2:
        sum += Conjunct(*row, d, s, next);
        break;
      default: {
        bool candidate = false;
        if (d == row->linker && next < s.size()) {
          candidate = IsConsonant(*row, At(s, next).rune);
        }
        if (candidate) {
          st.subjoin_pending = true;
          break;
        }
        const uint16_t form =
            IsConsonant(*row, d) ? row->consonant_forms.data[d - row->consonant_first] : kNone;
        if (st.subjoin_pending && form != kNone) {
          sum += form;
        } else {
          sum += AdvanceOf(*row, d);
        }
        st.subjoin_pending = false;
      }
    }
    p = next;
  }
  return {(sum * kScriptWeights[w]) >> 10, p};
}

// Hangul jamo composition: whether d is a jamo, its units and the new state
// (0 none, 1 leading, 2 vowel, 3 trailing).
inline bool Hangul(int& state, int32_t d, int64_t& units) {
  if (In(d, 0x1100, 0x115F) || In(d, 0xA960, 0xA97C)) {
    units = state == 1 ? 0 : 2048;
    state = 1;
    return true;
  }
  if (In(d, 0x1160, 0x11A7) || In(d, 0xD7B0, 0xD7C6)) {
    units = state == 1 || state == 2 ? 0 : 2048;
    state = 2;
    return true;
  }
  if (In(d, 0x11A8, 0x11FF) || In(d, 0xD7CB, 0xD7FB)) {
    units = state == 2 || state == 3 ? 0 : 2048;
    state = 3;
    return true;
  }
  if (In(d, 0xAC00, 0xD7A3)) {
    units = 2048;
    state = (d - 0xAC00) % 28 == 0 ? 2 : 3;
    return true;
  }
  return false;
}

inline bool IsWide(int32_t d) {
  return In(d, 0x1100, 0x11FF) || In(d, 0x2E80, 0x303E) || In(d, 0x3041, 0x33FF) ||
         In(d, 0x3400, 0x4DBF) || In(d, 0x4E00, 0x9FFF) || In(d, 0xA000, 0xA4CF) ||
         In(d, 0xA960, 0xA97F) || In(d, 0xAC00, 0xD7A3) || In(d, 0xD7B0, 0xD7FF) ||
         In(d, 0xF900, 0xFAFF) || In(d, 0xFE10, 0xFE19) || In(d, 0xFE30, 0xFE6F) ||
         In(d, 0xFF01, 0xFF60) || In(d, 0xFFE0, 0xFFE6) || In(d, 0x20000, 0x3FFFD);
}

inline bool ZeroWidth(int32_t d) {
  return In(d, 0x7F, 0x9F) || In(d, 0x200B, 0x200F) || In(d, 0x202A, 0x202E) ||
         In(d, 0x2060, 0x2064) || In(d, 0xFE00, 0xFE0F) || d == 0xFEFF || In(d, 0x1F3FB, 0x1F3FF) ||
         In(d, 0xE0020, 0xE007F) || In(d, 0xE0100, 0xE01EF);
}

// Units of a code point outside the script rows and jamo.
inline int64_t Classify(int32_t d, const uint16_t* table) {
  if (d == kZWJ) return 0;
  for (const AdvanceRange& r : kAdvanceRanges) {
    if (d >= r.first && d <= r.last) {
      const uint16_t v = table[r.entry + d - r.first];
      if (v != kNone) return v;
      break;
    }
  }
  if (ZeroWidth(d)) return 0;
  if (!IsWide(d)) {
    if (In(d, 0xFF61, 0xFFDC)) return 1024;
    if (In(d, 0x1F000, 0x1FAFF)) return kEmojiUnits;
    if (!In(d, 0x2300, 0x27BF) && !In(d, 0x2B00, 0x2BFF)) {
      const auto cat = support::unicode::GeneralCategory(static_cast<char32_t>(d));
      if (cat == support::unicode::Category::kMn || cat == support::unicode::Category::kMe) {
        return 0;
      }
      return 1228;
    }
  }
  return 2048;
}

// Whether the three-byte sequence c b1 b2 (continuation bytes checked) is
// U+4E00..U+9FFF (lead bytes E5 to E9, and E4 with B8 to BF), U+3000..U+303E
// or U+FF01..U+FF60: wide code points that need no decoding.
inline bool WideThreeBytes(unsigned c, unsigned b1, unsigned b2) {
  if (c >= 0xE5 && c <= 0xE9) return true;
  if (c == 0xE4) return b1 >= 0xB8;
  if (c == 0xE3) return b1 == 0x80 && b2 <= 0xBE;
  if (c == 0xEF) return (b1 == 0xBC && b2 >= 0x81) || (b1 == 0xBD && b2 <= 0xA0);
  return false;
}

// The table's units of each ASCII byte by weight: printable characters from
// the base table, control characters and DEL nothing.
const std::array<std::array<uint16_t, 128>, 4>& AsciiUnits() {
  static const auto units = [] {
    std::array<std::array<uint16_t, 128>, 4> u{};
    for (int w = 0; w < 4; ++w) {
      for (int c = 0x20; c <= 0x7E; ++c) u[w][c] = tables::kBaseAdvances[w][c - 32];
    }
    return u;
  }();
  return units;
}

}  // namespace

namespace detail {

int WeightIndex(float weight) {
  if (weight >= 0.35f) return 3;
  if (weight >= 0.2f) return 2;
  if (weight >= 0.1f) return 1;
  return 0;
}

int64_t Units(std::string_view s, int w) {
  const uint16_t* table = tables::kBaseAdvances[w];
  const std::array<uint16_t, 128>& ascii = AsciiUnits()[w];
  const ScriptData* hint = nullptr;
  int64_t sum = 0;
  bool after_zwj = false;
  int jamo = 0;
  size_t i = 0;
  const size_t n = s.size();
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  while (i < n) {
    const unsigned char c = b[i];
    if (c < 0x80) {
      // ASCII in bulk, eight bytes at a time while no byte has its top bit.
      while (i + 8 <= n) {
        uint64_t word;
        std::memcpy(&word, b + i, 8);
        if ((word & 0x8080808080808080u) != 0) break;
        sum += ascii[b[i]] + ascii[b[i + 1]] + ascii[b[i + 2]] + ascii[b[i + 3]] + ascii[b[i + 4]] +
               ascii[b[i + 5]] + ascii[b[i + 6]] + ascii[b[i + 7]];
        i += 8;
      }
      while (i < n && b[i] < 0x80) sum += ascii[b[i++]];
      after_zwj = false;
      jamo = 0;
      continue;
    }
    // Unified ideographs, CJK punctuation and fullwidth forms are wide and in
    // no script row, table or zero-width range.
    if (i + 2 < n && (b[i + 1] & 0xC0) == 0x80 && (b[i + 2] & 0xC0) == 0x80 &&
        WideThreeBytes(c, b[i + 1], b[i + 2])) {
      sum += 2048;
      after_zwj = false;
      jamo = 0;
      i += 3;
      continue;
    }
    // U+1F000..U+1FAFF (F0 9F and two more bytes) are emoji and symbols, the
    // skin tone modifiers U+1F3FB..U+1F3FF zero-width.
    if (c == 0xF0 && i + 3 < n && b[i + 1] == 0x9F && (b[i + 2] & 0xC0) == 0x80 &&
        (b[i + 3] & 0xC0) == 0x80) {
      const int32_t d = 0x1F000 + ((b[i + 2] & 0x3F) << 6 | (b[i + 3] & 0x3F));
      if (d <= 0x1FAFF) {
        if (d < 0x1F3FB || d > 0x1F3FF) sum += after_zwj ? 0 : kEmojiUnits;
        after_zwj = false;
        jamo = 0;
        i += 4;
        continue;
      }
    }
    const DecodedAt r = At(s, i);
    const int32_t d = r.rune;
    if (d >= 0x0530) {
      if (d < 0x1100 || In(d, 0x1780, 0x17FF) || In(d, 0xFE70, 0xFEFF)) {
        const ScriptData* row =
            hint != nullptr && d >= hint->first && d <= hint->last ? hint : FindRow(d, hint);
        if (row != nullptr) {
          hint = row;
          const RunResult run = ComplexRun(s, i, r, w, hint);
          sum += run.units;
          i = run.end;
          after_zwj = false;
          jamo = 0;
          continue;
        }
      }
      if (d < 0x1200 || In(d, 0xA960, 0xA97F) || In(d, 0xAC00, 0xD7FF)) {
        int64_t units = 0;
        if (Hangul(jamo, d, units)) {
          sum += units;
          after_zwj = false;
          i += static_cast<size_t>(r.len);
          continue;
        }
      }
    }
    int64_t units = Classify(d, table);
    if (after_zwj && units == kEmojiUnits) units = 0;
    sum += units;
    after_zwj = d == kZWJ;
    jamo = 0;
    i += static_cast<size_t>(r.len);
  }
  return sum;
}

}  // namespace detail

float Width(std::string_view text, float size, float weight) {
  const int64_t units = detail::Units(text, detail::WeightIndex(weight));
  return static_cast<float>(units) * size * 0x1p-11f;
}

bool RightToLeft(std::string_view text) {
  return bidi::BaseDirection(text) == bidi::Direction::kRightToLeft;
}

bool Bidirectional(std::string_view text) { return bidi::NeedsBidi(text); }

int LabelBaseline(int height, double size) {
  return static_cast<int>(std::floor(0.5 * height + 0.378 * size + 0.000001));
}

}  // namespace nodra::textmetrics
