/*
 * Each decision about a window's look is a function of its arguments, with no state kept between
 * calls. A probe becomes a mechanism in backdropAPIOf, and shownBackdropKind narrows the requested
 * kind by that mechanism, then by the composition flag and the user's policy. windowBorderColor
 * stands apart from that chain and learns of a material only through backdrop_active.
 */
#include "nodra/internal/platform/backdrop.h"

#include <algorithm>
#include <cmath>

namespace nodra::platform {

BackdropAPI backdropAPIOf(const BackdropProbe& probe) {
  if (!probe.versionCall || !probe.setAttribute || !probe.extendFrame) return BackdropAPI::kNone;
  if (!probe.versionRead || probe.major <= 9) return BackdropAPI::kNone;
  // Tested before the accent branch, so build 22621 gives kSystem even when composition is false,
  // while 22000 falls through to the accent test.
  if (probe.build >= 22621) return BackdropAPI::kSystem;
  if (probe.build >= 17763 && probe.composition) return BackdropAPI::kAccent;
  return BackdropAPI::kNone;
}

BackdropKind effectiveKind(BackdropAPI api, BackdropKind kind) {
  // The cast catches values that have no enumerator, such as 255, which the last line would
  // otherwise return unchanged.
  if (uint8_t(kind) > 3 || api == BackdropAPI::kNone) return BackdropKind::kNone;
  if (api == BackdropAPI::kAccent && kind != BackdropKind::kTransientWindow) {
    return BackdropKind::kNone;
  }
  return kind;
}

bool backdropPolicy::allows(BackdropKind kind) const {
  if (highContrast || transparencyDisabled) return false;
  return !(batterySaver && kind == BackdropKind::kTransientWindow);
}

BackdropKind shownBackdropKind(BackdropAPI api, BackdropKind requested, bool composition,
                               const backdropPolicy& policy) {
  BackdropKind kind = effectiveKind(api, requested);
  if (!composition || !policy.allows(kind)) return BackdropKind::kNone;
  return kind;
}

uint32_t colorRef(double red, double green, double blue) {
  auto channel = [](double v) {
    // The negated test also catches not-a-number, which v < 0 would let through to an undefined
    // integer conversion.
    if (!(v > 0)) v = 0;  // not-a-number counts as 0
    return uint32_t(std::round(std::min(v, 1.0) * 255));
  };
  return channel(red) | channel(green) << 8 | channel(blue) << 16;
}

borderColor windowBorderColor(bool custom_frame, bool backdrop_active, const Config& config) {
  if (!custom_frame || backdrop_active) return {};
  // A callback's answer replaces ClearColor completely: if it is translucent, the result is the
  // default, not ClearColor.
  const Color c = config.WindowBorderColor ? config.WindowBorderColor() : config.ClearColor;
  if (!(c.Alpha >= 1)) return {};
  return {colorRef(c.Red, c.Green, c.Blue), true};
}

}  // namespace nodra::platform
