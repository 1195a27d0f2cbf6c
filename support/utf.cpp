/*
 * Converts between UTF-8, UTF-16 and file paths and never fails on bad input: what cannot be
 * decoded reads as U+FFFD. The UTF-8 functions build on DecodeRune, which reports an invalid byte
 * as U+FFFD with size 1, so size 1 with that rune means an error and size 3 a real U+FFFD. Size 0
 * comes back only for an empty string; the loops call it while bytes remain and so move forward on
 * each pass.
 */
#include "support/utf.h"
#include "support/utf_path.h"

namespace support {

DecodedRune DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  // Gives the six payload bits of byte i, or -1 when it is missing or no continuation byte, so
  // cut-off and broken sequences take the same path.
  auto cont = [&](size_t i) -> int {
    if (i >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[i]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  // 0xC0 and 0xC1 are left out because they could only encode values below 0x80: 0xC1 0xBF would
  // be 0x7F.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    int c1 = cont(1);
    if (c1 < 0) return {kRuneError, 1};
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | c1), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    int c1 = cont(1);
    if (c1 < 0) return {kRuneError, 1};
    if (b0 == 0xE0 && c1 < 0x20) return {kRuneError, 1};   // overlong
    // 0xED 0xA0 would begin at 0xD800, the first surrogate.
    if (b0 == 0xED && c1 >= 0x20) return {kRuneError, 1};  // surrogate
    int c2 = cont(2);
    if (c2 < 0) return {kRuneError, 1};
    return {static_cast<char32_t>(((b0 & 0x0F) << 12) | (c1 << 6) | c2), 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    int c1 = cont(1);
    if (c1 < 0) return {kRuneError, 1};
    if (b0 == 0xF0 && c1 < 0x10) return {kRuneError, 1};   // overlong
    if (b0 == 0xF4 && c1 >= 0x10) return {kRuneError, 1};  // above U+10FFFF
    int c2 = cont(2);
    if (c2 < 0) return {kRuneError, 1};
    int c3 = cont(3);
    if (c3 < 0) return {kRuneError, 1};
    return {static_cast<char32_t>(((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3), 4};
  }
  return {kRuneError, 1};
}

DecodedRune DecodeLastRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const size_t end = s.size();
  if (static_cast<unsigned char>(s[end - 1]) < 0x80) {
    return {static_cast<unsigned char>(s[end - 1]), 1};
  }
  // Back up over at most three continuation bytes to a lead byte, then check
  // that decoding forward from it consumes exactly the tail.
  size_t lim = end >= 4 ? end - 4 : 0;
  size_t start = end - 1;
  while (start > lim && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  DecodedRune d = DecodeRune(s.substr(start));
  // For 0xC3 0xA9 0x80 the search stops at 0xC3, which decodes to 2 bytes, not 3, so the last byte
  // is reported as invalid alone.
  if (start + d.size != end) return {kRuneError, 1};
  return d;
}

size_t RuneLen(char32_t r) {
  if (r < 0x80) return 1;
  if (r < 0x800) return 2;
  // Counts the replacement character that AppendRune writes for such values.
  if ((r >= 0xD800 && r <= 0xDFFF) || r > kMaxRune) return 3;  // U+FFFD
  if (r < 0x10000) return 3;
  return 4;
}

bool ValidUTF8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    DecodedRune d = DecodeRune(s.substr(i));
    if (d.rune == kRuneError && d.size == 1) return false;
    i += d.size;
  }
  return true;
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    DecodedRune d = DecodeRune(s.substr(i));
    if (d.rune == kRuneError && d.size == 1) {
      // Every invalid byte gets its own replacement, so the two bytes 0xE4 0xB8 grow to six.
      AppendRune(out, kRuneError);
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  return out;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      // An invalid byte counts as one rune.
      i += DecodeRune(s.substr(i)).size;
    }
    ++n;
  }
  return n;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input: up to three bytes become one unit, and four become two.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    DecodedRune d = DecodeRune(s.substr(i));
    i += d.size;
    char32_t r = d.rune;
    if (r >= 0x10000) {
      // For U+1F600 this leaves 0xF600; the high ten bits, 0x3D, give 0xD83D and the low ten,
      // 0x200, give 0xDE00.
      r -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (r >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (r & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(r));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // Without a low surrogate next, only this unit is replaced and the following one is read for
    // itself.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kRuneError;
    }
    AppendRune(out, c);
  }
  return out;
}

// The standard library's own conversions (through std::u8string) throw on
// invalid UTF-8 and on a lone surrogate, both of which a path can hold (a row
// written by another tool, a folder name on Windows). These never fail.
std::filesystem::path PathFromUtf8(std::string_view s) {
#ifdef _WIN32
  // Invalid bytes become U+FFFD here, whereas the other branch keeps them as they are.
  const std::u16string u = Utf8ToUtf16(s);
  return std::filesystem::path(std::wstring(u.begin(), u.end()));
#else
  return std::filesystem::path(std::string(s));
#endif
}

std::string PathToUtf8(const std::filesystem::path& p) {
#ifdef _WIN32
  const std::wstring& w = p.native();
  return Utf16ToUtf8(std::u16string(w.begin(), w.end()));
#else
  return p.native();
#endif
}

}  // namespace support
