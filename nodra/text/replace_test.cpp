/*
 * Pins exact results of batch replacement, of selection spans and of editing at several
 * selections, each on a short text in a fresh editor. The batch tests check which lists are
 * refused and with what message, then the undo entry a batch leaves: its kind, its primitives and
 * its cost. The remaining tests add secondary selections through AddSecondaryForTest, after the
 * primary is set, and follow text and carets through typing and deleting. Ranges are in runes
 * while spans and primitives are in bytes, so some texts use a two-byte letter to keep the units
 * apart.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "nodra/text/editor.h"
#include "nodra/text/text_testutil.h"

namespace nodra::text {
namespace {

// Each case runs ValidateReplaceRanges and then ReplaceRangesWith on the same editor; the two have
// to agree on success and on the message.
TEST(ReplaceRangesTest, ValidationErrors) {
  struct Case {
    const char* name;
    std::vector<Replacement> list;
    std::optional<Range> final_selection;
    int setup;          // 0 plain, 1 composing, 2 limited, 3 filtered, 4 composing and limited
    std::string error;  // empty: valid
  };
  const Case cases[] = {
      {"empty list", {}, std::nullopt, 0, ""},
      {"empty list while composing", {}, std::nullopt, 1, ""},
      {"empty list when restricted", {}, std::nullopt, 2, ""},
      {"adjacent", {{{2, 4}, "x"}, {{4, 6}, "y"}}, std::nullopt, 0, ""},
      {"overlapping",
       {{{2, 4}, "x"}, {{3, 5}, "y"}},
       std::nullopt,
       0,
       "invalid or overlapping replacement at index 1"},
      {"two empty at one index",
       {{{4, 4}, "x"}, {{4, 4}, "y"}},
       std::nullopt,
       0,
       "invalid or overlapping replacement at index 1"},
      {"past the end",
       {{{0, 1}, ""}, {{8, 11}, "y"}},
       std::nullopt,
       0,
       "invalid or overlapping replacement at index 1"},
      {"negative start",
       {{{-1, 1}, ""}},
       std::nullopt,
       0,
       "invalid or overlapping replacement at index 0"},
      {"inverted",
       {{{3, 2}, ""}},
       std::nullopt,
       0,
       "invalid or overlapping replacement at index 0"},
      {"out of order",
       {{{5, 6}, ""}, {{1, 2}, ""}},
       std::nullopt,
       0,
       "invalid or overlapping replacement at index 1"},
      {"limited", {{{0, 1}, "x"}}, std::nullopt, 2, "cannot replace ranges in a restricted editor"},
      {"filtered",
       {{{0, 1}, "x"}},
       std::nullopt,
       3,
       "cannot replace ranges in a restricted editor"},
      {"composition first",
       {{{0, 1}, "x"}},
       std::nullopt,
       4,
       "cannot replace ranges during composition"},
      {"final selection beyond the result",
       {{{0, 10}, "abc"}},
       Range{0, 4},
       0,
       "final selection is outside the replacement result"},
      {"final selection at the result's end", {{{0, 10}, "abc"}}, Range{3, 0}, 0, ""},
      {"negative final selection",
       {{{0, 1}, ""}},
       Range{-1, 0},
       0,
       "final selection is outside the replacement result"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e = NewEditor("0123456789");
    // The limit of 20 leaves ample room for the ten digits, so the refusal comes from having a
    // limit at all, not from reaching it.
    if (c.setup == 2 || c.setup == 4) e.Restrict(nullptr, 20);
    if (c.setup == 3) e.Restrict(IsDigit, 0);
    if (c.setup == 1 || c.setup == 4) e.SetMarkedText("k", {1, 1});
    std::string before = S(e);
    auto sel = e.Selection();
    support::Status vt = e.ValidateReplaceRanges(c.list, false, c.final_selection, false);
    support::Status st = e.ReplaceRangesWith(c.list, false, c.final_selection, false);
    if (c.error.empty()) {
      EXPECT_TRUE(vt.has_value());
      EXPECT_TRUE(st.has_value()) << st.error().Message();
      continue;
    }
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Message(), c.error);
    ASSERT_FALSE(vt.has_value());
    EXPECT_EQ(vt.error().Message(), c.error);
    // A refused batch leaves text and selection as they were, including the entries of the list
    // that were valid.
    EXPECT_EQ(S(e), before);
    EXPECT_EQ(e.Selection(), sel);
  }
}

TEST(ReplaceRangesTest, ErrorsAreRecognisable) {
  Editor e = NewEditor("abc");
  std::vector<Replacement> list{{{1, 2}, ""}, {{1, 3}, ""}};
  support::Status st = e.ReplaceRangesWith(list, false, std::nullopt, false);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(support::Is(st.error(), kErrInvalidReplacement));
  e.SetMarkedText("x", {0, 0});
  // The same list is still invalid, but the composition is reported first.
  st = e.ReplaceRangesWith(list, false, std::nullopt, false);
  EXPECT_TRUE(support::Is(st.error(), kErrReplaceDuringComposition));
}

TEST(ReplaceRangesTest, BatchIsOneUndoStep) {
  Editor e = NewEditor("abcdefgh");
  e.SetSelection(7, 7);
  std::vector<Replacement> list{{{1, 2}, "XY"}, {{5, 7}, ""}};
  ASSERT_TRUE(e.ReplaceRangesWith(list, false, std::nullopt, false).has_value());
  EXPECT_EQ(S(e), "aXYcdeh");
  // The batch covers 1 to 7, which shrinks to 1 to 6, so the caret lands on 6.
  EXPECT_EQ(e.Selection(), (std::pair<int64_t, int64_t>{6, 6}));  // end of the covered span
  ASSERT_EQ(e.HistoryForTest().size(), 1u);
  const HistoryEdit& h = e.HistoryForTest()[0];
  EXPECT_EQ(h.kind, EditKind::kStructural);
  // Edits in descending order, in the coordinates of the text before the batch.
  EXPECT_EQ(h.primitives, (std::vector<Edit>{{5, 2, 0}, {1, 1, 2}}));
  // Six runes removed ("bcdefg"), five inserted ("XYcde") and six for each of the two primitives.
  EXPECT_EQ(e.HistoryRunesForTest(), 6 + 5 + 12);
  e.Insert("z");  // does not merge into the batch
  EXPECT_EQ(e.HistoryForTest().size(), 2u);
  // The first undo takes back the "z", the second the whole batch along with the selection it
  // started from.
  e.Undo();
  EXPECT_TRUE(e.Undo());
  EXPECT_EQ(S(e), "abcdefgh");
  EXPECT_EQ(e.Selection(), (std::pair<int64_t, int64_t>{7, 7}));
}

TEST(ReplaceRangesTest, FinalSelectionAndUnchangedResult) {
  Editor e = NewEditor("abcdefgh");
  e.SetSelection(1, 1);
  // Replaces "cd" with itself: the call succeeds, but no history entry appears.
  std::vector<Replacement> same{{{2, 4}, "cd"}};
  ASSERT_TRUE(e.ReplaceRangesWith(same, false, Range{5, 2}, false).has_value());
  EXPECT_TRUE(e.HistoryForTest().empty());
  EXPECT_EQ(e.Caret(), 1);  // the final selection is not applied either
  std::vector<Replacement> list{{{0, 1}, "\xC3\x80"}};
  ASSERT_TRUE(e.ReplaceRangesWith(list, false, Range{5, 2}, false).has_value());
  EXPECT_EQ(S(e),
            "\xC3\x80"
            "bcdefgh");
  // A final selection of 5 to 2 runs backwards: the anchor is at 5 and the caret at 2.
  EXPECT_EQ(e.Caret(), 2);
  EXPECT_EQ(e.Selection(), (std::pair<int64_t, int64_t>{2, 5}));
  // Primitives count bytes: one byte was replaced by a letter of two, though both are a single
  // rune.
  EXPECT_EQ(e.HistoryForTest().back().primitives, (std::vector<Edit>{{0, 1, 2}}));
}

TEST(ReplaceRangesTest, OrderedFlagShiftsEditStarts) {
  Editor e = NewEditor("abcdef");
  std::vector<Replacement> list{{{0, 1}, "xyz"}, {{3, 4}, ""}};
  ASSERT_TRUE(e.ReplaceRangesWith(list, true, std::nullopt, false).has_value());
  EXPECT_EQ(S(e), "xyzbcef");
  // With the ordered flag the edits are listed front to back, each start shifted by the growth
  // before it: 3 becomes 3+2 = 5. Without the flag they run back to front and need no shift.
  EXPECT_EQ(e.HistoryForTest().back().primitives, (std::vector<Edit>{{0, 1, 3}, {5, 1, 0}}));
}

TEST(SelectionSpansTest, PrimaryOnlyReusesTheBuffer) {
  Editor e = NewEditor(
      "a\xC3\xA9"
      "bc");
  e.SetSelection(3, 1);
  std::vector<Span> buf;
  buf.reserve(4);
  const Span* data = buf.data();
  std::vector<Span>& out = e.SelectionSpansInto(buf);
  EXPECT_EQ(&out, &buf);
  EXPECT_EQ(buf.data(), data);
  // The selection holds runes 1 to 3; the two-byte letter moves its end to byte 4.
  EXPECT_EQ(buf, (std::vector<Span>{{1, 4}}));
}

TEST(SelectionSpansTest, SecondarySelectionsAreSortedByStart) {
  Editor e = NewEditor("abcdef");
  e.SetSelection(3, 3);
  e.AddSecondaryForTest(5, 4);
  e.AddSecondaryForTest(0, 1);
  e.AddSecondaryForTest(3, 4);
  std::vector<Span> buf;
  e.SelectionSpansInto(buf);
  // The primary caret and one secondary both start at 3, and the primary comes first. The backward
  // selection from 5 to 4 appears as 4 to 5.
  EXPECT_EQ(buf, (std::vector<Span>{{0, 1}, {3, 3}, {3, 4}, {4, 5}}));
  EXPECT_EQ(e.SelectionCount(), 4);
}

TEST(MultiSelectionTest, TypingAtEverySelection) {
  Editor e = NewEditor("ab cd ef");
  e.SetSelection(2, 2);
  e.AddSecondaryForTest(8, 8);
  e.AddSecondaryForTest(3, 5);
  e.Insert("X");
  EXPECT_EQ(S(e), "abX X efX");
  EXPECT_EQ(e.Caret(), 3);
  // The secondary added last now comes first, because the carets are installed in text order.
  EXPECT_EQ(e.SecondaryForTest(), (std::vector<EditorSelection>{{5, 5}, {9, 9}}));
  ASSERT_EQ(e.HistoryForTest().size(), 1u);
  EXPECT_EQ(e.HistoryForTest()[0].kind, EditKind::kStructural);
  EXPECT_TRUE(e.Undo());
  EXPECT_EQ(S(e), "ab cd ef");
}

TEST(MultiSelectionTest, DeletingAtEverySelection) {
  Editor e = NewEditor("abcdef");
  e.SetSelection(2, 2);
  e.AddSecondaryForTest(5, 5);
  EXPECT_TRUE(e.DeleteBackward());
  // Backspace at 2 and 5 removes "b" and "e"; the second caret ends at 3 since one byte before it
  // is gone. Deleting forward from 1 and 3 then removes "c" and "f".
  EXPECT_EQ(S(e), "acdf");
  EXPECT_EQ(e.Caret(), 1);
  EXPECT_EQ(e.SecondaryForTest(), (std::vector<EditorSelection>{{3, 3}}));
  EXPECT_TRUE(e.DeleteForward());
  EXPECT_EQ(S(e), "ad");
  // Carets that meet merge into one.
  Editor f = NewEditor("abc");
  f.SetSelection(1, 1);
  f.AddSecondaryForTest(2, 2);
  EXPECT_TRUE(f.DeleteBackward());
  EXPECT_EQ(S(f), "c");
  // The carets at 1 and 2 remove "a" and "b" and both end at 0.
  EXPECT_EQ(f.SelectionCount(), 1);
}

TEST(MultiSelectionTest, RestrictedEditorDeclinesToTheSingleSelectionPath) {
  Editor e = NewEditor("abcdef");
  // A limit of 100 is far from reached, yet its presence alone makes MultiInsert decline. The text
  // goes in at the primary only and the secondary selection is dropped.
  e.Restrict(nullptr, 100);
  e.SetSelection(2, 2);
  e.AddSecondaryForTest(5, 5);
  e.Insert("X");
  EXPECT_EQ(S(e), "abXcdef");
  EXPECT_EQ(e.SelectionCount(), 1);
}

}  // namespace
}  // namespace nodra::text
