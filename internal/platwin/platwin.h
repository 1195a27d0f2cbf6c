// The product's Windows services (the Windows build only), behind the
// interfaces of platform.h, and the package functions the shell calls.
//
// Threads: Source, ReadHTML and ClipboardSequence run on the clipboard
// watcher's task, Paste on the user-interface thread, SingleInstance on the
// start-up thread. The implementations hold no state; the only shared state
// is the "HTML Format" identifier, registered once for the whole process.
#pragma once

#include <cstdint>
#include <memory>

#include "internal/platwin/cfhtml.h"
#include "internal/platwin/platform.h"

namespace kavri::platwin {

#ifdef _WIN32

// The Windows Platform with all four services.
Platform Current();

// GetClipboardSequenceNumber widened to 64 bits; 0 when not available.
int64_t ClipboardSequence();

// True when no other running "kavri.exe" owns a Kavri main window (a
// "NodraNativeWindow" whose title begins with "Kavri"); otherwise wakes that
// window (restores, shows and brings it to the front) and gives false.
bool SingleInstance();

// The paste keystroke through a given SendInput (same parameters: record
// count, records, record size). Current() uses the system's; tests hand in
// one that fails the way an elevated target or a secure desktop makes it fail.
using SendInputFunc = unsigned (*)(unsigned count, void* records, int record_size);
std::shared_ptr<PasteInput> NewPasteInput(SendInputFunc send_input);

#endif  // _WIN32

}  // namespace kavri::platwin
