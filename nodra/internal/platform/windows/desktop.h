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

class windowsDesktop : public platform::DesktopServices {
 public:
  // ---- Look (shell.cpp; HighContrast: backdrop.cpp) ----
  std::optional<bool> AppsUseDarkTheme() override;
  bool HighContrast() override;
  bool ReduceMotion() override;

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

  // ---- Custom cursors (cursors.cpp) ----
  support::Status SetCursorImage(const gfx::CursorImage& image) override;

  // ---- Balloons (notification.cpp) ----
  support::Status SendNotification(std::string_view title, std::string_view body) override;

  // ---- Dialogs, the shell, sounds and cursors (file_dialog.cpp, shell.cpp) ----
  support::Result<platform::OpenDialogResult> OpenFiles(
      std::string_view title, std::span<const platform::DialogFilter> filters,
      bool allow_multiple) override;
  support::Result<platform::SaveDialogResult> SaveFile(
      std::string_view title, std::string_view suggested_name, std::string_view default_extension,
      std::span<const platform::DialogFilter> filters, std::string_view checkbox_label,
      bool checked) override;
  support::Status OpenURL(std::string_view target) override;
  support::Status RevealPath(std::string_view cleaned_path) override;
  support::Status PlaySystemSound(uint8_t sound) override;
  support::Status SetCursorShape(gfx::PointerCursor cursor) override;
};

std::shared_ptr<platform::DesktopServices> NewDesktopServices();

}  // namespace nodra::windows
