// Timers: the runtime's one timer service. A monotonic clock in nanoseconds
// and one-shot timers that can be stopped and re-armed. Delayed posts, the
// Waker's hold and retry timers and the frame timer all run on it.
//
// The service also reads the wall clock (WallNow), which the user or time
// synchronisation may step by hours either way at any moment. Nothing that
// paces or waits reads it: the Waker, the frame timer, the animation clock
// and every timer of the service run on the monotonic clock alone, so a step
// of the wall clock neither stalls nor bursts frames.
//
// Two services exist: Timers::System(), the process-wide service on the
// steady and system clocks whose callbacks run on its own timer thread (never
// on the user-interface thread), and ManualTimers, for tests, whose clocks
// move only in Advance (both) and StepWall (the wall clock alone) and whose
// callbacks run inside Advance on the calling thread.
//
// Units: nanoseconds (int64_t) for times and delays, the wall clock in Unix
// nanoseconds; a negative delay fires at once (on the next turn of the timer
// thread, or in the next Advance).
//
// Threading: every operation may be called from any thread. Callbacks run
// with no lock held, one at a time per service, and may arm, stop or re-arm
// timers (their own included). A Timer keeps its service alive.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace nodra::platform {

class Timers;

// One one-shot timer. It fires at most once per arming.
class Timer {
 public:
  // Disarms the timer; true when it was armed (it had not fired yet).
  bool Stop();
  // Arms the timer again for delay_ns from now (replacing a pending firing);
  // true when it was still armed.
  bool Reset(int64_t delay_ns);

  struct Entry;
  struct Core;
  Timer(std::shared_ptr<Core> core, std::shared_ptr<Entry> entry)
      : core_(std::move(core)), entry_(std::move(entry)) {}

 private:
  std::shared_ptr<Core> core_;
  std::shared_ptr<Entry> entry_;
};

class Timers {
 public:
  virtual ~Timers();
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

  // The process-wide service on the steady clock (never destroyed).
  static const std::shared_ptr<Timers>& System();

  // The service's monotonic time in nanoseconds.
  int64_t Now() const;
  // The wall clock in Unix nanoseconds; it may step either way (above).
  int64_t WallNow() const;
  // How many times WallNow has been read on this service.
  int64_t WallReads() const;
  // Arms a one-shot timer that runs fn once, delay_ns from now.
  std::shared_ptr<Timer> AfterFunc(int64_t delay_ns, std::function<void()> fn);

 protected:
  explicit Timers(bool manual);
  std::shared_ptr<Timer::Core> core_;
};

// A service whose clocks stand still until Advance or StepWall moves them.
class ManualTimers final : public Timers {
 public:
  // The monotonic clock starts at start_ns, the wall clock at wall_start_ns.
  explicit ManualTimers(int64_t start_ns = 0, int64_t wall_start_ns = 0);
  // Moves both clocks forward by delta_ns, running every timer that falls due
  // in deadline order (arming order among equal deadlines); while a callback
  // runs, Now() reads its deadline (and WallNow() as much later). Timers armed
  // by a callback that fall due within the advance run too.
  void Advance(int64_t delta_ns);
  // Steps the wall clock by delta_ns, forwards or back, as a clock change
  // does: the monotonic clock stays and no timer fires.
  void StepWall(int64_t delta_ns);
  // The number of armed timers.
  int Pending() const;
};

}  // namespace nodra::platform
