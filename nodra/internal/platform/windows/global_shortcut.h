// System-wide hotkeys: a key combination that reaches the application
// whichever program has the focus.
//
// Each hotkey has a thread of its own that registers it without a window
// (identifier 1: a windowless hotkey belongs to its thread, so one identifier
// serves all) and runs a message loop, and a relay thread that runs the
// handler. A press is offered to a one-slot signal: while a handler call
// runs, at most one further press is remembered and the others are dropped.
//
// Errors: "windows: F12 is reserved for debuggers"; "windows: register global
// shortcut: <system message>" when the system refuses the combination (for
// example because it is already registered).
//
// Threading: RegisterGlobalShortcut may be called from any thread and blocks
// until the hotkey is registered or refused. The handler runs on the relay
// thread, never two calls of one hotkey at once; handlers of different
// hotkeys may run at the same time. The unregister function may be called
// from any thread, any number of times, the handler included: the first call
// ends the hotkey's thread (the hotkey is unregistered when it returns) and,
// off the relay thread, waits for a running handler call to finish; on the
// relay thread the relay ends by itself once the handler returns. A call that
// comes while the first still runs waits only until the hotkey is
// unregistered. No handler call starts after the hotkey is unregistered.
#pragma once

#include <cstdint>
#include <functional>

#include "support/errors.h"

namespace nodra::windows {

// modifiers: MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4, MOD_WIN 8 (MOD_NOREPEAT is
// added); virtual_key: the virtual-key code.
support::Result<std::function<void()>> RegisterGlobalShortcut(uint32_t modifiers,
                                                              uint32_t virtual_key,
                                                              std::function<void()> pressed);

}  // namespace nodra::windows
