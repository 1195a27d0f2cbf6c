// The menu surface and its item rows recorded onto a canvas: the kinds'
// widths, the scroll registration and the scrollbar, the row layout
// (heights, trailing content, the access key, cut labels, the trailing
// slot), the custom look and the canvas's stacks after a menu.
#include "nodra/components/menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace nodra::components {
namespace {

const gfx::Rect kWindow{0, 0, 400, 300};

class MenuSurfaceTest : public ::testing::Test {
 protected:
  MenuSurfaceTest() {
    theme.Transition.Duration = 0;
    scroll.BarID = scope.At(2);
  }
  DropdownMenuSpec Options() {
    DropdownMenuSpec options;
    options.Layer = 20;
    options.FocusScope = scope.At(0);
    options.DismissID = scope.At(1);
    options.ID = scope.At(0);
    options.Bounds = kWindow;
    options.Scroll = &scroll;
    return options;
  }
  gfx::ID Row(int i) const { return scope.At(i + 3); }
  const gfx::Hit* HitOf(gfx::ID id) const {
    for (const gfx::Hit& h : canvas.Hits()) {
      if (h.ID == id) return &h;
    }
    return nullptr;
  }
  bool Drew(std::string_view text) const {
    for (const gfx::Text& t : canvas.Texts()) {
      if (t.Value == text) return true;
    }
    return false;
  }
  // The scrollbar thumb: the 4-wide Border rectangle at the panel's right.
  std::vector<gfx::Rect> Thumbs(gfx::Rect panel) const {
    std::vector<gfx::Rect> out;
    for (const gfx::Rectangle& r : canvas.Rectangles()) {
      if (r.Color == theme.Border && r.Bounds.Width == 4 &&
          r.Bounds.X == panel.X + panel.Width - 6) {
        out.push_back(r.Bounds);
      }
    }
    return out;
  }

  gfx::Canvas canvas;
  gfx::Theme theme = gfx::LightTheme();
  gfx::Scope scope{7};
  base::MenuScroll scroll;
};

TEST_F(MenuSurfaceTest, KindsSetTheMinimumWidth) {
  struct Case {
    const char* name;
    bool dropdown, nested;
    float asked, maxWidth, want;
  };
  const Case cases[] = {
      {"context", false, false, 100, 0, 144},
      {"context submenu", false, true, 100, 0, 128},
      {"dropdown", true, false, 100, 0, 128},
      {"dropdown submenu", true, true, 50, 0, 96},
      {"dropdown capped below its minimum", true, false, 300, 110, 110},
      {"wide enough", false, false, 200, 0, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DropdownMenuSpec options = Options();
    options.Nested = c.nested;
    options.MaxWidth = c.maxWidth;
    canvas.Reset();
    if (c.dropdown) {
      DropdownMenu m = BeginDropdownMenu(&canvas, 10, 10, c.asked, 100, theme, options);
      EXPECT_EQ(m.Bounds().Width, c.want);
      m.End();
    } else {
      ContextMenu m = BeginContextMenu(&canvas, 10, 10, c.asked, 100, theme, options);
      EXPECT_EQ(m.Bounds().Width, c.want);
      m.End();
    }
  }
}

TEST_F(MenuSurfaceTest, OpeningRecordsBackdropBlockAndMenuInOrderAndLeavesTheStacks) {
  DropdownMenuSpec options = Options();
  DropdownMenu m = BeginDropdownMenu(&canvas, 380, 20, 150, 120, theme, options);
  EXPECT_EQ(m.Bounds().X, 400 - 4 - 150);  // clamped into the window
  m.AddItem({.ID = Row(0), .Label = "Open"});
  m.AddSeparator();
  m.AddLabel("Group", false);
  m.AddItem({.ID = Row(3), .Label = "Close"});
  m.End();

  const auto hits = canvas.Hits();
  ASSERT_GE(hits.size(), 5u);
  EXPECT_EQ(hits[0].ID, options.DismissID);
  EXPECT_EQ(hits[0].Label, "Dismiss menu");
  EXPECT_TRUE(hits[0].Backdrop);
  EXPECT_TRUE(hits[0].PassSecondary);
  EXPECT_EQ(hits[0].Bounds, kWindow);
  EXPECT_TRUE(hits[1].BlockSurface);
  EXPECT_TRUE(hits[2].Container);
  EXPECT_EQ(hits[2].Role, gfx::Role::kMenu);
  EXPECT_EQ(hits[3].ID, Row(0));
  EXPECT_EQ(hits[3].Role, gfx::Role::kMenuItem);
  EXPECT_EQ(hits[3].Layer, 20);
  EXPECT_EQ(hits[3].Scope, options.FocusScope);
  EXPECT_EQ(canvas.TrappedFocusScope(), options.FocusScope);
  EXPECT_EQ(canvas.EscapeTarget(), options.DismissID);

  // Only item rows with an identity are listed for the keyboard.
  ASSERT_EQ(scroll.Items.size(), 2u);
  EXPECT_EQ(scroll.Items[1].ID, Row(3));
  EXPECT_EQ(scroll.Items[1].Top, 32 + 9 + 28);
  EXPECT_TRUE(scroll.TabCloses);
  EXPECT_EQ(scroll.MaxValue, 0);

  // Nothing stays pushed: a fill after the menu is on layer 0, unclipped,
  // outside any focus scope.
  EXPECT_TRUE(canvas.FocusScope().IsZero());
  EXPECT_FALSE(canvas.ClipBounds().second);
  canvas.Fill({0, 0, 1, 1}, {1, 0, 0, 1});
  EXPECT_EQ(canvas.Rectangles().back().Layer, 0);

  // A context menu does not let Tab close it; a submenu has no backdrop.
  canvas.Reset();
  options.DismissID = {};
  options.Nested = true;
  ContextMenu c = BeginContextMenu(&canvas, 10, 10, 100, 100, theme, options);
  c.End();
  EXPECT_FALSE(scroll.TabCloses);
  for (const gfx::Hit& h : canvas.Hits()) EXPECT_FALSE(h.Backdrop);
}

TEST_F(MenuSurfaceTest, ScrollRangeThumbAndScrollRegion) {
  struct Case {
    const char* name;
    float height;
    int rows;
  };
  // A short panel keeps its thumb inside: its view (12) is under the 18 px
  // minimum, so the thumb is as long as the track, never longer.
  const Case cases[] = {{"tall", 200, 40}, {"short", 20, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool atEnd : {false, true}) {
      canvas.Reset();
      scroll = {};
      scroll.BarID = scope.At(2);
      // A first pass measures the range; the second scrolls to its end.
      for (int pass = 0; pass < 2; ++pass) {
        canvas.Reset();
        if (pass == 1 && atEnd) scroll.Offset = scroll.MaxValue;
        DropdownMenu m = BeginDropdownMenu(&canvas, 10, 10, 150, c.height, theme, Options());
        for (int i = 0; i < c.rows; ++i) m.AddItem({.ID = Row(i), .Label = "Row"});
        m.End();
      }
      const gfx::Rect panel{10, 10, 150, c.height};
      const float view = c.height - 8;
      EXPECT_EQ(scroll.MaxValue, 32.0f * c.rows - view);
      EXPECT_EQ(scroll.View, view);
      const std::vector<gfx::Rect> thumbs = Thumbs(panel);
      ASSERT_EQ(thumbs.size(), 1u);
      const gfx::Rect t = thumbs[0];
      EXPECT_GE(t.Y, panel.Y + 4);
      EXPECT_LE(t.Y + t.Height, panel.Y + panel.Height - 4);
      const float natural = view * view / (view + scroll.MaxValue);
      EXPECT_EQ(t.Height, std::min(std::max(natural, std::min(18.0f, view)), view));
      EXPECT_EQ(scroll.Thumb, t.Height);
      EXPECT_EQ(scroll.BarTop, panel.Y + 4);
      const gfx::Hit* bar = HitOf(scope.At(2));
      ASSERT_NE(bar, nullptr);
      EXPECT_EQ(bar->Label, "Scroll");
      EXPECT_EQ(bar->Role, gfx::Role::kSlider);
      EXPECT_TRUE(bar->TakesEdge);
      // Item regions leave the 4 px of the bar free.
      for (const gfx::Hit& h : canvas.Hits()) {
        if (h.Role == gfx::Role::kMenuItem) {
          EXPECT_EQ(h.Bounds.Width, 150 - 8 - 4);
        }
      }
    }
  }

  // Without a scrollbar identity: no region, full-width rows.
  canvas.Reset();
  scroll.BarID = {};
  DropdownMenu m = BeginDropdownMenu(&canvas, 10, 10, 150, 100, theme, Options());
  for (int i = 0; i < 10; ++i) m.AddItem({.ID = Row(i), .Label = "Row"});
  m.End();
  for (const gfx::Hit& h : canvas.Hits()) {
    EXPECT_NE(h.Label, "Scroll");
    if (h.Role == gfx::Role::kMenuItem) {
      EXPECT_EQ(h.Bounds.Width, 150 - 8);
    }
  }

  // An offset beyond a shrunken range is pulled back at the next opening.
  scroll.Offset = 10'000;
  canvas.Reset();
  DropdownMenu again = BeginDropdownMenu(&canvas, 10, 10, 150, 100, theme, Options());
  EXPECT_EQ(scroll.Offset, scroll.MaxValue);
  again.End();
}

TEST_F(MenuSurfaceTest, PartlyVisibleRowsAreCutAndHiddenRowsOnlyCounted) {
  scroll.Measured = true;
  scroll.MaxValue = 1000;
  scroll.Offset = 16;  // the first row is half out at the top
  DropdownMenu m = BeginDropdownMenu(&canvas, 10, 10, 150, 100, theme, Options());
  const auto [first, firstSlot] = m.AddItemSlot({.ID = Row(0), .Label = "A", .TrailingWidth = 20});
  const auto [second, secondSlot] =
      m.AddItemSlot({.ID = Row(1), .Label = "B", .TrailingWidth = 20});
  for (int i = 2; i < 30; ++i) m.AddItem({.ID = Row(i), .Label = "Row"});
  m.End();
  EXPECT_EQ(first.Y, 14 - 16);
  EXPECT_EQ(firstSlot, gfx::Rect{});  // the slot of a cut row is zero
  EXPECT_EQ(secondSlot, (gfx::Rect{14 + 142 - 8 - 20, second.Y, 20, 32}));
  const gfx::Hit* cut = HitOf(Row(0));
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->Bounds.Y, 14);  // cut at the viewport's top
  EXPECT_EQ(HitOf(Row(5)), nullptr);
  EXPECT_EQ(scroll.Items.size(), 30u);
}

TEST_F(MenuSurfaceTest, ItemRows) {
  const std::vector<std::string> keys{"Ctrl", "K"};
  const float fontM = theme.Metrics.FontSizeM, fontS = theme.Metrics.FontSizeS;
  const float described = (fontM + 7) + 2 + (fontS + 7) + 12;
  struct Case {
    const char* name;
    DropdownMenuItem item;
    float rowHeight;
    float wantHeight;
    float extraRight;  // trailing width over the plain 8 px padding
  };
  const float keysWidth = [&] {
    float w = 0;
    for (const std::string& k : keys) {
      w += std::max(6 + std::max(10.0f, fontS - 1),
                    8 + canvas.TextWidth(k, std::max(10.0f, fontS - 1), 0.15f));
    }
    return w + 4;
  }();
  const float shortcutWidth = canvas.TextWidth("Ctrl+S", fontS, 0);
  const Case cases[] = {
      {"plain", {.Label = "Open"}, 0, 32, 0},
      {"own row height", {.Label = "Open"}, 24, 24, 0},
      {"description", {.Label = "Open", .Description = "Opens a file"}, 0, described, 0},
      {"description taller than the rows", {.Label = "Open", .Description = "d"}, 60, 60, 0},
      {"width wins",
       {.Label = "Open", .Shortcut = "Ctrl+S", .Keys = keys, .TrailingWidth = 30},
       0,
       32,
       30 + 8},
      {"key caps over a shortcut",
       {.Label = "Open", .Shortcut = "Ctrl+S", .Keys = keys},
       0,
       32,
       12 + keysWidth},
      {"shortcut over the chevron",
       {.Label = "Open", .Shortcut = "Ctrl+S", .Kind = MenuItemKind::kSubmenu},
       0,
       32,
       12 + shortcutWidth},
      {"chevron", {.Label = "Open", .Kind = MenuItemKind::kSubmenu}, 0, 32, 20},
      {"check column", {.Label = "Open", .Kind = MenuItemKind::kCheck}, 0, 32, 24},
  };
  const float plain = DropdownMenuItemWidth(canvas, theme, {.Label = "Open"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DropdownMenuItemHeightFor(c.rowHeight, theme, c.item), c.wantHeight);
    const float width = DropdownMenuItemWidth(canvas, theme, c.item);
    const float text = std::max(canvas.TextWidth("Open", fontM, 0),
                                canvas.TextWidth(c.item.Description, fontS, 0));
    EXPECT_NEAR(width, plain - canvas.TextWidth("Open", fontM, 0) + text + c.extraRight, 1e-3);
  }

  // A submenu row with a shortcut shows the shortcut and no chevron; key
  // caps are drawn as caps.
  DropdownMenu m = BeginDropdownMenu(&canvas, 10, 10, 200, 200, theme, Options());
  m.AddItem({.ID = Row(0), .Label = "More", .Shortcut = "Ctrl+M", .Kind = MenuItemKind::kSubmenu});
  m.AddItem({.ID = Row(1), .Label = "Find", .Keys = keys});
  m.End();
  EXPECT_TRUE(Drew("Ctrl+M"));
  EXPECT_TRUE(Drew("Ctrl"));
  EXPECT_TRUE(Drew("K"));
  EXPECT_TRUE(canvas.Triangles().empty());  // neither chevron nor check mark
}

TEST_F(MenuSurfaceTest, AccessKeyAndCutLabels) {
  const std::string label = "Export everything to a file";
  struct Case {
    const char* name;
    float width;
    bool access, cut;
  };
  const float full = canvas.TextWidth(label, theme.Metrics.FontSizeM, 0);
  const float accessNeed = 8 + canvas.TextWidth("(E)", theme.Metrics.FontSizeS, 0);
  // Panel width = row width + 8; the row pads 8 on each side.
  const Case cases[] = {
      {"room for both", full + accessNeed + 16 + 8 + 1, true, false},
      {"room for the access key only", accessNeed + 16 + 8 + 10, true, true},
      {"narrower than the access key", accessNeed + 16 + 8 - 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas.Reset();
    canvas.SetHoverHintOwner(gfx::Scope{99});
    DropdownMenuSpec options = Options();
    options.MaxWidth = c.width;  // also lowers the minimum width to it
    DropdownMenu m = BeginDropdownMenu(&canvas, 0, 0, c.width, 100, theme, options);
    ASSERT_EQ(m.Bounds().Width, c.width);
    const gfx::Rect row = m.AddItem({.ID = Row(0), .Label = label, .Mnemonic = "e"});
    m.End();
    EXPECT_EQ(Drew("(E)"), c.access);
    EXPECT_EQ(Drew(label), !c.cut);
    const gfx::HoverHint& hint =
        canvas.HoverHintAt(gfx::Scope{99}, {row.X + 10, row.Y + row.Height / 2});
    if (c.cut) {
      EXPECT_EQ(hint.Text, label);
      EXPECT_EQ(hint.target, Row(0));
      bool prefix = false;
      for (const gfx::Text& t : canvas.Texts()) {
        if (!t.Value.empty() && label.starts_with(t.Value) && t.Value != label) prefix = true;
        EXPECT_EQ(t.Value.find("\u2026"), std::string::npos);  // no ellipsis mark
      }
      EXPECT_TRUE(prefix);
    } else {
      EXPECT_TRUE(hint.Text.empty());
    }
  }
  EXPECT_EQ(menuMnemonicLabel("ö"), "(Ö)");
  EXPECT_EQ(menuMnemonicLabel(""), "");
  EXPECT_EQ(menuMnemonicLabel("\xff"), "");
}

TEST_F(MenuSurfaceTest, RowStates) {
  const gfx::Color danger = theme.Danger;
  canvas.SetInteraction({}, {}, Row(1), false);
  DropdownMenu m = BeginDropdownMenu(&canvas, 10, 10, 200, 300, theme, Options());
  m.AddItem({.ID = Row(0), .Label = "Plain"});
  m.AddItem({.ID = Row(1), .Label = "Delete", .Variant = style::Variant::kDestructive});
  m.AddItem({.ID = Row(2), .Label = "Off", .Disabled = true});
  m.AddItem({.ID = Row(3), .Label = "Sub", .Kind = MenuItemKind::kSubmenu, .Expanded = true});
  m.AddItem({.ID = Row(4), .Label = "Check", .Kind = MenuItemKind::kCheck, .Checked = true});
  m.AddItem({.ID = Row(5), .Label = "Radio", .Kind = MenuItemKind::kRadio, .Selected = true});
  m.End();
  const auto colourOf = [&](std::string_view text) {
    for (const gfx::Text& t : canvas.Texts()) {
      if (t.Value == text) return t.Style.Color;
    }
    return gfx::Color{};
  };
  // The focused destructive row keeps the danger colour on a faint danger
  // highlight; the expanded submenu row stays highlighted.
  EXPECT_EQ(colourOf("Delete"), danger);
  EXPECT_EQ(colourOf("Plain"), theme.PopoverForeground);
  EXPECT_EQ(colourOf("Sub"), theme.AccentForeground);
  EXPECT_EQ(colourOf("Off").Alpha, theme.PopoverForeground.Alpha * 0.5f);
  int faintDanger = 0, accent = 0;
  for (const gfx::Rectangle& r : canvas.Rectangles()) {
    faintDanger += r.Color == gfx::Color{danger.Red, danger.Green, danger.Blue, 0.1f};
    accent += r.Color == theme.Accent;
  }
  EXPECT_EQ(faintDanger, 1);
  EXPECT_EQ(accent, 1);
  const gfx::Hit* off = HitOf(Row(2));
  ASSERT_NE(off, nullptr);
  EXPECT_TRUE(off->Disabled);
  EXPECT_TRUE(scroll.Items[2].Disabled);
  ASSERT_NE(HitOf(Row(3)), nullptr);
  EXPECT_FALSE(canvas.Triangles().empty());  // chevron and the two check marks

  // The custom look hands every row to the row painter, marks by kind.
  canvas.Reset();
  std::vector<style::MenuItemPaint> painted;
  const MenuRowPainter painter = [&](const style::MenuItemPaint& p) { painted.push_back(p); };
  DropdownMenuSpec options = Options();
  options.CustomPaint = true;
  options.ItemPainter = &painter;
  DropdownMenu c = BeginDropdownMenu(&canvas, 10, 10, 200, 300, theme, options);
  c.AddLabel("Group", false);
  c.AddSeparator();
  c.AddItem({.ID = Row(2),
             .Label = "Check",
             .Kind = MenuItemKind::kCheck,
             .Checked = true,
             .Selected = true});
  c.End();
  ASSERT_EQ(painted.size(), 3u);
  EXPECT_TRUE(painted[0].GroupLabel);
  EXPECT_EQ(painted[0].Foreground, theme.MutedForeground);
  EXPECT_TRUE(painted[1].Separator);
  EXPECT_EQ(painted[1].Bounds.Width, 200);  // separators span the panel
  EXPECT_TRUE(painted[2].Checked);
  EXPECT_FALSE(painted[2].Selected);  // a check row has no radio mark
  EXPECT_TRUE(canvas.Texts().empty());
  EXPECT_NE(HitOf(Row(2)), nullptr);
}

}  // namespace
}  // namespace nodra::components
