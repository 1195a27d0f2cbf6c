// Frame trace: one diagnostic text line per thing that happens to a window.
//
// When NODRA_TRACE is set at process start (to anything non-empty other than
// exactly "0"), every native window gets a trace Window that writes lines of
// the form "nodra trace: w<id> <body>\n" to standard error: opened, closed,
// events, resizes, redraws skipped while hidden, and one line per published
// frame with why it was drawn, paint and publish times, instance counts and
// what changed, completed with the time until it was on screen. With tracing
// off no Window exists and Retry does nothing.
//
// Units: durations are std::chrono::nanoseconds and print as milliseconds
// with three decimals ("16.667ms"); sizes are pixels.
//
// Every line is a single call of the writer; write errors are not reported.
// The line buffer is reused, so a warm Window allocates nothing per line
// (Opened, which quotes the title, excepted).
//
// Threading: a Window belongs to its window's user-interface thread and takes
// no lock. The window-ID and retry counters are process-wide atomics; the
// enabled flag is read once, before any window exists.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace nodra::frametrace {

// Why a window is redrawn: a bit set.
enum class Reason : uint32_t {
  Open = 1u << 0,
  Resize = 1u << 1,
  Scale = 1u << 2,
  Visibility = 1u << 3,
  Focus = 1u << 4,
  Pointer = 1u << 5,
  Key = 1u << 6,
  Text = 1u << 7,
  Scroll = 1u << 8,
  Drop = 1u << 9,
  Menu = 1u << 10,
  Accessibility = 1u << 11,
  Animation = 1u << 12,
  Timer = 1u << 13,
  Invalidate = 1u << 14,
  Settings = 1u << 15,
  System = 1u << 16,
};

constexpr Reason operator|(Reason a, Reason b) {
  return static_cast<Reason>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr Reason operator&(Reason a, Reason b) {
  return static_cast<Reason>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
constexpr Reason& operator|=(Reason& a, Reason b) { return a = a | b; }

// The names of the set bits from bit 0 up, joined by ","; 0 prints as
// "system"; bits above 16 are not printed.
std::string String(Reason reason);
// Appends the same text to `out`.
void AppendText(Reason reason, std::string& out);

// What the runtime reports for each published frame.
struct Frame {
  std::chrono::nanoseconds PublishTime{0};
  int InstanceCount = 0;
  int ChangedCount = 0;  // Count of the instance update
  bool Rebuilt = false;
  bool Shrunk = false;
  int LabelCount = -1;  // -1: the frame sends no labels (unchanged)
  bool AccessibilityChanged = false;
  bool TextInputChanged = false;
  bool NativeViewsChanged = false;

  // Nothing changed at all.
  bool empty() const;
};

// Receives one whole line per call, line feed included.
using Writer = std::function<void(std::string_view line)>;
// A monotonic clock.
using Clock = std::function<std::chrono::nanoseconds()>;

// Whether tracing is on for this process (NODRA_TRACE, read once).
bool enabled();
// The start-up rule for one value of NODRA_TRACE (null when unset).
bool enabledBy(const char* value);

// Counts one retry pass of a page, whatever window it belongs to (only when
// tracing is on).
void Retry();

class Window {
 public:
  // A window writing to standard error, or null when tracing is off.
  static std::unique_ptr<Window> NewStderrWindow();
  // A window with the next process-wide ID writing to `writer`; `clock`
  // defaults to the steady clock.
  static std::unique_ptr<Window> NewWindow(Writer writer, Clock clock = nullptr);

  uint64_t ID() const { return id_; }

  // Frame lines are held until Presented (or the next line) completes them.
  void AwaitPresent() { await_present_ = true; }
  void Note(Reason reason) { reasons_ |= reason; }
  // One paint pass and its duration.
  void Painted(std::chrono::nanoseconds duration) {
    ++passes_;
    paint_ += duration;
  }

  void Opened(std::string_view title, int width, int height);
  void Closed();
  void Event(Reason reason, std::string_view detail);
  void Resized(int width, int height, float scale);
  void Skipped(Reason reason);
  void Frame(const frametrace::Frame& frame);
  void Presented();

 private:
  Window(uint64_t id, Writer writer, Clock clock);
  void begin();
  void flush();
  void write();

  Writer out_;
  Clock clock_;
  uint64_t id_;
  std::string line_;
  uint64_t frames_ = 0;
  Reason reasons_{};
  uint64_t passes_ = 0;
  std::chrono::nanoseconds paint_{0};
  uint64_t retries_ = 0;
  bool await_present_ = false;
  bool waiting_ = false;
  std::chrono::nanoseconds handed_{0};
};

}  // namespace nodra::frametrace
