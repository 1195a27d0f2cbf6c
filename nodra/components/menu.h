// The menu surface: one open menu panel of a dropdown or context menu (or of
// a submenu) and its rows, drawn top to bottom during a paint pass.
//
// A caller opens the surface with BeginContextMenu or BeginDropdownMenu,
// adds group labels, separators, item rows and content rows in order, and
// ends it. While it draws, the surface registers what the page runtime's
// menu state needs (the MenuScroll: rows reachable by the keyboard, the
// scroll range, the scrollbar) and records the dismiss backdrop, the panel,
// the rows, the scrollbar thumb and the accessibility regions. What the menu
// does with keys and clicks is the page runtime's business, not this file's.
//
// A surface lives for one pass and keeps nothing but what it writes into the
// MenuScroll and the canvas. Item records are plain values whose texts view
// the caller's strings; they must live until the row is added.
//
// Layers, focus scopes and clips are pushed and popped in pairs within every
// row and within End, so any number of rows and nested menus leave the
// canvas's stacks as they found them.
//
// Units: logical pixels. Threading: user-interface thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "nodra/base/menu.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/icon.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/theme.h"
#include "nodra/style/style.h"

namespace nodra::components {

// Draws a whole panel in place of the standard one.
using MenuPanelPainter = std::function<void(gfx::Canvas&, gfx::Rect, const gfx::Theme&)>;
// Draws one row in place of the standard look.
using MenuRowPainter = std::function<void(const style::MenuItemPaint&)>;

// The options of a menu. The painters are borrowed for the pass (null: none).
struct ContextMenuSpec {
  uint16_t Layer = 0;                  // canvas layer of everything the menu draws
  gfx::ID FocusScope;                  // pushed while drawing and trapped; zero for none
  gfx::ID DismissID;                   // backdrop and escape target; zero for none (submenus)
  gfx::ID ID;                          // the menu itself
  uint8_t Side = 0;                    // the side of its anchor it opened on (overlay.h)
  gfx::Rect Bounds;                    // the area the panel stays in, normally the window
  base::MenuScroll* Scroll = nullptr;  // absent: neither scrolls nor navigates
  bool Nested = false;                 // a submenu
  float RowHeight = 0;                 // of items and full-size labels; <= 0 the theme's
  bool CustomPaint = false;            // the painters below draw panel and rows
  const MenuPanelPainter* PanelPainter = nullptr;
  const MenuRowPainter* ItemPainter = nullptr;
};
struct DropdownMenuSpec : ContextMenuSpec {
  float MaxWidth = 0;  // above 0: caps the width and the minimum width
};

enum class MenuItemKind : uint8_t { kPlain = 0, kCheck = 1, kRadio = 2, kSubmenu = 3 };

// One item row as a caller describes it. A zero ID makes the row inert:
// drawn, never highlighted, not reachable by the keyboard, no region.
struct ContextMenuItem {
  gfx::ID ID;
  std::string_view Label;
  std::string_view Mnemonic;          // its first character, upper-cased, follows the label
  std::string_view Description;       // a second, smaller line
  std::string_view Shortcut;          // plain text at the right
  std::span<const std::string> Keys;  // key caps at the right
  float TrailingWidth = 0;            // room at the right for the caller's content
  std::string_view Value, Hint;       // accessibility value and hint
  MenuItemKind Kind = MenuItemKind::kPlain;
  style::Variant Variant = style::Variant::kDefault;  // kDestructive: the danger colour
  bool Checked = false;                               // check rows
  bool Selected = false;                              // radio rows
  bool Disabled = false;
  bool Inset = false;     // keep the icon column free although there is no icon
  bool Expanded = false;  // a submenu row whose submenu is open
  gfx::Icon Icon;         // 16 px before the label; empty counts as none
};
// The same fields in the order dropdown callers know them.
struct DropdownMenuItem {
  gfx::ID ID;
  std::string_view Label;
  std::string_view Mnemonic;
  std::string_view Shortcut;
  std::span<const std::string> Keys;
  float TrailingWidth = 0;
  std::string_view Value, Hint;
  std::string_view Description;
  MenuItemKind Kind = MenuItemKind::kPlain;
  style::Variant Variant = style::Variant::kDefault;
  bool Checked = false;
  bool Selected = false;
  bool Disabled = false;
  bool Inset = false;
  bool Expanded = false;
  gfx::Icon Icon;
};

// No row of a menu's own rows (menuItem::Row).
inline constexpr uint32_t kNoRow = 0xffffffff;

// The row record the surface works with.
struct menuItem {
  gfx::ID ID;
  std::string_view Label, Mnemonic, Description, Shortcut;
  std::span<const std::string> Keys;
  float TrailingWidth = 0;
  std::string_view Value, Hint;
  MenuItemKind Kind = MenuItemKind::kPlain;
  bool Destructive = false;
  bool Checked = false, Selected = false, Disabled = false, Inset = false, Expanded = false;
  gfx::Icon Icon;
  // The row of the scroll's Rows this item is, whose label the keyboard
  // reads there; kNoRow: the label is copied into the scroll.
  uint32_t Row = kNoRow;
};
menuItem common(const ContextMenuItem& item);
menuItem common(const DropdownMenuItem& item);

// The menu being drawn in one pass.
struct menuSurface {
  gfx::Canvas* canvas = nullptr;
  gfx::Theme theme;
  gfx::Rect rect;  // the panel after the minimum width and the clamp
  ContextMenuSpec options;
  bool noPresence = false, compactLabels = false, checkLeft = false, tabCloses = false;
  float top = 0, bottom = 0, view = 0;  // the rows' viewport
  float cursor = 0;                     // screen top of the next row
  float content = 0;                    // height of the rows so far
  float offset = 0;                     // the scroll offset in use
  bool hidden = false;                  // nothing is drawn
  bool presenceOpen = false;
  float barWidth = 0;  // 4 while the menu scrolls with a scrollbar
  gfx::Rect clip;      // an extra clip around rows and scrollbar (the select list's)

  // The row heights of the kind: group labels (28 when compact), items.
  float labelHeight() const;

  // The viewport's screen top and height of the next row of height h, with
  // whether it is visible; advances the positions and the scroll range.
  std::pair<float, bool> take(float h) {
    const float y = cursor;
    const bool visible = visibleNext(h);
    content += h;
    cursor += h;
    if (options.Scroll != nullptr) {
      options.Scroll->MaxValue = std::max(content - view, 0.0f);
      options.Scroll->Measured = true;
    }
    return {y, visible};
  }
  // With the custom look: hands the row to the row painter (with the
  // canvas and theme filled in) and answers true; false for the standard
  // look.
  bool customRow(style::MenuItemPaint row);
  // An item row's height in this menu (a description makes it taller).
  float itemHeight(std::string_view description) const;
  // Whether the next row, of height h, would be visible.
  bool visibleNext(float h) const {
    return !hidden && h > 0 && cursor < bottom && cursor + h > top;
  }
  // take, after listing the row for the keyboard when its identity has a
  // scope.
  std::pair<float, bool> takeItem(gfx::ID id, std::string_view label, float h, bool disabled);
  // The same for row `row` of the scroll's Rows, whose label is not copied.
  // Inline, with take: a long menu takes every row outside the view so.
  std::pair<float, bool> takeRow(gfx::ID id, uint32_t row, float h, bool disabled) {
    if (options.Scroll != nullptr && !id.scope.IsZero()) {
      options.Scroll->AddRow(id, row, content, h, disabled);
    }
    return take(h);
  }
  // The rectangle of a row placed at screen top y: 4 px inside the panel.
  gfx::Rect rowBounds(float y, float h) const;
  // Runs paint for a row, inside the extra clip, the menu's layer and focus
  // scope and, for a row crossing the viewport's edge, the viewport clip.
  template <class F>
  void paintRow(float y, float h, F&& paint) {
    pushClip();
    pushOverlay();
    const bool cut = y < top || y + h > bottom;
    if (cut) canvas->Clip({rect.X, top, rect.Width, bottom - top});
    paint();
    if (cut) canvas->Unclip();
    popOverlay();
    popClip();
  }
  void pushClip();
  void popClip();
  void pushOverlay();
  void popOverlay();

  void beginScroll();
  // The backdrop over Bounds that closes the surface, under that name.
  void paintDismissBackdrop(std::string_view label = "Dismiss menu");
  gfx::Rect addLabel(std::string_view text, bool inset);
  gfx::Rect addSeparator();
  gfx::Rect addContent(float h);
  // The row's rectangle and its trailing slot.
  std::pair<gfx::Rect, gfx::Rect> addItem(const menuItem& item);
  // Scrollbar, its drag, and the end of the enter presence.
  void end();
};

// Opens the surface: the kind's minimum width, the clamp into Bounds, the
// scroll set-up, then (when drawn) layer, focus trap, escape target,
// backdrop, blocking surface, the menu container, the enter presence
// (dropdowns) and the panel.
void beginMenuSurface(menuSurface& s, gfx::Canvas* canvas, gfx::Rect rect, const gfx::Theme& theme,
                      const ContextMenuSpec& options, float minWidth);

// What the two kinds share: the rows other than items, and the ending.
class menuFront {
 public:
  // A group label (inset: the menu has icons); the zero rectangle when the
  // row is not visible.
  gfx::Rect AddLabel(std::string_view text, bool inset) { return s.addLabel(text, inset); }
  gfx::Rect AddSeparator() { return s.addSeparator(); }
  // A row of that height for content the caller draws between BeginContent
  // and EndContent.
  gfx::Rect AddContent(float height) { return s.addContent(height); }
  void BeginContent() { s.pushOverlay(); }
  void EndContent() { s.popOverlay(); }
  gfx::Rect Bounds() const { return s.rect; }
  void End() { s.end(); }
  menuSurface& surface() { return s; }

 protected:
  menuSurface s;
};

class ContextMenu : public menuFront {
 public:
  gfx::Rect AddItem(const ContextMenuItem& item) { return s.addItem(common(item)).first; }
  // The row's rectangle and its trailing slot (zero unless the row has a
  // trailing width and lies wholly inside the viewport).
  std::pair<gfx::Rect, gfx::Rect> AddItemSlot(const ContextMenuItem& item) {
    return s.addItem(common(item));
  }
  friend ContextMenu BeginContextMenu(gfx::Canvas*, float, float, float, float, const gfx::Theme&,
                                      const ContextMenuSpec&);
};
class DropdownMenu : public menuFront {
 public:
  gfx::Rect AddItem(const DropdownMenuItem& item) { return s.addItem(common(item)).first; }
  std::pair<gfx::Rect, gfx::Rect> AddItemSlot(const DropdownMenuItem& item) {
    return s.addItem(common(item));
  }
  friend DropdownMenu BeginDropdownMenu(gfx::Canvas*, float, float, float, float, const gfx::Theme&,
                                        const DropdownMenuSpec&);
};

ContextMenu BeginContextMenu(gfx::Canvas* canvas, float x, float y, float width, float height,
                             const gfx::Theme& theme, const ContextMenuSpec& options);
DropdownMenu BeginDropdownMenu(gfx::Canvas* canvas, float x, float y, float width, float height,
                               const gfx::Theme& theme, const DropdownMenuSpec& options);

// Sizes of item rows. rowHeight <= 0 takes the theme's control height (32
// without one); a description makes the row at least two text lines high.
float ContextMenuItemWidth(gfx::Canvas& canvas, const gfx::Theme& theme,
                           const ContextMenuItem& item);
float DropdownMenuItemWidth(gfx::Canvas& canvas, const gfx::Theme& theme,
                            const DropdownMenuItem& item);
float ContextMenuItemHeight(float rowHeight, const gfx::Theme& theme, const ContextMenuItem& item);
float DropdownMenuItemHeightFor(float rowHeight, const gfx::Theme& theme,
                                const DropdownMenuItem& item);
float menuThemeRowHeight(float rowHeight, const gfx::Theme& theme);
float menuItemHeight(float rowHeight, const gfx::Theme& theme, std::string_view description);
float menuItemWidth(gfx::Canvas& canvas, bool checkLeft, const gfx::Theme& theme,
                    const menuItem& item);
// The right padding of a row: 32 for check and radio rows with the check
// column on the right, else 8.
float trailingEdge(const menuItem& item, bool checkLeft);
// "(X)" for a mnemonic beginning with x; empty for none or bad UTF-8. At
// most 6 bytes, so it never leaves the string's own buffer.
std::string menuMnemonicLabel(std::string_view mnemonic);

// The plain row look of the select list's options.
struct menuItemLook {
  gfx::Color fill, foreground;
  float radius = 0;
};
menuItemLook menuItemRecipe(const gfx::Theme& theme, gfx::State state, bool disabled);

// The submenu chevron, pointing right.
const gfx::Icon& MenuChevronIcon();

}  // namespace nodra::components
