#include "nodra/internal/platform/timer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace nodra::platform {

struct Timer::Entry {
  std::function<void()> fn;  // never changes after creation
  bool armed = false;        // under Core::mu
  std::pair<int64_t, uint64_t> key;
};

struct Timer::Core {
  explicit Core(bool manual_clock) : manual(manual_clock) {}
  const bool manual;
  mutable std::mutex mu;
  std::condition_variable cv;
  std::map<std::pair<int64_t, uint64_t>, std::shared_ptr<Entry>> queue;
  uint64_t seq = 0;
  int64_t manual_now = 0;          // under mu
  int64_t manual_wall_offset = 0;  // under mu: the wall clock less manual_now
  int64_t wall_reads = 0;          // under mu

  int64_t NowLocked() const {
    if (manual) return manual_now;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  int64_t WallNowLocked() {
    ++wall_reads;
    if (manual) return manual_now + manual_wall_offset;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // The instant the system service's thread sleeps until (INT64_MAX: until
  // told); kAwake while it is running and will look at the queue before it
  // sleeps again. Under mu.
  static constexpr int64_t kAwake = INT64_MIN;
  int64_t sleepsUntil = kAwake;

  // Under mu. Whether the service's thread must be told (cv.notify_one,
  // best after mu is released): only when it sleeps past the new deadline.
  // A thread that sleeps until an earlier instant finds the entry when it
  // wakes, so arming a timer behind another (a frame's retry timer armed
  // again on every redraw request) costs no thread switch.
  [[nodiscard]] bool Arm(const std::shared_ptr<Entry>& e, int64_t delay_ns) {
    int64_t now = NowLocked();
    int64_t d = std::max<int64_t>(delay_ns, 0);
    int64_t at = d > INT64_MAX - now ? INT64_MAX : now + d;
    e->key = {at, seq++};
    e->armed = true;
    queue.emplace(e->key, e);
    return !manual && sleepsUntil != kAwake && at < sleepsUntil;
  }
  bool Disarm(const std::shared_ptr<Entry>& e) {
    if (!e->armed) return false;
    queue.erase(e->key);
    e->armed = false;
    return true;
  }

  // The system service's timer thread.
  void Loop() {
    std::unique_lock lock(mu);
    for (;;) {
      if (queue.empty()) {
        sleepsUntil = INT64_MAX;
        cv.wait(lock);
        sleepsUntil = kAwake;
        continue;
      }
      auto it = queue.begin();
      int64_t now = NowLocked();
      if (it->first.first > now) {
        sleepsUntil = it->first.first;
        cv.wait_for(lock, std::chrono::nanoseconds(it->first.first - now));
        sleepsUntil = kAwake;
        continue;
      }
      std::shared_ptr<Entry> e = it->second;
      queue.erase(it);
      e->armed = false;
      lock.unlock();
      e->fn();
      lock.lock();
    }
  }
};

bool Timer::Stop() {
  std::scoped_lock lock(core_->mu);
  return core_->Disarm(entry_);
}

bool Timer::Reset(int64_t delay_ns) {
  bool was = false, tell = false;
  {
    std::scoped_lock lock(core_->mu);
    was = core_->Disarm(entry_);
    tell = core_->Arm(entry_, delay_ns);
  }
  // Told after the lock is let go, so that the woken thread does not run
  // only to wait for it.
  if (tell) core_->cv.notify_one();
  return was;
}

Timers::Timers(bool manual) : core_(std::make_shared<Timer::Core>(manual)) {}
Timers::~Timers() = default;

const std::shared_ptr<Timers>& Timers::System() {
  struct SystemTimers : Timers {
    SystemTimers() : Timers(false) {
      // The thread lives as long as the process; the service is never
      // destroyed, so it never needs joining.
      std::thread([core = core_] { core->Loop(); }).detach();
    }
  };
  static const auto* service = new std::shared_ptr<Timers>(std::make_shared<SystemTimers>());
  return *service;
}

int64_t Timers::Now() const {
  std::scoped_lock lock(core_->mu);
  return core_->NowLocked();
}

int64_t Timers::WallNow() const {
  std::scoped_lock lock(core_->mu);
  return core_->WallNowLocked();
}

std::shared_ptr<Timer> Timers::AfterFunc(int64_t delay_ns, std::function<void()> fn) {
  auto entry = std::make_shared<Timer::Entry>();
  entry->fn = std::move(fn);
  bool tell = false;
  {
    std::scoped_lock lock(core_->mu);
    tell = core_->Arm(entry, delay_ns);
  }
  if (tell) core_->cv.notify_one();
  return std::make_shared<Timer>(core_, std::move(entry));
}

ManualTimers::ManualTimers(int64_t start_ns, int64_t wall_start_ns) : Timers(true) {
  core_->manual_now = start_ns;
  core_->manual_wall_offset = wall_start_ns - start_ns;
}

void ManualTimers::Advance(int64_t delta_ns) {
  std::unique_lock lock(core_->mu);
  int64_t end = core_->manual_now + std::max<int64_t>(delta_ns, 0);
  while (!core_->queue.empty() && core_->queue.begin()->first.first <= end) {
    auto it = core_->queue.begin();
    std::shared_ptr<Timer::Entry> e = it->second;
    core_->manual_now = std::max(core_->manual_now, it->first.first);
    core_->queue.erase(it);
    e->armed = false;
    lock.unlock();
    e->fn();
    lock.lock();
  }
  core_->manual_now = std::max(core_->manual_now, end);
}

void ManualTimers::StepWall(int64_t delta_ns) {
  std::scoped_lock lock(core_->mu);
  core_->manual_wall_offset += delta_ns;
}

int64_t Timers::WallReads() const {
  std::scoped_lock lock(core_->mu);
  return core_->wall_reads;
}

int ManualTimers::Pending() const {
  std::scoped_lock lock(core_->mu);
  return static_cast<int>(core_->queue.size());
}

}  // namespace nodra::platform
