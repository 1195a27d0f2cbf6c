// For benchmarks only: the allocation counter every benchmark binary shares.
// Benchmarks link support/bench (kavri_package does it for every BENCH), whose
// benchalloc.cpp replaces the global allocation functions with counting ones,
// so a benchmark can report how many allocations its steady state makes:
//
//   const long before = support::bench::allocations.load();
//   ... the measured work ...
//   state.counters["allocs"] = support::bench::allocations.load() - before;
//
// Under AddressSanitizer the replacement is left out (the sanitizer owns the
// allocator) and the counter stays 0.
#pragma once

#include <atomic>

namespace support::bench {
extern std::atomic<long> allocations;
}  // namespace support::bench
