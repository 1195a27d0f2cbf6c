// The run: COM apartment, DPI awareness, the window class, the wake window,
// the start callback and the message loop; posting to the user-interface
// thread and closing every window.
#include <objbase.h>

#include <shared_mutex>
#include <unordered_map>

#include "nodra/internal/platform/windows/cursors.h"
#include "nodra/internal/platform/windows/desktop.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {

std::atomic<windowState*> currentWindow{nullptr};
std::atomic<windowState*> windowUnderCreation{nullptr};
std::atomic<windowsApplication*> runningApplication{nullptr};

namespace {

constexpr wchar_t kWindowClass[] = L"NodraNativeWindow";
constexpr wchar_t kWakeClass[] = L"NodraNativeWake";

struct windowTable {
  std::shared_mutex mu;
  std::unordered_map<HWND, std::shared_ptr<windowState>> states;
};
windowTable& windowStates() {
  static auto* table = new windowTable;
  return *table;
}

// Runs `fn` when it goes out of scope.
template <class F>
struct atExit {
  F fn;
  ~atExit() { fn(); }
};
template <class F>
atExit(F) -> atExit<F>;

// The wake class, registered once per process; its error is kept.
support::Status ensureWakeClass(HINSTANCE instance) {
  static const support::Status registered = [instance]() -> support::Status {
    WNDCLASSEXW c{};
    c.cbSize = sizeof(c);
    c.lpfnWndProc = wakeProc;
    c.hInstance = instance;
    c.lpszClassName = kWakeClass;
    if (RegisterClassExW(&c) == 0) {
      return support::Err(
          support::Wrap(systemError(GetLastError()), "windows: register the wake class"));
    }
    return support::Ok();
  }();
  return registered;
}

}  // namespace

// ---- The window table ----

std::shared_ptr<windowState> stateOf(HWND hwnd) {
  if (!hwnd) return nullptr;
  windowTable& t = windowStates();
  std::shared_lock lock(t.mu);
  auto it = t.states.find(hwnd);
  return it == t.states.end() ? nullptr : it->second;
}

void rememberWindow(HWND hwnd, std::shared_ptr<windowState> state) {
  windowTable& t = windowStates();
  std::unique_lock lock(t.mu);
  t.states[hwnd] = std::move(state);
}

void forgetWindowHandle(HWND hwnd) {
  windowTable& t = windowStates();
  std::unique_lock lock(t.mu);
  t.states.erase(hwnd);
}

std::vector<std::shared_ptr<windowState>> allWindowStates() {
  windowTable& t = windowStates();
  std::shared_lock lock(t.mu);
  std::vector<std::shared_ptr<windowState>> out;
  out.reserve(t.states.size());
  for (auto& [hwnd, state] : t.states) out.push_back(state);
  return out;
}

// ---- windowsApplication ----

windowsApplication::windowsApplication(std::wstring class_name, HINSTANCE inst, DWORD thread_id)
    : className(std::move(class_name)),
      instance(inst),
      thread(thread_id),
      posts([this] { return wake(); }) {}

void windowsApplication::Post(std::function<void()> fn) { posts.Post(std::move(fn)); }

bool windowsApplication::wake() {
  if (HWND w = wakeWindow.load(std::memory_order_acquire)) {
    return PostMessageW(w, wmAppDrainPosts, 0, 0) != 0;
  }
  return PostThreadMessageW(thread, wmAppDrainPosts, 0, 0) != 0;
}


void windowsApplication::dispatch(const MSG& msg) {
  if (msg.hwnd == nullptr && msg.message == wmAppCloseAll) {
    closeAll();
    return;
  }
  if (msg.hwnd == nullptr && msg.message == wmAppDrainPosts) {
    drainPosts();
    return;
  }
  if (offerQueuedShortcut(msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

void windowsApplication::closeAll() {
  for (const std::shared_ptr<windowState>& s : allWindowStates()) {
    if (s->application != this) continue;
    if (HWND h = s->window.load()) DestroyWindow(h);
  }
  closeGrabbingCursor();
  forgetCustomCursors();
}

support::Status windowsApplication::openWakeWindow() {
  RETURN_IF_ERROR(ensureWakeClass(instance));
  HWND w = CreateWindowExW(0, kWakeClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                           nullptr);
  if (!w) {
    return support::Err(
        support::Wrap(systemError(GetLastError()), "windows: create the wake window"));
  }
  wakeWindow.store(w, std::memory_order_release);
  runningApplication.store(this, std::memory_order_release);
  return support::Ok();
}

void windowsApplication::closeWakeWindow() {
  windowsApplication* self = this;
  runningApplication.compare_exchange_strong(self, nullptr);
  if (HWND w = wakeWindow.exchange(nullptr)) DestroyWindow(w);
}

LRESULT CALLBACK wakeProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == wmAppDrainPosts) {
    windowsApplication* app = runningApplication.load();
    // A callback that fails is reported and the drain goes on with the
    // rest: its wake message has been taken, so nothing else would run them.
    for (bool done = app == nullptr; !done;) {
      try {
        app->drainPosts();
        done = true;
      } catch (...) {
        platform::ReportFault("window procedure", std::current_exception());
      }
    }
    return 0;
  }
  if (msg == wmAppCloseAll) {
    if (windowsApplication* app = runningApplication.load()) app->closeAll();
    return 0;
  }
  if (msg == wmAppActivateNotification) return 0;  // no interactive notifications yet
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// ---- The run ----

support::Status RunApplication(
    std::function<support::Status(std::shared_ptr<platform::Application>)> start) {
  if (HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(hr)) {
    return support::Err(hresultError(hr));
  }
  atExit uninitialize{[] { CoUninitialize(); }};

  if (auto set = procs::SetProcessDpiAwarenessContext.Find()) {
    set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  }

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW c{};
  c.cbSize = sizeof(c);
  c.lpfnWndProc = windowProc;
  c.hInstance = instance;
  c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  c.lpszClassName = kWindowClass;
  if (RegisterClassExW(&c) == 0) {
    return support::Err(support::Wrap(systemError(GetLastError()), "windows: register class"));
  }
  atExit unregister{[instance] { UnregisterClassW(kWindowClass, instance); }};

  auto app = std::make_shared<windowsApplication>(kWindowClass, instance, GetCurrentThreadId());
  RETURN_IF_ERROR(app->openWakeWindow());
  // OLE ends first, then the tray; the wake window closes last of the three.
  atExit close_wake{[&app] { app->closeWakeWindow(); }};
  atExit close_status{[&app] { app->closeStatus(); }};
  atExit close_ole{[&app] { app->closeOLE(); }};
  // Cursors made during the run go once no window shows them.
  atExit close_cursors{[] {
    closeGrabbingCursor();
    forgetCustomCursors();
  }};

  // The backend's desktop services, unless the caller installed its own;
  // removed again when the run ends.
  std::shared_ptr<platform::DesktopServices> desktop;
  if (!platform::Desktop()) {
    desktop = NewDesktopServices();
    platform::SetDesktopServices(desktop);
  }
  atExit remove_desktop{[&desktop] {
    if (desktop && platform::Desktop() == desktop) platform::SetDesktopServices(nullptr);
  }};

  if (start) {
    if (support::Status s = start(app); !s) {
      app->closeAll();
      return s;
    }
  }

  MSG msg;
  while (app->windows > 0) {
    app->inGetMessage = true;
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    app->inGetMessage = false;
    if (got == -1) {
      DWORD code = GetLastError();
      app->closeAll();
      return support::Err(support::Wrap(systemError(code), "windows: event loop"));
    }
    if (got == 0) break;
    app->dispatch(msg);
  }
  // A quit message that someone else posted can end the loop with windows
  // open: they must not outlive the application they count themselves in.
  if (app->windows > 0) app->closeAll();
  if (app->firstErr) return support::Err(*app->firstErr);
  return support::Ok();
}

}  // namespace nodra::windows
