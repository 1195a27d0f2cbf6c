#include "nodra/app/invalidator.h"

#include <utility>

#include "nodra/internal/platform/waker.h"

namespace nodra::app {

Invalidator::Invalidator() : Invalidator(std::make_shared<platform::Waker>()) {}

// The batch storage grows with the batches that come (a window sees a few
// posts at a time, far from the 256 allowed; room for those up front was
// 16 KiB a window) and stays for the next.
Invalidator::Invalidator(std::shared_ptr<platform::Waker> waker) : waker_(std::move(waker)) {}

bool Invalidator::Post(std::function<void()> fn) {
  if (!fn) return false;
  {
    std::scoped_lock lock(mu_);
    if (!open_ || posts_.size() >= kMaxPending) return false;
    posts_.push_back(std::move(fn));
  }
  waker_->WakeFor(platform::kReasonInvalidate);
  return true;
}

void Invalidator::Invalidate() { waker_->WakeFor(platform::kReasonInvalidate); }

}  // namespace nodra::app
