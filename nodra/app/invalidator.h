// Invalidator: a window's cross-thread queue of functions that run on the
// user-interface thread right before the window's next wake-driven repaint,
// and the Waker that asks for that repaint.
//
// It is closed until its window starts opening, open while the window lives
// and closed for good once the window closed or failed to open; a closed or
// full queue refuses functions.
//
// Threading: Post, Invalidate and Waker may be called from any thread;
// runPending on the user-interface thread. `mu_` is never held while a posted
// function runs, and is released before the Waker is woken.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "nodra/internal/platform/waker.h"

namespace nodra::app {

class Invalidator {
 public:
  static constexpr size_t kMaxPending = 256;

  Invalidator() : waker_(std::make_shared<platform::Waker>()) {}

  const std::shared_ptr<platform::Waker>& Waker() const { return waker_; }

  // Queues fn for the next repaint; false when it will not run.
  bool Post(std::function<void()> fn) {
    if (!fn) return false;
    {
      std::scoped_lock lock(mu_);
      if (!open_ || pending_.size() >= kMaxPending) return false;
      pending_.push_back(std::move(fn));
    }
    waker_->WakeFor(platform::kReasonInvalidate);
    return true;
  }
  // Asks for a repaint.
  void Invalidate() { waker_->WakeFor(platform::kReasonInvalidate); }

  void open() {
    std::scoped_lock lock(mu_);
    if (!closed_for_good_) open_ = true;
  }
  void close() {
    std::scoped_lock lock(mu_);
    open_ = false;
    closed_for_good_ = true;
    pending_.clear();
  }
  bool isOpen() const {
    std::scoped_lock lock(mu_);
    return open_;
  }
  // Runs the queued functions in order (user-interface thread).
  void runPending() {
    std::vector<std::function<void()>> run;
    {
      std::scoped_lock lock(mu_);
      run.swap(pending_);
    }
    for (auto& fn : run) fn();
  }

 private:
  std::shared_ptr<platform::Waker> waker_;
  mutable std::mutex mu_;
  bool open_ = false;
  bool closed_for_good_ = false;
  std::vector<std::function<void()>> pending_;
};

}  // namespace nodra::app
