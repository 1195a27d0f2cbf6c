/*
 * Checks the text service functions against tables of inputs and expected results, with rows
 * placed on and just beside the points where an answer changes. Each table loop uses EXPECT_EQ,
 * which lets later rows run after a failure, and a scoped trace that tells which row failed. The
 * monospace test has no table: it registers faces as it goes and looks up each one by the value
 * the registration returned.
 */
#include "nodra/internal/platform/textservices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "nodra/gfx/textengine.h"
#include "nodra/internal/platform/platform.h"

namespace nodra::platform {
namespace {

TEST(TextServicesTest, NativeWeightThresholds) {
  struct Case {
    float weight;
    uint32_t want;
  } cases[] = {
      {0, 400},
      {0.35f, 700},
      {1, 700},
      {0.349f, 600},
      {0.2f, 600},
      {0.199f, 500},
      {0.1f, 500},
      {0.099f, 400},
      {-0.19f, 400},
      {-0.2f, 300},
      {-1, 300},
      {std::numeric_limits<float>::quiet_NaN(), 400},
      {std::numeric_limits<float>::infinity(), 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    EXPECT_EQ(nativeFontWeight(c.weight), c.want);
  }
}

// The replacements do not stand in for each other: with main 350 and bold unset, native 600 stays
// 600, and with only bold 800 set, native 500 stays 500.
TEST(TextServicesTest, ChosenWeightReplacesOnlyWhatIsSet) {
  struct Case {
    uint32_t main, bold, native, want;
  } cases[] = {
      {0, 0, 400, 400},   {0, 0, 700, 700},     {350, 0, 400, 350},
      {350, 0, 500, 350}, {350, 0, 600, 600},   {0, 800, 600, 800},
      {0, 800, 500, 500}, {350, 800, 300, 350}, {350, 800, 700, 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.main << " " << c.bold << " " << c.native);
    EXPECT_EQ(chosenWeight(c.main, c.bold, c.native), c.want);
  }
}

TEST(TextServicesTest, MonoFamilyOfFaces) {
  EXPECT_EQ(monoFamily(gfx::MonoFace::kDefault), "Consolas");
  EXPECT_EQ(monoFamily(gfx::MonoFace::kClassic), "Courier New");
  EXPECT_EQ(monoFamily(static_cast<gfx::MonoFace>(60000)), "Consolas");  // no entry

  // The three registrations cover the paths of a registered face: its own name, then for an empty
  // name the classic flag, then the default family.
  const gfx::MonoFace named = gfx::RegisterMonoFamily({"Fixture Mono", false, {}});
  EXPECT_EQ(monoFamily(named), "Fixture Mono");
  const gfx::MonoFace classic = gfx::RegisterMonoFamily({"", true, {}});
  EXPECT_EQ(monoFamily(classic), "Courier New");
  const gfx::MonoFace unnamed = gfx::RegisterMonoFamily({"", false, {}});
  EXPECT_EQ(monoFamily(unnamed), "Consolas");
}

// Marks and format characters are skipped only after a first rune, and skipping does not end the
// scan. In the joiner row, a counts one, the joiner is passed over and b makes two, so the answer
// is false.
TEST(TextServicesTest, SingleCharacter) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"", false},
      {"a", true},
      {"ab", false},
      {"a\u0301", true},                // combining acute (Mn)
      {"a\u0301\u0302", true},          // two marks
      {"\u2764\uFE0F", true},           // heart + variation selector (Mn)
      {"\U0001F1E8\U0001F1F3", false},  // two regional indicators
      {"a\u200Db", false},              // ZWJ (Cf) counts not, b counts
      {"\u20DD", true},                 // a lone enclosing mark is the first rune
      {"a\u20DD", true},                // enclosing circle (Me)
      {"\xFF", true},                   // an invalid byte is one U+FFFD
      {"\xFF\xFF", false},
      {"\U0001F600", true},
      {"\u5173", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isSingleCharacter(c.text), c.want);
  }
}

// Rows with both baseline and font size set take the label's own baseline, scaled and rounded. If
// either is zero, the bitmap height and scaled font size decide: height 17 at size 16 gives
// 14.548, floored to 14.
TEST(TextServicesTest, TextBaseline) {
  struct Case {
    int height;
    float scale, baseline, font_size;
    int want;
  } cases[] = {
      {20, 1, 13.5f, 12, 14},  // the label's own baseline, half away from zero
      {20, 1, 13.49f, 12, 13}, {20, 2, 6.25f, 12, 13},  // 12.5 -> 13
      {30, 2, 0, 10, 22},                               // floor(7.56 + 15 + 1e-6)
      {30, 2, 13.5f, 0, 15},                            // a baseline without a size: floor(0 + 15)
      {17, 1, 0, 16, 14},                               // floor(6.048 + 8.5)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " " << c.scale << " " << c.baseline);
    TextLabel label;
    label.Baseline = c.baseline;
    label.FontSize = c.font_size;
    EXPECT_EQ(TextBaseline(c.height, c.scale, label), c.want);
  }
}

}  // namespace
}  // namespace nodra::platform
