#include "nodra/internal/diag/diag.h"

#include <bit>
#include <memory>
#include <mutex>

#include "support/format.h"

namespace nodra::diag {
namespace {

constexpr Level kMinimumLevel = 1;

std::mutex handler_mutex;
std::shared_ptr<const Handler> handler;  // guarded by handler_mutex

std::shared_ptr<const Handler> currentHandler() {
  std::scoped_lock lock(handler_mutex);
  return handler;
}

}  // namespace

std::string Value::String() const {
  switch (Kind) {
    case ValueKind::kInt:
      return fmt::format("{}", int64_t(Number));
    case ValueKind::kFloat:
      return fmt::format("{}", std::bit_cast<double>(Number));
    case ValueKind::kBool:
      return Number != 0 ? "true" : "false";
    default:
      return Text;
  }
}

bool Accepts(Level level) { return level >= kMinimumLevel && currentHandler() != nullptr; }

void Report(Level level, std::string subsystem, std::string code, std::string message,
            std::vector<Attr> attrs) {
  if (level < kMinimumLevel) return;
  auto h = currentHandler();
  if (!h || !*h) return;
  Event e{support::NowMillis(), level,           std::move(subsystem), std::move(code),
          std::move(message),   std::move(attrs)};
  try {
    (*h)(e);
  } catch (...) {
    // Reporting never fails the code that reports.
  }
}

void SetHandler(Handler h) {
  std::scoped_lock lock(handler_mutex);
  handler = h ? std::make_shared<const Handler>(std::move(h)) : nullptr;
}

}  // namespace nodra::diag
