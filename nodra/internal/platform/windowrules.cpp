/*
 * Computes sizes, positions, hit codes and texts from the arguments alone, keeping no state and
 * calling no window system function, so the rules can be used in any order. NotificationFrame
 * takes its size from ScaledClientSize and, for an anchored window, its place from PlacePanel; the
 * other rules do not call one another. Where a rectangle must fit a work area, the size is capped
 * first and the corner moved afterwards.
 */
#include "nodra/internal/platform/windowrules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "nodra/internal/platform/panel.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace nodra::platform {

namespace {

constexpr size_t kMaxIdentity = 128;  // code points

// The range from tab to carriage return takes in line feed, vertical tab and form feed too. The
// result is a view into the caller's text and copies nothing.
std::string_view trimASCIISpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<float> ScaleOverride(std::string_view text) {
  std::string_view s = trimASCIISpace(text);
  // from_chars takes no plus sign; a minus sign gives a negative value.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (std::isnan(v) || v <= 0) return std::nullopt;
  // Both bounds are whole quarters, so rounding after the clamp cannot leave 1 to 8; infinity,
  // which passes the checks above, becomes 8.
  v = std::clamp(v, 1.0, 8.0);
  return float(std::round(v * 4) / 4);
}

std::string AppUserModelID(std::string_view window_class) {
  std::string out;
  size_t runes = 0;
  bool in_word = false;
  while (!window_class.empty() && runes < kMaxIdentity) {
    support::DecodedRune d = support::DecodeRune(window_class);
    std::string_view bytes = window_class.substr(0, d.size);
    window_class.remove_prefix(d.size);
    if (support::unicode::IsWhiteSpace(d.rune)) {
      in_word = false;
      continue;
    }
    // The dot waits until another word starts, so white space at the ends or in long runs adds no
    // extra dot.
    if (!in_word && !out.empty()) {
      out.push_back('.');
      // The dot counts too: when it is code point 128, appending the next one would make 129.
      if (++runes == kMaxIdentity) break;
    }
    in_word = true;
    out.append(bytes);
    ++runes;
  }
  return out;
}

void OrderMonitors(std::vector<Monitor>& monitors) {
  std::stable_sort(monitors.begin(), monitors.end(), [](const Monitor& a, const Monitor& b) {
    if (a.Primary != b.Primary) return a.Primary;
    if (a.X != b.X) return a.X < b.X;
    return a.Y < b.Y;
  });
}

uint32_t ResizeIntervalForRate(uint32_t hz) {
  if (hz <= 1) hz = kFallbackRefreshRate;
  uint32_t ms = (1000 + hz - 1) / hz;
  return std::max(ms, kMinResizeInterval);
}

PixelBox FitToWorkArea(const PixelBox& window, const PixelBox& work, int32_t width,
                       int32_t height) {
  width = std::min(width, work.Right - work.Left);
  height = std::min(height, work.Bottom - work.Top);
  // The size is capped by now, so the limit on the right is never left of work.Left, and pulling
  // the window in from the right cannot push it out on the left.
  int32_t x = std::min(work.Right - width, std::max(window.Left, work.Left));
  int32_t y = std::min(work.Bottom - height, std::max(window.Top, work.Top));
  return {x, y, x + width, y + height};
}

PixelSize MinimumContentSize(const Config& config, int32_t max_width, int32_t max_height,
                             float scale) {
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  auto one = [scale](int64_t least, int32_t most) -> int32_t {
    if (least <= 0) return 0;
    const double want = std::ceil(double(least) * double(scale));
    // The range is tested while the value is still a double, as converting one too large for
    // int32_t is undefined.
    const int32_t c = want >= double(INT32_MAX) ? INT32_MAX : int32_t(want);
    return most > 0 ? std::min(most, c) : c;
  };
  return {one(config.MinWidth, max_width), one(config.MinHeight, max_height)};
}

PixelSize ScaledClientSize(const Config& config, float scale) {
  auto one = [scale](int64_t size) -> int32_t {
    const float v = float(size) * scale;
    if (!std::isfinite(v)) return 0;
    // 2147483520 is the largest float below 2^31; float(INT32_MAX) rounds up to 2^31 itself, which
    // int32_t cannot hold.
    return int32_t(std::clamp(v, float(INT32_MIN), 2147483520.0f));
  };
  return {one(config.Width), one(config.Height)};
}

ScreenRect ResizeNotificationFrame(const ScreenRect& current, const ScreenRect& work, float width,
                                   float height) {
  const float w = work.Width > 0 ? std::min(width, work.Width) : width;
  const float h = work.Height > 0 ? std::min(height, work.Height) : height;
  float x = current.X + 0.5f * current.Width >= work.X + 0.5f * work.Width
                ? current.X + current.Width - w
                : current.X;
  float y = current.Y + 0.5f * current.Height >= work.Y + 0.5f * work.Height
                ? current.Y + current.Height - h
                : current.Y;
  // The inner max keeps the far limit at work.X when the frame is wider than the work area, as
  // happens with a work width of 0, where no cap applies.
  x = std::min(std::max(x, work.X), work.X + std::max(0.0f, work.Width - w));
  y = std::min(std::max(y, work.Y), work.Y + std::max(0.0f, work.Height - h));
  return {x, y, w, h};
}

ScreenRect NotificationFrame(const Config& config, const ScreenRect& work, float scale) {
  const PixelSize size = ScaledClientSize(config, scale);
  const float w = std::min(float(size.Width), work.Width);
  const float h = std::min(float(size.Height), work.Height);
  float x, y;
  if (config.HasAnchor) {
    const PanelPosition at = PlacePanel(config.Anchor, w, h, work);
    x = at.X;
    y = at.Y;
  } else if (config.HasOrigin) {
    x = std::min(std::max(config.Origin.X, work.X), work.X + std::max(0.0f, work.Width - w));
    y = std::min(std::max(config.Origin.Y, work.Y), work.Y + std::max(0.0f, work.Height - h));
  } else {
    constexpr float kMargin = 12;
    x = std::max(work.X, work.X + work.Width - w - kMargin * scale);
    y = std::max(work.Y, work.Y + work.Height - h - kMargin * scale);
  }
  return {x, y, w, h};
}

int32_t EdgeHitCode(WindowEdge edge) {
  // The edge's value is the index, so the entries must stay in the order of WindowEdge's values.
  static constexpr int32_t kCodes[9] = {0,         kHitTopLeft,     kHitTop,    kHitTopRight,
                                        kHitRight, kHitBottomRight, kHitBottom, kHitBottomLeft,
                                        kHitLeft};
  const auto i = static_cast<size_t>(edge);
  return i < std::size(kCodes) ? kCodes[i] : 0;
}

bool InMaximizeButtonBand(float x, float y, float width, float titlebar_height) {
  // NaN fails every ordered comparison, so a plain y < 0 would let it through here, and the next
  // line would too.
  if (!(y >= 0)) return false;
  if (y >= (titlebar_height > 0 ? titlebar_height : 28)) return false;
  return width - 92 <= x && x < width - 46;
}

}  // namespace nodra::platform
