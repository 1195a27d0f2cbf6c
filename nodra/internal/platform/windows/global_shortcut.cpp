#include "nodra/internal/platform/windows/global_shortcut.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "nodra/internal/platform/windows/syscall.h"
#include "support/channel.h"

namespace nodra::windows {
namespace {

constexpr uint32_t kF12 = 123;
constexpr int kHotkeyID = 1;

// The start report of a hotkey thread.
struct hotkeyReady {
  DWORD thread = 0;
  support::Error err;
  bool failed = false;
};

// What the hotkey thread, the relay thread and the unregister function
// share. Lock order: none is held while another is taken; `mu` guards only
// `done`, and the handler runs with no lock held.
struct hotkeyState {
  std::function<void()> pressed;
  support::Signal pending;  // a press, or the end of the hotkey thread
  std::mutex mu;
  std::condition_variable ended;
  bool done = false;  // the hotkey is unregistered and its thread is ending
  DWORD thread_id = 0;
  std::thread hotkey;
  std::thread relay;
  std::atomic<bool> unregistering{false};

  ~hotkeyState() {
    // The last owner may be either thread itself (a hotkey whose loop ended
    // on its own and whose unregister function was dropped); both have
    // finished their work by then.
    for (std::thread* t : {&hotkey, &relay}) {
      if (!t->joinable()) continue;
      if (t->get_id() == std::this_thread::get_id()) {
        t->detach();
      } else {
        t->join();
      }
    }
  }

  bool isDone() {
    std::scoped_lock lock(mu);
    return done;
  }
  void finish() {
    {
      std::scoped_lock lock(mu);
      done = true;
    }
    ended.notify_all();
    pending.Notify();
  }
  void waitDone() {
    std::unique_lock lock(mu);
    ended.wait(lock, [&] { return done; });
  }
  bool waitDoneFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu);
    return ended.wait_for(lock, limit, [&] { return done; });
  }

  // Ends the hotkey thread's loop and waits for the thread. A refused post
  // (the thread just ended, or its queue is full) is tried again until the
  // thread has ended.
  void endHotkeyThread() {
    while (!isDone() && !PostThreadMessageW(thread_id, WM_QUIT, 0, 0)) {
      if (waitDoneFor(std::chrono::milliseconds(10))) break;
    }
    hotkey.join();
  }

  void unregister() {
    if (unregistering.exchange(true)) {
      waitDone();
      return;
    }
    endHotkeyThread();
    if (relay.get_id() == std::this_thread::get_id()) {
      relay.detach();
    } else {
      relay.join();
    }
  }
};

void hotkeyLoop(std::shared_ptr<hotkeyState> state, UINT modifiers, UINT key,
                std::promise<hotkeyReady> ready) {
  MSG msg;
  // The thread needs its queue before anything is posted to it.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  SetLastError(0);
  if (!RegisterHotKey(nullptr, kHotkeyID, modifiers | MOD_NOREPEAT, key)) {
    const DWORD code = GetLastError();
    state->finish();
    ready.set_value({0, windowsCallError("register global shortcut", code), true});
    return;
  }
  ready.set_value({GetCurrentThreadId(), {}, false});
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (msg.message == WM_HOTKEY) state->pending.Notify();
  }
  UnregisterHotKey(nullptr, kHotkeyID);
  state->finish();
}

void relayLoop(std::shared_ptr<hotkeyState> state) {
  for (;;) {
    state->pending.Wait();
    if (state->isDone()) break;
    state->pressed();
  }
  // Nothing calls the handler any more: let go of what it holds (it may hold
  // its own unregister function, and with it this state).
  std::function<void()> handler = std::move(state->pressed);
}

}  // namespace

support::Result<std::function<void()>> RegisterGlobalShortcut(uint32_t modifiers,
                                                              uint32_t virtual_key,
                                                              std::function<void()> pressed) {
  if (virtual_key == kF12) return support::Err("windows: F12 is reserved for debuggers");
  auto state = std::make_shared<hotkeyState>();
  state->pressed = std::move(pressed);
  std::promise<hotkeyReady> promise;
  std::future<hotkeyReady> ready = promise.get_future();
  try {
    state->hotkey = std::thread(hotkeyLoop, state, UINT(modifiers), UINT(virtual_key),
                                std::move(promise));
  } catch (const std::system_error& e) {
    return support::Err(support::Errorf("windows: register global shortcut: {}", e.what()));
  }
  hotkeyReady r = ready.get();
  if (r.failed) {
    state->hotkey.join();
    return support::Err(r.err);
  }
  state->thread_id = r.thread;
  try {
    state->relay = std::thread(relayLoop, state);
  } catch (const std::system_error& e) {
    state->unregistering = true;
    state->endHotkeyThread();
    return support::Err(support::Errorf("windows: register global shortcut: {}", e.what()));
  }
  return [state] { state->unregister(); };
}

}  // namespace nodra::windows
