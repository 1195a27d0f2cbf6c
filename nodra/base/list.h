// The virtualised list: n rows in a vertically scrolling area, of which each
// pass declares only those near the viewport, with spacers standing in for
// the rest. Row heights are learnt from layout (the measured outer height of
// every row laid out once), the others are estimated from their average, and
// the offset is corrected so that the row at the top stays put while
// estimates are replaced by measurements. The header row of the current
// section is pinned at the top. The list also owns its row choice (cursor,
// range and an optional multiple Selection), its keys, type-to-find and the
// sideways wheel of wide rows.
//
// Units: logical pixels as 32-bit floats, sums in double. Row indexes kept
// in 32-bit fields are stored as row + 1 so that 0 means none.
//
// Threading: the window's user-interface thread only, during a pass or an
// input event between passes. The state is owned by the application and
// must outlive the page's use of it; a ListRow and its Box are valid during
// the row function's call only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/base/menu.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/motion.h"
#include "support/function_ref.h"

namespace nodra::base {

class Ctx;
class Page;
struct ListState;

// A multiple choice of rows by row key; keys are the list's row keys, so a
// selection survives insertions and removals when Key gives stable keys.
struct Selection {
  std::unordered_set<int> keys;

  void Add(int key) { keys.insert(key); }
  void Remove(int key) { keys.erase(key); }
  bool Has(int key) const { return keys.contains(key); }
  void Clear() { keys.clear(); }
  int Len() const { return static_cast<int>(keys.size()); }
  // Adds or removes key so that its membership equals on.
  void set(int key, bool on) {
    if (on) {
      Add(key);
    } else {
      Remove(key);
    }
  }
};

// What the choice operations see of a list or a table.
struct choiceRows {
  int count = 0;
  Selection* selection = nullptr;
  const std::function<int(int)>* Key = nullptr;
  const std::function<bool(int)>* Header = nullptr;

  // The row's key (Key(i), else i); a key outside 0..2^31-1 stops the
  // program.
  int keyOf(int i) const;
  bool isHeader(int i) const;
};

// The cursor, anchor and span of a row choice (rows + 1; 0 none).
struct rowChoice {
  int32_t selected = 0;
  int32_t anchor = 0;
  int32_t span = 0;  // cursor minus anchor after the latest range choice

  int Selected() const { return selected - 1; }
  // Each returns whether anything changed.
  void set(int i);
  bool lead(int i);
  void clamp(int n);
  bool chosen(const choiceRows& rows, int i) const;
  bool choose(const choiceRows& rows, int i);
  bool toggle(const choiceRows& rows, int i);
  bool extend(const choiceRows& rows, int i, bool keep);
  bool selectAll(const choiceRows& rows);
  bool click(const choiceRows& rows, int i, gfx::Modifiers modifiers);
  bool move(const choiceRows& rows, int kind, int i);
};

// Prefix sums over the measured heights (a Fenwick tree): node i (1-based)
// covers rows i - lowbit(i) to i - 1; index 0 always holds 0.
struct listTree {
  std::vector<double> sum;
  std::vector<int32_t> known;
};

// A row declared in a pass.
struct listDeclRow {
  int index = 0;
  int key = 0;
  gfx::ID ID;  // zero for header rows
  int32_t Node = 0;
};

// The pointer drag of a reordering list. Drop indexes number the rows
// before the move: the carried rows go before row `to`.
struct listDrag {
  bool pressed = false;   // a primary press landed on a draggable row or handle
  bool active = false;    // the pointer moved 4 px or more since the press
  int from = 0;           // the pressed row
  std::vector<int> rows;  // carried rows, ascending; the buffer is kept
  gfx::Point start, at;
  int to = 0;    // the drop index a release uses (shown by the previous paint)
  int Next = 0;  // the drop index the latest paint found
  bool valid = false, nextOK = false;
  bool handle = false;   // the drag started on a handle
  int64_t scrolled = 0;  // canvas time of the latest edge-scroll step; 0 none

  // Zeroes every field but keeps the buffer of rows.
  void reset();
  bool carries(int row) const;
};

// Dropping rows (ascending, one contiguous run) before `to` leaves the order
// as it is.
bool movesNothing(const std::vector<int>& rows, int to);

// Scrolls a dragging pointer's view at 600 px a second while `at` lies
// within `edge` of its top or bottom; `scrolled` keeps the time of the
// latest step (0: outside the zones).
void dragEdgeScroll(gfx::Canvas* canvas, ScrollState* scroll, int64_t& scrolled, gfx::Rect view,
                    gfx::Point at, float edge);

// The list's per-pass state.
struct listInternals {
  int n = 0;
  gfx::Scope scope, rows;
  rowChoice choice;
  bool changed = false;
  uint32_t changedAt = 0;
  bool submitted = false;
  int32_t submittedRow = 0;
  uint32_t submittedAt = 0;
  bool entered = false;
  int First = 0, Last = -1;
  bool laidOut = false;
  ScrollState* Scroll = nullptr;
  uint8_t pending = 0;
  int32_t pendingRow = 0;
  float pendingAt = 0;
  uint8_t pendingFrame = 0;
  uint8_t followFrame = 0;
  std::vector<listDeclRow> declared;
  Frame* f = nullptr;
  MenuTypeahead typeahead;
  bool hooks = false;  // the draw hooks below are made
  int32_t area = -1;
  int tab = 0;
  bool pinning = false;
  int32_t pinned = -1;
  int pinnedRow = -1;
  float scrollX = 0;
  gfx::Rect View;
  listDrag drag;
  int32_t anchorRow = 0;
  float anchorAt = 0;
  uint32_t heightChanges = 0;  // rows measured at a new height, counted
  bool carries = true;  // the last pass declared rows large enough to carry (Frame::closeRow)
  // The scroll offsets the last pass laid the rows out at (Frame::rowsScrolled).
  float scrolledY = -1, scrolledX = -1;
  // Scratch kept from pass to pass.
  gfx::HitOptions hit;
  std::string name, label;
};

// The application's state of one list; set the public fields, all optional.
struct ListState {
  // The stable key of a row, in 0..2^31-1; absent: the row index.
  std::function<int(int)> Key;
  // When its duration is above 0, rows animate their position changes.
  gfx::Motion Glide;
  // The accessible name of a row and the text type-ahead matches.
  std::function<std::string(int)> Label;
  // The accessible name of a row, preferred over Label.
  std::function<std::string(int)> Name;
  bool NoTypeahead = false;
  // Multiple choice; absent: the cursor is the choice.
  base::Selection* Selection = nullptr;
  // Marks section header rows: not choosable, pinned while their section
  // scrolls.
  std::function<bool(int)> Header;
  // Enables reordering: rows moved to before row `to`.
  std::function<void(const std::vector<int>& rows, int to)> Reorder;
  gfx::Scope Handle;
  // When above 0, rows are this wide and scroll sideways.
  float RowWidth = 0;
  // Row boxes lay their children out top to bottom, not side by side: a
  // row of stacked parts needs no column of its own inside its box.
  bool StackedRows = false;

  // The cursor row is i (-1: none): cursor and anchor move, the span is
  // dropped; the Selection and the changed flag are untouched.
  void Select(int i);
  // The cursor row, -1 none.
  int Selected() const { return list.choice.Selected(); }
  // (row, true) during the one pass that shows a submission.
  std::pair<int, bool> Submitted() const { return {list.submittedRow - 1, list.submitted}; }
  bool Chosen(int i) const;
  // The sideways offset of wide rows.
  float ScrollX() const;

  // ---- Height model (list_internal.h documents it) ----
  float estimate() const;
  float top(int i) const;
  float rowHeight(int i) const;
  void resize(int n);
  void measured(int i, float h);
  int rowAt(float y) const;

  // ---- Rows ----
  int key(int i) const;
  bool isHeader(int i) const;
  int sectionHeader(int i) const;
  int step(int i, int d) const;
  int tabRow() const;
  int indexOf(gfx::Scope scope, gfx::Name name) const;
  const std::string& rowName(int i);
  choiceRows rowsView() { return {list.n, Selection, &Key, &Header}; }

  // ---- Choice ----
  void markChanged(bool changed, uint32_t pass);
  void chooseRow(int i, uint32_t pass);
  void toggleRow(int i, uint32_t pass);
  void selectAll(uint32_t pass);
  void submit(int i, uint32_t pass);
  void clickRow(Page& page, int i, gfx::Modifiers modifiers, int64_t clicks);

  // ---- Scroll requests and reveal ----
  // (isEnd, ok, target) of a request of kind 1 top, 2 centre, 3 bottom,
  // 4 into view, 5 the end.
  std::tuple<bool, bool, float> scrollTarget(int kind, int row, float viewport) const;
  bool applyScrollRequest(Frame& f);
  void afterLayout();
  float pinnedHeightFor(int i) const;
  void revealRow(int i);
  void keepAnchor();

  // ---- Reordering ----
  void carriedRows(listDrag& drag);
  void reorderPointer(gfx::Canvas* canvas);
  void drawOver(DrawContext* dc);
  gfx::EventResult reorderByKey(int row, bool up);
  gfx::EventResult reorderByHandle(int row, bool up);
  gfx::EventResult reorderHandleToEdge(int row, bool toStart);

  std::vector<float> heights;
  listTree tree;
  double total = 0;
  int count = 0;
  listInternals list;
};

// The value the row function receives.
struct ListRow {
  int Index = 0;
  int Key = 0;
  gfx::ID ID;  // zero for a header row
  base::Ctx* Ctx = nullptr;
  base::Box Box;
  bool Header = false;
  ListState* State = nullptr;

  // The row is the list's cursor row.
  bool Current() const { return State != nullptr && State->Selected() == Index; }
};

// ---- Trees ----
//
// A tree is a virtualised list whose rows are the visible nodes of a
// hierarchy. Its declaration fills rows, n, f, Scroll and nameOf and
// registers the state in the page's trees every pass; what is here is the
// part the page's type route and reveal share with that declaration.

// What Node tells of row i.
struct TreeNode {
  int Depth = 0;
  bool Branch = false, Expanded = false, Selected = false, Disabled = false, Loading = false;
  float Height = 0;
};

struct TreeState : ListState {
  std::function<TreeNode(int)> Node;
  float RowHeight = 0;
  float Indent = 0;
  MenuTypeahead typeahead;
  std::vector<MenuTypeaheadItem> names;    // type-ahead scratch, rebuilt per key
  std::function<std::string(int)> nameOf;  // absent: no type-ahead
  Frame* f = nullptr;
  gfx::Scope rows;  // a row's identity is (rows, key)
  ScrollState* Scroll = nullptr;
  int n = 0;

  // Scrolls so that row i is fully visible.
  void reveal(int i);
};

// Declares the list of n rows; row runs for each row declared. Returns the
// scroll area's box, on which the caller may go on setting size, label and
// scrollbar options.
Box List(Ctx& ctx, ListState* state, int n, support::FunctionRef<void(const ListRow&)> row);

}  // namespace nodra::base
