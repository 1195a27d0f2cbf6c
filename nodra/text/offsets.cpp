// Conversions on plain strings, and decoding text into runes.
#include <algorithm>

#include "nodra/text/editor.h"
#include "nodra/text/utf8.h"

namespace nodra::text {

RuneList ToRunes(std::string_view text) {
  RuneList out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(c);
      i++;
      continue;
    }
    support::DecodedRune d = support::DecodeRune(text.substr(i));
    out.push_back(d.rune);
    i += d.size;
  }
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
