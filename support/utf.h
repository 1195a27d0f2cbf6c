// UTF-8 and UTF-16 conversions. Invalid input never fails: each invalid byte
// (or unpaired surrogate) decodes as U+FFFD and is counted as one unit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace support {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct DecodedRune {
  char32_t rune;
  size_t size;  // bytes consumed: 1 for an invalid byte, 0 only for empty input
};

// The first code point of s. Overlong forms, surrogates and values above
// U+10FFFF are invalid: {kRuneError, 1}.
DecodedRune DecodeRune(std::string_view s);
// The last code point of s, with the same rules.
DecodedRune DecodeLastRune(std::string_view s);

// Appends the UTF-8 form of r to any byte buffer with push_back(char);
// surrogates and values above U+10FFFF append U+FFFD.
template <class Buffer>
void AppendRune(Buffer& out, char32_t r) {
  if ((r >= 0xD800 && r <= 0xDFFF) || r > kMaxRune) r = kRuneError;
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
// Bytes AppendRune writes for r.
size_t RuneLen(char32_t r);

bool ValidUTF8(std::string_view s);
// s with every invalid byte replaced by U+FFFD.
std::string ToValidUTF8(std::string_view s);
// Number of code points (invalid bytes count one each).
size_t RuneCount(std::string_view s);

// UTF-8 to UTF-16 (invalid bytes become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view s);
// UTF-16 to UTF-8 (unpaired surrogates become U+FFFD).
std::string Utf16ToUtf8(std::u16string_view s);

// UTF-8 text to a filesystem path and back, on every platform; neither ever
// fails. On Windows (where the native form is UTF-16) they use the converters
// above, so no ANSI code page is involved, an invalid byte becomes U+FFFD and
// an unpaired surrogate of a file name comes back as U+FFFD; on POSIX the
// bytes pass unchanged.
std::filesystem::path PathFromUtf8(std::string_view s);
std::string PathToUtf8(const std::filesystem::path& p);

}  // namespace support
