// Window sizes: presenting a new client size at once outside the modal size
// loop, pacing layout and present inside it with a timer at the monitor's
// refresh interval and a 1 ms system timer period; the frame report, client
// resizing on request, and the monitor list.
#include <shellscalingapi.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "nodra/internal/platform/windowrules.h"
#include "nodra/internal/platform/windows/web_host.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {

namespace {

// Runs on each way out of serviceResize and presentClientSize once sizing is set, early returns
// included. The flag is cleared before invalidatePendingFrame runs, so the window no longer counts
// as sizing by then.
struct sizingGuard {
  windowState& s;
  ~sizingGuard() {
    s.sizing = false;
    s.invalidatePendingFrame();
  }
};

constexpr UINT kSystemTimerPeriod = 1;

}  // namespace

// ---- The modal size loop ----

void windowState::enterSizeMove() {
  // Set before refreshResizeTimer, which returns at once while this is false.
  sizingMove = true;
  renderer.SetResizeHeadroom(true);
  refreshResizeTimer();
}

// Windows expects each timeBeginPeriod to be matched by a timeEndPeriod with the same value. The
// flag keeps that pairing: repeated requests raise the period once, and stopPacing ends it once.
void windowState::requestTimerPeriod() {
  if (timerPeriodSet) return;
  procs::timeBeginPeriod.Get()(kSystemTimerPeriod);
  timerPeriodSet = true;
}

// Can be called when nothing is running. Clearing sizingMove turns later refreshResizeTimer calls
// into no-ops until the next enterSizeMove, and the zero interval makes the first paceResize after
// that arm the timer again.
void windowState::stopPacing() {
  if (timerPeriodSet) {
    procs::timeEndPeriod.Get()(kSystemTimerPeriod);
    timerPeriodSet = false;
  }
  if (HWND h = window.load()) KillTimer(h, kResizeTimer);
  sizingMove = false;
  resizeTimerInterval = 0;
}

void windowState::exitSizeMove() {
  stopPacing();
  renderer.SetResizeHeadroom(false);
  // Catches up with a size or redraw that no timer tick has handled. It does nothing for a window
  // that was only moved, so reportFrame follows to pass on the new position.
  serviceResize();
  reportFrame();
}

void windowState::refreshResizeTimer() {
  if (!sizingMove) return;
  HWND h = window.load();
  paceResize(resizeInterval(), [h](UINT ms) -> support::Status {
    // Setting a timer with the same window and id replaces the running one, so a changed interval
    // needs no KillTimer first. With a null callback the ticks arrive as WM_TIMER messages.
    if (SetTimer(h, kResizeTimer, ms, nullptr) == 0) {
      return support::Err(
          support::Wrap(systemError(GetLastError()), "windows: start resize timer"));
    }
    return support::Ok();
  });
}

// An unchanged interval returns early, because arming again would restart the countdown and delay
// the next tick. The interval is recorded only after arm succeeds, so resizeTimerInterval
// describes a timer that was really set.
void windowState::paceResize(UINT interval, const std::function<support::Status(UINT)>& arm) {
  interval = std::max<UINT>(interval, platform::kMinResizeInterval);
  if (!sizingMove || interval == resizeTimerInterval) return;
  if (arm(interval)) {
    resizeTimerInterval = interval;
    return;
  }
  // Pacing stops; paints present through WM_PAINT again.
  stopPacing();
  invalidatePendingFrame();
}

// Asks for the refresh rate only when the window is nearest to another monitor than last time, or
// when no interval is stored yet (zero). Other calls cost one MonitorFromWindow.
UINT windowState::resizeInterval() {
  HMONITOR m = MonitorFromWindow(window.load(), MONITOR_DEFAULTTONEAREST);
  if (m != resizeMonitor || resizeMonitorInterval == 0) {
    resizeMonitor = m;
    resizeMonitorInterval = monitorResizeInterval(m);
  }
  return resizeMonitorInterval;
}

// A null monitor or a failed query leaves the rate at 0, and ResizeIntervalForRate chooses the
// interval for that too. The extended info structure is needed for szDevice, the device name that
// EnumDisplaySettingsW takes.
UINT monitorResizeInterval(HMONITOR monitor) {
  uint32_t rate = 0;
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (monitor && GetMonitorInfoW(monitor, &info)) {
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    if (EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) {
      rate = mode.dmDisplayFrequency;
    }
  }
  return platform::ResizeIntervalForRate(rate);
}

// Brings the window up to date in one pass: redraw handler, layout if the size differs from the
// renderer's buffers, then present. It returns early when size, redraw and paint are all settled,
// so it can be called on every tick.
void windowState::serviceResize() {
  HWND h = window.load();
  // The sizing test stops a handler that runs inside this pass from starting a second one.
  if (sizing || !ready || !h || minimized || IsIconic(h)) return;
  RECT client{};
  if (!GetClientRect(h, &client)) return;
  int width = client.right - client.left, height = client.bottom - client.top;
  if (width <= 0 || height <= 0) return;
  bool changed =
      resizePending || width != renderer.bufferWidth() || height != renderer.bufferHeight();
  if (!changed && !redrawRequested && !paintPending) return;
  sizing = true;
  sizingGuard guard{*this};
  // The request is cleared before OnRedraw runs, so a redraw asked for by the handler itself stays
  // set for a later pass.
  bool redraw = redrawRequested;
  redrawRequested = false;
  paintPending = true;
  resizePending = false;
  if (redraw) {
    redraws.take();
    if (config.OnRedraw && !applyHandlerFrame(config.OnRedraw())) return;
    // The handler may have closed the window, so the handle is loaded again before going on.
    if (!window.load()) return;
  }
  if (changed && !layoutClientSize(width, height)) return;
  presentLaidOut(width, height);
}

void windowState::presentLaidOut(int width, int height) {
  HWND h = window.load();
  if (!h || !ready) return;
  // Validated first: no paint message follows for what is presented here.
  ValidateRect(h, nullptr);
  if (support::Status s = presentWithSync(width, height, 0); !s) {
    fail(s.error());
  } else {
    scheduleTrim();
  }
}

// Lays out and presents the size the caller passes, without reading the client rectangle or
// calling OnRedraw. Layout runs even before the window is ready; presentLaidOut then skips the
// present.
void windowState::presentClientSize(int width, int height) {
  if (sizing) return;
  sizing = true;
  sizingGuard guard{*this};
  paintPending = true;
  resizePending = false;
  if (!layoutClientSize(width, height)) return;
  presentLaidOut(width, height);
}

// Returns false when there is nothing to present: the handler's frame was not applied, or the
// window went away during a callback. OnResize gets the size divided by the scale, so 1200 x 900
// pixels at scale 1.5 arrive as 800 x 600.
bool windowState::layoutClientSize(int width, int height) {
  // However the layout ends, the watermark follows the new size.
  struct watermarkSync {
    windowState& s;
    ~watermarkSync() { s.syncWatermarkReported(); }
  } sync{*this};
  if (config.OnResize) {
    ++resizeEvents;
    float sc = scale > 0 ? scale : 1;
    platform::Size size{float(width) / sc, float(height) / sc, sc};
    if (!applyHandlerFrame(config.OnResize(size))) return false;
    if (!window.load()) return false;
  }
  reportFrame();
  if (web && window.load()) web->layoutAll();
  return window.load() != nullptr;
}

// Minimized, maximized and full-screen states are left out, as are changes of full screen or
// decoration in progress, so lastFrame keeps the last ordinary frame.
void windowState::reportFrame() {
  HWND h = window.load();
  if (!ready || !config.OnFrameChange || !h) return;
  if (minimized || IsIconic(h) || IsZoomed(h) || fullscreen.load()) return;
  if (fullscreenChanging || decorationChanging) return;
  RECT client{};
  POINT origin{0, 0};
  if (!GetClientRect(h, &client) || !ClientToScreen(h, &origin)) return;
  float sc = scale > 0 ? scale : 1;
  gfx::Rect f;
  // A notification's position stays in screen pixels while its size is still scaled. At scale 1.5,
  // a client area at 300,150 of 1200 x 900 pixels is reported at 300,150 for a notification and at
  // 200,100 otherwise, both 800 x 600.
  if (config.WindowMode == platform::WindowMode::kNotification) {
    f.X = float(origin.x);
    f.Y = float(origin.y);
  } else {
    f.X = float(origin.x) / sc;
    f.Y = float(origin.y) / sc;
  }
  f.Width = float(client.right - client.left) / sc;
  f.Height = float(client.bottom - client.top) / sc;
  if (f.X == lastFrame.X && f.Y == lastFrame.Y && f.Width == lastFrame.Width &&
      f.Height == lastFrame.Height) {
    return;
  }
  // Stored before the callback, so a report made from inside the handler compares against this
  // frame and does not repeat it.
  lastFrame = f;
  config.OnFrameChange(f);
}

// Takes a client size in unscaled units: 640 x 480 at scale 1.25 becomes 800 x 600 pixels. A
// framed window then grows by its frame, since SetWindowPos takes the outer size.
void windowState::resizeClient(int64_t width, int64_t height) {
  HWND h = window.load();
  if (!h || width < 1 || height < 1) return;
  if (IsZoomed(h) || IsIconic(h) || minimized || fullscreen.load()) return;
  double sc = scale > 0 ? scale : 1;
  RECT r{0, 0, LONG(std::round(double(width) * sc)), LONG(std::round(double(height) * sc))};
  if (config.WindowMode == platform::WindowMode::kFramed && !decorationRemoved) {
    growByFrame(r, WS_OVERLAPPEDWINDOW, float(sc));
  }
  // Applied after the frame is added, so the minimum is compared with the whole window and not
  // with its client area.
  POINT least = minimumTrackSize();
  int32_t w = std::max<int32_t>(r.right - r.left, least.x);
  int32_t ht = std::max<int32_t>(r.bottom - r.top, least.y);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  RECT now{};
  HMONITOR m = calls::monitorFromWindow(h, MONITOR_DEFAULTTONEAREST);
  if (m && calls::getMonitorInfoW(m, &info) && GetWindowRect(h, &now)) {
    if (config.WindowMode == platform::WindowMode::kNotification && !config.HasAnchor) {
      // A notification keeps its nearer sides.
      const RECT& wk = info.rcWork;
      const platform::ScreenRect f = platform::ResizeNotificationFrame(
          {float(now.left), float(now.top), float(now.right - now.left),
           float(now.bottom - now.top)},
          {float(wk.left), float(wk.top), float(wk.right - wk.left), float(wk.bottom - wk.top)},
          float(w), float(ht));
      SetWindowPos(h, nullptr, LONG(std::round(f.X)), LONG(std::round(f.Y)),
                   LONG(std::round(f.Width)), LONG(std::round(f.Height)),
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return;
    }
    platform::PixelBox fit = platform::FitToWorkArea(
        {now.left, now.top, now.right, now.bottom},
        {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom}, w, ht);
    SetWindowPos(h, nullptr, fit.Left, fit.Top, fit.Right - fit.Left, fit.Bottom - fit.Top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  // Reached when the monitor or the window rectangle can't be read: the size changes and the
  // position stays.
  SetWindowPos(h, nullptr, 0, 0, w, ht, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- Monitors ----

namespace {

// Guards monitorList. Both are allocated once and never freed, so no destructor runs at exit while
// another thread may still use them.
std::mutex& monitorMu() {
  static auto* mu = new std::mutex;
  return *mu;
}
std::vector<HMONITOR>& monitorList() {
  static auto* list = new std::vector<HMONITOR>;
  return *list;
}

// Called back during EnumDisplayMonitors, while enumerateMonitorHandles holds the lock. Returning
// TRUE keeps the enumeration going.
BOOL CALLBACK appendMonitor(HMONITOR m, HDC, RECT*, LPARAM) {
  monitorList().push_back(m);
  return TRUE;
}

}  // namespace

support::Result<std::vector<HMONITOR>> enumerateMonitorHandles() {
  std::scoped_lock lock(monitorMu());
  monitorList().clear();
  if (!EnumDisplayMonitors(nullptr, nullptr, appendMonitor, 0)) {
    return support::Err(support::Wrap(systemError(GetLastError()), "windows: list monitors"));
  }
  // The list is copied into the result before the lock is released, so the caller's handles don't
  // change with the next enumeration.
  return monitorList();
}

// One monitor that can't be read fails the whole list, so callers never get a partial one.
support::Result<std::vector<platform::Monitor>> listMonitors() {
  ASSIGN_OR_RETURN(std::vector<HMONITOR> handles, enumerateMonitorHandles());
  std::vector<platform::Monitor> out;
  out.reserve(handles.size());
  auto dpi_for = procs::GetDpiForMonitor.Find();
  for (HMONITOR m : handles) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(m, &info)) {
      return support::Err(support::Wrap(systemError(GetLastError()), "windows: read monitor"));
    }
    float sc = 1;
    UINT dx = 0, dy = 0;
    // Scale is DPI over 96, so 144 gives 1.5. It stays 1 where GetDpiForMonitor is not found or
    // fails.
    if (dpi_for && SUCCEEDED(dpi_for(m, MDT_EFFECTIVE_DPI, &dx, &dy)) && dx != 0) {
      sc = float(dx) / 96;
    }
    const RECT& r = info.rcMonitor;
    out.push_back({r.left, r.top, r.right - r.left, r.bottom - r.top, sc,
                   (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
  }
  platform::OrderMonitors(out);
  return out;
}

// The origin can be negative when a monitor lies left of or above the primary: left -1920 with
// width 3840 gives right 1920. Empty metrics leave ok false.
virtualScreenRect virtualScreen() {
  virtualScreenRect v;
  v.left = calls::getSystemMetrics(SM_XVIRTUALSCREEN);
  v.top = calls::getSystemMetrics(SM_YVIRTUALSCREEN);
  v.right = v.left + calls::getSystemMetrics(SM_CXVIRTUALSCREEN);
  v.bottom = v.top + calls::getSystemMetrics(SM_CYVIRTUALSCREEN);
  v.ok = v.left < v.right && v.top < v.bottom;
  return v;
}

support::Result<std::vector<platform::Monitor>> nativeWindow::Monitors() {
  if (!state_ || !state_->window.load() || closed_.load()) {
    return support::Err("windows: window is closed");
  }
  return listMonitors();
}

}  // namespace nodra::windows
