// The portable rules of device-loss recovery and the idle trim: how often a
// window may make its graphics device again before giving up, and when the
// trim timer trims or is armed again.
#pragma once

#include <array>
#include <cstdint>

namespace nodra::platform {

// What to do about a lost graphics device.
enum class RecoveryAction : int {
  Rebuild = 0,          // make the device again as before
  RebuildSoftware = 1,  // make it again on the software rasterizer
  GiveUp = 2,           // too many losses: the window ends with an error
};

// The losses of one window's device in the last 30 seconds, oldest first.
struct DeviceRecovery {
  static constexpr int64_t kWindowMillis = 30'000;

  std::array<int64_t, 4> losses{};
  int count = 0;

  // Records a loss at now_millis (dropping those 30 seconds old or older) and
  // answers what to do: the third loss within 30 seconds moves to the software
  // rasterizer, the fourth gives up.
  RecoveryAction Next(int64_t now_millis);
};

// The trim timer: two seconds after the last present the renderer is trimmed.
inline constexpr int64_t kTrimIdleMillis = 2000;

// For a tick of the trim timer elapsed_millis after the last present: 0 when
// the renderer is to be trimmed now, else the milliseconds to arm the timer
// again for (the rest of the two seconds plus one, so that the next tick
// falls after them).
int64_t TrimRearmMillis(int64_t elapsed_millis);

}  // namespace nodra::platform
