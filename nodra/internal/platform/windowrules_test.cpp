#include "nodra/internal/platform/windowrules.h"

#include <gtest/gtest.h>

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
  const Case cases[] = {
      {"1.13", 1.25f},       {"0.5", 1.0f},         {"12", 8.0f},          {" 2 ", 2.0f},
      {"+1.5", 1.5f},        {"1.125", 1.25f},  // 4.5 quarters round away from zero
      {"1.1249", 1.0f},      {"inf", 8.0f},         {"abc", std::nullopt}, {"-2", std::nullopt},
      {"0", std::nullopt},   {"nan", std::nullopt}, {"", std::nullopt},    {"1.5x", std::nullopt},
      {"+-1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ScaleOverride(c.text), c.want);
  }
}

TEST(WindowRulesTest, AppUserModelID) {
  struct Case {
    std::string window_class;
    std::string want;
  };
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
  std::vector<Monitor> m = {
      {1920, 0, 1280, 1024, 1, false},
      {-1920, 0, 1920, 1080, 1, false},  // secondary left of the primary
      {0, 0, 1920, 1080, 1.5f, true},
      {1920, -1024, 1280, 1024, 1, false},
  };
  OrderMonitors(m);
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

}  // namespace
}  // namespace nodra::platform
