/*
 * Checks the small marks that components draw: badge looks, the loading spinner, keyboard caps and
 * the check mark. Looks are compared as plain values, while the painters draw on a gfx::Canvas
 * whose recorded triangles, rectangles and texts are read back. The spinner and key-cap blocks
 * share one canvas, so Reset comes before a drawing whose records are compared. The key-cap blocks
 * also share a theme, so a later block sees the FontSizeS that an earlier one left.
 */
#include "nodra/components/marks.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <vector>

#include "nodra/components/badge.h"
#include "nodra/components/components_testutil.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {
namespace {

using testing::Ops;
using testing::Rect;
using testing::Text;

TEST(BadgeTest, VariantsAndLooks) {
  struct Mapping {
    style::Variant from;
    BadgeVariant to;
  };
  // There are fewer badge looks than button variants: a destructive outline folds into plain
  // destructive, and the out-of-range value 40 must land on the default.
  const Mapping mappings[] = {
      {style::Variant::kDefault, BadgeVariant::kDefault},
      {style::Variant::kDestructive, BadgeVariant::kDestructive},
      {style::Variant::kOutline, BadgeVariant::kOutline},
      {style::Variant::kSecondary, BadgeVariant::kSecondary},
      {style::Variant::kGhost, BadgeVariant::kGhost},
      {style::Variant::kLink, BadgeVariant::kLink},
      {style::Variant::kDestructiveOutline, BadgeVariant::kDestructive},
      {static_cast<style::Variant>(40), BadgeVariant::kDefault},
  };
  for (const Mapping& m : mappings) {
    SCOPED_TRACE(static_cast<int>(m.from));
    EXPECT_EQ(badgeVariant(m.from), m.to);
  }
  const gfx::Theme dark = gfx::DarkTheme(), light = gfx::LightTheme();
  const style::ButtonLook destructive = BadgeRecipe(BadgeVariant::kDestructive, dark);
  gfx::Color danger = dark.Danger;
  // The fill is the danger colour thinned to 20% in the dark theme, and to 10% in the light one
  // below; the text keeps the theme's own alpha.
  danger.Alpha = 0.2f;
  EXPECT_EQ(destructive.Background, danger);
  EXPECT_EQ(destructive.Foreground, dark.Danger);
  EXPECT_TRUE(destructive.Filled);
  EXPECT_EQ(destructive.Radius, 10);  // ControlHeight 32
  EXPECT_EQ(destructive.RingWidth, 0);
  EXPECT_EQ(destructive.Shadow, gfx::ShadowLevel::kNone);
  EXPECT_EQ(BadgeRecipe(BadgeVariant::kDestructive, light).Background.Alpha, 0.1f);
  const style::ButtonLook outline = BadgeRecipe(BadgeVariant::kOutline, light);
  // Filled stays set although the background is transparent, unlike the ghost badge below, which
  // is not filled at all.
  EXPECT_EQ(outline.Background.Alpha, 0);
  EXPECT_EQ(outline.Border, light.Border);
  EXPECT_TRUE(outline.Filled && outline.Bordered);
  EXPECT_FALSE(BadgeRecipe(BadgeVariant::kGhost, light).Filled);
  EXPECT_EQ(BadgeRecipe(BadgeVariant::kLink, light).Foreground, light.Primary);
  EXPECT_EQ(BadgeRecipe(BadgeVariant::kSecondary, light).Background, light.Secondary);
  EXPECT_EQ(BadgeRecipe(static_cast<BadgeVariant>(9), light).Background, light.Primary);
}

// The alpha factor of each spoke's triangles, in spoke order.
std::vector<float> spokeAlphas(const gfx::Canvas& c, float base) {
  // Triangles of one spoke share an alpha, so a change of alpha starts a new entry. A fall in
  // Order starts one too, which separates neighbours of equal alpha.
  std::vector<float> out;
  uint32_t order = 0;
  for (const gfx::Triangle& t : c.Triangles()) {
    if (out.empty() || t.Color.Alpha / base != out.back() || t.Order < order) {
      out.push_back(t.Color.Alpha / base);
    }
    order = t.Order;
  }
  return out;
}

TEST(SpinnerTest, SpokesFadeBehindThePhase) {
  gfx::Canvas canvas;
  gfx::Theme t = gfx::LightTheme();
  // With an alpha other than 1, the test shows that the fade multiplies the theme's alpha and does
  // not replace it.
  t.Foreground.Alpha = 0.8f;
  {
    SCOPED_TRACE("phase 0 in a 40 x 10 box: a 10-pixel square, spokes 1.25 wide");
    const SpinnerPainted p = PaintSpinner(&canvas, 0, {0, 0, 40, 10}, t);
    EXPECT_EQ(p.Square, (gfx::Rect{15, 0, 10, 10}));
    EXPECT_EQ(p.Phase, 0);
    EXPECT_EQ(p.Name, "Loading");
    // The spoke at the phase has 1, and the one k steps after it has 0.2 + 0.1k: 0.3 for k = 1, up
    // to 0.9 for k = 7.
    std::vector<float> want = {1, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
    const std::vector<float> got = spokeAlphas(canvas, 0.8f);
    ASSERT_EQ(got.size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << "spoke " << i;
    // The top spoke runs from y 8 - 4 to 8 - 7 of 16 units, a round cap of
    // half the stroke beyond each end: 0.625 to 3.125 pixels.
    const gfx::Rect top = [&] {
      // Just the spoke at the phase keeps the full 0.8, so that alpha picks out the top spoke.
      float y0 = 100, y1 = -100;
      for (const gfx::Triangle& tri : canvas.Triangles()) {
        if (tri.Color.Alpha != 0.8f) continue;
        for (const gfx::Point& q : tri.Points) y0 = std::min(y0, q.Y), y1 = std::max(y1, q.Y);
      }
      return gfx::Rect{0, y0, 0, y1 - y0};
    }();
    // One unit is 0.625 pixels here, so the top edge is 0.625 - 0.625 = 0 and the height 1.875 +
    // 1.25 = 3.125.
    EXPECT_NEAR(top.Y, 10.0f / 16 * 1 - 0.625f, 0.05f);
    EXPECT_NEAR(top.Height, 10.0f / 16 * 3 + 1.25f, 0.1f);
  }
  {
    SCOPED_TRACE("phase 11 reads as 3: spoke 3 opaque, spoke 4 at 30%");
    canvas.Reset();
    const SpinnerPainted p = PaintSpinner(&canvas, 11, {0, 0, 16, 16}, t);
    EXPECT_EQ(p.Phase, 3);
    const std::vector<float> got = spokeAlphas(canvas, 0.8f);
    ASSERT_EQ(got.size(), 8u);
    // Spoke 2 is seven steps after spoke 3 round the ring, which gives 0.2 + 0.7 = 0.9.
    EXPECT_NEAR(got[3], 1, 1e-5);
    EXPECT_NEAR(got[4], 0.3f, 1e-5);
    EXPECT_NEAR(got[2], 0.9f, 1e-5);
  }
  {
    SCOPED_TRACE("nothing to draw in");
    canvas.Reset();
    // A box with a zero side and a null canvas both report an empty name, where a drawn spinner
    // reports "Loading".
    const SpinnerPainted p = PaintSpinner(&canvas, 2, {0, 0, 0, 10}, t);
    EXPECT_EQ(p.Name, "");
    EXPECT_TRUE(canvas.Triangles().empty());
    EXPECT_EQ(PaintSpinner(nullptr, 1, {0, 0, 10, 10}, t).Name, "");
  }
  // The spokes are made once: the same icons every time.
  EXPECT_EQ(spinnerSpokePaths().data(), spinnerSpokePaths().data());
  // Spoke 1 points 45 degrees right of the top and starts 4 units from the centre (8, 8), at about
  // (10.83, 5.17).
  EXPECT_EQ(spinnerSpokePaths()[1].Commands[0].Point,
            (gfx::Point{8 + 4 * 0.7071f, 8 - 4 * 0.7071f}));
}

TEST(KbdTest, CapsAndMenuKeys) {
  gfx::Canvas canvas;
  gfx::Theme t = gfx::LightTheme();
  {
    SCOPED_TRACE("a one-letter cap is at least as wide as high");
    // A width of 0 leaves the size to the cap; the "Backspace" case below passes 20 and gets
    // exactly that.
    const gfx::Rect cap = Kbd(&canvas, "K", {5, 6, 0, 0}, t);
    EXPECT_EQ(cap.Height, 9 + t.Metrics.FontSizeS);
    EXPECT_EQ(cap.Width, cap.Height);
    const float r = 0.75f * t.Metrics.RadiusControl;
    // The border is a full rectangle with the fill laid over it one pixel in, so the inner radius
    // is one less to keep the rim even.
    EXPECT_EQ(Ops(canvas),
              (std::vector<std::string>{
                  Rect(cap, r, t.Border),
                  Rect({6, 7, cap.Width - 2, cap.Height - 2}, r - 1, t.Muted),
                  testing::Centred(canvas, "K", cap, t.Metrics.FontSizeS, 0.15f, t.MutedForeground),
              }));
  }
  {
    SCOPED_TRACE("three menu caps 4 apart, 16 high with FontSizeS 10 (font 10)");
    canvas.Reset();
    t.Metrics.FontSizeS = 10;
    const std::vector<std::string> keys = {"Ctrl", "Shift", "K"};
    // A cap is its text plus 8, but at least as wide as it is high. The total adds two gaps of 4,
    // hence the final 8. Vertically the caps are centred: (30 - 16) / 2 = 7.
    const float w0 = std::max(16.0f, 8 + canvas.TextWidthWeight("Ctrl", 10, 0.15f));
    const float w1 = std::max(16.0f, 8 + canvas.TextWidthWeight("Shift", 10, 0.15f));
    EXPECT_EQ(menuKeysWidth(&canvas, keys, t), w0 + w1 + 16 + 8);
    paintMenuKeys(&canvas, keys, true, {100, 0, 200, 30}, t);
    std::vector<gfx::Rect> caps;
    for (const gfx::Rectangle& r : canvas.Rectangles()) {
      if (r.Color == t.Border) caps.push_back(r.Bounds);
    }
    EXPECT_EQ(caps, (std::vector<gfx::Rect>{{100, 7, w0, 16},
                                            {100 + w0 + 4, 7, w1, 16},
                                            {100 + w0 + 4 + w1 + 4, 7, 16, 16}}));
    gfx::Color faint = t.MutedForeground;
    // The true passed to paintMenuKeys means disabled, which halves the alpha of the text.
    faint.Alpha *= 0.5f;
    EXPECT_EQ(canvas.Texts()[0].Style.Color, faint);
    EXPECT_EQ(canvas.Texts()[0].Style.Size, 10);
  }
  {
    SCOPED_TRACE("each text centred in its cap; the kept widths draw the same caps");
    canvas.Reset();
    t.Metrics.FontSizeS = 12;
    const std::vector<std::string> keys = {"Ctrl", "Alt", "Delete"};
    paintMenuKeys(&canvas, keys, false, {10, 4, 0, 30}, t);
    const std::vector<std::string> measured = Ops(canvas);
    std::vector<std::string> texts;
    for (const gfx::Rectangle& r : canvas.Rectangles()) {
      if (r.Color != t.Border) continue;
      const size_t k = texts.size();
      texts.push_back(testing::Centred(canvas, keys[k], r.Bounds, 11, 0.15f, t.MutedForeground));
    }
    ASSERT_EQ(texts.size(), keys.size());
    std::vector<std::string> drawnTexts;
    for (const std::string& op : measured) {
      if (op.starts_with("text")) drawnTexts.push_back(op);
    }
    EXPECT_EQ(drawnTexts, texts);

    canvas.Reset();
    std::array<float, 8> widths;
    // The -1 shows up slots that the call leaves alone; widths[3], just past the three keys, must
    // come back as 0.
    widths.fill(-1);
    const float w = menuKeysWidth(&canvas, keys, t, widths);
    EXPECT_EQ(widths[0], canvas.TextWidthWeight("Ctrl", 11, 0.15f));
    EXPECT_EQ(widths[3], 0);
    // The box is w wide here and was 0 wide in the first drawing, yet the ops must match: the caps
    // are laid out from the left edge, whatever the box's width.
    paintMenuKeys(&canvas, keys, false, {10, 4, w, 30}, t, widths);
    EXPECT_EQ(Ops(canvas), measured);
    // Fewer kept widths than caps: the rest are measured.
    canvas.Reset();
    paintMenuKeys(&canvas, keys, false, {10, 4, w, 30}, t, std::span<const float>(widths).first(1));
    EXPECT_EQ(Ops(canvas), measured);
  }
  {
    SCOPED_TRACE("a cap narrower than its text starts the text at its left edge");
    canvas.Reset();
    const gfx::Rect cap = Kbd(&canvas, "Backspace", {5, 6, 20, 0}, t);
    EXPECT_EQ(cap.Width, 20);
    ASSERT_EQ(canvas.Texts().size(), 1u);
    EXPECT_EQ(canvas.Texts()[0].Bounds, (gfx::Rect{5, 6, 20, cap.Height}));
  }
  {
    SCOPED_TRACE("FontSizeS 14 gives font 13 and caps 19 high");
    // The menu font is one less than FontSizeS here and for 12, while 10 stayed 10. The cap is 6
    // higher than its font: 13 + 6 = 19, 10 + 6 = 16.
    t.Metrics.FontSizeS = 14;
    EXPECT_EQ(menuKbdTheme(t).Metrics.FontSizeS, 13);
    EXPECT_EQ(menuKbdHeight(t), 19);
  }
}

TEST(CheckTest, CentredSquare) {
  gfx::Canvas canvas;
  const gfx::Color c{0, 0.5f, 0, 1};
  paintCheck(&canvas, {0, 0, 40, 20}, 16, c);
  ASSERT_FALSE(canvas.Triangles().empty());
  float x0 = 100, x1 = -100, y0 = 100, y1 = -100;
  for (const gfx::Triangle& t : canvas.Triangles()) {
    EXPECT_EQ(t.Color, c);
    for (const gfx::Point& p : t.Points) {
      x0 = std::min(x0, p.X), x1 = std::max(x1, p.X), y0 = std::min(y0, p.Y),
      y1 = std::max(y1, p.Y);
    }
  }
  // The mark from (4, 6.5) to (20, 17.5) of 24 units, in the square at (12, 2)
  // of side 16, round caps of one unit around it (give or take the stroke's
  // edge of a tenth of a pixel).
  const float u = 16.0f / 24;
  // A unit is two thirds of a pixel, so the mark spans x from 14 to 26 and y from about 5.67 to
  // 14.33.
  EXPECT_NEAR(x0, 12 + 3 * u, 0.1f);
  EXPECT_NEAR(x1, 12 + 21 * u, 0.1f);
  EXPECT_NEAR(y0, 2 + 5.5f * u, 0.1f);
  EXPECT_NEAR(y1, 2 + 18.5f * u, 0.1f);
}

}  // namespace
}  // namespace nodra::components
