/*
 * Merges redraw requests into a single timer that calls wake_ when due, with frames at least
 * interval_ apart. redrawing() opens a paint and presented() closes it; if interval_ is not
 * positive, requests made in between are held back and armed at the close. A FrameTimer must be
 * owned by a shared_ptr, since arm() uses weak_from_this().
 */
#include "nodra/app/frametimer.h"

#include <algorithm>
#include <utility>

#include "nodra/internal/platform/timer.h"
#include "nodra/internal/platform/waker.h"

namespace nodra::app {

FrameTimer::FrameTimer(std::shared_ptr<platform::Timers> timers, std::function<void()> wake,
                       std::function<void(platform::Reason)> note)
    : timers_(std::move(timers)),
      wake_(std::move(wake)),
      note_(std::move(note)),
      interval_(platform::kSetupSpacing) {}

void FrameTimer::request(int64_t delay_ns, platform::Reason reasons) {
  if (stopped_.load()) return;
  if (painting_ && interval_ <= 0) {
    if (note_) pendingReasons_ |= reasons;
    // The shortest delay asked for during the paint wins.
    if (!pending_ || delay_ns < pendingDelay_) {
      pending_ = true;
      pendingDelay_ = std::max<int64_t>(delay_ns, 0);
    }
    return;
  }
  if (note_) reasons_.fetch_or(reasons);
  arm(delay_ns, started_ ? last_ : timers_->Now());
}

void FrameTimer::redrawing() {
  last_ = timers_->Now();
  started_ = true;
  painting_ = true;
  pending_ = false;
}

void FrameTimer::presented() {
  if (stopped_.load()) return;
  bool was = std::exchange(painting_, false);
  if (!was || !pending_) return;
  pending_ = false;
  if (note_) reasons_.fetch_or(std::exchange(pendingReasons_, 0));
  int64_t now = timers_->Now();
  int64_t d = pendingDelay_;
  // Time already spent since the redraw began counts towards the delay: 10 ms asked and 4 ms
  // elapsed leaves 6 ms.
  if (d > 0 && started_) {
    int64_t elapsed = now - last_;
    if (elapsed >= d) {
      d = 0;
    } else if (elapsed > 0) {
      d -= elapsed;
    }
  }
  arm(d, now);
}

void FrameTimer::arm(int64_t delay_ns, int64_t from) {
  int64_t step = std::max(delay_ns, interval_);
  if (interval_ <= 0) step = std::max(step, platform::kFrameFloor);
  int64_t due = from + step;
  std::scoped_lock lock(timerMu_);
  int64_t wait = std::max<int64_t>(due - timers_->Now(), 0);
  bool expected = false;
  if (armed_.compare_exchange_strong(expected, true)) {
    due_ = due;
    if (timer_) {
      timer_->Reset(wait);
    } else {
      // The weak pointer keeps a waiting timer from prolonging the object's life.
      timer_ = timers_->AfterFunc(wait, [weak = weak_from_this()] {
        if (auto t = weak.lock()) t->fire();
      });
    }
    return;
  }
  // Pull an armed timer in; never push it back.
  if (due < due_ && timer_ && timer_->Stop()) {
    due_ = due;
    timer_->Reset(wait);
  }
}

void FrameTimer::fire() {
  platform::Reason taken = note_ ? reasons_.exchange(0) : 0;
  armed_.store(false);
  if (stopped_.load()) return;
  if (note_) note_(taken);
  wake_();
}

// A request can add its reasons after fire() took them but before armed_ clears, and then arms
// nothing; such leftovers are collected here.
platform::Reason FrameTimer::orphans() {
  if (note_ && !armed_.load()) return reasons_.exchange(0);
  return 0;
}

void FrameTimer::stop() {
  stopped_.store(true);
  std::scoped_lock lock(timerMu_);
  if (timer_) timer_->Stop();
}

void VisibilityGate::changed(bool visible) {
  hidden_ = !visible;
  if (visible && missed_) {
    if (auto w = waker_.lock()) w->WakeFor(platform::kReasonVisibility);
  }
}

std::function<int64_t()> monotonicClock(std::shared_ptr<platform::Timers> timers) {
  // Subtracting the start makes the clock begin at zero.
  int64_t start = timers->Now();
  return [timers = std::move(timers), start] { return timers->Now() - start; };
}

}  // namespace nodra::app
