// A bounded cache of shaped lines, keyed by text, font size and weight: a
// window-TinyLFU cache. New lines enter a recency window; when the window is
// full its oldest line competes for a place in the main area (probation and
// protected queues) against the probation queue's least recently used line,
// and a count-min sketch of recent lookups decides which of the two stays.
// Every value the cache gives up (evicted, replaced by Put, or dropped by
// Clear) is handed to the release callback exactly once.
//
// All entries live in one slot array allocated at construction; the queues,
// the free list and the index link slots by number, so steady operation
// allocates only the copy of a new key's text.
//
// Locking: none. A Cache must be used by one thread at a time (its owner
// locks around every call). The release callback must not call back into the
// same cache.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nodra::textcache {

// What a caller looks up. The text is only read during the call.
struct Key {
  std::string_view Text;
  float Size = 0;
  float Weight = 0;
};

namespace detail {

inline uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

// Seeded 64-bit hash of a stored key: the text bytes and both bit patterns.
inline uint64_t HashKey(uint64_t seed, std::string_view text, uint32_t size, uint32_t weight) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = seed ^ (static_cast<uint64_t>(text.size()) * kMul);
  const char* p = text.data();
  size_t n = text.size();
  while (n >= 8) {
    uint64_t k;
    std::memcpy(&k, p, 8);
    h = (std::rotl(h ^ Mix(k), 29) * kMul) + 0x52DCE729ull;
    p += 8;
    n -= 8;
  }
  uint64_t tail = 0;
  if (n > 0) std::memcpy(&tail, p, n);
  h = (std::rotl(h ^ Mix(tail ^ (static_cast<uint64_t>(n) << 56)), 29) * kMul);
  h ^= Mix((static_cast<uint64_t>(size) << 32) | weight);
  return Mix(h);
}

inline uint32_t FloatBits(float f) {
  if (f == 0) f = 0;  // negative zero counts as positive zero
  return std::bit_cast<uint32_t>(f);
}

}  // namespace detail

template <typename V>
class CacheTestPeer;

template <typename V>
class Cache {
 public:
  using Release = std::function<void(V)>;

  // limit below 1 counts as 1. release may be empty.
  explicit Cache(int64_t limit, Release release = {})
      : limit_(limit < 1 ? 1 : limit), release_(std::move(release)) {
    entries_.resize(static_cast<size_t>(2 * limit_ + 1));
    size_t cap = 4;
    while (cap < static_cast<size_t>(4 * limit_)) cap <<= 1;
    index_.assign(cap, 0);
    index_mask_ = cap - 1;
    ResetFree();
    std::random_device rd;
    seed_ = (static_cast<uint64_t>(rd()) << 32) ^ rd() ^
            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));
  }

  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // The cached value for key, or nullptr. The value stays owned by the
  // cache: the pointer is valid until the next Put or Clear.
  const V* Get(const Key& key) {
    const uint32_t size = detail::FloatBits(key.Size);
    const uint32_t weight = detail::FloatBits(key.Weight);
    const uint64_t h = detail::HashKey(seed_, key.Text, size, weight);
    const int32_t slot = Find(h, key.Text, size, weight);
    if (slot == 0) {
      if (admission_) sketch_.Record(h);
      return nullptr;
    }
    Entry& e = entries_[static_cast<size_t>(slot)];
    if (admission_) {
      sketch_.Record(e.hash);
      e.epoch = sketch_.epoch;
    }
    Touch(slot);
    return &*e.value;
  }

  // Caches value under key; an existing value for the key is released.
  void Put(const Key& key, V value) {
    const uint32_t size = detail::FloatBits(key.Size);
    const uint32_t weight = detail::FloatBits(key.Weight);
    const uint64_t h = detail::HashKey(seed_, key.Text, size, weight);
    if (const int32_t slot = Find(h, key.Text, size, weight); slot != 0) {
      Entry& e = entries_[static_cast<size_t>(slot)];
      if (release_) release_(std::move(*e.value));
      e.value = std::move(value);
      e.epoch = sketch_.epoch;
      Touch(slot);
      return;
    }
    if (window_.length == limit_) {
      const int32_t candidate = window_.tail;
      if (main_.length + protected_.length < limit_) {
        Admit(candidate);
      } else {
        if (!admission_) {
          if (sketch_.width == 0) sketch_.Make(limit_);
          admission_ = true;
          sketch_.Record(h);
        }
        const int32_t victim = main_.tail;
        if (Score(victim) < Score(candidate)) {
          Evict(victim);
          Admit(candidate);
        } else {
          Evict(candidate);
        }
      }
    }
    const int32_t slot = free_;
    Entry& e = entries_[static_cast<size_t>(slot)];
    free_ = e.next;
    e.text.assign(key.Text);
    e.size = size;
    e.weight = weight;
    e.value = std::move(value);
    e.hash = h;
    e.prev = e.next = 0;
    e.window = true;
    e.is_protected = false;
    e.epoch = sketch_.epoch;
    PushFront(window_, slot);
    IndexInsert(slot);
    ++len_;
  }

  // Releases every cached value and empties the cache; admission turns off
  // until both areas fill again.
  void Clear() {
    for (size_t i = 1; i < entries_.size(); ++i) {
      Entry& e = entries_[i];
      if (e.value.has_value() && release_) release_(std::move(*e.value));
      ClearSlot(e);
    }
    std::fill(index_.begin(), index_.end(), 0);
    window_ = main_ = protected_ = Queue{};
    ResetFree();
    sketch_.Clear();
    admission_ = false;
    len_ = 0;
  }

  // Number of cached entries.
  int64_t Len() const { return len_; }

 private:
  friend class CacheTestPeer<V>;

  struct Entry {
    std::string text;
    uint32_t size = 0;
    uint32_t weight = 0;
    std::optional<V> value;
    uint64_t hash = 0;
    int32_t prev = 0;
    int32_t next = 0;
    bool window = false;
    bool is_protected = false;
    uint32_t epoch = 0;
  };

  struct Queue {
    int32_t head = 0;
    int32_t tail = 0;
    int64_t length = 0;
  };

  // Count-min sketch of four rows of 4-bit counters (one byte each).
  struct Sketch {
    std::vector<uint8_t> counters;
    size_t width = 0;
    size_t mask = 0;
    int64_t requests = 0;
    int64_t period = 0;
    uint32_t epoch = 0;

    void Make(int64_t limit) {
      width = 1;
      while (width < static_cast<size_t>(2 * limit)) width <<= 1;
      mask = width - 1;
      counters.assign(4 * width, 0);
      period = 20 * limit;
      requests = 0;
      epoch = 0;
    }

    void Record(uint64_t h) {
      for (size_t i = 0; i < 4; ++i) {
        uint8_t& c = counters[i * width + ((h >> (16 * i)) & mask)];
        if (c < 15) ++c;
      }
      if (++requests == period) {
        for (uint8_t& c : counters) c >>= 1;
        requests = 0;
        ++epoch;
      }
    }

    uint8_t Estimate(uint64_t h) const {
      uint8_t m = 15;
      for (size_t i = 0; i < 4; ++i)
        m = std::min(m, counters[i * width + ((h >> (16 * i)) & mask)]);
      return m;
    }

    void Clear() {
      std::fill(counters.begin(), counters.end(), 0);
      requests = 0;
      epoch = 0;
    }
  };

  int64_t ProtectedCapacity() const { return 4 * limit_ / 5; }

  int Score(int32_t slot) const {
    const Entry& e = entries_[static_cast<size_t>(slot)];
    if (sketch_.width == 0 || static_cast<uint32_t>(sketch_.epoch - e.epoch) >= 4) return 0;
    return sketch_.Estimate(e.hash);
  }

  Queue& QueueOf(const Entry& e) {
    if (e.window) return window_;
    return e.is_protected ? protected_ : main_;
  }

  void PushFront(Queue& q, int32_t slot) {
    Entry& e = entries_[static_cast<size_t>(slot)];
    e.prev = 0;
    e.next = q.head;
    if (q.head != 0) entries_[static_cast<size_t>(q.head)].prev = slot;
    q.head = slot;
    if (q.tail == 0) q.tail = slot;
    ++q.length;
  }

  void Remove(Queue& q, int32_t slot) {
    Entry& e = entries_[static_cast<size_t>(slot)];
    if (e.prev != 0) {
      entries_[static_cast<size_t>(e.prev)].next = e.next;
    } else {
      q.head = e.next;
    }
    if (e.next != 0) {
      entries_[static_cast<size_t>(e.next)].prev = e.prev;
    } else {
      q.tail = e.prev;
    }
    e.prev = e.next = 0;
    --q.length;
  }

  void Touch(int32_t slot) {
    Entry& e = entries_[static_cast<size_t>(slot)];
    if (e.window || e.is_protected) {
      Queue& q = QueueOf(e);
      if (q.head != slot) {
        Remove(q, slot);
        PushFront(q, slot);
      }
      return;
    }
    if (ProtectedCapacity() > 0) {
      Remove(main_, slot);
      if (protected_.length >= ProtectedCapacity()) {
        const int32_t demoted = protected_.tail;
        Remove(protected_, demoted);
        entries_[static_cast<size_t>(demoted)].is_protected = false;
        PushFront(main_, demoted);
      }
      e.is_protected = true;
      PushFront(protected_, slot);
      return;
    }
    if (main_.head != slot) {
      Remove(main_, slot);
      PushFront(main_, slot);
    }
  }

  // Window to probation.
  void Admit(int32_t slot) {
    Remove(window_, slot);
    entries_[static_cast<size_t>(slot)].window = false;
    PushFront(main_, slot);
  }

  void Evict(int32_t slot) {
    Entry& e = entries_[static_cast<size_t>(slot)];
    Remove(QueueOf(e), slot);
    IndexErase(slot);
    --len_;
    V value = std::move(*e.value);
    ClearSlot(e);
    e.next = free_;
    free_ = slot;
    if (release_) release_(std::move(value));
  }

  // Empties a slot, keeping the capacity of its text for the next key.
  static void ClearSlot(Entry& e) {
    e.text.clear();
    e.value.reset();
    e.size = e.weight = 0;
    e.hash = 0;
    e.prev = e.next = 0;
    e.window = e.is_protected = false;
    e.epoch = 0;
  }

  void ResetFree() {
    const auto n = static_cast<int32_t>(entries_.size());
    for (int32_t i = 1; i < n; ++i) entries_[static_cast<size_t>(i)].next = i + 1 < n ? i + 1 : 0;
    free_ = n > 1 ? 1 : 0;
  }

  // ---- Index: open addressing with linear probing over slot numbers.

  int32_t Find(uint64_t h, std::string_view text, uint32_t size, uint32_t weight) const {
    for (size_t i = h & index_mask_;; i = (i + 1) & index_mask_) {
      const int32_t slot = index_[i];
      if (slot == 0) return 0;
      const Entry& e = entries_[static_cast<size_t>(slot)];
      if (e.hash == h && e.size == size && e.weight == weight && e.text == text) return slot;
    }
  }

  void IndexInsert(int32_t slot) {
    size_t i = entries_[static_cast<size_t>(slot)].hash & index_mask_;
    while (index_[i] != 0) i = (i + 1) & index_mask_;
    index_[i] = slot;
  }

  // Removes slot from the index, shifting later members of its probe chain
  // back so that lookups need no tombstones.
  void IndexErase(int32_t slot) {
    size_t i = entries_[static_cast<size_t>(slot)].hash & index_mask_;
    while (index_[i] != slot) i = (i + 1) & index_mask_;
    for (;;) {
      index_[i] = 0;
      size_t j = i;
      for (;;) {
        j = (j + 1) & index_mask_;
        if (index_[j] == 0) return;
        const size_t home = entries_[static_cast<size_t>(index_[j])].hash & index_mask_;
        // Stays when its home lies cyclically in (i, j].
        const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (!stays) break;
      }
      index_[i] = index_[j];
      i = j;
    }
  }

  std::vector<int32_t> index_;
  size_t index_mask_ = 0;
  std::vector<Entry> entries_;
  Queue window_;
  Queue main_;
  Queue protected_;
  int32_t free_ = 0;
  int64_t limit_;
  Release release_;
  uint64_t seed_ = 0;
  Sketch sketch_;
  bool admission_ = false;
  int64_t len_ = 0;
};

}  // namespace nodra::textcache
