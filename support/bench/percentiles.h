// For benchmarks only: the median and the 99th percentile of per-iteration
// times, reported as the counters "median_us" and "p99_us".
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace support::bench {

// Sorts `us` (microseconds, one per iteration) and sets both counters; none
// when empty.
inline void SetPercentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

}  // namespace support::bench
