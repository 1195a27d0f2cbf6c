/*
 * Finds the running program's path by reading the target of the /proc/self/exe link, returned as
 * UTF-8 or as an error.
 */
#include <filesystem>
#include <system_error>

#include "nodra/app/autostart.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace nodra::app {

support::Result<std::string> executablePath() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return support::Err(support::Errorf("app: find executable: {}", ec.message()));
  return support::PathToUtf8(p);
}

}  // namespace nodra::app
