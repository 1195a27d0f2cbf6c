// The fault reporter: how a backend's guards (window procedures, COM, tray and
// automation callbacks) report a failure they caught, so that it reaches the
// application instead of vanishing. And the appearance observer slot, which
// the backend calls when the system's settings change.
//
// Threading: every function may be called from any thread; both slots are
// atomic, so reports may race with handler changes (a report sees the old or
// the new handler). The fault handler runs on the reporting thread.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/internal/platform/platform.h"

namespace nodra::platform {

using FaultHandler = std::function<void(const Fault&)>;

// Replaces the fault handler; none removes it.
void SetFaultHandler(FaultHandler handler);

// Reports a caught failure at `where`. With no handler installed it does
// nothing (not even format the failure). Otherwise the failure's text (its
// what(), or "unknown failure") and the current stack go to the handler; a
// failure of any of this, the handler's included, is swallowed.
void ReportFault(std::string_view where, std::exception_ptr failure);

// The text of a caught failure: what() of a std::exception, else
// "unknown failure".
std::string FailureText(std::exception_ptr failure);

// The calling thread's stack as text, one frame a line.
std::vector<uint8_t> CaptureStack();

// Stores the appearance observer (none removes it). The backend calls the
// observer on the user-interface thread each time one of its windows hears
// of a system setting change.
void SetAppearanceObserver(std::function<void()> observer);
// The installed observer, or none (for the backend).
std::shared_ptr<const std::function<void()>> AppearanceObserver();

}  // namespace nodra::platform
