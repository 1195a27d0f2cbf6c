// Diagnostics events of the framework: one event per notable moment (which
// device a window draws with, a fallback that was taken), handed to the
// installed handler. Nothing installs a handler by default, so every event is
// dropped after the level test; Accepts() lets a reporter skip building the
// attributes of an event nobody would take.
//
// Levels: 1 information, 2 trouble that was overcome, 3 failure. Events below
// the minimum level (1) are dropped.
//
// Threading: Report and Accepts may be called from any thread; the handler is
// called on the reporting thread, never under a lock of this package.
// SetHandler may race with reports: a report sees the old or the new handler.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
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

// Whether an event of this level would reach a handler.
bool Accepts(Level level);

// Records one event with the current time; dropped when below the minimum
// level or when no handler is installed. A failing handler is ignored.
void Report(Level level, std::string subsystem, std::string code, std::string message,
            std::vector<Attr> attrs);

// Installs the handler (none removes it). For hosts and tests that want the
// events.
void SetHandler(Handler handler);

}  // namespace nodra::diag
