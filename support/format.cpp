/*
 * Turns arbitrary bytes into a double-quoted, escaped string for messages by decoding one code
 * point at a time and either copying it, using a short escape, or writing it in hex.
 */
#include "support/format.h"

#include <cstdint>

#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace support {

namespace {

bool IsPrint(char32_t r) { return support::unicode::IsPrint(r); }

void AppendHex(std::string& out, char kind, uint32_t v, int digits) {
  static const char* hex = "0123456789abcdef";
  out.push_back('\\');
  out.push_back(kind);
  // Highest digit first: v = 0xa0 with 4 digits gives 00a0.
  for (int i = digits - 1; i >= 0; --i) out.push_back(hex[(v >> (4 * i)) & 0xf]);
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    auto [r, n] = DecodeRune(s.substr(i));
    // A width of 1 marks an undecodable byte; a real U+FFFD in the text takes three bytes and goes
    // on to the switch. Stepping one byte lets decoding resume right after the bad one.
    if (r == kRuneError && n == 1) {
      AppendHex(out, 'x', static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    switch (r) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (IsPrint(r)) {
          out.append(s.substr(i, n));
        } else if (r < 0x80) {
          AppendHex(out, 'x', r, 2);
        } else if (r < 0x10000) {
          AppendHex(out, 'u', r, 4);
        } else {
          AppendHex(out, 'U', r, 8);
        }
    }
    i += n;
  }
  out.push_back('"');
  return out;
}

}  // namespace support
