// Invalidator: a window's cross-thread queue of functions that run on the
// user-interface thread right before the window's next wake-driven repaint,
// and the Waker that asks for that repaint.
//
// It is closed until its window starts opening (attachPosts), open while the
// window lives and closed for good once the window closed or failed to open
// (closePosts); a closed or full queue (256 waiting) refuses functions.
//
// Threading: Post, Invalidate and Waker may be called from any thread;
// runPosted, closePosts and open on the user-interface thread. `mu_` is never
// held while a posted function runs, and is released before the Waker is
// woken. The batch storage is reused, so a warm queue allocates only what a
// posted function itself needs.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "nodra/window/invalidator.h"

namespace nodra::platform {
class Waker;
}  // namespace nodra::platform

namespace nodra::app {

class Invalidator final : public window::Invalidator {
 public:
  static constexpr size_t kMaxPending = 256;

  // An invalidator with a Waker of its own on the process-wide timer service.
  Invalidator();
  explicit Invalidator(std::shared_ptr<platform::Waker> waker);

  const std::shared_ptr<platform::Waker>& Waker() const { return waker_; }

  // Queues fn for the next repaint; false when it will not run.
  bool Post(std::function<void()> fn);
  // Asks for a repaint.
  void Invalidate() override;

  // The window starts opening: accept posts (never again once closed).
  void open() {
    std::scoped_lock lock(mu_);
    if (!closed_for_good_) open_ = true;
  }
  // The window closed or failed to open: refuse posts, drop the waiting ones
  // and give their storage back.
  void closePosts() {
    std::vector<std::function<void()>> dropped;
    {
      std::scoped_lock lock(mu_);
      open_ = false;
      closed_for_good_ = true;
      dropped.swap(posts_);
    }
  }
  bool isOpen() const {
    std::scoped_lock lock(mu_);
    return open_;
  }
  // Runs the waiting functions in posting order, stopping at the first one
  // found after the queue closed; returns whether the queue is still open.
  bool runPosted() {
    {
      std::scoped_lock lock(mu_);
      if (!open_) return false;
      running_.swap(posts_);
    }
    for (auto& fn : running_) {
      if (!isOpen()) break;
      fn();
    }
    running_.clear();
    return isOpen();
  }

 private:
  std::shared_ptr<platform::Waker> waker_;
  mutable std::mutex mu_;
  bool open_ = false;
  bool closed_for_good_ = false;
  std::vector<std::function<void()>> posts_;
  std::vector<std::function<void()>> running_;  // user-interface thread only
};

}  // namespace nodra::app
