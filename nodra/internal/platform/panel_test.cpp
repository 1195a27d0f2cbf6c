#include "nodra/internal/platform/panel.h"

#include <gtest/gtest.h>

namespace nodra::platform {
namespace {

TEST(PlacePanelTest, Table) {
  struct Case {
    const char* name;
    ScreenRect anchor;
    float width, height;
    ScreenRect work;
    PanelPosition want;
  };
  const Case cases[] = {
      // Bottom taskbar: above the icon, 8 from the right, 8 above the bottom.
      {"tray icon", {1800, 1040, 24, 40}, 300, 400, {0, 0, 1920, 1040}, {1612, 632}},
      // Bottom taskbar with room: 4 above the icon.
      {"above", {900, 900, 24, 24}, 200, 300, {0, 0, 1920, 1040}, {812, 596}},
      // Top taskbar: 4 below the icon.
      {"top taskbar", {1800, 0, 24, 40}, 300, 400, {0, 40, 1920, 1040}, {1612, 44}},
      // Near the left edge: 8 from the work area's left.
      {"left edge", {2, 500, 20, 20}, 300, 100, {100, 0, 1000, 1000}, {108, 396}},
      // Would go above the work area: its top edge exactly.
      {"top edge", {500, 560, 20, 20}, 100, 600, {0, 50, 1000, 1000}, {460, 50}},
      // Larger than the work area: left + 8 and top.
      {"too large", {500, 900, 20, 20}, 2000, 2000, {10, 20, 1000, 1000}, {18, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlacePanel(c.anchor, c.width, c.height, c.work), c.want);
  }
}

}  // namespace
}  // namespace nodra::platform
