// Global shortcuts: key combinations that reach the application even while
// another application has the keyboard focus.
//
// RegisterGlobalShortcut normalises the combination (the key trimmed and
// upper-cased; at least one of the four modifiers and nothing else; the keys
// 0-9, A-Z, F1-F24, TAB, ENTER, SPACE and ESCAPE), then offers it to an
// installed headless driver, else maps it to Win32 modifier bits and a
// virtual-key code and registers it with the desktop backend. The runtime
// keeps no table of its own: a combination already taken is refused by the
// system.
//
// Threading: registration may be called from any thread and blocks until the
// backend's hotkey thread has registered (or refused). The pressed callback
// runs on the shortcut's relay task, never on the user-interface thread, so it
// posts any work on windows or pages (Application::Post); presses that arrive
// while one is pending collapse into it. The unregister function works once
// (later calls do nothing), may be called from any thread, including from
// inside the shortcut's own callback, and waits for the hotkey thread to end;
// once it has returned no new call of the callback starts (one already
// running may finish). A failed registration leaves no thread behind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "nodra/gfx/input.h"
#include "support/errors.h"

namespace nodra::app {

struct GlobalShortcut {
  gfx::Modifiers Modifiers = gfx::Modifiers::kNone;
  std::string Key;
  bool operator==(const GlobalShortcut&) const = default;
};

// What the result callback is told after a successful registration.
struct GlobalShortcutResult {
  GlobalShortcut Shortcut;  // as normalised
  bool Registered = false;
};

// Registers the shortcut; the result is the once-only unregister function.
support::Result<std::function<void()>> RegisterGlobalShortcut(const GlobalShortcut& shortcut,
                                                              std::function<void()> pressed);
// As RegisterGlobalShortcut; after a successful registration, and only then,
// result (when set) runs once on the calling thread before this returns.
support::Result<std::function<void()>> RegisterGlobalShortcutWithResult(
    const GlobalShortcut& shortcut, std::function<void()> pressed,
    std::function<void(const GlobalShortcutResult&)> result);

// The shortcut with its key trimmed, upper-cased and checked, F keys written
// in plain decimal ("f01" is "F1").
support::Result<GlobalShortcut> normalizeGlobalShortcut(const GlobalShortcut& shortcut);

// The Win32 hotkey modifier bits of a modifier set: Alt 1, Control 2,
// Shift 4, the Windows logo key 8.
uint32_t win32Modifiers(gfx::Modifiers modifiers);
// The virtual-key code of a normalised key: a digit or letter is its
// character code, F1-F24 are 112-135, TAB 9, ENTER 13, SPACE 32, ESCAPE 27.
uint32_t win32VirtualKey(const std::string& key);

// Registers a normalised shortcut with the desktop backend (kErrUnsupported
// when there is none); the backend's unregister function or its error.
support::Result<std::function<void()>> nativeRegisterGlobalShortcut(const GlobalShortcut& shortcut,
                                                                    std::function<void()> pressed);
support::Result<std::function<void()>> nativeRegisterGlobalShortcutWithResult(
    const GlobalShortcut& shortcut, std::function<void()> pressed,
    const std::function<void(const GlobalShortcutResult&)>& result);

}  // namespace nodra::app
