// Fullscreen: a window covers its monitor, or the whole virtual screen,
// without frame, and later gets back the placement, show state and style it
// had. Requests arrive as wmAppFullscreen (wParam 0 leave, 1 one monitor,
// 2 every monitor) on the user-interface thread; every failure on the way in
// or out keeps the window's error and closes it.
#include <utility>

#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {

static_assert(sizeof(WINDOWPLACEMENT) == 44);

namespace calls {
int(WINAPI* getSystemMetrics)(int) = ::GetSystemMetrics;
HMONITOR(WINAPI* monitorFromPoint)(POINT, DWORD) = ::MonitorFromPoint;
HMONITOR(WINAPI* monitorFromWindow)(HWND, DWORD) = ::MonitorFromWindow;
BOOL(WINAPI* getMonitorInfoW)(HMONITOR, MONITORINFO*) = ::GetMonitorInfoW;
BOOL(WINAPI* setWindowPos)(HWND, HWND, int, int, int, int, UINT) = ::SetWindowPos;
BOOL(WINAPI* getWindowPlacement)(HWND, WINDOWPLACEMENT*) = ::GetWindowPlacement;
BOOL(WINAPI* setWindowPlacement)(HWND, const WINDOWPLACEMENT*) = ::SetWindowPlacement;
LONG(WINAPI* setWindowLongW)(HWND, int, LONG) = ::SetWindowLongW;
}  // namespace calls

namespace {

constexpr UINT kFullscreenPosFlags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
constexpr UINT kRecomputeFrameFlags =
    SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;

BOOL coverBounds(HWND h, const rect32& b) {
  return calls::setWindowPos(h, nullptr, b.left, b.top, b.right - b.left, b.bottom - b.top,
                             kFullscreenPosFlags);
}

}  // namespace

support::Result<rect32> windowState::fullscreenBounds() {
  if (fullscreenSpan) {
    virtualScreenRect v = virtualScreen();
    if (v.ok) return rect32{v.left, v.top, v.right, v.bottom};
  }
  HMONITOR monitor = calls::monitorFromWindow(window.load(), MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!calls::getMonitorInfoW(monitor, &info)) {
    return support::Err(lastSystemError("windows: get fullscreen monitor"));
  }
  const RECT& r = info.rcMonitor;
  return rect32{r.left, r.top, r.right, r.bottom};
}

void windowState::fitFullscreenMonitor() {
  HWND h = window.load();
  if (!h) return;
  support::Result<rect32> bounds = fullscreenBounds();
  if (!bounds) return;
  if (!coverBounds(h, *bounds)) fail(lastSystemError("windows: resize fullscreen monitor"));
}

support::Status windowState::setFullscreenStyle(uint32_t style) {
  SetLastError(0);
  if (calls::setWindowLongW(window.load(), GWL_STYLE, LONG(style)) == 0 && GetLastError() != 0) {
    return support::Err(lastSystemError("windows: set fullscreen style"));
  }
  return support::Ok();
}

support::Status windowState::restoreFullscreenPlacement() {
  RETURN_IF_ERROR(setFullscreenStyle(fullscreenStyle));
  HWND h = window.load();
  // The saved show command would show a window hidden meanwhile.
  WINDOWPLACEMENT placement = fullscreenPlacement;
  if (!IsWindowVisible(h)) placement.showCmd = SW_HIDE;
  if (!calls::setWindowPlacement(h, &placement)) {
    return support::Err(lastSystemError("windows: restore fullscreen placement"));
  }
  if (!calls::setWindowPos(h, nullptr, 0, 0, 0, 0, kRecomputeFrameFlags)) {
    return support::Err(lastSystemError("windows: restore fullscreen frame"));
  }
  return support::Ok();
}

bool windowState::swallowsSystemCommand(WPARAM command) {
  switch (command & 0xFFF0) {
    case SC_SIZE:
    case SC_MOVE:
    case SC_MAXIMIZE:
      return true;
    case SC_RESTORE:
      return !(minimized || iconic());
    default:
      return false;
  }
}

void windowState::setFullscreen(bool on, bool span) {
  HWND h = window.load();
  if (!h) return;
  if (on && fullscreen.load()) {
    if (span == fullscreenSpan) return;
    fullscreenSpan = span;
    fitFullscreenMonitor();
    if (config.OnRedraw && window.load()) (void)applyHandlerFrame(config.OnRedraw());
    return;
  }
  if (on == fullscreen.load()) return;

  fullscreenSpan = on && span;
  fullscreenChanging = true;
  struct clearOnExit {
    bool& flag;
    ~clearOnExit() { flag = false; }
  } changing{fullscreenChanging};

  // Leaves the fullscreen state and tells the page, before the placement
  // goes back.
  auto leaveState = [&] {
    fullscreenSpan = false;
    fullscreen.store(false);
    if (config.OnFullscreen) config.OnFullscreen(false);
  };

  if (on) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!calls::getWindowPlacement(h, &placement)) {
      fail(lastSystemError("windows: remember fullscreen placement"));
      return;
    }
    support::Result<rect32> bounds = fullscreenBounds();
    if (!bounds) {
      fullscreenSpan = false;
      fail(bounds.error());
      return;
    }
    uint32_t style = uint32_t(GetWindowLongW(h, GWL_STYLE));
    fullscreenPlacement = placement;
    fullscreenStyle = style;
    fullscreen.store(true);
    captionPress.pending = false;
    if (config.OnFullscreen) config.OnFullscreen(true);
    if (IsZoomed(h) || minimized || IsIconic(h)) {
      // The restored rectangle is only passed through: its WM_SIZE marks
      // the resize as pending instead of laying out and presenting a frame
      // that the monitor's rectangle replaces at once.
      const bool was_sizing = std::exchange(sizing, true);
      ShowWindow(h, SW_RESTORE);
      // Restoring shows the window; a hidden one stays hidden.
      if ((style & WS_VISIBLE) == 0) ShowWindow(h, SW_HIDE);
      sizing = was_sizing;
    }
    if (support::Status st = setFullscreenStyle(style & kKeepNonFrameBits); !st) {
      fail(st.error());
      return;
    }
    if (!coverBounds(h, *bounds)) {
      support::Error entered = lastSystemError("windows: enter fullscreen");
      leaveState();
      support::Status restored = restoreFullscreenPlacement();
      fail(restored ? entered : restored.error());
      return;
    }
  } else {
    leaveState();
    if (support::Status st = restoreFullscreenPlacement(); !st) {
      fail(st.error());
      return;
    }
  }

  captionPress = {};
  fullscreenChanging = false;
  // The WM_SIZE of the covering SetWindowPos has presented the new size; a
  // resize that the restore left pending, when that SetWindowPos did not
  // change the client size, is presented now.
  if (resizePending) serviceResize();
  if (!on) reportFrame();
  if (config.OnRedraw && window.load()) (void)applyHandlerFrame(config.OnRedraw());
}

}  // namespace nodra::windows
