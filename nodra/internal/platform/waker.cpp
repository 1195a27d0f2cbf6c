#include "nodra/internal/platform/waker.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace nodra::platform {

struct Waker::State {
  explicit State(std::shared_ptr<Timers> t) : timers(std::move(t)) {}

  const std::shared_ptr<Timers> timers;
  std::weak_ptr<State> self;

  mutable std::mutex mu;  // guards everything below
  std::function<void()> wake;
  bool retired = false;  // unbound after having been bound
  Reason reasons = 0;
  int64_t spacing = kSetupSpacing;
  int64_t last = 0;
  bool hasLast = false;
  std::shared_ptr<Timer> timer;  // hold timer
  bool held = false;

  // While a redraw is held for its time, a request only adds its reasons, so
  // WakeFor takes that road without the lock: `holding` mirrors `held`
  // (written under mu, read anywhere) and `early` gathers the reasons asked
  // for that way. Redrawing clears `holding` before it takes `early`, and a
  // request re-reads `holding` after adding to `early`: a request that lands
  // after a redraw took the reasons sees the hold gone and asks again.
  std::atomic<bool> holding{false};
  std::atomic<Reason> early{0};
  void setHeld(bool h) {
    held = h;
    holding.store(h);
  }
  int64_t due = 0;
  bool posted = false;
  int64_t postedAt = 0;
  std::shared_ptr<Timer> retry;
  int64_t retries = 0;

  // Arms t for delay, creating it on first use to run fn on this state.
  void armTimer(std::shared_ptr<Timer>& t, int64_t delay, void (State::*fn)()) {
    if (t) {
      t->Reset(delay);
      return;
    }
    t = timers->AfterFunc(delay, [weak = self, fn] {
      if (auto s = weak.lock()) ((*s).*fn)();
    });
  }

  void stopTimers() {
    setHeld(false);
    if (timer) timer->Stop();
    if (retry) retry->Stop();
  }

  // Under mu.
  void handToAdapter() {
    posted = true;
    postedAt = timers->Now();
    armRetry();
    wake();
  }
  void armRetry() { armTimer(retry, kWakeRetryPeriod, &State::retryPost); }

  // Hold timer.
  void release() {
    std::scoped_lock lock(mu);
    if (!held || !wake) return;
    int64_t now = timers->Now();
    if (now < due) {
      // Fired early: keep the redraw held until its time.
      armTimer(timer, due - now, &State::release);
      return;
    }
    setHeld(false);
    retries = 0;
    handToAdapter();
  }

  // Retry timer.
  void retryPost() {
    std::scoped_lock lock(mu);
    if (!posted || !wake || retries >= kWakeMaxRetries) return;
    ++retries;
    handToAdapter();
  }

  void wakeFor(Reason r) {
    reasons |= r;
    if (spacing == 0) {
      wake();
      return;
    }
    if (held) return;
    int64_t now = timers->Now();
    if (posted && now - postedAt < kWakeRetryPeriod) return;
    if (hasLast) {
      int64_t d = last + spacing - now;
      if (d > 0) {
        setHeld(true);
        due = last + spacing;
        armTimer(timer, d, &State::release);
        return;
      }
    }
    retries = 0;
    handToAdapter();
  }
};

Waker::Waker() : Waker(Timers::System()) {}

Waker::Waker(std::shared_ptr<Timers> timers) : s_(std::make_shared<State>(std::move(timers))) {
  s_->self = s_;
}

Waker::~Waker() {
  std::scoped_lock lock(s_->mu);
  s_->stopTimers();
}

void Waker::Bind(std::function<void()> wake) {
  std::scoped_lock lock(s_->mu);
  s_->wake = std::move(wake);
  s_->retired = false;
  s_->posted = false;
  if (s_->wake && s_->reasons != 0) {
    Reason r = std::exchange(s_->reasons, 0);
    s_->wakeFor(r);
  }
}

void Waker::Unbind() {
  std::scoped_lock lock(s_->mu);
  s_->wake = nullptr;
  s_->retired = true;
  s_->posted = false;
  s_->reasons = 0;
  s_->stopTimers();
  s_->early.store(0);
}

bool Waker::Bound() const {
  std::scoped_lock lock(s_->mu);
  return static_cast<bool>(s_->wake);
}

void Waker::SetSpacing(int64_t spacing_ns) {
  std::scoped_lock lock(s_->mu);
  s_->spacing = spacing_ns;
}

int64_t Waker::Spacing() const {
  std::scoped_lock lock(s_->mu);
  return s_->spacing;
}

void Waker::WakeFor(Reason reasons) {
  if (s_->holding.load()) {
    // Most requests of a busy window land here: nothing to do but note why.
    // The bits already noted are not written again, so that callers on many
    // threads only read the shared word.
    if ((s_->early.load() & reasons) != reasons) s_->early.fetch_or(reasons);
    if (s_->holding.load()) return;
  }
  std::scoped_lock lock(s_->mu);
  reasons |= s_->early.exchange(0);
  if (!s_->wake) {
    // Not bound yet: keep the reasons for Bind. Destroyed: drop them.
    if (!s_->retired) s_->reasons |= reasons;
    return;
  }
  s_->wakeFor(reasons);
}

void Waker::Note(Reason reasons) {
  std::scoped_lock lock(s_->mu);
  if (s_->wake) s_->reasons |= reasons;
}

Reason Waker::Redrawing() {
  std::scoped_lock lock(s_->mu);
  Reason r = std::exchange(s_->reasons, 0);
  if (s_->spacing > 0) {
    s_->last = s_->timers->Now();
    s_->hasLast = true;
    s_->posted = false;
    s_->stopTimers();
  }
  // After the hold is cleared (see `holding`).
  return r | s_->early.exchange(0);
}

// Fires the hold timer out of turn, as a timer service that rounds its
// deadlines down would.
struct WakerTesting {
  static void FireHold(Waker& w) { w.s_->release(); }
};
void wakerFireHoldForTest(Waker& w) { WakerTesting::FireHold(w); }

int64_t Waker::Now() const { return s_->timers->Now(); }

const std::shared_ptr<Timers>& Waker::Clock() const { return s_->timers; }

}  // namespace nodra::platform
