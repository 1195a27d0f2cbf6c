// Waker: a window's redraw coalescer. Any thread asks for a redraw with
// WakeFor (naming its reasons); the Waker hands at most one request at a time
// to the wake function the backend bound, and the backend's redraw handler
// takes the gathered reasons with Redrawing, which lets the next request
// through.
//
// Spacing of redraw starts and the repeated hand-over of a lost request are
// not here yet: SetSpacing only records the spacing.
//
// Threading: every operation may be called from any thread. The lock `mu_` is
// held while the wake function runs, so that function must only post and
// return; it must not call back into the Waker.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace nodra::platform {

// Bits naming why a redraw was asked for.
using Reason = uint32_t;
inline constexpr Reason kReasonVisibility = 8;
inline constexpr Reason kReasonText = 128;
inline constexpr Reason kReasonMenu = 1024;
inline constexpr Reason kReasonInvalidate = 16384;
inline constexpr Reason kReasonSystem = 65536;

class Waker {
 public:
  // Binds the backend's wake function (when the window opens).
  void Bind(std::function<void()> wake) {
    std::scoped_lock lock(mu_);
    wake_ = std::move(wake);
    posted_ = false;
    reasons_ = 0;
  }
  // Drops the wake function (when the window is destroyed); later wakes do
  // nothing.
  void Unbind() {
    std::scoped_lock lock(mu_);
    wake_ = nullptr;
    posted_ = false;
    reasons_ = 0;
  }
  bool Bound() const {
    std::scoped_lock lock(mu_);
    return static_cast<bool>(wake_);
  }
  // Asks for a redraw: adds the reasons and, unless a request is already
  // with the backend, hands one over.
  void WakeFor(Reason reasons) {
    std::scoped_lock lock(mu_);
    if (!wake_) return;
    reasons_ |= reasons;
    if (posted_) return;
    posted_ = true;
    wake_();
  }
  void Wake() { WakeFor(0); }
  // Adds reasons to the next redraw without asking for one.
  void Note(Reason reasons) {
    std::scoped_lock lock(mu_);
    if (wake_) reasons_ |= reasons;
  }
  // At the start of a redraw: takes the gathered reasons and lets the next
  // request through.
  Reason Redrawing() {
    std::scoped_lock lock(mu_);
    Reason r = reasons_;
    reasons_ = 0;
    posted_ = false;
    return r;
  }
  void SetSpacing(int64_t spacing_ns) {
    std::scoped_lock lock(mu_);
    spacing_ns_ = spacing_ns;
  }
  int64_t Spacing() const {
    std::scoped_lock lock(mu_);
    return spacing_ns_;
  }

 private:
  mutable std::mutex mu_;
  std::function<void()> wake_;
  bool posted_ = false;
  Reason reasons_ = 0;
  int64_t spacing_ns_ = 8'333'333;
};

}  // namespace nodra::platform
