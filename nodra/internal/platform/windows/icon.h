// Icon handles from square RGBA pixels: the tray's icon (resampled to the
// system's small-icon size) and a window's small and big icons.
//
// Errors: "windows: create the icon bitmap failed" (also for a side below 1
// or too few pixels), "windows: create the icon mask: <system message>",
// "windows: create the icon ..." through windowsCallError; no handle is
// returned and nothing stays allocated.
//
// Threading: no state; any thread (the product calls them on the
// user-interface thread). The caller owns a returned handle and destroys it
// with DestroyIcon.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

#include "nodra/internal/platform/platform.h"
#include "support/errors.h"

namespace nodra::windows {

// The header of a top-down 32-bit bitmap of straight BGRA with an alpha
// mask (BITMAPV4HEADER, BI_BITFIELDS): icon and cursor colour bitmaps.
BITMAPV4HEADER topDownBGRAHeader(int64_t width, int64_t height);

// An icon of side n from n x n x 4 bytes of RGBA (rows top to bottom, not
// premultiplied). template_flag has no effect on Windows.
support::Result<HICON> newIconHandle(int64_t n, std::span<const uint8_t> rgba, bool template_flag);

// The icon resampled to the small-icon size (SM_CXSMICON, at least 16), as a
// handle.
support::Result<HICON> newStatusHandle(const platform::StatusIcon& icon);

}  // namespace nodra::windows
