// The system calls of the self-update's install step: the Authenticode check
// of a file, a hidden process started by full path, and the system directory.
// The update package (nodra/update) is the only caller; its portable build
// answers the runtime's unsupported error in their place.
//
// Paths and command lines are UTF-8. Threading: any thread; nothing here
// keeps state beyond wintrust.dll, loaded once from the system directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/errors.h"

namespace nodra::windows {

// The first answer of WinVerifyTrust (WINTRUST_ACTION_GENERIC_VERIFY_V2, no
// user interface, no revocation checks) for the file at an absolute path; the
// verification state is released by a second call whose answer is ignored.
// Fails only when the path holds a NUL character or wintrust.dll or its
// procedure cannot be found ("load wintrust.dll: ...").
support::Result<uint32_t> verifyFileTrust(std::string_view path);

// Starts program (an absolute path, never looked up on the search path) with
// the whole command line, without a console window (CREATE_NO_WINDOW), and
// lets both of its handles go at once; nothing waits for it.
support::Status startHiddenProcess(std::string_view program, std::string_view command_line);

// The system directory (GetSystemDirectoryW), without a trailing separator.
support::Result<std::string> systemDirectory();

}  // namespace nodra::windows
