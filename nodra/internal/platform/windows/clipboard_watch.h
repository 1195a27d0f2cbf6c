// Clipboard change watching: while a callback is registered every framework
// window is a clipboard format listener, and the WM_CLIPBOARDUPDATE messages
// they receive become one call of the callback per change (the clipboard's
// sequence number tells a change already reported through another window).
//
// Threading: OnClipboardChange may be called from any thread. The window
// procedure calls listenToClipboard (WM_NCCREATE), notifyClipboardChange
// (WM_CLIPBOARDUPDATE) and forgetClipboardListener (destruction) on the
// user-interface thread, where the callback runs; it must return at once.
// The callback and the last sequence number are atomic; the listener set is
// under a mutex that is never held across a system call. A notification that
// loaded the callback just before it was cleared still runs it once.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "support/errors.h"

namespace nodra::windows {

// With a callback: remembers the current sequence number, publishes the
// callback (replacing an earlier one) and makes every open window a listener;
// the first failure is returned, the walk goes on. Without one: clears the
// callback and removes every listener.
support::Status OnClipboardChange(std::function<void()> callback);

// Makes the window a listener while a callback is registered (once per
// window); "windows: listen for clipboard changes: ..." when the system
// refuses it, which leaves the window out of the set.
support::Status listenToClipboard(HWND window);
// The window stops listening (when it did).
void forgetClipboardListener(HWND window);
// A clipboard change reached a window: the callback runs unless this change's
// sequence number was already reported (a 0 number always lets it through).
void notifyClipboardChange();

// Tests only: the sequence source (null restores GetClipboardSequenceNumber);
// returns the one it replaces.
using clipboardSequenceSource = uint32_t (*)();
clipboardSequenceSource setClipboardSequenceSource(clipboardSequenceSource source);
// Tests only: whether the window is in the listener set.
bool clipboardListening(HWND window);

}  // namespace nodra::windows
