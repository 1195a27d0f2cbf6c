// The network-recovery poll: every 5 s on the user-interface thread, it asks
// the detector whether the network changed or the machine slept, and then
// restarts the MQTT client and wakes the sync engine.
#include <chrono>
#include <string>

#include "internal/mqttsvc/client.h"
#include "internal/syncsvc/engine.h"
#include "internal/uiapp/app.h"

namespace kavri::uiapp {

namespace {

constexpr int64_t kPollNanos = 5'000'000'000;
constexpr int64_t kStallNanos = 20'000'000'000;
constexpr int64_t kRecoveryGapNanos = 10'000'000'000;

template <class Clock>
int64_t nanosOf() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

}  // namespace

RecoveryDetector::RecoveryDetector()
    : now(nanosOf<std::chrono::steady_clock>),
      wall(nanosOf<std::chrono::system_clock>),
      route(defaultRoute) {}

bool RecoveryDetector::Observe(bool force) {
  const int64_t t = now();
  const int64_t w = wall();
  const std::string id = route();
  if (!id.empty()) {
    if (!network.empty() && network != id) pending = true;
    network = id;
  }
  // The wall clock runs on while the machine sleeps; the steady one may not.
  if (lastPoll && w - *lastPoll > kStallNanos) pending = true;
  lastPoll = w;
  pending = pending || force;
  if (!pending) return false;
  if (lastRecovery && t - *lastRecovery < kRecoveryGapNanos) return false;
  pending = false;
  lastRecovery = t;
  return true;
}

void App::startRecoveryLoop() {
  if (!recovery) recovery = std::make_unique<RecoveryDetector>();
  if (recoveryStarted || !app) return;
  recoveryStarted = true;
  recovery_cancel_ = app->PostAfter(kPollNanos, [this] { recoveryPoll(); });
}

void App::recoveryPoll() {
  if (!app) return;  // quit
  if (recovery->Observe(false)) {
    if (auto client = MQTT.load()) client->Restart();
    if (auto engine = Sync.load()) engine->RequestSync();
  }
  recovery_cancel_ = app->PostAfter(kPollNanos, [this] { recoveryPoll(); });
}

}  // namespace kavri::uiapp
