// For benchmarks only: CPU time of the calling thread, for figures that must
// not count other threads' work (an importer's own, beside a background index
// build), and of the whole process.
#pragma once

#include <ctime>

namespace support::bench {

#ifndef _WIN32
// The CPU time of a clock in milliseconds; 0 where it cannot be read.
inline double CpuMs(clockid_t clock) {
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The calling thread's.
inline double ThreadCpuMs() { return CpuMs(CLOCK_THREAD_CPUTIME_ID); }

// Every thread's of the process (an importer's and the index build's).
inline double ProcessCpuMs() { return CpuMs(CLOCK_PROCESS_CPUTIME_ID); }
#else
// Not read on Windows: 0.
inline double ThreadCpuMs() { return 0; }
inline double ProcessCpuMs() { return 0; }
#endif

}  // namespace support::bench
