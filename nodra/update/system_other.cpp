// Outside Windows the install step has no system to hand an update to: its
// system calls answer the runtime's unsupported error.
#include "nodra/app/errors.h"
#include "nodra/update/update_internal.h"

namespace nodra::update {

support::Result<uint32_t> SystemVerifyTrust(std::string_view) {
  return support::Err(app::kErrUnsupported);
}

support::Status SystemStartHidden(std::string_view, std::string_view) {
  return support::Err(app::kErrUnsupported);
}

support::Result<std::string> SystemDirectory() { return support::Err(app::kErrUnsupported); }

}  // namespace nodra::update
