/*
 * Checks how an input group lays out, draws and registers its slots, by calling the painter and
 * its measuring helpers on a canvas and reading back the texts, rectangles, triangles and hit
 * regions recorded there. slot() makes the slots and drawsInside() searches that record. Expected
 * text widths are measured on the canvas itself, so they follow its font, while the insets around
 * them are written out as numbers. Tests that search for drawn shapes or regions paint each case
 * on a canvas of its own, since a leftover from an earlier case could otherwise satisfy them.
 */
#include "nodra/components/inputgroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nodra/components/components_testutil.h"
#include "nodra/components/input.h"
#include "nodra/components/marks.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {
namespace {

const gfx::ID kGroup{71}, kSlotButton{72};

// Fills in what the kind needs beyond its text: a button gets an ID, because without one it
// records no hit region, and an icon slot borrows the first spinner spoke, whose path lives as
// long as the process.
base::InputGroupSlot slot(uint8_t kind, std::string text = "") {
  base::InputGroupSlot s;
  s.Kind = kind;
  s.Text = std::move(text);
  if (kind == 2) s.ID = kSlotButton;
  if (kind == 4) s.Icon = spinnerSpokePaths()[0];
  return s;
}

// Whether some rectangle, text or triangle of the canvas lies inside r.
bool drawsInside(const gfx::Canvas& c, gfx::Rect r) {
  // The 0.01 absorbs float rounding in sums such as X + Width, so a shape that exactly touches an
  // edge still counts as inside.
  const auto inside = [&](gfx::Rect b) {
    return b.X >= r.X - 0.01f && b.Y >= r.Y - 0.01f && b.X + b.Width <= r.X + r.Width + 0.01f &&
           b.Y + b.Height <= r.Y + r.Height + 0.01f;
  };
  // A text is tested with width 0: its left edge and its full height must fit, but a label running
  // past the right edge still counts.
  for (const gfx::Text& t : c.Texts()) {
    if (inside({t.Bounds.X, t.Bounds.Y, 0, t.Bounds.Height})) return true;
  }
  // Rectangles as wide as r are passed over, so that a background or a full-width line does not
  // pass for the slot's own content.
  for (const gfx::Rectangle& x : c.Rectangles()) {
    if (inside(x.Bounds) && x.Bounds.Width < r.Width) return true;
  }
  // The first corner stands for the whole triangle, which is enough to find an icon's or spinner's
  // strokes.
  for (const gfx::Triangle& t : c.Triangles()) {
    if (inside({t.Points[0].X, t.Points[0].Y, 0, 0})) return true;
  }
  return false;
}

TEST(InputGroupTest, SlotWidthsByKind) {
  gfx::Canvas c;
  const gfx::Theme theme = gfx::LightTheme();
  const float textW = c.TextWidthWeight("kg", 14, 0.15f);
  const float boxedW = c.TextWidthWeight("kg", 12, 0.15f);
  struct Case {
    const char* name;
    base::InputGroupSlot slot;
    float want;
  } cases[] = {
      {"none", slot(0, "kg"), 0},
      {"text", slot(1, "kg"), textW + 9},
      {"an unknown kind reads as text", slot(9, "kg"), textW + 9},
      {"button, extra small with text", slot(2, "kg"), 12 + textW + 5},
      {"boxed text", slot(3, "kg"), boxedW + 12 + 7},
      {"icon", slot(4), 16 + 9},
      {"spinner", slot(5), 16 + 9},
  };
  // A height of 32 is the plain single-line field. An icon, for example, must come to 16 + 9 = 25,
  // and the kind 0 slot to 0 although it carries a text.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_FLOAT_EQ(inputGroupInlineWidth(&c, theme, k.slot, 32), k.want);
  }
  // A Width above 0 replaces the measured content and its inset too: the result is 40, not 40 + 9.
  base::InputGroupSlot fixed = slot(1, "a long text of its own");
  fixed.Width = 40;
  EXPECT_FLOAT_EQ(inputGroupInlineWidth(&c, theme, fixed, 32), 40);

  // Buttons: square sizes are as wide as high, ButtonSize 3 ControlHeight
  // high within the height available less 2.
  base::InputGroupSlot b = slot(2);
  b.ButtonSize = 2;
  EXPECT_EQ(inputGroupButtonSize(&c, theme, b, 40), (gfx::Size{24, 24}));
  b.ButtonSize = 3;
  EXPECT_EQ(inputGroupButtonSize(&c, theme, b, 40), (gfx::Size{32, 32}));
  // With 30 available the button is held to 30 - 2 = 28, and its width follows so that it stays
  // square.
  EXPECT_EQ(inputGroupButtonSize(&c, theme, b, 30), (gfx::Size{28, 28}));
  // Text and icon together: the small size starts from 20 where the extra small one starts from
  // 12, and the icon adds 16 plus a gap of 4.
  b.ButtonSize = 1;
  b.Text = "Go";
  b.Icon = spinnerSpokePaths()[0];
  EXPECT_FLOAT_EQ(inputGroupButtonSize(&c, theme, b, 40).Width,
                  20 + c.TextWidthWeight("Go", 14, 0.15f) + 16 + 4);
}

TEST(InputGroupTest, EveryKindInEveryPosition) {
  const gfx::Theme theme = gfx::LightTheme();
  // Kind 6 is included as the first value past the known kinds, which has to behave as text in all
  // four positions.
  for (uint8_t kind = 1; kind <= 6; ++kind) {
    for (int position = 0; position < 4; ++position) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " position " + std::to_string(position));
      gfx::Canvas c;
      base::InputGroupSnapshot s;
      s.ID = kGroup;
      s.Value = "text";
      base::InputGroupSlot* slots[] = {&s.InlineStart, &s.InlineEnd, &s.BlockStart, &s.BlockEnd};
      *slots[position] = slot(kind, "kg");
      // The height passed is 0, so the height that comes back is the minimum the group grows to by
      // itself.
      const InputGroupRects r = PaintInputGroup(&c, {0, 0, 300, 0}, theme, s);
      const gfx::Rect got[] = {r.InlineStart, r.InlineEnd, r.BlockStart, r.BlockEnd};
      const gfx::Rect own = got[position];
      ASSERT_GT(own.Width, 0);
      ASSERT_GT(own.Height, 0);
      EXPECT_TRUE(drawsInside(c, own));
      // The other slots take no room; block slots are 32 high.
      const float block = position >= 2 ? 32 : 0;
      EXPECT_FLOAT_EQ(r.Bounds.Height, 32 + block);
      EXPECT_FLOAT_EQ(r.Control.Height, 32);
      if (position >= 2) {
        EXPECT_FLOAT_EQ(own.Height, 32);
      }
      // Inline slots take their width out of the control, so a slot 25 wide leaves 275 of 300;
      // block slots take height and leave the width alone.
      EXPECT_FLOAT_EQ(r.Control.Width, 300 - (position < 2 ? own.Width : 0));
      // The field's region covers the control; a button also has its own.
      std::vector<gfx::ID> ids;
      for (const gfx::Hit& h : c.Hits()) ids.push_back(h.ID);
      std::vector<gfx::ID> want{kGroup};
      // The button's region is expected ahead of the field's, so the order of the recorded hits is
      // checked as well as their number.
      if (kind == 2) want.insert(want.begin(), kSlotButton);
      EXPECT_EQ(ids, want);
    }
  }
}

TEST(InputGroupTest, HeightsSeparatorsAndTextRectangles) {
  gfx::Canvas c;
  const gfx::Theme theme = gfx::LightTheme();
  base::InputGroupSnapshot s;
  s.BlockStart = slot(1, "above");
  s.BlockEnd = slot(1, "below");
  s.Multiline = true;
  // The 20 passed is below the minimum and must be raised: 64 for the multi-line control plus 32
  // for each of the two block slots makes 128.
  EXPECT_FLOAT_EQ(PaintInputGroup(&c, {0, 0, 300, 20}, theme, s).Bounds.Height, 64 + 64);
  s.Multiline = false;
  EXPECT_FLOAT_EQ(PaintInputGroup(&c, {0, 0, 300, 20}, theme, s).Bounds.Height, 32 + 64);
  base::InputGroupSnapshot multi;
  multi.Multiline = true;
  EXPECT_FLOAT_EQ(PaintInputGroup(&c, {0, 0, 300, 20}, theme, multi).Bounds.Height, 64);
  EXPECT_FLOAT_EQ(PaintInputGroup(nullptr, {0, 0, 300, 20}, theme, multi).Control.Width, 0);

  // A separated slot draws its line on its own right edge (or bottom).
  struct Case {
    const char* name;
    int position;
    std::string line;
  } cases[] = {
      {"start", 0, "rect {sx},6 1x20 r0 {border}"},
      {"end", 1, "rect {ex},6 1x20 r0 {border}"},
      {"block", 2, "rect 1,31 298x1 r0 {border}"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    gfx::Canvas canvas;
    base::InputGroupSnapshot g;
    base::InputGroupSlot* slots[] = {&g.InlineStart, &g.InlineEnd, &g.BlockStart};
    *slots[k.position] = slot(4);
    slots[k.position]->Separated = true;
    const InputGroupRects r = PaintInputGroup(&canvas, {0, 0, 300, 32}, theme, g);
    std::string line = k.line;
    // Replaces a placeholder if the line has it and otherwise leaves the line alone, so each case
    // can go through all three calls.
    const auto put = [&](std::string_view key, std::string value) {
      if (const size_t at = line.find(key); at != std::string::npos) {
        line.replace(at, key.size(), value);
      }
    };
    put("{sx}", fmt::format("{:g}", r.InlineStart.X + r.InlineStart.Width - 1));
    put("{ex}", fmt::format("{:g}", r.InlineEnd.X + r.InlineEnd.Width - 1));
    put("{border}", testing::Hex(theme.Border));
    const std::vector<std::string> ops = testing::Ops(canvas);
    EXPECT_NE(std::find(ops.begin(), ops.end(), line), ops.end()) << line;
  }

  // The text sits 6 from a slot, TextInsetX from a bare edge; a field with
  // addons narrower than its slots has no text, but its region stays.
  const InputAddonsRects a = InputAddonsLayout(&c, {0, 0, 300, 32}, theme, slot(4), slot(0));
  EXPECT_EQ(testing::Box(a.Start), testing::Box({0, 0, 25, 32}));
  // The icon slot ends at 25, so the text starts at 31; the bare right edge takes 11, which leaves
  // a width of 258.
  EXPECT_EQ(testing::Box(a.Content), testing::Box({31, 0, 300 - 25 - 6 - 11, 32}));
  base::InputGroupSlot wide = slot(1, "x");
  // Two slots of 200 overrun a field of 300, and the text width must stop at 0 instead of turning
  // negative.
  wide.Width = 200;
  const InputAddonsRects narrow = InputAddonsLayout(&c, {0, 0, 300, 32}, theme, wide, wide);
  EXPECT_FLOAT_EQ(narrow.Content.Width, 0);
}

TEST(InputGroupTest, ButtonsHoverFocusAndDisabled) {
  const gfx::Theme theme = gfx::LightTheme();
  // The three blocks below share this snapshot and change it as they go, so their order matters:
  // the last one has to clear Disabled again.
  base::InputGroupSnapshot s;
  s.ID = kGroup;
  s.InlineEnd = slot(2, "Go");
  s.InlineStart = slot(1, "https://");
  {
    gfx::Canvas c;
    // The pointer is put on the slot's button, not on the group, which should give it the Accent
    // fill and a label in Foreground.
    c.SetInteraction(kSlotButton, {}, {}, false);
    PaintInputGroup(&c, {0, 0, 300, 32}, theme, s);
    EXPECT_FALSE(testing::RectsIn(c, theme.Accent).empty());
    const auto go = std::find_if(c.Texts().begin(), c.Texts().end(),
                                 [](const gfx::Text& t) { return t.Value == "Go"; });
    // Asserted, not just expected, because the next line dereferences the iterator.
    ASSERT_NE(go, c.Texts().end());
    EXPECT_EQ(go->Style.Color, theme.Foreground);
  }
  {
    // Disabled: half alpha, no hover fill or focus ring, a disabled button
    // region.
    gfx::Canvas c;
    c.SetInteraction(kSlotButton, {}, kSlotButton, true);
    // Set on the group alone: the button slot's own state is untouched, so the checks below show
    // that the group's flag reaches the button and both texts.
    s.Disabled = true;
    PaintInputGroup(&c, {0, 0, 300, 32}, theme, s);
    EXPECT_TRUE(testing::RectsIn(c, theme.Accent).empty());
    for (const gfx::Text& t : c.Texts()) {
      SCOPED_TRACE(t.Value);
      EXPECT_FLOAT_EQ(t.Style.Color.Alpha, theme.MutedForeground.Alpha / 2);
    }
    ASSERT_EQ(c.Hits().size(), 2u);
    EXPECT_TRUE(c.Hits()[0].Disabled);
    EXPECT_EQ(c.Hits()[0].Role, gfx::Role::kButton);
    EXPECT_TRUE(c.Hits()[1].Disabled);
  }
  {
    // A button slot without an ID is drawn but records no region.
    gfx::Canvas c;
    s.Disabled = false;
    s.InlineEnd.ID = {};
    PaintInputGroup(&c, {0, 0, 300, 32}, theme, s);
    ASSERT_EQ(c.Hits().size(), 1u);
    EXPECT_EQ(c.Hits()[0].ID, kGroup);
  }
}

TEST(InputGroupTest, SecureAndMultilineText) {
  const gfx::Theme theme = gfx::LightTheme();
  base::InputGroupSnapshot s;
  s.ID = kGroup;
  s.Value = "hunter2";
  s.Secure = true;
  // Single-line and multi-line text go through different painters, so masking is checked in each.
  for (const bool multi : {false, true}) {
    SCOPED_TRACE(multi);
    s.Multiline = multi;
    gfx::Canvas c;
    PaintInputGroup(&c, {0, 0, 300, 0}, theme, s);
    ASSERT_EQ(c.Texts().size(), 1u);
    EXPECT_EQ(c.Texts()[0].Value, inputMask("hunter2"));
    ASSERT_EQ(c.Hits().size(), 1u);
    EXPECT_TRUE(c.Hits()[0].Secure);
    EXPECT_EQ(c.Hits()[0].Multiline, multi);
    // The region must not carry the value either, or anything reading the hits would get the plain
    // text that the mask hides.
    EXPECT_TRUE(c.Hits()[0].Value.empty());
  }
}

}  // namespace
}  // namespace nodra::components
