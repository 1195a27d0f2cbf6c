/*
 * Turns one wheel message into a scroll distance by lines, characters or pages, filling in only
 * the axis that moved.
 */
#include "nodra/internal/platform/wheel.h"

namespace nodra::platform {

ScrollEvent WheelScroll(const wheelSettings& settings, bool horizontal, int32_t delta,
                        float page_extent) {
  uint32_t setting = horizontal ? settings.chars : settings.lines;
  bool pages = setting == kWheelPageScroll;
  double step = pages ? double(page_extent) : double(setting) * kWheelLineUnits;
  // Computed in double, so part notches keep their fraction: 3 lines and a delta of 30 give 48 *
  // 30 / 120 = 12.
  double distance = step * double(delta) / kWheelDelta;
  ScrollEvent e;
  if (horizontal) {
    e.DeltaX = float(distance);
  } else {
    e.DeltaY = float(-distance);
  }
  if (pages)
    e.Pages = float(horizontal ? double(delta) / kWheelDelta : -double(delta) / kWheelDelta);
  e.Precise = delta % kWheelDelta != 0;
  return e;
}

}  // namespace nodra::platform
