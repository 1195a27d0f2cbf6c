// The minimum content size of a window applied to the system's tracking
// limits: the configuration's minimum client size at the window's scale,
// capped so that the whole window fits its monitor's work area, plus the
// frame of a framed window.
#include "nodra/internal/platform/windowrules.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {

POINT windowState::minimumTrackSize() const {
  if (config.MinWidth <= 0 && config.MinHeight <= 0) return {0, 0};
  RECT frame{0, 0, 0, 0};
  if (config.WindowMode == platform::WindowMode::kFramed && !decorationRemoved) {
    // Below 1 the frame is the one of 96 dots per inch.
    growByFrame(frame, WS_OVERLAPPEDWINDOW, std::max(scale, 1.0f));
  }
  const int32_t frame_width = frame.right - frame.left, frame_height = frame.bottom - frame.top;
  int32_t max_width = 0, max_height = 0;
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  HMONITOR m = calls::monitorFromWindow(window.load(), MONITOR_DEFAULTTONEAREST);
  if (m && calls::getMonitorInfoW(m, &info)) {
    max_width = std::max<int32_t>(1, info.rcWork.right - info.rcWork.left - frame_width);
    max_height = std::max<int32_t>(1, info.rcWork.bottom - info.rcWork.top - frame_height);
  }
  const platform::PixelSize least =
      platform::MinimumContentSize(config, max_width, max_height, scale);
  return {least.Width > 0 ? least.Width + frame_width : 0,
          least.Height > 0 ? least.Height + frame_height : 0};
}

void windowState::constrainTracking(MINMAXINFO& info) const {
  const POINT least = minimumTrackSize();
  info.ptMinTrackSize.x = std::max(info.ptMinTrackSize.x, least.x);
  info.ptMinTrackSize.y = std::max(info.ptMinTrackSize.y, least.y);
}

}  // namespace nodra::windows
