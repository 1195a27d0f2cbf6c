// Where a panel (a window that opens next to an anchor, such as a tray icon)
// goes within the work area of its monitor.
//
// Units: screen pixels as 32-bit floats.
//
// Threading: pure function; any thread.
#pragma once

#include "nodra/internal/platform/platform.h"

namespace nodra::platform {

struct PanelPosition {
  float X = 0, Y = 0;
  bool operator==(const PanelPosition&) const = default;
};

// The top-left corner of a width x height panel anchored at `anchor`: centred
// on the anchor horizontally; above it (4 pixels of gap) when the anchor's
// centre lies in the lower half of the work area, else 4 pixels below it.
// Then kept 8 pixels inside the left, right and bottom edges and not above
// the top edge; the far bound is applied first, so a panel larger than the
// work area sticks to its left edge + 8 and to its top edge.
PanelPosition PlacePanel(const ScreenRect& anchor, float width, float height, const ScreenRect& work);

}  // namespace nodra::platform
