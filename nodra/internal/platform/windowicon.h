// The window icon as the system's title-bar and taskbar icons take it: the
// application's square RGBA image shaped into a tile of the side each asks
// for.
//
// Threading: pure functions; any thread.
#pragma once

#include "nodra/internal/platform/platform.h"

namespace nodra::platform {

// An icon is usable when 1 <= Size <= 1024 and RGBA holds Size x Size x 4
// bytes.
bool UsableIcon(const WindowIcon& icon);

// The icon shaped as an n x n tile (no resource path); a zero icon when the
// icon is not usable or n <= 0.
WindowIcon TileMark(const WindowIcon& icon, int n);

}  // namespace nodra::platform
