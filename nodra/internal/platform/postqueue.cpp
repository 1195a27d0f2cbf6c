#include "nodra/internal/platform/postqueue.h"

#include <utility>

namespace nodra::platform {

void PostQueue::Post(std::function<void()> fn) {
  if (!fn) return;
  {
    std::scoped_lock lock(mu_);
    posts_.push_back(std::move(fn));
  }
  bool expected = false;
  if (!wake_pending_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return;
  if (!wake_ || !wake_()) wake_pending_.store(false, std::memory_order_release);
}

void PostQueue::Drain() {
  wake_pending_.store(false, std::memory_order_release);
  for (;;) {
    if (next_ == running_.size()) {
      running_.clear();
      next_ = 0;
      std::scoped_lock lock(mu_);
      if (posts_.empty()) return;
      std::swap(posts_, running_);
    }
    // Moved out before it runs: a nested Drain (a callback that pumps
    // messages) may clear and refill running_ meanwhile.
    std::function<void()> fn = std::move(running_[next_++]);
    fn();
  }
}

}  // namespace nodra::platform
