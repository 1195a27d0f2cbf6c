// The allocation counter of support/testutil/allocations.h: it replaces the
// program's operator new, so it lives in a library of its own that only the
// test programs asking for it link.
#include "support/testutil/allocations.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCounted = false;
#else
constexpr bool kCounted = true;
#endif

std::atomic<long> g_allocations{0};

}  // namespace

namespace support::testutil {

bool AllocationsCounted() { return kCounted; }

long Allocations() { return g_allocations.load(std::memory_order_relaxed); }

}  // namespace support::testutil

#if !defined(__SANITIZE_ADDRESS__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif
