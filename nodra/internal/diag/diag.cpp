/*
 * Filters diagnostic events by level and hands those that pass to a handler, a ring buffer or
 * both. The sinks, the context provider and the activation hook sit in process-wide slots behind
 * one mutex. Shared pointers are copied out and called after unlocking, so user code can call back
 * into this module without deadlock. Installers swap a value in and return an Installation whose
 * undo swaps the old one back.
 */
#include "nodra/internal/diag/diag.h"

#include <atomic>
#include <bit>
#include <charconv>
#include <memory>
#include <mutex>

#include "support/format.h"

namespace nodra::diag {
namespace {

// The ring buffer: appends below capacity, then overwrites the oldest.
class Ring {
 public:
  // The capacity must be above 0, since Add takes a remainder by it; InstallBuffer creates no ring
  // for 0.
  explicit Ring(size_t capacity) : capacity_(capacity) { events_.reserve(capacity); }
  void Add(Event e) {
    std::scoped_lock lock(mu_);
    if (events_.size() < capacity_) {
      events_.push_back(std::move(e));
      return;
    }
    events_[oldest_] = std::move(e);
    // With capacity 4, events 5 and 6 overwrite slots 0 and 1 and oldest_ becomes 2, so Snapshot
    // reads slots 2, 3, 0, 1: events 3 to 6.
    oldest_ = (oldest_ + 1) % capacity_;
  }
  std::vector<Event> Snapshot() const {
    std::scoped_lock lock(mu_);
    std::vector<Event> out;
    out.reserve(events_.size());
    // Until the ring is full oldest_ is 0, so the order is plain insertion order; an empty ring
    // never reaches the remainder by size.
    for (size_t i = 0; i < events_.size(); ++i)
      out.push_back(events_[(oldest_ + i) % events_.size()]);
    return out;
  }

 private:
  mutable std::mutex mu_;
  const size_t capacity_;
  std::vector<Event> events_;
  size_t oldest_ = 0;
};

// Slots. Each is swapped whole under slot_mutex; readers copy the pointer.
std::mutex slot_mutex;
std::shared_ptr<const Handler> handler;
std::shared_ptr<Ring> ring;
std::shared_ptr<const ContextProvider> provider;
std::shared_ptr<const std::function<void()>> activate;
// 0: the default level 1; v: level v - 1.
std::atomic<uint32_t> minimum{0};

template <typename T>
std::shared_ptr<T> load(const std::shared_ptr<T>& slot) {
  std::scoped_lock lock(slot_mutex);
  return slot;
}

template <typename T>
std::shared_ptr<T> swap(std::shared_ptr<T>& slot, std::shared_ptr<T> value) {
  std::scoped_lock lock(slot_mutex);
  // The old value leaves through the return value, so its destructor runs in the caller, after the
  // lock is released.
  slot.swap(value);
  return value;
}

Level minimumLevel() {
  uint32_t v = minimum.load();
  return v == 0 ? Level{1} : static_cast<Level>(v - 1);
}

bool hasSink() {
  std::scoped_lock lock(slot_mutex);
  return (handler && *handler) || ring;
}

void runActivate() {
  auto a = load(activate);
  if (a && *a) (*a)();
}

}  // namespace

std::string Value::String() const {
  switch (Kind) {
    case ValueKind::kInt:
      return fmt::format("{}", static_cast<int64_t>(Number));
    case ValueKind::kFloat: {
      char buf[32];
      // Without a precision, to_chars writes the shortest text that reads back to the same double;
      // 32 bytes hold any such text.
      auto r = std::to_chars(buf, buf + sizeof buf, std::bit_cast<double>(Number));
      return std::string(buf, r.ptr);
    }
    case ValueKind::kBool:
      return Number != 0 ? "true" : "false";
    default:
      return Text;
  }
}

bool Accepts(Level level) { return level >= minimumLevel() && hasSink(); }

void Report(Level level, std::string subsystem, std::string code, std::string message,
            std::vector<Attr> attrs) {
  if (level < minimumLevel()) return;
  std::shared_ptr<const Handler> h;
  std::shared_ptr<Ring> r;
  {
    // Both sinks are copied under one lock, so a report works with a single consistent pair.
    std::scoped_lock lock(slot_mutex);
    h = handler;
    r = ring;
  }
  if ((!h || !*h) && !r) return;
  Event e{support::NowMillis(), level,           std::move(subsystem), std::move(code),
          std::move(message),   std::move(attrs)};
  if (h && *h) {
    try {
      (*h)(e);
    } catch (...) {
      // Reporting never fails the code that reports.
    }
  }
  // Moved only after the handler has seen the event by reference.
  if (r) r->Add(std::move(e));
}

void ReportFault(std::string subsystem, std::string where, std::string message,
                 const std::vector<uint8_t>& stack) {
  // Tested before the stack is copied or the context provider is called.
  if (!Accepts(kFaultLevel)) return;
  std::vector<Attr> attrs;
  attrs.push_back({"where", Value::OfText(std::move(where))});
  attrs.push_back({"stack", Value::OfText(std::string(stack.begin(), stack.end()))});
  for (Attr& a : Context()) attrs.push_back(std::move(a));
  Report(kFaultLevel, std::move(subsystem), "fault", std::move(message), std::move(attrs));
}

std::vector<Attr> Context() {
  auto p = load(provider);
  if (!p || !*p) return {};
  try {
    return (*p)();
  } catch (...) {
    return {};
  }
}

void SetActivate(std::function<void()> a) {
  swap(activate, a ? std::make_shared<const std::function<void()>>(std::move(a)) : nullptr);
}

void SetHandler(Handler h) {
  swap(handler, h ? std::make_shared<const Handler>(std::move(h)) : nullptr);
  runActivate();
}

Installation InstallHandler(Handler h) {
  auto previous = swap(handler, h ? std::make_shared<const Handler>(std::move(h)) : nullptr);
  runActivate();
  // The undo puts back whatever this call found, so nested installations have to be undone newest
  // first.
  return Installation([previous] { swap(handler, previous); });
}

Installation InstallBuffer(size_t capacity) {
  auto previous = swap(ring, capacity > 0 ? std::make_shared<Ring>(capacity) : nullptr);
  runActivate();
  return Installation([previous] { swap(ring, previous); });
}

Installation InstallMinimumLevel(Level level) {
  // previous keeps the stored form, so restoring 0 brings back the default rather than level 0.
  uint32_t previous = minimum.exchange(uint32_t{level} + 1);
  runActivate();
  return Installation([previous] { minimum.store(previous); });
}

Installation InstallContextProvider(ContextProvider p) {
  auto previous =
      swap(provider, p ? std::make_shared<const ContextProvider>(std::move(p)) : nullptr);
  return Installation([previous] { swap(provider, previous); });
}

std::vector<Event> Buffered() {
  auto r = load(ring);
  return r ? r->Snapshot() : std::vector<Event>{};
}

}  // namespace nodra::diag
