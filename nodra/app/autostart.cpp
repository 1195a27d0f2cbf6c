/*
 * Builds autostart entries for the running executable, hands them to the autostart package and
 * translates its unsupported error into the app's own.
 */
#include "nodra/app/autostart.h"

#include <utility>

#include "nodra/app/errors.h"
#include "nodra/internal/autostart/autostart.h"

namespace nodra::app {
namespace {

// Lets callers test for one app-level error; other errors pass through with their message intact.
support::Error unsupportedAsApp(support::Error err) {
  if (support::Is(err, autostart::kErrUnsupported)) return kErrUnsupported;
  return err;
}

}  // namespace

support::Status SetAutostart(std::string_view id, std::string_view display_name,
                             std::vector<std::string> args, bool enabled) {
  // Looked up for a removal too, so a failing lookup ends the call even when enabled is false.
  ASSIGN_OR_RETURN(std::string exe, executablePath());
  autostart::Entry entry{.ID = std::string(id),
                         .DisplayName = std::string(display_name),
                         .Executable = std::move(exe),
                         .Arguments = std::move(args)};
  support::Status st = autostart::Set(entry, enabled);
  if (!st) return support::Err(unsupportedAsApp(st.error()));
  return support::Ok();
}

support::Result<bool> AutostartEnabled(std::string_view id) {
  support::Result<bool> on = autostart::Enabled(id);
  if (!on) return support::Err(unsupportedAsApp(on.error()));
  return on;
}

}  // namespace nodra::app
