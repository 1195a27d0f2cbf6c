// The generated table behind T (tables.cpp, made by tools/i18n/gen_tables.py
// from texts.txt) and the hash both of them use. Package-private.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "internal/i18n/i18n.h"

namespace kavri::i18n::internal {

inline constexpr size_t kRowCount = 924;
inline constexpr size_t kSlotCount = 4096;  // a power of two

extern const Row kRows[kRowCount];
// Open addressing with linear probing from Hash(key) % kSlotCount; each slot
// holds a row index + 1, or 0 when empty.
extern const uint16_t kSlots[kSlotCount];

// Eight bytes at a time, multiply and fold; the generator computes the same.
inline uint64_t Hash(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  // The last 0 to 7 bytes with fixed-size loads (no call to memcpy): from 4
  // on, the first and the last four (they may overlap); below, the first,
  // middle and last byte.
  const char* q = p + i;
  const size_t r = n - i;
  uint64_t w = 0;
  if (r >= 4) {
    uint32_t a, b;
    std::memcpy(&a, q, 4);
    std::memcpy(&b, q + r - 4, 4);
    w = a | (uint64_t{b} << 32);
  } else if (r > 0) {
    w = uint64_t{static_cast<uint8_t>(q[0])} | uint64_t{static_cast<uint8_t>(q[r / 2])} << 8 |
        uint64_t{static_cast<uint8_t>(q[r - 1])} << 16;
  }
  h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  return h;
}

// The row of the key, or null.
inline const Row* Find(std::string_view key) {
  size_t at = Hash(key) & (kSlotCount - 1);
  for (;;) {
    const uint16_t slot = kSlots[at];
    if (slot == 0) return nullptr;
    const Row& row = kRows[slot - 1];
    if (row.key == key) return &row;
    at = (at + 1) & (kSlotCount - 1);
  }
}

}  // namespace kavri::i18n::internal
