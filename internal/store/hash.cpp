/*
 * Computes two hashes of a text that agree across line endings, so "a\r\nb", "a\rb" and "a\nb"
 * give one value. CalcTextHash normalizes into a copy when needed; LegacySyncHash folds the same
 * way byte by byte without one.
 */
#include <string>

#include "internal/stablehash/stablehash.h"
#include "internal/store/internal.h"
#include "internal/store/store.h"

namespace kavri::store {

int64_t CalcTextHash(std::string_view text) {
  if (text.find('\r') == std::string_view::npos) {
    return static_cast<int64_t>(stablehash::Text(text));
  }
  // CR LF and then every remaining CR become LF.
  std::string normalized;
  normalized.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normalized.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normalized.push_back(text[i]);
    }
  }
  return static_cast<int64_t>(stablehash::Text(normalized));
}

namespace detail {

int64_t LegacySyncHash(std::string_view text) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      c = '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  // The unsigned 32-bit value widens without a sign, so results lie in 1 to 4294967295 and never
  // equal the content_hash column's default of 0.
  return h == 0 ? 1 : static_cast<int64_t>(h);
}

}  // namespace detail

}  // namespace kavri::store
