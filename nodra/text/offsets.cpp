// Conversions on plain strings, and decoding text into runes.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "nodra/text/editor.h"
#include "nodra/text/utf8.h"

namespace nodra::text {

RuneList ToRunes(std::string_view text) {
  bool valid;
  return ToRunes(text, valid);
}

RuneList ToRunes(std::string_view text, bool& valid) {
  RuneList out(text.size());
  char32_t* q = out.data();
  const char* p = text.data();
  size_t n = text.size();
  size_t i = 0;
  valid = true;
  while (i < n) {
    // ASCII eight bytes at a time.
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        for (int k = 0; k < 8; k++) q[k] = static_cast<unsigned char>(p[i + k]);
        q += 8;
        i += 8;
        continue;
      }
    }
    auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
      *q++ = c;
      i++;
      continue;
    }
    support::DecodedRune d = support::DecodeRune(text.substr(i));
    valid = valid && d.size > 1;  // an invalid byte decodes alone, as U+FFFD
    *q++ = d.rune;
    i += d.size;
  }
  // No more runes than bytes: shrinking keeps the buffer, so no text is freed unerased.
  out.resize(static_cast<size_t>(q - out.data()));
  return out;
}

int64_t ByteOffsetOf(std::string_view text, int64_t n) {
  if (n <= 0) return 0;
  size_t i = 0;
  while (i < text.size() && n > 0) {
    auto c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : support::DecodeRune(text.substr(i)).size;
    n--;
  }
  return static_cast<int64_t>(i);
}

Span ByteRange(std::string_view text, Range r) {
  return {ByteOffsetOf(text, r.Start), ByteOffsetOf(text, std::max(r.Start, r.End))};
}

}  // namespace nodra::text
