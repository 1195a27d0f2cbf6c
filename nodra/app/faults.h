// The application's handler for native faults and the bridge that connects
// the platform's fault reporter to it and to diagnostics. The bridge is
// installed while an application handler is set or diagnostics would keep a
// fault, and removed when neither holds.
//
// Threading: any thread. The handler slot is atomic; the bridge lock
// serialises installing and removing the bridge and is never held while a
// handler runs.
#pragma once

#include <exception>
#include <functional>
#include <string_view>

#include "nodra/app/records.h"

namespace nodra::app {

using FaultHandler = std::function<void(const Fault&)>;

// Sets the application's fault handler (none clears it).
void SetFaultHandler(FaultHandler handler);
// Reports a caught failure through the platform's reporter.
void ReportFault(std::string_view where, std::exception_ptr failure);

// Run first by RunApplication: makes the bridge installer the diagnostics
// activation hook and runs it.
void attendFaults();
void installFaultBridge();
void removeFaultBridgeIfUnused();
// The bridge's delivery: a diagnostics fault event, then the handler.
void deliverFault(const Fault& fault);
// Whether the bridge is installed (for tests).
bool faultBridgeInstalled();

}  // namespace nodra::app
