// The wheel arithmetic of the backends: how far one wheel message scrolls,
// from the system's lines (or characters) per notch, the message's delta and
// the window's page extent.
//
// Units: deltas in the system's wheel units (120 a notch); distances in
// window units, 16 a line. Pure functions: any thread.
#pragma once

#include <cstdint>

#include "nodra/internal/platform/platform.h"

namespace nodra::platform {

// The setting that scrolls one page a notch (WHEEL_PAGESCROLL).
inline constexpr uint32_t kWheelPageScroll = 0xFFFFFFFF;
// The delta of one whole notch (WHEEL_DELTA).
inline constexpr int32_t kWheelDelta = 120;
// Window units a line (or a character) of the wheel settings.
inline constexpr double kWheelLineUnits = 16;

// The system's wheel settings: lines a vertical notch and characters a
// horizontal one; kWheelPageScroll in either means a page a notch.
struct wheelSettings {
  uint32_t lines = 3;
  uint32_t chars = 3;
};

// The distances of one wheel message: DeltaY (vertical, positive towards the
// end of the content, so a forward notch is negative) or DeltaX (horizontal,
// positive to the right), Pages (non-zero only in page mode, negated for
// vertical) and Precise (the delta is not a whole number of notches).
// `page_extent` is the client height (vertical) or width (horizontal) in
// window units; it is read only in page mode. Position and modifiers are
// left to the caller.
ScrollEvent WheelScroll(const wheelSettings& settings, bool horizontal, int32_t delta,
                        float page_extent);

}  // namespace nodra::platform
