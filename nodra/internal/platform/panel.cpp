/*
 * Computes the wanted position first and clamps it to the work area afterwards, so near an edge
 * the clamp overrides the centring and the gap.
 */
#include "nodra/internal/platform/panel.h"

#include <algorithm>

namespace nodra::platform {

PanelPosition PlacePanel(const ScreenRect& anchor, float width, float height, const ScreenRect& work) {
  float x = anchor.X + anchor.Width * 0.5f - width * 0.5f;
  float y = anchor.Y + anchor.Height * 0.5f > work.Y + work.Height * 0.5f ? anchor.Y - 4 - height
                                                                          : anchor.Y + anchor.Height + 4;
  // With work width 1920 and panel width 300, x is at most 1612.
  x = std::max(work.X + 8, std::min(x, work.X + work.Width - width - 8));
  y = std::max(work.Y, std::min(y, work.Y + work.Height - height - 8));
  return {x, y};
}

}  // namespace nodra::platform
