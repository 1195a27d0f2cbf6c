/*
 * Carries text, HTML, images and file lists to and from the clipboard, and also handles sounds,
 * notifications and the cursor. Arguments are checked before the choice between driver and
 * backend, so a headless run turns down the same input as a native one. The headless setters
 * report success once the driver has been called, while a backend's own status is passed on.
 * ClipboardText falls back on nativeClipboardText, which never looks for a driver.
 */
#include "nodra/app/services.h"

#include "nodra/app/internal.h"
#include "nodra/app/files.h"
#include "nodra/internal/platform/clipboardpng.h"
#include "support/format.h"

namespace nodra::app {

// ---- Clipboard ----

support::Result<std::string> ClipboardText() {
  if (Driver* d = headlessDriver()) return d->ClipboardText();
  return nativeClipboardText();
}

support::Status SetClipboardText(std::string_view text) {
  if (hasNUL(text)) return support::Err("app: clipboard text contains NUL");
  if (Driver* d = headlessDriver()) {
    d->SetClipboardText(std::string(text));
    return support::Ok();
  }
  ASSIGN_OR_RETURN(auto desktop, desktopBackend());
  return desktop->SetClipboardText(text, /*column_block=*/false);
}

support::Status SetClipboardHTML(std::string_view html, std::string_view text) {
  if (hasNUL(html)) return support::Err("app: clipboard html contains NUL");
  if (hasNUL(text)) return support::Err("app: clipboard text contains NUL");
  // Comes after both NUL checks, so text is tested once more inside SetClipboardText. With both
  // views empty the call still goes on and writes empty text.
  if (html.empty()) return SetClipboardText(text);
  if (Driver* d = headlessDriver()) {
    d->SetClipboardHTML(std::string(html), std::string(text));
    return support::Ok();
  }
  ASSIGN_OR_RETURN(auto desktop, desktopBackend());
  return desktop->SetClipboardHTML(html, text);
}

bool HasClipboardImage() {
  if (Driver* d = headlessDriver()) return d->HasClipboardImage();
  // Asks for the backend directly because a bool has no room for an error: no backend reads as no
  // image.
  auto desktop = platform::Desktop();
  return desktop && desktop->HasClipboardImage();
}

support::Result<std::vector<uint8_t>> ClipboardImagePNG() {
  if (Driver* d = headlessDriver()) return d->ClipboardImagePNG();
  ASSIGN_OR_RETURN(auto desktop, desktopBackend());
  return desktop->ClipboardImagePNG();
}

support::Status SetClipboardImage(std::span<const uint8_t> png) {
  if (png.empty()) return support::Err("app: no image to put on the clipboard");
  // Runs after the empty test, which gives an empty span its own message, and before either target
  // sees the bytes.
  RETURN_IF_ERROR(platform::CheckClipboardPNG(png));
  if (Driver* d = headlessDriver()) {
    d->SetClipboardImage(png);
    return support::Ok();
  }
  ASSIGN_OR_RETURN(auto desktop, desktopBackend());
  return desktop->SetClipboardImage(png);
}

support::Result<std::vector<std::string>> ClipboardFiles() {
  if (Driver* d = headlessDriver()) return d->ClipboardFiles();
  ASSIGN_OR_RETURN(auto desktop, desktopBackend());
  return desktop->ClipboardFiles();
}

support::Status SetClipboardFiles(std::span<const std::string> paths) {
  if (paths.empty()) return support::Err("app: no files to put on the clipboard");
  // 4096 paths pass and 4097 fail. Testing the count first also bounds the loop below.
  if (paths.size() > kMaxClipboardFiles) {
    return support::Err(
        support::Errorf("app: the clipboard takes at most {} files", kMaxClipboardFiles));
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& p = paths[i];
    // The first bad path turns down the whole list before anything is written. The index in the
    // message counts from 0, so a good path followed by "b" reports file 1. The rule is the
    // Windows one on every platform, headless runs included.
    if (p.empty() || hasNUL(p) || !isAbsoluteWindowsPath(p)) {
      return support::Err(support::Errorf("app: clipboard file {} is not an absolute path: {}", i,
                                          support::Quote(p)));
    }
  }
  if (Driver* d = headlessDriver()) {
    d->SetClipboardFiles(paths);
    return support::Ok();
  }
  ASSIGN_OR_RETURN(auto desktop, desktopBackend());
  return desktop->SetClipboardFiles(paths);
}

support::Status OnClipboardChange(std::function<void()> callback) {
  if (Driver* d = headlessDriver()) {
    d->SetClipboardChangeCallback(std::move(callback));
    return support::Ok();
  }
  ASSIGN_OR_RETURN(auto desktop, desktopBackend());
  return desktop->OnClipboardChange(std::move(callback));
}

// ---- Sounds and notifications ----

support::Status PlaySystemSound(SystemSound sound) {
  // The enum can hold any uint8_t, so a cast may bring in a value without a name, such as 7. The
  // bound is one past kQuestion (4) and must grow with the enum.
  if (static_cast<uint8_t>(sound) >= 5) {
    return support::Err(
        support::Errorf("app: invalid system sound {}", static_cast<unsigned>(sound)));
  }
  ASSIGN_OR_RETURN(auto desktop, desktopBackend());
  return desktop->PlaySystemSound(static_cast<uint8_t>(sound));
}

support::Status SendNotification(std::string_view title, std::string_view body) {
  // Only a notification with both parts empty is refused; a title or a body alone goes through.
  if (title.empty() && body.empty()) return support::Err("app: notification is empty");
  if (Driver* d = headlessDriver()) {
    d->SendNotification(std::string(title), std::string(body));
    return support::Ok();
  }
  ASSIGN_OR_RETURN(auto desktop, desktopBackend());
  return desktop->SendNotification(title, body);
}

// ---- Native bindings ----

support::Result<std::string> nativeClipboardText() {
  ASSIGN_OR_RETURN(auto desktop, desktopBackend());
  return desktop->ClipboardText();
}

support::Status nativeSetCursor(gfx::PointerCursor cursor) {
  ASSIGN_OR_RETURN(auto desktop, desktopBackend());
  return desktop->SetCursorShape(cursor);
}

support::Status nativeSetCursorImage(const std::shared_ptr<const gfx::CursorImage>& image) {
  auto desktop = platform::Desktop();
  // A missing backend and a null image share one answer. The image must be tested before the
  // dereference below.
  if (!desktop || !image) return support::Err(kErrUnsupported);
  return desktop->SetCursorImage(*image);
}

}  // namespace nodra::app
