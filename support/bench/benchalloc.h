// For benchmarks only: the allocation counters every benchmark binary shares.
// Benchmarks link support/bench (kavri_package does it for every BENCH), whose
// benchalloc.cpp replaces the global allocation functions with counting ones,
// so a benchmark can report how many allocations its steady state makes:
//
//   const long before = support::bench::allocations.load();
//   ... the measured work ...
//   state.counters["allocs"] = support::bench::allocations.load() - before;
//
// and how much heap a piece of work keeps (liveBytes: the usable bytes of
// every block the C allocator has handed out and not yet taken back, those
// of operator new and of C libraries such as SQLite alike):
//
//   const long long before = support::bench::liveBytes.load();
//   ... the work, whose results stay alive ...
//   state.counters["live_kb"] = (support::bench::liveBytes.load() - before) / 1024.0;
//
// allocations counts operator new calls; liveBytes is kept with the GNU C
// library only (it replaces malloc and its kin there; elsewhere it stays 0).
// Under AddressSanitizer both replacements are left out (the sanitizer owns
// the allocator) and both counters stay 0.
#pragma once

#include <atomic>

namespace support::bench {
extern std::atomic<long> allocations;
extern std::atomic<long long> liveBytes;
}  // namespace support::bench
