// The install step's system calls: the Windows backend's.
#include "nodra/internal/platform/windows/update.h"
#include "nodra/update/update_internal.h"

namespace nodra::update {

support::Result<uint32_t> SystemVerifyTrust(std::string_view path) {
  return windows::verifyFileTrust(path);
}

support::Status SystemStartHidden(std::string_view program, std::string_view command_line) {
  return windows::startHiddenProcess(program, command_line);
}

support::Result<std::string> SystemDirectory() { return windows::systemDirectory(); }

}  // namespace nodra::update
