#pragma once

// Hand-overs between test threads with bounded waits. Tests use these rather
// than std::latch, std::barrier or std::atomic's wait: in the Windows build's
// C++ library those can lose a wake-up (the notice takes no lock that the
// waiter holds from its look at the value to its sleep), and the waiter then
// sleeps for good.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace support::testutil {

// A gate that stays open once opened.
class Gate {
 public:
  void open() {
    {
      std::scoped_lock lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // True once the gate is open; false when it stayed shut for the limit.
  bool wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A meeting point for `count` threads, round after round: each arrives and
// waits until all of the round have.
class StartLine {
 public:
  explicit StartLine(int count) : count_(count) {}
  // True once every thread of this round has arrived; false after the limit.
  bool arriveAndWait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mu_);
    const unsigned long round = round_;
    if (++arrived_ == count_) {
      arrived_ = 0;
      ++round_;
      lock.unlock();
      cv_.notify_all();
      return true;
    }
    return cv_.wait_for(lock, limit, [&] { return round_ != round; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  const int count_;
  int arrived_ = 0;
  unsigned long round_ = 0;
};

}  // namespace support::testutil
