// Keep-awake: a count of holders over one system sleep inhibition.
#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "internal/uiapp/app.h"
#include "nodra/app/sleep.h"

namespace kavri::uiapp {

std::function<void()> App::holdAwake(const std::string& reason) {
  // Each hold is given back once, however often its release is called.
  auto once = [this, used = std::make_shared<std::atomic<bool>>(false)] {
    if (!used->exchange(true)) releaseAwake();
  };
  int old = 0;
  {
    std::scoped_lock lock(awakeMu);
    old = awakeCount++;
    if (old == 0) awakeHold = nullptr;
  }
  if (old > 0) return once;
  // The system call runs outside the lock.
  auto prevent = preventSleepHook ? preventSleepHook : nodra::app::PreventSleep;
  auto inhibition = prevent(reason);
  bool all_released = false;
  {
    std::scoped_lock lock(awakeMu);
    awakeHold = inhibition ? std::move(*inhibition) : nullptr;
    all_released = awakeCount == 0;
  }
  // Every holder let go while the system was asked: release what it gave.
  if (all_released) releaseAwake();
  return once;
}

void App::releaseAwake() {
  std::function<void()> hold;
  bool last = false;
  {
    std::scoped_lock lock(awakeMu);
    if (awakeCount > 0) --awakeCount;
    last = awakeCount == 0;
    if (last) hold = std::exchange(awakeHold, nullptr);
  }
  if (last && hold) hold();
}

}  // namespace kavri::uiapp
