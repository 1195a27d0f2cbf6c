// The installed menu painters on a page in a headless window: a context
// menu and a dropdown with nested submenus, group labels, separators, check
// and radio rows, key caps, descriptions, a destructive and a disabled row.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "nodra/app/window_testutil.h"
#include "nodra/base/input_testutil.h"
#include "nodra/base/menu.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/base/paint_testing.h"
#include "nodra/ui/menus_internal.h"
#include "nodra/ui/page_testutil.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {
namespace {

using base::Ctx;
using base::MenuItem;
using base::MenuItems;
using gfx::Key;
using gfx::PointerButton;
using gfx::PointerEventKind;

class MenusTest : public PageWindowTest {
 protected:
  MenusTest() {
    base::InstallHitPainter(base::Kind::kButton);
    // The fixture empties the hooks after each test; the installer's body
    // runs once per process.
    installMenuHooks();
  }
  ~MenusTest() override {
    Close();
    base::ResetControlSlots();
  }

  void Open(int width = 400, int height = 300) { PageWindowTest::Open(width, height); }

  // The rows every menu of the page gets, with a submenu on row `subRow`.
  void Rows(MenuItems& m, MenuItems& child, int depth) {
    if (fill) return fill(m);
    m.Items.Next() = {.Kind = base::MenuRowKind::kLabel, .Label = "Clip"};
    m.Item("Copy").Keys(gfx::Modifiers::kControl, "c");
    m.Item("Pin").Checked(true);
    MenuItem radio = m.Item("As text");
    radio.row().checked = 3;
    m.Item("Note").row().description = "Adds a note to the entry";
    m.Separator();
    m.Item("Locked").Disabled(true);
    MenuItem more = m.Item("More").Submenu();
    m.Item("Delete").row().destructive = true;
    if (depth == 0) {
      m.Submenu(more, child, [&](MenuItems& s) {
        s.Item("Inner one");
        s.Item("Inner two");
      });
    }
  }
  void Declare(Ctx& ctx) override {
    base::Box target;
    base::Box trigger;
    base::Column(ctx).Children([&] {
      base::Column(ctx).Size(10, targetTop);
      target = base::Button(ctx, "Target").Size(300, 30);
      trigger = base::Button(ctx, "Trigger").Size(100, 30);
    });
    ui::ContextMenu(ctx, target, [&](MenuItems& m) {
      context = &m;
      Rows(m, contextSub, 0);
    });
    if (dropdownOpen) {
      const gfx::Scope scope = ctx.page->IdentityTree()->Feature("dropdown");
      ctx.page->DeclareMenu(ctx, dropdown, scope, &dropdownOpen, trigger.GetI(), nullptr,
                            [&](MenuItems& m) { Rows(m, dropdownSub, 0); });
    }
    targetRect = ctx.f->At(target.GetI()).Rect;
  }

  void Send(PointerEventKind kind, gfx::Point p, PointerButton b = PointerButton::kPrimary) {
    base::SendPointer(*window_, kind, p, b);
  }
  void OpenContext(gfx::Point p) {
    Send(PointerEventKind::kMove, p);
    Send(PointerEventKind::kDown, p, PointerButton::kSecondary);
    Send(PointerEventKind::kUp, p, PointerButton::kSecondary);
    Redraw();
  }
  const gfx::Hit* HitOf(gfx::ID id) {
    for (const gfx::Hit& h : canvas_->Hits()) {
      if (h.ID == id) return &h;
    }
    return nullptr;
  }
  // The menu container recorded in a scope's focus scope, by order.
  std::vector<gfx::Rect> MenuPanels() {
    std::vector<gfx::Rect> out;
    for (const gfx::Hit& h : canvas_->Hits()) {
      if (h.Container && h.Role == gfx::Role::kMenu) out.push_back(h.Bounds);
    }
    return out;
  }
  // Rests the pointer on a row until its submenu opens (the dwell).
  void RestOn(gfx::ID row) {
    const gfx::Hit* h = HitOf(row);
    ASSERT_NE(h, nullptr);
    Send(PointerEventKind::kMove, {h->Bounds.X + 10, h->Bounds.Y + h->Bounds.Height / 2});
    Redraw();  // the dwell starts
    timers_->Advance(150 * app::kMs);
    Redraw();  // it has passed: the submenu opens
    Redraw();
  }
  float Extents(MenuItems& m) {
    float h = 8;
    for (size_t i = 0; i < m.Items.size(); ++i) h += rowExtent(&m, static_cast<int64_t>(i));
    return h;
  }

  float targetTop = 10;
  gfx::Rect targetRect;
  MenuItems* context = nullptr;
  MenuItems contextSub, dropdown, dropdownSub;
  bool dropdownOpen = false;
  std::function<void(MenuItems&)> fill;
};

TEST_F(MenusTest, AContextMenuOpensInOrderFocusesAndLeavesTheStacks) {
  Open();
  ASSERT_FALSE(HasFatalFailure());
  OpenContext({50, 20});
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(context->shown);

  // Backdrop, blocking surface, then the menu container, all in the menu's
  // focus scope; the backdrop is the escape target.
  const auto hits = canvas_->Hits();
  const auto backdrop = std::find_if(
      hits.begin(), hits.end(), [&](const gfx::Hit& h) { return h.ID == context->scope.At(1); });
  ASSERT_NE(backdrop, hits.end());
  EXPECT_EQ(backdrop->Label, "Dismiss menu");
  ASSERT_LT(backdrop + 2, hits.end());
  EXPECT_TRUE((backdrop + 1)->BlockSurface);
  EXPECT_TRUE((backdrop + 2)->Container);
  EXPECT_EQ((backdrop + 2)->Role, gfx::Role::kMenu);
  EXPECT_EQ(canvas_->EscapeTarget(), context->scope.At(1));
  EXPECT_EQ(canvas_->TrappedFocusScope(), context->scope.At(0));

  // The height is 8 plus the row extents, and the rows stack from 4 px down.
  const std::vector<gfx::Rect> panels = MenuPanels();
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0].Height, Extents(*context));
  EXPECT_EQ(menuSize(context).Height, Extents(*context));
  const gfx::Hit* copy = HitOf(context->RowID(1));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Bounds.Y, panels[0].Y + 4 + 28);
  EXPECT_EQ(rowExtent(context, 4), 54);  // the row with a description

  // Row marks reach the accessibility regions.
  EXPECT_TRUE(HitOf(context->RowID(2))->Checked);
  EXPECT_TRUE(HitOf(context->RowID(3))->Selected);
  EXPECT_TRUE(HitOf(context->RowID(6))->Disabled);
  EXPECT_TRUE(HitOf(context->RowID(7))->Expandable);
  EXPECT_EQ(HitOf(context->RowID(4))->Description, "Adds a note to the entry");
  bool caps = false;
  for (const gfx::Text& t : canvas_->Texts()) caps |= t.Value == "Ctrl";
  EXPECT_TRUE(caps);

  // Opening from the keyboard focuses the first enabled item.
  context->SetFocusFirst();
  Redraw();
  Redraw();
  EXPECT_EQ(canvas_->Focused(), context->RowID(1));
  EXPECT_FALSE(context->focusFirst);

  // Crossing onto a row moves the focus there; a disabled row does not take it.
  const gfx::Hit* note = HitOf(context->RowID(4));
  Send(PointerEventKind::kMove, {note->Bounds.X + 10, note->Bounds.Y + 5});
  Redraw();
  EXPECT_EQ(canvas_->Focused(), context->RowID(4));
  const gfx::Hit* locked = HitOf(context->RowID(6));
  Send(PointerEventKind::kMove, {locked->Bounds.X + 10, locked->Bounds.Y + 5});
  Redraw();
  EXPECT_EQ(canvas_->Focused(), context->RowID(4));

  // Nothing stays pushed after the pass.
  EXPECT_TRUE(canvas_->FocusScope().IsZero());
  EXPECT_FALSE(canvas_->ClipBounds().second);
}

TEST_F(MenusTest, SubmenusOpenBesideTheirRowAndShareTheFocusScope) {
  struct Case {
    const char* name;
    gfx::Point at;
    bool left;
  };
  const Case cases[] = {{"room on the right", {20, 20}, false},
                        {"at the right edge", {200, 20}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.left ? 400 : 600, 400);
    ASSERT_FALSE(HasFatalFailure());
    OpenContext(c.at);
    ASSERT_TRUE(context != nullptr && context->shown);
    RestOn(context->RowID(7));
    ASSERT_EQ(context->sub, 7);
    const std::vector<gfx::Rect> panels = MenuPanels();
    ASSERT_EQ(panels.size(), 2u);
    const gfx::Rect row = HitOf(context->RowID(7))->Bounds;
    const gfx::Hit* inner = HitOf(contextSub.RowID(0));
    ASSERT_NE(inner, nullptr);
    // One focus scope for the menu and its submenu; no backdrop of its own.
    EXPECT_EQ(inner->Scope, context->scope.At(0));
    EXPECT_EQ(HitOf(contextSub.scope.At(1)), nullptr);
    EXPECT_EQ(panels[1].Y, row.Y - 3);
    if (c.left) {
      EXPECT_EQ(panels[1].X + panels[1].Width, row.X);
    } else {
      EXPECT_EQ(panels[1].X, row.X + row.Width);
    }
    // The submenu row stays highlighted while its submenu is open.
    EXPECT_TRUE(HitOf(context->RowID(7))->Expanded);
    Close();
    context = nullptr;
  }
}

TEST_F(MenusTest, EscapeClosesTheInnermostAndTabOnlyTheDropdown) {
  dropdownOpen = true;
  Open(600, 400);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(MenuPanels().size(), 1u);
  RestOn(dropdown.RowID(7));
  ASSERT_EQ(dropdown.sub, 7);
  ASSERT_EQ(MenuPanels().size(), 2u);
  // The submenu sets no escape target of its own.
  EXPECT_EQ(canvas_->EscapeTarget(), dropdown.scope.At(1));

  const auto press = [&](gfx::Key key, gfx::ID focus) {
    gfx::KeyEvent e;
    e.Key = key;
    e.Target = focus;
    return page_->MenuKey(e);
  };
  // Left closes only the submenu.
  EXPECT_TRUE(press(Key::kLeft, dropdownSub.RowID(0)).second);
  Redraw();
  EXPECT_EQ(dropdown.sub, -1);
  EXPECT_TRUE(dropdownOpen);
  EXPECT_EQ(MenuPanels().size(), 1u);

  // Escape through the window clicks the escape target of the menu opened
  // last: the dropdown over a context menu goes first, then the context menu.
  dropdownOpen = false;
  Redraw();
  OpenContext({50, 20});
  ASSERT_TRUE(context->shown);
  dropdownOpen = true;
  Redraw();
  EXPECT_EQ(canvas_->EscapeTarget(), dropdown.scope.At(1));
  platform::KeyEvent escape;
  escape.Key = Key::kEscape;
  ASSERT_TRUE(window_->CallKey(escape));
  Redraw();
  EXPECT_FALSE(dropdownOpen);
  EXPECT_TRUE(context->shown);
  EXPECT_EQ(canvas_->EscapeTarget(), context->scope.At(1));
  ASSERT_TRUE(window_->CallKey(escape));
  Redraw();
  EXPECT_FALSE(context->shown);

  dropdownOpen = true;
  Redraw();
  EXPECT_TRUE(dropdown.Scroll.TabCloses);
  EXPECT_TRUE(press(Key::kTab, dropdown.RowID(1)).second);
  EXPECT_FALSE(dropdownOpen);
  Redraw();
  EXPECT_TRUE(MenuPanels().empty());

  OpenContext({50, 20});
  ASSERT_TRUE(context->shown);
  EXPECT_FALSE(context->Scroll.TabCloses);
  press(Key::kTab, context->RowID(1));
  Redraw();
  EXPECT_TRUE(context->shown);
}

TEST_F(MenusTest, AScrolledOutSubmenuRowHidesItsSubmenu) {
  fill = [&](MenuItems& m) {
    MenuItem more = m.Item("More").Submenu();
    for (int i = 0; i < 30; ++i) m.Item("Row");
    m.Submenu(more, dropdownSub, [](MenuItems& s) { s.Item("Inner"); });
  };
  dropdownOpen = true;
  Open(400, 300);
  ASSERT_FALSE(HasFatalFailure());
  RestOn(dropdown.RowID(0));
  ASSERT_EQ(dropdown.sub, 0);
  EXPECT_EQ(MenuPanels().size(), 2u);
  dropdown.Scroll.Offset = 100;
  Redraw();
  EXPECT_EQ(dropdown.sub, 0);
  EXPECT_EQ(MenuPanels().size(), 1u);
  EXPECT_EQ(HitOf(dropdownSub.RowID(0)), nullptr);
  dropdown.Scroll.Offset = 0;
  Redraw();
  EXPECT_EQ(MenuPanels().size(), 2u);
}

// Type-to-find reads the labels of the menu's own rows, also those outside
// the view (listed for the keyboard without a copy of their label), and
// follows a label that changes from one pass to the next.
TEST_F(MenusTest, TypeToFindReadsTheRowsOfThePassAlsoOutsideTheView) {
  std::string last = "Zebra";
  fill = [&](MenuItems& m) {
    m.Item("Apple");
    m.Separator();
    for (int i = 0; i < 40; ++i) m.Item("Row");
    m.Item("Locked zone").Disabled(true);
    m.Item(last);
  };
  dropdownOpen = true;
  Open(400, 300);
  ASSERT_FALSE(HasFatalFailure());
  base::MenuScroll& scroll = dropdown.Scroll;
  ASSERT_GT(scroll.MaxValue, 0);
  // Every focusable row is listed with its label; the separator is not.
  ASSERT_EQ(scroll.Items.size(), 43u);
  EXPECT_EQ(scroll.LabelAt(0), "Apple");
  EXPECT_EQ(scroll.LabelAt(1), "Row");
  EXPECT_EQ(scroll.LabelAt(42), "Zebra");
  EXPECT_EQ(scroll.LabelAt(43), "");

  const auto type = [&](std::string_view text) {
    gfx::KeyEvent e;
    e.Text = text;
    e.Target = dropdown.RowID(0);
    timers_->Advance(1000 * app::kMs);  // each its own query
    return page_->MenuKey(e);
  };
  const auto focusOf = [](const std::pair<gfx::EventResult, bool>& r) { return r.first.Focus; };
  auto found = type("z");
  ASSERT_TRUE(found.second);
  EXPECT_EQ(focusOf(found), dropdown.RowID(43));
  EXPECT_EQ(scroll.Offset, scroll.MaxValue);  // revealed
  EXPECT_FALSE(type("l").second);             // only a disabled row
  found = type("a");
  ASSERT_TRUE(found.second);
  EXPECT_EQ(focusOf(found), dropdown.RowID(0));

  last = "Yak";
  Redraw();
  EXPECT_EQ(scroll.LabelAt(42), "Yak");
  EXPECT_FALSE(type("z").second);
  found = type("y");
  ASSERT_TRUE(found.second);
  EXPECT_EQ(focusOf(found), dropdown.RowID(43));
}

// The keyboard's list of a scrolled menu holds every focusable row, above,
// in and below the view, at its place in the content (the rows' extents
// before it), whatever rows break the runs outside the view.
TEST_F(MenusTest, AScrolledMenuListsItsRowsInContentCoordinates) {
  fill = [&](MenuItems& m) {
    m.Item("First");
    m.Separator();
    for (int i = 0; i < 20; ++i) m.Item("Row");
    base::MenuItem described = m.Item("Described");
    described.row().description = "A second line";
    m.Separator();
    for (int i = 0; i < 20; ++i) m.Item("Row").Disabled(i == 3);
  };
  dropdownOpen = true;
  Open(400, 300);
  ASSERT_FALSE(HasFatalFailure());
  base::MenuScroll& scroll = dropdown.Scroll;
  ASSERT_GT(scroll.MaxValue, 300);
  for (const float offset : {0.0f, 200.0f, scroll.MaxValue}) {
    SCOPED_TRACE(offset);
    scroll.Offset = offset;
    Redraw();
    ASSERT_EQ(scroll.Items.size(), 42u);
    float top = 0;
    size_t k = 0;
    for (size_t i = 0; i < dropdown.Items.size(); ++i) {
      const float extent = rowExtent(&dropdown, static_cast<int64_t>(i));
      if (dropdown.Items[i].Kind == base::MenuRowKind::kItem) {
        ASSERT_LT(k, scroll.Items.size());
        const base::MenuScrollItem& it = scroll.Items[k++];
        EXPECT_EQ(it.ID, dropdown.RowID(i)) << i;
        EXPECT_EQ(it.Top, top) << i;
        EXPECT_EQ(it.Height, extent) << i;
        EXPECT_EQ(it.Disabled, dropdown.Items[i].disabled) << i;
      }
      top += extent;
    }
    EXPECT_EQ(k, scroll.Items.size());
    EXPECT_EQ(scroll.MaxValue, top - scroll.View);
  }
}

TEST_F(MenusTest, Sizes) {
  struct Case {
    const char* name;
    bool context;
    float widthMin, widthMax;
    gfx::Size want;
  };
  const Case cases[] = {
      {"three items and a separator", true, 0, 0, {144, 113}},
      {"dropdown at its minimum", false, 0, 0, {128, 113}},
      {"widthMin", false, 200, 0, {200, 113}},
      {"widthMax caps widthMin", false, 200, 100, {100, 113}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill = [&](MenuItems& m) {
      m.widthMin = c.widthMin;
      m.widthMax = c.widthMax;
      m.Item("Cut");
      m.Item("Copy");
      m.Separator();
      m.Item("Paste");
    };
    dropdownOpen = !c.context;
    Open();
    ASSERT_FALSE(HasFatalFailure());
    if (c.context) OpenContext({50, 20});
    MenuItems& m = c.context ? *context : dropdown;
    EXPECT_EQ(menuSize(&m), c.want);
    const std::vector<gfx::Rect> panels = MenuPanels();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].Width, c.want.Width);
    EXPECT_EQ(panels[0].Height, c.want.Height);
    Close();
    context = nullptr;
  }
}

TEST_F(MenusTest, AShortMenuKeepsItsThumbInsideThePanel) {
  // The window is 28 high: the menu is cut to 20, a view of 12 for 40 rows.
  fill = [&](MenuItems& m) {
    for (int i = 0; i < 40; ++i) m.Item("Row");
  };
  targetTop = 0;
  Open(300, 28);
  ASSERT_FALSE(HasFatalFailure());
  for (const bool atEnd : {false, true}) {
    SCOPED_TRACE(atEnd ? "at the end" : "at the start");
    OpenContext({50, 10});
    ASSERT_TRUE(context != nullptr && context->shown);
    if (atEnd) {
      context->Scroll.Offset = context->Scroll.MaxValue;
      Redraw();
    }
    const std::vector<gfx::Rect> panels = MenuPanels();
    ASSERT_EQ(panels.size(), 1u);
    const gfx::Rect p = panels[0];
    ASSERT_EQ(p.Height, 20);
    int thumbs = 0;
    for (const gfx::Rectangle& r : canvas_->Rectangles()) {
      if (r.Bounds.Width != 4 || r.Bounds.X != p.X + p.Width - 6) continue;
      ++thumbs;
      EXPECT_GE(r.Bounds.Y, p.Y + 4);
      EXPECT_LE(r.Bounds.Y + r.Bounds.Height, p.Y + p.Height - 4);
    }
    EXPECT_EQ(thumbs, 1);
    EXPECT_LE(context->Scroll.Thumb, context->Scroll.View);
  }
}

TEST_F(MenusTest, FocusFirstSkipsLabelsSeparatorsAndDisabledRows) {
  fill = [&](MenuItems& m) {
    m.Items.Next() = {.Kind = base::MenuRowKind::kLabel, .Label = "Group"};
    m.Separator();
    m.Item("Off").Disabled(true);
    m.Item("On");
  };
  Open();
  ASSERT_FALSE(HasFatalFailure());
  OpenContext({50, 20});
  ASSERT_TRUE(context != nullptr && context->shown);
  context->SetFocusFirst();
  Redraw();
  Redraw();
  EXPECT_EQ(canvas_->Focused(), context->RowID(3));
}

TEST(MenuItemRowTest, RowsBecomeItemRecords) {
  static const gfx::PathCommand line[] = {{gfx::PathCommandKind::kMove, {0, 0}},
                                          {gfx::PathCommandKind::kLine, {16, 16}}};
  gfx::Icon icon;
  icon.ViewBox = 16;
  icon.Commands = line;
  MenuItems m;
  m.scope = gfx::Scope{9};
  m.sub = 3;
  struct Case {
    const char* name;
    base::MenuRow row;
    components::MenuItemKind kind;
    bool checked, selected, expanded, inset;
    size_t keys;
  };
  const Case cases[] = {
      {"check row",
       {.checked = 1, .Label = "a"},
       components::MenuItemKind::kCheck,
       true,
       false,
       false,
       true,
       0},
      {"unchecked",
       {.checked = 2, .Label = "b"},
       components::MenuItemKind::kCheck,
       false,
       false,
       false,
       true,
       0},
      {"radio",
       {.checked = 3, .Label = "c"},
       components::MenuItemKind::kRadio,
       false,
       true,
       false,
       true,
       0},
      {"checked submenu: no mark",
       {.submenu = true, .checked = 1, .Label = "d"},
       components::MenuItemKind::kSubmenu,
       false,
       false,
       true,
       true,
       0},
      {"key caps",
       {.modifiers = gfx::Modifiers::kControl, .Char = 'k', .Label = "e"},
       components::MenuItemKind::kPlain,
       false,
       false,
       false,
       true,
       2},
      {"invalid chord: no caps",
       {.modifiers = static_cast<gfx::Modifiers>(16), .Char = 'k', .Label = "f"},
       components::MenuItemKind::kPlain,
       false,
       false,
       false,
       true,
       0},
      {"with an icon",
       {.Label = "g", .icon = icon},
       components::MenuItemKind::kPlain,
       false,
       false,
       false,
       false,
       0},
  };
  for (const Case& c : cases) m.Items.Next() = c.row;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const components::DropdownMenuItem item = menuItemRow(&m, i, true);
    EXPECT_EQ(item.ID, m.RowID(i));
    EXPECT_EQ(item.Kind, c.kind);
    EXPECT_EQ(item.Checked, c.checked);
    EXPECT_EQ(item.Selected, c.selected);
    EXPECT_EQ(item.Expanded, c.expanded);
    EXPECT_EQ(item.Inset, c.inset);
    EXPECT_EQ(item.Keys.size(), c.keys);
  }
  m.Items[0].destructive = true;
  EXPECT_EQ(menuItemRow(&m, 0, false).Variant, style::Variant::kDestructive);
  EXPECT_FALSE(menuItemRow(&m, 0, false).Inset);
}

}  // namespace
}  // namespace nodra::ui
