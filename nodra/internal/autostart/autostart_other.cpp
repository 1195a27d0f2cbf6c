/*
 * Answers each store call with kErrUnsupported and ignores its arguments, so Set and Enabled still
 * report failed checks first in this build.
 */
#include "nodra/internal/autostart/autostart.h"
#include "nodra/internal/autostart/registry.h"

namespace nodra::autostart {

support::Status writeRunValue(const std::string&, std::string_view) {
  return support::Err(kErrUnsupported);
}

support::Status deleteRunValue(const std::string&) { return support::Err(kErrUnsupported); }

support::Result<bool> runValueExists(const std::string&) { return support::Err(kErrUnsupported); }

}  // namespace nodra::autostart
