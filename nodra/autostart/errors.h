// The portable error values of the autostart package, compared by identity
// with support::Is. The texts are exact. Header-only, so that the runtime can
// alias them without linking the package.
#pragma once

#include "support/errors.h"

namespace nodra::autostart {

// What a system without a sign-in start list answers (never Windows).
inline const support::Error kErrUnsupported =
    support::New("autostart: not supported on this system");

}  // namespace nodra::autostart
