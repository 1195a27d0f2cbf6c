// How a system service of the package reaches the desktop backend, and the
// once-only form of the undo functions the services hand back (a shortcut's
// unregister, a sleep hold's release).
//
// Threading: any thread. The function onceOnly returns may be called from any
// thread; the first call runs the wrapped function, and a call that comes
// while it runs waits for it to finish. The wrapped function must not call
// its own once-only form.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "nodra/app/errors.h"
#include "nodra/internal/platform/desktop.h"
#include "support/errors.h"

namespace nodra::app {

inline std::function<void()> onceOnly(std::function<void()> fn) {
  if (!fn) return [] {};
  auto once = std::make_shared<std::once_flag>();
  return [once, fn = std::move(fn)] { std::call_once(*once, fn); };
}

// The installed desktop backend, or kErrUnsupported when there is none.
inline support::Result<std::shared_ptr<platform::DesktopServices>> desktopBackend() {
  auto d = platform::Desktop();
  if (!d) return support::Err(kErrUnsupported);
  return d;
}

// A backend error as the services return it: a service the backend does not
// provide is unsupported; anything else comes back unchanged.
inline support::Error backendError(const support::Error& err) {
  return support::Is(err, platform::kErrServiceNotProvided) ? kErrUnsupported : err;
}

}  // namespace nodra::app
