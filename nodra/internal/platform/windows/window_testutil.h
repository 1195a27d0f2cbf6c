// For the Windows window tests: a run of the backend's own application, a
// scoped environment variable, a scoped replacement of a call and a bounded
// wait.
//
// Threading: runBackend on the thread that becomes the user-interface
// thread; the rest anywhere.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>

#include "nodra/gfx/textengine_testing.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {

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

// The handle of a framework window (null once it is gone).
inline HWND handleOf(const std::shared_ptr<platform::Window>& w) {
  return static_cast<nativeWindow&>(*w).state()->window.load();
}

// Sets an environment variable for the life of the value.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedEnv() { SetEnvironmentVariableW(name_, nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const wchar_t* name_;
};

// Replaces one of the replaceable calls (namespace calls) for the life of
// the value.
template <class F>
class Replaced {
 public:
  Replaced(F& slot, F with) : slot_(slot), saved_(slot) { slot = with; }
  ~Replaced() { slot_ = saved_; }
  Replaced(const Replaced&) = delete;
  Replaced& operator=(const Replaced&) = delete;

 private:
  F& slot_;
  F saved_;
};

// Runs fn on the user-interface thread of `app` (any other thread) and waits
// up to `limit` for it; when it does not answer, `timed_out` is called and a
// value-initialised result is returned.
template <class F>
auto onUiThread(windowsApplication& app, F fn, const std::function<void()>& timed_out,
                std::chrono::milliseconds limit = std::chrono::seconds(20)) -> decltype(fn()) {
  using R = decltype(fn());
  auto p = std::make_shared<std::promise<R>>();
  auto f = p->get_future();
  app.Post([p, fn = std::move(fn)]() mutable {
    if constexpr (std::is_void_v<R>) {
      fn();
      p->set_value();
    } else {
      p->set_value(fn());
    }
  });
  if (f.wait_for(limit) != std::future_status::ready) {
    timed_out();
    if constexpr (std::is_void_v<R>) {
      return;
    } else {
      return R{};
    }
  }
  return f.get();
}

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

}  // namespace nodra::windows
