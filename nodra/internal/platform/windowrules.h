// Portable rules of the Windows window core, kept here so that they are
// tested natively: the NODRA_SCALE override, the process identity made from a
// window class, the order of the monitor list, the pacing interval of a live
// resize, where a resized window lands on its monitor's work area, the
// minimum content size, the client size a configuration asks for at a scale,
// and where a notification window goes.
//
// Units: scales are device pixels per window unit; rectangles and sizes are
// device pixels; intervals are milliseconds.
//
// Threading: pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/internal/platform/platform.h"

namespace nodra::platform {

// The fixed scale that a NODRA_SCALE text asks for: trimmed, read as a
// decimal number, clamped to 1 .. 8 and rounded to the nearest quarter
// (halves away from zero). None for a text that is not a number, or for zero,
// a negative value or not-a-number.
std::optional<float> ScaleOverride(std::string_view text);

// The process identity of a window class: its white-space separated words
// joined by ".", at most 128 code points.
std::string AppUserModelID(std::string_view window_class);

// Orders a monitor list: the primary first, then by X, equal X by Y (stable).
void OrderMonitors(std::vector<Monitor>& monitors);

// The least interval of the pacing timer, and the refresh rate assumed when
// the system reports none (0 or 1 Hz).
inline constexpr uint32_t kMinResizeInterval = 10;
inline constexpr uint32_t kFallbackRefreshRate = 60;
// ceil(1000 / rate) ms for a refresh rate in Hz, at least kMinResizeInterval.
uint32_t ResizeIntervalForRate(uint32_t hz);

// A rectangle in device pixels, edges exclusive on the right and bottom.
struct PixelBox {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const PixelBox&) const = default;
};

// Where a window of outer size width x height goes when it is resized on a
// monitor with this work area: the size capped to the work area, the top-left
// corner kept where it was unless that would leave the work area.
PixelBox FitToWorkArea(const PixelBox& window, const PixelBox& work, int32_t width, int32_t height);

// The minimum client size of `config` (MinWidth and MinHeight, window
// units) in device pixels at `scale` (1 when not a positive finite number):
// each ceil(min × scale), capped by max_width and max_height when those are
// above 0; 0 where the configuration asks for no minimum.
struct PixelSize {
  int32_t Width = 0, Height = 0;
  bool operator==(const PixelSize&) const = default;
};
PixelSize MinimumContentSize(const Config& config, int32_t max_width, int32_t max_height,
                             float scale);

// The client size of `config` (Width and Height, window units) in device
// pixels at `scale`: each float(size) × scale truncated toward zero.
PixelSize ScaledClientSize(const Config& config, float scale);

// The new frame of a notification window of frame `current` that changes to
// width x height on a monitor with work area `work`: the size capped to the
// work area, the nearer side kept (right or bottom when the frame's centre
// is at or past the work area's), then moved back onto the work area.
ScreenRect ResizeNotificationFrame(const ScreenRect& current, const ScreenRect& work, float width,
                                   float height);

// Where a new notification window of `config` goes on a work area at
// `scale` (screen pixels): its size capped to the work area; beside the
// configuration's anchor as a panel goes (PlacePanel), else at its origin
// moved onto the work area, else in the bottom-right corner 12 window units
// in.
ScreenRect NotificationFrame(const Config& config, const ScreenRect& work, float scale);

// ---- A custom-drawn frame ----

// The system's hit-test codes the custom frame answers with.
enum HitCode : int32_t {
  kHitClient = 1,
  kHitCaption = 2,
  kHitMaxButton = 9,
  kHitLeft = 10,
  kHitRight = 11,
  kHitTop = 12,
  kHitTopLeft = 13,
  kHitTopRight = 14,
  kHitBottom = 15,
  kHitBottomLeft = 16,
  kHitBottomRight = 17,
};

// The hit-test code of a resize edge; 0 for none.
int32_t EdgeHitCode(WindowEdge edge);

// What a point (x, y) of a width x height client area (device pixels) of a
// custom-frame window is: a resize edge or corner (never while zoomed), the
// caption over a region that moves the window, else the client. `kind` is
// what the page has at the point; `claims()` (bool, the page at the point)
// is asked only over a control in a side or bottom band. Allocates nothing.
template <class Claims>
int32_t ClassifyPoint(int32_t x, int32_t y, int32_t width, int32_t height, bool zoomed,
                      PressKind kind, Claims&& claims, float scale) {
  if (!zoomed) {
    const float band = 6 * scale;
    bool claimed = false;
    if (kind == PressKind::kTarget &&
        (float(x) < band || float(x) >= float(width) - band || float(y) >= float(height) - band)) {
      claimed = claims();
    }
    const WindowEdge edge = EdgeAt(kind == PressKind::kTarget, claimed, float(x) / scale,
                                   float(y) / scale, float(width) / scale, float(height) / scale);
    if (edge != WindowEdge::kNone) return EdgeHitCode(edge);
  }
  return kind == PressKind::kMovesWindow ? kHitCaption : kHitClient;
}

// Whether (x, y) of a client `width` wide (DIPs) lies in the band of the
// page's maximize button: below the title bar (`titlebar_height`, 28 when
// not above 0), in the 46 DIPs that end 46 before the right edge. The button
// is there when the page has an enabled target at the point.
bool InMaximizeButtonBand(float x, float y, float width, float titlebar_height);

}  // namespace nodra::platform
