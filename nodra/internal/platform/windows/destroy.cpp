// The end of a window: Close from any thread and the one destroy path of
// WM_DESTROY; the small services of the window core: the pending title,
// topmost changes, the process identity and the system sleep inhibition.
#include <mutex>
#include <utility>

#include "nodra/internal/platform/desktop.h"
#include "nodra/internal/platform/windowrules.h"
#include "nodra/internal/platform/windows/clipboard_watch.h"
#include "nodra/internal/platform/windows/uia.h"
#include "nodra/internal/platform/windows/web_host.h"
#include "nodra/internal/platform/windows/window.h"
#include "support/utf.h"

namespace nodra::windows {

void nativeWindow::Close() {
  if (!state_) return;
  if (closed_.exchange(true)) return;
  if (HWND h = state_->window.load()) PostMessageW(h, wmAppClose, 0, 0);
}

void windowState::destroyed(HWND hwnd) {
  windowsApplication* app = application;
  bool forgotten = false;
  // Removes the record from the table and the count, once.
  auto forget = [&] {
    if (forgotten) return;
    forgotten = true;
    if (hwnd) {
      forgetClipboardListener(hwnd);
      forgetWindowHandle(hwnd);
    }
    window.store(nullptr);
    if (std::exchange(counted, false)) --app->windows;
  };
  // The final steps run however the path ends.
  struct finalSteps {
    windowState* s;
    windowsApplication* app;
    decltype(forget)& forget_once;
    ~finalSteps() {
      forget_once();
      windowState* self = s;
      currentWindow.compare_exchange_strong(self, nullptr);
      if (app->inGetMessage && app->windows <= 0) PostQuitMessage(0);
    }
  } final_steps{this, app, forget};

  closeWatermark();
  ready = false;
  text.closeText();
  // A decoration change still waiting is completed as the very last step.
  std::shared_ptr<decorationRequest> waiting = decoration.close();
  // The resize pacing ends: timer killed, the 1 ms period given back.
  if (timerPeriodSet) {
    procs::timeEndPeriod.Get()(1);
    timerPeriodSet = false;
  }
  if (hwnd) KillTimer(hwnd, kResizeTimer);
  sizingMove = false;
  resizeTimerInterval = 0;

  unwatchBackdropPower();
  destroyIcons();
  clearTaskbarIcon();
  // The pages go with their window (their child windows are still there).
  if (web) web->closeAll();
  renderer.close();
  accessibility->close();
  revokeDropTarget();
  // The window's share of its cursor goes with it.
  cursor.store(nullptr);
  if (config.Waker && config.OnRedraw) config.Waker->Unbind();

  forget();
  if (!app->firstErr && err) app->firstErr = *err;
  if (config.OnClosed) config.OnClosed();
  if (waiting && waiting->done) waiting->done(support::Err(kErrDecorationWindowClosed));
}

void windowState::applyTitle() {
  std::string title;
  bool pending = false;
  {
    std::scoped_lock lock(pendingTitle.mu);
    title = std::move(pendingTitle.title);
    pending = std::exchange(pendingTitle.pending, false);
  }
  HWND h = window.load();
  if (!pending || !h) return;
  if (title.find('\0') != std::string::npos) return;
  std::u16string wide = support::Utf8ToUtf16(title);
  config.Title = std::move(title);
  SetWindowTextW(h, reinterpret_cast<const wchar_t*>(wide.c_str()));
}

bool windowState::setAlwaysOnTop(bool on) {
  HWND h = window.load();
  if (!h) return false;
  if (!SetWindowPos(h, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                    SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE)) {
    return false;
  }
  raiseWatermark();
  return true;
}

void setApplicationIdentity(const std::string& window_class) {
  static std::once_flag once;
  std::call_once(once, [&] {
    std::string id = platform::AppUserModelID(window_class);
    if (id.empty() || id.find('\0') != std::string::npos) return;
    auto set = procs::SetCurrentProcessExplicitAppUserModelID.Find();
    if (!set) return;
    std::u16string wide = support::Utf8ToUtf16(id);
    (void)set(reinterpret_cast<const wchar_t*>(wide.c_str()));
  });
}

namespace {

support::Error sleepError(std::string_view step, const support::Error& cause) {
  std::string text = platform::kErrSleepInhibitionUnavailable.Message();
  if (!step.empty()) text += fmt::format(": {}", step);
  text += ": " + cause.Message();
  return support::WrapMessage(platform::kErrSleepInhibitionUnavailable, std::move(text));
}

// The power request and its reason text, kept until the release runs.
struct powerRequest {
  std::once_flag once;
  HANDLE handle = nullptr;
  std::u16string reason;
};

}  // namespace

support::Result<std::function<void()>> PreventSleep(const std::string& reason) {
  if (reason.find('\0') != std::string::npos) {
    return support::Err(sleepError("", support::New("invalid argument")));
  }
  auto request = std::make_shared<powerRequest>();
  request->reason = support::Utf8ToUtf16(reason);
  REASON_CONTEXT context{};
  context.Version = POWER_REQUEST_CONTEXT_VERSION;
  context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
  context.Reason.SimpleReasonString = reinterpret_cast<wchar_t*>(request->reason.data());
  auto create = procs::PowerCreateRequest.Find();
  auto set = procs::PowerSetRequest.Find();
  if (!create || !set) {
    return support::Err(
        sleepError("PowerCreateRequest", support::New("the system has no power requests")));
  }
  SetLastError(0);
  HANDLE h = create(&context);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    return support::Err(sleepError("PowerCreateRequest", systemError(GetLastError())));
  }
  if (!set(h, PowerRequestSystemRequired)) {
    DWORD code = GetLastError();
    procs::CloseHandle.Get()(h);
    return support::Err(sleepError("PowerSetRequest", systemError(code)));
  }
  request->handle = h;
  return std::function<void()>([request] {
    std::call_once(request->once, [&] {
      procs::PowerClearRequest.Get()(request->handle, PowerRequestSystemRequired);
      procs::CloseHandle.Get()(request->handle);
    });
  });
}

}  // namespace nodra::windows
