/*
 * Builds trace lines in one reused string and hands each finished line to the writer in a single
 * call. The line methods call begin for the prefix, append their body and end with flush. Between
 * frames, Note, Painted and Retry only gather state, which Frame prints and then resets. After
 * AwaitPresent, Frame leaves its line unfinished in the buffer until Presented adds the elapsed
 * time, or until the next begin writes it out as it stands.
 */
#include "nodra/internal/frametrace/trace.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "support/format.h"

namespace nodra::frametrace {
namespace {

// The index is the bit number in Reason, so the order must follow the enum: 1u << 12 prints entry
// 12, "animation".
constexpr std::string_view kNames[] = {
    "open",      "resize", "scale",      "visibility", "focus",  "pointer",
    "key",       "text",   "scroll",     "drop",       "menu",   "accessibility",
    "animation", "timer",  "invalidate", "settings",   "system",
};

std::atomic<uint64_t> window_ids{0};
std::atomic<uint64_t> retry_count{0};

void appendInt(std::string& out, int64_t v) {
  // An int64_t needs at most 20 characters, sign included, so to_chars cannot run out of room and
  // its error code is not checked.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void appendUint(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The fewest digits that read back as the same float, never with an exponent.
void appendFloat(std::string& out, float v) {
  char buf[128];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

// Milliseconds with exactly three decimals.
void appendDuration(std::string& out, std::chrono::nanoseconds d) {
  fmt::format_to(std::back_inserter(out), "{:.3f}ms", static_cast<double>(d.count()) / 1e6);
}

std::chrono::nanoseconds steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

void AppendText(Reason reason, std::string& out) {
  uint32_t bits = static_cast<uint32_t>(reason);
  // Only a value of exactly 0 falls back to system; 1u << 17 is not 0, matches no name and appends
  // nothing.
  if (bits == 0) bits = static_cast<uint32_t>(Reason::System);
  bool first = true;
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if ((bits & (1u << i)) == 0) continue;
    if (!first) out.push_back(',');
    out.append(kNames[i]);
    first = false;
  }
}

std::string String(Reason reason) {
  std::string s;
  AppendText(reason, s);
  return s;
}

bool Frame::empty() const {
  // A label count of 0 still makes the frame non-empty, as only a negative count means that no
  // labels were sent.
  return ChangedCount == 0 && !Rebuilt && !Shrunk && LabelCount < 0 && !AccessibilityChanged &&
         !TextInputChanged && !NativeViewsChanged;
}

bool enabledBy(const char* value) {
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

bool enabled() {
  // Set on the first call, once even with several threads, so a later change of the variable has
  // no effect.
  static const bool on = enabledBy(std::getenv("NODRA_TRACE"));
  return on;
}

void Retry() {
  if (enabled()) retry_count.fetch_add(1, std::memory_order_relaxed);
}

std::unique_ptr<Window> Window::NewStderrWindow() {
  if (!enabled()) return nullptr;
  return NewWindow([](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  });
}

std::unique_ptr<Window> Window::NewWindow(Writer writer, Clock clock) {
  if (!clock) clock = steadyNow;
  uint64_t id = window_ids.fetch_add(1, std::memory_order_relaxed) + 1;
  return std::unique_ptr<Window>(new Window(id, std::move(writer), std::move(clock)));
}

// Takes the current retry count as its base, so retries made before this window existed are not
// charged to its first frame.
Window::Window(uint64_t id, Writer writer, Clock clock)
    : out_(std::move(writer)),
      clock_(std::move(clock)),
      id_(id),
      retries_(retry_count.load(std::memory_order_relaxed)) {
  line_.reserve(256);
}

void Window::write() {
  if (out_) out_(line_);
}

void Window::flush() {
  line_.push_back('\n');
  write();
  waiting_ = false;
}

void Window::begin() {
  // A held frame line still sits in line_ and must go out before clear erases it; it then has no
  // present part.
  if (waiting_) flush();
  line_.clear();
  line_.append("nodra trace: w");
  appendUint(line_, id_);
  line_.push_back(' ');
}

void Window::Opened(std::string_view title, int width, int height) {
  begin();
  line_.append("open ");
  line_.append(support::Quote(title));
  line_.push_back(' ');
  appendInt(line_, width);
  line_.push_back('x');
  appendInt(line_, height);
  flush();
}

void Window::Closed() {
  begin();
  line_.append("close");
  flush();
}

void Window::Event(Reason reason, std::string_view detail) {
  begin();
  line_.append("event ");
  AppendText(reason, line_);
  if (!detail.empty()) {
    line_.push_back(' ');
    line_.append(detail);
  }
  flush();
}

void Window::Resized(int width, int height, float scale) {
  begin();
  line_.append("event resize ");
  appendInt(line_, width);
  line_.push_back('x');
  appendInt(line_, height);
  if (scale > 0) {
    line_.push_back('@');
    appendFloat(line_, scale);
  }
  flush();
}

void Window::Skipped(Reason reason) {
  begin();
  line_.append("skip hidden reason=");
  // Reasons noted earlier are merged in and then dropped, while passes and paint time stay for the
  // next frame line.
  AppendText(reason | reasons_, line_);
  reasons_ = Reason{};
  flush();
}

void Window::Frame(const frametrace::Frame& frame) {
  const Reason pending = reasons_;
  // Read once, so the printed difference and the new base agree: a retry that arrives meanwhile
  // counts for the next frame.
  const uint64_t retries = retry_count.load(std::memory_order_relaxed);
  ++frames_;

  begin();
  line_.append("frame ");
  appendUint(line_, frames_);
  line_.append(" reason=");
  AppendText(pending, line_);
  line_.append(" passes=");
  appendUint(line_, passes_);
  line_.append(" retries=");
  appendUint(line_, retries - retries_);
  line_.append(" paint=");
  appendDuration(line_, paint_);
  line_.append(" publish=");
  appendDuration(line_, frame.PublishTime);
  line_.append(" instances=");
  appendInt(line_, frame.InstanceCount);
  line_.append(" changed=");
  if (frame.Rebuilt) {
    line_.append("all");
  } else {
    appendInt(line_, frame.ChangedCount);
  }
  if (frame.Shrunk) line_.append(" shrink");
  if (frame.LabelCount >= 0) {
    line_.append(" labels=");
    appendInt(line_, frame.LabelCount);
  }
  if (frame.AccessibilityChanged) line_.append(" accessibility");
  if (frame.TextInputChanged) line_.append(" text-input");
  if (frame.NativeViewsChanged) line_.append(" native-views");
  if (frame.empty()) line_.append(" empty");

  reasons_ = Reason{};
  passes_ = 0;
  paint_ = std::chrono::nanoseconds{0};
  retries_ = retries;

  if (await_present_) {
    waiting_ = true;
    // The line stays without its line feed, and the wait is timed from here, after the line has
    // been built.
    handed_ = clock_();
    return;
  }
  flush();
}

void Window::Presented() {
  if (!waiting_) return;
  waiting_ = false;
  line_.append(" present=");
  appendDuration(line_, clock_() - handed_);
  line_.push_back('\n');
  write();
}

}  // namespace nodra::frametrace
