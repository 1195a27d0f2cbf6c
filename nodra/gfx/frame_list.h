// FrameList: the list type of every per-frame record list of the canvas.
//
// A frame list keeps the slots it has once constructed: clear() only sets the
// length to 0, and Next() hands out the next slot as it was left, so a record
// assigned field by field into it reuses the storage of its strings. Slots
// past the length therefore still hold what earlier frames put there (bitmaps,
// strings, callbacks) until Release lets go of them (ReleaseSlot); the canvas
// does that only in its trim and rewind steps.
//
// Views (span(), operator[], iterators) stay valid until the list next grows,
// is released or is shrunk. Not thread-safe; one owner.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <span>
#include <utility>
#include <vector>

namespace nodra::gfx {

// What Release does to one slot: it empties it and lets go of its storage.
// It builds the empty value in place of the old one rather than assigning
// it: assigning an empty string (or a record holding one) keeps the old
// string's heap storage. A record type whose held resources are a few of its
// fields overloads this beside it to let go of those alone, which costs far
// less than building an empty record: a slot is only read again once Next
// hands it out, and its taker assigns every field.
template <class T>
void ReleaseSlot(T& slot) {
  if constexpr (std::is_nothrow_default_constructible_v<T>) {
    std::destroy_at(&slot);
    std::construct_at(&slot);
  } else {
    T empty{};
    std::swap(slot, empty);  // the old storage goes with `empty`
  }
}

template <class T>
class FrameList {
 public:
  size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  // Slots the storage has room for without growing.
  size_t capacity() const { return slots_.capacity(); }
  void reserve(size_t n) { slots_.reserve(n); }
  // Room for n slots: storage of exactly n the first time (a list sized by
  // its first frame), at least twice the old storage when it grows later, so
  // that growth stays amortised. Never shrinks.
  void ReserveFor(size_t n) {
    if (slots_.capacity() < n) slots_.reserve(std::max(n, 2 * slots_.capacity()));
  }

  T& operator[](size_t i) { return slots_[i]; }
  const T& operator[](size_t i) const { return slots_[i]; }
  T& back() { return slots_[len_ - 1]; }
  const T& back() const { return slots_[len_ - 1]; }
  T* begin() { return slots_.data(); }
  T* end() { return slots_.data() + len_; }
  const T* begin() const { return slots_.data(); }
  const T* end() const { return slots_.data() + len_; }
  std::span<T> span() { return {slots_.data(), len_}; }
  std::span<const T> span() const { return {slots_.data(), len_}; }

  // The next slot, holding whatever an earlier frame left in it (or a
  // default value when it is new). The caller assigns every field.
  T& Next() {
    if (len_ == slots_.size()) [[unlikely]]
      grow();
    return slots_[len_++];
  }
  // Next's slot when the storage has it already, else null: for a caller
  // whose common path makes no call.
  T* TryNext() {
    if (len_ == slots_.size()) [[unlikely]]
      return nullptr;
    return &slots_[len_++];
  }
  void push_back(const T& v) { Next() = v; }
  void push_back(T&& v) { Next() = std::move(v); }
  void pop_back() {
    if (len_ > 0) --len_;
  }

  // Sets the length to 0; the slots keep their contents and storage.
  void clear() { len_ = 0; }
  // Cuts the length to n when it is longer.
  void Truncate(size_t n) { len_ = std::min(len_, n); }
  // The slots the storage holds, in use or not.
  size_t Slots() const { return slots_.size(); }
  // Takes the slots up to n back into use as they were left (n at most
  // Slots()); a shorter n changes nothing.
  void Regain(size_t n) { len_ = std::max(len_, std::min(n, slots_.size())); }
  // The same for an n the caller knows to lie between the length and
  // Slots() (a repeat, which checked both): no clamping.
  void RegainChecked(size_t n) { len_ = n; }

  // Lets the slots from..to (clamped to the slots that exist, never below
  // the length) go of what they hold (ReleaseSlot: empty values unless
  // their type says otherwise).
  void Release(size_t from, size_t to) {
    from = std::max(from, len_);
    to = std::min(to, slots_.size());
    for (size_t i = from; i < to; ++i) ReleaseSlot(slots_[i]);
  }

  // After a peak: storage above 4096 slots and more than four times the
  // length moves to storage of exactly max(64, 2 x length), keeping the
  // entries. Slots past the length are dropped with the old storage.
  void Shrink() { ShrinkTo(len_); }
  // The same rule over a length of its own (at least the list's), for a
  // list that stands for more entries than it holds.
  void ShrinkTo(size_t length) {
    length = std::max(length, len_);
    if (slots_.capacity() <= 4096 || slots_.capacity() <= 4 * length) return;
    std::vector<T> fresh;
    fresh.reserve(std::max<size_t>(64, 2 * length));
    for (size_t i = 0; i < len_; ++i) fresh.push_back(std::move(slots_[i]));
    slots_.swap(fresh);
  }

  // Storage of exactly the slots there are, each kept with what it holds:
  // for a list whose first frame grew it slot by slot (by doubling), so
  // that the room it never filled is not kept for the list's life. Later
  // growth doubles again from there.
  void FitSlots() {
    if (slots_.capacity() > slots_.size()) slots_.shrink_to_fit();
  }

  // The page arena's rule, which also weighs the bytes: when the storage
  // holds more than 4096 slots or more than 64 KiB, and more than four times
  // the length, the target is max(64, 2 x length); the entries move to
  // storage of exactly the target only when the storage is at least twice
  // the target. Slots past the length are dropped with the old storage.
  void ShrinkFlexCapacity() {
    const size_t c = slots_.capacity();
    if (c <= 4096 && c * sizeof(T) <= 65536) return;
    if (4 * len_ >= c) return;
    const size_t target = std::max<size_t>(64, 2 * len_);
    if (c < 2 * target) return;
    std::vector<T> fresh;
    fresh.reserve(target);
    for (size_t i = 0; i < len_; ++i) fresh.push_back(std::move(slots_[i]));
    slots_.swap(fresh);
  }

  void swap(FrameList& other) noexcept {
    slots_.swap(other.slots_);
    std::swap(len_, other.len_);
  }

 private:
  [[gnu::noinline]] void grow() { slots_.emplace_back(); }

  std::vector<T> slots_;  // every slot here is constructed
  size_t len_ = 0;
};

// The same shrink rule for scratch vectors that are not frame lists.
template <class T>
void ShrinkVector(std::vector<T>& v) {
  if (v.capacity() <= 4096 || v.capacity() <= 4 * v.size()) return;
  std::vector<T> fresh;
  fresh.reserve(std::max<size_t>(64, 2 * v.size()));
  for (size_t i = 0; i < v.size(); ++i) fresh.push_back(std::move(v[i]));  // also vector<bool>
  v.swap(fresh);
}

}  // namespace nodra::gfx
