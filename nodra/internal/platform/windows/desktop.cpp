// The desktop services of the Windows backend: each method forwards to the
// backend's own function of the same service.
#include "nodra/internal/platform/windows/desktop.h"

#include "nodra/internal/platform/windows/backdrop.h"
#include "nodra/internal/platform/windows/clipboard_watch.h"
#include "nodra/internal/platform/windows/file_dialog.h"
#include "nodra/internal/platform/windows/file_icon.h"
#include "nodra/internal/platform/windows/global_shortcut.h"
#include "nodra/internal/platform/windows/secret.h"
#include "nodra/internal/platform/windows/shell.h"
#include "nodra/internal/platform/windows/system.h"

namespace nodra::windows {

// The windows:: qualifier is needed: inside a member function the bare name finds the method
// first, so the call would recurse without end. The same holds for the other forwards whose free
// function shares the method's name.
bool windowsDesktop::HighContrast() { return windows::HighContrast(); }

support::Result<std::string> windowsDesktop::ClipboardText() { return windows::ClipboardText(); }

support::Status windowsDesktop::SetClipboardText(std::string_view text, bool column_block) {
  // column_block chooses the rectangular form of the text. That function needs no qualifier,
  // because the class has no member of its name.
  return column_block ? SetClipboardRectangularText(text) : windows::SetClipboardText(text);
}

support::Status windowsDesktop::SetClipboardHTML(std::string_view html, std::string_view text) {
  return windows::SetClipboardHTML(html, text);
}

bool windowsDesktop::HasClipboardImage() { return windows::HasClipboardImage(); }

support::Result<std::vector<uint8_t>> windowsDesktop::ClipboardImagePNG() {
  return windows::ClipboardImagePNG();
}

// The span only borrows the caller's bytes and is passed on as a view, so the buffer must stay
// valid until the call returns.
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
  // The callback is taken by value and moved on, so forwarding makes no second copy of what it
  // captures.
  return windows::OnClipboardChange(std::move(callback));
}

support::Result<std::vector<uint8_t>> windowsDesktop::FileIconBGRA(std::string_view path,
                                                                   int size) {
  return windows::FileIconBGRA(path, size);
}

// On success the result carries a function, handed back unchanged from the backend; an error
// passes through the same way.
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

// Three answers are possible: no value when the setting could not be read, otherwise true or
// false. With read true and dark false the optional holds false, so a caller must test for a value
// before using it as a theme.
std::optional<bool> windowsDesktop::AppsUseDarkTheme() {
  const darkAppearance look = DarkAppearance();
  if (!look.read) return std::nullopt;
  return look.dark;
}

bool windowsDesktop::ReduceMotion() { return windows::ReduceMotion(); }

support::Result<platform::OpenDialogResult> windowsDesktop::OpenFiles(
    std::string_view title, std::span<const platform::DialogFilter> filters, bool allow_multiple) {
  return windows::OpenFiles(title, filters, allow_multiple);
}

support::Result<platform::SaveDialogResult> windowsDesktop::SaveFile(
    std::string_view title, std::string_view suggested_name, std::string_view default_extension,
    std::span<const platform::DialogFilter> filters, std::string_view checkbox_label,
    bool checked) {
  // The backend's function differs from the method by its small first letter, so the unqualified
  // name cannot find the method again.
  return saveFile(title, suggested_name, default_extension, filters, checkbox_label, checked);
}

support::Status windowsDesktop::OpenURL(std::string_view target) {
  return windows::OpenURL(target);
}

support::Status windowsDesktop::RevealPath(std::string_view cleaned_path) {
  return windows::RevealPath(cleaned_path);
}

support::Status windowsDesktop::PlaySystemSound(uint8_t sound) {
  return windows::PlaySystemSound(sound);
}

support::Status windowsDesktop::SetCursorShape(gfx::PointerCursor cursor) {
  // The enumerator travels as its plain number in one byte, so renumbering gfx::PointerCursor
  // changes which shape is asked for.
  return windows::SetCursorShape(static_cast<uint8_t>(cursor));
}

// The class adds no fields of its own, so a second instance would forward to the same process-wide
// functions.
std::shared_ptr<platform::DesktopServices> NewDesktopServices() {
  return std::make_shared<windowsDesktop>();
}

}  // namespace nodra::windows
