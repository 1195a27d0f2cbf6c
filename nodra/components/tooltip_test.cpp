// The tooltip bubble on a bare canvas: its size from the wrapped text, its
// placement and flip, the arrow on the edge facing the anchor, the inverted
// colours, and the cases that paint nothing.
#include "nodra/components/tooltip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {
namespace {

const gfx::Rect kTipWindow{0, 0, 800, 600};

const std::string kLongTip =
    "Copies the entry back to the clipboard and pastes it into the window that had the focus "
    "before this one opened.";

// A bubble through BeginTooltip, placed by side (tooltip numbering).
gfx::Rect paintBubble(gfx::Canvas& canvas, const gfx::Theme& theme, gfx::Rect viewport,
                      gfx::Rect anchor, uint8_t side, std::string_view text, uint8_t align = 0) {
  Tooltip t = BeginTooltip(&canvas, theme, viewport, anchor,
                           {.Layer = kTooltipLayer, .Side = side, .Align = align});
  return t.Paint(text);
}

TEST(TooltipTest, TheBubbleFitsOneLineAndWrapsLongTextsAtTheNarrowerWidth) {
  const gfx::Theme theme = gfx::LightTheme();
  const float line = theme.Metrics.FontSizeS + 5;
  struct Case {
    const char* name;
    float viewportWidth;
    std::string text;
    float wrap;  // 0: one line of the text's width
  };
  const Case cases[] = {
      {"one line", 800, "Pin", 0},
      {"a long text in a wide window", 800, kLongTip, 320 - 24},
      {"a long text in a narrow window", 200, kLongTip, 200 - 8 - 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Canvas canvas;
    const gfx::Rect anchor{60, 200, 80, 24};
    const gfx::Rect r =
        paintBubble(canvas, theme, {0, 0, c.viewportWidth, 600}, anchor, kTooltipBelow, c.text);
    const auto texts = canvas.Texts();
    ASSERT_FALSE(texts.empty());
    if (c.wrap == 0) {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_FLOAT_EQ(r.Width, canvas.TextWidthWeight(c.text, theme.Metrics.FontSizeS, 0) + 24);
    } else {
      EXPECT_GT(texts.size(), 1u);
      EXPECT_FLOAT_EQ(r.Width, c.wrap + 24);
    }
    EXPECT_FLOAT_EQ(r.Height, static_cast<float>(texts.size()) * line + 12);
    // Below the anchor by the default gap, and inside the viewport by 4.
    EXPECT_FLOAT_EQ(r.Y, anchor.Y + anchor.Height + 10);
    EXPECT_GE(r.X, 4);
    EXPECT_LE(r.X + r.Width, c.viewportWidth - 4);
    for (size_t i = 0; i < texts.size(); ++i) {
      const gfx::Text& t = texts[i];
      EXPECT_LE(canvas.TextWidthWeight(t.Value, t.Style.Size, 0), r.Width - 24 + 0.01f);
      EXPECT_EQ(t.Bounds,
                (gfx::Rect{r.X + 12, r.Y + 6 + static_cast<float>(i) * line, r.Width - 24, line}));
      // The bubble inverts the page's colours.
      EXPECT_EQ(t.Style.Color, theme.Background);
      EXPECT_EQ(t.Layer, kTooltipLayer);
    }
    const auto rects = canvas.Rectangles();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].Bounds, r);
    EXPECT_EQ(rects[0].Color, theme.Foreground);
    EXPECT_EQ(rects[0].Radius, theme.Metrics.RadiusControl);
  }
}

TEST(TooltipTest, TheArrowPointsAtTheAnchorFromTheEdgeFacingIt) {
  const gfx::Theme plain = gfx::LightTheme();
  // Corners this round leave no room for the arrow to follow the anchor on a
  // one-line bubble's side.
  const gfx::Theme round = plain.WithRadius(20);
  struct Tip {
    float x, y;
  };
  struct Case {
    const char* name;
    const gfx::Theme* theme;
    gfx::Rect anchor;
    uint8_t side, align;
    std::string text;
    // The arrow's tip, from the placed bubble r.
    Tip (*tip)(gfx::Rect r, gfx::Rect a, const gfx::Theme& t);
  };
  const Case cases[] = {
      {"asked above at the window's top: flipped below, the arrow on the top edge",
       &plain,
       {100, 2, 80, 24},
       kTooltipAbove,
       0,
       "Pin",
       [](gfx::Rect r, gfx::Rect a, const gfx::Theme&) {
         EXPECT_FLOAT_EQ(r.Y, a.Y + a.Height + 10);
         return Tip{a.X + a.Width / 2, r.Y - 4};
       }},
      {"above: the bottom edge",
       &plain,
       {100, 300, 80, 24},
       kTooltipAbove,
       0,
       "Pin",
       [](gfx::Rect r, gfx::Rect a, const gfx::Theme&) {
         EXPECT_FLOAT_EQ(r.Y + r.Height, a.Y - 10);
         return Tip{a.X + a.Width / 2, r.Y + r.Height + 4};
       }},
      {"left: the right edge",
       &plain,
       {500, 300, 80, 24},
       kTooltipLeft,
       0,
       "Pin",
       [](gfx::Rect r, gfx::Rect a, const gfx::Theme&) {
         return Tip{r.X + r.Width + 4, a.Y + a.Height / 2};
       }},
      // Aligned to the start of a tall anchor, whose centre lies below the
      // bubble: the arrow stops RadiusControl + 5 short of the corner.
      {"right of a tall anchor: kept from the corner",
       &plain,
       {100, 100, 40, 400},
       kTooltipRight,
       kAlignStart,
       kLongTip,
       [](gfx::Rect r, gfx::Rect, const gfx::Theme& t) {
         return Tip{r.X - 4, r.Y + r.Height - (t.Metrics.RadiusControl + 5)};
       }},
      {"right of a tall anchor, a short bubble: centred on its side",
       &round,
       {100, 100, 40, 400},
       kTooltipRight,
       kAlignStart,
       "Pin",
       [](gfx::Rect r, gfx::Rect, const gfx::Theme&) {
         return Tip{r.X - 4, r.Y + r.Height / 2};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Canvas canvas;
    const gfx::Rect r =
        paintBubble(canvas, *c.theme, kTipWindow, c.anchor, c.side, c.text, c.align);
    ASSERT_GT(r.Width, 0);
    const auto tris = canvas.Triangles();
    ASSERT_EQ(tris.size(), 1u);
    const gfx::Triangle& t = tris[0];
    EXPECT_EQ(t.Color, c.theme->Foreground);
    EXPECT_EQ(t.EdgeMask, 7);
    const Tip want = c.tip(r, c.anchor, *c.theme);
    EXPECT_FLOAT_EQ(t.Points[2].X, want.x);
    EXPECT_FLOAT_EQ(t.Points[2].Y, want.y);
    // The base: 10 wide, 1 px inside the edge, across from the tip.
    const float dx = t.Points[1].X - t.Points[0].X, dy = t.Points[1].Y - t.Points[0].Y;
    EXPECT_FLOAT_EQ(std::hypot(dx, dy), 10);
    const float midX = (t.Points[0].X + t.Points[1].X) / 2,
                midY = (t.Points[0].Y + t.Points[1].Y) / 2;
    EXPECT_FLOAT_EQ(std::hypot(want.x - midX, want.y - midY), 5);
  }
}

TEST(TooltipTest, NothingIsPaintedWithoutTextCanvasOrRoom) {
  const gfx::Theme theme = gfx::LightTheme();
  const gfx::Rect anchor{100, 100, 80, 24};
  struct Case {
    const char* name;
    bool canvas, hidden;
    gfx::Rect viewport;
    std::string text;
  };
  const Case cases[] = {
      {"empty text", true, false, kTipWindow, ""},
      {"no width", true, false, {0, 0, 0, 600}, "Pin"},
      {"no height", true, false, {0, 0, 800, -1}, "Pin"},
      {"hidden", true, true, kTipWindow, "Pin"},
      {"no canvas", false, false, kTipWindow, "Pin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Canvas canvas;
    Tooltip t = BeginTooltip(c.canvas ? &canvas : nullptr, theme, c.viewport, anchor, {});
    t.Hidden = c.hidden;
    EXPECT_EQ(t.Paint(c.text), gfx::Rect{});
    EXPECT_TRUE(canvas.Rectangles().empty());
    EXPECT_TRUE(canvas.Texts().empty());
    EXPECT_TRUE(canvas.Triangles().empty());
  }
}

}  // namespace
}  // namespace nodra::components
