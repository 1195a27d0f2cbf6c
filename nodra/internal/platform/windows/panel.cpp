// Panels: windows of mode 3 that open next to an anchor, stay on top and
// close as soon as they lose activation; the time of that deactivation lets
// the tray tell a click that dismissed the panel.
#include "nodra/internal/platform/panel.h"

#include <dwmapi.h>

#include "nodra/internal/platform/windows/backdrop.h"
#include "nodra/internal/platform/windows/decoration.h"
#include "nodra/internal/platform/windows/status.h"
#include "nodra/internal/platform/windows/syscall.h"

namespace nodra::windows {

std::atomic<int64_t> panelDeactivatedAt{0};
std::chrono::steady_clock::time_point (*monotonicNow)() = std::chrono::steady_clock::now;

std::chrono::steady_clock::time_point backendStart() { return startInstant(); }

int64_t sinceBackendStart() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(monotonicNow() - backendStart())
      .count();
}

namespace {

constexpr float kNoLimit = 1048576;

}  // namespace

void windowState::placePanel() {
  HWND w = window.load();
  if (!w) return;
  if (auto set = procs::DwmSetWindowAttribute.Find()) {
    const DWORD round = 2;
    set(w, 33, &round, sizeof round);  // DWMWA_WINDOW_CORNER_PREFERENCE
  }
  RECT outer{};
  if (!GetWindowRect(w, &outer)) return;
  const float width = float(outer.right - outer.left), height = float(outer.bottom - outer.top);
  if (!config.HasAnchor) {
    // Centred in the work area of the monitor under the cursor; left where
    // it is when that cannot be read.
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!calls::getMonitorInfoW(cursorMonitor(), &info)) return;
    const RECT& r = info.rcWork;
    const int x = int(float(r.left) + (float(r.right - r.left) - width) * 0.5f);
    const int y = int(float(r.top) + (float(r.bottom - r.top) - height) * 0.5f);
    SetWindowPos(w, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    return;
  }
  const platform::ScreenRect& a = config.Anchor;
  const POINT centre{LONG(a.X + a.Width * 0.5f), LONG(a.Y + a.Height * 0.5f)};
  platform::ScreenRect work{0, 0, kNoLimit, kNoLimit};
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (calls::getMonitorInfoW(calls::monitorFromPoint(centre, MONITOR_DEFAULTTONEAREST), &info)) {
    const RECT& r = info.rcWork;
    work = {float(r.left), float(r.top), float(r.right - r.left), float(r.bottom - r.top)};
  }
  const platform::PanelPosition at = platform::PlacePanel(a, width, height, work);
  SetWindowPos(w, HWND_TOPMOST, int(at.X), int(at.Y), 0, 0, SWP_NOSIZE);
}

void windowState::panelDeactivated() {
  if (config.WindowMode != platform::WindowMode::kPanel) return;
  HWND w = window.load();
  if (!w) return;
  panelDeactivatedAt.store(sinceBackendStart());
  PostMessageW(w, wmAppClose, 0, 0);
}

}  // namespace nodra::windows
