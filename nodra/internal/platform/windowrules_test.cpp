/*
 * Runs the window rules over tables of inputs and expected results, which works without a window
 * or a message loop because the rules depend on their arguments alone. Each table is walked in a
 * loop under SCOPED_TRACE, so a failure names its row. Extra checks stand outside the tables where
 * a row cannot express them, such as counting how often a callback runs.
 */
#include "nodra/internal/platform/windowrules.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace nodra::platform {
namespace {

TEST(WindowRulesTest, ScaleOverride) {
  struct Case {
    const char* text;
    std::optional<float> want;
  };
  // 1.125 is exactly 4.5 quarters, and 1.1249 is 4.4996, so the two rows sit on either side of the
  // rounding step. 0.5 and 12 are clamped to the bounds, while zero and negative numbers are
  // refused instead of being raised to 1.
  const Case cases[] = {
      {"1.13", 1.25f},       {"0.5", 1.0f},         {"12", 8.0f},          {" 2 ", 2.0f},
      {"+1.5", 1.5f},        {"1.125", 1.25f},  // 4.5 quarters round away from zero
      {"1.1249", 1.0f},      {"inf", 8.0f},         {"abc", std::nullopt}, {"-2", std::nullopt},
      {"0", std::nullopt},   {"nan", std::nullopt}, {"", std::nullopt},    {"1.5x", std::nullopt},
      {"+-1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Exact comparison is sound here, as quarters from 1 to 8 have exact float values. Comparing
    // optionals also keeps a refused text apart from a scale of 1.
    EXPECT_EQ(ScaleOverride(c.text), c.want);
  }
}

TEST(WindowRulesTest, AppUserModelID) {
  struct Case {
    std::string window_class;
    std::string want;
  };
  // In the last row 130 two-byte characters are cut to 128, which is 256 bytes; a limit counted in
  // bytes would stop after 64 of them. The row of 200 letters is a single word, so no dot takes up
  // part of its 128.
  const Case cases[] = {
      {"  Kavri   Main  Window  ", "Kavri.Main.Window"},
      {std::string(200, 'a'), std::string(128, 'a')},
      {"", ""},
      {"   \t ", ""},
      {"Kavri\tNote\u00a0Pad", "Kavri.Note.Pad"},  // tab and no-break space part words
      // The limit counts code points, not bytes.
      {[] {
         std::string s;
         for (int i = 0; i < 130; ++i) s += "\u00e9";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 128; ++i) s += "\u00e9";
         return s;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window_class);
    EXPECT_EQ(AppUserModelID(c.window_class), c.want);
  }
}

TEST(WindowRulesTest, MonitorOrderPutsThePrimaryFirstThenLeftToRight) {
  // The order given is wrong on purpose: the primary comes third, with a secondary further left
  // before it, and of the two monitors at X 1920 the lower one is listed first.
  std::vector<Monitor> m = {
      {1920, 0, 1280, 1024, 1, false},
      {-1920, 0, 1920, 1080, 1, false},  // secondary left of the primary
      {0, 0, 1920, 1080, 1.5f, true},
      {1920, -1024, 1280, 1024, 1, false},
  };
  OrderMonitors(m);
  // An ASSERT, as the checks below index the vector and must not run on a shorter one.
  ASSERT_EQ(m.size(), 4u);
  EXPECT_TRUE(m[0].Primary);
  EXPECT_EQ(m[1].X, -1920);
  EXPECT_EQ(m[2].Y, -1024) << "equal X: the higher one first";
  EXPECT_EQ(m[3].Y, 0);
}

TEST(WindowRulesTest, ResizeIntervalForRate) {
  struct Case {
    uint32_t hz, want_ms;
  };
  // 75 Hz is 13.33 ms and goes up to 14. 240 Hz works out at 5 ms and is raised to the least
  // interval of 10. 1 Hz would give 1000 ms if it were taken at its word; it is read as 60 Hz
  // instead.
  for (Case c : {Case{144, 10}, Case{60, 17}, Case{1, 17}, Case{0, 17}, Case{240, 10}, Case{75, 14},
                 Case{30, 34}}) {
    SCOPED_TRACE(c.hz);
    EXPECT_EQ(ResizeIntervalForRate(c.hz), c.want_ms);
  }
}

TEST(WindowRulesTest, FitToWorkArea) {
  const PixelBox work{0, 0, 1280, 984};
  struct Case {
    const char* name;
    PixelBox window;
    int32_t width, height;
    PixelBox want;
  };
  // Only the Left and Top of the old window affect the result; its Right and Bottom do not. In the
  // third row the corner (1000, 900) moves to 1280 - 600 = 680 and 984 - 400 = 584.
  const Case cases[] = {
      {"fits where it is", {100, 50, 500, 350}, 600, 400, {100, 50, 700, 450}},
      {"larger than the work area", {100, 50, 500, 350}, 4000, 3000, {0, 0, 1280, 984}},
      {"would leave on the right", {1000, 900, 1200, 950}, 600, 400, {680, 584, 1280, 984}},
      {"left of the work area", {-300, -20, 0, 100}, 200, 100, {0, 0, 200, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FitToWorkArea(c.window, work, c.width, c.height), c.want);
  }
}

TEST(WindowRulesTest, MinimumContentSize) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    int64_t min_width, min_height;
    int32_t max_width, max_height;
    float scale;
    PixelSize want;
  };
  // 401 at 1.25 is 501.25 and goes up to 502. The last four rows give the unscaled minimum, since
  // a scale that is zero, negative, NaN or infinite counts as 1.
  const Case cases[] = {
      {"scaled up", 400, 300, 0, 0, 1.5f, {600, 450}},
      {"rounded up", 401, 0, 0, 0, 1.25f, {502, 0}},
      {"height only", 0, 300, 0, 0, 1, {0, 300}},
      {"negative asks for nothing", -5, -1, 100, 100, 1, {0, 0}},
      {"capped by the work area", 2000, 1500, 1270, 950, 1, {1270, 950}},
      {"a cap of 0 caps nothing", 2000, 10, 0, 0, 1, {2000, 10}},
      {"zero scale", 400, 300, 0, 0, 0, {400, 300}},
      {"negative scale", 400, 300, 0, 0, -2, {400, 300}},
      {"not a number", 400, 300, 0, 0, nan, {400, 300}},
      {"infinite", 400, 300, 0, 0, inf, {400, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Config for each row, so that no field carries over from the row before.
    Config config;
    config.MinWidth = c.min_width;
    config.MinHeight = c.min_height;
    EXPECT_EQ(MinimumContentSize(config, c.max_width, c.max_height, c.scale), c.want);
  }
}

TEST(WindowRulesTest, ResizeNotificationFrame) {
  const ScreenRect work{0, 0, 1920, 1040};
  struct Case {
    const char* name;
    ScreenRect current;
    float width, height;
    ScreenRect want;
  };
  // In the first row the centre, 1452 + 225 = 1677, is past 960, so the right edge at 1902 stays
  // and x becomes 1902 - 600 = 1302. The last row keeps its right edge at 2100 first, which gives
  // 1800, and is then moved back to 1920 - 300 = 1620.
  const Case cases[] = {
      {"right and bottom half: keeps the right and bottom edges",
       {1452, 722, 450, 300},
       600,
       400,
       {1302, 622, 600, 400}},
      {"left and top half: keeps the left and top edges",
       {20, 30, 300, 200},
       500,
       250,
       {20, 30, 500, 250}},
      {"wider than the work area", {1452, 722, 450, 300}, 3000, 300, {0, 722, 1920, 300}},
      {"pushed back onto the work area", {1700, 10, 200, 100}, 200, 300, {1700, 10, 200, 300}},
      {"shrinking on the right keeps the right edge",
       {1452, 722, 450, 300},
       300,
       200,
       {1602, 822, 300, 200}},
      {"a frame past the right edge comes back",
       {1800, 100, 300, 100},
       300,
       100,
       {1620, 100, 300, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResizeNotificationFrame(c.current, work, c.width, c.height), c.want);
  }
  // No work area: no cap, only the sides.
  EXPECT_EQ(ResizeNotificationFrame({10, 10, 100, 100}, {}, 5000, 50),
            (ScreenRect{0, 0, 5000, 50}));
}

TEST(WindowRulesTest, NotificationFrame) {
  struct Case {
    const char* name;
    int64_t width, height;
    bool has_origin;
    float ox, oy;
    ScreenRect work;
    float scale;
    ScreenRect want;
    // The anchor fields come last and have defaults, so that rows without an anchor can leave them
    // out.
    bool has_anchor = false;
    ScreenRect anchor{};
  };
  // In the first row 300 x 200 at 1.5 is 450 x 300 and the margin is 18, so x is 1920 - 450 - 18 =
  // 1452 and y is 1040 - 300 - 18 = 722. With the origin at (-1000, 900), x already lies on the
  // left monitor and stays, while y is pulled up to 1040 - 200 = 840.
  const Case cases[] = {
      {"bottom-right corner, 12 units in",
       300,
       200,
       false,
       0,
       0,
       {0, 0, 1920, 1040},
       1.5f,
       {1452, 722, 450, 300}},
      {"the test display", 300, 200, false, 0, 0, {0, 0, 1280, 1024}, 1.5f, {812, 706, 450, 300}},
      {"larger than the work area",
       3000,
       200,
       false,
       0,
       0,
       {0, 0, 1280, 1024},
       1,
       {0, 812, 1280, 200}},
      {"origin left of the work area",
       300,
       200,
       true,
       -50,
       100,
       {0, 0, 1920, 1040},
       1,
       {0, 100, 300, 200}},
      {"origin far right", 300, 200, true, 5000, 100, {0, 0, 1920, 1040}, 1, {1620, 100, 300, 200}},
      {"origin on a monitor to the left",
       300,
       200,
       true,
       -1000,
       900,
       {-1920, 0, 1920, 1040},
       1,
       {-1000, 840, 300, 200}},
      // An anchor wins over an origin: the window goes above an anchor in
      // the lower half, kept 8 pixels inside the right and bottom edges.
      {"above a tray icon",
       300,
       200,
       true,
       10,
       10,
       {0, 0, 1920, 1040},
       1,
       {1612, 832, 300, 200},
       true,
       {1800, 1045, 24, 24}},
      {"below an anchor in the upper half, 8 pixels in from the left",
       300,
       200,
       false,
       0,
       0,
       {0, 0, 1920, 1040},
       1.5f,
       {8, 24, 450, 300},
       true,
       {100, 0, 40, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config config;
    config.Width = c.width;
    config.Height = c.height;
    config.HasOrigin = c.has_origin;
    config.Origin = {c.ox, c.oy};
    config.HasAnchor = c.has_anchor;
    config.Anchor = c.anchor;
    EXPECT_EQ(NotificationFrame(config, c.work, c.scale), c.want);
  }
}

TEST(WindowRulesTest, ClassifyPoint) {
  struct Case {
    const char* name;
    int32_t x, y;
    bool zoomed;
    PressKind kind;
    bool claims;
    float scale;
    int32_t want;
  };
  const int32_t w = 600, h = 450;
  // At scale 1.5 the band is 6 x 1.5 = 9 pixels, so x = 8 is inside and x = 9 is the first one
  // out. The two zoomed rows use a point that would be a corner in a window that is not zoomed.
  const Case cases[] = {
      {"left band at 1.5 is 9 pixels", 8, 200, false, PressKind::kNothing, false, 1.5f, kHitLeft},
      {"past the band", 9, 200, false, PressKind::kNothing, false, 1.5f, kHitClient},
      {"top-left corner reaches 24 pixels", 23, 2, false, PressKind::kNothing, false, 1.5f,
       kHitTopLeft},
      {"bottom-right", 599, 449, false, PressKind::kNothing, false, 1, kHitBottomRight},
      {"a control keeps the top band", 300, 2, false, PressKind::kTarget, false, 1, kHitClient},
      {"a claiming control keeps the left band", 2, 200, false, PressKind::kTarget, true, 1,
       kHitClient},
      {"a control that does not claim", 2, 200, false, PressKind::kTarget, false, 1, kHitLeft},
      {"a region that moves the window", 300, 10, false, PressKind::kMovesWindow, false, 1,
       kHitCaption},
      {"below a backdrop: client", 300, 10, false, PressKind::kMovesBelowBackdrop, false, 1,
       kHitClient},
      {"zoomed: no edges", 2, 2, true, PressKind::kNothing, false, 1, kHitClient},
      {"zoomed caption", 2, 2, true, PressKind::kMovesWindow, false, 1, kHitCaption},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto claims = [&c] { return c.claims; };
    EXPECT_EQ(ClassifyPoint(c.x, c.y, w, h, c.zoomed, c.kind, claims, c.scale), c.want);
  }
  // The top band and the body never ask for a claim.
  int asked = 0;
  // Counts its calls, so that a final 0 proves that the page was not asked. Both points are 300
  // pixels from either side and at least 250 from the bottom, outside the three bands where a
  // control is asked.
  auto counted = [&asked] { return ++asked, true; };
  EXPECT_EQ(ClassifyPoint(300, 2, w, h, false, PressKind::kTarget, counted, 1), kHitClient);
  EXPECT_EQ(ClassifyPoint(300, 200, w, h, false, PressKind::kTarget, counted, 1), kHitClient);
  EXPECT_EQ(asked, 0);
}

TEST(WindowRulesTest, InMaximizeButtonBand) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float x, y, titlebar;
    bool want;
  };
  // With the width of 800 used below, the band runs from 800 - 92 = 708 up to, but not including,
  // 800 - 46 = 754. A title bar of 0 selects the default height of 28, which the first two rows
  // test from both sides.
  const Case cases[] = {
      {"inside", 720, 27.9f, 0, true},
      {"below the default title bar", 720, 28, 0, false},
      {"a taller title bar", 720, 35, 40, true},
      {"the band starts at width - 92", 708, 10, 0, true},
      {"left of it", 707.9f, 10, 0, false},
      {"the band ends before width - 46", 754, 10, 0, false},
      {"above the window", 720, -1, 0, false},
      {"not a number", 720, nan, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InMaximizeButtonBand(c.x, c.y, 800, c.titlebar), c.want);
  }
}

}  // namespace
}  // namespace nodra::platform
