#include "support/bench/benchalloc.h"

#include <cstdlib>
#include <new>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>

#include <cerrno>
#include <cstddef>
#endif

namespace support::bench {
std::atomic<long> allocations{0};
std::atomic<long long> liveBytes{0};
}  // namespace support::bench

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// The C allocator, counted: each function calls the C library's own one
// (glibc exports them as __libc_*) and adds or takes away the block's usable
// size. The C library allows a program to replace these functions; every
// block, whoever asked for it, then passes through here.
extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);
}

namespace {

void* counted(void* p) {
  if (p) support::bench::liveBytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
  return p;
}

void uncount(void* p) {
  if (p) support::bench::liveBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(size_t n) { return counted(__libc_malloc(n)); }
void free(void* p) {
  uncount(p);
  __libc_free(p);
}
void* calloc(size_t count, size_t n) { return counted(__libc_calloc(count, n)); }
void* realloc(void* p, size_t n) {
  const size_t before = p ? malloc_usable_size(p) : 0;
  void* q = __libc_realloc(p, n);
  // A failed realloc leaves the old block as it was; one to size 0 frees it.
  if (q || n == 0) {
    support::bench::liveBytes.fetch_add(
        static_cast<long long>(q ? malloc_usable_size(q) : 0) - static_cast<long long>(before),
        std::memory_order_relaxed);
  }
  return q;
}
void* memalign(size_t alignment, size_t n) { return counted(__libc_memalign(alignment, n)); }
void* aligned_alloc(size_t alignment, size_t n) { return counted(__libc_memalign(alignment, n)); }
int posix_memalign(void** out, size_t alignment, size_t n) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = counted(__libc_memalign(alignment, n));
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void* valloc(size_t n) { return counted(__libc_valloc(n)); }
void* pvalloc(size_t n) { return counted(__libc_pvalloc(n)); }
}
#endif

#if !defined(__SANITIZE_ADDRESS__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  support::bench::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  support::bench::allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
#endif
