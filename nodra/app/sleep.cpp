/*
 * Checks a reason, then asks one of two places for a hold and returns its release function. An
 * installed driver answers outright, so the desktop backend is consulted only without one. The
 * backend's error for missing sleep inhibition is translated into the application's own, and its
 * other errors are returned as backendError gives them.
 */
#include "nodra/app/sleep.h"

#include "nodra/app/driver.h"
#include "nodra/app/errors.h"
#include "nodra/app/seam.h"
#include "nodra/internal/platform/desktop.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace nodra::app {

support::Status validateSleepReason(std::string_view reason) {
  if (support::unicode::IsBlank(reason)) {
    return support::Err("app: a sleep-prevention reason is required");
  }
  if (support::RuneCount(reason) > kMaxSleepReasonRunes) {
    return support::Err(support::Errorf("app: a sleep-prevention reason is at most {} characters",
                                        kMaxSleepReasonRunes));
  }
  // The explicit length 3 is needed because the literal starts with NUL; without it the set would
  // be empty and match nothing.
  if (reason.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
    return support::Err("app: a sleep-prevention reason has no control characters");
  }
  return support::Ok();
}

support::Result<std::function<void()>> PreventSleep(const std::string& reason) {
  RETURN_IF_ERROR(validateSleepReason(reason));
  if (DriverSystem* system = installedDriver()) return system->driver->PreventSleep(reason);
  ASSIGN_OR_RETURN(auto backend, desktopBackend());
  auto release = backend->PreventSleep(reason);
  if (!release) {
    const support::Error err = backendError(release.error());
    if (support::Is(err, platform::kErrSleepInhibitionUnavailable)) {
      return support::Err(support::WrapMessage(
          kErrSleepPreventionUnavailable,
          fmt::format("{}: {}", kErrSleepPreventionUnavailable.Message(), err.Message())));
    }
    return support::Err(err);
  }
  return onceOnly(std::move(*release));
}

}  // namespace nodra::app
