// Inline UTF-8 decoding for the hot loops of the text services: one code
// point at an offset, forwards or backwards. The rules are those of
// support/utf.h (overlong forms, surrogates and values above U+10FFFF are
// invalid), but an invalid byte is reported as rune -1 with length 1 so that
// callers can tell it from a real U+FFFD. AppendRune, the encoder, is the
// one support/utf.h gives too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Forces inlining of the decoders into the callers' hot loops.
#if defined(__GNUC__)
#define SUPPORT_UNICODE_HOT [[gnu::always_inline]] inline
#else
#define SUPPORT_UNICODE_HOT inline
#endif

namespace support::unicode {

struct RuneAt {
  int32_t rune;  // -1 for an invalid byte
  int32_t len;   // bytes, 1..4
};

// The code point starting at s[i]; requires i < s.size().
SUPPORT_UNICODE_HOT RuneAt DecodeAt(std::string_view s, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const size_t n = s.size() - i;
  const uint32_t b0 = p[0];
  if (b0 < 0x80) return {static_cast<int32_t>(b0), 1};
  if (b0 < 0xC2) return {-1, 1};
  if (n < 2 || (p[1] & 0xC0) != 0x80) return {-1, 1};
  const uint32_t c1 = p[1] & 0x3F;
  if (b0 < 0xE0) return {static_cast<int32_t>(((b0 & 0x1F) << 6) | c1), 2};
  if (b0 < 0xF0) {
    if ((b0 == 0xE0 && c1 < 0x20) || (b0 == 0xED && c1 >= 0x20)) return {-1, 1};
    if (n < 3 || (p[2] & 0xC0) != 0x80) return {-1, 1};
    return {static_cast<int32_t>(((b0 & 0x0F) << 12) | (c1 << 6) | (p[2] & 0x3F)), 3};
  }
  if (b0 < 0xF5) {
    if ((b0 == 0xF0 && c1 < 0x10) || (b0 == 0xF4 && c1 >= 0x10)) return {-1, 1};
    if (n < 4 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return {-1, 1};
    return {static_cast<int32_t>(((b0 & 0x07) << 18) | (c1 << 12) | ((p[2] & 0x3F) << 6) |
                                 (p[3] & 0x3F)),
            4};
  }
  return {-1, 1};
}

// The code point ending at s[i - 1]; requires 0 < i <= s.size(). Bytes that
// do not end a valid sequence exactly at i read as {-1, 1}.
SUPPORT_UNICODE_HOT RuneAt DecodeBefore(std::string_view s, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  if (p[i - 1] < 0x80) return {static_cast<int32_t>(p[i - 1]), 1};
  const size_t lim = i >= 4 ? i - 4 : 0;
  size_t start = i - 1;
  while (start > lim && (p[start] & 0xC0) == 0x80) --start;
  const RuneAt r = DecodeAt(s.substr(0, i), start);
  if (start + static_cast<size_t>(r.len) != i) return {-1, 1};
  return r;
}

// Appends the UTF-8 form of r to any byte buffer with push_back(char);
// surrogates and values above U+10FFFF append U+FFFD.
template <class Buffer>
void AppendRune(Buffer& out, char32_t r) {
  if ((r >= 0xD800 && r <= 0xDFFF) || r > 0x10FFFF) r = 0xFFFD;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

}  // namespace support::unicode
