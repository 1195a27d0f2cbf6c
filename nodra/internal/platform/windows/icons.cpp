// Window icons: the configuration's image shaped into the small (title bar)
// and big (Alt+Tab, taskbar) tiles the system asks for, and, when the icon
// names a resource file, the taskbar identity that groups the window and
// shows it pinned.
#include "nodra/internal/platform/windows/icons.h"

#include <algorithm>
#include <mutex>

#include "nodra/internal/platform/windowicon.h"
#include "nodra/internal/platform/windowrules.h"
#include "nodra/internal/platform/windows/icon.h"
#include "nodra/internal/platform/windows/window.h"
#include "support/log.h"
#include "support/utf.h"

namespace nodra::windows {

namespace procs {
Procedure<PropertyStoreFunc> SHGetPropertyStoreForWindow{L"shell32.dll",
                                                         "SHGetPropertyStoreForWindow"};
}  // namespace procs

namespace {

// The window's property store, or the HRESULT error.
support::Result<ComPtr<IPropertyStore>> windowPropertyStore(HWND window) {
  // A system without the function yields E_NOTIMPL, and a call that succeeds without giving a
  // store yields E_NOINTERFACE, so a success result holds a store that is not null.
  auto get = procs::SHGetPropertyStoreForWindow.Find();
  if (!get) return support::Err(hresultError(E_NOTIMPL));
  ComPtr<IPropertyStore> store;
  HRESULT hr = get(window, __uuidof(IPropertyStore), reinterpret_cast<void**>(store.Put()));
  if (FAILED(hr) || !store) return support::Err(hresultError(FAILED(hr) ? hr : E_NOINTERFACE));
  return store;
}

}  // namespace

// The value is a NUL-terminated string, so text with a NUL inside would be cut short; it is
// refused instead.
support::Status setStringProperty(IPropertyStore* store, DWORD id, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return support::Err("windows: the property text holds a NUL character");
  }
  std::u16string wide = support::Utf8ToUtf16(text);
  const PROPERTYKEY key{kAppUserModelFormat, id};
  PROPVARIANT value{};
  value.vt = VT_LPWSTR;
  // The variant borrows the local string's buffer, which must live until SetValue returns and must
  // not be freed with PropVariantClear.
  value.pwszVal = reinterpret_cast<wchar_t*>(wide.data());
  HRESULT hr = store->SetValue(key, value);
  if (FAILED(hr)) return support::Err(hresultError(hr));
  return support::Ok();
}

// A failing taskbar identity is only logged, and the tiles are still set. Each tile stands alone:
// if one handle cannot be made, the other size is still tried.
void windowState::setIcons(const platform::WindowIcon& icon) {
  HWND h = window.load();
  if (!h || !platform::UsableIcon(icon)) return;
  if (!icon.ResourcePath.empty()) {
    if (support::Status st = setTaskbarIcon(icon.ResourcePath); !st) {
      support::Logf("nodra: update taskbar icon: {}", st.error().Message());
    }
  }
  for (int index : {ICON_SMALL, ICON_BIG}) {
    // The big tile is made at twice the system's icon size: a metric of 32 gives 64. Neither side
    // goes below 16.
    const int n = std::max(
        index == ICON_SMALL ? GetSystemMetrics(SM_CXSMICON) : 2 * GetSystemMetrics(SM_CXICON), 16);
    const platform::WindowIcon tile = platform::TileMark(icon, n);
    support::Result<HICON> handle = newIconHandle(tile.Size, tile.RGBA, false);
    if (!handle) continue;  // the previous icon stays
    // The window is given the new handle before the old one is destroyed, so it is not left
    // holding a dead icon.
    HICON old = std::exchange(icons[index], *handle);
    SendMessageW(h, WM_SETICON, WPARAM(index), LPARAM(*handle));
    if (old) DestroyIcon(old);
  }
}

void windowState::applyIcon() {
  platform::WindowIcon icon;
  {
    std::scoped_lock lock(pendingIcon.mu);
    // The icon is moved out under the lock and applied after it is released, because setIcons
    // sends window messages and should not hold up whoever stores the next icon.
    icon = std::exchange(pendingIcon.icon, {});
  }
  if (platform::UsableIcon(icon) && window.load()) setIcons(icon);
}

void windowState::destroyIcons() {
  for (HICON& icon : icons) {
    // The slot is emptied along with the handle, so a second call destroys nothing twice.
    if (icon) DestroyIcon(std::exchange(icon, nullptr));
  }
}

// A class that yields no identity is not an error; the property store is then left alone.
support::Status windowState::setTaskbarIcon(const std::string& resource_path) {
  const std::string id = platform::AppUserModelID(config.Class);
  if (id.empty()) return support::Ok();
  ASSIGN_OR_RETURN(ComPtr<IPropertyStore> store, windowPropertyStore(window.load()));
  // Set before the writes, so that properties are cleared later even if only the first write went
  // through.
  taskbarIconSet = true;
  RETURN_IF_ERROR(setStringProperty(store.Get(), kRelaunchIconProperty, resource_path + ",0"));
  return setStringProperty(store.Get(), kAppIDProperty, id);
}

void windowState::clearTaskbarIcon() {
  if (!taskbarIconSet) return;
  support::Result<ComPtr<IPropertyStore>> store = windowPropertyStore(window.load());
  // The flag stays set here, so a later call can try again.
  if (!store) return;
  PROPVARIANT empty{};
  // Writing VT_EMPTY removes a property's value.
  empty.vt = VT_EMPTY;
  for (DWORD id : {kRelaunchIconProperty, kAppIDProperty}) {
    (void)(*store)->SetValue(PROPERTYKEY{kAppUserModelFormat, id}, empty);
  }
  taskbarIconSet = false;
}

}  // namespace nodra::windows
