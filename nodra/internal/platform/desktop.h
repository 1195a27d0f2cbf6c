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
#include <string_view>
#include <vector>

#include "nodra/gfx/cursor.h"
#include "nodra/gfx/hit.h"
#include "support/errors.h"

namespace nodra::platform {

// What a method that an implementation does not offer answers.
inline const support::Error kErrDesktopServiceMissing =
    support::New("platform: the desktop backend does not offer this service");

// A filter of the open and save dialogs: the label shown and the wildcard
// list applied ("*.txt;*.md").
struct DialogFilter {
  std::string Name;
  std::string Pattern;
};

// What the open dialog answers: the chosen paths, or cancelled.
struct OpenDialogResult {
  std::vector<std::string> Paths;
  bool Cancelled = false;
};

// What the save dialog answers: the chosen path and the checkbox state, or
// cancelled.
struct SaveDialogResult {
  std::string Path;
  bool Checked = false;
  bool Cancelled = false;
};

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  // Whether apps use the dark theme; none when the setting cannot be read.
  virtual std::optional<bool> AppsUseDarkTheme() = 0;
  // Whether the system's high-contrast mode is on.
  virtual bool HighContrast() = 0;
  // Whether the system asks applications to reduce motion.
  virtual bool ReduceMotion() { return false; }

  // Clipboard, sounds, notifications, dialogs, paths and file icons.
  // The runtime checks every argument before it calls these (absolute
  // paths, no NUL bytes, sizes in range); the implementation's own failures
  // reach the caller unchanged. With no services installed the runtime
  // answers that system integration is unsupported. Each default answers
  // kErrDesktopServiceMissing (or false), so a backend or a test offers only
  // what it has. Any thread may call them; the implementation serialises the
  // clipboard and runs the dialogs, the reveal and the icons in a COM
  // apartment on the calling thread. The cursor setters act on the current
  // window of the calling user-interface thread.

  // The clipboard's Unicode text up to its first NUL; "" without text.
  virtual support::Result<std::string> ClipboardText() {
    return support::Err(kErrDesktopServiceMissing);
  }
  // Replaces the clipboard with the text; column_block also writes the
  // column-block markers (the runtime always passes false).
  virtual support::Status SetClipboardText(std::string_view text, bool column_block) {
    return support::Err(kErrDesktopServiceMissing);
  }
  // Replaces the clipboard with the plain text and the HTML ("HTML Format").
  virtual support::Status SetClipboardHTML(std::string_view html, std::string_view text) {
    return support::Err(kErrDesktopServiceMissing);
  }
  // Whether a PNG or bitmap format is on the clipboard.
  virtual bool HasClipboardImage() { return false; }
  // The clipboard image as PNG bytes; kErrNoClipboardImage without one.
  virtual support::Result<std::vector<uint8_t>> ClipboardImagePNG() {
    return support::Err(kErrDesktopServiceMissing);
  }
  // Replaces the clipboard with the image (checked PNG bytes).
  virtual support::Status SetClipboardImage(std::span<const uint8_t> png) {
    return support::Err(kErrDesktopServiceMissing);
  }
  // The paths of the clipboard's file list; kErrNoClipboardFiles without one.
  virtual support::Result<std::vector<std::string>> ClipboardFiles() {
    return support::Err(kErrDesktopServiceMissing);
  }
  // Replaces the clipboard with the file list of the absolute paths.
  virtual support::Status SetClipboardFiles(std::span<const std::string> paths) {
    return support::Err(kErrDesktopServiceMissing);
  }
  // Whether the last ClipboardText, ClipboardImagePNG or ClipboardFiles of
  // the calling thread read content whose source marked it as not for
  // clipboard histories (checked in the same open as the content). A history
  // drops such a reading as it drops its own writes.
  virtual bool ClipboardNotForHistory() { return false; }
  // Calls the callback on the user-interface thread once per clipboard
  // change; an empty callback stops watching.
  virtual support::Status OnClipboardChange(std::function<void()> callback) {
    return support::Err(kErrDesktopServiceMissing);
  }
  // Plays system sound 0..4 (default, information, warning, error, question).
  virtual support::Status PlaySystemSound(uint8_t sound) {
    return support::Err(kErrDesktopServiceMissing);
  }
  // Shows a balloon notification.
  virtual support::Status SendNotification(std::string_view title, std::string_view body) {
    return support::Err(kErrDesktopServiceMissing);
  }
  // Asks the shell to run the verb "open" on an address or an absolute path.
  virtual support::Status OpenURL(std::string_view target) {
    return support::Err(kErrDesktopServiceMissing);
  }
  // The system open-file dialog (existing files only, at most 1024 results).
  virtual support::Result<OpenDialogResult> OpenFiles(std::string_view title,
                                                      std::span<const DialogFilter> filters,
                                                      bool allow_multiple) {
    return support::Err(kErrDesktopServiceMissing);
  }
  // The system save dialog, asking before overwriting; an empty checkbox
  // label shows no checkbox.
  virtual support::Result<SaveDialogResult> SaveFile(
      std::string_view title, std::string_view suggested_name, std::string_view default_extension,
      std::span<const DialogFilter> filters, std::string_view checkbox_label, bool checked) {
    return support::Err(kErrDesktopServiceMissing);
  }
  // Shows the cleaned absolute path selected in the file manager (a volume
  // root is opened as a folder).
  virtual support::Status RevealPath(std::string_view cleaned_path) {
    return support::Err(kErrDesktopServiceMissing);
  }
  // The shell icon of the absolute path as size x size premultiplied BGRA
  // pixels, rows top to bottom without gaps; size is 1..512.
  virtual support::Result<std::vector<uint8_t>> FileIconBGRA(std::string_view path, int size) {
    return support::Err(kErrDesktopServiceMissing);
  }
  // Sets the current window's standard cursor by its shape.
  virtual support::Status SetCursorShape(gfx::PointerCursor cursor) {
    return support::Err(kErrDesktopServiceMissing);
  }
  // Sets the current window's custom cursor.
  virtual support::Status SetCursorImage(const gfx::CursorImage& image) {
    return support::Err(kErrDesktopServiceMissing);
  }

  // Tray items, global shortcuts, secrets and keep-awake. Each default
  // answers kErrDesktopServiceMissing, as above.
  // Registers a system-wide hotkey: Win32 modifier bits (MOD_ALT 1,
  // MOD_CONTROL 2, MOD_SHIFT 4, MOD_WIN 8) and a virtual-key code. The
  // handler runs on the hotkey's relay task. Returns the once-only unregister
  // function, which waits for the hotkey thread to end and, unless the
  // handler itself calls it, for a handler call that is running.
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
