// The Windows backend's desktop services: the one platform::DesktopServices
// of a native run, made by NewDesktopServices and installed by
// RunApplication when no other is installed (tests install their own).
//
// Threading: any thread may call every method; each says in its own source
// how it serialises (the clipboard under its process-wide lock).
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "nodra/internal/platform/desktop.h"

namespace nodra::windows {

// The per-user application theme: (dark, could be read). Until the theme
// reading lands it answers unknown, which windows take as light.
std::pair<bool, bool> DarkAppearance();

class windowsDesktop : public platform::DesktopServices {
 public:
  // ---- Look ----
  std::optional<bool> AppsUseDarkTheme() override { return std::nullopt; }
  bool HighContrast() override;  // the window look's reading (backdrop.cpp)

  // ---- Clipboard (system.cpp and the clipboard sources) ----
  support::Result<std::string> ClipboardText() override;
  support::Status SetClipboardText(std::string_view text, bool column_block) override;
  support::Status SetClipboardHTML(std::string_view html, std::string_view text) override;
  bool HasClipboardImage() override;
  support::Result<std::vector<uint8_t>> ClipboardImagePNG() override;
  support::Status SetClipboardImage(std::span<const uint8_t> png) override;
  support::Result<std::vector<std::string>> ClipboardFiles() override;
  support::Status SetClipboardFiles(std::span<const std::string> paths) override;
  bool ClipboardNotForHistory() override;
  support::Status OnClipboardChange(std::function<void()> callback) override;

  // ---- File icons, hotkeys and secrets (file_icon.cpp, global_shortcut.cpp,
  // secret.cpp) ----
  support::Result<std::vector<uint8_t>> FileIconBGRA(std::string_view path, int size) override;
  support::Result<std::function<void()>> RegisterGlobalShortcut(
      uint32_t modifiers, uint32_t virtual_key, std::function<void()> pressed) override;
  support::Status StoreSecret(const std::string& service, const std::string& account,
                              std::span<const uint8_t> value) override;
  support::Result<std::vector<uint8_t>> LoadSecret(const std::string& service,
                                                   const std::string& account) override;
  support::Status DeleteSecret(const std::string& service, const std::string& account) override;

  // ---- Balloons (notification.cpp) ----
  support::Status SendNotification(std::string_view title, std::string_view body) override;
};

std::shared_ptr<platform::DesktopServices> NewDesktopServices();

}  // namespace nodra::windows
