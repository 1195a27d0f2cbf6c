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

RuneList ToRunes(std::string_view text, bool& valid) { return ToRunes(text, valid, RuneList()); }

RuneList ToRunes(std::string_view text, bool& valid, RuneList out) {
  out.resize(text.size());
  char32_t* q = out.data();
  const char* p = text.data();
  size_t n = text.size();
  size_t i = 0;
  valid = true;
  while (i < n) {
    auto ascii = static_cast<size_t>(WidenAscii(p + i, static_cast<int64_t>(n - i), q));
    q += ascii;
    i += ascii;
    if (i == n) break;
    support::DecodedRune d = support::DecodeRune(text.substr(i));
    valid = valid && d.size > 1;  // an invalid byte decodes alone, as U+FFFD
    *q++ = d.rune;
    i += d.size;
  }
  // No more runes than bytes: shrinking keeps the buffer, so no text is freed
  // unerased; what out held past the runes is zeroed.
  std::fill(q, out.data() + text.size(), char32_t{0});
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
