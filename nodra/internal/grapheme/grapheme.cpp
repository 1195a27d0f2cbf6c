/*
 * Finds cluster boundaries in a string, settling plain ASCII neighbours from the bytes alone and
 * passing everything else to the shared templates through StrText. The shortcuts rest on one fact:
 * between two ASCII characters there is a boundary unless they are CR LF.
 */
#include "nodra/internal/grapheme/grapheme.h"

namespace nodra::grapheme {

namespace {

inline bool Ascii(unsigned char b) { return b < 0x80; }
inline bool Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

int64_t Next(std::string_view s, int64_t i) {
  const int64_t n = static_cast<int64_t>(s.size());
  if (i >= n) return n;
  if (i < 0) i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  if (Ascii(p[i])) {
    if (i + 1 == n) return n;
    // With "ab" at 0 the answer is 1; a non-ASCII next byte may begin a combining mark, so that
    // case takes the full scan.
    if (Ascii(p[i + 1])) return (p[i] == '\r' && p[i + 1] == '\n') ? i + 2 : i + 1;
  }
  return detail::NextFrom(StrText(s), i, n);
}

int64_t Prev(std::string_view s, int64_t i) {
  const int64_t n = static_cast<int64_t>(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  if (i > 1 && i <= n && Ascii(p[i - 1]) && Ascii(p[i - 2]) &&
      !(p[i - 2] == '\r' && p[i - 1] == '\n') && (i == n || Ascii(p[i]))) {
    return i - 1;
  }
  return PrevIn(StrText(s), i);
}

bool Boundary(std::string_view s, int64_t i) {
  const int64_t n = static_cast<int64_t>(s.size());
  if (i <= 0 || i >= n) return i == 0 || i == n;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  if (Ascii(p[i]) && Ascii(p[i - 1])) return !(p[i - 1] == '\r' && p[i] == '\n');
  if (Continuation(p[i])) {
    int64_t lead = i - 1;
    // A UTF-8 code point has at most four bytes, so its lead lies at most three bytes back.
    const int64_t lim = i >= 3 ? i - 3 : 0;
    while (lead > lim && Continuation(p[lead])) --lead;
    if (!Continuation(p[lead])) {
      const auto r = support::unicode::DecodeAt(s, static_cast<size_t>(lead));
      if (r.rune >= 0 && lead + r.len > i) return false;
    }
  }
  return detail::BreakBefore(StrText(s), i);
}

}  // namespace nodra::grapheme
