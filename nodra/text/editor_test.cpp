/*
 * Drives an Editor through its public calls and compares the results with literals, with a
 * std::string edited in parallel, or with texts read earlier. The first tests cover revisions,
 * deltas, selection, input limits, deletes and the cached text with its gap. The next group checks
 * which edits merge into one undo entry and what the history costs and drops. The last group
 * checks that a composition can be committed, cancelled or undone as one step. Tests build their
 * own editors, so order matters only inside a test, where a step often depends on the caret and
 * history left by the one before.
 */
#include "nodra/text/editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "nodra/text/text_testutil.h"
#include "support/testutil/allocations.h"

namespace nodra::text {
namespace {

TEST(EditorTest, NewEditorPutsTheCaretAtTheEnd) {
  Editor e = NewEditor("abc");
  EXPECT_EQ(e.Caret(), 3);
  EXPECT_EQ(e.Selection(), Sel(3, 3));
  // The literal is split because a hex escape takes every hex digit that follows, so "\xFFb" would
  // be read as one escape. The invalid byte is stored as U+FFFD, which is three bytes but one
  // rune, hence a count of 3.
  Editor bad = NewEditor(
      "a\xFF"
      "b");
  EXPECT_EQ(S(bad),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(bad.RuneCount(), 3);
}

// Every change of the text takes a new revision, unique among editors;
// moving the caret takes none. The delta between two reads of the text
// keeps only bytes the two texts share.
TEST(EditorTest, RevisionAndDeltaFollowEveryChange) {
  // One action on the shared editor. The flag changes says whether the revision must move.
  struct Step {
    const char* what;
    std::function<void(Editor&)> act;
    bool changes;
  };
  // The steps run in order on one editor and build on each other. After the paste at index 1 the
  // caret is at 4, so delete backward takes the Q and delete forward the e of "ello"; undo and
  // redo then act on that last delete. The cancel needs the composition started by the step before
  // it.
  const Step steps[] = {
      {"insert", [](Editor& e) { e.Insert("xy"); }, true},
      {"caret move", [](Editor& e) { e.SetSelection(1, 1); }, false},
      {"paste", [](Editor& e) { e.Paste("P\nQ"); }, true},
      {"delete backward", [](Editor& e) { e.DeleteBackward(); }, true},
      {"delete forward", [](Editor& e) { e.DeleteForward(); }, true},
      {"undo", [](Editor& e) { e.Undo(); }, true},
      {"redo", [](Editor& e) { e.Redo(); }, true},
      {"marked text",
       [](Editor& e) {
         e.SetMarkedText("かな", {0, 2});
       },
       true},
      {"cancelled composition", [](Editor& e) { e.CancelComposition(); }, true},
      {"batch replacement",
       [](Editor& e) {
         const Replacement r{.Range = {0, 1}, .Text = "Z"};
         ASSERT_TRUE(e.ReplaceRangesWith({&r, 1}, false, std::nullopt, false));
       },
       true},
      {"two edits between reads",
       [](Editor& e) {
         // Inserts at both ends before the next read. The delta has to cover both edits: one that
         // described just the ">" would claim a shared prefix that the "<" has already shifted.
         e.SetSelection(0, 0);
         e.Insert("<");
         e.SetSelection(e.RuneCount(), e.RuneCount());
         e.Insert(">");
       },
       true},
      {"wipe", [](Editor& e) { e.Wipe(); }, true},
  };
  Editor e = NewEditor("hello world");
  Editor other = NewEditor("hello world");
  // Equal texts in two editors still differ in revision, since the number identifies a state of
  // one editor and not its content.
  EXPECT_NE(e.Revision(), other.Revision());
  // Copied, because the view returned by String() ends with the next change.
  std::string before(e.String());
  for (const Step& step : steps) {
    const uint64_t revision = e.Revision();
    step.act(e);
    EXPECT_EQ(e.Revision() != revision, step.changes) << step.what;
    const std::string after(e.String());
    const TextDelta d = e.LastDelta();
    const bool compare = step.changes && d.From != 0;  // From 0: rebuilt whole
    if (step.changes) {
      // The String() call above brought the cache up to the current revision, so the delta must
      // end there.
      EXPECT_EQ(d.To, e.Revision()) << step.what;
    }
    if (compare) {
      // The string is read after every step, so the delta must start at the revision the step
      // began with.
      EXPECT_EQ(d.From, revision) << step.what;
    }
    // After a caret move the last delta still describes an older pair of texts, and after a whole
    // rebuild it names no shared bytes. Neither can be compared, so just the reference text moves
    // on.
    if (!compare) {
      before = after;
      continue;
    }
    // Must stop the test when it fails: with a suffix longer than either text, the size
    // subtraction below would wrap around and substr would throw.
    ASSERT_LE(d.Prefix + d.Suffix, static_cast<int64_t>(std::min(before.size(), after.size())))
        << step.what;
    EXPECT_EQ(before.substr(0, d.Prefix), after.substr(0, d.Prefix)) << step.what;
    EXPECT_EQ(before.substr(before.size() - d.Suffix), after.substr(after.size() - d.Suffix))
        << step.what;
    before = after;
  }
  EXPECT_NE(NewRevision(), NewRevision());
}

// DeltaSince over several reads: against every earlier text still among the
// latest rebuilds, the bytes it names at both ends are the same in both
// texts; older texts, and any across a whole rebuild, get no delta.
TEST(EditorTest, DeltaSinceSpansTheLatestReads) {
  // A fixed seed gives the same sequence of edits on each run.
  std::mt19937 rng(7);
  Editor e = NewEditor("the quick brown fox jumps over the lazy dog\nand again");
  // A text read earlier, kept to be compared with later ones.
  struct Seen {
    uint64_t revision;
    std::string text;
    int64_t rebuilds;  // rebuilds of the string since this text was read
  };
  // The first edit holds a two-byte rune, so byte offsets and rune indexes drift apart as the test
  // runs.
  const std::function<void(Editor&)> edits[] = {
      [](Editor& x) { x.Insert("\xC3\xA9x"); }, [](Editor& x) { x.DeleteBackward(); },
      [](Editor& x) { x.Insert("\n"); },        [](Editor& x) { (void)x.Undo(); },
      [](Editor& x) { x.Insert("word "); },
  };
  std::vector<Seen> seen;
  seen.push_back({e.Revision(), std::string(e.String()), 0});
  int spanned = 0;  // deltas over more than one rebuild
  for (int step = 0; step < 400; ++step) {
    const int64_t n = e.RuneCount();
    // Picks a selection of 0 to 3 runes that ends inside the text. An empty one makes the edit act
    // at a bare caret.
    const int64_t at = std::uniform_int_distribution<int64_t>(0, n)(rng);
    const int64_t cut =
        std::uniform_int_distribution<int64_t>(0, std::min<int64_t>(3, n - at))(rng);
    e.SetSelection(at, at + cut);
    edits[step % std::size(edits)](e);
    // Steps 0, 3, 6 and so on are not read, so the rebuild at step 4, for example, has to cover
    // the edits of steps 3 and 4.
    if (step % 3 == 0) continue;  // several edits before the next read
    const uint64_t before = e.LastDelta().To;
    const std::string now(e.String());
    // An edit may leave the text as it was, such as a delete at index 0 or an undo with no entry
    // left. The string is then not rebuilt and the delta keeps its old end revision, which is how
    // the two cases are told apart.
    const bool rebuilt = e.LastDelta().To != before;
    const bool whole = rebuilt && e.LastDelta().From == 0;
    for (Seen& old : seen) {
      if (rebuilt) ++old.rebuilds;
      // Any count above 8 makes the check below expect no delta. Later increments only raise it,
      // so a text from before a whole rebuild stays unreachable.
      if (whole) old.rebuilds = 100;
      const TextDelta d = e.DeltaSince(old.revision);
      // The text of the current revision has no step between it and now, so there is nothing to
      // compare.
      if (old.revision == e.LastDelta().To) continue;
      // The editor keeps the deltas of its 8 latest rebuilds (kDeltas). A text 8 rebuilds old can
      // still be reached; one 9 rebuilds old must give From 0.
      EXPECT_EQ(d.From != 0, old.rebuilds <= 8) << "step " << step;
      if (d.From == 0) continue;
      if (old.rebuilds > 1) ++spanned;
      EXPECT_EQ(d.From, old.revision);
      EXPECT_EQ(d.To, e.Revision());
      ASSERT_LE(d.Prefix + d.Suffix, static_cast<int64_t>(std::min(old.text.size(), now.size())));
      EXPECT_EQ(old.text.substr(0, d.Prefix), now.substr(0, d.Prefix)) << "step " << step;
      EXPECT_EQ(old.text.substr(old.text.size() - d.Suffix), now.substr(now.size() - d.Suffix))
          << "step " << step;
    }
    if (rebuilt) seen.push_back({e.Revision(), now, 0});
    // Keeps 12 texts, more than the 8 deltas the editor holds, so that texts too old for a delta
    // are tested as well.
    if (seen.size() > 12) seen.erase(seen.begin());
  }
  // Guards against a loop that passes because nearly every delta was absent or covered a single
  // rebuild.
  EXPECT_GT(spanned, 100);
  // 0 is the mark for "no delta", so asking for it as a starting revision must give that mark
  // back.
  EXPECT_EQ(e.DeltaSince(0).From, 0u);
}

TEST(EditorTest, SetSelectionClampsAndKeepsTypingOpenWhenUnchanged) {
  Editor e = NewEditor("abcde");
  // Clamps to the five runes: -5 becomes 0 and 100 becomes 5.
  e.SetSelection(-5, 100);
  EXPECT_EQ(e.Selection(), Sel(0, 5));
  EXPECT_EQ(e.Caret(), 5);
  e.SetSelection(5, 5);
  e.Insert("x");
  e.SetSelection(6, 6);  // unchanged: the typing entry stays open
  e.Insert("y");
  EXPECT_EQ(e.HistoryForTest().size(), 1u);
  // The text is now "abcdexy". The caret leaves and comes back to 7, exactly where the typed run
  // ended, so it is the movement and not the position that makes "z" a second entry.
  e.SetSelection(2, 2);
  e.SetSelection(7, 7);
  e.Insert("z");
  EXPECT_EQ(e.HistoryForTest().size(), 2u);
}

TEST(EditorTest, AnchorIsTheFixedEndOfTheSelection) {
  // Selection() orders the ends; Anchor() and Caret() keep the direction, so
  // a backward selection (caret before anchor) is told apart.
  struct Case {
    const char* name;
    int64_t anchor, caret;
    int64_t want_anchor, want_caret;
    bool extend_left;  // then one step left with extend
  };
  // In the clamped case anchor 9 becomes 5 and caret -2 becomes 0, so the selection stays
  // backward. In the last case one step left from 3 with extend gives caret 2 and leaves the
  // anchor at 3.
  const Case cases[] = {
      {"forward", 1, 4, 1, 4, false},
      {"backward", 4, 1, 4, 1, false},
      {"clamped", 9, -2, 5, 0, false},
      {"extending moves only the caret", 3, 3, 3, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e = NewEditor("abcde");
    e.SetSelection(c.anchor, c.caret);
    if (c.extend_left) e.MoveLeft(true);
    EXPECT_EQ(e.Anchor(), c.want_anchor);
    EXPECT_EQ(e.Caret(), c.want_caret);
  }
  Editor e = NewEditor("abc");
  EXPECT_FALSE(e.HasTentativeComposition());
  EXPECT_FALSE(e.TentativeCompositionEnabled());
  EXPECT_FALSE(e.TentativeCompositionActive());
}

TEST(EditorTest, SetSelectionDuringCompositionCommitsTheMarkedText) {
  Editor e = NewEditor("ab");
  e.SetMarkedText("xy", {2, 2});
  // The marked "xy" sits at 2..4. Moving the selection ends the composition and keeps its text, so
  // the cancel below has nothing to take back and returns false.
  e.SetSelection(0, 0);
  EXPECT_FALSE(e.Composition().second);
  EXPECT_EQ(S(e), "abxy");
  EXPECT_FALSE(e.CancelComposition());
}

TEST(EditorTest, InsertKinds) {
  struct Case {
    const char* name;
    std::function<void(Editor&)> script;
    std::vector<EditKind> kinds;
  };
  // Expected kinds run from the oldest entry to the newest. One tab or line break makes the whole
  // insertion structural, as does replacing a selection. A paste of plain letters has the typing
  // kind, yet it merges neither with the typing before it nor with the typing after it.
  const Case cases[] = {
      {"three letters",
       [](Editor& e) { e.Insert("a"), e.Insert("b"), e.Insert("c"); },
       {EditKind::kTyping}},
      {"tab", [](Editor& e) { e.Insert("a\tb"); }, {EditKind::kStructural}},
      {"line feed", [](Editor& e) { e.Insert("a\n"); }, {EditKind::kStructural}},
      {"carriage return", [](Editor& e) { e.Insert("\r"); }, {EditKind::kStructural}},
      {"over selection",
       [](Editor& e) {
         e.SetSelection(0, 1);
         e.Insert("z");
       },
       {EditKind::kStructural}},
      {"typing after structural",
       [](Editor& e) {
         e.Insert("\n");
         e.Insert("a");
       },
       {EditKind::kStructural, EditKind::kTyping}},
      {"paste is its own entry",
       [](Editor& e) {
         e.Insert("a");
         e.Paste("bc");
         e.Insert("d");
       },
       {EditKind::kTyping, EditKind::kTyping, EditKind::kTyping}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e = NewEditor("xy");
    c.script(e);
    std::vector<EditKind> kinds;
    for (const HistoryEdit& h : e.HistoryForTest()) kinds.push_back(h.kind);
    EXPECT_EQ(kinds, c.kinds);
  }
}

TEST(EditorTest, LimitAndFilter) {
  struct Case {
    const char* name;
    const char* text;
    int64_t anchor, caret;
    int64_t limit;
    bool digits;
    const char* insert;
    const char* want;
    int64_t want_caret;
  };
  // The selection is removed before room is counted: "abcde" less "bc" leaves 3 runes, so a limit
  // of 5 admits "xy" of "xyz". At 7 runes less one there is still no room, so nothing goes in and
  // the text just shrinks. The filter runs before the limit: "x45" becomes "45" and the one free
  // place goes to "4", not to the rejected "x".
  const Case cases[] = {
      {"limit at the end", "abcd", 4, 4, 5, false, "xyz", "abcdx", 5},
      {"limit over a selection", "abcde", 1, 3, 5, false, "xyz", "axyde", 3},
      {"text above a lowered limit only shrinks", "abcdefg", 2, 3, 5, false, "x", "abdefg", 2},
      {"digit filter", "", 0, 0, 0, true, "a1b2c3", "123", 3},
      {"filter and limit", "12", 2, 2, 3, true, "x45", "124", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e = NewEditor(c.text);
    // Restrict leaves the present text alone, which is how a case can start with 7 runes under a
    // limit of 5. The null function means no filter.
    e.Restrict(c.digits ? std::function<bool(char32_t)>(IsDigit) : nullptr, c.limit);
    e.SetSelection(c.anchor, c.caret);
    e.Insert(c.insert);
    EXPECT_EQ(S(e), c.want);
    EXPECT_EQ(e.Selection(), Sel(c.want_caret, c.want_caret));
  }
}

TEST(EditorTest, InsertEmptiedByTheFilterStillCollapsesAndRecordsTheRemoval) {
  Editor e = NewEditor("abc");
  e.Restrict(IsDigit, 0);
  e.SetSelection(0, 2);
  // Both letters are rejected, but the selected "ab" is still removed. The removal gets its own
  // history entry, so undo can bring it back.
  e.Insert("xy");
  EXPECT_EQ(S(e), "c");
  EXPECT_EQ(e.Selection(), Sel(0, 0));
  ASSERT_EQ(e.HistoryForTest().size(), 1u);
  EXPECT_TRUE(e.Undo());
  EXPECT_EQ(S(e), "abc");
}

TEST(EditorTest, OverwriteReplacesTheRunesAfterTheCaret) {
  Editor e = NewEditor("abcd");
  e.SetOverwrite(true);
  e.SetSelection(1, 1);
  // With the caret at 1, two inserted runes take the place of "bc", and the caret ends after them
  // at 3. Overwriting removes text, so the entry is structural and not typing.
  e.Insert("XY");
  EXPECT_EQ(S(e), "aXYd");
  EXPECT_EQ(e.Caret(), 3);
  EXPECT_EQ(e.HistoryForTest().back().kind, EditKind::kStructural);
  // At the end of a full field the last rune is overwritten.
  Editor f = NewEditor("abc");
  f.SetOverwrite(true);
  f.Restrict(nullptr, 3);
  // The caret is at 3 with no rune after it, and the limit of 3 leaves no room, so "Z" takes the
  // place of the "c" before the caret.
  f.Insert("Z");
  EXPECT_EQ(S(f), "abZ");
  EXPECT_EQ(f.Caret(), 3);
}

TEST(EditorTest, DeletingAtAnEdgeCallsTheHookAndRecordsNothing) {
  Editor e = NewEditor("ab");
  std::vector<bool> calls;
  e.OnDeleteAtEdge = [&](bool forward) { calls.push_back(forward); };
  // The new editor's caret is at the end, so there is nothing ahead to delete and the hook gets
  // true.
  EXPECT_FALSE(e.DeleteForward());
  e.SetSelection(0, 0);
  EXPECT_FALSE(e.DeleteBackward());
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
  EXPECT_TRUE(e.HistoryForTest().empty());
}

TEST(EditorTest, DeletesRemoveWholeGraphemeClusters) {
  // The e and its combining accent (U+0301) are two runes but one cluster, so a single backspace
  // removes both.
  Editor e = NewEditor("xe\xCC\x81");
  EXPECT_TRUE(e.DeleteBackward());
  EXPECT_EQ(S(e), "x");
  // CR LF is one cluster too: one forward delete takes both runes and the caret stays at 1.
  Editor f = NewEditor("a\r\nb");
  f.SetSelection(1, 1);
  EXPECT_TRUE(f.DeleteForward());
  EXPECT_EQ(S(f), "ab");
  EXPECT_EQ(f.Selection(), Sel(1, 1));
  EXPECT_EQ(f.HistoryForTest().back().kind, EditKind::kDeleteForward);
}

// In "aéb" the é takes bytes 1 and 2, so rune 2 begins at byte 3 and runes 1..3 span bytes 1..4.
// Counts outside the text clamp to 0 or to its length. A lone invalid byte counts as one rune, and
// the inverted range {2, 1} gives an empty span at its start.
TEST(EditorTest, ByteOffsetOfAndByteRange) {
  EXPECT_EQ(ByteOffsetOf("a\xC3\xA9"
                         "b",
                         2),
            3);
  EXPECT_EQ(ByteOffsetOf("ab", 5), 2);
  EXPECT_EQ(ByteOffsetOf("ab", -1), 0);
  EXPECT_EQ(ByteOffsetOf("a\xFF"
                         "b",
                         2),
            2);
  EXPECT_EQ(ByteRange("abc", {2, 1}), (Span{2, 2}));
  EXPECT_EQ(ByteRange("a\xC3\xA9"
                      "b",
                      {1, 3}),
            (Span{1, 4}));
}

TEST(EditorTest, ConversionsFollowTheStore) {
  // The emoji is one rune, four UTF-8 bytes and two UTF-16 units. The b is therefore at byte 1 + 4
  // = 5 and at UTF-16 offset 3. Offset 2 falls inside the surrogate pair and maps to the rune that
  // holds it, index 1.
  Editor e = NewEditor(
      "a\xF0\x9F\x98\x80"
      "b");
  EXPECT_EQ(e.ByteOffset(2), 5);
  EXPECT_EQ(e.RuneIndex(5), 2);
  EXPECT_EQ(e.UTF16ToRuneIndex(2), 1);
  EXPECT_EQ(e.UTF16ToRuneIndex(3), 2);
}

TEST(EditorTest, CachedStringFollowsEditsInALongText) {
  std::string text;
  for (int i = 0; i < 50000; i++) text += static_cast<char>('a' + i % 26);
  Editor e = NewEditor(text);
  EXPECT_EQ(S(e), text);
  e.SetSelection(20000, 20010);
  e.Insert("\xC3\xA9");
  text.replace(20000, 10, "\xC3\xA9");
  EXPECT_EQ(S(e), text);
  // Two edits far apart are made before the next read, so the cached string must take in both at
  // once.
  e.SetSelection(100, 100);
  e.Insert("XY");
  e.SetSelection(40000, 40003);
  e.DeleteBackward();
  text.insert(100, "XY");
  // The deleted range starts at rune 40000, which is byte 40001 because the é before it takes two
  // bytes. Asking the editor after the deletion still gives the right offset, since nothing before
  // that rune moved.
  text.erase(e.ByteOffset(40000), 3);
  EXPECT_EQ(S(e), text);
  // A second read without an edit between must give the same text from the cache.
  EXPECT_EQ(S(e), text);
}

// Views of byte ranges, read between edits at random places of a long text
// (so the gap moves both ways and grows), equal the same bytes of the text
// the edits make; whole strings read between them too, and a whole string's
// view outlives later views. The delta of a read through views is the one a
// String() read gives.
TEST(EditorTest, ViewsFollowEditsAroundTheGap) {
  std::mt19937 rng(11);
  // The text stays pure ASCII throughout, so rune indexes and byte offsets are equal and one
  // number serves both the editor and the reference string.
  std::string text;
  for (int i = 0; i < 20000; i++) text += i % 61 == 60 ? '\n' : static_cast<char>('a' + i % 26);
  Editor e = NewEditor(text);
  const auto pick = [&rng](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  for (int step = 0; step < 3000; ++step) {
    // Mostly typing near the caret, sometimes a jump or a large cut.
    const auto n = static_cast<int64_t>(text.size());
    int64_t at = std::clamp<int64_t>(e.Caret() + pick(-3, 3), 0, n);
    if (step % 97 == 0) at = pick(0, n);
    // The selection is empty or one rune long on most steps. Every 211th step asks for 5000, cut
    // down to what is left of the text.
    const int64_t cut = std::min(n - at, step % 211 == 0 ? int64_t{5000} : pick(0, 1));
    e.SetSelection(at, at + cut);
    // Every fifth step types nothing and deletes instead.
    const std::string typed =
        step % 5 == 0 ? "" : std::string(1, static_cast<char>('A' + step % 26));
    if (typed.empty()) {
      // Removes the selection if there is one, else the one byte before the caret. At index 0
      // without a selection nothing changes, which the reference string repeats below.
      e.DeleteBackward();
      if (cut > 0) {
        text.erase(static_cast<size_t>(at), static_cast<size_t>(cut));
      } else if (at > 0) {
        text.erase(static_cast<size_t>(at - 1), 1);
      }
    } else {
      e.Insert(typed);
      text.replace(static_cast<size_t>(at), static_cast<size_t>(cut), typed);
    }
    // Answered by the rune store, so this check does not bring the cached text up to date before
    // the views are read.
    ASSERT_EQ(e.ByteCount(), static_cast<int64_t>(text.size()));
    if (step % 7 == 3) continue;  // some edits between reads
    // The revision of the last read, taken before the views below cause a rebuild.
    const uint64_t revision = e.LastDelta().To;
    const auto len = static_cast<int64_t>(text.size());
    for (int k = 0; k < 3; ++k) {
      // The ranges start within 200 bytes of the caret and run up to 300 bytes, so they fall
      // before, behind and across the place where the latest edit left the gap.
      const int64_t from = std::clamp<int64_t>(e.Caret() + pick(-200, 200), 0, len);
      const int64_t to = std::min(len, from + pick(0, 300));
      ASSERT_EQ(e.View(from, to),
                text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)))
          << "step " << step;
    }
    // Skipped when no read came before or when the step changed nothing. Otherwise the delta must
    // begin at the last read even if edits were skipped since.
    if (revision != 0 && e.LastDelta().To != revision) {
      const TextDelta d = e.LastDelta();
      EXPECT_EQ(d.From, revision);
      ASSERT_LE(d.Prefix + d.Suffix, len);
    }
    // Both ends lie outside the text and are clamped, so this view covers all of it and has to
    // cope with the gap wherever the smaller views left it.
    EXPECT_EQ(e.View(-5, len + 5), text) << "step " << step;
    if (step % 50 == 0) {
      const std::string_view whole = e.String();
      ASSERT_EQ(whole, text);
      (void)e.View(pick(0, len), len);
      // Reads through the old view after another view was asked for. It would show wrong bytes if
      // that call had moved the string's storage or opened a gap in it.
      EXPECT_EQ(whole, text);
    }
  }
  EXPECT_EQ(e.String(), text);
}

// ---- undo history ----

// A text brought to another and back, one batch replacement each way (as a
// field follows the string its application sets): once the history is full,
// each edit takes the slot, the rune lists and the scratch of the ones before
// it and allocates nothing. The history still keeps its 256 newest entries,
// and undoes and redoes every one of them.
TEST(EditorTest, AFullHistoryTakesInEditsWithoutAllocating) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    Replacement forth;  // from -> to
    Replacement back;   // to -> from
  };
  const Case cases[] = {
      {"one rune appended and removed", "c", "ca", {{1, 1}, "a"}, {{1, 2}, ""}},
      {"a word replaced", "a cat", "a dog", {{2, 5}, "dog"}, {{2, 5}, "cat"}},
      {"a wide rune put in the middle", "ab", "a\u732Bb", {{1, 1}, "\u732B"}, {{1, 2}, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e = NewEditor(c.from);
    // One edit there and one back, so the text is again c.from after each call and the calls can
    // be repeated.
    const auto pair = [&e, &c] {
      ASSERT_TRUE(e.ReplaceRangesWith({&c.forth, 1}, false, std::nullopt, false));
      ASSERT_TRUE(e.ReplaceRangesWith({&c.back, 1}, false, std::nullopt, false));
    };
    // 200 pairs are 400 edits, more than the 256 entries kept, so slots and spare lists have been
    // reused before allocations are counted.
    for (int i = 0; i < 200; i++) pair();
    ASSERT_EQ(e.HistoryForTest().size(), static_cast<size_t>(kHistoryMaxEntries));
    // The cap and the one entry the trim takes off: every slot is gone round.
    EXPECT_EQ(e.HistoryForTest().SlotsForTest(), static_cast<size_t>(kHistoryMaxEntries) + 1);
    const long before = support::testutil::Allocations();
    for (int i = 0; i < 100; i++) pair();
    // The count is compared only where the test build really counts allocations.
    if (support::testutil::AllocationsCounted()) {
      EXPECT_EQ(support::testutil::Allocations() - before, 0);
    }

    EXPECT_EQ(e.HistoryForTest().size(), static_cast<size_t>(kHistoryMaxEntries));
    EXPECT_EQ(e.HistoryIndexForTest(), kHistoryMaxEntries);
    for (int64_t i = 0; i < kHistoryMaxEntries; i++) {
      ASSERT_TRUE(e.Undo());
      // The newest entry is a step back to c.from, so the first undo shows c.to and they alternate
      // from there. The number of entries is even, so the last undo ends at c.from, where the
      // redos start with the same pattern.
      EXPECT_EQ(S(e), i % 2 == 0 ? c.to : c.from);
    }
    EXPECT_FALSE(e.Undo());
    for (int64_t i = 0; i < kHistoryMaxEntries; i++) {
      ASSERT_TRUE(e.Redo());
      EXPECT_EQ(S(e), i % 2 == 0 ? c.to : c.from);
    }
    EXPECT_FALSE(e.Redo());
    EXPECT_EQ(S(e), c.from);
  }
}

// A starting text, a script run on it, and the number of undo entries that must remain. Some
// scripts also check the state on the way.
struct HistoryCase {
  const char* name;
  const char* text;
  std::function<void(Editor&)> script;
  size_t entries;
};

class HistoryMergeTest : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(HistoryMergeTest, EntryCount) {
  const HistoryCase& c = GetParam();
  Editor e = NewEditor(c.text);
  c.script(e);
  EXPECT_EQ(e.HistoryForTest().size(), c.entries);
  // Recomputes the history's cost: one per removed or inserted rune and 6 per byte-level part. The
  // editor keeps this sum as a running count, which would drift if a merge, a drop or a discarded
  // redo entry failed to adjust it.
  int64_t cost = 0;
  for (const HistoryEdit& h : e.HistoryForTest()) {
    cost += h.removed.size() + h.inserted.size() + 6 * h.primitives.size();
  }
  EXPECT_EQ(e.HistoryRunesForTest(), cost);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, HistoryMergeTest,
    ::testing::Values(HistoryCase{"typing merges", "",
                                  [](Editor& e) {
                                    for (const char* s : {"a", "b", "c"}) e.Insert(s);
                                  },
                                  1},
                      HistoryCase{"moving away and back splits typing", "",
                                  [](Editor& e) {
                                    e.Insert("a");
                                    e.Insert("b");
                                    // The caret returns to 2, where the typing ended, but having
                                    // moved is enough to close the entry.
                                    e.MoveTo(0, false);
                                    e.MoveTo(2, false);
                                    e.Insert("c");
                                  },
                                  2},
                      HistoryCase{"tab between letters", "",
                                  [](Editor& e) {
                                    e.Insert("a");
                                    e.Insert("\t");
                                    e.Insert("b");
                                  },
                                  3},
                      HistoryCase{"line feed between letters", "",
                                  [](Editor& e) {
                                    e.Insert("a");
                                    e.Insert("\n");
                                    e.Insert("b");
                                  },
                                  3},
                      HistoryCase{"backspaces merge", "abcd",
                                  [](Editor& e) {
                                    for (int i = 0; i < 3; i++) e.DeleteBackward();
                                  },
                                  1},
                      HistoryCase{"backspace then typing", "abcd",
                                  [](Editor& e) {
                                    e.DeleteBackward();
                                    e.Insert("x");
                                  },
                                  2},
                      HistoryCase{"forward deletes merge", "abcd",
                                  [](Editor& e) {
                                    e.SetSelection(1, 1);
                                    e.DeleteForward();
                                    e.DeleteForward();
                                  },
                                  1},
                      HistoryCase{"forward delete after backspace", "abcd",
                                  [](Editor& e) {
                                    // The backspace removes "b" and leaves the caret at 1, and the
                                    // forward delete then removes "c" at the same place. The edits
                                    // touch, but their kinds differ, so they stay apart.
                                    e.SetSelection(2, 2);
                                    e.DeleteBackward();
                                    e.DeleteForward();
                                  },
                                  2},
                      HistoryCase{"typing elsewhere does not merge", "abcd",
                                  [](Editor& e) {
                                    e.Insert("x");
                                    // Both letters go in next to each other at the end, so it is
                                    // the explicit break alone that splits them.
                                    e.BreakUndoGroup();
                                    e.Insert("y");
                                  },
                                  2},
                      HistoryCase{"unchanged edit records nothing", "abc",
                                  [](Editor& e) {
                                    // Replaces "ab" by the same two letters, which leaves no
                                    // change to undo.
                                    e.SetSelection(0, 2);
                                    e.Insert("ab");
                                  },
                                  0},
                      HistoryCase{"257 structural entries keep 256", "",
                                  [](Editor& e) {
                                    // Every line feed is an entry of its own. The 257th pushes out
                                    // the first, so the oldest one left starts at index 1 and the
                                    // undo position falls back to 256.
                                    for (int i = 0; i < 257; i++) e.Insert("\n");
                                    EXPECT_EQ(e.HistoryIndexForTest(), 256);
                                    EXPECT_EQ(e.HistoryForTest().front().start, 1);
                                  },
                                  256},
                      HistoryCase{"one large entry stays alone", "",
                                  [](Editor& e) { e.Insert(std::string(300000, 'x')); }, 1},
                      HistoryCase{"a large entry is dropped by the next one", "",
                                  [](Editor& e) {
                                    // 300000 runes exceed the budget of 262144, yet an entry that
                                    // large may stay while it is the newest. The line feed adds a
                                    // newer entry, and the large one is then dropped to meet the
                                    // budget.
                                    e.Insert(std::string(300000, 'x'));
                                    e.Insert("\n");
                                  },
                                  1},
                      HistoryCase{"a huge entry empties the history", "",
                                  [](Editor& e) {
                                    // 5000000 runes are above the limit for a single entry
                                    // (4194304), so the edit leaves no entry and cannot be undone.
                                    e.Insert(std::string(5000000, 'x'));
                                    EXPECT_FALSE(e.Undo());
                                  },
                                  0},
                      HistoryCase{"an edit after undo discards the redo tail", "",
                                  [](Editor& e) {
                                    e.Insert("a");
                                    e.Insert("\n");
                                    // Takes back the line feed. The "b" then discards that redo
                                    // entry and starts one of its own instead of joining the "a",
                                    // which gives two entries.
                                    e.Undo();
                                    e.Insert("b");
                                    EXPECT_FALSE(e.Redo());
                                  },
                                  2},
                      HistoryCase{"clear history", "",
                                  [](Editor& e) {
                                    e.Insert("a");
                                    e.ClearHistory();
                                    EXPECT_FALSE(e.Undo());
                                    EXPECT_FALSE(e.Redo());
                                    e.Insert("b");
                                  },
                                  1}),
    [](const ::testing::TestParamInfo<HistoryCase>& info) {
      // Test names may hold only letters, digits and underscores, so other characters are
      // replaced. Two case names must therefore still differ after the replacement.
      std::string name = info.param.name;
      for (char& ch : name) {
        // The cast is needed because isalnum is undefined for negative char values.
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(HistoryTest, UndoAndRedoOfATypedRun) {
  Editor e = NewEditor("");
  for (const char* s : {"a", "b", "c"}) e.Insert(s);
  EXPECT_TRUE(e.CanUndo());
  // The three letters form one entry, so one undo removes them all and a second finds nothing.
  EXPECT_TRUE(e.Undo());
  EXPECT_EQ(S(e), "");
  EXPECT_EQ(e.Selection(), Sel(0, 0));
  EXPECT_FALSE(e.Undo());
  EXPECT_TRUE(e.Redo());
  EXPECT_EQ(S(e), "abc");
  EXPECT_EQ(e.Selection(), Sel(3, 3));
  EXPECT_FALSE(e.Redo());
}

TEST(HistoryTest, UndoOfBackspacesRestoresTheSelectionBeforeTheFirst) {
  Editor e = NewEditor("abcd");
  e.SetSelection(4, 4);
  for (int i = 0; i < 3; i++) e.DeleteBackward();
  EXPECT_EQ(S(e), "a");
  EXPECT_TRUE(e.Undo());
  EXPECT_EQ(S(e), "abcd");
  // The merged entry keeps the selection from before the first backspace, not from before the
  // last.
  EXPECT_EQ(e.Selection(), Sel(4, 4));
}

TEST(HistoryTest, UndoOfASelectionReplacementRestoresTheSelection) {
  Editor e = NewEditor("hello");
  // A backward selection of "ell". Undo must restore its direction too, which the caret at 1
  // shows, since Selection() alone returns ordered ends.
  e.SetSelection(4, 1);
  e.Insert("i");
  EXPECT_EQ(S(e), "hio");
  EXPECT_TRUE(e.Undo());
  EXPECT_EQ(S(e), "hello");
  EXPECT_EQ(e.Caret(), 1);
  EXPECT_EQ(e.Selection(), Sel(1, 4));
  EXPECT_TRUE(e.Redo());
  EXPECT_EQ(S(e), "hio");
  EXPECT_EQ(e.Selection(), Sel(2, 2));
}

// ---- composition ----

TEST(CompositionTest, TwoMarkedTextsAndUnmarkMakeOneEntry) {
  Editor e = NewEditor("abcd");
  e.SetSelection(1, 3);
  e.SetMarkedText("x", {1, 1});
  // Replaces the marked "x", not the text around it, so the marked range grows from {1, 2} to {1,
  // 4}.
  e.SetMarkedText("xyz", {3, 3});
  EXPECT_EQ(e.Composition(), (std::pair<Range, bool>{{1, 4}, true}));
  e.Unmark();
  EXPECT_EQ(S(e), "axyzd");
  // The range stays readable after the commit; the flag alone tells that the composition is over.
  EXPECT_EQ(e.Composition(), (std::pair<Range, bool>{{1, 4}, false}));
  ASSERT_EQ(e.HistoryForTest().size(), 1u);
  const HistoryEdit& h = e.HistoryForTest()[0];
  // The entry holds the text from before the first marked text. The intermediate "x" appears
  // nowhere, so one undo goes straight back to "abcd".
  EXPECT_EQ(h.removed, (RuneList{'b', 'c'}));
  EXPECT_EQ(h.inserted, (RuneList{'x', 'y', 'z'}));
  EXPECT_TRUE(e.Undo());
  EXPECT_EQ(S(e), "abcd");
  EXPECT_EQ(e.Selection(), Sel(1, 3));
}

TEST(CompositionTest, CancelRestoresTextSelectionAndHistory) {
  Editor e = NewEditor("");
  e.Insert("a");
  e.Insert("b");
  e.SetMarkedText("k", {1, 1});
  e.SetMarkedText("ka", {2, 2});
  // The typed "ab" and the open composition. The second marked text merged into the composition's
  // entry and did not add a third.
  EXPECT_EQ(e.HistoryForTest().size(), 2u);
  EXPECT_TRUE(e.CancelComposition());
  EXPECT_EQ(S(e), "ab");
  EXPECT_EQ(e.Selection(), Sel(2, 2));
  EXPECT_EQ(e.Composition(), (std::pair<Range, bool>{{0, 0}, false}));
  ASSERT_EQ(e.HistoryForTest().size(), 1u);
  // The open typing group comes back with the history, which is what lets the next letter merge.
  EXPECT_EQ(e.CoalescingForTest(), EditKind::kTyping);
  e.Insert("c");  // merges into the typing run from before the composition
  ASSERT_EQ(e.HistoryForTest().size(), 1u);
  EXPECT_EQ(e.HistoryForTest()[0].inserted, (RuneList{'a', 'b', 'c'}));
}

TEST(CompositionTest, CancelKeepsARedoTailThatExistedBefore) {
  Editor e = NewEditor("");
  e.Insert("a");
  e.Insert("\n");
  e.Undo();
  // Starting a composition is an edit and hides the redo entry left by the undo. Cancelling must
  // bring that entry back along with the text.
  e.SetMarkedText("zz", {2, 2});
  EXPECT_FALSE(e.CanRedo());
  EXPECT_TRUE(e.CancelComposition());
  EXPECT_TRUE(e.CanRedo());
  EXPECT_TRUE(e.Redo());
  EXPECT_EQ(S(e), "a\n");
}

TEST(CompositionTest, EmptyMarkedTextOverASelection) {
  Editor e = NewEditor("abcd");
  e.SetSelection(1, 3);
  e.SetMarkedText("", {0, 0});
  EXPECT_EQ(S(e), "ad");
  // An empty marked text still counts as an active composition, here at index 1, so it can be
  // cancelled and "bc" restored.
  EXPECT_EQ(e.Composition(), (std::pair<Range, bool>{{1, 1}, true}));
  EXPECT_EQ(e.Selection(), Sel(1, 1));
  EXPECT_TRUE(e.CancelComposition());
  EXPECT_EQ(S(e), "abcd");
  EXPECT_EQ(e.Selection(), Sel(1, 3));
}

TEST(CompositionTest, FilteredMarkedTextEndsTheComposition) {
  Editor e = NewEditor("1234");
  e.Restrict(IsDigit, 0);
  e.SetSelection(1, 3);
  // The digit filter rejects both letters. The selected "23" is removed all the same, and with
  // nothing left to mark the composition ends at once, leaving its entry in the history.
  e.SetMarkedText("ab", {0, 0});
  EXPECT_EQ(S(e), "14");
  EXPECT_FALSE(e.Composition().second);
  ASSERT_EQ(e.HistoryForTest().size(), 1u);
  EXPECT_EQ(e.HistoryForTest()[0].kind, EditKind::kComposition);
}

TEST(CompositionTest, SelectedRangeInsideTheMarkedText) {
  struct Case {
    Range selected;
    std::pair<int64_t, int64_t> want;
  };
  // "xyz" is marked at 1..4 and offsets are clamped to 0..3. {-1, 10} becomes 0..3 and selects
  // 1..4. {5, 2} becomes 3 and 2, is put in order, and selects 3..4.
  for (Case c : {Case{{-1, 10}, {1, 4}}, Case{{5, 2}, {3, 4}}, Case{{1, 1}, {2, 2}}}) {
    Editor e = NewEditor("a");
    e.SetMarkedText("xyz", c.selected);
    EXPECT_EQ(e.Selection(), c.want);
  }
  Editor e = NewEditor("a");
  e.SetMarkedText("xyz", {5, 2});
  EXPECT_EQ(e.Caret(), 4);  // direction is not kept: anchor start + 2, caret start + 3
}

TEST(CompositionTest, InsertCommitsIntoTheCompositionEntry) {
  Editor e = NewEditor("q");
  e.SetMarkedText("ni", {2, 2});
  // The inserted text takes the place of the marked "ni" and commits it. Both belong to one
  // composition entry, so a single undo returns to "q" without passing through "ni".
  e.Insert("你");
  EXPECT_EQ(S(e), "q你");
  EXPECT_FALSE(e.Composition().second);
  ASSERT_EQ(e.HistoryForTest().size(), 1u);
  EXPECT_EQ(e.HistoryForTest()[0].kind, EditKind::kComposition);
  EXPECT_TRUE(e.Undo());
  EXPECT_EQ(S(e), "q");
}

TEST(CompositionTest, DeleteBackwardRemovesTheMarkedText) {
  Editor e = NewEditor("ab");
  e.SetMarkedText("xy", {2, 2});
  // While text is marked, a backspace removes all of it and ends the composition, not just its
  // last rune.
  EXPECT_TRUE(e.DeleteBackward());
  EXPECT_EQ(S(e), "ab");
  EXPECT_FALSE(e.Composition().second);
}

TEST(CompositionTest, CancelWithoutCompositionAndTentativeModel) {
  Editor e = NewEditor("ab");
  EXPECT_FALSE(e.CancelComposition());
  EXPECT_EQ(S(e), "ab");
  CompositionEvent ev;
  // No tentative composition exists to commit or cancel, so both phases are refused and the
  // identity stays at its default.
  ev.Phase = kCompositionCommit;
  EXPECT_FALSE(e.ApplyComposition(ev));
  ev.Phase = kCompositionCancel;
  EXPECT_FALSE(e.ApplyComposition(ev));
  EXPECT_FALSE(e.TentativeCompositionEnabled());
  EXPECT_FALSE(e.TentativeCompositionActive());
  EXPECT_EQ(e.TentativeCompositionIdentity(), CompositionIdentity{});
}

TEST(CompositionTest, ClearHistoryDuringCompositionThenCancel) {
  Editor e = NewEditor("");
  e.Insert("a");
  e.SetSelection(0, 1);
  e.SetMarkedText("bc", {2, 2});
  // Clears the history saved for a cancel as well as the current one. The cancel still restores
  // the text and the selection, but the typed "a" can no longer be undone.
  e.ClearHistory();
  EXPECT_TRUE(e.CancelComposition());
  EXPECT_EQ(S(e), "a");
  EXPECT_EQ(e.Selection(), Sel(0, 1));
  EXPECT_FALSE(e.CanUndo());
  EXPECT_TRUE(e.HistoryForTest().empty());
}

TEST(CompositionTest, LaterMergesDoNotAlterTheSavedHistory) {
  Editor e = NewEditor("");
  e.Insert("a");
  e.SetMarkedText("b", {1, 1});
  e.SetMarkedText("bc", {2, 2});
  // Each further marked text merges into the composition's entry. The saved history must not share
  // that growth: after the cancel it is the single "a" again, at a cost of 1.
  e.SetMarkedText("bcd", {3, 3});
  EXPECT_TRUE(e.CancelComposition());
  ASSERT_EQ(e.HistoryForTest().size(), 1u);
  EXPECT_EQ(e.HistoryForTest()[0].inserted, (RuneList{'a'}));
  EXPECT_EQ(e.HistoryRunesForTest(), 1);
}

}  // namespace
}  // namespace nodra::text
