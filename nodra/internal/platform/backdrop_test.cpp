/*
 * Checks the backdrop rules on plain values, without asking the running system anything. The first
 * three tests loop over tables and stream the inputs or a name into each failure, so a broken row
 * can be found. The border test instead changes one Config step by step, so its checks depend on
 * their order.
 */
#include "nodra/internal/platform/backdrop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nodra::platform {
namespace {

using K = BackdropKind;
using A = BackdropAPI;

TEST(BackdropTest, ProbeOfTheSystem) {
  // Filled by position: five flags, then major, then build. Reordering the fields of BackdropProbe
  // would change what these cases mean.
  const BackdropProbe all{true, true, true, true, true, 10, 22621};
  struct Case {
    const char* name;
    BackdropProbe probe;
    A want;
  };
  // Copies the fully capable probe and applies one change, so a case that expects less than
  // kSystem owes it to that change alone.
  auto with = [&](auto change) {
    BackdropProbe p = all;
    change(p);
    return p;
  };
  // The builds sit on and around the thresholds: 22621 and 17763 are the first that qualify, 22000
  // lies between them, and 17134 is below both.
  const Case cases[] = {
      {"22621", all, A::kSystem},
      {"later build", with([](BackdropProbe& p) { p.build = 26100; }), A::kSystem},
      {"22000 accent", with([](BackdropProbe& p) { p.build = 22000; }), A::kAccent},
      {"17763 accent", with([](BackdropProbe& p) { p.build = 17763; }), A::kAccent},
      {"17134 none", with([](BackdropProbe& p) { p.build = 17134; }), A::kNone},
      {"accent without its call",
       with([](BackdropProbe& p) { p.build = 18362, p.composition = false; }), A::kNone},
      {"DWM path needs no composition call", with([](BackdropProbe& p) { p.composition = false; }),
       A::kSystem},
      {"Windows 7", with([](BackdropProbe& p) { p.major = 6, p.build = 7601; }), A::kNone},
      {"major 9", with([](BackdropProbe& p) { p.major = 9; }), A::kNone},
      {"version call failed", with([](BackdropProbe& p) { p.versionRead = false; }), A::kNone},
      {"no RtlGetVersion", with([](BackdropProbe& p) { p.versionCall = false; }), A::kNone},
      {"no DwmSetWindowAttribute", with([](BackdropProbe& p) { p.setAttribute = false; }),
       A::kNone},
      {"no DwmExtendFrameIntoClientArea", with([](BackdropProbe& p) { p.extendFrame = false; }),
       A::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(backdropAPIOf(c.probe), c.want) << c.name;
}

TEST(BackdropTest, ShownKind) {
  // The policies are positional too: high contrast, transparency disabled, battery saver.
  const backdropPolicy open{};
  const backdropPolicy contrast{true, false, false};
  const backdropPolicy opaque{false, true, false};
  const backdropPolicy saver{false, false, true};
  struct Case {
    A api;
    // Held as a raw number so that the table can include kinds without an enumerator, such as 4
    // and 255.
    uint8_t kind;
    bool composition;
    backdropPolicy policy;
    K want;
  };
  const Case cases[] = {
      // The DWM attribute shows all three kinds.
      {A::kSystem, 1, true, open, K::kMainWindow},
      {A::kSystem, 2, true, open, K::kTransientWindow},
      {A::kSystem, 3, true, open, K::kTabbedWindow},
      {A::kSystem, 4, true, open, K::kNone},
      {A::kSystem, 255, true, open, K::kNone},
      {A::kSystem, 0, true, open, K::kNone},
      // The accent policy shows acrylic only.
      {A::kAccent, 1, true, open, K::kNone},
      {A::kAccent, 2, true, open, K::kTransientWindow},
      {A::kAccent, 3, true, open, K::kNone},
      {A::kNone, 2, true, open, K::kNone},
      // No composition swap chain, no material.
      {A::kSystem, 1, false, open, K::kNone},
      // The user's settings.
      {A::kSystem, 1, true, contrast, K::kNone},
      {A::kSystem, 3, true, opaque, K::kNone},
      {A::kSystem, 2, true, saver, K::kNone},
      {A::kSystem, 1, true, saver, K::kMainWindow},
      {A::kSystem, 3, true, saver, K::kTabbedWindow},
      {A::kAccent, 2, true, saver, K::kNone},
  };
  for (const Case& c : cases) {
    // The int casts make the byte-sized values print as numbers instead of characters. The policy
    // prints as three digits, so the battery saver alone reads 001.
    EXPECT_EQ(shownBackdropKind(c.api, K(c.kind), c.composition, c.policy), c.want)
        << "api " << int(c.api) << " kind " << int(c.kind) << " composition " << c.composition
        << " policy " << c.policy.highContrast << c.policy.transparencyDisabled
        << c.policy.batterySaver;
  }
}

TEST(BackdropTest, ColorRef) {
  struct Case {
    double r, g, b;
    uint32_t want;
  };
  // For {2, -1, 0.2}, red clamps to 1 and gives 0xFF in the low byte, green clamps to 0, and blue
  // is 0.2 * 255 = 51, or 0x33, shifted left by 16: 0x3300FF.
  const Case cases[] = {
      {1, 0, 0, 0x0000FF},     {0, 1, 0, 0x00FF00},
      {0, 0, 1, 0xFF0000},     {0.5, 0.5, 0.5, 0x808080},  // 127.5 rounds away from zero
      {2, -1, 0.2, 0x3300FF},                              // clamped
      {std::nan(""), 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colorRef(c.r, c.g, c.b), c.want) << c.r << " " << c.g << " " << c.b;
  }
}

TEST(BackdropTest, WindowBorderColor) {
  Config config;
  config.ClearColor = {1, 0.5, 0, 1};
  // Red 1 gives 0xFF in the low byte, and green 0.5 gives 128, or 0x80, in the next one.
  const borderColor clear{0x0080FF, true};
  EXPECT_EQ(windowBorderColor(true, false, config), clear);
  // Only custom frames without a material have one.
  EXPECT_EQ(windowBorderColor(false, false, config), borderColor{});
  EXPECT_EQ(windowBorderColor(true, true, config), borderColor{});
  // Pins the number itself, since a comparison with borderColor{} would still pass if the default
  // constant changed.
  EXPECT_EQ(windowBorderColor(true, true, config).color, 0xFFFFFFFFu);
  // A colour that is not opaque gives none.
  config.ClearColor.Alpha = 0.5;
  EXPECT_EQ(windowBorderColor(true, false, config), borderColor{});
  // The callback wins over the clear colour.
  config.WindowBorderColor = [] { return Color{0, 0, 1, 1}; };
  // ClearColor still has alpha 0.5 here, so a colour can only have come from the callback. The
  // extra parentheses keep the macro from splitting its argument at the comma inside the braces.
  EXPECT_EQ(windowBorderColor(true, false, config), (borderColor{0xFF0000, true}));
  config.WindowBorderColor = [] { return Color{0, 0, 1, 0.99}; };
  EXPECT_EQ(windowBorderColor(true, false, config), borderColor{});
}

}  // namespace
}  // namespace nodra::platform
