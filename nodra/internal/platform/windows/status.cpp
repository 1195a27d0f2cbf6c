/*
 * Puts icons into the notification area and turns what the shell reports about them into clicks,
 * menus and hover calls. AddStatusItem creates one hidden window on first use and keeps the items
 * in its state, keyed by id. The shell's callback message reaches statusProc, which finds the
 * state by window handle and lets notified pick the item. Changes travel the other way as a record
 * that data builds from the item's current fields, so a field must be set before notify sends it.
 * closeStatus takes down icons, window and class together.
 */
#include "nodra/internal/platform/windows/status.h"

#include <exception>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "nodra/internal/platform/faults.h"
#include "nodra/internal/platform/windows/icon.h"
#include "nodra/internal/platform/windows/syscall.h"

namespace nodra::windows {

std::atomic<HWND> statusWindow{nullptr};
support::Result<HICON> (*makeStatusHandle)(const platform::StatusIcon& icon) = newStatusHandle;

namespace {

std::wstring rootClassAtPoint(POINT point) {
  HWND at = WindowFromPoint(point);
  if (!at) return {};
  HWND root = GetAncestor(at, GA_ROOT);
  wchar_t name[64] = {};
  if (!root || GetClassNameW(root, name, 64) == 0) return {};
  return name;
}

// Status windows by handle; the window procedure finds its state here.
std::shared_mutex statusMu;
std::unordered_map<HWND, statusState*> statusWindows;

constexpr UINT kFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;  // 0x87
constexpr int64_t kPanelDismissWindow = 350'000'000;  // ns

}  // namespace

Procedure<GetRectFunc> notifyIconGetRect{L"shell32.dll", "Shell_NotifyIconGetRect"};

std::wstring (*rootClassAt)(POINT point) = rootClassAtPoint;

statusState* statusStateOf(HWND hwnd) {
  std::shared_lock lock(statusMu);
  auto it = statusWindows.find(hwnd);
  return it == statusWindows.end() ? nullptr : it->second;
}

// ---- The record ----

notifyIconData statusItem::data(HWND w) const {
  notifyIconData d{};
  d.cbSize = sizeof d;
  d.hWnd = w;
  d.uID = id;
  // With a hover callback the flags are 0x07: NIF_TIP stays set while szTip is empty, so the next
  // record sent replaces an earlier tooltip with nothing.
  d.uFlags = hover ? (kFlags & ~UINT(NIF_SHOWTIP)) : kFlags;
  d.uCallbackMessage = wmAppStatusNotify;
  d.hIcon = icon;
  if (!hover) copyUTF16(d.szTip, tooltip);
  return d;
}

support::Status statusItem::notify(HWND w, DWORD message) const {
  notifyIconData d = data(w);
  if (!Shell_NotifyIconW(message, &d)) return support::Err(windowsCallError("update the status item"));
  return support::Ok();
}

void statusItem::deleteIcon(HWND w) {
  notifyIconData d = data(w);
  Shell_NotifyIconW(NIM_DELETE, &d);
  if (icon) DestroyIcon(icon);
  icon = nullptr;
}

// Version 4 decides how the callback message is packed: event and id in lparam, the point in
// wparam. notified relies on that layout, so this follows every NIM_ADD.
void statusItem::setVersion(HWND w) {
  notifyIconData d = data(w);
  d.uVersion = NOTIFYICON_VERSION_4;
  version4 = Shell_NotifyIconW(NIM_SETVERSION, &d) != 0;
}

// ---- The contract ----

void statusItem::SetTooltip(const std::string& text) {
  if (removed.load()) return;
  tooltip = text;
  (void)notify(window, NIM_MODIFY);
}

// The exchange makes a second call do nothing. The item stays in the map, where notified skips it
// by this flag; a later deleteIcon finds a null icon and destroys no handle twice.
void statusItem::Remove() {
  if (removed.exchange(true)) return;
  deleteIcon(window);
}

bool statusItem::SetHover(std::function<void(const platform::StatusHover&)> callback) {
  hover = std::move(callback);
  return true;
}

support::Status statusItem::SetIcon(const platform::StatusIcon& pixels) {
  if (removed.load()) return support::Ok();
  ASSIGN_OR_RETURN(HICON made, makeStatusHandle(pixels));
  // data reads the icon field, so the new handle goes in before notify. The old one is destroyed
  // only once the shell has accepted the change; on failure it is put back and the new one
  // destroyed.
  HICON old = icon;
  icon = made;
  if (support::Status s = notify(window, NIM_MODIFY); !s) {
    icon = old;
    DestroyIcon(made);
    return s;
  }
  if (old) DestroyIcon(old);
  return support::Ok();
}

// ---- Anchors and hover ----

bool statusItem::iconRect(HWND w, platform::ScreenRect& out) const {
  GetRectFunc get = notifyIconGetRect.Find();
  if (!get) return false;
  notifyIconIdentifier ident;
  ident.Window = w;
  ident.ID = id;
  RECT r{};
  if (FAILED(get(&ident, &r)) || r.left >= r.right || r.top >= r.bottom) return false;
  out = {float(r.left), float(r.top), float(r.right - r.left), float(r.bottom - r.top)};
  return true;
}

platform::ScreenRect statusItem::anchor(HWND w, WPARAM point) const {
  platform::ScreenRect r;
  if (iconRect(w, r)) return r;
  // The words are signed because a monitor left of or above the primary one has negative
  // coordinates: a low word of 0xFFF6 is x = -10, not 65526.
  return {float(int16_t(LOWORD(point))), float(int16_t(HIWORD(point))), 0, 0};
}

bool statusItem::visibleTrayAnchor(HWND w, platform::ScreenRect& out) const {
  if (!iconRect(w, out)) return false;
  POINT centre{LONG(out.X + out.Width / 2), LONG(out.Y + out.Height / 2)};
  const std::wstring cls = rootClassAt(centre);
  // Tests the root window under the icon's centre, so an icon covered by another window, or shown
  // outside a taskbar, gets no hover.
  return cls == L"Shell_TrayWnd" || cls == L"Shell_SecondaryTrayWnd";
}

void statusItem::beginHover(HWND w) {
  if (!hover || hovering) return;
  platform::ScreenRect r;
  if (!visibleTrayAnchor(w, r)) return;
  // Set before the callback, so a repeated open event is ignored and endHover reports exactly one
  // close for this open.
  hovering = true;
  hover({r, true});
}

void statusItem::endHover() {
  if (!hovering) return;
  hovering = false;
  if (hover) hover({{}, false});
}

// ---- Shell events ----

void statusState::notified(HWND hwnd, WPARAM wparam, LPARAM lparam) {
  auto it = items.find(UINT(HIWORD(lparam)));
  if (it == items.end() || it->second->removed.load()) return;
  // This copy keeps the item alive through its callbacks, even if the map entry is erased while
  // one runs.
  std::shared_ptr<statusItem> item = it->second;
  const UINT event = LOWORD(lparam);
  if (event == NIN_POPUPOPEN) return item->beginHover(hwnd);
  if (event == NIN_POPUPCLOSE) return item->endHover();
  if (!item->onClick && !item->menu) return;
  gfx::PointerButton button;
  if (event == WM_CONTEXTMENU) {
    button = gfx::PointerButton::kSecondary;
  } else if (event == WM_LBUTTONDBLCLK || event == NIN_SELECT || event == NIN_KEYSELECT) {
    button = gfx::PointerButton::kPrimary;
  } else {
    // Other events, such as mouse moves and plain button messages, are dropped.
    return;
  }
  const platform::ScreenRect at = item->anchor(hwnd, wparam);
  // A secondary click prefers the menu, and a primary click opens it only when there is no
  // onClick. Without a menu, onClick receives both buttons.
  if (item->menu && (button == gfx::PointerButton::kSecondary || !item->onClick)) {
    item->popMenu(hwnd, at);
    return;
  }
  // Clicking the icon can itself deactivate an open panel just before the click arrives. A panel
  // deactivated 200 ms ago gives true, one 350 ms ago gives false.
  const bool dismissed = sinceBackendStart() - panelDeactivatedAt.load() < kPanelDismissWindow;
  item->onClick({button, at, dismissed});
}

LRESULT CALLBACK statusProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    statusState* s = statusStateOf(hwnd);
    // Messages also arrive while CreateWindowExW runs, before the handle is in the map, and during
    // DestroyWindow, after it has left; they need the default handling.
    if (!s) return DefWindowProcW(hwnd, msg, wparam, lparam);
    switch (msg) {
      case WM_QUERYENDSESSION:
        return 1;
      case WM_ENDSESSION:
        // A zero wparam means the session is not ending after all, so the windows stay open.
        if (wparam != 0 && s->application) s->application->closeAll();
        return 0;
      case wmAppStatusNotify:
        s->notified(hwnd, wparam, lparam);
        return 0;
      case wmAppStatusRemove:
        if (auto it = s->items.find(UINT(wparam)); it != s->items.end()) {
          std::shared_ptr<statusItem> item = it->second;
          s->items.erase(it);
          item->deleteIcon(hwnd);
        }
        return 0;
      default:
        break;
    }
    // The message number is registered at run time, so it cannot be a case label. The zero test
    // keeps a failed registration from matching message 0.
    if (s->taskbarCreated != 0 && msg == s->taskbarCreated) {
      invalidateNotificationIcon();
      for (auto& [id, item] : s->items) {
        if (item->removed.load()) continue;
        (void)item->notify(hwnd, NIM_ADD);
        // The taskbar that showed the hover is gone and may never send its close event, so the
        // hover is ended here.
        item->endHover();
        item->setVersion(hwnd);
      }
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  } catch (...) {
    platform::ReportFault("status icon window procedure", std::current_exception());
    return 0;
  }
}

// ---- The status window ----

support::Status windowsApplication::ensureStatusWindow() {
  if (status) return support::Ok();
  auto state = std::make_unique<statusState>();
  state->application = this;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = statusProc;
  wc.hInstance = instance;
  wc.lpszClassName = state->windowClass.c_str();
  if (!RegisterClassExW(&wc)) return support::Err(windowsCallError("register status window class", GetLastError()));
  // A top-level window, though never shown: a message-only window would not receive the
  // TaskbarCreated broadcast.
  HWND w = CreateWindowExW(0, state->windowClass.c_str(), nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, instance,
                           nullptr);
  if (!w) {
    // Read before UnregisterClassW, which may overwrite it. Unregistering lets a later attempt
    // register the class again.
    const DWORD code = GetLastError();
    UnregisterClassW(state->windowClass.c_str(), instance);
    return support::Err(windowsCallError("create status window", code));
  }
  state->window = w;
  state->taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  {
    std::unique_lock lock(statusMu);
    statusWindows[w] = state.get();
  }
  statusWindow.store(w);
  status = std::move(state);
  return support::Ok();
}

support::Result<std::shared_ptr<platform::StatusItem>> windowsApplication::AddStatusItem(
    const platform::StatusItemConfig& config) {
  const platform::StatusIcon& pixels = config.Icon;
  // The lower bound is tested before the product is used, and the upper one keeps it small: 16
  // needs 1024 bytes, 1024 needs 4194304.
  if (pixels.Size < 1 || pixels.Size > 1024 || pixels.RGBA.size() != size_t(pixels.Size * pixels.Size * 4)) {
    return support::Err(support::New("windows: status icon pixels do not match its size"));
  }
  RETURN_IF_ERROR(ensureStatusWindow());
  auto item = std::make_shared<statusItem>();
  item->application = this;
  item->window = status->window;
  item->id = status->nextID++;
  item->tooltip = config.Tooltip;
  item->onClick = config.OnClick;
  item->menu = config.Menu;
  ASSIGN_OR_RETURN(item->icon, makeStatusHandle(pixels));
  if (support::Status s = item->notify(item->window, NIM_ADD); !s) {
    // The item is not in the map yet, so nothing else would free the handle.
    DestroyIcon(item->icon);
    item->icon = nullptr;
    return support::Err(s.error());
  }
  item->setVersion(item->window);
  status->items[item->id] = item;
  return std::shared_ptr<platform::StatusItem>(item);
}

// The order matters: icons are deleted while their window still exists, the map entry goes before
// the window so that statusProc no longer reaches the state, and the class goes after its last
// window. The state is freed last because it holds the class name.
void windowsApplication::closeStatus() {
  if (!status) return;
  // Items the runtime still holds ignore later changes.
  for (auto& [id, item] : status->items) {
    item->removed.store(true);
    item->deleteIcon(status->window);
  }
  status->items.clear();
  {
    std::unique_lock lock(statusMu);
    statusWindows.erase(status->window);
  }
  HWND w = status->window;
  // Clears the shared handle only if it still names this window.
  statusWindow.compare_exchange_strong(w, nullptr);
  DestroyWindow(status->window);
  UnregisterClassW(status->windowClass.c_str(), instance);
  status.reset();
}

}  // namespace nodra::windows
