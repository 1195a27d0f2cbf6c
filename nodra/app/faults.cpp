/*
 * Connects the platform's fault reporter to diagnostics and the application's handler.
 * SetFaultHandler and the diagnostics activation hook lead to installFaultBridge, which registers
 * deliverFault with the platform when wanted() holds. Whoever changes the handler must store it
 * before installing or removing, because both steps decide by wanted().
 */
#include "nodra/app/faults.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "nodra/internal/diag/diag.h"
#include "nodra/internal/platform/faults.h"

namespace nodra::app {
namespace {

// Each delivery loads its own reference, so replacing the handler cannot destroy one that is still
// running.
std::atomic<std::shared_ptr<const FaultHandler>> app_handler;
std::mutex bridge_mu;
bool bridge_installed = false;  // guarded by bridge_mu

bool wanted() { return app_handler.load() != nullptr || diag::Accepts(diag::kFaultLevel); }

}  // namespace

void SetFaultHandler(FaultHandler handler) {
  if (handler) {
    app_handler.store(std::make_shared<const FaultHandler>(std::move(handler)));
    installFaultBridge();
  } else {
    app_handler.store(nullptr);
    removeFaultBridgeIfUnused();
  }
}

void ReportFault(std::string_view where, std::exception_ptr failure) {
  platform::ReportFault(where, std::move(failure));
}

void attendFaults() {
  diag::SetActivate(installFaultBridge);
  installFaultBridge();
}

void installFaultBridge() {
  std::scoped_lock lock(bridge_mu);
  if (bridge_installed || !wanted()) return;
  platform::SetFaultHandler(deliverFault);
  bridge_installed = true;
}

void removeFaultBridgeIfUnused() {
  std::scoped_lock lock(bridge_mu);
  if (!bridge_installed || wanted()) return;
  platform::SetFaultHandler(nullptr);
  bridge_installed = false;
}

void deliverFault(const Fault& fault) {
  // Diagnostics comes first, so the event is recorded even if the handler throws.
  diag::ReportFault("app", fault.Where, fault.Message, fault.Stack);
  if (auto h = app_handler.load()) (*h)(fault);
}

bool faultBridgeInstalled() {
  std::scoped_lock lock(bridge_mu);
  return bridge_installed;
}

}  // namespace nodra::app
