// The custom-drawn frame (mode 2): the whole window is client area, so this
// answers the non-client size, classifies every point as a resize edge, the
// caption, the page's maximize button or the client, passes non-client
// pointer messages over that button on to the page, turns a press on a
// draggable region below a control into a window drag once the pointer
// moves, and fills the page's window actions.
#include <windowsx.h>

#include <cmath>

#include "nodra/internal/platform/windowrules.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {

namespace {

constexpr int kDragSlop = 3;  // device pixels

// A scale of 1 is 96 DPI, so 1.5 gives 144; a fraction is cut off.
UINT dpiOf(float scale) { return UINT(96 * scale); }

// Without the per-DPI call the answer is GetSystemMetrics' own, and scale has no effect on it.
int metric(int index, float scale) {
  if (auto for_dpi = procs::GetSystemMetricsForDpi.Find()) return for_dpi(index, dpiOf(scale));
  return GetSystemMetrics(index);
}

}  // namespace

bool windowState::zoomed() const {
  HWND h = window.load();
  return h && IsZoomed(h);
}

// The padded border has one metric, SM_CXPADDEDBORDER, which counts for both axes.
POINT windowState::frameThickness() const {
  const int padded = metric(SM_CXPADDEDBORDER, scale);
  return {padded + metric(SM_CXSIZEFRAME, scale), padded + metric(SM_CYSIZEFRAME, scale)};
}

// Indexed by the ABE_ constants, 0 to 3 for left, top, right and bottom. If the monitor or the
// shell call can't be had, no edge counts as taken.
std::array<bool, 4> windowState::autoHideEdges() const {
  std::array<bool, 4> edges{};
  HWND h = window.load();
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  HMONITOR m = calls::monitorFromWindow(h, MONITOR_DEFAULTTONEAREST);
  if (!m || !calls::getMonitorInfoW(m, &info)) return edges;
  auto appbar = procs::SHAppBarMessage.Find();
  if (!appbar) return edges;
  for (UINT edge = ABE_LEFT; edge <= ABE_BOTTOM; ++edge) {
    APPBARDATA data{};
    data.cbSize = sizeof(data);
    data.hWnd = h;
    data.uEdge = edge;
    data.rc = info.rcMonitor;
    edges[edge] = appbar(ABM_GETAUTOHIDEBAREX, &data) != 0;
  }
  return edges;
}

LRESULT windowState::calcSize(WPARAM wparam, LPARAM lparam) {
  if (wparam == 0 || lparam == 0) return 0;
  if (!zoomed()) return 0;  // the proposed rectangle stays: all client
  // A maximized window reaches past its monitor by the frame: with a thickness of 8, a proposed -8
  // to 1288 becomes 0 to 1280. Each bool adds 0 or 1, and that one free pixel lets the pointer
  // reach a hidden taskbar.
  const POINT f = frameThickness();
  const std::array<bool, 4> e = autoHideEdges();
  RECT& r = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0];
  r.left += f.x + e[ABE_LEFT];
  r.top += f.y + e[ABE_TOP];
  r.right -= f.x + e[ABE_RIGHT];
  r.bottom -= f.y + e[ABE_BOTTOM];
  return 0;
}

// Takes units, not device pixels. The band alone is not enough: the page must also have a press
// target at that point.
bool windowState::overMaximizeButton(float x, float y, float width) const {
  if (fullscreen.load() || !config.Actions) return false;
  if (!platform::InMaximizeButtonBand(x, y, width, config.TitlebarHeight)) return false;
  return config.PressAt && config.PressAt(x, y) == platform::PressKind::kTarget;
}

LRESULT windowState::hitTest(int x, int y) {
  HWND h = window.load();
  RECT client{};
  POINT origin{0, 0};
  if (!GetClientRect(h, &client) || !ClientToScreen(h, &origin)) return 0;
  const int px = x - origin.x, py = y - origin.y;
  // The 0 returned here is HTNOWHERE.
  if (px < 0 || py < 0 || px >= client.right || py >= client.bottom) return 0;
  const float sc = scale > 0 ? scale : 1;
  // Asked before the edges, so the button wins where the top resize band overlaps it. At scale
  // 1.5, pixel row 41 is 27.3 units and inside a 28-unit title bar; row 42 is 28 and outside.
  if (overMaximizeButton(float(px) / sc, float(py) / sc, float(client.right) / sc)) {
    return HTMAXBUTTON;
  }
  const float x_dip = float(px) / sc, y_dip = float(py) / sc;
  const platform::PressKind kind =
      config.PressAt ? config.PressAt(x_dip, y_dip) : platform::PressKind::kNothing;
  return platform::ClassifyPoint(
      px, py, client.right, client.bottom, zoomed(), kind,
      [&] { return config.EdgeClaimAt && config.EdgeClaimAt(x_dip, y_dip); }, sc);
}

bool windowState::maximizeButtonMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  HWND h = window.load();
  if (msg == WM_NCMOUSELEAVE) {
    // A leave notification is delivered once per request, so clearing the flag lets the next move
    // over the button ask again.
    ncTracking = false;
    POINT p{};
    RECT client{};
    GetCursorPos(&p);
    ScreenToClient(h, &p);
    GetClientRect(h, &client);
    // Going from the button into the page also ends the non-client hover, but the pointer is still
    // in the window, so the page gets no exit.
    if (p.x >= 0 && p.y >= 0 && p.x < client.right && p.y < client.bottom) return true;
    if (config.OnPointer) {
      platform::PointerEvent e;
      e.Kind = gfx::PointerEventKind::kExit;
      (void)applyHandlerFrame(config.OnPointer(e));
    }
    return true;
  }
  if (wparam != HTMAXBUTTON) return false;
  // Non-client messages carry screen coordinates, which are negative on a monitor left of or above
  // the primary one; the GET_ macros keep the sign.
  POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ScreenToClient(h, &p);
  const LPARAM at = MAKELPARAM(WORD(p.x), WORD(p.y));
  UINT client_msg = WM_LBUTTONDOWN;
  WPARAM client_wparam = MK_LBUTTON;
  if (msg == WM_NCMOUSEMOVE) {
    if (!ncTracking) {
      TRACKMOUSEEVENT t{};
      t.cbSize = sizeof(t);
      t.dwFlags = TME_LEAVE | TME_NONCLIENT;
      t.hwndTrack = h;
      TrackMouseEvent(&t);
      ncTracking = true;
    }
    client_msg = WM_MOUSEMOVE;
    client_wparam = 0;
  } else if (msg == WM_NCLBUTTONUP) {
    client_msg = WM_LBUTTONUP;
    client_wparam = 0;
  }
  // The pointer is over the non-client button: the client path must not ask
  // for a client leave notification.
  const bool was = tracking;
  tracking = true;
  windowProc(h, client_msg, client_wparam, at);
  // Put back so that a later move over the real client area can still ask for its own leave.
  tracking = was;
  return true;
}

void windowState::installFrame() {
  if (config.WindowMode != platform::WindowMode::kCustomFrame) return;
  HWND h = window.load();
  if (auto extend = procs::DwmExtendFrameIntoClientArea.Find()) {
    const MARGINS margins{0, 0, 0, 1};
    (void)extend(h, &margins);
  }
  if (!config.Actions) return;
  // The state holds the actions through its config, so a strong pointer in these closures would be
  // a cycle that keeps it alive.
  std::weak_ptr<windowState> weak = weak_from_this();
  // Posted, not sent: an action returns before the window has changed, and Maximized follows once
  // the message is handled.
  auto post = [weak](UINT msg, WPARAM wparam) {
    if (auto s = weak.lock()) {
      if (HWND w = s->window.load()) PostMessageW(w, msg, wparam, 0);
    }
  };
  config.Actions->Minimize = [post] { post(WM_SYSCOMMAND, SC_MINIMIZE); };
  config.Actions->ToggleMaximize = [post, weak] {
    auto s = weak.lock();
    post(WM_SYSCOMMAND, s && s->zoomed() ? SC_RESTORE : SC_MAXIMIZE);
  };
  config.Actions->RequestClose = [post] { post(WM_CLOSE, 0); };
  config.Actions->Maximized = [weak] {
    auto s = weak.lock();
    return s && s->zoomed();
  };
}

bool windowState::beginsCaptionPress(int x, int y) const {
  if (config.WindowMode != platform::WindowMode::kCustomFrame || !config.PressAt) return false;
  const float sc = scale > 0 ? scale : 1;
  return config.PressAt(float(x) / sc, float(y) / sc) == platform::PressKind::kMovesBelowBackdrop;
}

// Returns true only when the move became a drag. After a press at (100, 10), a move to (103, 13)
// still waits, while (104, 10) is 4 pixels off on one axis and drags.
bool windowState::captionMove(WPARAM wparam, int x, int y) {
  if (!captionPress.pending) return false;
  if ((wparam & MK_LBUTTON) == 0) {
    captionPress.pending = false;
    return false;
  }
  if (std::abs(x - captionPress.x) <= kDragSlop && std::abs(y - captionPress.y) <= kDragSlop) {
    return false;
  }
  // Cleared first, because dragCaption stays in the system's move loop until the drag ends.
  captionPress.pending = false;
  dragCaption(x, y);
  return true;
}

// The drag starts from the current point, not the press, so the window doesn't jump by the slop.
// The page's press is cancelled first, since the move loop takes the release.
void windowState::dragCaption(int x, int y) {
  cancelPress();
  ReleaseCapture();
  HWND h = window.load();
  if (!h) return;
  POINT p{x, y};
  ClientToScreen(h, &p);
  SendMessageW(h, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(WORD(p.x), WORD(p.y)));
}

void windowState::cancelPress() {
  if (!config.OnPointer) return;
  platform::PointerEvent e;
  e.Kind = gfx::PointerEventKind::kCancel;
  (void)applyHandlerFrame(config.OnPointer(e));
}

}  // namespace nodra::windows
