// Balloon notifications: at most one hidden notification icon (identifier 1)
// on one host window, modified in place for the next balloon on the same
// host and moved (deleted, added again) when the host changes; and the click
// and clean-up paths of interactive notifications.
#include <mutex>
#include <unordered_map>

#include "nodra/internal/platform/windows/desktop.h"
#include "nodra/internal/platform/windows/status.h"
#include "nodra/internal/platform/windows/syscall.h"

namespace nodra::windows {

namespace {

// The default target of the replaceable shellNotifyIcon pointer. Callers go through the pointer,
// so a replacement sees each add, modify and delete in this code.
support::Status systemNotifyIcon(DWORD message, notifyIconData* data) {
  if (!Shell_NotifyIconW(message, data)) return support::Err(windowsCallError("Shell_NotifyIconW"));
  return support::Ok();
}

constexpr UINT kBalloonID = 1;

// Held across a whole run of shell calls, not just the two fields below, so that the delete, add
// or modify of one sender cannot interleave with another's. It is not recursive: code that holds
// it must use the Locked helper.
std::mutex notificationIconMu;
bool notificationIconShown = false;    // under notificationIconMu
HWND notificationIconWindow = nullptr;  // under notificationIconMu

// The map key is the icon identifier. The host is kept beside the callback so that a click or a
// clean-up for another window with the same identifier leaves the entry alone.
struct interactiveNotification {
  HWND host = nullptr;
  std::function<void()> activate;
};
std::mutex interactiveMu;
std::unordered_map<UINT, interactiveNotification> interactive;  // under interactiveMu

// The window and the identifier alone name the icon to the shell, so no flags are set. The result
// is dropped: callers forget the icon whether or not the shell still had it.
void deleteIcon(HWND window, UINT id) {
  notifyIconData d{};
  d.cbSize = sizeof d;
  d.hWnd = window;
  d.uID = id;
  (void)shellNotifyIcon(NIM_DELETE, &d);
}

// The caller holds notificationIconMu. Null, or a window that is not the current host, does
// nothing, so the icon of another window survives.
void removeNotificationIconLocked(HWND window) {
  if (!window || window != notificationIconWindow) return;
  deleteIcon(window, kBalloonID);
  notificationIconShown = false;
  notificationIconWindow = nullptr;
}

// The window that last received a message, else any framework window, else
// the status window; 0 when none.
HWND notificationHost() {
  // The shared pointers keep the states alive through both loops. The current pointer is only
  // compared, never dereferenced, so one that matches no listed state just falls through to the
  // second loop.
  const std::vector<std::shared_ptr<windowState>> all = allWindowStates();
  windowState* current = currentWindow.load();
  for (const std::shared_ptr<windowState>& s : all) {
    if (s.get() == current) {
      if (HWND h = s->window.load()) return h;
    }
  }
  for (const std::shared_ptr<windowState>& s : all) {
    if (HWND h = s->window.load()) return h;
  }
  return statusWindow.load();
}

// The system's application icon. A framework window's own small icon takes
// its place once the window record keeps its icons.
support::Result<HICON> notificationIcon(HWND) {
  HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  if (!icon) return support::Err(windowsCallError("load notification icon", GetLastError()));
  return icon;
}

// With the icon shown on host A, a balloon for A is a NIM_MODIFY; one for B deletes A's icon and
// adds B's. A refused modify, as when the shell no longer has the icon, is retried once as delete
// and add.
support::Status sendNotificationIcon(notifyIconData& data) {
  std::lock_guard lock(notificationIconMu);
  bool modify = notificationIconShown && notificationIconWindow == data.hWnd;
  if (!modify) removeNotificationIconLocked(notificationIconWindow);
  support::Status s = shellNotifyIcon(modify ? NIM_MODIFY : NIM_ADD, &data);
  if (!s && modify) {
    removeNotificationIconLocked(notificationIconWindow);
    s = shellNotifyIcon(NIM_ADD, &data);
  }
  // The host is recorded even after a failed add, but as not shown, so the next send clears it and
  // adds again instead of modifying.
  notificationIconWindow = data.hWnd;
  notificationIconShown = bool(s);
  // The shell gives no reason for a refusal.
  if (!s) return support::Err(windowsCallError("send notification"));
  return support::Ok();
}

// Takes the entry out and returns its callback, or an empty function when the identifier is
// unknown or belongs to another host. Since the entry is erased under the lock, two clicks cannot
// both get the callback.
std::function<void()> forgetInteractiveNotification(HWND window, UINT id) {
  std::function<void()> activate;
  {
    std::lock_guard lock(interactiveMu);
    auto it = interactive.find(id);
    if (it == interactive.end() || it->second.host != window) return nullptr;
    activate = std::move(it->second.activate);
    interactive.erase(it);
  }
  // The shell call runs after interactiveMu is released.
  deleteIcon(window, id);
  return activate;
}

}  // namespace

support::Status (*shellNotifyIcon)(DWORD message, notifyIconData* data) = systemNotifyIcon;

notifyIconData notificationIconData(HWND window, HICON icon, std::string_view title, std::string_view body) {
  notifyIconData d{};
  d.cbSize = sizeof d;
  d.hWnd = window;
  d.uID = kBalloonID;
  // NIF_STATE makes the shell read dwState, and it changes only the bits named in dwStateMask;
  // without both set below, the icon itself would show beside its balloon.
  d.uFlags = NIF_ICON | NIF_TIP | NIF_STATE | NIF_INFO;  // 0x1E
  d.hIcon = icon;
  copyUTF16(d.szTip, title);
  d.dwState = NIS_HIDDEN;
  d.dwStateMask = NIS_HIDDEN;
  copyUTF16(d.szInfo, body);
  copyUTF16(d.szInfoTitle, title);
  d.dwInfoFlags = NIIF_INFO;
  return d;
}

support::Status SendNotification(std::string_view title, std::string_view body) {
  HWND host = notificationHost();
  if (!host) return support::Err(support::New("windows: notification requires a running window or status item"));
  ASSIGN_OR_RETURN(HICON icon, notificationIcon(host));
  notifyIconData d = notificationIconData(host, icon, title, body);
  return sendNotificationIcon(d);
}

support::Status windowsDesktop::SendNotification(std::string_view title, std::string_view body) {
  return windows::SendNotification(title, body);
}

void removeNotificationIcon(HWND window) {
  std::lock_guard lock(notificationIconMu);
  removeNotificationIconLocked(window);
}

// Whatever the host was, the next send starts with NIM_ADD.
void invalidateNotificationIcon() {
  std::lock_guard lock(notificationIconMu);
  removeNotificationIconLocked(notificationIconWindow);
  notificationIconShown = false;
  notificationIconWindow = nullptr;
}

// The callback runs with no lock held here, so it may itself register or forget notifications.
// Events other than the click keep the entry for later.
void activateSystemNotification(HWND window, UINT id, UINT event) {
  if (event != NIN_BALLOONUSERCLICK) return;
  if (std::function<void()> activate = forgetInteractiveNotification(window, id)) activate();
}

// Identifiers are gathered first because forgetInteractiveNotification takes the same mutex and
// erases from the map being walked. The callbacks are dropped without being run.
void removeInteractiveNotifications(HWND window) {
  std::vector<UINT> ids;
  {
    std::lock_guard lock(interactiveMu);
    for (const auto& [id, n] : interactive) {
      if (n.host == window) ids.push_back(id);
    }
  }
  for (UINT id : ids) (void)forgetInteractiveNotification(window, id);
}

// An identifier already present gets the new host and callback; the earlier callback is dropped
// without being run. No icon is added here.
void rememberInteractiveNotification(UINT id, HWND host, std::function<void()> activate) {
  std::lock_guard lock(interactiveMu);
  interactive[id] = {host, std::move(activate)};
}

}  // namespace nodra::windows
