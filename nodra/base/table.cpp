/*
 * Declares, sizes, paints and steers tables. Table stores a declaration in the frame's widget
 * list; resolveTables then rebuilds its working columns from the caller's, and measureTable and
 * paintTable read that result, so it has to run before both. paintTable works out one tablePaint,
 * fills in the automatic widths and leaves a route on the page and, in the TableState, the row
 * count, scope, page size, scroll range and cell edges. Keys and wheel events arrive between
 * passes and work from what the last paint left, changing the TableState for the next paint to
 * show.
 */
#include "nodra/base/table.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "nodra/base/drag.h"
#include "nodra/base/frame_internal.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "support/errors.h"

namespace nodra::base {

namespace {

using Taken = std::pair<gfx::EventResult, bool>;

// The check-box column in front of the user's columns.
constexpr float kLeadWidth = 40;

bool isA(std::string_view text) { return text == "a" || text == "A"; }

// The nearest ancestor of node whose side record holds a scroll state; -1
// when none.
int32_t scrollAncestor(const Frame& f, int32_t node) {
  for (int32_t p = f.Nodes[static_cast<size_t>(node)].Parent; p >= 0;
       p = f.Nodes[static_cast<size_t>(p)].Parent) {
    const Node& a = f.Nodes[static_cast<size_t>(p)];
    if (a.Ext != 0 && f.ExtraOf(a).scrollState != nullptr) return p;
  }
  return -1;
}

// Everything paintTable works out before it paints, for its steps.
struct tablePaint {
  TableDecl* d = nullptr;
  gfx::Rect r, body;
  float h = 0, header = 0;  // row and header heights
  float visible = 0;        // the width the body shows
  float contentWidth = 0, contentLeft = 0, rowsTop = 0;
  bool overflow = false, sideways = false;
  int frozenCount = 0;
  float frozen = 0;  // the frozen columns' width
  int32_t outer = -1;
};

// Scrolls by the least amount that shows the chosen row: with rows 20 high, a body of 100 and
// offset 0, row 7 ends at 160, so the offset becomes 60. When the table's own rows fit, the
// surrounding scroll area is moved instead. The request is cleared first, so it is spent even if
// no row is chosen.
void revealSelected(Frame& f, const tablePaint& p) {
  TableState& s = *p.d->state;
  s.reveal = false;
  const int i = s.choice.Selected();
  if (i < 0 || i >= p.d->rows) return;
  const float rowTop = static_cast<float>(i) * p.h;
  ScrollState& sc = s.Scroll;
  if (p.overflow) {
    if (rowTop < sc.Offset) {
      sc.Offset = rowTop;
    } else if (rowTop + p.h > sc.Offset + p.body.Height) {
      sc.Offset = rowTop + p.h - p.body.Height;
    }
    return;
  }
  if (p.outer < 0) return;
  const Node& area = f.Nodes[static_cast<size_t>(p.outer)];
  ScrollState& o = *f.ExtraOf(area).scrollState;
  const gfx::Rect a = area.Rect;
  // The header sticks to the top of the area, so the row goes below it.
  const float y = p.body.Y + rowTop;
  if (a.Y + p.header > y) {
    o.Offset = std::max(o.Offset - (a.Y + p.header - y), 0.0f);
  } else if (y + p.h > a.Y + a.Height) {
    o.Offset += y + p.h - (a.Y + a.Height);
  }
  if (f.Surface != nullptr) f.Surface->RequestFrame();
}

// Leaves n + 1 edges for n columns in the state, where the painting hooks can read them, so it
// must run before header and rows are painted. Without columns or row height the list stays empty.
void recordTableCells(Frame& f, const tablePaint& p) {
  TableState& s = *p.d->state;
  s.lead = p.d->lead;
  s.cellTop = p.rowsTop;
  s.cellRowHeight = p.h;
  s.cellLefts.clear();
  const auto& columns = p.d->asked.Columns;
  if (columns.empty() || p.h <= 0) return;
  std::vector<gfx::Rect>& cells = WidgetsOf(f).rects;
  cells.clear();
  TableCellBounds(columns, cells, {0, p.rowsTop, p.contentWidth, p.h});
  // Frozen columns keep the table's left edge while the others move with the sideways scroll. With
  // an offset of 50 and one frozen column 100 wide in a table at 0, the edges begin 0, 50.
  const auto leftOf = [&](size_t k) {
    return p.frozen > 0 && static_cast<int>(k) < p.frozenCount ? p.r.X : p.contentLeft;
  };
  for (size_t k = 0; k < cells.size(); ++k) s.cellLefts.push_back(cells[k].X + leftOf(k));
  if (!cells.empty()) {
    const size_t last = cells.size() - 1;
    s.cellLefts.push_back(cells[last].X + cells[last].Width + leftOf(last));
  }
}

// What the row and header hooks get for a band from top of height,
// scrolled like the body.
tableGeometry geometryOf(const tablePaint& p, float top, float height) {
  tableGeometry g;
  g.Left = p.contentLeft;
  g.Top = top;
  g.Width = p.contentWidth;
  g.Height = height;
  g.RowHeight = p.h;
  g.HeaderHeight = p.header;
  g.VisibleWidth = p.visible;
  g.Frozen = p.frozen;
  g.Body = p.body;
  return g;
}

// With frozen columns the same row is painted twice: scrolled and clipped to the part right of the
// strip, then at the unscrolled left edge clipped to the strip. The divider comes last, over the
// strip's final 2 pixels. Each Clip needs its Unclip here, as the caller goes on painting.
void paintTableHeader(Frame& f, const tablePaint& p, bool clip, float headerTop) {
  if (p.header <= 0 || f.Surface == nullptr) return;
  gfx::Canvas& c = *f.Surface;
  if (clip) c.Clip({p.body.X, headerTop, p.visible, p.header});
  tableGeometry g = geometryOf(p, headerTop, p.r.Height);
  if (p.frozenCount == 0) {
    f.paintTableHeaderRow(*p.d, g);
  } else {
    c.Clip({p.body.X + p.frozen, headerTop, std::max(p.visible - p.frozen, 0.0f), p.header});
    f.paintTableHeaderRow(*p.d, g);
    c.Unclip();
    const gfx::Rect strip{p.body.X, headerTop, p.frozen, p.header};
    c.Clip(strip);
    c.Fill(strip, f.Palette.Background);
    g.Left = p.body.X;
    g.FrozenStrip = true;
    f.paintTableHeaderRow(*p.d, g);
    c.Fill({p.body.X + p.frozen - 2, headerTop, 2, p.header}, f.Palette.Border);
    c.Unclip();
  }
  if (clip) c.Unclip();
}

// Whether node lies in the tree of root.
bool inTree(const Frame& f, int32_t node, int32_t root) {
  // Climbs to the topmost ancestor, so the result is true only when root itself has no parent.
  // node must be a valid index.
  int32_t at = node;
  while (f.Nodes[static_cast<size_t>(at)].Parent >= 0) at = f.Nodes[static_cast<size_t>(at)].Parent;
  return at == root;
}

}  // namespace

// ---- Declaration and resolution ----

Box Table(Frame& f, const TableSpec& asked, TableState* state) {
  NODRA_CHECK(state != nullptr, "ui: a Table needs its TableState; keep one per table");
  const int32_t i = f.Add(Kind::kTable);
  Widgets& w = WidgetsOf(f);
  f.TextAt(i).Aux = static_cast<int32_t>(w.tables.size());
  TableDecl& d = w.tables.Next();  // the slot keeps its lists' storage
  d.asked = asked;
  d.state = state;
  d.rows = asked.Source.Len ? std::max(asked.Source.Len(), 0) : 0;
  // titles keeps what the slot last held: the resolution overwrites it,
  // reusing its strings' storage.
  d.lead = 0;
  // An untouched copy: resolveTables inserts the lead column and paintTable writes widths into
  // asked.Columns, and each resolution starts over from this list.
  d.userColumns = asked.Columns;
  d.even = false;
  d.fontSize = 0;
  d.foreground = {};
  d.hasForeground = false;
  if (Page* page = f.page; page != nullptr) {
    // A key handled at epoch 7 stores 8 in changedAt, so a declaration at epoch 8 keeps the flag
    // and one at 9 clears it.
    if (state->changedAt != page->Epoch()) state->changed = false;
    if (!page->tableKeyRoute) {
      page->keyRoute = [](Page& p, const gfx::KeyEvent& e) { return p.RouteKey(e); };
      page->tableKeyRoute = [](Page& p, const gfx::KeyEvent& e) { return p.tableKey(e); };
    }
    if (!page->typeRoute) {
      page->typeRoute = [](Page& p, const gfx::KeyEvent& e) { return p.TypeKey(e); };
    }
  }
  return f.Box(i);
}

void fitTableHeadings(gfx::Canvas& canvas, std::span<style::TableColumn> columns, float fontSize,
                      float cellPadding, const gfx::Theme& theme) {
  const float size = fontSize > 0 ? fontSize : theme.Metrics.FontSizeM;
  const float padding = cellPadding > 0 ? cellPadding : theme.Metrics.GapItem;
  for (style::TableColumn& c : columns) {
    if (c.Width <= 0 || c.Title.empty()) continue;
    // A title 61.3 wide with padding 8 needs 62 + 16 = 78: a column of 60 grows to 78, one of 120
    // stays.
    float needed = std::ceil(canvas.TextWidthWeight(c.Title, size, 0.15f)) + 2 * padding;
    if (c.Alignment == 0) needed += std::max(c.Inset, 0.0f) + std::max(c.EndInset, 0.0f);
    c.Width = std::max(c.Width, needed);
  }
}

void Frame::resolveTables() {
  if (controls == nullptr || controls->tables.empty()) return;
  Widgets& w = *controls;
  for (Node& n : Nodes) {
    if (n.Kind != Kind::kTable) continue;
    const auto aux = static_cast<size_t>(TextOf(n).Aux);
    if (aux >= w.tables.size()) continue;
    TableDecl& d = w.tables[aux];
    // An earlier resolution of this pass may have replaced the columns.
    d.asked.Columns = d.userColumns;
    d.even = false;
    const nodeText& t = TextOf(n);
    d.fontSize = t.FontSize > 0 ? t.FontSize : d.asked.FontSize;
    d.hasForeground = (n.Flags & kFlagColorSet) != 0;
    d.foreground = d.hasForeground ? t.Color : gfx::Color{};
    auto& columns = d.asked.Columns;
    // True only if no column has a width: {0, 0} is shared evenly, {120, 0} is not. It is tested
    // before the lead column goes in, whose fixed 40 would make it false.
    const bool automatic = std::none_of(columns.begin(), columns.end(),
                                        [](const style::TableColumn& c) { return c.Width > 0; });
    if (!columns.empty() && automatic) {
      d.even = true;
    } else if (d.asked.FitHeadings && Surface != nullptr && !columns.empty()) {
      fitTableHeadings(*Surface, columns, d.fontSize, d.asked.CellPadding, Palette);
    }
    d.lead = d.asked.Checkboxes && d.state->Selection != nullptr ? 1 : 0;
    if (d.lead == 1) {
      columns.insert(columns.begin(), style::TableColumn{.Width = kLeadWidth, .Alignment = 1});
    }
    // The titles of every column, the lead column's (empty) first.
    d.titles.resize(columns.size());
    for (size_t k = 0; k < columns.size(); ++k) d.titles[k] = columns[k].Title;
  }
}

// Asks for the full height of all rows, unscrolled: 1000 rows of 24 under a 30 high header ask for
// 24030. Automatic columns add no width.
void Frame::measureTable(Node& node) {
  Widgets& w = WidgetsOf(*this);
  const auto aux = static_cast<size_t>(TextOf(node).Aux);
  if (aux >= w.tables.size()) return;
  const TableDecl& d = w.tables[aux];
  float width = 0;
  for (const style::TableColumn& c : d.asked.Columns) width += std::max(c.Width, 0.0f);
  const gfx::Metrics& m = Palette.Metrics;
  WorkOf(IndexOf(node)).Pref = {width,
                                d.headerHeight(m) + static_cast<float>(d.rows) * d.rowHeight(m)};
}

// ---- Paint ----

void Frame::paintTable(Node& node) {
  // The order of the steps carries the logic: widths before overflow, overflow before the scroll
  // range, reveal before the clamps, and all geometry before recordTableCells and the painting
  // that reads it.
  Widgets& w = WidgetsOf(*this);
  const auto aux = static_cast<size_t>(TextOf(node).Aux);
  if (aux >= w.tables.size()) return;
  TableDecl& d = w.tables[aux];
  TableState& s = *d.state;
  const gfx::Metrics& m = Palette.Metrics;
  const int32_t self = IndexOf(node);
  tablePaint p;
  p.d = &d;
  p.r = node.Rect;
  const gfx::Rect r = p.r;
  p.h = d.rowHeight(m);
  p.header = d.headerHeight(m);
  p.body = {r.X, r.Y + p.header, r.Width, std::max(r.Height - p.header, 0.0f)};
  const float contentHeight = static_cast<float>(d.rows) * p.h;
  const float gutter = std::max(d.asked.ScrollbarGutter, 0.0f);
  auto& columns = d.asked.Columns;
  const int count = static_cast<int>(columns.size());

  // Automatic columns share the width the lead column leaves; the last
  // takes the rest.
  if (d.even && count > d.lead) {
    float leading = 0;
    for (int k = 0; k < d.lead; ++k) leading += columns[static_cast<size_t>(k)].Width;
    // At 800 wide with a lead of 40, three columns get floor(760 / 3) = 253 each, except that the
    // last stays at 0 and so also absorbs rounding and the scrollbar gutter.
    const float share = std::floor((r.Width - leading) / static_cast<float>(count - d.lead));
    for (int k = d.lead; k < count - 1; ++k) columns[static_cast<size_t>(k)].Width = share;
  }
  float total = 0;
  for (const style::TableColumn& c : columns) total += std::max(c.Width, 0.0f);
  const bool lastAutomatic = count == 0 || columns.back().Width <= 0;
  p.outer = scrollAncestor(*this, self);

  p.overflow = contentHeight > p.body.Height + 0.5f;
  p.visible = p.overflow ? r.Width - std::min(gutter, r.Width) : r.Width;
  p.sideways = p.outer < 0 && !lastAutomatic && total > p.visible + 0.5f;
  if (p.sideways) p.body.Height -= std::min(gutter, p.body.Height);
  p.contentWidth = lastAutomatic || total <= p.visible ? p.visible : total;

  // Added before the return for a missing surface, so keys and the wheel reach a table that
  // painted nothing.
  if (page != nullptr) {
    page->tables.push_back(
        {&s, r, p.overflow, p.sideways, self, d.asked.Scrollbar, d.asked.HorizontalScrollbar});
  }

  ScrollState& sc = s.Scroll;
  sc.sideways = p.sideways;
  sc.Content = contentHeight;
  sc.Viewport = p.overflow ? p.body.Height : std::min(p.body.Height, contentHeight);
  sc.ContentWidth = p.contentWidth;
  sc.ViewportWidth = p.visible;
  if (!p.sideways) sc.OffsetX = 0;
  s.rows = d.rows;
  s.scope = d.asked.Rows;
  s.checkboxes = d.lead > 0;

  if (s.reveal) revealSelected(*this, p);

  // A stored offset can lie past the end once rows were removed, and a reveal starts from it, so
  // the limits are applied after both.
  sc.Offset = std::clamp(sc.Offset, 0.0f, sc.Max());
  sc.OffsetX = std::clamp(sc.OffsetX, 0.0f, sc.MaxX());
  const float offsetY = p.overflow ? std::round(sc.Offset) : 0;
  const float offsetX = p.sideways ? std::round(sc.OffsetX) : 0;
  p.contentLeft = r.X - offsetX;
  p.rowsTop = p.body.Y - offsetY;

  // Frozen leading columns (with the lead column when one is frozen), cut
  // before the first automatic column.
  if (p.sideways) {
    const int frozen = std::max(d.asked.FrozenColumns, 0);
    // Freezing 2 columns beside a lead column freezes 3; freezing 0 leaves the lead column
    // scrolling too.
    int n = std::min(frozen + std::min(frozen, d.lead), count);
    for (int k = 0; k < n; ++k) {
      if (columns[static_cast<size_t>(k)].Width <= 0) {
        n = k;
        break;
      }
    }
    float width = 0;
    for (int k = 0; k < n; ++k) width += columns[static_cast<size_t>(k)].Width;
    // A strip as wide as the visible part would leave nothing to scroll, so then no column is
    // frozen.
    if (width > 0 && width < p.visible) {
      p.frozenCount = n;
      p.frozen = width;
    }
  }

  // The band of the body that shows, and where a header sticks.
  float top = p.body.Y, bottom = p.body.Y + p.body.Height;
  float stickyLimit = bounds.Y;
  for (int32_t a = node.Parent; a >= 0; a = Nodes[static_cast<size_t>(a)].Parent) {
    const Node& an = Nodes[static_cast<size_t>(a)];
    if (!(an.Flags & kFlagClip)) continue;
    top = std::max(top, an.Rect.Y);
    bottom = std::min(bottom, an.Rect.Y + an.Rect.Height);
    stickyLimit = std::max(stickyLimit, an.Rect.Y);
  }
  bool sticky = false;
  float headerTop = r.Y;
  if (!p.overflow && p.header > 0 && r.Y < stickyLimit) {
    sticky = true;
    // The header stops at the table's bottom. Take height 400, header 30 and limit 0: at a table
    // top of -50 it sits at min(0, 320) = 0, at -390 at min(0, -20) = -20 and so slides out with
    // the last rows.
    headerTop = std::min(stickyLimit, r.Y + r.Height - p.header);
    top = std::max(top, headerTop + p.header);
  }
  s.headerHeight = p.header;
  s.headerY = headerTop;

  int first = 0, end = 0;
  if (p.h > 0) {
    s.page = std::max(static_cast<int>(std::floor((bottom - top) / p.h)), 1);
    if (bottom > top && d.rows > 0) {
      // With rows of 20, a scroll of 50 and a band of 100, first is floor(2.5) = 2 and end is
      // ceil(7.5) = 8, so rows partly in view at both ends are painted.
      first = std::clamp(static_cast<int>(std::floor((top - p.rowsTop) / p.h)), 0, d.rows);
      end = std::min(d.rows,
                     std::max(static_cast<int>(std::ceil((bottom - p.rowsTop) / p.h)), first));
    }
  } else {
    s.page = 1;
  }
  s.rowFirst = first;
  s.rowEnd = end;

  recordTableCells(*this, p);

  const bool clipHeader = p.sideways && p.frozenCount == 0;
  // A header that stays in place while rows move beneath it is painted after them instead, further
  // down.
  if (!p.overflow && !sticky) paintTableHeader(*this, p, clipHeader, headerTop);

  gfx::Canvas* const canvas = Surface;
  if (canvas == nullptr) {
    if (p.overflow || p.sideways) {
      paintTableScrollbars(d, r, p.body, {p.contentWidth, contentHeight}, {offsetX, offsetY},
                           p.frozen);
    }
    return;
  }
  gfx::HitOptions hit;
  hit.MultiSelectable = s.Selection != nullptr;
  canvas->ContainerWithOptions(gfx::Role::kListbox, TextOf(node).Label, p.body, hit);
  const gfx::Mark mark = canvas->Mark();

  if (first < end) {
    const float rowsAt = p.rowsTop + static_cast<float>(first) * p.h;
    float rowsHeight = static_cast<float>(end - first) * p.h;
    if (r.Y + r.Height > rowsAt + rowsHeight) rowsHeight += 1;
    const float bodyBottom = p.body.Y + p.body.Height;
    const bool clipRows = p.overflow || p.sideways || sticky;
    if (clipRows) {
      const float below = sticky ? headerTop + p.header : p.body.Y;
      canvas->Clip({p.body.X, below, p.body.Width, std::max(bodyBottom - below, 0.0f)});
    }
    const bool split = p.frozenCount > 0;
    if (split) {
      canvas->Clip(
          {p.body.X + p.frozen, p.body.Y, std::max(p.visible - p.frozen, 0.0f), p.body.Height});
    }
    tableGeometry g = geometryOf(p, rowsAt, rowsHeight);
    g.Offset = {offsetX, offsetY};
    paintTableRows(d, first, end, mark, g);
    // The strip paints the same rows again at the unscrolled left edge, over a fresh background;
    // FrozenStrip tells the hook which of the two passes it is in.
    if (split) {
      canvas->Unclip();
      const gfx::Rect strip{p.body.X, p.body.Y, p.frozen, p.body.Height};
      canvas->Clip(strip);
      canvas->Fill(strip, Palette.Background);
      g.Left = r.X;
      g.FrozenStrip = true;
      paintTableRows(d, first, end, mark, g);
      canvas->Unclip();
    }
    if (clipRows) canvas->Unclip();
    if (split) {
      const float from = std::max(rowsAt, p.body.Y);
      const float to = std::min(rowsAt + rowsHeight, bodyBottom);
      canvas->Fill({r.X + p.frozen - 2, from, 2, std::max(to - from, 0.0f)}, Palette.Border);
    }
    const int chosen = s.choice.Selected();
    const gfx::ID preferred = chosen >= first && chosen < end ? d.asked.Rows.At(chosen) : gfx::ID{};
    s.tabRows.clear();
    canvas->OneTabStop(preferred, s.tabRows, mark);
  }

  if (p.overflow || sticky) {
    if (p.header > 0) canvas->Fill({r.X, headerTop, p.visible, p.header}, Palette.Background);
    paintTableHeader(*this, p, clipHeader, headerTop);
  }
  if (p.overflow || p.sideways) {
    paintTableScrollbars(d, r, p.body, {p.contentWidth, contentHeight}, {offsetX, offsetY},
                         p.frozen);
  }
}

// ---- Keys ----

std::pair<bool, gfx::EventResult> TableState::key(const gfx::KeyEvent& e) {
  using gfx::Key;
  using gfx::Modifiers;
  // Only a row of this table that existed at the last paint is accepted; a key aimed elsewhere is
  // returned unhandled, which lets tableKey try the next table.
  const auto [row, ok] = e.Target.In(scope);
  if (!ok || row >= rows) return {false, {}};
  const int i = static_cast<int>(row);
  const choiceRows view{rows, Selection, nullptr, nullptr};
  const auto focusRow = [this](int t) {
    reveal = true;
    gfx::EventResult r = handledRepaint();
    r.Focus = scope.At(t);
    r.FocusVisible = true;
    return r;
  };
  if (Selection != nullptr && e.Modifiers == Modifiers::kControl && isA(e.Text)) {
    return {choice.selectAll(view), handledRepaint()};
  }
  // Space toggles with Control, or alone when there are check boxes. Alone without them it is
  // swallowed with no change; with other modifiers it is left to others.
  if (e.Key == Key::kSpace && Selection != nullptr) {
    if ((checkboxes && e.Modifiers == Modifiers::kNone) || e.Modifiers == Modifiers::kControl) {
      return {choice.toggle(view, i), focusRow(i)};
    }
    if (e.Modifiers != Modifiers::kNone) return {false, {}};
    return {false, handledRepaint()};  // a bare Space without check boxes
  }
  // Plain is 1, Shift 2, Control 3 and only with a Selection. Anything else, Control+Shift
  // included, stays 0 and is left to others.
  int kind = 0;
  if (e.Modifiers == Modifiers::kNone) kind = 1;
  if (e.Modifiers == Modifiers::kShift) kind = 2;
  if (e.Modifiers == Modifiers::kControl && Selection != nullptr) kind = 3;
  if (kind == 0) return {false, {}};
  // One row less than a page, so a row of the old page stays in view: with page 10, Page Down
  // takes row 3 to 12.
  const int step = std::max(page - 1, 1);
  int t = 0;
  switch (e.Key) {
    case Key::kUp:
      t = i - 1;
      break;
    case Key::kDown:
      t = i + 1;
      break;
    case Key::kHome:
      t = 0;
      break;
    case Key::kEnd:
      t = rows - 1;
      break;
    case Key::kPageUp:
      t = i - step;
      break;
    case Key::kPageDown:
      t = i + step;
      break;
    default:
      return {false, {}};
  }
  // rows is at least 1 here, since row was below it, so the range is not empty. Up on row 0 stays
  // at 0 and still counts as handled.
  t = std::clamp(t, 0, rows - 1);
  return {choice.move(view, kind, t), focusRow(t)};
}

Taken Page::tableKey(const gfx::KeyEvent& e) {
  if (e.Release) return {{}, false};
  for (const tableRoute& t : tables) {
    auto [changed, r] = t.state->key(e);
    if (!r.Handled) continue;
    if (changed) {
      t.state->changed = true;
      t.state->changedAt = epoch + 1;
    }
    return {r, true};
  }
  return {{}, false};
}

Taken Page::tableType(const gfx::KeyEvent& e) {
  if (e.Modifiers != gfx::Modifiers::kControl || !isA(e.Text)) return {{}, false};
  return tableKey(e);
}

// ---- Wheel ----

Taken Page::tableWheel(const gfx::ScrollEvent& e, int32_t panel, bool scrolled) {
  const Frame* f = View.Frame.get();
  // Later tables were painted later, so the search runs backwards and the last painted one under
  // the pointer is asked first.
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
    const tableRoute& t = *it;
    if (!(t.Scrolls || t.sideways) || !insideRect(t.bounds, e.X, e.Y)) continue;
    if (panel >= 0 && (f == nullptr || !inTree(*f, t.root, panel))) continue;
    ScrollState& s = t.state->Scroll;
    const auto [dx, dy] = s.wheelSteps(e);
    constexpr float kSlack = 0.01f;
    // A table already at its end in the wheel's direction passes the event on; with Max() 200, an
    // offset of 199.995 counts as the end. One axis that can still move is enough to take it.
    const bool takes = (dy > 0 && s.Offset < s.Max() - kSlack) || (dy < 0 && s.Offset > kSlack) ||
                       (dx > 0 && s.OffsetX < s.MaxX() - kSlack) || (dx < 0 && s.OffsetX > kSlack);
    if (!takes) continue;
    gfx::EventResult r = s.Wheel(e);
    if (scrolled) r.Repaint = true;
    return {r, true};
  }
  return {{}, false};
}

}  // namespace nodra::base
