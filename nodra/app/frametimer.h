// FrameTimer: how a painting window asks for a frame after a delay (an
// animation step, a caret blink), paced to the frame interval and measured
// from the start of the last frame. With an interval of 0 (the backend paces
// by presentation), requests made while a frame is painting wait for its
// presentation. VisibilityGate keeps a hidden window from painting and gives
// it one catch-up wake when it is shown.
//
// Units: nanoseconds on the clock of the timer service (monotonic, so a
// wall-clock step neither stalls nor bursts frames).
//
// Threading: request, redrawing, presented and the gate run on the
// user-interface thread; fire runs on the timer service's thread and touches
// only the atomic fields; stop may be called from any thread. The timer task
// reaches the FrameTimer through a weak reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "nodra/app/records.h"

namespace nodra::platform {
class Timer;
class Timers;
class Waker;
}  // namespace nodra::platform

namespace nodra::app {

class FrameTimer : public std::enable_shared_from_this<FrameTimer> {
 public:
  // wake asks the window for a redraw; note (optional, only with the frame
  // trace on) adds reasons to it.
  FrameTimer(std::shared_ptr<platform::Timers> timers, std::function<void()> wake,
             std::function<void(Reason)> note = nullptr);

  void request(int64_t delay_ns, Reason reasons);
  void redrawing();
  void presented();
  // Reasons of requests whose firing is not pending any more (trace only).
  Reason orphans();
  void stop();

  void setInterval(int64_t interval_ns) { interval_ = interval_ns; }
  int64_t interval() const { return interval_; }

 private:
  // Tests set up the state a firing leaves when a request slipped in between
  // the firing taking the reasons and clearing armed.
  friend struct FrameTimerTestPeer;

  void arm(int64_t delay_ns, int64_t from);
  void fire();

  const std::shared_ptr<platform::Timers> timers_;
  const std::function<void()> wake_;
  const std::function<void(Reason)> note_;
  std::atomic<Reason> reasons_{0};
  Reason pendingReasons_ = 0;
  int64_t interval_;  // the set-up spacing until the backend names its interval
  int64_t last_ = 0;
  bool started_ = false;
  bool painting_ = false;
  bool pending_ = false;
  int64_t pendingDelay_ = 0;
  std::mutex timerMu_;  // guards timer_ and due_ against fire and stop
  std::shared_ptr<platform::Timer> timer_;
  int64_t due_ = 0;
  std::atomic<bool> armed_{false};
  std::atomic<bool> stopped_{false};
};

// The window's animation clock: time since the painter was made.
std::function<int64_t()> monotonicClock(std::shared_ptr<platform::Timers> timers);

class VisibilityGate {
 public:
  explicit VisibilityGate(std::weak_ptr<platform::Waker> waker) : waker_(std::move(waker)) {}
  // Whether this paint is skipped (the window is hidden); remembers a miss.
  bool skipPaint() {
    missed_ = hidden_;
    return hidden_;
  }
  // The backend's visibility handler.
  void changed(bool visible);

 private:
  std::weak_ptr<platform::Waker> waker_;
  bool hidden_ = false;
  bool missed_ = false;
};

}  // namespace nodra::app
