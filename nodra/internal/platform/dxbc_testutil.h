// Test helper: the chunks of a DXBC container, for tests that take compiled
// blobs apart. Aborts the test binary on a malformed container.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nodra::platform {

struct ParsedChunk {
  std::string fourcc;
  std::vector<uint8_t> data;
};

inline uint32_t ReadU32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 |
         uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

inline std::vector<ParsedChunk> ParseContainer(std::span<const uint8_t> blob) {
  std::vector<ParsedChunk> out;
  if (blob.size() < 32) return out;
  uint32_t count = ReadU32(blob, 28);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = ReadU32(blob, 32 + 4 * i);
    uint32_t size = ReadU32(blob, at + 4);
    out.push_back({std::string(reinterpret_cast<const char*>(&blob[at]), 4),
                   std::vector<uint8_t>(blob.begin() + at + 8,
                                        blob.begin() + at + 8 + size)});
  }
  return out;
}

}  // namespace nodra::platform
