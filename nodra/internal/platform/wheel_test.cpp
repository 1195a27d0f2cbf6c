/*
 * Runs a table of wheel messages through WheelScroll and compares both distances, the page count
 * and the precision flag. The rows mix line and page mode, both axes, whole and part notches, and
 * settings of zero.
 */
#include "nodra/internal/platform/wheel.h"

#include <gtest/gtest.h>

namespace nodra::platform {
namespace {

TEST(WheelScrollTest, DistancesFollowTheSettingsAndTheDelta) {
  constexpr uint32_t page = kWheelPageScroll;
  struct Case {
    const char* name;
    wheelSettings settings;
    bool horizontal;
    int32_t delta;
    // Filled in for line mode too, where a result that depended on it would be wrong.
    float extent;
    float want_x, want_y, want_pages;
    bool precise;
  };
  // Three lines are 3 * 16 = 48 units a notch. A quarter notch in page mode moves 300 * 30 / 120 =
  // 75 units, negated for vertical, with Pages at -0.25.
  const Case cases[] = {
      {"a notch forward, 3 lines", {3, 3}, false, 120, 500, 0, -48, 0, false},
      {"a notch back", {3, 3}, false, -120, 500, 0, 48, 0, false},
      {"a quarter notch", {3, 3}, false, 30, 500, 0, -12, 0, true},
      {"two notches at once", {3, 3}, false, 240, 500, 0, -96, 0, false},
      {"vertical reads lines", {5, 1}, false, 120, 500, 0, -80, 0, false},
      {"horizontal reads chars", {5, 1}, true, 120, 500, 16, 0, 0, false},
      {"tilt right", {3, 3}, true, 120, 500, 48, 0, 0, false},
      {"tilt left", {3, 3}, true, -120, 500, -48, 0, 0, false},
      {"page mode forward", {page, 3}, false, 120, 300, 0, -300, -1, false},
      {"page mode two back", {page, 3}, false, -240, 300, 0, 600, 2, false},
      {"page mode a quarter", {page, 3}, false, 30, 300, 0, -75, -0.25f, true},
      {"page mode horizontal", {3, page}, true, 120, 200, 200, 0, 1, false},
      {"lines page, horizontal by chars", {page, 3}, true, 120, 200, 48, 0, 0, false},
      {"no lines", {0, 0}, false, 120, 300, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollEvent e = WheelScroll(c.settings, c.horizontal, c.delta, c.extent);
    EXPECT_FLOAT_EQ(e.DeltaX, c.want_x);
    EXPECT_FLOAT_EQ(e.DeltaY, c.want_y);
    EXPECT_FLOAT_EQ(e.Pages, c.want_pages);
    EXPECT_EQ(e.Precise, c.precise);
    // WheelScroll sets no phase, so this is the event's default.
    EXPECT_EQ(e.Phase, gfx::ScrollPhase::kNone);
  }
}

}  // namespace
}  // namespace nodra::platform
