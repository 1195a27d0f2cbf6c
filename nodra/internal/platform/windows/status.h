// The tray: the application's icons in the notification area, the hidden
// status window ("NodraStatusWindow") that all of them hang off, the shell's
// callbacks turned into clicks, menus and hover, the native menus, the
// placement of panels, and the balloon notifications.
//
// Identifiers: tray items get 2, 3, 4, ... in order of creation, never
// reused (a failed add still uses one); 1 is the balloon icon's.
//
// Errors: "windows: status icon pixels do not match its size"; "windows:
// register status window class ...", "windows: create status window ...",
// "windows: update the status item ..." (windowsCallError); the balloon's
// "windows: notification requires a running window or status item",
// "windows: load notification icon ..." and "windows: send notification ...".
//
// Threading: the status window, its items and their callbacks belong to the
// user-interface thread. statusWindow is atomic; statusWindows is locked;
// the balloon service may run on any thread (notificationIconMu serialises
// it); the interactive map has its own lock, never held while the shell or
// a callback runs.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "nodra/internal/platform/menu.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/windows/window.h"
#include "support/errors.h"

namespace nodra::windows {

// NOTIFYICONDATAW of the shell's current layout, 976 bytes.
using notifyIconData = NOTIFYICONDATAW;
static_assert(sizeof(notifyIconData) == 976);
static_assert(offsetof(notifyIconData, hWnd) == 8);
static_assert(offsetof(notifyIconData, uID) == 16);
static_assert(offsetof(notifyIconData, uFlags) == 20);
static_assert(offsetof(notifyIconData, uCallbackMessage) == 24);
static_assert(offsetof(notifyIconData, hIcon) == 32);
static_assert(offsetof(notifyIconData, szTip) == 40);
static_assert(offsetof(notifyIconData, dwState) == 296);
static_assert(offsetof(notifyIconData, dwStateMask) == 300);
static_assert(offsetof(notifyIconData, szInfo) == 304);
static_assert(offsetof(notifyIconData, uVersion) == 816);
static_assert(offsetof(notifyIconData, szInfoTitle) == 820);
static_assert(offsetof(notifyIconData, dwInfoFlags) == 948);
static_assert(offsetof(notifyIconData, guidItem) == 952);
static_assert(offsetof(notifyIconData, hBalloonIcon) == 968);

// NOTIFYICONIDENTIFIER, 40 bytes.
struct notifyIconIdentifier {
  DWORD Size = sizeof(notifyIconIdentifier);
  HWND Window = nullptr;
  UINT ID = 0;
  GUID Item{};
};
static_assert(sizeof(notifyIconIdentifier) == 40);
static_assert(offsetof(notifyIconIdentifier, Window) == 8);
static_assert(offsetof(notifyIconIdentifier, ID) == 16);
static_assert(offsetof(notifyIconIdentifier, Item) == 20);

struct statusState;

class statusItem final : public platform::StatusItem, public std::enable_shared_from_this<statusItem> {
 public:
  // platform::StatusItem. RefreshMenu does nothing: the menu is asked for
  // at each opening.
  void RefreshMenu() override {}
  void Remove() override;
  bool SetHover(std::function<void(const platform::StatusHover&)> hover) override;
  support::Status SetIcon(const platform::StatusIcon& icon) override;
  void SetTooltip(const std::string& tooltip) override;

  // The record for this item (Tip empty and no show-tip flag with a hover
  // callback).
  notifyIconData data(HWND window) const;
  // NIM_ADD or NIM_MODIFY of the record.
  support::Status notify(HWND window, DWORD message) const;
  // NIM_DELETE (result ignored); destroys the icon handle.
  void deleteIcon(HWND window);
  // NIM_SETVERSION 4; records whether the shell took it.
  void setVersion(HWND window);
  // The icon's rectangle, else the point word (signed 16-bit x, y) with no
  // size.
  platform::ScreenRect anchor(HWND window, WPARAM point) const;
  bool iconRect(HWND window, platform::ScreenRect& out) const;
  // The rectangle only when the icon sits on a visible taskbar.
  bool visibleTrayAnchor(HWND window, platform::ScreenRect& out) const;
  void beginHover(HWND window);
  void endHover();
  // The item's native menu at the anchor (menu.cpp).
  void popMenu(HWND window, const platform::ScreenRect& at);

  windowsApplication* application = nullptr;
  UINT id = 0;
  HICON icon = nullptr;
  std::string tooltip;
  std::function<void(const platform::StatusClick&)> onClick;
  std::function<std::vector<platform::MenuItem>()> menu;
  std::function<void(const platform::StatusHover&)> hover;
  bool hovering = false;
  bool version4 = false;
  std::atomic<bool> removed{false};
  HWND window = nullptr;  // the status window the item lives on
};

struct statusState {
  windowsApplication* application = nullptr;
  std::wstring windowClass = L"NodraStatusWindow";
  HWND window = nullptr;
  UINT taskbarCreated = 0;
  UINT nextID = 2;
  std::map<UINT, std::shared_ptr<statusItem>> items;

  void notified(HWND hwnd, WPARAM wparam, LPARAM lparam);
};

// The current status window (0 when none); any thread.
extern std::atomic<HWND> statusWindow;
// The state of a status window, or null; any thread.
statusState* statusStateOf(HWND hwnd);

LRESULT CALLBACK statusProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Tests only: the icon-handle step of AddStatusItem and SetIcon
// (newStatusHandle unless replaced), and the root window class at a screen
// point (the hover's taskbar check).
extern support::Result<HICON> (*makeStatusHandle)(const platform::StatusIcon& icon);
extern std::wstring (*rootClassAt)(POINT point);
// The shell's icon rectangle (probed; replaceable by tests).
using GetRectFunc = HRESULT(WINAPI*)(const notifyIconIdentifier*, RECT*);
extern Procedure<GetRectFunc> notifyIconGetRect;

// ---- Native menus (menu.cpp) ----

// The title without NUL bytes, each "&" doubled, in UTF-16.
std::wstring menuTitle(std::string_view text);
// Appends `count` rows from entries[cursor] on (advancing cursor), with
// submenus for rows that have children.
void buildMenu(HMENU menu, std::span<const platform::MenuEntry> entries, size_t& cursor, int64_t count);
// Lets popup menus follow the dark theme where the system offers it; once.
void allowDarkMenus();
// The text-field menu at (x, y) owned by window; the chosen command, 0 for
// none.
uint8_t popTextMenu(HWND window, const std::vector<platform::TextMenuItem>& items, int x, int y);

// ---- Panels (panel.cpp) ----

// The origin of the monotonic stamps: startInstant().
std::chrono::steady_clock::time_point backendStart();
// Nanoseconds since backendStart at the last panel deactivation; 0 before.
extern std::atomic<int64_t> panelDeactivatedAt;
// Tests only: the monotonic clock (steady_clock::now unless replaced).
extern std::chrono::steady_clock::time_point (*monotonicNow)();
// Nanoseconds since backendStart on that clock.
int64_t sinceBackendStart();

// ---- Balloons (notification.cpp) ----

// Any thread.
support::Status SendNotification(std::string_view title, std::string_view body);
// A window is being destroyed: the balloon icon goes when it hosts it.
void removeNotificationIcon(HWND window);
// The taskbar was re-created: the balloon icon is forgotten.
void invalidateNotificationIcon();
// The wake window's wmAppActivateNotification.
void activateSystemNotification(HWND window, UINT id, UINT event);
void removeInteractiveNotifications(HWND window);
// Tests only: the record the balloon's host and icon make.
notifyIconData notificationIconData(HWND window, HICON icon, std::string_view title, std::string_view body);
// Every Shell_NotifyIconW of the balloons goes through this (replaceable by
// tests).
extern support::Status (*shellNotifyIcon)(DWORD message, notifyIconData* data);
// Tests only: registers an interactive notification's click (nothing in the
// product registers one).
void rememberInteractiveNotification(UINT id, HWND host, std::function<void()> activate);

}  // namespace nodra::windows
