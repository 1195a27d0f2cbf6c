// Starting the application when the user signs in. On Windows an entry is a
// value under the per-user Run key of the registry:
//
//   HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run
//   value name: the entry's id; type REG_SZ; data: CommandLine(entry) in
//   UTF-16 with its terminating NUL (the stored byte length counts it).
//
// The state lives only in the registry: Enabled reads it back every time and
// nothing is cached. Registry failures come back as the system's error text
// under "autostart: <step>"; a key that is missing is created, not reported.
// In the portable build every request that passes its checks returns
// kErrUnsupported.
//
// Threading: every function may be called from any thread; the registry
// serialises itself and the package keeps no state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nodra/autostart/errors.h"
#include "support/errors.h"

namespace nodra::autostart {

// kErrUnsupported (nodra/autostart/errors.h) is what a build without the
// registry answers after the checks.

// One autostart request.
struct Entry {
  // The name of the Run value: ASCII letters, digits, ".", "-" and "_" only.
  std::string ID;
  // Kept with the entry; not written on Windows.
  std::string DisplayName;
  // The path of the program to start.
  std::string Executable;
  // Passed after the executable.
  std::vector<std::string> Arguments;
};

// Writes (enabled) or deletes (not enabled) the entry's Run value. Deleting a
// value that is not there is no error.
support::Status Set(const Entry& entry, bool enabled);

// Whether a Run value named id exists; its type and content are not examined.
support::Result<bool> Enabled(std::string_view id);

// The entry's checks, first failure wins: "autostart: invalid id %q",
// "autostart: an executable is required", "autostart: the command contains a
// control character" (NUL, CR or LF in the executable or an argument). The
// display name is not examined.
support::Status validate(const Entry& entry);

// One argument quoted so that the system's command-line splitter gives it
// back unchanged: "" for an empty argument; unchanged without space, tab,
// double quote or backslash; otherwise wrapped in double quotes when it holds
// a space or tab, each double quote preceded by twice the backslashes before
// it plus one, and the backslashes at a wrapped end doubled.
std::string quoteArgument(std::string_view arg);

// The Run value text: the executable and the arguments, each quoted, joined
// by single spaces.
std::string commandLine(const Entry& entry);

}  // namespace nodra::autostart
