// Secondary selections: typing and deleting at every selection at once, and the
// byte spans of all selections for drawing. Nothing in this system adds
// secondary selections, so the multi-selection paths decline at their first
// test there; they keep the editor one design for a caller that does.
#include <algorithm>

#include "nodra/text/editor.h"

namespace nodra::text {
namespace {

// A selection may run backwards, with its caret before its anchor. From and To give the ordered
// ends, so anchor 5 with caret 4 reads as 4 to 5.
int64_t From(const EditorSelection& s) { return std::min(s.anchor, s.caret); }
int64_t To(const EditorSelection& s) { return std::max(s.anchor, s.caret); }

// Ties on the start are broken by the end, so a caret at 3 sorts before the range 3 to 5.
// Direction does not count, hence the stable sorts below.
bool ByRange(const EditorSelection& a, const EditorSelection& b) {
  if (From(a) != From(b)) return From(a) < From(b);
  return To(a) < To(b);
}

}  // namespace

Span Editor::ByteSpan(EditorSelection s) {
  return {runes_.ByteOffset(From(s)), runes_.ByteOffset(To(s))};
}

std::vector<Span>& Editor::SelectionSpansInto(std::vector<Span>& dst) {
  auto k = static_cast<size_t>(SelectionCount());
  dst.clear();
  dst.reserve(k);
  dst.push_back(ByteSpan(SelectionState()));
  for (const EditorSelection& s : secondary_) dst.push_back(ByteSpan(s));
  // Insertion sort by start; equal starts keep their order, so the primary
  // comes first among spans that start together.
  for (size_t i = 1; i < dst.size(); i++) {
    Span v = dst[i];
    size_t j = i;
    while (j > 0 && dst[j - 1].Start > v.Start) {
      dst[j] = dst[j - 1];
      j--;
    }
    dst[j] = v;
  }
  return dst;
}

// The primary goes in first and the sort is stable, so among selections of equal range it stays in
// front and the search by equality finds it, not a duplicate.
std::pair<std::vector<EditorSelection>, size_t> Editor::OrderedSelections() const {
  std::vector<EditorSelection> list;
  list.reserve(secondary_.size() + 1);
  list.push_back(SelectionState());
  list.insert(list.end(), secondary_.begin(), secondary_.end());
  std::stable_sort(list.begin(), list.end(), ByRange);
  size_t primary = 0;
  for (size_t i = 0; i < list.size(); i++) {
    if (list[i] == SelectionState()) {
      primary = i;
      break;
    }
  }
  return {std::move(list), primary};
}

std::pair<std::vector<EditorSelection>, size_t> Editor::NormalizeSelections(
    std::vector<EditorSelection> list, size_t primary) {
  struct Entry {
    EditorSelection selection;
    bool main;
  };
  std::vector<Entry> entries;
  entries.reserve(list.size());
  for (size_t i = 0; i < list.size(); i++) entries.push_back({list[i], i == primary});
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return ByRange(a.selection, b.selection);
  });
  std::vector<Entry> groups;
  for (const Entry& e : entries) {
    if (groups.empty()) {
      groups.push_back(e);
      continue;
    }
    Entry& g = groups.back();
    int64_t g_from = From(g.selection);
    int64_t g_to = To(g.selection);
    int64_t from = From(e.selection);
    // Ranges that only touch stay apart: 1 to 3 and 3 to 5 remain two. An equal start always
    // merges, which folds a caret at 3 into 3 to 5 and joins two carets at one index.
    if (from >= g_to && from != g_from) {
      groups.push_back(e);
      continue;
    }
    // A merged selection runs forward whatever the direction of its parts, and it is the primary
    // if any part was. Selections that merge with nothing keep their direction.
    g.selection = {g_from, std::max(g_to, To(e.selection))};
    g.main = g.main || e.main;
  }
  list.clear();
  size_t main = 0;
  for (size_t i = 0; i < groups.size(); i++) {
    list.push_back(groups[i].selection);
    if (groups[i].main) main = i;
  }
  return {std::move(list), main};
}

void Editor::InstallSelections(const std::vector<EditorSelection>& list, size_t primary,
                               bool break_group) {
  std::vector<EditorSelection> others;
  for (size_t i = 0; i < list.size(); i++) {
    if (i != primary) others.push_back(list[i]);
  }
  // This must compare before the fields below are overwritten. The edits in this file pass false
  // for break_group.
  if (break_group && (!(list[primary] == SelectionState()) || others != secondary_)) {
    BreakUndoGroup();
  }
  anchor_ = list[primary].anchor;
  caret_ = list[primary].caret;
  secondary_ = std::move(others);
  composing_ = false;
  ReleaseCompositionHistory();
}

// Edits come in text order, in the coordinates of the text before the batch; growth carries each
// caret into the text after it. Typing X over 2 to 2, 3 to 5 and 8 to 8 gives carets 3, 3+1+1 = 5
// and 8+1+0 = 9.
bool Editor::CommitMultiEdits(const std::vector<MultiEdit>& edits, size_t primary) {
  std::vector<Replacement> list;
  std::vector<int64_t> carets;
  int64_t growth = 0;
  for (const MultiEdit& e : edits) {
    list.push_back({{e.start, e.end}, std::string(e.text)});
    auto n = static_cast<int64_t>(support::RuneCount(e.text));
    carets.push_back(e.start + n + growth);
    growth += n - (e.end - e.start);
  }
  int64_t c = carets[primary];
  bool done = ReplaceRangesWith(list, false, Range{c, c}, false).has_value();
  // The copies of the typed text are erased before they are freed.
  for (Replacement& r : list) SecureZero(r.Text.data(), r.Text.size());
  if (!done) return false;
  std::vector<EditorSelection> sel;
  for (int64_t x : carets) sel.push_back({x, x});
  // ReplaceRangesWith takes one final selection, the primary's caret, so the full set is installed
  // afterwards. This also collapses the selections when the typed text equals what it replaces.
  auto [groups, main] = NormalizeSelections(std::move(sel), primary);
  InstallSelections(groups, main, false);
  return true;
}

// False means that nothing was changed and the caller has to handle the text itself. A
// composition, overwrite mode, a filter or a rune limit each rule the batch out.
bool Editor::MultiInsert(std::string_view text) {
  if (secondary_.empty() || composing_ || overwrite_ || accept_ || max_runes_ > 0) return false;
  auto [list, primary] = OrderedSelections();
  std::vector<MultiEdit> edits;
  for (const EditorSelection& s : list) edits.push_back({From(s), To(s), text});
  return CommitMultiEdits(edits, primary);
}

bool Editor::MultiDelete(bool forward) {
  if (secondary_.empty() || composing_ || accept_ || max_runes_ > 0) return false;
  auto [list, primary] = OrderedSelections();
  std::vector<Range> ranges;
  for (size_t i = 0; i < list.size(); i++) {
    int64_t lo = From(list[i]);
    int64_t hi = To(list[i]);
    if (lo == hi) {
      if (forward) {
        // Deletion stops at the next selection, because overlapping ranges would be refused. Of
        // two carets at one index the first gets an empty range and the second does the deleting.
        int64_t limit = i + 1 < list.size() ? From(list[i + 1]) : runes_.Len();
        hi = std::min(runes_.Next(lo), limit);
        hi = std::max(hi, lo);
      } else {
        int64_t limit = i > 0 ? To(list[i - 1]) : 0;
        lo = std::max(runes_.Prev(hi), limit);
        // A caret inside the previous selection would get a start past its end: after 1 to 5, a
        // caret at 3 yields lo = 5. This brings it back to an empty range at 3.
        lo = std::min(lo, hi);
      }
    }
    ranges.push_back({lo, hi});
  }
  std::vector<int64_t> carets;
  std::vector<Replacement> repl;
  int64_t removed = 0;
  // An empty range adds no replacement but still keeps its caret. Backspace at 2 and 5 removes 1
  // to 2 and 4 to 5, leaving carets at 1 and 4-1 = 3.
  for (const Range& r : ranges) {
    carets.push_back(r.Start - removed);
    if (r.End > r.Start) {
      repl.push_back({r, std::string()});
      removed += r.End - r.Start;
    }
  }
  if (repl.empty()) return false;
  int64_t c = carets[primary];
  if (!ReplaceRangesWith(repl, false, Range{c, c}, false)) return false;
  std::vector<EditorSelection> sel;
  for (int64_t x : carets) sel.push_back({x, x});
  auto [groups, main] = NormalizeSelections(std::move(sel), primary);
  InstallSelections(groups, main, false);
  return true;
}

}  // namespace nodra::text
