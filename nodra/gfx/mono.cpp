// Monospace cells and runs, and the canvas's view of a text item's runs.
#include "nodra/gfx/mono.h"

#include <bit>
#include <cstring>

#include "nodra/gfx/canvas.h"
#include "nodra/internal/bidi/bidi.h"
#include "nodra/internal/grapheme/grapheme.h"
#include "nodra/internal/uniprops/uniprops.h"
#include "support/unicode/decode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nodra::gfx {

namespace {

constexpr int32_t kReplacement = 0xFFFD;

uint64_t loadWord(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Index of the lowest byte whose high bit is set in a little-endian word
// (the mask has only high bits).
int64_t firstFlagged(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::countr_zero(mask) / 8;
  } else {
    return std::countl_zero(mask) / 8;
  }
}

}  // namespace

int32_t monoCells(int32_t rune) {
  if (rune <= 0x7F) return 1;
  if (uniprops::Mark(rune)) return 0;
  if (uniprops::Wide(rune)) return 2;
  return 1;
}

int64_t asciiEnd(std::string_view text, int64_t i) {
  const int64_t n = static_cast<int64_t>(text.size());
  if (i < 0) i = 0;
  const char* p = text.data();
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int m = _mm_movemask_epi8(v);
    if (m != 0) return i + std::countr_zero(static_cast<unsigned>(m));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    const uint64_t m = loadWord(p + i) & 0x8080808080808080ull;
    if (m != 0) return i + firstFlagged(m);
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) return i;
  }
  return n;
}

int64_t printableASCIIEnd(std::string_view text, int64_t i) {
  const int64_t n = static_cast<int64_t>(text.size());
  if (i < 0) i = 0;
  const char* p = text.data();
#if defined(__SSE2__)
  // Signed bytes: 0x20..0x7E are exactly those above 0x1F and below 0x7F
  // (bytes from 0x80 are negative).
  const __m128i low = _mm_set1_epi8(0x1F), high = _mm_set1_epi8(0x7F);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i ok = _mm_and_si128(_mm_cmpgt_epi8(v, low), _mm_cmplt_epi8(v, high));
    const int bad = ~_mm_movemask_epi8(ok) & 0xFFFF;
    if (bad != 0) return i + std::countr_zero(static_cast<unsigned>(bad));
  }
#endif
  // Eight at a time: a byte is out when it is below 0x20, is 0x7F or has its
  // high bit set. The lowest flagged byte is exact (borrows only run upward).
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  for (; i + 8 <= n; i += 8) {
    const uint64_t v = loadWord(p + i);
    const uint64_t below = (v - kOnes * 0x20) & ~v;
    const uint64_t del = ((v ^ (kOnes * 0x7F)) - kOnes) & ~(v ^ (kOnes * 0x7F));
    const uint64_t m = (below | del | v) & kHigh;
    if (m != 0) {
      // Confirm byte by byte from the first candidate: exact whatever the
      // word order.
      for (int64_t j = i; j < i + 8; ++j) {
        const auto b = static_cast<unsigned char>(p[j]);
        if (b < 0x20 || b > 0x7E) return j;
      }
    }
  }
  for (; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b < 0x20 || b > 0x7E) return i;
  }
  return n;
}

int64_t monoTextCells(std::string_view text) {
  const int64_t n = static_cast<int64_t>(text.size());
  int64_t cells = 0;
  int64_t i = 0;
  while (i < n) {
    const int64_t a = asciiEnd(text, i);
    cells += a - i;
    i = a;
    while (i < n && static_cast<unsigned char>(text[i]) >= 0x80) {
      const auto r = support::unicode::DecodeAt(text, static_cast<size_t>(i));
      cells += monoCells(r.rune < 0 ? kReplacement : r.rune);
      i += r.len;
    }
  }
  return cells;
}

bool markAt(std::string_view text, int64_t i) {
  if (i < 0 || i >= static_cast<int64_t>(text.size())) return false;
  if (static_cast<unsigned char>(text[i]) < 0x80) return false;
  const auto r = support::unicode::DecodeAt(text, static_cast<size_t>(i));
  return r.rune >= 0 && uniprops::Mark(r.rune);
}

bool appendMonoRuns(FrameList<TextRun>& runs, std::string_view text, const TextStyle& style,
                    bool ligatures) {
  const int64_t n = static_cast<int64_t>(text.size());
  auto append = [&](int64_t column, int64_t bytes, int64_t cells, bool lig) {
    TextRun& r = runs.Next();
    r = TextRun{.Column = static_cast<int32_t>(column),
                .Bytes = static_cast<int32_t>(bytes),
                .Cells = static_cast<int32_t>(cells),
                .Color = style.Color,
                .Weight = style.Weight,
                .Italic = style.Italic,
                .Ligatures = lig};
  };
  const int64_t p = printableASCIIEnd(text, 0);
  if (p == n) {
    if (n > 0) append(0, n, n, ligatures && n > 1);
    return true;
  }
  if (bidi::NeedsBidi(text.substr(static_cast<size_t>(asciiEnd(text, p))))) return false;

  const size_t before = runs.size();
  int64_t pos = 0, column = 0;
  while (pos < n) {
    int64_t f = printableASCIIEnd(text, pos);
    // The last ASCII character joins a cluster that goes on past it (a
    // letter and its combining mark).
    if (f > pos && f < n && !grapheme::Boundary(text, f)) --f;
    if (f > pos) {
      append(column, f - pos, f - pos, ligatures && f - pos > 1);
      column += f - pos;
      pos = f;
      continue;
    }
    int64_t end = grapheme::Next(text, pos);
    while (end < n && markAt(text, end))
      end += support::unicode::DecodeAt(text, static_cast<size_t>(end)).len;
    int64_t cells = 0;
    for (int64_t i = pos; i < end;) {
      const auto r = support::unicode::DecodeAt(text, static_cast<size_t>(i));
      if (r.rune < 0) {
        runs.Truncate(before);
        return false;
      }
      cells += monoCells(r.rune);
      i += r.len;
    }
    append(column, end - pos, cells, false);
    column += cells;
    pos = end;
  }
  return true;
}

std::span<const TextRun> Canvas::TextRuns(const gfx::Text& text) const {
  if (text.RunCount <= 0 || text.RunFirst < 0) return {};
  const auto first = static_cast<size_t>(text.RunFirst), count = static_cast<size_t>(text.RunCount);
  if (first > frame_.runs.size() || count > frame_.runs.size() - first) return {};
  return frame_.runs.span().subspan(first, count);
}

}  // namespace nodra::gfx
