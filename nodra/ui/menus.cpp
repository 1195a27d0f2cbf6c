#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "nodra/base/paint.h"
#include "nodra/components/button.h"
#include "nodra/components/overlay.h"
#include "nodra/keymap/keymap.h"
#include "nodra/ui/menus_internal.h"

namespace nodra::ui {

namespace {

using base::MenuItems;
using base::MenuRow;
using base::MenuRowKind;
using components::DropdownMenuItem;
using components::MenuItemKind;

bool isItem(MenuRowKind kind) {
  return kind == MenuRowKind::kItem || static_cast<uint8_t>(kind) > 4;
}

// Some item row has an icon: every row then keeps the icon column.
bool menuHasIcons(const MenuItems& menu) {
  for (const MenuRow& row : menu.Items) {
    if (isItem(row.Kind) && components::HasIcon(row.icon)) return true;
  }
  return false;
}

// Row i's identity: (scope, i + 3), zero past the positional names.
gfx::ID rowID(const MenuItems& menu, size_t i) {
  if (i > static_cast<size_t>(0x7fffffff - 3)) return {};
  return menu.scope.At(static_cast<int64_t>(i) + 3);
}

// A submenu is of its root menu's kind.
bool isContext(const MenuItems& menu) {
  return menu.root != nullptr ? menu.root->context : menu.context;
}

const gfx::Theme& frameTheme(const MenuItems& menu) {
  static const gfx::Theme fallback = gfx::LightTheme();
  return menu.f != nullptr ? menu.f->Palette : fallback;
}

// A content row the menu row's own function draws, cut to the panel.
template <class Front>
void paintContent(Front& menu, gfx::Canvas& canvas, const MenuRow& row, gfx::Rect r,
                  const gfx::Theme& theme) {
  if (r.Width <= 0 || !row.Content) return;
  const gfx::Rect panel = menu.Bounds();
  menu.BeginContent();
  canvas.Clip({panel.X, panel.Y + 2, panel.Width, panel.Height - 4});
  row.Content(canvas, r, theme);
  canvas.Unclip();
  menu.EndContent();
}

// From row i, the run of item rows outside the view: listed for the keyboard
// and counted as the surface's takeRow does, with the positions kept in
// registers for the run (a long menu has hundreds such rows a pass). Answers
// the first row after the run.
size_t skipItems(const MenuItems& m, components::menuSurface& s, size_t i, float plain,
                 float described) {
  const size_t n = m.Items.size();
  base::MenuScroll* scroll = s.options.Scroll;
  float cursor = s.cursor, content = s.content;
  const float top = s.top, bottom = s.bottom;
  const bool hidden = s.hidden;
  // Rows are listed while they have a name (rowID).
  const bool list = scroll != nullptr && !m.scope.IsZero();
  const size_t named = std::min(n, size_t{0x7fffffff - 3} + 1);
  const size_t first = i;
  for (; i < n; ++i) {
    const MenuRow& row = m.Items[i];
    if (!isItem(row.Kind)) break;
    const float h = row.description.empty() ? plain : described;
    if (!hidden && h > 0 && cursor < bottom && cursor + h > top) break;
    if (list && i < named) {
      scroll->AddRow(m.scope.At(static_cast<int64_t>(i) + 3), static_cast<uint32_t>(i), content, h,
                     row.disabled);
    }
    content += h;
    cursor += h;
  }
  if (i == first) return i;
  s.cursor = cursor;
  s.content = content;
  if (scroll != nullptr) {
    scroll->MaxValue = std::max(content - s.view, 0.0f);
    scroll->Measured = true;
  }
  return i;
}

// The rows of one menu onto its surface; the rectangle of the row whose
// submenu is open (zero when none or scrolled out).
template <class Front>
gfx::Rect addRows(MenuItems* m, Front& menu, gfx::Canvas& canvas, const gfx::Theme& theme) {
  const bool icons = menuHasIcons(*m);
  gfx::Rect subRow;
  components::menuSurface& s = menu.surface();
  const std::function<void()> pushClip = [&s] { s.pushClip(); };
  const std::function<void()> popClip = [&s] { s.popClip(); };
  // An item's height depends only on whether it has a description.
  const float plain = s.itemHeight({}), described = s.itemHeight("-");
  for (size_t i = 0; i < m->Items.size(); ++i) {
    // A row outside the viewport is only counted: no record, no caps. (The
    // open submenu's row, when among them, keeps subRow zero.)
    i = skipItems(*m, s, i, plain, described);
    if (i >= m->Items.size()) break;
    const MenuRow& row = m->Items[i];
    gfx::Rect r;
    switch (row.Kind) {
      case MenuRowKind::kLabel:
        r = menu.AddLabel(row.Label, icons);
        break;
      case MenuRowKind::kSeparator:
        r = menu.AddSeparator();
        break;
      case MenuRowKind::kContent:
        r = menu.AddContent(row.height);
        paintContent(menu, canvas, row, r, theme);
        break;
      case MenuRowKind::kPageContent:
        r = menu.AddContent(row.height);
        break;
      default: {
        // A row in view (skipItems took those outside). Both kinds take the
        // row through the surface's one record; the keyboard reads the
        // rows' labels in the menu's own rows.
        components::menuItem item = components::common(menuItemRow(m, i, icons));
        item.Row = static_cast<uint32_t>(i);
        const std::pair<gfx::Rect, gfx::Rect> placed = s.addItem(item);
        r = placed.first;
        if (row.trailing && placed.second.Width > 0) {
          menu.BeginContent();
          m->PaintTrailing(canvas, row, pushClip, popClip, placed.second, theme);
          menu.EndContent();
        }
        break;
      }
    }
    if (static_cast<int64_t>(i) == m->sub) subRow = r;
  }
  return subRow;
}

}  // namespace

DropdownMenuItem menuItemRow(MenuItems* menu, size_t i, bool hasIcons) {
  const MenuRow& row = menu->Items[i];
  DropdownMenuItem item;
  item.ID = rowID(*menu, i);
  item.Label = row.Label;
  item.Mnemonic = row.mnemonic;
  item.Description = row.description;
  item.Icon = row.icon;
  item.Disabled = row.disabled;
  item.TrailingWidth = row.trailingWidth;
  item.Inset = hasIcons && !components::HasIcon(row.icon);
  if (row.destructive) item.Variant = style::Variant::kDestructive;
  keymap::Chord chord;
  chord.Modifiers = row.modifiers;
  chord.Char = row.Char;
  chord.Key = row.key;
  if (chord.Valid()) {
    // The caps' texts are short enough to stay in their strings' own
    // buffers, and the list keeps its storage: moved in and back.
    menu->keys.clear();
    menu->keys = chord.Keycaps(std::move(menu->keys));
    item.Keys = menu->keys;
  }
  if (row.checked == 1 || row.checked == 2) {
    item.Kind = MenuItemKind::kCheck;
    item.Checked = row.checked == 1;
  } else if (row.checked == 3 || row.checked == 4) {
    item.Kind = MenuItemKind::kRadio;
    item.Selected = row.checked == 3;
  }
  if (row.submenu) {
    item.Kind = MenuItemKind::kSubmenu;
    item.Checked = item.Selected = false;
    item.Expanded = static_cast<int64_t>(i) == menu->sub;
  }
  return item;
}

float rowExtent(MenuItems* menu, int64_t i) {
  if (menu == nullptr || i < 0 || static_cast<size_t>(i) >= menu->Items.size()) return 0;
  const MenuRow& row = menu->Items[static_cast<size_t>(i)];
  switch (row.Kind) {
    case MenuRowKind::kLabel:
      return 28;
    case MenuRowKind::kSeparator:
      return 9;
    case MenuRowKind::kContent:
    case MenuRowKind::kPageContent:
      return row.height;
    default:
      // An item's height depends only on its description.
      return components::menuItemHeight(menu->rowSize, frameTheme(*menu), row.description);
  }
}

gfx::Size menuSize(MenuItems* menu) {
  if (menu == nullptr) return {};
  const bool context = isContext(*menu);
  float w = context ? 144 : 128;
  float h = 8;
  gfx::Canvas* canvas = menu->f != nullptr ? menu->f->Surface : nullptr;
  const gfx::Theme& theme = frameTheme(*menu);
  // A width that widthMin and widthMax fix alone needs no measuring.
  const bool measure =
      canvas != nullptr && !(menu->widthMax > 0 && menu->widthMin >= menu->widthMax);
  const bool icons = measure && menuHasIcons(*menu);
  // An item's extent depends only on whether it has a description: the two
  // heights once, not a theme look-up a row.
  const float plain = components::menuItemHeight(menu->rowSize, theme, {});
  const float described = components::menuItemHeight(menu->rowSize, theme, "-");
  for (size_t i = 0; i < menu->Items.size(); ++i) {
    const MenuRow& row = menu->Items[i];
    switch (row.Kind) {
      case MenuRowKind::kLabel:
        h += 28;
        break;
      case MenuRowKind::kSeparator:
        h += 9;
        break;
      case MenuRowKind::kContent:
      case MenuRowKind::kPageContent:
        h += row.height;
        break;
      default:
        h += row.description.empty() ? plain : described;
        break;
    }
    if (!measure || !isItem(row.Kind)) continue;
    const DropdownMenuItem item = menuItemRow(menu, i, icons);
    // The two kinds measure an item alike.
    w = std::max(w, components::DropdownMenuItemWidth(*canvas, theme, item));
  }
  if (menu->widthMin > 0) w = std::max(w, menu->widthMin);
  if (menu->widthMax > 0) w = std::min(w, menu->widthMax);
  return {w, h};
}

gfx::Rect SubmenuPlacement(gfx::Rect row, gfx::Size size, gfx::Rect b) {
  const gfx::Rect inner = b.Inset(4);
  return components::PlaceOverlay(components::kSideRight, components::kAlignStart, false, row,
                                  size.Width, size.Height, inner, 0, -3, 8)
      .Rect;
}

void paintAt(MenuItems* m, gfx::Canvas& canvas, const gfx::Theme& theme, uint16_t layer,
             gfx::Rect panel) {
  if (m == nullptr) return;
  m->Scroll.BarID = m->scope.At(2);
  m->Scroll.Rows = &m->Items;
  const MenuItems* root = m->root != nullptr ? m->root : m;
  const bool nested = m->Parent != nullptr;
  const gfx::Rect window = m->f != nullptr ? m->f->Bounds() : gfx::Rect{};

  components::DropdownMenuSpec options;
  options.Layer = layer;
  options.FocusScope = root->scope.At(0);
  if (!nested) options.DismissID = m->scope.At(1);
  options.ID = m->scope.At(0);
  options.Bounds = window;
  options.Scroll = &m->Scroll;
  options.Nested = nested;
  options.RowHeight = m->rowSize;
  options.CustomPaint = m->unpainted;
  // The page runtime's row painter takes its own record of the same fields.
  const components::MenuRowPainter itemPainter = [m](const style::MenuItemPaint& p) {
    if (!m->itemPainter) return;
    base::MenuItemParts parts;
    parts.Canvas = p.Canvas;
    parts.Theme = p.Theme;
    parts.Rect = p.Bounds;
    parts.Label = p.Label;
    parts.Mnemonic = p.Mnemonic;
    parts.Description = p.Description;
    parts.Shortcut = p.Shortcut;
    parts.Checked = p.Checked;
    parts.Selected = p.Selected;
    parts.Expanded = p.Expanded;
    parts.Disabled = p.Disabled;
    parts.Active = p.Active;
    parts.Destructive = p.Destructive;
    parts.Separator = p.Separator;
    parts.GroupLabel = p.GroupLabel;
    parts.Foreground = p.Foreground;
    m->itemPainter(parts);
  };
  if (m->unpainted) {
    options.PanelPainter = &m->panelPainter;
    options.ItemPainter = &itemPainter;
  }

  gfx::Rect subRow;
  if (root->context) {
    components::ContextMenu menu = components::BeginContextMenu(
        &canvas, panel.X, panel.Y, panel.Width, panel.Height, theme, options);
    subRow = addRows(m, menu, canvas, theme);
    menu.End();
  } else {
    options.MaxWidth = m->widthMax;
    const gfx::Rect a = m->AnchorRect();
    if (nested) {
      options.Side = components::kSideRight;
    } else if (m->side == base::menuSide::kBeside) {
      options.Side = a.X + a.Width * 0.5f >= panel.X + panel.Width ? components::kSideLeft
                                                                   : components::kSideRight;
    } else {
      options.Side = a.Y + a.Height * 0.5f >= panel.Y + panel.Height ? components::kSideAbove
                                                                     : components::kSideBelow;
    }
    components::DropdownMenu menu = components::BeginDropdownMenu(
        &canvas, panel.X, panel.Y, panel.Width, panel.Height, theme, options);
    subRow = addRows(m, menu, canvas, theme);
    menu.End();
  }

  if (m->focusFirst) {
    m->focusFirst = false;
    for (size_t i = 0; i < m->Items.size(); ++i) {
      const MenuRow& row = m->Items[i];
      if (row.Kind == MenuRowKind::kItem && !row.disabled) {
        canvas.RequestFocus(rowID(*m, i));
        break;
      }
    }
  }

  if (m->subMenu != nullptr && subRow.Width > 0) {
    const gfx::Size size = base::MenuSizeHook ? base::MenuSizeHook(m->subMenu) : gfx::Size{};
    paintAt(m->subMenu, canvas, theme, static_cast<uint16_t>(layer + 1),
            SubmenuPlacement(subRow, size, window));
  }
}

void installMenuHooks() {
  base::PaintMenuHook = paintAt;
  base::MenuSizeHook = menuSize;
  base::MenuRowExtentHook = rowExtent;
}

}  // namespace nodra::ui
