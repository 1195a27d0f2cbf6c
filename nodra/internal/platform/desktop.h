// The desktop-services queries the runtime asks of the backend about the
// system's look. The Windows backend installs its implementation at start;
// with none installed the look cannot be read.
//
// Threading: the slot is atomic; the queries may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/errors.h"

namespace nodra::platform {

// What a method that an implementation does not offer answers.
inline const support::Error kErrDesktopServiceMissing =
    support::New("platform: the desktop backend does not offer this service");

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  // Whether apps use the dark theme; none when the setting cannot be read.
  virtual std::optional<bool> AppsUseDarkTheme() = 0;
  // Whether the system's high-contrast mode is on.
  virtual bool HighContrast() = 0;

  // Tray items, global shortcuts, secrets and keep-awake. Each default
  // answers kErrDesktopServiceMissing, as above.
  // Registers a system-wide hotkey: Win32 modifier bits (MOD_ALT 1,
  // MOD_CONTROL 2, MOD_SHIFT 4, MOD_WIN 8) and a virtual-key code. The
  // handler runs on the hotkey's relay task. Returns the once-only unregister
  // function, which waits for the hotkey thread to end (not for the relay
  // task), so the handler may call it.
  virtual support::Result<std::function<void()>> RegisterGlobalShortcut(
      uint32_t modifiers, uint32_t virtual_key, std::function<void()> pressed);
  // The credential store: a generic credential per service and account.
  // Failures carry the portable credential-store errors of platform.h.
  virtual support::Status StoreSecret(const std::string& service, const std::string& account,
                                      std::span<const uint8_t> value);
  virtual support::Result<std::vector<uint8_t>> LoadSecret(const std::string& service,
                                                           const std::string& account);
  // A missing credential is not an error.
  virtual support::Status DeleteSecret(const std::string& service, const std::string& account);
  // Keeps the system running (the display may still turn off) until the
  // once-only release function is called. A failure to make or set the
  // request wraps kErrSleepInhibitionUnavailable.
  virtual support::Result<std::function<void()>> PreventSleep(const std::string& reason);
};

// The backend could not keep the system awake.
inline const support::Error kErrSleepInhibitionUnavailable =
    support::New("windows: sleep inhibition is unavailable");

inline support::Result<std::function<void()>> DesktopServices::RegisterGlobalShortcut(
    uint32_t, uint32_t, std::function<void()>) {
  return support::Err(kErrDesktopServiceMissing);
}
inline support::Status DesktopServices::StoreSecret(const std::string&, const std::string&,
                                                    std::span<const uint8_t>) {
  return support::Err(kErrDesktopServiceMissing);
}
inline support::Result<std::vector<uint8_t>> DesktopServices::LoadSecret(const std::string&,
                                                                         const std::string&) {
  return support::Err(kErrDesktopServiceMissing);
}
inline support::Status DesktopServices::DeleteSecret(const std::string&, const std::string&) {
  return support::Err(kErrDesktopServiceMissing);
}
inline support::Result<std::function<void()>> DesktopServices::PreventSleep(const std::string&) {
  return support::Err(kErrDesktopServiceMissing);
}

void SetDesktopServices(std::shared_ptr<DesktopServices> services);
std::shared_ptr<DesktopServices> Desktop();

}  // namespace nodra::platform
