// Long random sequences of edits, selections, compositions, batch replacements,
// undo and redo, applied both to an Editor with small leaves and to a naive
// model (a plain vector of code points with its own undo stack), compared after
// every step. TEXT_PROPERTY_STEPS sets the number of steps per run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "nodra/internal/grapheme/grapheme.h"
#include "nodra/text/editor.h"
#include "nodra/text/utf8.h"

namespace nodra::text {
namespace {

std::string Encode(std::u32string_view s) {
  std::string out;
  for (char32_t r : s) AppendUtf8(out, r);
  return out;
}

std::u32string Decode(std::string_view s) {
  RuneList r = ToRunes(s);
  return std::u32string(r.begin(), r.end());
}

// The model: every operation written out directly on a std::u32string.
struct Model {
  // One undoable edit: at start, inserted took the place of removed, and before and after are the
  // selections around it. A batch replacement sets primitives above zero, which adds to its cost
  // and keeps it from merging.
  struct Entry {
    int64_t start;
    std::u32string removed, inserted;
    EditorSelection before, after;
    EditKind kind;
    int64_t primitives = 0;
  };

  std::u32string t;
  int64_t anchor = 0, caret = 0;
  bool composing = false;
  // Meaningful only while composing is true; ending a composition through End leaves the old range
  // behind.
  Range comp;
  // The text the composition first replaced and the selection of that moment, which Cancel puts
  // back.
  std::u32string original;
  EditorSelection comp_sel;
  // True while the saved fields hold the history as it was before the composition began.
  bool held = false;
  std::vector<Entry> saved;
  int64_t saved_index = 0;
  EditKind saved_coalescing = EditKind::kNone;
  std::vector<Entry> hist;
  int64_t index = 0;
  EditKind coalescing = EditKind::kNone;

  int64_t N() const { return static_cast<int64_t>(t.size()); }
  int64_t Clamp(int64_t i) const { return std::clamp<int64_t>(i, 0, N()); }
  EditorSelection Sel() const { return {anchor, caret}; }
  Range Ordered() const { return {std::min(anchor, caret), std::max(anchor, caret)}; }

  // Grapheme steps through the string functions of the grapheme package.
  int64_t ByteOf(int64_t i) const {
    int64_t b = 0;
    for (int64_t k = 0; k < i; k++) b += RuneBytes(t[k]);
    return b;
  }
  int64_t RuneOf(const std::string& s, int64_t b) const {
    return static_cast<int64_t>(Decode(std::string_view(s).substr(0, b)).size());
  }
  // The grapheme functions work on byte offsets, so the rune index goes to bytes and back. In "e"
  // followed by U+0301, the step from 0 lands on byte 3, which is rune 2.
  int64_t NextCluster(int64_t i) const {
    std::string s = Encode(t);
    return RuneOf(s, grapheme::Next(s, ByteOf(i)));
  }
  int64_t PrevCluster(int64_t i) const {
    std::string s = Encode(t);
    return RuneOf(s, grapheme::Prev(s, ByteOf(i)));
  }

  // Drops only the snapshot; the text and the live history keep what the composition did to them.
  void Release() {
    if (held) {
      held = false;
      saved.clear();
      saved_index = 0;
      saved_coalescing = EditKind::kNone;
    }
  }
  void End() {
    composing = false;
    Release();
  }

  // Each batch primitive counts as six runes, so a batch that removes 6 runes and inserts 5
  // through two edits costs 6+5+12 = 23.
  int64_t Cost() const {
    int64_t c = 0;
    for (const Entry& e : hist) c += e.removed.size() + e.inserted.size() + 6 * e.primitives;
    return c;
  }
  // The oldest entries go first, and index moves down with them because it counts entries from the
  // front. A last remaining entry is allowed the much larger limit; once it goes too, there is
  // nothing left to merge into, so coalescing is reset.
  void Trim() {
    while (hist.size() >= 2 && (hist.size() > 256 || Cost() > 262144)) {
      hist.erase(hist.begin());
      index = std::max<int64_t>(0, index - 1);
    }
    if (hist.size() == 1 && Cost() > 4194304) {
      hist.clear();
      index = 0;
      coalescing = EditKind::kNone;
    }
  }
  // A merge needs an unbroken run: the same kind as the last entry, no redo entries ahead, and a
  // selection that has not moved since that entry's edit.
  bool Merge(const Entry& c) {
    if (c.kind != coalescing || index == 0 || index != static_cast<int64_t>(hist.size()))
      return false;
    Entry& n = hist.back();
    if (n.kind != c.kind || !(n.after == c.before)) return false;
    auto rn = static_cast<int64_t>(c.removed.size());
    switch (c.kind) {
      // Typing continues where the last text ended: "a" at 3 and then "b" at 4 become "ab" at 3.
      case EditKind::kTyping:
        if (!n.removed.empty() || !c.removed.empty() ||
            c.start != n.start + static_cast<int64_t>(n.inserted.size()))
          return false;
        n.inserted += c.inserted;
        break;
      // Backspace runs towards the front: after removing the rune at 5, removing the one at 4 fits
      // since 4+1 = 5. The new rune goes before the earlier ones and the start moves back.
      case EditKind::kBackspace:
        if (!n.inserted.empty() || !c.inserted.empty() || c.start + rn != n.start) return false;
        n.removed = c.removed + n.removed;
        n.start = c.start;
        break;
      case EditKind::kDeleteForward:
        if (!n.inserted.empty() || !c.inserted.empty() || c.start != n.start) return false;
        n.removed += c.removed;
        break;
      // Each update replaces the whole marked text of the one before. Only inserted changes, so
      // undo still brings back the text from before the composition.
      case EditKind::kComposition:
        if (c.start != n.start || rn != static_cast<int64_t>(n.inserted.size())) return false;
        n.inserted = c.inserted;
        break;
      default:
        return false;
    }
    n.after = c.after;
    return true;
  }
  void Record(Entry c) {
    // An edit that changes nothing leaves the history alone, redo entries included.
    if (c.removed == c.inserted) return;
    // Redo entries go before the merge is tried, since Merge accepts only the last entry with
    // nothing after it.
    hist.resize(index);
    if (c.primitives == 0 && Merge(c)) {
      Trim();
      return;
    }
    // After a structural edit the kind is none, which no recorded edit carries, so the next edit
    // starts an entry of its own.
    coalescing = c.kind == EditKind::kStructural ? EditKind::kNone : c.kind;
    hist.push_back(std::move(c));
    index = static_cast<int64_t>(hist.size());
    Trim();
  }
  // Replaces [a, b) and returns the removed runes.
  std::u32string Splice(int64_t a, int64_t b, std::u32string_view ins) {
    std::u32string removed = t.substr(a, b - a);
    t.replace(a, b - a, ins);
    return removed;
  }

  // Text goes over the marked range during a composition, otherwise over the selection. A commit
  // is recorded as a composition edit, so it can merge with the marked updates into one undo step.
  // Typing over a selection, or text with a line break or tab, is structural and stands alone.
  void Insert(std::u32string_view ins) {
    // Kept because End clears composing before the kind is chosen.
    bool was = composing;
    Range target = composing ? comp : Ordered();
    EditorSelection before = Sel();
    std::u32string removed = Splice(target.Start, target.End, ins);
    anchor = caret = target.Start + static_cast<int64_t>(ins.size());
    End();
    EditKind kind = EditKind::kTyping;
    if (was) {
      kind = EditKind::kComposition;
    } else if (target.Start != target.End ||
               ins.find_first_of(U"\n\r\t") != std::u32string_view::npos) {
      kind = EditKind::kStructural;
    }
    Record({target.Start, removed, std::u32string(ins), before, Sel(), kind});
  }
  void SetSelection(int64_t a, int64_t c) {
    a = Clamp(a);
    c = Clamp(c);
    // Setting the selection it already has does not break a run of typing, unless a composition is
    // ended by it. MoveTo breaks the run in every case.
    if (a != anchor || c != caret || composing) coalescing = EditKind::kNone;
    anchor = a;
    caret = c;
    End();
  }
  void MoveTo(int64_t i, bool extend) {
    coalescing = EditKind::kNone;
    i = Clamp(i);
    caret = i;
    if (!extend) anchor = i;
    End();
  }
  // Returns false when there is nothing to remove, and then leaves a composition with empty marked
  // text open; both callers end it before they delete a cluster.
  bool DeleteSelectionOrComposition() {
    Range r = composing ? comp : Ordered();
    if (r.Start == r.End) return false;
    EditorSelection before = Sel();
    std::u32string removed = Splice(r.Start, r.End, U"");
    anchor = caret = r.Start;
    End();
    Record({r.Start, removed, U"", before, Sel(), EditKind::kStructural});
    return true;
  }
  bool DeleteBackward() {
    if (DeleteSelectionOrComposition()) return true;
    End();
    if (caret == 0) return false;
    int64_t s = PrevCluster(caret);
    EditorSelection before = Sel();
    std::u32string removed = Splice(s, caret, U"");
    anchor = caret = s;
    Record({s, removed, U"", before, Sel(), EditKind::kBackspace});
    return true;
  }
  bool DeleteForward() {
    if (DeleteSelectionOrComposition()) return true;
    End();
    if (caret == N()) return false;
    int64_t e = NextCluster(caret);
    EditorSelection before = Sel();
    std::u32string removed = Splice(caret, e, U"");
    Record({caret, removed, U"", before, Sel(), EditKind::kDeleteForward});
    return true;
  }
  // Puts removed back over the runes of inserted and restores the selection from before the edit.
  // The entry stays in hist past index, where Redo finds it.
  bool Undo() {
    if (index == 0) return false;
    index--;
    const Entry& e = hist[index];
    Splice(e.start, std::min(N(), e.start + static_cast<int64_t>(e.inserted.size())), e.removed);
    anchor = Clamp(e.before.anchor);
    caret = Clamp(e.before.caret);
    End();
    coalescing = EditKind::kNone;
    return true;
  }
  bool Redo() {
    if (index == static_cast<int64_t>(hist.size())) return false;
    const Entry& e = hist[index];
    Splice(e.start, std::min(N(), e.start + static_cast<int64_t>(e.removed.size())), e.inserted);
    anchor = Clamp(e.after.anchor);
    caret = Clamp(e.after.caret);
    End();
    index++;
    coalescing = EditKind::kNone;
    return true;
  }
  // The first call of a composition replaces the selection and takes the snapshot; later calls
  // replace the marked range. selected counts from the start of the marked text, not of the
  // document.
  void SetMarkedText(std::u32string_view ins, Range selected) {
    bool was = composing;
    EditorSelection before = Sel();
    Range target = composing ? comp : Ordered();
    std::u32string removed = Splice(target.Start, target.End, ins);
    if (!was) {
      original = removed;
      comp_sel = before;
      Release();
      // Copied before Record runs below, so the snapshot holds neither the composition's entry nor
      // the loss of redo entries that recording it causes.
      saved = hist;
      saved_index = index;
      saved_coalescing = coalescing;
      held = true;
    }
    auto n = static_cast<int64_t>(ins.size());
    comp = {target.Start, target.Start + n};
    composing = true;
    // Out-of-range and inverted selections are accepted. With three marked runes at 10, a
    // selection of 5 to 1 is clamped to 3 and 1, swapped, and gives anchor 11 and caret 13.
    int64_t lo = std::clamp<int64_t>(selected.Start, 0, n);
    int64_t hi = std::clamp<int64_t>(selected.End, 0, n);
    if (lo > hi) std::swap(lo, hi);
    anchor = target.Start + lo;
    caret = target.Start + hi;
    Record({target.Start, removed, std::u32string(ins), before, Sel(), EditKind::kComposition});
  }
  // The marked text stays in place as ordinary text. The merge run ends even when no composition
  // was active.
  void Unmark() {
    composing = false;
    Release();
    coalescing = EditKind::kNone;
  }
  // Puts back text, selection and history as they were before the first marked text, so redo
  // entries cut by the composition return and no undo step remains.
  bool Cancel() {
    if (!composing) return false;
    Splice(comp.Start, comp.End, original);
    anchor = Clamp(comp_sel.anchor);
    caret = Clamp(comp_sel.caret);
    composing = false;
    comp = {0, 0};
    hist = saved;
    index = saved_index;
    coalescing = saved_coalescing;
    saved.clear();
    saved_index = 0;
    saved_coalescing = EditKind::kNone;
    held = false;
    return true;
  }
  // A composition in progress goes on, but its snapshot is emptied, so cancelling it afterwards
  // restores the text and leaves an empty history.
  void ClearHistory() {
    hist.clear();
    index = 0;
    coalescing = EditKind::kNone;
    saved_index = 0;
    saved_coalescing = EditKind::kNone;
    Release();
  }
  // The list must be non-empty and in order. It becomes one splice from the first start to the
  // last end, with the text between the ranges copied over: in "abcdefgh", "XY" over 1 to 2 and
  // nothing over 5 to 7 turn 1 to 7 into "XYcde".
  void Replace(const std::vector<std::pair<Range, std::u32string>>& list,
               std::optional<Range> final_selection) {
    int64_t s = list.front().first.Start;
    int64_t e = list.back().first.End;
    std::u32string runes;
    int64_t prev = s;
    int64_t edits = 0;
    for (const auto& [r, text] : list) {
      runes += t.substr(prev, r.Start - prev);
      runes += text;
      // A replacement of nothing by nothing is not counted as an edit.
      if (r.End > r.Start || !text.empty()) edits++;
      prev = r.End;
    }
    // An unchanged result returns before the final selection is looked at, so the selection does
    // not move either.
    if (runes == t.substr(s, e - s)) return;
    EditorSelection before = Sel();
    std::u32string removed = Splice(s, e, runes);
    anchor = caret = s + static_cast<int64_t>(runes.size());
    composing = false;
    if (final_selection) SetSelection(final_selection->Start, final_selection->End);
    Entry entry{s, removed, runes, before, Sel(), EditKind::kStructural};
    entry.primitives = edits;
    Record(std::move(entry));
  }
  int64_t LineBoundary(bool end) const {
    if (!end) {
      int64_t i = caret;
      while (i > 0 && t[i - 1] != '\n') i--;
      return i;
    }
    int64_t r = caret;
    while (r < N() && t[r] != '\n') r++;
    // The end of a line lies before the whole CRLF: in "ab\r\n" the scan stops at 3 and steps back
    // to 2. A lone carriage return at the end of the text is not stepped over, as r is then N().
    if (r > 0 && r < N() && t[r - 1] == '\r') r--;
    return r;
  }
  bool InsideCRLF(int64_t i) const { return i > 0 && i < N() && t[i - 1] == '\r' && t[i] == '\n'; }
  // When extending, an anchor between the two halves of a CRLF moves in front of the pair, so the
  // selection does not split it.
  void MoveLineBoundary(bool end, bool extend) {
    bool fix = extend && InsideCRLF(anchor);
    MoveTo(LineBoundary(end), extend);
    if (fix) anchor--;
  }
};

class PropertyTest : public ::testing::TestWithParam<int64_t> {};

TEST_P(PropertyTest, EditorMatchesTheModel) {
  int64_t steps = 4000;
  if (const char* env = std::getenv("TEXT_PROPERTY_STEPS")) steps = std::atoll(env);
  const int64_t leaf = GetParam();
  // The seed depends only on the leaf size, so a failing step comes up again on a rerun with the
  // same build, and a larger step count extends the same sequence.
  std::mt19937_64 rng(0x5EED + leaf);
  // Both bounds are included: pick(1) is a coin toss and pick(size - 1) a valid index.
  auto pick = [&](int64_t n) { return std::uniform_int_distribution<int64_t>(0, n)(rng); };
  // Covers UTF-8 lengths from one to four bytes, a combining mark, a character that needs two
  // UTF-16 units, a right-to-left letter and the line break forms. A lone return can also meet a
  // newline from another piece.
  const std::vector<std::u32string> pieces = {
      U"a",      U"b",       U"z",      U" ",          U"\n",     U"\r", U"\r\n", U"\t",
      U"\u00E9", U"e\u0301", U"\u4E2D", U"\U0001F600", U"\u05D0", U".",  U"_",    U"\u00E9t\u00E9 ",
      U"word ",
  };
  auto random_text = [&](int64_t max_pieces) {
    std::u32string s;
    int64_t n = pick(max_pieces);
    for (int64_t k = 0; k < n; k++) s += pieces[pick(pieces.size() - 1)];
    return s;
  };

  Model m;
  m.t = random_text(30);
  // At the production leaf size, start with a text of several leaves.
  if (leaf >= 4096) {
    for (int k = 0; k < 400; k++) m.t += random_text(10);
  }
  // Small leaves come with small chunks, so that chunks split and merge too.
  StoreOptions options{leaf};
  if (leaf < 32) options.chunk_leaves = 4;
  Editor e = NewEditor(Encode(m.t), options);
  m.anchor = m.caret = m.N();

  int64_t max_runes = 0;
  size_t max_leaves = 0;
  for (int64_t step = 0; step < steps; step++) {
    int op = static_cast<int>(pick(21));
    std::string what;
    // Reaches two past either end of the text, so that clamping is tested as well.
    auto pos = [&] { return pick(m.N() + 4) - 2; };
    switch (op) {
      case 0:
      case 1:
      case 2: {
        std::u32string s = random_text(op == 2 ? 40 : 1);
        // Keeps the text from growing without bound. The empty insert still runs and removes a
        // selection or marked text.
        if (m.N() > 6000) s.clear();
        what = "insert";
        e.Insert(Encode(s));
        m.Insert(s);
        break;
      }
      case 3: {
        std::u32string s = random_text(6);
        what = "paste";
        e.Paste(Encode(s));
        // Cleared on either side of the insertion, so a paste merges neither into the typing
        // before it nor with the typing after it.
        m.coalescing = EditKind::kNone;
        m.Insert(s);
        m.coalescing = EditKind::kNone;
        break;
      }
      case 4:
      case 5: {
        int64_t a = pos(), c = pos();
        if (pick(9) != 0) c = a + pick(8) - 4;  // mostly short selections, so the text grows
        what = "select";
        e.SetSelection(a, c);
        m.SetSelection(a, c);
        break;
      }
      case 6: {
        int64_t i = pos();
        bool extend = pick(1) == 1;
        what = "move";
        e.MoveTo(i, extend);
        m.MoveTo(i, extend);
        break;
      }
      case 7:
      case 8:
        what = "backspace";
        EXPECT_EQ(e.DeleteBackward(), m.DeleteBackward());
        break;
      case 9:
        what = "delete";
        EXPECT_EQ(e.DeleteForward(), m.DeleteForward());
        break;
      case 10:
      case 11:
        what = "undo";
        EXPECT_EQ(e.Undo(), m.Undo());
        break;
      case 12:
        what = "redo";
        EXPECT_EQ(e.Redo(), m.Redo());
        break;
      case 13:
      case 14: {
        std::u32string s = random_text(3);
        // From -1 to 5 and in either order, so many of these selections need clamping or swapping.
        Range sel{pick(6) - 1, pick(6) - 1};
        what = "mark";
        e.SetMarkedText(Encode(s), sel);
        m.SetMarkedText(s, sel);
        break;
      }
      case 15:
        what = "unmark";
        e.Unmark();
        m.Unmark();
        break;
      case 16:
        what = "cancel";
        EXPECT_EQ(e.CancelComposition(), m.Cancel());
        break;
      case 17: {
        what = "replace";
        std::vector<Replacement> list;
        std::vector<std::pair<Range, std::u32string>> mlist;
        int64_t at = 0;
        int64_t count = pick(3) + 1;
        for (int64_t k = 0; k < count && at <= m.N(); k++) {
          int64_t start = std::min(m.N(), at + pick(5));
          int64_t end = std::min(m.N(), start + pick(4));
          // The editor refuses two replacements with the same start, which an empty range followed
          // by another at its index would produce. Ranges that only touch are kept.
          if (!list.empty() && start <= list.back().Range.Start) break;
          std::u32string s = pick(2) == 0 ? std::u32string() : random_text(2);
          list.push_back({{start, end}, Encode(s)});
          mlist.push_back({{start, end}, s});
          at = end;
        }
        // The final selection is drawn within the length of the result, since one beyond it is
        // refused; it may run backwards.
        int64_t result = m.N();
        for (const auto& [r, s] : mlist) result += s.size() - (r.End - r.Start);
        std::optional<Range> fin;
        if (pick(1) == 0) fin = Range{pick(result), pick(result)};
        support::Status st = e.ReplaceRangesWith(list, false, fin, false);
        // Batches are refused during a composition, so the model is left as it is and the
        // comparison below shows that the editor did not change.
        if (m.composing) {
          ASSERT_FALSE(st.has_value());
        } else {
          ASSERT_TRUE(st.has_value()) << st.error().Message();
          m.Replace(mlist, fin);
        }
        break;
      }
      case 18:
        what = "clear history";
        // Happens about once in eleven tries, which lets long histories build up between
        // clearings.
        if (pick(10) == 0) {
          e.ClearHistory();
          m.ClearHistory();
        }
        break;
      case 19: {
        bool end = pick(1) == 1, extend = pick(1) == 1;
        what = "line boundary";
        e.MoveLineBoundary(end, extend);
        m.MoveLineBoundary(end, extend);
        break;
      }
      case 20:
      case 21: {
        what = "type";
        // Only the first four pieces, letters and a space, so that runs of typing form and merge.
        std::u32string s = pieces[pick(3)];
        e.Insert(Encode(s));
        m.Insert(s);
        break;
      }
    }
    SCOPED_TRACE(::testing::Message() << "leaf " << leaf << " step " << step << " " << what);
    std::string want = Encode(m.t);
    ASSERT_EQ(std::string(e.String()), want);
    ASSERT_EQ(e.RuneCount(), m.N());
    ASSERT_EQ(e.Selection(), (std::pair<int64_t, int64_t>{std::min(m.anchor, m.caret),
                                                          std::max(m.anchor, m.caret)}));
    // Selection() gives ordered ends, so the caret is what shows the direction.
    ASSERT_EQ(e.Caret(), m.caret);
    auto [comp, composing] = e.Composition();
    ASSERT_EQ(composing, m.composing);
    if (composing) {
      ASSERT_EQ(comp, m.comp);
    }
    ASSERT_EQ(e.CanUndo(), m.index > 0);
    ASSERT_EQ(e.CanRedo(), m.index < static_cast<int64_t>(m.hist.size()));
    // The number of entries and the current kind reveal a merge decision that differs before any
    // undo makes it visible in the text.
    ASSERT_EQ(e.HistoryForTest().size(), m.hist.size());
    ASSERT_EQ(e.CoalescingForTest(), m.coalescing);

    RuneStore& store = e.StoreForTest();
    ASSERT_EQ(store.CheckInvariantsForTest(), "");
    // Conversions at a few random positions.
    for (int k = 0; k < 3; k++) {
      int64_t i = pick(m.N());
      // Counted rune by rune from the start, as a plain reference for the store's lookups.
      int64_t bytes = 0, units = 0, lines = 0;
      for (int64_t j = 0; j < i; j++) {
        bytes += RuneBytes(m.t[j]);
        units += m.t[j] >= 0x10000 ? 2 : 1;
        lines += m.t[j] == '\n';
      }
      ASSERT_EQ(e.ByteOffset(i), bytes);
      ASSERT_EQ(e.RuneIndex(bytes), i);
      ASSERT_EQ(e.UTF16ToRuneIndex(units), i);
      // An index between the two UTF-16 units of a pair gives the rune that holds it, with ok
      // false to mark the position as inexact.
      if (i < m.N() && m.t[i] >= 0x10000) {
        auto [r, ok] = store.RuneAtUTF16(units + 1);
        ASSERT_EQ(r, i);
        ASSERT_FALSE(ok);
      }
      // A byte offset inside a multi-byte rune maps back to that rune's start.
      if (i < m.N() && RuneBytes(m.t[i]) > 1) {
        ASSERT_EQ(e.RuneIndex(bytes + 1), i);
      }
      ASSERT_EQ(store.Line(i), lines);
      int64_t ls = i, le = i;
      while (ls > 0 && m.t[ls - 1] != '\n') ls--;
      while (le < m.N() && m.t[le] != '\n') le++;
      // The store's line end lies before the newline only; unlike LineBoundary in the model, it
      // does not step back over a carriage return.
      ASSERT_EQ(store.LineStart(i), ls);
      ASSERT_EQ(store.LineEnd(i), le);
    }
    max_runes = std::max(max_runes, m.N());
    max_leaves = std::max(max_leaves, store.LeavesForTest().size());
    ASSERT_EQ(store.Newlines(), static_cast<int64_t>(std::count(m.t.begin(), m.t.end(), U'\n')));
    // Repeated after the lookups, so that one which disturbed the store shows up here.
    ASSERT_EQ(store.CheckInvariantsForTest(), "");
  }
  std::printf("leaf %lld: longest text %lld runes, most leaves %zu\n", static_cast<long long>(leaf),
              static_cast<long long>(max_runes), max_leaves);
}

// Sizes 8 and 11 also run with small chunks, and 4096 starts from a longer text.
INSTANTIATE_TEST_SUITE_P(LeafSizes, PropertyTest, ::testing::Values(8, 11, 32, 4096));

}  // namespace
}  // namespace nodra::text
