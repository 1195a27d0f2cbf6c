// For the tests of the window core and the key paths: a bounded wait and a
// run of the backend with a start callback.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "nodra/gfx/textengine_testing.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows::testutil {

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

// A run of the backend with a start callback; returns its result. Focused
// fields measure with the plain test engine (7 units a byte).
inline support::Status runBackend(std::function<support::Status(windowsApplication&)> start) {
  SetTextEngineSource([] {
    return support::Result<std::shared_ptr<gfx::TextEngine>>(
        std::make_shared<gfx::testing::PlainEngine>());
  });
  return RunApplication([&](std::shared_ptr<platform::Application> app) {
    return start(static_cast<windowsApplication&>(*app));
  });
}

}  // namespace nodra::windows::testutil
