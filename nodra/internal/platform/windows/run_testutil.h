// For the Windows window tests: a run of the backend with a start callback,
// and a bounded wait for a condition.
//
// Threading: runBackend makes the calling thread the user-interface thread
// for the run; waitFor may be called from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {

// Waits up to `limit` for cond, checking every few milliseconds.
template <class Cond>
bool waitFor(Cond cond, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A run of the backend with a start callback; returns its result.
inline support::Status runBackend(std::function<support::Status(windowsApplication&)> start) {
  return RunApplication([&](std::shared_ptr<platform::Application> app) {
    return start(static_cast<windowsApplication&>(*app));
  });
}

}  // namespace nodra::windows
