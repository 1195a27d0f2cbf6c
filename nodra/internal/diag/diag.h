// Diagnostics events of the framework: one event per notable moment (which
// device a window draws with, a fallback that was taken), handed to the
// installed handler. Nothing installs a handler by default, so every event is
// dropped after the level test; Accepts() lets a reporter skip building the
// attributes of an event nobody would take.
//
// Levels: 0 notices, 1 information, 2 trouble that was overcome, 3 failure
// (faults). Events below the minimum level (1 unless one is installed) are
// dropped, and so is every event while neither a handler nor a ring buffer is
// installed. The installers are for hosts and tests that want the events;
// each returns a handle that puts back what was installed before, and
// installing a handler or a buffer runs the activation hook (which connects
// native faults to diagnostics).
//
// Threading: every function may be called from any thread; the handler and
// the context provider are called on the reporting thread, never under a lock
// of this package. Installers may race with reports: a report sees the old or
// the new sink. The ring buffer has its own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/clock.h"

namespace nodra::diag {

using Level = uint8_t;

enum class ValueKind : uint8_t { kText = 0, kInt = 1, kFloat = 2, kBool = 3 };

struct Value {
  ValueKind Kind = ValueKind::kText;
  uint64_t Number = 0;  // the integer, the float's bits, or 0/1
  std::string Text;

  static Value OfText(std::string text) { return {ValueKind::kText, 0, std::move(text)}; }
  // Decimal integer, "true"/"false", the text; floats in shortest form.
  std::string String() const;
};

struct Attr {
  std::string Key;
  diag::Value Value;
};

struct Event {
  int64_t Time = 0;  // Unix milliseconds
  diag::Level Level = 0;
  std::string Subsystem, Code, Message;
  std::vector<Attr> Attrs;
};

using Handler = std::function<void(const Event&)>;
using ContextProvider = std::function<std::vector<Attr>()>;

inline constexpr Level kFaultLevel = 3;

// Whether an event of this level would be kept (a sink exists and the level
// is not below the minimum).
bool Accepts(Level level);

// Records one event with the current time; dropped when below the minimum
// level or when there is neither a handler nor a buffer. A failing handler is
// ignored; the buffer keeps its own copy.
void Report(Level level, std::string subsystem, std::string code, std::string message,
            std::vector<Attr> attrs);

// Records a fault: code "fault", level 3, attributes "where" and "stack"
// followed by the context attributes.
void ReportFault(std::string subsystem, std::string where, std::string message,
                 const std::vector<uint8_t>& stack);

// The context attributes of the moment (empty without a provider, or when it
// fails).
std::vector<Attr> Context();

// Stores the hook installers run (none removes it).
void SetActivate(std::function<void()> activate);

// Installs the handler (none removes it); kept for callers that do not need
// the previous one back.
void SetHandler(Handler handler);

// Undoes one installation when reset or destroyed (once).
class Installation {
 public:
  Installation() = default;
  explicit Installation(std::function<void()> undo) : undo_(std::move(undo)) {}
  Installation(Installation&& o) noexcept : undo_(std::exchange(o.undo_, nullptr)) {}
  Installation& operator=(Installation&& o) noexcept {
    if (this != &o) {
      reset();
      undo_ = std::exchange(o.undo_, nullptr);
    }
    return *this;
  }
  ~Installation() { reset(); }
  void reset() {
    if (auto u = std::exchange(undo_, nullptr)) u();
  }

 private:
  std::function<void()> undo_;
};

[[nodiscard]] Installation InstallHandler(Handler handler);
// A ring buffer keeping the newest `capacity` events (capacity > 0).
[[nodiscard]] Installation InstallBuffer(size_t capacity);
// The minimum level; events below it are dropped.
[[nodiscard]] Installation InstallMinimumLevel(Level level);
[[nodiscard]] Installation InstallContextProvider(ContextProvider provider);
// The installed buffer's events, oldest first (empty without a buffer).
std::vector<Event> Buffered();

}  // namespace nodra::diag
