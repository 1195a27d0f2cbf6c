// For the placement, minimum-size and custom-frame tests: two monitors the
// test display does not have (it has one 1280 x 1024 screen at 96 dots per
// inch), laid over its screen through the replaceable monitor calls. The
// left half is monitor A, the primary, at 96 dots per inch with a 40-pixel
// taskbar along its bottom; the right half is monitor B at 144 dots per inch
// (scale 1.5) with a 40-pixel taskbar along its top. A point belongs to the
// half it lies in (left of x 640: A), a window to the half its centre lies
// in. takeAway() leaves both handles stale, as a display change does to a
// handle looked up just before it: their information and their DPI can no
// longer be read. Handles that are not A's or B's get the system's answers.
//
// Threading: make and drop a fakeMonitors on the thread that runs the
// backend, outside the windows' message handling; the replacements answer on
// any thread.
#pragma once

#include <windows.h>

#include <atomic>

#include "nodra/internal/platform/windows/decoration.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "nodra/internal/platform/windows/window_testutil.h"

namespace nodra::windows::monitortest {

struct fakeMonitor {
  HMONITOR handle;
  RECT monitor, work;
  UINT dpi;
};

inline const fakeMonitor kMonitorA{
    reinterpret_cast<HMONITOR>(uintptr_t(0x7A01)), {0, 0, 640, 1024}, {0, 0, 640, 984}, 96};
inline const fakeMonitor kMonitorB{reinterpret_cast<HMONITOR>(uintptr_t(0x7A02)),
                                   {640, 0, 1280, 1024},
                                   {640, 40, 1280, 1024},
                                   144};

inline std::atomic<bool> g_monitorsTakenAway{false};

inline const fakeMonitor* fakeMonitorOf(HMONITOR m) {
  if (m == kMonitorA.handle) return &kMonitorA;
  if (m == kMonitorB.handle) return &kMonitorB;
  return nullptr;
}

inline HMONITOR WINAPI fakeMonitorFromPoint(POINT p, DWORD) {
  return p.x < kMonitorB.monitor.left ? kMonitorA.handle : kMonitorB.handle;
}

inline HMONITOR WINAPI fakeMonitorFromWindow(HWND h, DWORD flags) {
  RECT r{};
  if (!GetWindowRect(h, &r)) return nullptr;
  return fakeMonitorFromPoint({(r.left + r.right) / 2, (r.top + r.bottom) / 2}, flags);
}

inline BOOL WINAPI fakeMonitorInfo(HMONITOR m, MONITORINFO* info) {
  const fakeMonitor* f = fakeMonitorOf(m);
  if (!f) return GetMonitorInfoW(m, info);
  if (g_monitorsTakenAway.load() || !info || info->cbSize < sizeof(MONITORINFO)) {
    SetLastError(ERROR_INVALID_MONITOR_HANDLE);
    return FALSE;
  }
  info->rcMonitor = f->monitor;
  info->rcWork = f->work;
  info->dwFlags = f == &kMonitorA ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

inline HRESULT WINAPI fakeDpiForMonitor(HMONITOR m, int, UINT* x, UINT* y) {
  const fakeMonitor* f = fakeMonitorOf(m);
  if (!f || g_monitorsTakenAway.load()) return E_INVALIDARG;
  *x = *y = f->dpi;
  return S_OK;
}

// Monitors A and B for the life of the value.
class fakeMonitors {
 public:
  fakeMonitors()
      : point_(calls::monitorFromPoint, &fakeMonitorFromPoint),
        window_(calls::monitorFromWindow, &fakeMonitorFromWindow),
        info_(calls::getMonitorInfoW, &fakeMonitorInfo),
        dpi_(ReplaceProcedure(procs::GetDpiForMonitor, &fakeDpiForMonitor)) {
    g_monitorsTakenAway = false;
  }
  ~fakeMonitors() {
    ReplaceProcedure(procs::GetDpiForMonitor, dpi_);
    g_monitorsTakenAway = false;
  }
  fakeMonitors(const fakeMonitors&) = delete;
  fakeMonitors& operator=(const fakeMonitors&) = delete;

  // Both handles stale from now on (true) or readable again (false).
  void takeAway(bool gone = true) { g_monitorsTakenAway = gone; }

 private:
  Replaced<HMONITOR(WINAPI*)(POINT, DWORD)> point_;
  Replaced<HMONITOR(WINAPI*)(HWND, DWORD)> window_;
  Replaced<BOOL(WINAPI*)(HMONITOR, MONITORINFO*)> info_;
  procs::DpiForMonitorFunc dpi_;
};

// The top-left corner that centres a w x h window on a work area.
inline POINT centredOn(const RECT& work, LONG w, LONG h) {
  return {work.left + (work.right - work.left - w) / 2,
          work.top + (work.bottom - work.top - h) / 2};
}

}  // namespace nodra::windows::monitortest
