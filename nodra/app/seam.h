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

#include "support/errors.h"

namespace nodra::platform {
class DesktopServices;
}  // namespace nodra::platform

namespace nodra::app {

inline std::function<void()> onceOnly(std::function<void()> fn) {
  if (!fn) return [] {};
  auto once = std::make_shared<std::once_flag>();
  return [once, fn = std::move(fn)] { std::call_once(*once, fn); };
}

// The installed desktop backend, or kErrUnsupported when there is none.
support::Result<std::shared_ptr<platform::DesktopServices>> desktopBackend();

// A backend error as the services return it: a service the backend does not
// provide is unsupported; anything else comes back unchanged.
support::Error backendError(const support::Error& err);

}  // namespace nodra::app
