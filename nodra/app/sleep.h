// Keep-awake: PreventSleep keeps the system running (the display may still
// turn off) while long work runs, until its release function is called.
//
// A hold is named by its reason: not blank, at most 256 code points (a byte
// that is not valid UTF-8 counts as one), no NUL, carriage return or line
// feed. The checks run first, then an installed headless driver counts the
// hold, else the desktop backend makes a power request (kErrUnsupported when
// there is none). A backend that cannot keep the system awake gives an error
// that tests equal to kErrSleepPreventionUnavailable.
//
// Threading: any thread. The release function works once (later calls do
// nothing) and may be called from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "support/errors.h"

namespace nodra::app {

inline constexpr size_t kMaxSleepReasonRunes = 256;

// Holds the system awake; the result is the once-only release function.
support::Result<std::function<void()>> PreventSleep(const std::string& reason);

// The check of a reason.
support::Status validateSleepReason(std::string_view reason);

}  // namespace nodra::app
