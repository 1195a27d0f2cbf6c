// The clipboard, system sounds and desktop notifications of the runtime, and
// the native bindings the window set-up gives each painter.
//
// Every service checks its arguments first (messages begin "app: "), then
// hands the request to an installed headless driver (driver.h), and only
// without one calls the backend's desktop services (platform/desktop.h);
// with no backend installed (the portable build) a service that reaches it
// answers kErrUnsupported. Backend failures come back unchanged, so callers
// test them against the aliases of errors.h.
//
// The painter's hooks: the window set-up installs nativeClipboardText as the
// painter's clipboard reader, nativeSetCursor as its cursor setter and
// nativeSetCursorImage as its cursor-image setter. Each forwards to one
// backend call and nothing else; with no backend each answers
// kErrUnsupported, which the painter treats as "not offered" (an unsupported
// custom cursor falls back to the arrow through nativeSetCursor). Call the
// cursor setters on the user-interface thread: they act on its current
// window.
//
// Threading: every function may be called from any thread; nothing here
// keeps state (the clipboard lives in the system or the driver).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/gfx/cursor.h"
#include "nodra/gfx/hit.h"
#include "support/errors.h"

namespace nodra::app {

// A system sound; values 5 to 255 are invalid.
enum class SystemSound : uint8_t {
  kDefault = 0,
  kInformation = 1,
  kWarning = 2,
  kError = 3,
  kQuestion = 4,
};

// The most paths SetClipboardFiles takes.
inline constexpr size_t kMaxClipboardFiles = 4096;

// ---- Clipboard ----

// The clipboard's plain text; "" and no error when it holds none.
support::Result<std::string> ClipboardText();
// Replaces the clipboard with the text (no NUL byte).
support::Status SetClipboardText(std::string_view text);
// Replaces the clipboard with the HTML and its plain-text alternative; empty
// HTML writes only the text.
support::Status SetClipboardHTML(std::string_view html, std::string_view text);
// Whether an image is on the clipboard.
bool HasClipboardImage();
// The clipboard image as PNG bytes; kErrNoClipboardImage without one.
support::Result<std::vector<uint8_t>> ClipboardImagePNG();
// Replaces the clipboard with the PNG image (checked by CheckClipboardPNG).
support::Status SetClipboardImage(std::span<const uint8_t> png);
// The clipboard's file list; kErrNoClipboardFiles without one.
support::Result<std::vector<std::string>> ClipboardFiles();
// Replaces the clipboard with 1 to 4096 absolute paths.
support::Status SetClipboardFiles(std::span<const std::string> paths);

// Calls the callback on the user-interface thread after each change of the
// clipboard; an empty callback stops it. Headless, the driver posts it after
// every change of its clipboard.
support::Status OnClipboardChange(std::function<void()> callback);

// ---- Sounds and notifications ----

// Plays a system sound. There is no headless branch: a headless run still
// asks the backend.
support::Status PlaySystemSound(SystemSound sound);
// Shows a desktop notification; one of title and body may be empty.
support::Status SendNotification(std::string_view title, std::string_view body);

// ---- Native bindings ----

// The backend's clipboard text read.
support::Result<std::string> nativeClipboardText();
// The backend's standard cursor shape.
support::Status nativeSetCursor(gfx::PointerCursor cursor);
// The backend's custom cursor bitmap; a null image answers kErrUnsupported
// without calling the backend.
support::Status nativeSetCursorImage(const std::shared_ptr<const gfx::CursorImage>& image);

}  // namespace nodra::app
