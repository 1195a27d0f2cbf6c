// How many bytes this process has read so far, for tests that show a reader
// stops early (Linux's /proc/self/io "rchar": every read call counts, from
// files, pipes and sockets alike, so measure around the one step).
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace support::testutil {

// None where the system does not tell.
inline std::optional<uint64_t> BytesReadByProcess() {
#ifdef __linux__
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "rchar:") return value;
  }
#endif
  return std::nullopt;
}

}  // namespace support::testutil
