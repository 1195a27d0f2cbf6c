/*
 * Holds three process-wide slots, each an atomic shared_ptr: the fault handler, the appearance
 * observer and the desktop services. Setters swap the pointer and readers load a reference of
 * their own, so a reader can keep using what it loaded while another thread replaces it. A report
 * loads the handler, builds one Fault from the place, the failure's text and the stack, and passes
 * it on in the same call.
 */
#include "nodra/internal/platform/faults.h"

#include <atomic>

#include "support/format.h"

#if __has_include(<stacktrace>)
#include <stacktrace>
#endif
#if !defined(__cpp_lib_stacktrace)
#include <unwind.h>
#endif

namespace nodra::platform {
namespace {

std::atomic<std::shared_ptr<const FaultHandler>> fault_handler;
std::atomic<std::shared_ptr<const std::function<void()>>> appearance_observer;

#if !defined(__cpp_lib_stacktrace)
struct Walk {
  std::string text;
  int frames = 0;
};

_Unwind_Reason_Code addFrame(_Unwind_Context* ctx, void* arg) {
  auto* w = static_cast<Walk*>(arg);
  uintptr_t ip = _Unwind_GetIP(ctx);
  // An address of zero ends the walk without adding a line.
  if (ip == 0) return _URC_END_OF_STACK;
  w->text += fmt::format("{:#x}\n", ip);
  return ++w->frames >= 64 ? _URC_END_OF_STACK : _URC_NO_REASON;
}
#endif

}  // namespace

void SetFaultHandler(FaultHandler handler) {
  // An empty handler becomes a null pointer, which ReportFault takes as none installed.
  fault_handler.store(handler ? std::make_shared<const FaultHandler>(std::move(handler)) : nullptr);
}

std::string FailureText(std::exception_ptr failure) {
  if (!failure) return "unknown failure";
  // An exception_ptr does not show its type, so the failure is thrown again for the catch clauses
  // to sort; a thrown int ends in the second.
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

std::vector<uint8_t> CaptureStack() {
  std::string text;
#if defined(__cpp_lib_stacktrace)
  text = std::to_string(std::stacktrace::current());
#else
  // A list of return addresses, innermost first.
  Walk w;
  _Unwind_Backtrace(addFrame, &w);
  text = std::move(w.text);
#endif
  return std::vector<uint8_t>(text.begin(), text.end());
}

void ReportFault(std::string_view where, std::exception_ptr failure) {
  // This reference keeps the handler alive through the call, even if SetFaultHandler replaces it
  // meanwhile.
  auto handler = fault_handler.load();
  if (!handler || !*handler) return;
  try {
    // Built inside the try because copying the text and capturing the stack can throw as well.
    Fault f{std::string(where), FailureText(failure), CaptureStack()};
    (*handler)(f);
  } catch (...) {
    // Reporting a fault never fails the callback that reports it.
  }
}

void SetAppearanceObserver(std::function<void()> observer) {
  appearance_observer.store(
      observer ? std::make_shared<const std::function<void()>>(std::move(observer)) : nullptr);
}

std::shared_ptr<const std::function<void()>> AppearanceObserver() {
  return appearance_observer.load();
}

}  // namespace nodra::platform

#include "nodra/internal/platform/desktop.h"

namespace nodra::platform {
namespace {
std::atomic<std::shared_ptr<DesktopServices>> desktop_services;
}  // namespace

void SetDesktopServices(std::shared_ptr<DesktopServices> services) {
  desktop_services.store(std::move(services));
}

std::shared_ptr<DesktopServices> Desktop() { return desktop_services.load(); }

}  // namespace nodra::platform
