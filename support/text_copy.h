// Copying a short text into a string that keeps its storage, and comparing
// two short texts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace support {

namespace detail {

// Copies the m bytes at q to p (m at most 16), all read before any is
// written, so that the two may overlap: two overlapping words, or the first,
// middle and last bytes.
[[gnu::always_inline]] inline void copyShort(char* p, const char* q, size_t m) {
  if (m >= 8) {
    uint64_t a, b;
    std::memcpy(&a, q, 8);
    std::memcpy(&b, q + m - 8, 8);
    std::memcpy(p, &a, 8);
    std::memcpy(p + m - 8, &b, 8);
  } else if (m >= 4) {
    uint32_t a, b;
    std::memcpy(&a, q, 4);
    std::memcpy(&b, q + m - 4, 4);
    std::memcpy(p, &a, 4);
    std::memcpy(p + m - 4, &b, 4);
  } else if (m > 0) {
    const char a = q[0], b = q[m / 2], c = q[m - 1];
    p[0] = a;
    p[m / 2] = b;
    p[m - 1] = c;
  }
}

[[gnu::always_inline]] inline uint64_t load8(const char* at) {
  uint64_t v;
  std::memcpy(&v, at, 8);
  return v;
}
[[gnu::always_inline]] inline uint32_t load4(const char* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

}  // namespace detail

// Byte equality of two texts. The texts of controls are mostly short:
// those up to 16 bytes are compared inline with two overlapping loads
// instead of a call, and two empty ones cost the length test alone.
[[gnu::always_inline]] inline bool SameText(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 4) {
    if (n > 16) return std::memcmp(p, q, n) == 0;
    if (n >= 8) {
      return detail::load8(p) == detail::load8(q) &&
             detail::load8(p + n - 8) == detail::load8(q + n - 8);
    }
    return detail::load4(p) == detail::load4(q) &&
           detail::load4(p + n - 4) == detail::load4(q + n - 4);
  }
  // 0 to 3 bytes: the first, middle and last cover them all.
  return n == 0 || (p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1]);
}

// Sets s to v. A text of up to 16 bytes (the labels and names of
// controls, mostly) is copied inline: over what s holds when it is no
// longer, its end then set by an erase (inline too, where assign is a call
// into the library), else into the storage s has when it fits. v may lie in
// s itself. Anything longer, or a text that needs more storage, takes
// std::string::assign.
[[gnu::always_inline]] inline void AssignText(std::string& s, std::string_view v) {
  const size_t n = v.size();
  if (n > 16) [[unlikely]] {
    s.assign(v);
  } else if (n <= s.size()) {
    detail::copyShort(s.data(), v.data(), n);
    s.erase(n);
  } else if (n <= s.capacity()) {
    const char* q = v.data();
    s.resize_and_overwrite(n, [q](char* p, size_t m) {
      detail::copyShort(p, q, m);
      return m;
    });
  } else {
    s.assign(v);
  }
}

}  // namespace support
