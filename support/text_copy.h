// Copying a short text into a string that keeps its storage.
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

}  // namespace detail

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
