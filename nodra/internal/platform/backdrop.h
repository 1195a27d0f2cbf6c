// Portable rules of a window's look on Windows, kept here so that they are
// tested natively: which backdrop mechanism a system offers, which material a
// window really gets under the user's settings, and the DWM border colour of
// a custom-frame window.
//
// Threading: pure functions; any thread.
#pragma once

#include <cstdint>

#include "nodra/internal/platform/platform.h"

namespace nodra::platform {

// The mechanism a system offers for backdrop materials.
enum class BackdropAPI : uint8_t {
  kNone = 0,
  kAccent = 1,  // SetWindowCompositionAttribute's accent policy (acrylic only)
  kSystem = 2,  // DWMWA_SYSTEMBACKDROP_TYPE
};

// What the probe of the running system found.
struct BackdropProbe {
  bool versionCall = false;   // RtlGetVersion exists
  bool setAttribute = false;  // DwmSetWindowAttribute exists
  bool extendFrame = false;   // DwmExtendFrameIntoClientArea exists
  bool composition = false;   // SetWindowCompositionAttribute exists
  bool versionRead = false;   // RtlGetVersion succeeded
  uint32_t major = 0, build = 0;
};

// The mechanism of a probe: none without the version or the DWM calls, or
// before Windows 10; the DWM attribute from build 22621; the accent policy
// from build 17763 when SetWindowCompositionAttribute exists.
BackdropAPI backdropAPIOf(const BackdropProbe& probe);

// The kind a mechanism can show of a requested one: kinds above 3 are none,
// nothing without a mechanism, and the accent policy shows only the
// transient-window material.
BackdropKind effectiveKind(BackdropAPI api, BackdropKind kind);

// The user's settings that take materials away.
struct backdropPolicy {
  bool highContrast = false;
  bool transparencyDisabled = false;
  bool batterySaver = false;
  // Whether a kind may be shown: not in high contrast, not with transparency
  // off, and the transient-window material not while the battery saver is on.
  bool allows(BackdropKind kind) const;
  bool operator==(const backdropPolicy&) const = default;
};

// The kind a window shows: effectiveKind of the request, then none without
// a composition swap chain or when the policy refuses it.
BackdropKind shownBackdropKind(BackdropAPI api, BackdropKind requested, bool composition,
                               const backdropPolicy& policy);

// DWMWA_COLOR_DEFAULT: the system's own border colour.
inline constexpr uint32_t kBorderColorDefault = 0xFFFFFFFF;

// A COLORREF of red, green and blue in 0..1: each clamped, times 255,
// rounded half away from zero; red | green << 8 | blue << 16.
uint32_t colorRef(double red, double green, double blue);

struct borderColor {
  uint32_t color = kBorderColorDefault;
  bool has = false;
  bool operator==(const borderColor&) const = default;
};

// The border colour of a window: only a custom-frame window without an
// active material has one, the answer of WindowBorderColor when set, else
// ClearColor; a colour whose alpha is below 1 gives none (the default).
borderColor windowBorderColor(bool custom_frame, bool backdrop_active, const Config& config);

}  // namespace nodra::platform
