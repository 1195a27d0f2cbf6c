// The tooltip bubble on a bare canvas: its size from the wrapped text, its
// placement and flip, the arrow on the edge facing the anchor, the inverted
// colours, and the cases that paint nothing.
#include "nodra/components/tooltip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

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

// A short text is measured once in place of being wrapped: its lines and
// the bubble's width stay the wrap's, trailing spaces and line breaks
// included.
TEST(TooltipTest, ShortTextsKeepTheLinesOfTheWrap) {
  const gfx::Theme theme = gfx::LightTheme();
  const float size = theme.Metrics.FontSizeS, wrap = 320 - 24;
  const std::string texts[] = {"Pin", "Pin   ", "  Pin", "Two\nlines", "Two\r\nlines", "Pin \n"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    gfx::Canvas canvas;
    std::vector<gfx::TextRow> rows;
    canvas.WrapRowsStyle(rows, text, 600, nullptr, wrap, {.Size = size});
    ASSERT_FALSE(rows.empty());
    const gfx::Rect r =
        paintBubble(canvas, theme, {0, 0, 800, 600}, {60, 200, 80, 24}, kTooltipBelow, text);
    const auto drawn = canvas.Texts();
    ASSERT_EQ(drawn.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(drawn[i].Value, text.substr(static_cast<size_t>(rows[i].Start),
                                            static_cast<size_t>(rows[i].End - rows[i].Start)));
    }
    const float content =
        rows.size() == 1 ? canvas.TextWidthWeight(drawn[0].Value, size, 0) : wrap;
    EXPECT_FLOAT_EQ(r.Width, content + 24);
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

// Two elements whose regions carry hints on a bare canvas with a manual
// clock, and the state machine deciding between them pass by pass.
class HoverTooltipTest : public ::testing::Test {
 protected:
  HoverTooltipTest() {
    canvas_.SetClock([this] { return now_; });
  }

  // One pass at `ms` with the pointer on hovered and the focus ring on
  // focused; whether a bubble was painted.
  bool Pass(int64_t ms, gfx::ID hovered, gfx::ID focused = {}) {
    now_ = ms * 1'000'000;
    canvas_.Reset();
    canvas_.SetInteraction(hovered, {}, focused, !focused.IsZero());
    canvas_.BeginFrame();
    for (const auto& [id, x, hint] :
         {std::tuple{kFirst, 10.0f, "First"}, std::tuple{kSecond, 200.0f, "Second"}}) {
      gfx::HitOptions o;
      o.Hint = hint;
      canvas_.HitWithOptions(id, {x, 100, 80, 24}, hint, o);
    }
    const bool painted = tip_.Paint(canvas_, kTipWindow, {.Layer = kTooltipLayer}, delay_, theme_);
    canvas_.EndFrame();
    return painted;
  }
  // The bubble's text this pass (without motion, no bubble lingers).
  std::string Text() const {
    std::string s;
    for (const gfx::Text& t : canvas_.Texts()) {
      if (t.Layer == kTooltipLayer) s += t.Value;
    }
    return s;
  }
  static gfx::Theme still() {
    gfx::Theme t = gfx::LightTheme();
    t.Transition.Duration = 0;
    return t;
  }

  const gfx::ID kFirst = gfx::Scope{9}.At(1), kSecond = gfx::Scope{9}.At(2);
  gfx::Canvas canvas_;
  HoverTooltip tip_;
  const gfx::Theme theme_ = still();
  int64_t now_ = 0, delay_ = 0;
};

TEST_F(HoverTooltipTest, FocusTooltipsShowTheRingsElementAtOnce) {
  delay_ = 500'000'000;
  EXPECT_FALSE(Pass(0, kFirst, kSecond));
  EXPECT_TRUE(tip_.Showing().IsZero());
  tip_.ShowOnFocus(true);
  EXPECT_TRUE(Pass(16, kFirst, kSecond));
  EXPECT_EQ(tip_.Showing(), kSecond);
  // Without the ring, the hovered element waits out the delay.
  EXPECT_FALSE(Pass(32, kFirst));
  EXPECT_TRUE(Pass(532, kFirst));
  EXPECT_EQ(tip_.Showing(), kFirst);
}

TEST_F(HoverTooltipTest, DismissHidesTheTooltipUntilAnotherElementComes) {
  EXPECT_TRUE(Pass(0, kFirst));
  tip_.Dismiss();
  EXPECT_TRUE(tip_.Showing().IsZero());
  EXPECT_FALSE(Pass(16, kFirst));
  EXPECT_EQ(Text(), "");
  EXPECT_TRUE(Pass(32, kSecond));
  EXPECT_EQ(Text(), "Second");
  EXPECT_TRUE(Pass(48, kFirst));
  EXPECT_EQ(tip_.Showing(), kFirst);

  // A focus tooltip stays dismissed while the ring stays on its element.
  tip_.ShowOnFocus(true);
  EXPECT_TRUE(Pass(64, {}, kSecond));
  EXPECT_EQ(tip_.Showing(), kSecond);
  tip_.Dismiss();
  EXPECT_FALSE(Pass(80, {}, kSecond));
  EXPECT_FALSE(Pass(96, {}, kSecond));
  EXPECT_TRUE(Pass(112, {}, kFirst));
  EXPECT_EQ(tip_.Showing(), kFirst);
}

}  // namespace
}  // namespace nodra::components
