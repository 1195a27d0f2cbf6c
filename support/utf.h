// UTF-8 and UTF-16 conversions. Invalid input never fails: each invalid byte
// (or unpaired surrogate) decodes as U+FFFD and is counted as one unit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "support/unicode/decode.h"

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
using unicode::AppendRune;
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

// The conversions to and from filesystem paths are in support/utf_path.h.

}  // namespace support
