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
#include <string>
#include <string_view>

#include "internal/platwin/cfhtml.h"
#include "internal/platwin/platform.h"
#include "support/errors.h"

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

// The string value MachineGuid of the key SOFTWARE\Microsoft\Cryptography
// under HKEY_LOCAL_MACHINE, read with query access; the error of the open or
// the read.
support::Result<std::string> MachineGUID();

// The computer's DNS host name; empty when the system gives none.
std::string HostName();

// The local IPv4 address of the route towards address:80, learnt by
// connecting a UDP socket that sends nothing; empty on any failure.
std::string DefaultRouteTo(std::string_view address);

#endif  // _WIN32

}  // namespace kavri::platwin
