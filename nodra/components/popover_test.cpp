// The self-drawn popover on a bare canvas: its placement, header and body,
// its regions, and the cases that draw nothing.
#include "nodra/components/popover.h"

#include <gtest/gtest.h>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {
namespace {

// The anchor spans 300 to 400 across and 100 to 130 down, so its centre is (350, 115). The
// expected panels below are worked out from these edges, and the window is large enough to hold
// each of them unshifted.
const gfx::Rect kPopoverWindow{0, 0, 800, 600};
const gfx::Rect kAnchor{300, 100, 100, 30};

TEST(PopoverTest, PlacesTheHeaderAndBodyBesideTheAnchor) {
  const gfx::Theme theme = gfx::LightTheme();
  const gfx::Metrics& m = theme.Metrics;
  const float line = m.FontSizeM + 7;
  struct Case {
    const char* name;
    uint8_t side;
    bool noHeader;
    float body;
    gfx::Rect panel;
  };
  const float p = m.PadSurface;
  // From top to bottom: padding, the title's line, a gap of one padding, the 50 of body, and
  // padding again.
  const float withBody = 2 * p + line + p + 50;
  // Panels are 288 wide and stand 4 off the anchor. Below: X is 350 - 144 = 206 and Y is 130 + 4 =
  // 134. Above: the bottom edge lies at 100 - 4 = 96. Right: X is 400 + 4 = 404, centred on Y 115,
  // and with no body there is no gap under the title either.
  const Case cases[] = {
      {"below, centred, a title and a body", kSideBelow, false, 50, {206, 134, 288, withBody}},
      {"above, no header", kSideAbove, true, 50, {206, 100 - 4 - (2 * p + 50), 288, 2 * p + 50}},
      {"to the right, title only",
       kSideRight,
       false,
       0,
       {404, 115 - (2 * p + line) / 2, 288, 2 * p + line}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Canvas canvas;
    Popover pop = BeginPopover(&canvas, theme, kPopoverWindow, kAnchor);
    pop.Side = c.side;
    pop.NoHeader = c.noHeader;
    pop.BodyHeight = c.body;
    pop.Instant = true;
    pop.DismissID = gfx::Scope{1}.At(1);
    const PopoverRects r = pop.Begin("Colour", "");
    pop.End();
    EXPECT_EQ(r.Panel, c.panel);
    const float header = c.noHeader ? 0 : line;
    EXPECT_EQ(r.Header, (gfx::Rect{c.panel.X + p, c.panel.Y + p, 288 - 2 * p, header}));
    const float bodyY = c.panel.Y + p + (c.noHeader ? 0 : header + p);
    EXPECT_EQ(r.Body.Y, bodyY);
    // With a title only, bodyY lies one padding past the inner bottom edge, so the difference is
    // -p and the expected height is held at 0.
    EXPECT_EQ(r.Body.Height, std::max(c.panel.Y + c.panel.Height - p - bodyY, 0.0f));
    EXPECT_EQ(canvas.EscapeTarget(), pop.DismissID);
  }
}

TEST(PopoverTest, DismissRegionsPassPressesUnlessConsumed) {
  const gfx::Theme theme = gfx::LightTheme();
  for (const bool consume : {false, true}) {
    SCOPED_TRACE(consume);
    gfx::Canvas canvas;
    Popover pop = BeginPopover(&canvas, theme, kPopoverWindow, kAnchor);
    pop.DismissID = gfx::Scope{1}.At(1);
    pop.DismissOnAnchor = true;
    pop.ConsumeOutsidePress = consume;
    pop.Instant = true;
    pop.Begin("", "");
    pop.End();
    const auto hits = canvas.Hits();
    // Stops here when regions are missing, because hits[2] is read below.
    ASSERT_GE(hits.size(), 3u);
    EXPECT_EQ(hits[0].Bounds, kPopoverWindow);
    EXPECT_EQ(hits[0].PassPrimary, !consume);
    EXPECT_EQ(hits[0].PassSecondary, !consume);
    EXPECT_EQ(hits[1].Bounds, kAnchor);
    EXPECT_FALSE(hits[1].PassPrimary);  // a press on the anchor closes it
    EXPECT_EQ(hits[1].PassSecondary, !consume);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(hits[i].Label, "Dismiss popover");
      EXPECT_TRUE(hits[i].Backdrop);
      EXPECT_FALSE(hits[i].Focusable);
    }
    EXPECT_TRUE(hits[2].Block);
  }
}

TEST(PopoverTest, DrawsNothingHiddenOrWithoutAWindow) {
  const gfx::Theme theme = gfx::LightTheme();
  for (const bool hidden : {true, false}) {
    gfx::Canvas canvas;
    Popover pop =
        BeginPopover(&canvas, theme, hidden ? kPopoverWindow : gfx::Rect{0, 0, 800, 0}, kAnchor);
    pop.hidden = hidden;
    pop.DismissID = gfx::Scope{1}.At(1);
    // Begin gives all-empty rectangles both for a hidden popover and for a window of height 0, and
    // End may still follow it.
    EXPECT_EQ(pop.Begin("Title", "Words"), PopoverRects{});
    pop.End();
    EXPECT_TRUE(canvas.Hits().empty());
  }
}

}  // namespace
}  // namespace nodra::components
