// Waker: a window's redraw coalescer. Any thread asks for a redraw with
// WakeFor (naming its reasons); the Waker spaces redraw starts by `spacing`,
// hands at most one request at a time to the wake function the backend bound,
// repeats a hand-over that got lost (every 250 ms, at most 4 times), and the
// backend's redraw handler takes the gathered reasons with Redrawing, which
// lets the next request through.
//
// THE WAKE FUNCTION RUNS WITH `mu` HELD: it must only post a message to the
// user-interface thread and return. It must never call back into the Waker.
//
// Before the first Bind, WakeFor keeps its reasons and Bind hands them over at
// once, so work posted while a window is being created is not stranded. After
// Unbind (the window is destroyed) WakeFor does nothing and no timer reaches
// the backend.
//
// Units: nanoseconds (int64_t) on the clock of the Waker's timer service;
// `last`, `due`, `postedAt` and both timers all read that one clock.
//
// Threading: every operation may be called from any thread; the hold and
// retry timers fire on the timer service's thread. The timers reach the Waker
// through a weak reference, so a Waker may be destroyed with timers armed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "nodra/app/records.h"
#include "nodra/internal/platform/timer.h"

namespace nodra::platform {

// Bits naming why a redraw was asked for (nodra/app/records.h).
using app::Reason;
inline constexpr Reason kReasonVisibility = 8;
inline constexpr Reason kReasonText = 128;
inline constexpr Reason kReasonMenu = 1024;
inline constexpr Reason kReasonInvalidate = 16384;
inline constexpr Reason kReasonSystem = 65536;

// How long a handed-over request holds off further hand-overs, and the period
// of the repeated hand-over.
inline constexpr int64_t kWakeRetryPeriod = 250'000'000;
inline constexpr int64_t kWakeMaxRetries = 4;
// The least spacing of redraw starts, and the spacing while a window is set up.
inline constexpr int64_t kFrameFloor = 4'166'666;
inline constexpr int64_t kSetupSpacing = 8'333'333;

class Waker {
 public:
  // A Waker on the process-wide timer service.
  Waker();
  explicit Waker(std::shared_ptr<Timers> timers);
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // Binds the backend's wake function (when the window opens). Reasons asked
  // for before the first Bind are handed over at once.
  void Bind(std::function<void()> wake);
  // Drops the wake function, the pending request and its reasons, and stops
  // both timers (when the window is destroyed).
  void Unbind();
  bool Bound() const;
  // Least time between two redraw starts; 0 turns pacing off (every WakeFor
  // then calls the wake function).
  void SetSpacing(int64_t spacing_ns);
  int64_t Spacing() const;
  // Asks for a redraw with these reasons.
  void WakeFor(Reason reasons);
  void Wake() { WakeFor(0); }
  // Adds reasons to the next redraw without asking for one.
  void Note(Reason reasons);
  // At the start of a redraw (user-interface thread): takes the gathered
  // reasons and lets the next request through.
  Reason Redrawing();

  // The clock every time of this Waker is read from.
  int64_t Now() const;
  // The timer service that clock belongs to (the window's frame timer runs on
  // it too).
  const std::shared_ptr<Timers>& Clock() const;

 private:
  friend struct WakerTesting;
  struct State;
  std::shared_ptr<State> s_;
};

}  // namespace nodra::platform

namespace nodra::platform {
// Tests only: runs the hold timer's task now, as an early firing would.
void wakerFireHoldForTest(Waker& w);
}  // namespace nodra::platform
