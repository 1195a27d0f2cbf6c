// UTF-8 steps for text that is known to be valid (the store's leaves), and
// encoding into the text model's zeroing buffers.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nodra/text/zeroing.h"
#include "support/utf.h"

namespace nodra::text {

inline bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the sequence a valid lead byte begins.
inline int64_t Utf8Len(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

struct DecodedValid {
  char32_t rune;
  int64_t size;
};

// Decodes the rune at p, which starts a valid sequence.
inline DecodedValid DecodeValid(const char* p) {
  auto c = static_cast<unsigned char>(p[0]);
  if (c < 0x80) return {c, 1};
  auto b = [p](int i) { return static_cast<char32_t>(static_cast<unsigned char>(p[i]) & 0x3F); };
  if (c < 0xE0) return {(static_cast<char32_t>(c & 0x1F) << 6) | b(1), 2};
  if (c < 0xF0) return {(static_cast<char32_t>(c & 0x0F) << 12) | (b(1) << 6) | b(2), 3};
  return {(static_cast<char32_t>(c & 0x07) << 18) | (b(1) << 12) | (b(2) << 6) | b(3), 4};
}

// Number of runes in n bytes of valid UTF-8.
inline int64_t CountRunes(const char* p, int64_t n) {
  int64_t count = 0;
  for (int64_t i = 0; i < n; i++) count += !IsContinuation(p[i]);
  return count;
}

// Widens the run of ASCII bytes that begins at p (at most n bytes) into runes
// at out, which has room for n, and returns its length. Sixteen bytes at a
// time with SSE2, the block that ends the run included, so the slots just past
// the run may hold the widened bytes that follow it: the caller writes over
// them.
inline int64_t WidenAscii(const char* p, int64_t n, char32_t* out) {
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i low = _mm_unpacklo_epi8(v, zero);
    __m128i upper = _mm_unpackhi_epi8(v, zero);
    auto* q = reinterpret_cast<__m128i*>(out + i);
    _mm_storeu_si128(q, _mm_unpacklo_epi16(low, zero));
    _mm_storeu_si128(q + 1, _mm_unpackhi_epi16(low, zero));
    _mm_storeu_si128(q + 2, _mm_unpacklo_epi16(upper, zero));
    _mm_storeu_si128(q + 3, _mm_unpackhi_epi16(upper, zero));
    int high = _mm_movemask_epi8(v);
    if (high != 0) return i + std::countr_zero(static_cast<unsigned>(high));
  }
#endif
  for (; i < n && static_cast<unsigned char>(p[i]) < 0x80; i++) {
    out[i] = static_cast<unsigned char>(p[i]);
  }
  return i;
}

inline bool IsScalar(char32_t r) { return r <= 0x10FFFF && (r < 0xD800 || r > 0xDFFF); }

// Bytes the UTF-8 form of r takes; 3 (U+FFFD) for a value that is no scalar value.
inline int64_t RuneBytes(char32_t r) {
  if (!IsScalar(r)) return 3;
  if (r < 0x80) return 1;
  if (r < 0x800) return 2;
  if (r < 0x10000) return 3;
  return 4;
}

// Appends the UTF-8 form of r (U+FFFD for a value that is no scalar value).
template <class Buffer>
void AppendUtf8(Buffer& out, char32_t r) {
  support::AppendRune(out, r);
}

// Decodes UTF-8 text into runes, each byte of an invalid sequence giving U+FFFD.
RuneList ToRunes(std::string_view text);
// The same, and sets valid to whether text was valid UTF-8 (the runes then
// encode back to exactly text).
RuneList ToRunes(std::string_view text, bool& valid);
// The same in the storage of out: its first text.size() elements are written
// over (the runes, then zeros), so nothing out held there is left; the list
// grows only when its capacity is below text.size().
RuneList ToRunes(std::string_view text, bool& valid, RuneList out);

}  // namespace nodra::text
