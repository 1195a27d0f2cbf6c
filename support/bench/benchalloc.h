// For benchmarks only: include from exactly one source file of a benchmark
// binary. Replaces the global allocation functions with counting ones so a
// benchmark can report how many allocations its steady state makes.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace support::bench {
inline std::atomic<long> allocations{0};
}  // namespace support::bench

#if !defined(__SANITIZE_ADDRESS__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  support::bench::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
#endif
