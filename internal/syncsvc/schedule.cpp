// The engine task, SyncOnce and the status transitions.
#include <chrono>
#include <unordered_map>

#include "internal/syncsvc/engine.h"
#include "support/format.h"

namespace kavri::syncsvc {

namespace {

// The run lock of a store: one sync run per store at a time in this process,
// whichever engine runs it (the shell may start a new engine on the same store
// while the old one still finishes its last run).
std::shared_ptr<std::mutex> RunLockFor(const void* store) {
  static std::mutex registry_mu;
  static std::unordered_map<const void*, std::weak_ptr<std::mutex>> registry;
  std::scoped_lock lock(registry_mu);
  auto& slot = registry[store];
  auto mu = slot.lock();
  if (!mu) {
    mu = std::make_shared<std::mutex>();
    slot = mu;
  }
  return mu;
}

}  // namespace

TickSchedule::TickSchedule(int interval_secs, Clock::time_point start)
    : interval(std::chrono::seconds(interval_secs > 0 ? interval_secs : 120)),
      next(start + interval) {}

bool TickSchedule::Due(Clock::time_point now) {
  if (now < next) return false;
  next += interval;
  if (next <= now) next = now + interval;
  return true;
}

void Engine::Start(int interval_secs) {
  task_ = std::jthread([this, interval_secs](std::stop_token stop) { Loop(stop, interval_secs); });
}

void Engine::Loop(std::stop_token stop, int interval_secs) {
  TickSchedule ticks(interval_secs, TickSchedule::Clock::now());
  // Waits for a tick or a wake; Stop ends the wait through the task's stop
  // token.
  for (;;) {
    if (stop.stop_requested() || stop_.TryConsume()) return;
    bool run = wake_.WaitUntil(ticks.next, stop);
    if (stop.stop_requested() || stop_.TryConsume()) return;
    if (!run) run = ticks.Due(TickSchedule::Clock::now());
    if (run) (void)SyncOnce(false);
  }
}

void Engine::RequestSync() {
  wakes_.fetch_add(1);
  wake_.Notify();
}

void Engine::Stop() {
  run_stop_.request_stop();
  stop_.Notify();
  task_.get_stop_source().request_stop();
}

support::Result<syncsvc::Status> Engine::SyncOnce(bool force) {
  if (cfg_.Store == nullptr || !cfg_.Enabled || !client_) {
    syncsvc::Status s;
    s.State = "disabled";
    SetStatus(s);
    return s;
  }
  {
    std::scoped_lock lock(mu_);
    if (running_) {
      pending_ = true;
      return status_;
    }
    running_ = true;
  }
  syncsvc::Status syncing;
  syncing.State = "syncing";
  syncing.Running = true;
  SetStatus(syncing);

  support::Result<syncsvc::Status> result = syncing;
  int64_t now = 0;
  {
    auto run_lock = RunLockFor(cfg_.Store.get());
    std::scoped_lock run_guard(*run_lock);
    now = Now();
    tomb_index_.reset();
    result = RunOnce(force, now);
    tomb_index_.reset();
  }
  if (!result) {
    syncsvc::Status failed = Status();
    failed.State = "error";
    failed.Running = false;
    // The client's own texts already begin "webdav: "; one prefix is enough.
    const std::string& text = result.error().Message();
    failed.LastError = text.starts_with("webdav: ") ? text : fmt::format("webdav: {}", text);
    SetStatus(failed);
    result = support::Err(result.error());
  } else {
    result->LastSyncAt = now;
    SetStatus(*result);
    SetSetting(kKeyCursor, fmt::format("{}", now));
  }
  bool again = false;
  {
    std::scoped_lock lock(mu_);
    running_ = false;
    again = pending_;
    pending_ = false;
  }
  if (again) wake_.Notify();
  return result;
}

}  // namespace kavri::syncsvc
