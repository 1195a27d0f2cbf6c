// The store behind Set and Enabled: the per-user Run key on Windows
// (autostart_windows.cpp), kErrUnsupported elsewhere (autostart_other.cpp).
// The arguments have passed validate. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "support/errors.h"

namespace nodra::autostart {

// Writes the REG_SZ value named id, creating the key when it is missing.
support::Status writeRunValue(const std::string& id, std::string_view command);
// Deletes the value named id; a missing value is no error.
support::Status deleteRunValue(const std::string& id);
// Whether the value named id exists.
support::Result<bool> runValueExists(const std::string& id);

}  // namespace nodra::autostart
