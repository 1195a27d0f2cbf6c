// Test helper of the package's tests: an editor's text as a string, a
// selection as the editor reports it, and the digit filter of the filter
// tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "nodra/text/editor.h"

namespace nodra::text {

inline std::string S(Editor& e) { return std::string(e.String()); }
using Sel = std::pair<int64_t, int64_t>;
inline bool IsDigit(char32_t r) { return r >= '0' && r <= '9'; }

}  // namespace nodra::text
