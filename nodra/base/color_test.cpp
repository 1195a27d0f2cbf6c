/*
 * Checks the hex parser and printer, the hue-saturation-brightness conversion against an included
 * table, a picker state's draft handling, and the size and identity of laid-out swatches. The
 * value tests call the conversions directly. The picker tests put text in the hex editor and then
 * call syncHex, SetDraftValue or ApplyDraft, reading the result from the target and the state's
 * flags, so they need no panel. The swatch test alone opens a window, because its widths come from
 * layout.
 */
#include "nodra/base/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "nodra/base/scroll_testing.h"

namespace nodra::base {
namespace {

gfx::Color Bytes(int r, int g, int b, int a) {
  return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

// An eps of 0 demands exact equality, which the tests use for a target that must not have been
// written.
void ExpectColor(gfx::Color got, gfx::Color want, float eps, const std::string& what) {
  EXPECT_NEAR(got.Red, want.Red, eps) << what;
  EXPECT_NEAR(got.Green, want.Green, eps) << what;
  EXPECT_NEAR(got.Blue, want.Blue, eps) << what;
  EXPECT_NEAR(got.Alpha, want.Alpha, eps) << what;
}

TEST(ColorHex, Parse) {
  struct Case {
    const char* text;
    bool alpha;
    bool ok;
    gfx::Color want;
  };
  // Short digits are doubled, so #abc gives AA BB CC. Four and eight digits parse only when alpha
  // is allowed; a text without alpha digits comes out opaque.
  const Case cases[] = {
      {"#abc", false, true, Bytes(0xAA, 0xBB, 0xCC, 255)},
      {"#ABCD", false, false, {}},
      {"#ABCD", true, true, Bytes(0xAA, 0xBB, 0xCC, 0xDD)},
      {"  #00ff00\t", false, true, Bytes(0, 255, 0, 255)},
      {"#11223344", false, false, {}},
      {"#11223344", true, true, Bytes(0x11, 0x22, 0x33, 0x44)},
      {"00ff00", false, false, {}},
      {"#00ff0", true, false, {}},
      {"#00ff00f", true, false, {}},
      {"#00gg00", false, false, {}},
      {"#", false, false, {}},
      {"", false, false, {}},
  };
  for (const Case& c : cases) {
    const auto [colour, ok] = ParseColorHex(c.text, c.alpha);
    EXPECT_EQ(ok, c.ok) << c.text;
    // Also checked for rejected texts, so digits read before a bad one must not leak into the
    // result.
    ExpectColor(colour, c.want, 1e-6f, c.text);
  }
}

TEST(ColorHex, AppendWritesUpperCaseDigits) {
  const ColorPickerValue red{0, 1, 1, 1};
  std::string s;
  red.AppendHex(s, true);
  EXPECT_EQ(s, "#FF0000FF");
  // AppendHex adds to the buffer, so without the clear the next text would follow the last.
  s.clear();
  red.AppendHex(s, false);
  EXPECT_EQ(s, "#FF0000");
  s.clear();
  ColorPickerValue{}.WithColor(Bytes(0x12, 0xAB, 0x0F, 0x80)).AppendHex(s, true);
  EXPECT_EQ(s, "#12AB0F80") << "a round trip keeps every byte";
}

// The expected channels are doubles, so the reference is finer than the floats under test.
struct GridPoint {
  float hue, saturation, brightness;
  double red, green, blue;
};
constexpr GridPoint kGrid[] = {
#include "nodra/base/hsv_grid.inc"
};

TEST(ColorValue, ConvertsBothWaysOverTheGrid) {
  for (const GridPoint& p : kGrid) {
    const ColorPickerValue v{p.hue, p.saturation, p.brightness, 0.5f};
    const std::string what = std::to_string(p.hue) + " " + std::to_string(p.saturation) + " " +
                             std::to_string(p.brightness);
    const gfx::Color c = v.Color();
    EXPECT_NEAR(c.Red, p.red, 1e-6) << what;
    EXPECT_NEAR(c.Green, p.green, 1e-6) << what;
    EXPECT_NEAR(c.Blue, p.blue, 1e-6) << what;
    EXPECT_EQ(c.Alpha, 0.5f);

    const gfx::Color rgb{static_cast<float>(p.red), static_cast<float>(p.green),
                         static_cast<float>(p.blue), 1};
    // Starting from a zero value, a grey comes back with hue 0 and a black with saturation 0 too,
    // so a grid row for either passes only if it lists those zeros.
    const ColorPickerValue back = ColorPickerValue{}.WithColor(rgb);
    EXPECT_NEAR(back.Hue, p.hue, 1e-3) << what;  // degrees: 1e-6 of a turn
    EXPECT_NEAR(back.Saturation, p.saturation, 1e-6) << what;
    EXPECT_NEAR(back.Brightness, p.brightness, 1e-6) << what;
  }
}

TEST(ColorValue, WhatAColourCannotTellIsKept) {
  const ColorPickerValue before{200, 0.7f, 0.9f, 1};
  const ColorPickerValue black = before.WithColor({0, 0, 0, 1});
  EXPECT_EQ(black.Hue, 200);
  EXPECT_FLOAT_EQ(black.Saturation, 0.7f);
  EXPECT_EQ(black.Brightness, 0);
  const ColorPickerValue grey = before.WithColor({0.5f, 0.5f, 0.5f, 1});
  EXPECT_EQ(grey.Hue, 200);
  EXPECT_EQ(grey.Saturation, 0);
  EXPECT_FLOAT_EQ(grey.Brightness, 0.5f);

  // Compared with eps 0: both ends of the hue circle must give the very same floats.
  ExpectColor(ColorPickerValue{360, 1, 1, 1}.Color(), ColorPickerValue{0, 1, 1, 1}.Color(), 0,
              "hue 360 is hue 0");
  const ColorPickerValue n = ColorPickerValue{-5, NAN, 2, -1}.Normalized();
  EXPECT_EQ(n.Hue, 0);
  EXPECT_EQ(n.Saturation, 0);
  EXPECT_EQ(n.Brightness, 1);
  EXPECT_EQ(n.Alpha, 0);
  EXPECT_EQ((ColorPickerValue{400, 0, 0, 0}.Normalized().Hue), 360);
}

TEST(ColorValue, Summary) {
  // 50.4 rounds down to 50, while the half in 0.5 below rounds up to 1.
  EXPECT_EQ(Summary({0, 0.504f, 1, 1}), "50% / 100%");
  EXPECT_EQ(Summary({0, 0.005f, 0, 1}), "1% / 0%");
}

// A picker editing target, open.
struct Picker {
  gfx::Color target = Bytes(255, 0, 0, 255);
  ColorPickerState s;
  // The state points at this object's own target, so a copied Picker would still write to the
  // first one's colour.
  Picker() {
    s.target = &target;
    s.Bound = true;
    s.open = true;
  }
  // Only the editor changes here; the draft learns of the text when syncHex or ApplyDraft runs.
  void EditHex(std::string_view text) {
    s.hexEditor = text::Editor();
    s.hexEditor.Insert(text);
  }
};

TEST(ColorPicker, LiveModeWritesOnlyWhenTheColourChanges) {
  Picker p;
  p.s.live = true;
  p.s.SetDraftValue({0, 1, 1, 1});  // the target's own colour
  EXPECT_FALSE(p.s.applied);
  EXPECT_EQ(p.s.hexEditor.String(), "#FF0000");
  EXPECT_EQ(p.s.Summary, "100% / 100%");

  p.EditHex("#00ff00");
  p.s.syncHex();
  EXPECT_TRUE(p.s.applied);
  ExpectColor(p.target, Bytes(0, 255, 0, 255), 1e-6f, "live hex");
  EXPECT_NEAR(p.s.draft.Hue, 120, 1e-4);

  // Cleared by hand so that the later check proves a new write. Five digits do not parse, and
  // black then differs from the green target.
  p.s.applied = false;
  p.EditHex("#00ff0");
  p.s.syncHex();
  EXPECT_TRUE(p.s.invalid);
  p.s.SetDraftValue({0, 0, 0, 1});  // fresh text: valid again, written
  EXPECT_FALSE(p.s.invalid);
  EXPECT_TRUE(p.s.applied);
}

TEST(ColorPicker, ApplyNeedsAValidTextAndATarget) {
  Picker p;
  p.s.SetDraftValue({240, 1, 1, 1});
  p.EditHex("#12345");
  // No syncHex comes first, so ApplyDraft itself must take in the pending text and refuse it,
  // although the draft holds a valid blue.
  p.s.ApplyDraft();
  EXPECT_TRUE(p.s.invalid);
  EXPECT_TRUE(p.s.open);
  EXPECT_FALSE(p.s.applied);
  ExpectColor(p.target, Bytes(255, 0, 0, 255), 0, "unchanged");

  p.EditHex("#0000ff");
  p.s.ApplyDraft();
  EXPECT_FALSE(p.s.open);
  EXPECT_TRUE(p.s.applied);
  EXPECT_TRUE(p.s.restoreFocus);
  ExpectColor(p.target, Bytes(0, 0, 255, 255), 1e-6f, "applied");

  ColorPickerState unbound;
  unbound.open = true;
  unbound.SetDraftValue({240, 1, 1, 1});
  unbound.ApplyDraft();
  EXPECT_TRUE(unbound.open) << "no target: nothing changes";
  EXPECT_FALSE(unbound.applied);
}

class SwatchTest : public PaneWindowTest {};

TEST_F(SwatchTest, SwatchesKeepTheirSizeInACrowdedRow) {
  std::vector<int32_t> nodes;
  declare = [&](Ctx& ctx) {
    nodes.clear();
    // Six swatches of 28 need 168 in a row of 100, so any shrinking would show in the widths.
    ctx.f->Row().Width(100).Children([&] {
      for (int k = 0; k < 6; ++k) {
        const Box b = ColorSwatch(ctx, k == 2, "swatch", Bytes(k * 40, 0, 0, 255));
        nodes.push_back(b.GetI());
      }
    });
  };
  InstallQuietControls({Kind::kSlot});
  Open(400, 300);
  ASSERT_EQ(nodes.size(), 6u);
  // All six share one label, so the identity cannot rest on the label alone; each is compared with
  // its left neighbour.
  gfx::ID previous;
  for (size_t k = 0; k < nodes.size(); ++k) {
    const Node& n = F().At(nodes[k]);
    EXPECT_FLOAT_EQ(n.Rect.Width, 28) << k;
    EXPECT_FLOAT_EQ(n.Rect.Height, 28) << k;
    const extraRare& e = F().RareOf(n);
    EXPECT_TRUE(e.swatch);
    EXPECT_EQ(e.swatchChosen, k == 2);
    EXPECT_FALSE(n.ID.IsZero());
    EXPECT_NE(n.ID, previous);
    previous = n.ID;
  }
  EXPECT_TRUE(F().paintSwatchFn);
}

}  // namespace
}  // namespace nodra::base
