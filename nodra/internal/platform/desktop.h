// The desktop-services queries the runtime asks of the backend about the
// system's look. The Windows backend installs its implementation at start;
// with none installed the look cannot be read.
//
// Threading: the slot is atomic; the queries may be called from any thread.
#pragma once

#include <memory>
#include <optional>

namespace nodra::platform {

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  // Whether apps use the dark theme; none when the setting cannot be read.
  virtual std::optional<bool> AppsUseDarkTheme() = 0;
  // Whether the system's high-contrast mode is on.
  virtual bool HighContrast() = 0;
};

void SetDesktopServices(std::shared_ptr<DesktopServices> services);
std::shared_ptr<DesktopServices> Desktop();

}  // namespace nodra::platform
