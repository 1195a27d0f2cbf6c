// The system's light or dark appearance: the query and the subscription.
// A change of the high-contrast mode counts as a change too.
//
// Threading: SystemAppearance and WatchSystemAppearance may be called from
// any thread; callbacks run on the user-interface thread (from the backend's
// setting-change notification), outside the appearance lock, so a callback
// may watch or unwatch.
#pragma once

#include <cstdint>
#include <functional>

#include "nodra/window/appearance.h"

namespace nodra::app {

// The headless driver's held appearance when it holds one, else the
// system's (unknown when it cannot be read).
window::Appearance SystemAppearance();
// What the system says, without the driver.
window::Appearance nativeAppearance();

// Calls changed after each change of appearance or high contrast. The
// returned function unwatches (once; later calls do nothing).
std::function<void()> WatchSystemAppearance(std::function<void()> changed);

// The observer installed while someone watches.
void appearanceMaybeChanged();

// The appearance in the low byte, plus bit 8 when high contrast is on.
uint32_t appearanceState();
inline constexpr uint32_t kHighContrastBit = 256;

}  // namespace nodra::app
