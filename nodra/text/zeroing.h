// Buffers that never hand text back to the heap unerased.
//
// Every buffer of the text model that holds text (leaves, scratch, rune lists of
// the history and of compositions, the cached string) uses ZeroingAllocator: a
// block is overwritten with zeros over its whole capacity before it is freed, so
// text that a field held (a password, say) does not linger in freed memory after
// an edit, a reallocation or Wipe. SecureZero is a zeroing the optimiser cannot
// drop as a dead store.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace nodra::text {

// Overwrites n bytes at p with zeros; never elided by the optimiser.
inline void SecureZero(void* p, size_t n) {
  if (p == nullptr || n == 0) return;
  std::memset(p, 0, n);
  // The empty asm takes p and clobbers memory, so the compiler must assume the
  // zeros are read and cannot remove the memset.
  asm volatile("" : : "r"(p) : "memory");
}

// Test hook: when set, a released block is zeroed and then handed to the hook,
// which owns it from then on (tests keep such blocks to inspect them, and free
// them with ::operator delete). Not thread-safe; set only in tests.
using ZeroingReleaseHook = void (*)(void* p, size_t bytes);
inline ZeroingReleaseHook zeroing_release_hook_for_test = nullptr;

template <class T>
struct ZeroingAllocator {
  using value_type = T;
  ZeroingAllocator() noexcept = default;
  template <class U>
  ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}

  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n) noexcept {
    SecureZero(p, n * sizeof(T));
    if (zeroing_release_hook_for_test != nullptr) {
      zeroing_release_hook_for_test(p, n * sizeof(T));
      return;
    }
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const ZeroingAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using ZeroingVector = std::vector<T, ZeroingAllocator<T>>;

// A list of runes (code points).
using RuneList = ZeroingVector<char32_t>;
// Raw UTF-8 bytes.
using ByteBuffer = ZeroingVector<char>;
// UTF-8 text in a zeroing buffer.
using TextString = std::basic_string<char, std::char_traits<char>, ZeroingAllocator<char>>;

// Zeros every element slot of v up to its capacity (spare slots included) and
// empties it; the storage stays for reuse.
template <class T>
void ZeroAll(ZeroingVector<T>& v) {
  static_assert(std::is_trivially_copyable_v<T>);
  v.resize(v.capacity());
  SecureZero(v.data(), v.size() * sizeof(T));
  v.clear();
}

// Zeros a string's whole buffer, the in-object small-string buffer included, and
// empties it.
inline void ZeroAll(TextString& s) {
  s.resize(s.capacity());
  SecureZero(s.data(), s.size());
  s.clear();
}

}  // namespace nodra::text
