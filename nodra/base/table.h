// Tables: rows of text cells under a header of column titles, with an
// optional leading check-box column, row choice shared with lists (rowChoice
// over a Selection), keys, vertical scrolling inside the table or inside a
// surrounding scroll area, sideways scrolling with frozen leading columns and
// a header that stays in view.
//
// A table is one node of kind Table whose TableDecl (frame.h) lives in the
// frame's Widgets; each pass resolves the declaration before layout
// (resolveTables), measures it and paints it (paintTable, through the
// installed Table painter's PaintWidget). The pixels of rows, header cells
// and scrollbars come from the three table hooks of paint.h; without them a
// table paints only its header band, frozen strip and dividers, and keeps all
// of its bookkeeping (routes, tab stop, scroll state, cell edges).
//
// Units: logical pixels as 32-bit floats, window coordinates. Row indexes in
// rowChoice are row + 1 (0 none).
//
// Threading: the window's user-interface thread only. The TableState is the
// application's and must outlive the page's use of it; the declaration and
// the routes live until the next pass.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/base/list.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/input.h"
#include "nodra/gfx/theme.h"
#include "nodra/style/style.h"

namespace nodra::base {

// The application's state of one table, kept across passes. Selection and
// Scroll are the application's to set and read; the rest is bookkeeping of
// the last paint, which the row and header painters read.
struct TableState {
  base::Selection* Selection = nullptr;  // null: the cursor is the choice
  ScrollState Scroll;                    // the body's vertical and sideways scroll
  rowChoice choice;
  bool changed = false;
  uint32_t changedAt = 0;  // the pass that shows the change
  int32_t sortColumn = 0;
  bool descending = false;
  bool reveal = false;  // scroll the chosen row into view at the next paint
  int32_t rows = 0;     // of the last paint
  int32_t page = 1;     // rows per visible page, at least 1
  int32_t lead = 0;
  bool ticked = false;  // the row and header painters' own
  gfx::ID checkDone;    // likewise
  bool checkboxes = false;
  std::vector<gfx::ID> tabRows;  // the tab stop's buffer
  float headerY = 0, headerHeight = 0;
  int32_t rowFirst = 0, rowEnd = 0;  // the painted rows
  gfx::Scope scope;                  // the rows' scope
  std::vector<float> cellLefts;      // each column's left edge, then the last one's right edge
  float cellTop = 0;                 // row 0's top after scrolling
  float cellRowHeight = 0;

  // The choice changed during the one pass that shows it.
  bool Changed() const { return changed; }
  // Keys on a row of this table: (the selection changed, the result); a
  // result that is not handled leaves the key to others.
  std::pair<bool, gfx::EventResult> key(const gfx::KeyEvent& e);
};

// Declares a table of the given columns and source; state is required. The
// row count comes from asked.Source.Len. The first table of a page installs
// the table key and type routes.
Box Table(Frame& f, const TableSpec& asked, TableState* state);

// Widens the titled fixed-width columns so that their titles fit: ceil of the
// title's width at weight 0.15 plus twice the padding (plus the insets of a
// start-aligned column). A size or padding of 0 or less takes the theme's.
void fitTableHeadings(gfx::Canvas& canvas, std::span<style::TableColumn> columns, float fontSize,
                      float cellPadding, const gfx::Theme& theme);

}  // namespace nodra::base
