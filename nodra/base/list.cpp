// The virtualised list: the height model, the rows in view, measuring after
// layout, scroll requests and reveal, the glide hold, the row choice and the
// list's key, type-to-find and sideways wheel routes.
#include "nodra/base/list.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "nodra/base/frame_internal.h"
#include "nodra/base/list_internal.h"
#include "nodra/base/page.h"
#include "support/errors.h"

namespace nodra::base {

namespace {

constexpr uint8_t kNameList = 26;
constexpr const char* kRowKeyText =
    "ui: a row's key is outside 0 to 2^31-1, the numbers gfx.Index names; give ListState.Key the "
    "items' numbers, not hashes";

// Isolates the lowest set bit, which is the number of rows a Fenwick node covers: node 6 (binary
// 110) gives 2 and covers 1-based rows 5 and 6. An argument of 0 gives 0, so walks stop before
// slot 0.
int lowbit(int i) { return i & -i; }

bool hasIndexName(gfx::Name name) { return name.Index().second; }

// A following area detaches when it is not at its end.
void settleFollow(ScrollState& s) {
  // Clearing toEnd drops a standing request to go to the end. The half unit of slack in the next
  // line keeps rounding from detaching a list that does sit at its end.
  s.toEnd = false;
  if (s.follow) s.detached = s.Offset < std::max(s.Content - s.Viewport, 0.0f) - 0.5f;
}

using Taken = std::pair<gfx::EventResult, bool>;

gfx::EventResult focusOn(gfx::ID id) {
  gfx::EventResult r = handledRepaint();
  r.Focus = id;
  r.FocusVisible = true;
  return r;
}

// Typeahead times are absolute: the clock's Unix origin in nanoseconds plus the canvas's running
// time.
int64_t typeNow(gfx::Canvas& canvas) { return clockOrigin().UnixNanos + canvas.Now(); }

}  // namespace

// ---- Fenwick tree ----

listPrefix prefixOf(const listTree& tree, int i) {
  // Sums the first i rows by hopping down the tree: for i = 6 it reads node 6 (rows 5 and 6), then
  // node 4 (rows 1 to 4). The caller keeps i at or below the tree's size; i = 0 gives an empty
  // prefix.
  listPrefix p;
  for (int j = i; j > 0; j -= lowbit(j)) {
    p.sum += tree.sum[static_cast<size_t>(j)];
    p.known += tree.known[static_cast<size_t>(j)];
  }
  return p;
}

void extendTree(listTree& tree, int n) {
  // Slot 0 is a placeholder so nodes can be numbered from 1. The size is therefore the row count
  // plus one, and the tree is empty until its first use.
  if (tree.sum.empty()) {
    tree.sum.assign(1, 0);
    tree.known.assign(1, 0);
  }
  const int m = static_cast<int>(tree.sum.size()) - 1;
  if (n <= m) return;
  // New rows are unmeasured and add nothing, so a new node holds just the old rows it reaches back
  // over. Growing from 5 rows to 6, node 6 covers rows 5 and 6 and gets prefix(5) minus prefix(4),
  // the height of row 5. A node that starts at or after the old end is 0.
  const listPrefix all = prefixOf(tree, m);
  tree.sum.reserve(static_cast<size_t>(n) + 1);
  tree.known.reserve(static_cast<size_t>(n) + 1);
  for (int i = m + 1; i <= n; ++i) {
    const int j = i - lowbit(i);
    if (j < m) {
      const listPrefix below = prefixOf(tree, j);
      tree.sum.push_back(all.sum - below.sum);
      tree.known.push_back(all.known - below.known);
    } else {
      tree.sum.push_back(0);
      tree.known.push_back(0);
    }
  }
}

// ---- Height model ----

float ListState::estimate() const {
  // Unmeasured rows count as the mean of the measured ones, so each new measurement can shift the
  // top of rows far away. Code that holds on to a position must allow for that, as keepAnchor
  // does.
  return count > 0 ? static_cast<float>(total / count) : kListEstimate;
}

float ListState::top(int i) const {
  if (i <= 0) return 0;
  // Measured rows before i count at their real height and the others at the estimate. With heights
  // 20 and 30 known among the first four rows, top(4) is 50 + 25 * 2 = 100. Rows past the end of
  // heights count as estimated, so i = n gives the full content height.
  const int m = std::min(i, static_cast<int>(heights.size()));
  const listPrefix p = m > 0 ? prefixOf(tree, m) : listPrefix{};
  return static_cast<float>(p.sum + static_cast<double>(estimate()) * (i - p.known));
}

float ListState::rowHeight(int i) const {
  // A stored height of 0 marks a row that has not been measured; measured() refuses to store 0.
  if (i >= 0 && i < static_cast<int>(heights.size()) && heights[static_cast<size_t>(i)] > 0) {
    return heights[static_cast<size_t>(i)];
  }
  return estimate();
}

void ListState::resize(int n) {
  n = std::max(n, 0);
  // The test on the tree lets the first call with n = 0 through, so that slot 0 gets made.
  if (static_cast<size_t>(n) == heights.size() && !tree.sum.empty()) return;
  if (static_cast<size_t>(n) >= heights.size()) {
    extendTree(tree, n);
    heights.resize(static_cast<size_t>(n), 0);
    return;
  }
  // Cutting the tails is enough when shrinking, because node j sums rows up to j and so the
  // remaining nodes hold nothing of the removed rows. The running total and count do include them
  // and are read back from the tree.
  heights.resize(static_cast<size_t>(n));
  tree.sum.resize(static_cast<size_t>(n) + 1);
  tree.known.resize(static_cast<size_t>(n) + 1);
  const listPrefix p = prefixOf(tree, n);
  total = p.sum;
  count = p.known;
}

void ListState::measured(int i, float h) {
  // Written as !(h > 0) so that a NaN is refused along with zero and negative heights.
  if (i < 0 || i >= static_cast<int>(heights.size()) || !(h > 0)) return;
  const float old = heights[static_cast<size_t>(i)];
  if (h == old) return;
  const double delta = static_cast<double>(h) - old;
  heights[static_cast<size_t>(i)] = h;
  // measureLists compares this counter before and after to learn whether the height model moved.
  ++list.heightChanges;
  // A first measurement makes the row known; a later one changes only the sums. The total, the
  // count and the tree must move together, as estimate() reads the first two and top() reads all
  // of them.
  if (old == 0) ++count;
  total += delta;
  // Visits the nodes that cover the row. For row 4 of 10 these are nodes 5, 6 and 8; the next
  // would be 16, past the end.
  for (size_t j = static_cast<size_t>(i) + 1; j < tree.sum.size();
       j += lowbit(static_cast<int>(j))) {
    tree.sum[j] += delta;
    if (old == 0) ++tree.known[j];
  }
}

int ListState::rowAt(float y) const {
  const int n = static_cast<int>(heights.size());
  if (n == 0) return 0;
  // Descends the tree by halving steps, which finds the row in logarithmic time. With ten measured
  // rows 20 high and y = 70, steps 8 and 4 overshoot (160 and 80), step 2 lands on 40 and step 1
  // on 60, so row 3 is returned. A negative y gives row 0 and a y past the end gives the last row.
  const double est = estimate();
  int pos = 0;
  double height = 0;
  int32_t known = 0;
  for (int step = static_cast<int>(std::bit_floor(static_cast<unsigned>(n))); step > 0;
       step >>= 1) {
    const int j = pos + step;
    if (j > n) continue;
    const auto uj = static_cast<size_t>(j);
    // The top of row j: measured heights up to j, plus the estimate for those of the j rows that
    // have none. The value has to agree with top(), or a row chosen here would not be the one
    // drawn at y.
    const double topOfJ = (j - known - tree.known[uj]) * est + height + tree.sum[uj];
    if (y >= topOfJ) {
      pos = j;
      height += tree.sum[uj];
      known += tree.known[uj];
    }
  }
  return std::min(pos, n - 1);
}

// ---- Rows ----

int choiceRows::keyOf(int i) const {
  if (Key == nullptr || !*Key) return i;
  const int k = (*Key)(i);
  // A key becomes a gfx::Index name, so a negative one stops here instead of giving the row an
  // identity that cannot be looked up. Without a Key function the row index serves as the key, and
  // identity then follows the position, not the item.
  NODRA_CHECK(k >= 0, "{}", kRowKeyText);
  return k;
}

bool choiceRows::isHeader(int i) const {
  return Header != nullptr && *Header && i >= 0 && i < count && (*Header)(i);
}

int ListState::key(int i) const { return choiceRows{list.n, nullptr, &Key, nullptr}.keyOf(i); }

bool ListState::isHeader(int i) const { return Header && i >= 0 && i < list.n && Header(i); }

int ListState::sectionHeader(int i) const {
  if (!Header) return -1;
  // Walks back to the nearest header at or above i, so a long section costs one Header call per
  // row. Returns -1 when the rows before the first header are asked about.
  for (int r = std::min(i, list.n - 1); r >= 0; --r) {
    if (Header(r)) return r;
  }
  return -1;
}

int ListState::step(int i, int d) const {
  // Starts beside i, not on it, and passes over headers in direction d, which callers give as 1 or
  // -1. Returns -1 when the list ends before an ordinary row turns up.
  for (int r = i + d; r >= 0 && r < list.n; r += d) {
    if (!isHeader(r)) return r;
  }
  return -1;
}

int ListState::tabRow() const {
  // Picks the one row that Tab can reach: the selected row if it is declared, otherwise the first
  // declared row that is not a header. It reads First and Last, so ListArea sets those before
  // calling it.
  const int cursor = Selected();
  if (cursor >= list.First && cursor <= list.Last && !isHeader(cursor)) return cursor;
  for (int r = list.First; r <= list.Last; ++r) {
    if (!isHeader(r)) return r;
  }
  return list.First;
}

int ListState::indexOf(gfx::Scope scope, gfx::Name name) const {
  if (list.rows.IsZero() || scope != list.rows || !hasIndexName(name)) return -1;
  const int k = static_cast<int>(name.Index().first);
  // The declared rows are tried first as the cheap case. A key of a row scrolled out of view, or a
  // call made after List has cleared the declared rows, falls through to the scan that asks for
  // the key of row after row.
  for (const listDeclRow& r : list.declared) {
    if (r.key == k) return r.index;
  }
  for (int i = 0; i < list.n; ++i) {
    if (key(i) == k) return i;
  }
  return -1;
}

// The text lives in list.name, so the returned reference shows the next row's name after the next
// call. Name takes precedence over Label.
const std::string& ListState::rowName(int i) {
  if (Name) {
    list.name = Name(i);
  } else if (Label) {
    list.name = Label(i);
  } else {
    list.name.clear();
  }
  return list.name;
}

bool ListState::Chosen(int i) const {
  return list.choice.chosen({list.n, Selection, &Key, &Header}, i);
}

float ListState::ScrollX() const {
  // Clamped on reading because RowWidth or the view may have changed since the offset was stored.
  // A RowWidth of 900 in a view 600 wide allows 0 to 300.
  return std::clamp(list.scrollX, 0.0f, std::max(RowWidth - list.View.Width, 0.0f));
}

// Moves the cursor from the program's side: -1 clears it, and neither the Selection set nor the
// changed flag is touched.
void ListState::Select(int i) { list.choice.set(std::clamp(i, -1, list.n - 1)); }

// ---- Choice ----

void rowChoice::set(int i) {
  // selected and anchor hold the row index plus one, so 0 means none. Setting the row that is
  // already selected returns early and leaves an extended range's anchor and span as they were.
  if (selected == i + 1) return;
  selected = anchor = i + 1;
  span = 0;
}

bool rowChoice::lead(int i) {
  // Moves the cursor without the anchor, which lets extend() keep measuring its range from the
  // same fixed end.
  const bool changed = selected != i + 1;
  selected = i + 1;
  return changed;
}

void rowChoice::clamp(int n) {
  // The stored numbers are one-based, so a value equal to n is still the last row. Anything larger
  // points past a list that has shrunk and is cleared.
  if (selected > n) selected = 0;
  if (anchor > n) anchor = 0;
}

bool rowChoice::chosen(const choiceRows& rows, int i) const {
  if (i < 0 || i >= rows.count) return false;
  // Without a Selection set the single selected row is the choice. With one, membership goes by
  // key, so the choice stays with the items when they change places.
  if (rows.selection == nullptr) return selected == i + 1;
  return rows.selection->Has(rows.keyOf(i));
}

bool rowChoice::choose(const choiceRows& rows, int i) {
  bool changed = false;
  if (rows.selection != nullptr) {
    const int k = rows.keyOf(i);
    // Leaves the set alone when it already holds exactly this row, so choosing the same row again
    // does not report a change.
    if (!(rows.selection->Len() == 1 && rows.selection->Has(k))) {
      rows.selection->Clear();
      rows.selection->Add(k);
      changed = true;
    }
  }
  if (selected != i + 1) changed = true;
  selected = anchor = i + 1;
  span = 0;
  return changed;
}

bool rowChoice::toggle(const choiceRows& rows, int i) {
  const int k = rows.keyOf(i);
  // Needs a Selection set; click() and the Space branch of ListKey check for one before they get
  // here.
  rows.selection->set(k, !rows.selection->Has(k));
  selected = anchor = i + 1;
  span = 0;
  return true;
}

bool rowChoice::extend(const choiceRows& rows, int i, bool keep) {
  const int from = anchor - 1;
  // With no set, no anchor or an anchor past the end there is no range to extend, and the row is
  // simply chosen.
  if (rows.selection == nullptr || anchor == 0 || from >= rows.count) return choose(rows, i);
  const int lo = std::min(i, from), hi = std::max(i, from);
  bool changed = false;
  Selection& set = *rows.selection;
  if (!keep) {
    // Counts the range's rows that are already in the set; fewer than the set holds means some
    // chosen keys lie outside the range. With rows 2 to 5 chosen from anchor 2 and i = 3, two of
    // four are inside, so the set is cleared and 2 and 3 are added again. When the set holds
    // nothing outside, it is not cleared and no false change is reported.
    int inside = 0;
    for (int r = lo; r <= hi; ++r) {
      if (!rows.isHeader(r) && set.Has(rows.keyOf(r))) ++inside;
    }
    if (inside < set.Len()) {
      set.Clear();
      changed = true;
    }
  }
  for (int r = lo; r <= hi; ++r) {
    if (rows.isHeader(r)) continue;
    const int k = rows.keyOf(r);
    if (!set.Has(k)) {
      set.Add(k);
      changed = true;
    }
  }
  // The signed distance from the anchor to the row. The anchor itself stays put, so the next
  // extension can shrink the range as well as grow it.
  span = i - from;
  if (lead(i)) changed = true;
  return changed;
}

bool rowChoice::selectAll(const choiceRows& rows) {
  if (rows.selection == nullptr) return false;
  bool changed = false;
  // Adds the rows that are not headers and leaves the cursor and the anchor where they are.
  for (int r = 0; r < rows.count; ++r) {
    if (rows.isHeader(r)) continue;
    const int k = rows.keyOf(r);
    if (!rows.selection->Has(k)) {
      rows.selection->Add(k);
      changed = true;
    }
  }
  return changed;
}

bool rowChoice::click(const choiceRows& rows, int i, gfx::Modifiers modifiers) {
  using gfx::Modifiers;
  // Shift is tested before Control, so with both held the range is added to what is already
  // chosen. Without a Selection set the modifiers are ignored and a click chooses its row.
  if (rows.selection != nullptr && gfx::Has(modifiers, Modifiers::kShift)) {
    return extend(rows, i, gfx::Has(modifiers, Modifiers::kControl));
  }
  if (rows.selection != nullptr && gfx::Has(modifiers, Modifiers::kControl)) {
    return toggle(rows, i);
  }
  return choose(rows, i);
}

bool rowChoice::move(const choiceRows& rows, int kind, int i) {
  // Kinds as ListKey maps them: 1 for no modifier chooses, 2 for Shift extends and 3 for Control
  // moves the cursor and leaves the choice alone.
  if (kind == 2) return extend(rows, i, false);
  if (kind == 3) return lead(i);
  return choose(rows, i);
}

void ListState::markChanged(bool changed, uint32_t pass) {
  // A call with false must not clear the flag, since an earlier action of the same pass may have
  // set it. List clears it once the pass number differs from the stamp.
  if (!changed) return;
  list.changed = true;
  list.changedAt = pass;
}

void ListState::chooseRow(int i, uint32_t pass) {
  markChanged(list.choice.choose(rowsView(), i), pass);
  revealRow(i);
}

void ListState::toggleRow(int i, uint32_t pass) {
  markChanged(list.choice.toggle(rowsView(), i), pass);
  revealRow(i);
}

void ListState::selectAll(uint32_t pass) { markChanged(list.choice.selectAll(rowsView()), pass); }

void ListState::submit(int i, uint32_t pass) {
  list.submitted = true;
  list.submittedRow = i + 1;
  list.submittedAt = pass;
}

void ListState::clickRow(Page& page, int i, gfx::Modifiers modifiers, int64_t clicks) {
  // Counts even clicks, so the second and the fourth of a run submit and the third does not. A
  // double click therefore chooses its row twice and submits once.
  if (clicks > 0 && clicks % 2 == 0) submit(i, page.Epoch());
  markChanged(list.choice.click(rowsView(), i, modifiers), page.Epoch());
  revealRow(i);
}

// ---- Scroll requests, reveal and the anchor ----

std::tuple<bool, bool, float> ListState::scrollTarget(int kind, int row, float viewport) const {
  // Returns whether the target is the list's end, whether there is a target, and the offset. Kind
  // 1 puts the row at the top, 2 in the middle, 3 at the bottom, 4 scrolls as little as possible
  // and 5 goes to the end. For a row from 100 to 140 in a viewport of 200, kind 2 gives 120 - 100
  // = 20.
  const int n = list.n;
  if (kind == 5) return {true, n > 0, top(n) - viewport};
  if (kind < 1 || kind > 4 || row < 0 || row >= n) return {false, false, 0};
  switch (kind) {
    case 1:
      return {false, true, top(row)};
    case 2:
      return {false, true, 0.5f * (top(row) + top(row + 1)) - 0.5f * viewport};
    case 3:
      return {false, true, top(row + 1) - viewport};
    default: {
      const float offset = list.Scroll != nullptr ? list.Scroll->Offset : 0;
      if (offset > top(row)) return {false, true, top(row)};
      if (top(row + 1) > offset + viewport) return {false, true, top(row + 1) - viewport};
      // The row is already fully in view; reporting no target makes applyScrollRequest drop the
      // request.
      return {false, false, 0};
    }
  }
}

bool ListState::applyScrollRequest(Frame& f) {
  ScrollState* s = list.Scroll;
  // A request lives over several passes. Its target is computed from partly estimated heights, so
  // it is aimed again as rows get measured, until the offset is within half a unit of the target.
  if (list.pending == 0 || s == nullptr) return false;
  const auto drop = [&] {
    list.pending = 0;
    list.pendingRow = 0;
    list.pendingAt = 0;
    list.pendingFrame = 0;
    return false;
  };
  const float viewport = s->Viewport > 0 ? s->Viewport : f.Bounds().Height;
  // afterLayout notes the offset after the layout. If it has since moved by more than half a unit,
  // something else scrolled the list, and the request gives way rather than pull it back.
  if (list.pendingFrame > 0 && std::abs(s->Offset - list.pendingAt) > 0.5f) return drop();
  auto [isEnd, ok, target] = scrollTarget(list.pending, list.pendingRow - 1, viewport);
  // At most six passes are spent on a request, so heights that keep changing cannot ask for frames
  // forever.
  if (!ok || list.pendingFrame >= 6) return drop();
  if (!isEnd) {
    if (s->Content > 0) target = std::min(target, std::max(s->Content - s->Viewport, 0.0f));
  } else {
    target = std::max(target, 0.0f);
  }
  if (std::abs(target - s->Offset) <= 0.5f) {
    // For the end, reaching the target is not enough: the last row must also have been declared,
    // or the end was worked out from estimates.
    if (!isEnd || (list.laidOut && list.Last >= list.n - 1)) return drop();
  }
  const float before = s->Offset;
  if (isEnd) {
    s->detached = false;
    s->toEnd = true;
    s->Offset = target;
  } else {
    s->toEnd = false;
    s->Offset = std::max(target, 0.0f);
    if (s->follow) s->detached = s->Offset < std::max(s->Content - s->Viewport, 0.0f) - 0.5f;
  }
  ++list.pendingFrame;
  if (f.Surface != nullptr) f.Surface->RequestFrame();
  // True tells ListArea that the offset moved, and it then asks the scroll state again whether it
  // is pinned to the end.
  return s->Offset != before;
}

void ListState::afterLayout() {
  ScrollState* s = list.Scroll;
  // Records where this request left the list; applyScrollRequest compares against it in the next
  // pass.
  if (list.pending != 0 && s != nullptr) list.pendingAt = s->Offset;
  // A list pinned to its end needs more frames while its last row is not among those declared. The
  // count starts afresh once it is, or when the list is not pinned, and stops at six to bound the
  // work.
  if (s == nullptr || !s->pinned() || list.Last >= list.n - 1) {
    list.followFrame = 0;
    return;
  }
  if (list.followFrame < 6 && list.f != nullptr && list.f->Surface != nullptr) {
    ++list.followFrame;
    list.f->Surface->RequestFrame();
  }
}

float ListState::pinnedHeightFor(int i) const {
  // The space at the top of the view that the pinned section header would cover once row i is
  // shown there. Headers themselves need none.
  if (!Header || isHeader(i)) return 0;
  const int h = sectionHeader(i);
  return h < 0 ? 0 : rowHeight(h);
}

void ListState::revealRow(int i) {
  ScrollState* s = list.Scroll;
  if (s == nullptr || s->Viewport <= 0 || i < 0 || i >= list.n) return;
  const float p = pinnedHeightFor(i);
  const float rowTop = top(i), rowEnd = top(i + 1);
  // A row under the pinned header counts as hidden. With a row top at 100, a header 30 high and an
  // offset of 90, 90 + 30 > 100, so the offset becomes 70. A row taller than the viewport that
  // starts in view is aligned by its end.
  if (s->Offset + p > rowTop) {
    s->Offset = std::max(rowTop - p, 0.0f);
  } else if (rowEnd > s->Offset + s->Viewport) {
    s->Offset = std::max(rowEnd - s->Viewport, 0.0f);
  } else {
    return;
  }
  settleFollow(*s);
}

void ListState::keepAnchor() {
  ScrollState* s = list.Scroll;
  // A pending request sets the offset itself and a dragged scrollbar belongs to the pointer, so
  // the anchor must not correct either of them.
  if (s == nullptr || list.anchorRow < 1 || list.anchorRow - 1 >= list.n || list.pending != 0 ||
      s->Dragging()) {
    return;
  }
  // Measuring rows above the anchor shifts its top. Adding the same shift keeps it still on
  // screen: noted at 400 and now at 430, the offset grows by 30.
  s->Offset += top(list.anchorRow - 1) - list.anchorAt;
}

// ---- Reordering ----

void listDrag::reset() {
  // Takes the vector out and puts it back empty, so its memory is reused by the next drag while
  // the other fields return to their defaults.
  std::vector<int> kept = std::move(rows);
  kept.clear();
  *this = listDrag{};
  rows = std::move(kept);
}

// The binary search needs ascending rows, which carriedRows produces.
bool listDrag::carries(int row) const { return std::ranges::binary_search(rows, row); }

bool movesNothing(const std::vector<int>& rows, int to) {
  if (rows.empty()) return false;
  const int first = rows.front(), last = rows.back();
  // The target counts positions before anything is removed, so a gapless block can be dropped
  // before itself, inside itself or just after itself without effect. For rows 3 and 4 those are
  // the targets 3, 4 and 5; rows 3 and 5 have a gap, and gathering them is a move.
  return static_cast<int>(rows.size()) == last - first + 1 && first <= to && to <= last + 1;
}

void ListState::carriedRows(listDrag& drag) {
  drag.rows.clear();
  // Dragging a chosen row takes the whole choice along, headers left out; dragging a row that is
  // not chosen moves it alone and does not disturb the choice.
  if (Selection == nullptr || !Chosen(drag.from)) {
    drag.rows.push_back(drag.from);
    return;
  }
  for (int r = 0; r < list.n; ++r) {
    if (!isHeader(r) && Chosen(r)) drag.rows.push_back(r);
  }
}

void dragEdgeScroll(gfx::Canvas* canvas, ScrollState* scroll, int64_t& scrolled, gfx::Rect view,
                    gfx::Point at, float edge) {
  if (canvas == nullptr || scroll == nullptr || view.Height <= 0) return;
  int direction = 0;
  // A direction is set only if there is something left to scroll to, so at either end the timer
  // stops and no more frames are requested.
  if (at.Y < view.Y + edge && scroll->Offset > 0) {
    direction = -1;
  } else if (at.Y > view.Y + view.Height - edge &&
             scroll->Content > scroll->Offset + scroll->Viewport) {
    direction = 1;
  }
  const int64_t now = canvas->Now();
  if (direction == 0) {
    scrolled = 0;
    return;
  }
  constexpr int64_t kMaxStep = 100'000'000;  // 100 ms
  // The first frame in the edge zone just records the time. After that the speed is 600 units a
  // second whatever the frame rate: 16 ms gives 9.6 units, and the 100 ms cap limits one step to
  // 60 after a stall.
  if (scrolled > 0) {
    const int64_t dt = std::min(now - scrolled, kMaxStep);
    scroll->ScrollTo(scroll->Offset + static_cast<float>(dt) / 1e9f * 600 * direction);
  }
  scrolled = now;
  canvas->RequestFrameIn(16'000'000);
}

void ListState::reorderPointer(gfx::Canvas* canvas) {
  listDrag& d = list.drag;
  if (!Reorder || canvas == nullptr) {
    d.reset();
    return;
  }
  if (d.active) {
    // Takes over the drop target that drawOver worked out when the last frame was painted.
    // Clearing nextOK means that a frame without a drawOver leaves no valid target behind.
    d.to = d.Next;
    d.valid = d.nextOK;
    d.nextOK = false;
    const float edge = std::min(rowHeight(d.from), 0.25f * list.View.Height);
    dragEdgeScroll(canvas, list.Scroll, d.scrolled, list.View, d.at, edge);
  }
  auto [e, ok] = canvas->PointerIn(list.rows);
  // A press may come from the rows or, if the list has a Handle scope, from a handle; the rows are
  // asked first.
  if ((!ok || !hasIndexName(e.Target.name)) && !Handle.IsZero()) {
    std::tie(e, ok) = canvas->PointerIn(Handle);
  }
  if (!ok || !hasIndexName(e.Target.name)) return;
  const gfx::Point p{e.X, e.Y};
  switch (e.Kind) {
    case gfx::PointerEventKind::kDown: {
      d.reset();
      if (e.Button != gfx::PointerButton::kNone && e.Button != gfx::PointerButton::kPrimary) return;
      int row = -1;
      if (!Handle.IsZero()) {
        // Handle names carry the row index itself, while row names carry the key and need indexOf.
        // With handles in use, a press on the row's body starts no drag.
        if (e.Target.scope == Handle) row = static_cast<int>(e.Target.name.Index().first);
      } else {
        row = indexOf(e.Target.scope, e.Target.name);
      }
      if (row < 0 || row >= list.n || isHeader(row)) return;
      d.pressed = true;
      d.from = row;
      d.start = d.at = p;
      d.handle = !Handle.IsZero();
      return;
    }
    case gfx::PointerEventKind::kMove: {
      if (!d.pressed) return;
      if (!d.active) {
        const float dx = p.X - d.start.X, dy = p.Y - d.start.Y;
        // The pointer has to travel 4 units, compared as squares: a move of (3, 2) gives 13 and is
        // still a click, (4, 0) gives 16 and starts the drag. The carried rows are fixed at that
        // moment.
        if (dx * dx + dy * dy < 16) return;
        d.active = true;
        carriedRows(d);
      }
      d.at = p;
      canvas->Consume();
      return;
    }
    case gfx::PointerEventKind::kUp: {
      if (d.active) {
        // The release is consumed only after a real drag, so a press that stayed under the
        // threshold can still act as a click.
        canvas->Consume();
        if (d.valid && !movesNothing(d.rows, d.to)) {
          const int count = static_cast<int>(d.rows.size());
          if (d.handle) {
            const int at = d.rows.front() < d.to ? d.to - count : d.to;
            canvas->RequestFocus({Handle, gfx::Index(at)});
          }
          // The callback is run after painting, since it may reorder the items while this pass is
          // about to declare them. It captures copies because the reset below empties the drag.
          canvas->AfterPaint([reorder = Reorder, rows = d.rows, to = d.to] { reorder(rows, to); });
        }
      }
      d.reset();
      return;
    }
    default:
      return;
  }
}

void ListState::drawOver(DrawContext* dc) {
  listDrag& d = list.drag;
  if (dc == nullptr || !d.active || list.declared.empty() || list.f == nullptr) return;
  Frame& f = *list.f;
  int index = -1;
  float y = 0;
  for (const listDeclRow& r : list.declared) {
    const gfx::Rect rect = f.At(r.Node).Rect;
    // The drop goes before the first declared row whose middle lies below the pointer. For a row
    // from 100 to 140, a pointer at 110 drops before it and one at 130 looks at the next row. Past
    // them all, the drop goes after the last declared row.
    if (rect.Y + 0.5f * rect.Height > d.at.Y) {
      index = r.index;
      y = rect.Y;
      break;
    }
  }
  if (index < 0) {
    const gfx::Rect rect = f.At(list.declared.back().Node).Rect;
    index = list.declared.back().index + 1;
    y = rect.Y + rect.Height;
  }
  d.Next = index;
  d.nextOK = true;
  // The line is drawn only when this target equals the one reorderPointer has already adopted, so
  // it marks the place where a release would drop.
  if (!d.valid || index != d.to || movesNothing(d.rows, index) || dc->Canvas == nullptr) return;
  const gfx::Rect r = dc->Rect;
  // Keeps the 2-unit line within the area when the gap is at its very top or bottom.
  y = std::clamp(y, r.Y + 1, r.Y + r.Height - 1);
  dc->Canvas->Fill({r.X, y - 1, r.Width, 2},
                   dc->Theme != nullptr ? dc->Theme->Primary : gfx::Color{});
}

gfx::EventResult ListState::reorderByKey(int row, bool up) {
  listDrag local;
  local.from = row;
  carriedRows(local);
  const int n = list.n;
  const int first = local.rows.front(), last = local.rows.back();
  // The row jumped over must exist and lie in the same section: Up passes
  // row first - 1, Down row last + 1.
  const int over = up ? first - 1 : last + 1;
  if (over < 0 || over >= n || isHeader(over)) {
    // Marks the key as handled although nothing moves, and leaves Focus empty; reorderByHandle
    // reads the empty Focus as "no move".
    gfx::EventResult r;
    r.Handled = true;
    return r;
  }
  // Targets count positions before removal, so moving down past one row means inserting before
  // last + 2: row 3 goes to target 5 and ends up at index 4.
  const int to = up ? first - 1 : last + 2;
  Reorder(local.rows, to);
  // With a Key function the name travels with the item, so the focus keeps the same key. Without
  // one the name is the position, and the focus has to move by one. The key is read after Reorder
  // has run.
  const int focus = Key ? key(row) : (up ? row - 1 : row + 1);
  return focusOn({list.rows, gfx::Index(focus)});
}

gfx::EventResult ListState::reorderByHandle(int row, bool up) {
  gfx::EventResult r = reorderByKey(row, up);
  if (r.Focus.IsZero()) return r;
  // Handles are named by row index even when rows have keys, so the focus goes to the index the
  // row moved to.
  r.Focus = {Handle, gfx::Index(up ? row - 1 : row + 1)};
  r.FocusVisible = true;
  return r;
}

gfx::EventResult ListState::reorderHandleToEdge(int row, bool toStart) {
  listDrag local;
  local.from = row;
  carriedRows(local);
  const int to = toStart ? 0 : list.n;
  if (movesNothing(local.rows, to)) {
    gfx::EventResult r;
    r.Handled = true;
    return r;
  }
  Reorder(local.rows, to);
  const int count = static_cast<int>(local.rows.size());
  // The block of carried rows then begins at 0 or at n - count; two rows sent to the end of ten
  // put the focus on handle 8.
  return focusOn({Handle, gfx::Index(toStart ? 0 : list.n - count)});
}

// ---- Declaring ----

int lastRowFor(const ListState& state, int first, float w, float viewport) {
  const int n = static_cast<int>(state.heights.size());
  if (n == 0) return -1;
  // The row at the bottom edge and two more, three rows at least: every
  // row after the one at the edge ends below the edge (no row is 0 high),
  // so no height but the edge's lookup is read.
  const int atEnd = state.rowAt(w + viewport);
  // With the edge at row 20 this gives 22, cut to the last row of the list.
  return std::min(std::max(first, atEnd) + 2, n - 1);
}

bool rowsSuffice(const ListState& state, int first, int last, float w, float viewport) {
  // Asks the same rule again with the present heights, so measureLists can tell whether the rows
  // already declared still cover the viewport.
  return last >= lastRowFor(state, first, w, viewport);
}

Box Page::ListArea(Ctx& ctx, ListState* state, int n, bool rowBoxes,
                   support::FunctionRef<void(int, Box)> declare) {
  Frame& f = *ctx.f;
  listInternals& L = state->list;
  // 1-2. The area and its kept scroll state.
  const nameResult name = Name(0);
  const gfx::ID id = ID(name.node, name.scope, name.name);
  // The pinned and follow states are read before ScrollArea declares the area again, and these
  // earlier values are the ones used below.
  ScrollState& before = f.Scrolls.get(id).state;
  bool stick = before.pinned();
  const bool follow = before.follow;
  const Box area = f.ScrollArea(id);
  SetNode(area.GetI(), name.node, name.scope, name.name);
  // 3-4.
  L.n = n;
  L.area = area.GetI();
  L.pinned = -1;
  // Must come before any use of top() or rowAt(), which depend on heights holding n rows.
  state->resize(n);
  ScrollState& s = *f.ExtraOf(f.At(area.GetI())).scrollState;
  L.Scroll = &s;
  // The follow flag is put back just for the scroll request, which needs it to decide whether the
  // list detaches, and is cleared again right after.
  s.follow = follow;
  // 5-6.
  if (state->applyScrollRequest(f)) stick = s.pinned();
  s.follow = false;
  // 7-8.
  const float viewport = s.Viewport > 0 ? s.Viewport : f.Bounds().Height;
  const float end = std::max(state->top(n) - viewport, 0.0f);
  // A list held at its end takes the end as recomputed from the current heights; any other list
  // keeps its anchor row still and is then clamped to the content.
  if (stick || s.toEnd) {
    s.Offset = end;
  } else {
    state->keepAnchor();
    s.Offset = std::min(std::max(s.Offset, 0.0f), end);
  }
  // 9-12.
  L.anchorRow = 0;
  // The offset stays fractional in the state while rows are placed and looked up by its rounded
  // value, so that they land on whole units.
  const float offset = s.Offset;
  const float w = std::round(offset);
  f.FlexAt(area.GetI()).Scroll = w;
  // Two rows above the top one are declared as well. The row at the top becomes the anchor, except
  // when the list sticks to its end, where the end is what must hold still.
  int first = n == 0 ? 0 : std::max(state->rowAt(w) - 2, 0);
  const int anchor = (n == 0 || stick) ? -1 : std::min(state->rowAt(w), n - 1);
  const int last = lastRowFor(*state, first, w, viewport);
  // 13-14.
  L.First = first;
  L.Last = last;
  L.laidOut = true;
  // Relies on First and Last having been set just above.
  L.tab = state->tabRow();
  L.scrollX = state->ScrollX();
  const float scrollX = L.scrollX;
  if (w != L.scrolledY || scrollX != L.scrolledX) f.rowsScrolled = true;
  L.scrolledY = w;
  L.scrolledX = scrollX;
  // 15. The pinned header.
  int pinRow = -1;
  float push = 0;
  if (state->Header && n > 0) {
    const int k = state->rowAt(w);
    const int h = state->sectionHeader(k);
    // The header is pinned once its own place has scrolled more than half a unit above the view;
    // until then the one in the flow is visible and a copy would double it.
    if (h >= 0 && w - 0.5f > state->top(h)) {
      pinRow = h;
      const float hh = state->rowHeight(h);
      for (int r = k + 1; r <= last; ++r) {
        if (!state->isHeader(r)) continue;
        // The next header pushes the pinned one out. With a pinned height of 30 and the next
        // header 12 below the top, the push is 12 - 30 = -18. Only the nearest header matters,
        // hence the break.
        const float d = state->top(r) - w;
        push = hh > d ? d - hh : 0;
        break;
      }
    }
  }
  // 16. The rows.
  const auto rows = static_cast<int32_t>(listRows.size());
  int32_t pinnedNode = -1;
  const auto rowBox = [&] {
    Box b = rowBoxes ? Row(ctx) : Column(ctx);
    // Keeps flex layout from squeezing rows to fit the viewport, which would make the measured
    // heights false.
    return b.Shrink(0);
  };
  // The rows are recorded for the next pass to find those that only moved
  // (Frame::carryMovedRows) while the list's rows are large enough to be
  // carried: a list of smaller ones (they were so in the last pass) records
  // none.
  const bool record = L.carries;
  // Set once a declared row has at least kCarriedRowNodes nodes, and stored for the next pass. An
  // empty list stores true as well, so recording is on when its first rows arrive.
  bool carries = false;
  area.Children([&] {
    // Empty space stands in for the rows above; another slot below the rows does so for the rest.
    // Together they keep the content height, and so the scrollbar, equal to the height model.
    if (state->top(first) > 0) f.Slot().Height(state->top(first));
    for (int i = first; i <= last && n > 0; ++i) {
      const int k = state->key(i);
      // Keying by the row's key rather than its place keeps the state of its contents with the
      // item while rows scroll in and out.
      ctx.KeyInt(k);
      std::array<int32_t, kRowSpans> spans{};
      const auto nodes = static_cast<int32_t>(f.Nodes.size());
      if (record) spans = f.openRow();
      const Box b = rowBox();
      declare(i, b);
      if (state->Glide.Duration > 0) b.Glide(state->Glide, 0, w);
      const int32_t bi = b.GetI();
      const Node& node = f.At(bi);
      if (f.ExtraOf(node).rich != 0) {
        const extraRich& rich = f.RichOf(node);
        if (rich.glided || rich.presenced || rich.posed) {
          // The identity is built from the list's scope and the row's key, and holdGlidedRows uses
          // it for rows whose node has no ID of its own.
          f.RichAt(bi).glideID = gfx::ID{L.rows, gfx::Index(k)};
        }
      }
      if (state->RowWidth > 0) {
        b.MinWidth(state->RowWidth);
        // Sideways scrolling is a negative left margin on the row, so the area itself does not
        // move.
        f.RareAt(bi).Margin[3] = -scrollX;
      }
      if (record) f.closeRow(state, k, spans);
      carries = carries || static_cast<int32_t>(f.Nodes.size()) - nodes >= kCarriedRowNodes;
      listRows.push_back(bi);
    }
    if (n > 0) {
      const float after = state->top(n) - state->top(last + 1);
      if (after > 0) f.Slot().Height(after);
    }
    if (pinRow >= 0) {
      // A part of its own gives the pinned copy a different identity from the same header in the
      // flow.
      ctx.Part("pinned");
      const Box holder = Column(ctx).Absolute().Top(push);
      if (state->RowWidth > 0) {
        holder.Left(-scrollX).Width(std::max(state->RowWidth, L.View.Width));
      } else {
        holder.Left(0).Right(0);
      }
      holder.Draw([&f](DrawContext* dc) {
        if (f.Surface != nullptr && dc != nullptr) f.Surface->Block(dc->Rect);
      });
      pinnedNode = holder.GetI();
      holder.Children([&] {
        ctx.Part("row");
        const Box b = rowBox();
        // Tells declareRow that this is the pinned copy, so the header is not entered among the
        // declared rows a second time.
        L.pinning = true;
        declare(pinRow, b);
        L.pinning = false;
      });
    }
  });
  // 17-18.
  L.carries = carries || n == 0;
  L.pinned = pinnedNode;
  L.pinnedRow = pinRow;
  listDecl& decl = lists.emplace_back();
  decl.state = state;
  decl.First = first;
  decl.rows = rows;
  decl.until = static_cast<int32_t>(listRows.size());
  decl.pinned = pinnedNode;
  decl.pinnedRow = pinRow;
  decl.anchor = anchor;
  // The top as the model had it when the rows were chosen. measureLists compares it with the
  // measured position, so it must be taken before any row is measured.
  decl.anchorAt = state->top(std::max(anchor, 0));
  decl.spacer = state->top(first);
  decl.offset = offset;
  decl.viewport = viewport;
  return area;
}

namespace {

void declareRow(Page& page, Ctx& ctx, ListState& state, int i, Box box,
                support::FunctionRef<void(const ListRow&)> row) {
  listInternals& L = state.list;
  const int k = state.key(i);
  if (state.isHeader(i)) {
    box.Children([&] { row(ListRow{i, k, {}, &ctx, box, true, &state}); });
    // Headers get no ID, no option role and no click handling, but they are listed so that
    // drawOver can find drop positions around them.
    if (!L.pinning) L.declared.push_back({i, k, {}, box.GetI()});
    return;
  }
  const gfx::ID id{L.rows, gfx::Index(k)};
  const std::string& name = state.rowName(i);
  Frame& f = *ctx.f;
  if (gfx::Canvas* canvas = f.Surface; canvas != nullptr && !id.IsZero()) {
    const auto [info, inPass] = canvas->ClickInfo();
    if (inPass && canvas->Clicked(id)) {
      // ListKey has already submitted this row for Enter and asked for its activation, which
      // arrives here as a click. The flag is used up and the click skipped, so Enter does not also
      // change the choice.
      if (L.entered && L.submittedRow == i + 1) {
        L.entered = false;
      } else {
        state.clickRow(page, i, info.Modifiers, info.Clicks);
      }
    }
  }
  gfx::HitOptions& hit = L.hit;
  hit.Role = gfx::Role::kOption;
  // Read after the click above, so the row shows its new state in the same pass.
  hit.Selected = state.Chosen(i);
  hit.PosInSet = L.n > 0 ? i + 1 : 0;
  hit.SetSize = L.n > 0 ? L.n : 0;
  // Every option but one is skipped by Tab; the arrow keys move between rows.
  hit.SkipTab = i != L.tab;
  box.HitWith(id, name, hit);
  if (L.drag.active && L.drag.carries(i)) f.RareAt(box.GetI()).fade = 0.6f;
  box.Children([&] { row(ListRow{i, k, id, &ctx, box, false, &state}); });
  L.declared.push_back({i, k, id, box.GetI()});
}

}  // namespace

Box List(Ctx& ctx, ListState* state, int n, support::FunctionRef<void(const ListRow&)> row) {
  Page& page = *ctx.page;
  // Rows depend on the scroll offset, pointer and clicks, which a reused memo result would not
  // follow.
  page.ForbidInMemo("List");
  listInternals& L = state->list;
  L.n = n;
  L.f = ctx.f;
  L.declared.clear();
  L.choice.clamp(n);
  const uint32_t epoch = page.Epoch();
  // The flags last for the pass they are stamped with. Clicks stamp the running pass, and key
  // handlers stamp the one that follows.
  if (L.changedAt != epoch) L.changed = false;
  if (L.submittedAt != epoch) L.submitted = L.entered = false;
  L.hooks = true;
  const gfx::Scope scope = page.BoundScope(kNameList, state);
  // The rows' scope is derived again only when the list's own scope changes.
  if (scope != L.scope) {
    L.scope = scope;
    L.rows = page.IdentityTree()->Sub(scope, gfx::Index(0));
  }
  // Must run after L.rows is set, which it uses to find its events, and before ListArea, so that
  // an edge scroll already counts when the rows are chosen.
  state->reorderPointer(ctx.f->Surface);
  const Box area = page.ListArea(ctx, state, n, !state->StackedRows,
                                 [&](int i, Box b) { declareRow(page, ctx, *state, i, b, row); });
  Frame& f = *ctx.f;
  area.Draw([state, &f](DrawContext* dc) {
    if (dc == nullptr) return;
    // Drawing is where the final rectangle is known, so code that reads View while declaring sees
    // the one from the last paint.
    state->list.View = dc->Rect;
    if (f.Surface != nullptr) f.Surface->Container(gfx::Role::kListbox, dc->Label, dc->Rect);
  });
  if (state->Reorder) area.DrawOver([state](DrawContext* dc) { state->drawOver(dc); });
  page.listStates.push_back(state);
  // The routes are shared by all lists on the page; they find the right one through listStates.
  if (!page.listRoute) {
    page.keyRoute = [](Page& p, const gfx::KeyEvent& e) { return p.RouteKey(e); };
    page.listRoute = [](Page& p, const gfx::KeyEvent& e) { return p.ListKey(e); };
  }
  if (!page.typeRoute) {
    page.typeRoute = [](Page& p, const gfx::KeyEvent& e) { return p.TypeKey(e); };
  }
  if (state->RowWidth > 0 && !page.wheelXRoute) {
    page.wheelXRoute = [](Page& p, const gfx::ScrollEvent& e) { return p.ListWheelX(e); };
  }
  return area;
}

// ---- After layout ----

bool Page::glidingLists() {
  return std::ranges::any_of(listStates, [](const ListState* s) { return s->Glide.Duration > 0; });
}

void Page::measureLists() {
  Frame* f = View.Frame.get();
  for (const listDecl& d : lists) {
    ListState& state = *d.state;
    // Adds up real heights from the spacer on, giving the position that layout gave each row.
    float s = d.spacer;
    const uint32_t changes = state.list.heightChanges;
    const auto heightOf = [&](int32_t node) {
      const Node& n = f->At(node);
      const extraRare& e = f->RareOf(n);
      // The vertical margins count towards the height, since the tops in the model are the
      // distances between rows.
      return e.Margin[0] + n.Rect.Height + e.Margin[2];
    };
    for (int32_t p = d.rows; p < d.until; ++p) {
      const int r = d.First + (p - d.rows);
      const float h = heightOf(listRows[static_cast<size_t>(p)]);
      if (r == d.anchor) {
        state.list.anchorRow = d.anchor + 1;
        state.list.anchorAt = d.anchorAt;
        // Compared before the anchor's own height is added, so it reflects the rows above it. With
        // a spacer of 400 and two rows estimated at 40 but measured at 50, the anchor sits at 500
        // instead of 480, and a retry lets keepAnchor correct the offset.
        if (std::abs(s - d.anchorAt) > 0.5f) retry = true;
      }
      state.measured(r, h);
      s += h;
    }
    if (d.pinned >= 0) {
      // The pinned copy's row box is the holder's only child.
      const int32_t child = f->At(d.pinned).First;
      // The pinned header may lie far above the declared rows, and this copy is then the way its
      // height gets measured.
      if (child >= 0) state.measured(d.pinnedRow, heightOf(child));
    }
    // The viewport the rows were chosen for is the last layout's: one that
    // grew (a panel below went away) or rows shorter than estimated would
    // leave the bottom of this frame without the rows it shows. The retry
    // declares them. With the heights, the offset and the viewport as the
    // rows were chosen for, the rows chosen are the rows the rule gives.
    if (const ScrollState* scroll = state.list.Scroll; scroll != nullptr && d.until > d.rows) {
      const int last = d.First + (d.until - d.rows) - 1;
      if ((state.list.heightChanges != changes || scroll->Offset != d.offset ||
           scroll->Viewport != d.viewport) &&
          !rowsSuffice(state, d.First, last, std::round(scroll->Offset), scroll->Viewport)) {
        retry = true;
      }
    }
    state.afterLayout();
  }
  // The records hold for one layout; the retry or the next pass fills them again.
  lists.clear();
  listRows.clear();
}

void Frame::holdGlidedRows() {
  if (Surface == nullptr || page == nullptr) return;
  for (ListState* state : page->listStates) {
    if (state->Glide.Duration <= 0) continue;
    // Walks from the bottom row up, keeping the highest top shown so far. A resting row that
    // reaches past it is cut off there, so its contents do not lie over a row still gliding into
    // place.
    float below = std::numeric_limits<float>::max();
    const auto& rows = state->list.declared;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      const Node& node = At(it->Node);
      if (ExtraOf(node).rich == 0 || !RichOf(node).glided) continue;
      const extraRich& rich = RichOf(node);
      const float pos = node.Rect.Y + rich.glideScroll.Y;
      const gfx::ID glideID = !node.ID.IsZero() ? node.ID : rich.glideID;
      float shown = pos;
      bool gliding = false;
      if (!glideID.IsZero()) {
        const auto [at, running] = Surface->GlideShown(glideID);
        if (running) {
          shown = at.Y;
          // Less than 0.01 from its place counts as arrived, and the same tolerance keeps rows
          // that merely touch from being held.
          gliding = std::abs(shown - pos) >= 0.01f;
        }
      }
      if (!gliding && pos + node.Rect.Height - 0.01f > below) {
        extraRich& held = RichAt(it->Node);
        // A row at 100 and 80 high, with the row below still shown at 130, is held to a height of
        // 30.
        held.glideHold = std::max(below - shown, 0.0f);
        held.glideHeld = true;
      }
      below = std::min(below, shown);
    }
  }
}

// ---- Routes ----

Taken Page::ListKey(const gfx::KeyEvent& e) {
  using gfx::Key;
  using gfx::Modifiers;
  if (e.Release) return {{}, false};
  if (e.Key == Key::kEscape) {
    for (ListState* s : listStates) {
      if (s->list.drag.active) {
        s->list.drag.reset();
        // Escape is used up by cancelling a drag; without one it goes on to the ordinary handling.
        return {handledRepaint(), true};
      }
    }
  }
  // Keys are handled between passes, so changes are stamped with the coming pass, the first one in
  // which the program can see them.
  const uint32_t next = epoch + 1;
  for (ListState* sp : listStates) {
    ListState& s = *sp;
    if (!s.Handle.IsZero() && s.Reorder && e.Modifiers == Modifiers::kNone &&
        e.Target.scope == s.Handle && hasIndexName(e.Target.name)) {
      const int h = static_cast<int>(e.Target.name.Index().first);
      // The index comes from a name declared earlier, so it is checked against the present row
      // count.
      if (h < s.list.n && !s.isHeader(h)) {
        if (e.Key == Key::kUp || e.Key == Key::kDown) {
          return {s.reorderByHandle(h, e.Key == Key::kUp), true};
        }
        if (e.Key == Key::kHome || e.Key == Key::kEnd) {
          return {s.reorderHandleToEdge(h, e.Key == Key::kHome), true};
        }
      }
    }
    const int g = s.indexOf(e.Target.scope, e.Target.name);
    if (g < 0) continue;
    const choiceRows rows = s.rowsView();
    if (e.Key == Key::kEnter) {
      if (e.Modifiers != Modifiers::kNone) return {{}, false};
      s.submit(g, next);
      // Set together with Activate, so the click that follows from it is recognised in declareRow
      // and not counted again.
      s.list.entered = true;
      gfx::EventResult r = handledRepaint();
      r.Activate = e.Target;
      return {r, true};
    }
    int t = 0, direction = 1;
    if (e.Key == Key::kSpace) {
      if (s.Selection == nullptr) return {{}, false};
      // With a Selection set, Space is taken whatever the modifiers, but only Control alone
      // toggles the row.
      if (e.Modifiers != Modifiers::kControl) return {handledRepaint(), true};
      s.toggleRow(g, next);
      t = g;
    } else {
      if (s.list.n == 0) return {{}, false};
      if (s.Reorder && e.Modifiers == Modifiers::kAlt &&
          (e.Key == Key::kUp || e.Key == Key::kDown)) {
        return {s.reorderByKey(g, e.Key == Key::kUp), true};
      }
      int kind = 0;
      if (e.Modifiers == Modifiers::kNone) kind = 1;
      if (e.Modifiers == Modifiers::kShift) kind = 2;
      if (e.Modifiers == Modifiers::kControl && s.Selection != nullptr) kind = 3;
      if (kind == 0) return {{}, false};
      // A page is the number of declared rows, which includes the extra ones beyond the edges.
      const int page = std::max(s.list.Last - s.list.First + 1, 1);
      switch (e.Key) {
        case Key::kUp:
          t = g - 1, direction = -1;
          break;
        case Key::kDown:
          t = g + 1;
          break;
        case Key::kHome:
          t = 0;
          break;
        case Key::kEnd:
          t = s.list.n - 1, direction = -1;
          break;
        case Key::kPageUp:
          t = g - page, direction = -1;
          break;
        case Key::kPageDown:
          t = g + page;
          break;
        default:
          return {{}, false};
      }
      t = std::clamp(t, 0, s.list.n - 1);
      // A header cannot be the target, so the search goes on in the direction of travel and then
      // back. Home with a header at row 0 gives row 1; Up from row 1 finds nothing above and
      // returns to row 1. If no other row exists, the cursor stays.
      if (s.isHeader(t)) {
        int found = s.step(t, direction);
        if (found < 0) found = s.step(t, -direction);
        t = found < 0 ? g : found;
      }
      s.markChanged(s.list.choice.move(rows, kind, t), next);
      // Scrolls first so that the row about to get the focus is among those declared in the next
      // pass, even if it was out of view.
      s.revealRow(t);
    }
    return {focusOn({s.list.rows, gfx::Index(rows.keyOf(t))}), true};
  }
  return {{}, false};
}

void Page::resetListDrags() {
  for (ListState* s : listStates) s->list.drag.reset();
}

Taken Page::TypeKey(const gfx::KeyEvent& e) {
  // The first of the three to take the key wins; each one answers only for a target in its own
  // rows.
  if (auto out = TreeType(e); out.second) return out;
  if (auto out = ListType(e); out.second) return out;
  return tableType(e);
}

void TreeState::reveal(int i) {
  if (Scroll == nullptr || Scroll->Viewport <= 0) return;
  // Like revealRow but with no pinned header to allow for.
  const float rowTop = top(i), rowEnd = top(i + 1);
  if (Scroll->Offset > rowTop) {
    Scroll->Offset = std::max(rowTop, 0.0f);
  } else if (rowEnd > Scroll->Offset + Scroll->Viewport) {
    Scroll->Offset = std::max(rowEnd - Scroll->Viewport, 0.0f);
  } else {
    return;
  }
  settleFollow(*Scroll);
}

Taken Page::TreeType(const gfx::KeyEvent& e) {
  using gfx::Modifiers;
  if (e.Modifiers != Modifiers::kNone && e.Modifiers != Modifiers::kShift) return {{}, false};
  std::string_view text = e.Text;
  if (text.empty() && e.Key == gfx::Key::kSpace) text = " ";
  if (text.empty()) return {{}, false};
  for (TreeState* tp : trees) {
    TreeState& t = *tp;
    if (t.rows.IsZero() || e.Target.scope != t.rows || !hasIndexName(e.Target.name) || !t.nameOf) {
      continue;
    }
    if (t.f == nullptr || t.f->Surface == nullptr) continue;
    const choiceRows keys{t.n, nullptr, &t.Key, nullptr};
    // Names, labels and disabled flags are built anew for each key typed, so the search sees the
    // rows as they are now.
    t.names.resize(static_cast<size_t>(std::max(t.n, 0)));
    for (int i = 0; i < t.n; ++i) {
      MenuTypeaheadItem& item = t.names[static_cast<size_t>(i)];
      item.ID = {t.rows, gfx::Index(keys.keyOf(i))};
      item.Label = t.nameOf(i);
      item.Disabled = t.Node && t.Node(i).Disabled;
    }
    const int64_t now = typeNow(*t.f->Surface);
    // Asked before TypeItems, which works on the same typeahead state. While a word is being
    // typed, a space belongs to it and is taken even when nothing matches, so it does not act as
    // the Space key.
    const bool spaceTyping = text == " " && t.typeahead.Typing(now);
    const auto [match, found] = t.typeahead.TypeItems(text, now, &t.names, e.Target);
    if (found) {
      for (int i = 0; i < t.n; ++i) {
        if (t.names[static_cast<size_t>(i)].ID == match) t.reveal(i);
      }
      // Moves the focus and scrolls to the row, but unlike ListType changes no choice.
      return {focusOn(match), true};
    }
    if (spaceTyping) return {handledRepaint(), true};
    return {{}, false};
  }
  return {{}, false};
}

Taken Page::ListType(const gfx::KeyEvent& e) {
  using gfx::Modifiers;
  std::string_view text = e.Text;
  if (text.empty() && e.Key == gfx::Key::kSpace) text = " ";
  if (text.empty()) return {{}, false};
  for (ListState* sp : listStates) {
    ListState& s = *sp;
    listInternals& L = s.list;
    if (L.rows.IsZero() || e.Target.scope != L.rows || !hasIndexName(e.Target.name)) continue;
    if (L.f == nullptr || L.f->Surface == nullptr) continue;
    // Tested before the modifier check below, which turns away anything held with Control. It
    // works without a Label and with NoTypeahead set.
    if (s.Selection != nullptr && e.Modifiers == Modifiers::kControl && text.size() == 1 &&
        (text[0] == 'a' || text[0] == 'A')) {
      s.selectAll(epoch + 1);
      return {handledRepaint(), true};
    }
    if (!s.Label || s.NoTypeahead ||
        (e.Modifiers != Modifiers::kNone && e.Modifiers != Modifiers::kShift)) {
      return {{}, false};
    }
    const int64_t now = typeNow(*L.f->Surface);
    const bool spaceTyping = text == " " && L.typeahead.Typing(now);
    const choiceRows rows = s.rowsView();
    const std::function<gfx::ID(int)> id = [&](int i) {
      return gfx::ID{L.rows, gfx::Index(rows.keyOf(i))};
    };
    const std::function<std::string_view(int)> label = [&](int i) -> std::string_view {
      // The label is kept in L.label because the returned view must outlive this call; it holds
      // until the next label is asked for.
      L.label = s.Label(i);
      return L.label;
    };
    const std::function<bool(int)> disabled = [&](int i) { return s.isHeader(i); };
    const auto [match, found] = L.typeahead.TypeRows(text, now, e.Target, L.n, id, label, disabled);
    if (found) {
      const int row = s.indexOf(match.scope, match.name);
      // A match replaces the whole choice with the found row and scrolls to it, as a plain arrow
      // key would.
      if (row >= 0) s.chooseRow(row, epoch + 1);
      return {focusOn(match), true};
    }
    if (spaceTyping) return {handledRepaint(), true};
    return {{}, false};
  }
  return {{}, false};
}

std::pair<bool, bool> Page::ListWheelX(const gfx::ScrollEvent& e) {
  // The second result says whether the event was wholly sideways. If it also had a vertical part,
  // that part is left for others to use.
  bool sideways = e.DeltaY == 0;
  float dx = e.DeltaX;
  // Shift turns a purely vertical wheel into a sideways one; a device that sends its own DeltaX is
  // taken as it is.
  if (dx == 0 && gfx::Has(e.Modifiers, gfx::Modifiers::kShift)) {
    dx = e.DeltaY;
    sideways = true;
  }
  if (dx == 0) return {false, false};
  const float d = e.Precise ? dx : wheelStep(dx);
  const int32_t panel = View.Frame != nullptr ? View.Frame->wheelPanel(e.X, e.Y) : -1;
  const auto holds = [&](gfx::Rect r) {
    return e.X >= r.X && e.X < r.X + r.Width && e.Y >= r.Y && e.Y < r.Y + r.Height;
  };
  for (ListState* sp : listStates) {
    ListState& s = *sp;
    listInternals& L = s.list;
    if (s.RowWidth <= 0 || L.f == nullptr || L.area < 0) continue;
    // Under the point, inside every clipping ancestor and, over a panel,
    // inside that panel.
    Frame& f = *L.f;
    const Node* n = &f.At(L.area);
    if (!holds(n->Rect)) continue;
    int32_t top = L.area;
    bool clippedAway = false;
    // Climbs to the root, testing the point against each clipping ancestor, since a list's
    // rectangle may extend beyond what is visible of it. The root reached is then compared with
    // the panel under the pointer.
    while (n->Parent >= 0) {
      top = n->Parent;
      n = &f.At(top);
      if ((n->Flags & kFlagClip) && !holds(n->Rect)) clippedAway = true;
    }
    if (clippedAway || (panel >= 0 && top != panel)) continue;
    const gfx::Rect v = L.View;
    const float overflow = s.RowWidth - v.Width;
    if (overflow <= 0) continue;
    float step = d;
    if (e.Pages != 0) step = e.StepXIn(d, v.Width);
    const float old = s.ScrollX();
    // Clamped to the overflow: rows 900 wide in a view of 600 stop at 300. At the limit the first
    // result is false, and no further list is tried.
    const float now = std::min(std::max(old + step, 0.0f), overflow);
    L.scrollX = now;
    return {old != now, sideways};
  }
  return {false, false};
}

}  // namespace nodra::base
