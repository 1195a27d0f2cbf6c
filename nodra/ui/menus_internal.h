// The installed menu painters: the three hooks through which the page
// runtime measures and draws every open dropdown and context menu from its
// MenuItems, and the steps they share. The hooks keep nothing; each pass
// redraws every open menu, then its open submenu, from the menu's state.
//
// The three agree: a menu's height is 8 plus the sum of its row extents, and
// the surface stacks the same rows with the same heights from 4 px below the
// panel's top.
//
// Units: logical pixels. Threading: user-interface thread only, inside a
// window's pass.
#pragma once

#include <cstdint>

#include "nodra/base/menu.h"
#include "nodra/components/menu.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/theme.h"

namespace nodra::ui {

// The paint hook: the menu at the laid-out rectangle on that layer, then its
// open submenu at layer + 1.
void paintAt(base::MenuItems* menu, gfx::Canvas& canvas, const gfx::Theme& theme, uint16_t layer,
             gfx::Rect panel);
// The size hook: the width and height the menu's popup needs.
gfx::Size menuSize(base::MenuItems* menu);
// The row-extent hook: the height of row `row` (0 for none).
float rowExtent(base::MenuItems* menu, int64_t row);
// The item record of row `row`. Its key caps live in the menu's keys
// buffer: valid until the next record of the same menu.
components::DropdownMenuItem menuItemRow(base::MenuItems* menu, size_t row, bool hasIcons);
// Where a submenu opens beside its row: right of it, flipped left when that
// overflows less, 3 px above the row, kept 8 px inside the window less 4.
gfx::Rect SubmenuPlacement(gfx::Rect row, gfx::Size size, gfx::Rect window);
// Fills PaintMenuHook, MenuSizeHook and MenuRowExtentHook.
void installMenuHooks();

}  // namespace nodra::ui
