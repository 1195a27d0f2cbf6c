// Text for the system's NUL-terminated UTF-16 arguments.
//
// Threading: pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "support/errors.h"
#include "support/utf.h"

namespace nodra::windows {

// What a text holding a NUL gives: the system would see only its start.
inline const support::Error kErrTextHoldsNul = support::New("invalid argument");

// The text as UTF-16 (c_str() is the NUL-terminated argument);
// kErrTextHoldsNul when it holds a NUL.
inline support::Result<std::wstring> utf16z(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return support::Err(kErrTextHoldsNul);
  std::u16string units = support::Utf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

}  // namespace nodra::windows
