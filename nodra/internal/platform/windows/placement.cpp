// Where a new window goes (centred on the monitor the user works on, at a
// requested client origin, or a notification beside its anchor, at its
// origin or in a corner of the cursor's monitor), and the visibility and
// geometry requests of the platform window: Show, Hide, Frame, and Quit of
// the application.
#include <shellscalingapi.h>

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "nodra/internal/platform/windowrules.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {

namespace {

// The work area of a monitor; false when it cannot be read.
bool workArea(HMONITOR monitor, RECT& work) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!monitor || !calls::getMonitorInfoW(monitor, &info)) return false;
  work = info.rcWork;
  return true;
}

// Runs SetWindowPos with the window's DPI reposition held back.
void moveHoldingDPI(windowState& s, HWND insert_after, int x, int y, int w, int h, UINT flags) {
  s.suppressDPIReposition = true;
  SetWindowPos(s.window.load(), insert_after, x, y, w, h, flags);
  s.suppressDPIReposition = false;
}

}  // namespace

void growByFrame(RECT& rect, DWORD style, float scale) {
  if (auto adjust = procs::AdjustWindowRectExForDpi.Find()) {
    adjust(&rect, style, FALSE, 0, UINT(96 * scale));
  } else {
    AdjustWindowRectEx(&rect, style, FALSE, 0);
  }
}

HMONITOR cursorMonitor() {
  POINT p{};
  GetCursorPos(&p);
  return calls::monitorFromPoint(p, MONITOR_DEFAULTTONEAREST);
}

HMONITOR windowState::placementMonitor() const {
  HWND fg = GetForegroundWindow();
  if (fg && fg != window.load()) {
    std::shared_ptr<windowState> other = stateOf(fg);
    if (other && other->application == application && !IsIconic(fg) && !other->minimized &&
        !other->hiddenByShow) {
      if (HMONITOR m = calls::monitorFromWindow(fg, MONITOR_DEFAULTTONEAREST)) return m;
    }
  }
  return cursorMonitor();
}

float windowState::monitorScale(HMONITOR monitor) const {
  auto dpi_for = procs::GetDpiForMonitor.Find();
  if (scaleFixed || !dpi_for) return scale;
  UINT x = 0, y = 0;
  if (FAILED(dpi_for(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) return scale;
  return float(x) / 96;
}

SIZE windowState::outerWindowSize(DWORD style, float at) const {
  const platform::PixelSize client = platform::ScaledClientSize(config, at);
  RECT r{0, 0, client.Width, client.Height};
  if (config.WindowMode != platform::WindowMode::kCustomFrame) growByFrame(r, style, at);
  return {r.right - r.left, r.bottom - r.top};
}

void windowState::placeOnScreen(DWORD style) {
  HWND h = window.load();
  HMONITOR monitor = placementMonitor();
  RECT work{};
  if (!workArea(monitor, work)) return;
  const float at = monitorScale(monitor);
  SIZE size = outerWindowSize(style, at);
  if (size.cx <= 0 || size.cy <= 0) {
    RECT now{};
    GetWindowRect(h, &now);
    size = {now.right - now.left, now.bottom - now.top};
  }
  const LONG work_width = work.right - work.left, work_height = work.bottom - work.top;
  const LONG w = std::min(size.cx, work_width), ht = std::min(size.cy, work_height);
  const LONG x = work.left + (work_width - w) / 2, y = work.top + (work_height - ht) / 2;
  if (!scaleFixed && at > 0) {
    scale = at;
    configureClicks();
  }
  moveHoldingDPI(*this, nullptr, x, y, w, ht, SWP_NOZORDER | SWP_NOACTIVATE);
}

void windowState::placeAtOrigin(float ox, float oy) {
  HWND h = window.load();
  RECT outer{};
  POINT client{0, 0};
  if (!GetWindowRect(h, &outer) || !ClientToScreen(h, &client)) return;
  LONG w = outer.right - outer.left, ht = outer.bottom - outer.top;
  LONG x = LONG(ox * scale) + (outer.left - client.x);
  LONG y = LONG(oy * scale) + (outer.top - client.y);
  RECT work{};
  if (config.WindowMode != platform::WindowMode::kClickThroughOverlay &&
      workArea(calls::monitorFromPoint({x + w / 2, y + ht / 2}, MONITOR_DEFAULTTONEAREST), work)) {
    const LONG work_width = work.right - work.left, work_height = work.bottom - work.top;
    w = std::min(w, work_width);
    ht = std::min(ht, work_height);
    if (x < work.left || y < work.top || x + w > work.right || y + ht > work.bottom) {
      x = work.left + (work_width - w) / 2;
      y = work.top + (work_height - ht) / 2;
    }
  }
  SetWindowPos(h, nullptr, x, y, w, ht, SWP_NOZORDER | SWP_NOACTIVATE);
}

void windowState::placeNotification() {
  // Anchor and origin are screen pixels: the monitor is the one nearest to
  // the anchor's centre, else to the origin, else the cursor's.
  HMONITOR monitor = nullptr;
  if (config.HasAnchor) {
    const platform::ScreenRect& a = config.Anchor;
    monitor = calls::monitorFromPoint({LONG(a.X + a.Width * 0.5f), LONG(a.Y + a.Height * 0.5f)},
                                      MONITOR_DEFAULTTONEAREST);
  } else if (config.HasOrigin) {
    monitor = calls::monitorFromPoint({LONG(config.Origin.X), LONG(config.Origin.Y)},
                                      MONITOR_DEFAULTTONEAREST);
  } else {
    monitor = cursorMonitor();
  }
  RECT work{};
  if (!workArea(monitor, work)) return;
  const platform::ScreenRect area{float(work.left), float(work.top), float(work.right - work.left),
                                  float(work.bottom - work.top)};
  const platform::ScreenRect f = platform::NotificationFrame(config, area, monitorScale(monitor));
  moveHoldingDPI(*this, HWND_TOPMOST, int(f.X), int(f.Y), int(f.Width), int(f.Height),
                 SWP_NOACTIVATE);
}

void showOrRaise(HWND hwnd) {
  ShowWindow(hwnd, IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(hwnd);
}

bool isTrayDock(HWND hwnd) {
  wchar_t name[32] = {};
  return hwnd && GetClassNameW(hwnd, name, 32) > 0 && std::wcscmp(name, kTrayDockClass) == 0;
}

void takeBackFromTrayDock(windowState& s, HWND hwnd) {
  if (s.takeBackChecks <= 0) return;
  const HWND fg = GetForegroundWindow();
  // Ours again, or nothing to take back into: done. Only the icon's hold is
  // taken back: a tray menu or a window the user chose keeps the activation.
  bool done = fg == hwnd || !IsWindowVisible(hwnd) || IsIconic(hwnd);
  if (!done && isTrayDock(fg)) {
    SetForegroundWindow(hwnd);
    done = true;
  }
  if (done || --s.takeBackChecks <= 0) {
    s.takeBackChecks = 0;
    KillTimer(hwnd, kTakeBackTimer);
    return;
  }
  SetTimer(hwnd, kTakeBackTimer, kTakeBackCheckMillis, nullptr);
}

// ---- The platform window handle ----

std::pair<gfx::Rect, bool> nativeWindow::Frame() {
  HWND h = state_ && !closed_.load() ? state_->window.load() : nullptr;
  if (!h) return {gfx::Rect{}, false};
  RECT client{};
  POINT origin{0, 0};
  if (!GetClientRect(h, &client) || !ClientToScreen(h, &origin)) return {gfx::Rect{}, false};
  float s = 1;
  if (auto dpi_for = procs::GetDpiForWindow.Find()) {
    if (UINT dpi = dpi_for(h); dpi != 0) s = float(dpi) / 96;
  }
  gfx::Rect r;
  const bool pixels = state_->config.WindowMode == platform::WindowMode::kNotification;
  r.X = pixels ? float(origin.x) : float(origin.x) / s;
  r.Y = pixels ? float(origin.y) : float(origin.y) / s;
  r.Width = float(client.right) / s;
  r.Height = float(client.bottom) / s;
  return {r, true};
}

void nativeWindow::Hide() { post(wmAppHide); }
void nativeWindow::Show() { post(wmAppShow); }

// ---- Quit ----

// The close-all goes to the wake window: a modal loop (a message box, a
// menu, the move and size loop) dispatches window messages but drops thread
// messages, which would lose it. The thread message is left for when the
// wake window is gone.
void windowsApplication::Quit() {
  if (HWND w = wakeWindow.load(std::memory_order_acquire)) {
    if (PostMessageW(w, wmAppCloseAll, 0, 0)) return;
  }
  if (thread != 0) PostThreadMessageW(thread, wmAppCloseAll, 0, 0);
}

}  // namespace nodra::windows
