/*
 * Turns a null desktop handle and the platform's missing-service error into kErrUnsupported, so
 * that callers meet one answer for both cases.
 */
#include "nodra/app/seam.h"

#include "nodra/app/errors.h"
#include "nodra/internal/platform/desktop.h"

namespace nodra::app {

support::Result<std::shared_ptr<platform::DesktopServices>> desktopBackend() {
  auto d = platform::Desktop();
  if (!d) return support::Err(kErrUnsupported);
  return d;
}

support::Error backendError(const support::Error& err) {
  return support::Is(err, platform::kErrDesktopServiceMissing) ? kErrUnsupported : err;
}

}  // namespace nodra::app
