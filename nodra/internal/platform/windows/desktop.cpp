// The desktop services of the Windows backend: each method forwards to the
// backend's own function of the same service.
#include "nodra/internal/platform/windows/desktop.h"

#include "nodra/internal/platform/windows/backdrop.h"
#include "nodra/internal/platform/windows/clipboard_watch.h"
#include "nodra/internal/platform/windows/file_icon.h"
#include "nodra/internal/platform/windows/global_shortcut.h"
#include "nodra/internal/platform/windows/secret.h"
#include "nodra/internal/platform/windows/system.h"

namespace nodra::windows {

std::pair<bool, bool> DarkAppearance() { return {false, false}; }

bool windowsDesktop::HighContrast() { return windows::HighContrast(); }

support::Result<std::string> windowsDesktop::ClipboardText() { return windows::ClipboardText(); }

support::Status windowsDesktop::SetClipboardText(std::string_view text, bool column_block) {
  return column_block ? SetClipboardRectangularText(text) : windows::SetClipboardText(text);
}

support::Status windowsDesktop::SetClipboardHTML(std::string_view html, std::string_view text) {
  return windows::SetClipboardHTML(html, text);
}

bool windowsDesktop::HasClipboardImage() { return windows::HasClipboardImage(); }

support::Result<std::vector<uint8_t>> windowsDesktop::ClipboardImagePNG() {
  return windows::ClipboardImagePNG();
}

support::Status windowsDesktop::SetClipboardImage(std::span<const uint8_t> png) {
  return windows::SetClipboardImage(png);
}

support::Result<std::vector<std::string>> windowsDesktop::ClipboardFiles() {
  return windows::ClipboardFiles();
}

support::Status windowsDesktop::SetClipboardFiles(std::span<const std::string> paths) {
  return windows::SetClipboardFiles(paths);
}

bool windowsDesktop::ClipboardNotForHistory() { return lastClipboardReadNotForHistory(); }

support::Status windowsDesktop::OnClipboardChange(std::function<void()> callback) {
  return windows::OnClipboardChange(std::move(callback));
}

support::Result<std::vector<uint8_t>> windowsDesktop::FileIconBGRA(std::string_view path,
                                                                   int size) {
  return windows::FileIconBGRA(path, size);
}

support::Result<std::function<void()>> windowsDesktop::RegisterGlobalShortcut(
    uint32_t modifiers, uint32_t virtual_key, std::function<void()> pressed) {
  return windows::RegisterGlobalShortcut(modifiers, virtual_key, std::move(pressed));
}

support::Status windowsDesktop::StoreSecret(const std::string& service, const std::string& account,
                                            std::span<const uint8_t> value) {
  return windows::StoreSecret(service, account, value);
}

support::Result<std::vector<uint8_t>> windowsDesktop::LoadSecret(const std::string& service,
                                                                 const std::string& account) {
  return windows::LoadSecret(service, account);
}

support::Status windowsDesktop::DeleteSecret(const std::string& service,
                                             const std::string& account) {
  return windows::DeleteSecret(service, account);
}

std::shared_ptr<platform::DesktopServices> NewDesktopServices() {
  return std::make_shared<windowsDesktop>();
}

}  // namespace nodra::windows
