// Tables: column widths (shared, fitted, frozen), sideways scrolling and the
// gutter, the rows handed to the row painter, keys and the row choice, the
// reveal under a sticky header, the wheel, and what a table keeps without
// any painter hook, through a headless window on the manual clock.
#include "nodra/base/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "nodra/base/scroll_testing.h"
#include "nodra/gfx/canvas.h"

namespace nodra::base {
namespace {

using gfx::Key;
using gfx::Modifiers;
using style::TableColumn;

// Row i has the id kRows.At(i), so a test can aim a key at a row, or pick the row hits out of the
// canvas, by this scope alone.
constexpr gfx::Scope kRows{901};

// A width of 0 makes an automatic column. The title takes the count before the push, so the
// columns are called T0, T1 and so on.
std::vector<TableColumn> Columns(std::initializer_list<float> widths) {
  std::vector<TableColumn> out;
  for (const float w : widths)
    out.push_back({.Width = w, .Title = "T" + std::to_string(out.size())});
  return out;
}

// One call of the row painter.
struct rowsCall {
  // end is exclusive: rows 1 to 11 arrive as first 1, end 12.
  int first = 0, end = 0;
  tableGeometry g;
};

// A page declaring one table (in a scroll area when outer is set) of rows
// of 20 px under a 20 px header; the row painter records its calls and
// gives every painted row a hit region, as a real one would.
class TableTest : public PaneWindowTest {
 protected:
  TableTest() {
    // The painter and measurer hand straight over to the widget's own, so the tests see what the
    // table itself paints and measures.
    SetControlPainter(Kind::kTable, [](Frame& f, Node& n, gfx::Rect) { f.PaintWidget(&n); });
    SetControlMeasurer(Kind::kTable, [](Frame& f, Node& n) { f.MeasureWidget(&n); });
    asked.Rows = kRows;
    asked.RowHeight = 20;
    // Read through the fixture when the table asks, so a test may set rows after construction and
    // the next pass takes the new count.
    asked.Source.Len = [this] { return rows; };
  }
  // Called before OpenTable by the tests that look at calls or body; the last test leaves it out
  // on purpose.
  void Hooks() {
    PaintTableRowsHook = [this](Frame& f, const TableDecl& d, int32_t first, int32_t end,
                                const gfx::Mark&, const tableGeometry& g) {
      calls.push_back({first, end, g});
      // With frozen columns the same rows are painted a second time as a strip. Returning here
      // keeps it at one hit region for a row.
      if (g.FrozenStrip) return;
      for (int i = first; i < end; ++i) {
        // g.Top is the top of row first, not of row 0, hence i - first. With the body scrolled by
        // 35, row 1 is first and its top is at 5.
        f.Surface->HitWithOptions(
            d.asked.Rows.At(i),
            {g.Left, g.Top + static_cast<float>(i - first) * g.RowHeight, g.Width, g.RowHeight},
            "row", {});
      }
    };
    // Keeps just the body rectangle. A test that empties body beforehand can tell from it whether
    // bars were asked for at all.
    PaintTableScrollbarsHook = [this](Frame&, const TableDecl&, gfx::Rect, gfx::Rect b, gfx::Size,
                                      gfx::Point, float) { body = b; };
  }
  // A window of width x 300; a table height of 0 takes the table's own.
  void OpenTable(int64_t width, float height) {
    // Kept in the fixture because the declaration reads it anew at each pass: a test can change
    // the height and redraw without opening another window.
    tableHeight = height;
    declare = [this, width](Ctx& ctx) {
      // Leaves calls holding the latest pass alone, so its size tells how often that pass called
      // the row painter.
      calls.clear();
      const auto table = [&] {
        const Box b = Table(*ctx.f, asked, &state);
        if (tableHeight > 0) b.Height(tableHeight);
        // Taken again at each pass, since putting the table into a scroll area may change its
        // place among the nodes.
        node = b.GetI();
      };
      // Also read at each pass, so a test can move the table into an area between two redraws.
      if (outer) {
        const Box area = Scroll(ctx).Size(static_cast<float>(width), 200);
        areaNode = area.GetI();
        area.Children(table);
      } else {
        table();
      }
    };
    Open(width, 300);
  }
  // Gives the key to the page with the row as its target, whatever has the focus, then redraws.
  // The result is the one from before that redraw; state and selection are read after it.
  gfx::EventResult Press(Key key, int row, Modifiers mods = Modifiers::kNone,
                         std::string text = {}) {
    gfx::KeyEvent e;
    e.Key = key;
    e.Modifiers = mods;
    e.Target = kRows.At(row);
    e.Text = std::move(text);
    const gfx::EventResult r = page_->onKey(e);
    Redraw();
    return r;
  }
  gfx::Rect Rect() { return F().At(node).Rect; }
  // Needs a pass with outer set: until then areaNode is -1.
  ScrollState& Outer() { return *F().ExtraOf(F().At(areaNode)).scrollState; }

  TableSpec asked;
  TableState state;
  // Takes part once a test points state.Selection at it; until then the table has a choice but no
  // selection.
  Selection selection;
  int rows = 10;
  bool outer = false;
  float tableHeight = 0;
  int32_t node = -1, areaNode = -1;
  std::vector<rowsCall> calls;
  gfx::Rect body;
};

// ---- Widths ----

TEST_F(TableTest, AutomaticColumnsShareTheWidthTheLeadColumnLeaves) {
  // lefts holds the columns' left edges and then the right edge of the last. Shares are cut to
  // whole pixels and the last column takes the rest: 401 / 3 gives 133, 133 and 135; behind the
  // check boxes 361 / 3 gives 120, 120 and 121.
  struct Case {
    const char* name;
    bool checkboxes;
    std::vector<float> lefts;
  } cases[] = {
      {"three columns share 401", false, {0, 133, 266, 401}},
      {"the check-box column takes 40 first", true, {0, 40, 160, 280, 401}},
  };
  state.Selection = &selection;
  asked.Columns = Columns({0, 0, 0});
  OpenTable(401, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked.Checkboxes = c.checkboxes;
    Redraw();
    EXPECT_EQ(state.cellLefts, c.lefts);
    EXPECT_EQ(state.lead, c.checkboxes ? 1 : 0);
    // One edge more than there are titles. The lead column counts as well: with check boxes there
    // are five edges and four titles.
    EXPECT_EQ(WidgetsOf(F()).tables[0].titles.size(), c.lefts.size() - 1);
  }
}

TEST_F(TableTest, MeasuresItsColumnsAndRows) {
  asked.Columns = Columns({100, 200});
  rows = 5;
  declare = [this](Ctx& ctx) {
    // Inside a Row the table gets the width it measures, 100 + 200, rather than the window's 600.
    Row(ctx).Children([&] { node = Table(*ctx.f, asked, &state).GetI(); });
  };
  Open(600, 400);
  EXPECT_FLOAT_EQ(Rect().Width, 300);
  EXPECT_FLOAT_EQ(Rect().Height, 20 + 5 * 20);
}

TEST(TableHeadings, TitledFixedColumnsWidenToTheirTitles) {
  gfx::Canvas canvas;
  gfx::Theme theme;
  theme.Metrics.FontSizeM = 14;
  theme.Metrics.GapItem = 8;
  // Measured with the size set in the theme above and rounded up, so the expected widths hold for
  // whatever font is in use.
  const float title = std::ceil(canvas.TextWidthWeight("Quantity", 14, 0.15f));
  // Makes sure the title really is wider than the declared 10; otherwise the widening cases would
  // prove little.
  ASSERT_GT(title, 20);
  struct Case {
    const char* name;
    TableColumn column;
    float want;
  } cases[] = {
      {"start-aligned counts its insets",
       {.Width = 10, .Title = "Quantity", .Inset = 4, .EndInset = 2},
       title + 16 + 6},
      {"negative insets count as 0", {.Width = 10, .Title = "Quantity", .Inset = -9}, title + 16},
      {"centred ignores its insets",
       {.Width = 10, .Title = "Quantity", .Alignment = 1, .Inset = 4, .EndInset = 2},
       title + 16},
      {"a wide column stays", {.Width = 500, .Title = "Quantity"}, 500},
      {"automatic columns are left alone", {.Width = 0, .Title = "Quantity"}, 0},
      {"untitled columns are left alone", {.Width = 10}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fit writes the new width into the column it is given, so it works on a copy.
    TableColumn column = c.column;
    fitTableHeadings(canvas, {&column, 1}, 0, 0, theme);
    EXPECT_FLOAT_EQ(column.Width, c.want);
  }
}

TEST_F(TableTest, FittedHeadingsWidenTheDeclaredColumnsBehindTheLeadColumn) {
  asked.Columns = {{.Width = 10, .Title = "Quantity"}, {.Width = 100, .Title = "T"}};
  asked.FitHeadings = true;
  state.Selection = &selection;
  OpenTable(600, 0);
  gfx::Canvas canvas;
  // The expected width comes from the same fit run on a copy, with the window's theme, so what is
  // tested here is where the table puts that width.
  std::vector<TableColumn> fitted = asked.Columns;
  fitTableHeadings(canvas, fitted, 0, 0, F().Palette);
  const float w = fitted[0].Width;
  ASSERT_GT(w, 10);
  ASSERT_FLOAT_EQ(fitted[1].Width, 100);
  // Check boxes go on and off again: the widened column must move behind the lead column and back
  // without its width landing on a neighbour.
  for (const bool checkboxes : {false, true, false}) {
    SCOPED_TRACE(checkboxes);
    asked.Checkboxes = checkboxes;
    // Twice: a pass fits the columns as declared, not the last pass's.
    Redraw();
    Redraw();
    // The 40 is the lead column. It shifts the edges and leaves the fitted widths w and 100 as
    // they are.
    const std::vector<float> want =
        checkboxes ? std::vector<float>{0, 40, 40 + w, 40 + w + 100}
                   : std::vector<float>{0, w, w + 100};
    EXPECT_EQ(state.cellLefts, want);
    EXPECT_FLOAT_EQ(asked.Columns[0].Width, 10) << "the application's columns stay as declared";
  }
}

// ---- Sideways scrolling and frozen columns ----

TEST_F(TableTest, AFixedLastColumnScrollsSidewaysUnlessInAScrollArea) {
  Hooks();
  // 700 of columns in a width of 400 leaves 300 to scroll, so the offset of 30 below is within
  // range.
  asked.Columns = Columns({100, 600});
  asked.ScrollbarGutter = 10;
  rows = 5;
  for (const bool inArea : {false, true}) {
    SCOPED_TRACE(inArea ? "in a scroll area" : "on its own");
    outer = inArea;
    // Emptied so that a rectangle left from the round before cannot pass for one reported in this
    // round.
    body = {};
    // Set before both rounds: on its own the table keeps the 30, in the area it has to put it back
    // to 0.
    state.Scroll.OffsetX = 30;
    // The first round opens the window, as node is still -1; the second redraws it with outer
    // switched.
    if (node < 0) {
      OpenTable(400, 180);
    } else {
      Redraw();
    }
    ASSERT_EQ(page_->tables.size(), 1u);
    EXPECT_EQ(page_->tables[0].sideways, !inArea);
    EXPECT_EQ(state.Scroll.sideways, !inArea);
    EXPECT_FLOAT_EQ(state.Scroll.ContentWidth, 700);
    if (inArea) {
      EXPECT_FLOAT_EQ(state.Scroll.OffsetX, 0);  // nothing scrolls sideways
      EXPECT_EQ(body, gfx::Rect{});              // nor are bars asked for
    } else {
      // The gutter comes off the body's height.
      EXPECT_EQ(body, (gfx::Rect{0, 20, 400, 160 - 10}));
      EXPECT_FLOAT_EQ(state.cellLefts[1], 100 - 30);
    }
  }
}

TEST_F(TableTest, FrozenColumnsStayPutWhileTheRestScrolls) {
  Hooks();
  struct Case {
    const char* name;
    std::vector<TableColumn> columns;
    int frozen;
    bool checkboxes;
    std::vector<float> lefts;
    float frozenWidth;
  } cases[] = {
      {"one frozen column and the check boxes",
       Columns({100, 100, 600}),
       1,
       true,
       {0, 40, 140 - 50, 240 - 50, 840 - 50},
       140},
      {"a frozen column after an automatic one does not freeze",
       Columns({0, 100, 600}),
       2,
       false,
       {-50, 700 - 50},
       0},
  };
  // In the first case the 40 of the check boxes freezes along with the column of 100, which makes
  // the frozen width 140. The next column starts at 140 - 50 = 90, so part of it lies under the
  // strip.
  state.Selection = &selection;
  rows = 5;
  OpenTable(400, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked.Columns = c.columns;
    asked.FrozenColumns = c.frozen;
    asked.Checkboxes = c.checkboxes;
    state.Scroll.OffsetX = 50;
    Redraw();
    EXPECT_EQ(state.cellLefts, c.lefts);
    // Frozen columns cost a second call for the strip, which comes after the scrolled rows so that
    // it covers them.
    ASSERT_EQ(calls.size(), c.frozenWidth > 0 ? 2u : 1u);
    EXPECT_FLOAT_EQ(calls[0].g.Left, -50);
    EXPECT_FLOAT_EQ(calls[0].g.Frozen, c.frozenWidth);
    EXPECT_FLOAT_EQ(calls[0].g.Height, 5 * 20 + 1);  // the table goes on below its rows
    if (calls.size() == 2) {
      EXPECT_TRUE(calls[1].g.FrozenStrip);
      EXPECT_FLOAT_EQ(calls[1].g.Left, 0);  // unscrolled
    }
  }
}

// ---- Rows painted ----

TEST_F(TableTest, PaintsOnlyTheRowsInViewAndKeepsOneTabStop) {
  Hooks();
  asked.Columns = Columns({0});
  rows = 100;
  OpenTable(300, 220);       // a body of 200: ten rows
  // The body shows 35 to 235 of the rows. Row 0 ends at 20 and is out; row 11 spans 220 to 240 and
  // is still partly in, so the painted range is 1 to 12.
  state.Scroll.Offset = 35;  // row 1 is cut at the top
  state.choice.set(5);
  Redraw();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, 1);
  EXPECT_EQ(calls[0].end, 12);
  // The header's 20, less the offset of 35, plus the 20 of the skipped row 0: row 1 starts at 5,
  // partly under the header.
  EXPECT_FLOAT_EQ(calls[0].g.Top, 20 - 35 + 20);
  EXPECT_FLOAT_EQ(calls[0].g.Height, 11 * 20);
  // A page counts the whole rows that fit, 200 / 20, though eleven rows are painted.
  EXPECT_EQ(state.page, 10);
  EXPECT_EQ(state.tabRows.size(), 11u);
  int stops = 0;
  for (const gfx::Hit& h : F().Canvas()->Hits()) {
    // The hook asks for hits without any options, so the SkipTab on the other painted rows does
    // not come from it.
    if (h.ID.scope != kRows || h.SkipTab) continue;
    ++stops;
    EXPECT_EQ(h.ID, kRows.At(5));
  }
  EXPECT_EQ(stops, 1);
}

// ---- Keys ----

TEST_F(TableTest, KeysMoveChooseAndToggleRows) {
  rows = 30;
  asked.Columns = Columns({0});
  // selection false takes the Selection away from the table. With one, each case starts from key 3
  // chosen, whatever from is: that is why control+space on row 5 ends with 3 and 5, and a toggle
  // on row 3 with nothing.
  struct Case {
    const char* name;
    bool checkboxes, selection;
    int from;
    Key key;
    Modifiers mods;
    std::string text;
    bool handled;
    int cursor;               // after the key; -1 none
    std::vector<int> chosen;  // keys in the Selection after the key
  } cases[] = {
      {"down", false, true, 3, Key::kDown, Modifiers::kNone, "", true, 4, {4}},
      {"up at the first row stays", false, true, 0, Key::kUp, Modifiers::kNone, "", true, 0, {0}},
      {"end", false, true, 3, Key::kEnd, Modifiers::kNone, "", true, 29, {29}},
      {"home", false, true, 3, Key::kHome, Modifiers::kNone, "", true, 0, {0}},
      {"page down moves a page less one",
       false,
       true,
       3,
       Key::kPageDown,
       Modifiers::kNone,
       "",
       true,
       12,
       {12}},
      {"shift extends", false, true, 3, Key::kDown, Modifiers::kShift, "", true, 4, {3, 4}},
      {"control moves the cursor only",
       false,
       true,
       3,
       Key::kDown,
       Modifiers::kControl,
       "",
       true,
       4,
       {3}},
      {"control without a selection is no move",
       false,
       false,
       3,
       Key::kDown,
       Modifiers::kControl,
       "",
       false,
       3,
       {}},
      {"alt is no move", false, true, 3, Key::kDown, Modifiers::kAlt, "", false, 3, {3}},
      {"left is not a table key", false, true, 3, Key::kLeft, Modifiers::kNone, "", false, 3, {3}},
      {"control+A chooses every row",
       false,
       true,
       3,
       Key::kNone,
       Modifiers::kControl,
       "A",
       true,
       3,
       {}},
      {"space with check boxes toggles",
       true,
       true,
       3,
       Key::kSpace,
       Modifiers::kNone,
       "",
       true,
       3,
       {}},
      {"control+space toggles",
       false,
       true,
       5,
       Key::kSpace,
       Modifiers::kControl,
       "",
       true,
       5,
       {3, 5}},
      {"shift+space is not handled",
       true,
       true,
       3,
       Key::kSpace,
       Modifiers::kShift,
       "",
       false,
       3,
       {3}},
      {"a bare space without check boxes is swallowed",
       false,
       true,
       3,
       Key::kSpace,
       Modifiers::kNone,
       "",
       true,
       3,
       {3}},
  };
  OpenTable(300, 220);  // ten rows show
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked.Checkboxes = c.checkboxes;
    state.Selection = c.selection ? &selection : nullptr;
    selection.Clear();
    if (c.selection) selection.Add(3);
    // Drops what the previous case left in the choice before the cursor is placed, so that shift
    // extends from this case's row.
    state.choice = {};
    state.choice.set(c.from);
    // The table has to be declared with this case's check boxes and selection before the key
    // arrives.
    Redraw();
    const gfx::EventResult r = Press(c.key, c.from, c.mods, c.text);
    EXPECT_EQ(r.Handled, c.handled);
    EXPECT_EQ(state.choice.Selected(), c.cursor);
    std::vector<int> keys(selection.keys.begin(), selection.keys.end());
    // Sorted so that the comparison does not hang on the order in which the Selection gives its
    // keys.
    std::sort(keys.begin(), keys.end());
    std::vector<int> want = c.chosen;
    // The case leaves chosen empty; the full list of 30 keys is filled in here.
    if (c.text == "A") {
      for (int k = 0; k < rows; ++k) want.push_back(k);
    }
    if (!c.selection) want.clear();
    EXPECT_EQ(keys, want);
    // The focus is shown exactly when the result moves it to a row; a key that is refused or
    // swallowed without a move does neither.
    EXPECT_EQ(r.FocusVisible, r.Focus.scope == kRows);
  }
}

TEST_F(TableTest, PageDownMovesAPageLessOneAndAtLeastOne) {
  rows = 100;
  asked.Columns = Columns({0});
  OpenTable(300, 50);
  // At a height of 50 the body of 30 holds one whole row; a page less one would be 0, so the step
  // is raised to 1. At 220 the page is 10 and the step 9.
  for (const auto& [height, page, to] : {std::tuple{50.0f, 1, 1}, {220.0f, 10, 9}}) {
    SCOPED_TRACE(page);
    tableHeight = height;
    // The page size is worked out while the table is laid out, so the new height needs a pass
    // before the key.
    Redraw();
    EXPECT_EQ(state.page, page);
    state.choice.set(0);
    const gfx::EventResult r = Press(Key::kPageDown, 0);
    EXPECT_EQ(r.Focus, kRows.At(to));
    EXPECT_EQ(state.choice.Selected(), to);
  }
}

TEST_F(TableTest, KeysReachOnlyRowsOfPaintedTables) {
  rows = 5;
  asked.Columns = Columns({0});
  state.Selection = &selection;
  OpenTable(300, 0);
  state.choice.set(2);
  for (const auto& [name, target] :
       {std::pair{"a row past the end", kRows.At(5)}, {"another scope", gfx::Scope{902}.At(1)}}) {
    SCOPED_TRACE(name);
    gfx::KeyEvent e;
    e.Key = Key::kDown;
    e.Target = target;
    EXPECT_FALSE(page_->onKey(e).Handled);
  }
  // Aimed at a valid row, so that Release is the one reason left for refusing it.
  gfx::KeyEvent release;
  release.Key = Key::kDown;
  release.Target = kRows.At(2);
  release.Release = true;
  EXPECT_FALSE(page_->onKey(release).Handled);
  EXPECT_EQ(state.choice.Selected(), 2);
}

TEST_F(TableTest, AChangedChoiceShowsForOnePass) {
  rows = 5;
  asked.Columns = Columns({0});
  state.Selection = &selection;
  OpenTable(300, 0);
  gfx::KeyEvent e;
  // No key code, just the text, and in lower case: the table of keys above uses a capital A.
  e.Modifiers = Modifiers::kControl;
  e.Text = "a";
  e.Target = kRows.At(0);
  // Control+A comes through the type route as a shortcut too.
  EXPECT_TRUE(page_->onShortcut(e).Handled);
  EXPECT_EQ(selection.Len(), 5);
  Redraw();
  // The change made between two passes is reported during the first pass after it and gone by the
  // next.
  EXPECT_TRUE(state.Changed());
  Redraw();
  EXPECT_FALSE(state.Changed());
  // Choosing every row again changes nothing.
  EXPECT_TRUE(page_->onShortcut(e).Handled);
  Redraw();
  EXPECT_FALSE(state.Changed());
}

// ---- Reveal ----

TEST_F(TableTest, ARevealedRowInAScrollAreaStaysBelowTheStickyHeader) {
  outer = true;
  rows = 50;
  asked.Columns = Columns({0});
  OpenTable(300, 0);  // the table is 1020 high in an area of 200
  // The area now shows 300 to 500 of the table. Row 11 spans 240 to 260 and so lies above the
  // view, with row 10 above it at 220.
  Outer().Offset = 300;
  state.choice.set(11);
  Redraw();
  EXPECT_FLOAT_EQ(state.headerY, 0);  // stuck to the area's top
  Press(Key::kUp, 11);                // row 10 lies above the header
  Redraw();
  // Row 10 starts at 220, and the stuck header covers the top 20 of the area. An offset of 220
  // would hide the row under it, so the reveal goes on to 200.
  EXPECT_FLOAT_EQ(Outer().Offset, 200);
  EXPECT_FLOAT_EQ(state.cellTop + 10 * 20, 20);  // right below the header

  Press(Key::kEnd, 10);  // row 49 lies below the area
  Redraw();
  // Revealed from below, the bottom of the last row meets the area's bottom edge at 200; the
  // header plays no part there.
  EXPECT_FLOAT_EQ(state.cellTop + 50 * 20, 200);
}

// ---- Wheel ----

TEST_F(TableTest, TheWheelScrollsATableUntilItsEnd) {
  rows = 50;
  asked.Columns = Columns({0});
  asked.Scrollbar = gfx::Scope{903}.At(0);
  OpenTable(300, 220);
  EXPECT_FALSE(page_->RouteWheel({.X = 100, .Y = 100, .DeltaY = -3}).Handled);  // at the top
  EXPECT_TRUE(page_->RouteWheel({.X = 100, .Y = 100, .DeltaY = 3}).Handled);
  // A delta of 3 scrolls by 24: a small wheel step is raised, much as the text area's Wheel does.
  EXPECT_FLOAT_EQ(state.Scroll.Offset, 24);
  state.Scroll.Offset = 800;  // 1000 of rows in a body of 200
  EXPECT_FALSE(page_->RouteWheel({.X = 100, .Y = 100, .DeltaY = 3}).Handled);
  // There is room to scroll up from 800, so it is the place, 30 below the table's end, that leaves
  // the wheel unhandled.
  EXPECT_FALSE(page_->RouteWheel({.X = 100, .Y = 250, .DeltaY = -3}).Handled);  // below it
  // The pointer over the table makes its bar the hovered area.
  Pointer(gfx::PointerEventKind::kMove, 100, 100);
  EXPECT_EQ(page_->HoverArea(), asked.Scrollbar);
}

// ---- Without painter hooks ----

TEST_F(TableTest, WithoutHooksOnlyTheFillsArePaintedAndTheBookkeepingStays) {
  asked.Columns = Columns({100, 100, 600});
  asked.FrozenColumns = 1;
  rows = 50;
  OpenTable(400, 200);
  ASSERT_EQ(page_->tables.size(), 1u);
  EXPECT_TRUE(page_->tables[0].Scrolls);
  EXPECT_TRUE(page_->tables[0].sideways);
  // The header counts in neither number: 50 rows of 20 are 1000, and 200 less the header is 180.
  EXPECT_FLOAT_EQ(state.Scroll.Content, 1000);
  EXPECT_FLOAT_EQ(state.Scroll.Viewport, 180);
  EXPECT_EQ(state.cellLefts.size(), 4u);
  // Nine rows of 20 fill the 180 exactly at offset 0, so there is no cut row to add.
  EXPECT_EQ(state.rowEnd - state.rowFirst, 9);
  const gfx::Theme& t = F().Palette;
  std::vector<gfx::Rect> fills, dividers;
  for (const gfx::Rectangle& r : F().Canvas()->Rectangles()) {
    if (r.Color == t.Border) dividers.push_back(r.Bounds);
    // The window's own fill has the same colour and is told apart by its bounds.
    if (r.Color == t.Background && r.Bounds != F().Bounds()) fills.push_back(r.Bounds);
  }
  // The body's frozen strip, the header band and the header's frozen strip
  // (the window's own background aside).
  EXPECT_EQ(fills, (std::vector<gfx::Rect>{{0, 20, 100, 180}, {0, 0, 400, 20}, {0, 0, 100, 20}}));
  // The dividers are the last 2 px of the frozen strip, 98 to 100, once for the body and once for
  // the header. The body comes first, as it does among the fills, so the header is painted over
  // it.
  EXPECT_EQ(dividers, (std::vector<gfx::Rect>{{98, 20, 2, 180}, {98, 0, 2, 20}}));
}

}  // namespace
}  // namespace nodra::base
