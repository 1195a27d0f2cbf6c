// Channel<T>: a FIFO queue between threads, and Signal: a one-slot wake-up.
//
// Channel follows Go's channel rules where they make sense for a queue:
// values come out in the order they went in; Close() ends sending, and
// receivers first drain what is queued, then see the channel as closed.
// A capacity of 0 means unbounded; with a capacity, Send waits for room.
// Sending on a closed channel drops the value and returns false.
//
// Every blocking call can be ended by a std::stop_token and the *Until forms by
// a deadline on the steady clock. A receive that returns no value says only
// that nothing came: the caller tells closed (Closed()) from stopped
// (stop_requested()) and timed out (neither) when it needs to.
//
// Locking: each object has one mutex guarding its state; it is never held
// while user code runs (T's move constructor aside).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace support {

template <class T>
class Channel {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  explicit Channel(size_t capacity = 0) : capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues value, waiting while a bounded channel is full. False when the
  // channel is closed (before or while waiting) or stop is requested.
  bool Send(T value, std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    if (capacity_ != 0) {
      auto room = [&] { return closed_ || queue_.size() < capacity_; };
      if (!not_full_.wait(lock, stop, room)) return false;
    }
    return PushLocked(std::move(value), lock);
  }

  // Queues value when there is room now; false when full or closed.
  bool TrySend(T value) {
    std::unique_lock lock(mu_);
    if (capacity_ != 0 && queue_.size() >= capacity_) return false;
    return PushLocked(std::move(value), lock);
  }

  // The oldest value, waiting until one arrives. Nothing when the channel is
  // closed and empty, or stop is requested.
  std::optional<T> Receive(std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    if (!not_empty_.wait(lock, stop, [&] { return closed_ || !queue_.empty(); })) return {};
    return PopLocked(lock);
  }

  // As Receive, also giving up at deadline.
  std::optional<T> ReceiveUntil(Deadline deadline, std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    if (!not_empty_.wait_until(lock, stop, deadline, [&] { return closed_ || !queue_.empty(); })) {
      return {};
    }
    return PopLocked(lock);
  }

  template <class Rep, class Period>
  std::optional<T> ReceiveFor(std::chrono::duration<Rep, Period> timeout,
                              std::stop_token stop = {}) {
    return ReceiveUntil(std::chrono::steady_clock::now() + timeout, std::move(stop));
  }

  // The oldest value when one is queued now.
  std::optional<T> TryReceive() {
    std::unique_lock lock(mu_);
    return PopLocked(lock);
  }

  // Ends sending and wakes every waiter. Queued values can still be received.
  // Closing twice is harmless.
  void Close() {
    {
      std::scoped_lock lock(mu_);
      closed_ = true;
    }
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  bool Closed() const {
    std::scoped_lock lock(mu_);
    return closed_;
  }

  size_t Size() const {
    std::scoped_lock lock(mu_);
    return queue_.size();
  }

  size_t Capacity() const { return capacity_; }

 private:
  bool PushLocked(T&& value, std::unique_lock<std::mutex>& lock) {
    if (closed_) return false;
    queue_.push_back(std::move(value));
    lock.unlock();
    not_empty_.notify_one();
    return true;
  }

  std::optional<T> PopLocked(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty()) return {};
    std::optional<T> value(std::move(queue_.front()));
    queue_.pop_front();
    lock.unlock();
    if (capacity_ != 0) not_full_.notify_one();
    return value;
  }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable_any not_empty_;
  std::condition_variable_any not_full_;
  std::deque<T> queue_;
  bool closed_ = false;
};

// A one-slot wake-up: Notify marks it pending (many notifications before a
// wait coalesce into one) and never blocks; a wait consumes the mark.
class Signal {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  void Notify() {
    {
      std::scoped_lock lock(mu_);
      pending_ = true;
    }
    cv_.notify_one();
  }

  // Waits for a notification and consumes it. False when stop is requested
  // first (a pending notification is then left in place).
  bool Wait(std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    if (!cv_.wait(lock, stop, [&] { return pending_; })) return false;
    pending_ = false;
    return true;
  }

  // As Wait, also giving up at deadline.
  bool WaitUntil(Deadline deadline, std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_until(lock, stop, deadline, [&] { return pending_; })) return false;
    pending_ = false;
    return true;
  }

  template <class Rep, class Period>
  bool WaitFor(std::chrono::duration<Rep, Period> timeout, std::stop_token stop = {}) {
    return WaitUntil(std::chrono::steady_clock::now() + timeout, std::move(stop));
  }

  // Consumes a pending notification without waiting; false when none.
  bool TryConsume() {
    std::scoped_lock lock(mu_);
    const bool was = pending_;
    pending_ = false;
    return was;
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool pending_ = false;
};

}  // namespace support
