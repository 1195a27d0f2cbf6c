// Base64 (RFC 4648) in the standard and URL-safe alphabets, with or without
// '=' padding, and base32 (RFC 4648, the standard alphabet A-Z 2-7) without
// padding. Decoding is strict: every byte must belong to the alphabet
// (no line breaks or spaces are skipped), padding must be exactly right for
// the padded encodings and absent for the raw ones, and the unused low bits of
// the last character must be zero. Byte strings are std::string of raw bytes.
#pragma once

#include <string>
#include <string_view>

#include "support/errors.h"

namespace support::base64 {

struct Encoding {
  bool url = false;     // '-' and '_' in place of '+' and '/'
  bool padding = true;  // '=' fills the last group to four characters
};

inline constexpr Encoding kStdEncoding{false, true};
inline constexpr Encoding kURLEncoding{true, true};
inline constexpr Encoding kRawStdEncoding{false, false};
inline constexpr Encoding kRawURLEncoding{true, false};

// The text is not valid base64 in the chosen encoding; the wrapping error
// names the offset of the first bad byte.
inline const Error kErrCorrupt = New("base64: illegal data");

std::string Encode(std::string_view data, Encoding enc = kStdEncoding);

// "base64: illegal data at input byte N" (wrapping kErrCorrupt) on failure.
Result<std::string> Decode(std::string_view text, Encoding enc = kStdEncoding);

// Base32 in the standard alphabet (upper case), no '=' padding.
std::string Base32Encode(std::string_view data);
// The same, appended to out (no allocation when out has the room).
void AppendBase32(std::string& out, std::string_view data);

// Strict like Decode: upper-case alphabet only, no padding, no length that no
// byte count encodes to (1, 3 or 6 characters past a group of 8), and zero
// unused low bits. "base32: illegal data at input byte N" (wrapping
// kErrCorrupt32) on failure.
inline const Error kErrCorrupt32 = New("base32: illegal data");
Result<std::string> Base32Decode(std::string_view text);
// The same into out (cleared first); false on illegal data.
bool DecodeBase32To(std::string& out, std::string_view text);

}  // namespace support::base64
