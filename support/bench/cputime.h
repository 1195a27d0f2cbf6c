// For benchmarks only: the CPU time of the calling thread, for figures that
// must not count other threads' work (an importer's own, beside a
// background index build).
#pragma once

#include <ctime>

namespace support::bench {

// In milliseconds; 0 where it cannot be read (Windows).
inline double ThreadCpuMs() {
#ifndef _WIN32
  timespec t{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  }
#endif
  return 0;
}

}  // namespace support::bench
