// What the services of services.cpp and files.cpp share on their way to the
// driver or the backend. Internal to the package.
#pragma once

#include <memory>
#include <string_view>

#include "nodra/app/driver.h"
#include "nodra/app/errors.h"
#include "nodra/app/seam.h"
#include "nodra/internal/platform/desktop.h"
#include "support/errors.h"

namespace nodra::app {

// The installed headless driver, or null.
inline Driver* headlessDriver() {
  DriverSystem* s = installedDriver();
  return s ? s->driver : nullptr;
}

inline bool hasNUL(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace nodra::app
