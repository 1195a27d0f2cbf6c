// Named live-object counters: a type that wants its leaks visible acquires
// its counter when an object comes alive and releases it when it goes. Every
// counter ever made lives for the whole process, in one list in creation
// order.
//
// Threading: every function may be called from any thread; counts are atomic
// and the list has its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace nodra::leaks {

class Counter {
 public:
  explicit Counter(std::string name) : name_(std::move(name)) {}
  Counter(const Counter&) = delete;
  Counter& operator=(const Counter&) = delete;

  void Acquire() { live_.fetch_add(1, std::memory_order_relaxed); }
  void Release() { live_.fetch_sub(1, std::memory_order_relaxed); }
  int64_t Live() const { return live_.load(std::memory_order_relaxed); }
  const std::string& Name() const { return name_; }

 private:
  const std::string name_;
  std::atomic<int64_t> live_{0};
};

// Makes a counter at 0 and appends it to the process list; it is never freed.
Counter* New(std::string name);

// Every counter made so far, in creation order.
std::vector<Counter*> All();

}  // namespace nodra::leaks
