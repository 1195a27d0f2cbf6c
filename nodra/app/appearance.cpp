/*
 * Reads the light or dark setting and tells watchers when it changes. The first watcher records
 * the current state and installs the platform observer, and removing the last one takes the
 * observer away. In between, each notification is compared with the state last seen, so watchers
 * hear only of a real difference.
 */
#include "nodra/app/appearance.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "nodra/app/driver.h"
#include "nodra/internal/platform/desktop.h"
#include "nodra/internal/platform/faults.h"

namespace nodra::app {
namespace {

struct appearanceWatcher {
  uint64_t id;
  std::function<void()> changed;
};

std::mutex appearance_mu;
std::vector<appearanceWatcher> watchers;  // guarded by appearance_mu
uint64_t next_id = 1;                     // guarded by appearance_mu
std::atomic<uint32_t> last_state{0};

}  // namespace

window::Appearance nativeAppearance() {
  auto d = platform::Desktop();
  if (!d) return window::Appearance::kUnknown;
  std::optional<bool> dark = d->AppsUseDarkTheme();
  if (!dark) return window::Appearance::kUnknown;
  return *dark ? window::Appearance::kDark : window::Appearance::kLight;
}

window::Appearance SystemAppearance() {
  if (auto held = headlessAppearance()) return *held;
  return nativeAppearance();
}

uint32_t appearanceState() {
  uint32_t s = static_cast<uint32_t>(SystemAppearance());
  auto d = platform::Desktop();
  if (d && d->HighContrast()) s |= kHighContrastBit;
  return s;
}

void appearanceMaybeChanged() {
  uint32_t now = appearanceState();
  // The exchange stores the new state and returns the old one in one step, so repeated
  // notifications of the same state end here.
  if (last_state.exchange(now) == now) return;
  std::vector<appearanceWatcher> copy;
  {
    std::scoped_lock lock(appearance_mu);
    // A watcher removed after this copy can still be called once in this round.
    copy = watchers;
  }
  for (auto& w : copy) w.changed();
}

std::function<void()> WatchSystemAppearance(std::function<void()> changed) {
  if (!changed) return [] {};
  uint64_t id;
  {
    std::scoped_lock lock(appearance_mu);
    id = next_id++;
    watchers.push_back({id, std::move(changed)});
    if (watchers.size() == 1) {
      // Recorded before the observer is installed, so the first notification is not compared with
      // a stale state.
      last_state.store(appearanceState());
      platform::SetAppearanceObserver(appearanceMaybeChanged);
    }
  }
  // Shared because copies of the returned function must count as one: whichever is called first
  // unwatches.
  auto once = std::make_shared<std::once_flag>();
  return [id, once] {
    std::call_once(*once, [id] {
      std::scoped_lock lock(appearance_mu);
      std::erase_if(watchers, [id](const appearanceWatcher& w) { return w.id == id; });
      if (watchers.empty()) platform::SetAppearanceObserver(nullptr);
    });
  };
}

}  // namespace nodra::app
