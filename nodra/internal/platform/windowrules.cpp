#include "nodra/internal/platform/windowrules.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace nodra::platform {

namespace {

constexpr size_t kMaxIdentity = 128;  // code points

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
    if (!in_word && !out.empty()) {
      out.push_back('.');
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
  int32_t x = std::min(work.Right - width, std::max(window.Left, work.Left));
  int32_t y = std::min(work.Bottom - height, std::max(window.Top, work.Top));
  return {x, y, x + width, y + height};
}

}  // namespace nodra::platform
