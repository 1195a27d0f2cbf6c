// Starting the application when the user signs in: the app entries over the
// autostart package (the per-user Run key of the registry on Windows). The
// registered command is the running executable's absolute path followed by
// the arguments, each quoted by the Windows argument rules.
//
// Errors: the entry checks of autostart ("autostart: invalid id %q", ...)
// and registry failures come back unchanged; a build without the registry
// answers kErrUnsupported.
//
// Threading: any thread; nothing is kept in the process (Enabled reads the
// registry each time).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/errors.h"

namespace nodra::app {

// Registers (enabled) or removes (not enabled) the running executable under
// id. Removing an id that is not registered is no error.
support::Status SetAutostart(std::string_view id, std::string_view display_name,
                             std::vector<std::string> args, bool enabled);

// Whether id is registered.
support::Result<bool> AutostartEnabled(std::string_view id);

// The absolute path of the running executable.
support::Result<std::string> executablePath();

}  // namespace nodra::app
