/*
 * Tests the word, line and caret commands, together with the helpers that classify runes, fold
 * text to one line and find the word or line around a position. The Range helpers count runes and
 * the Span helpers count bytes. The editor tests run several commands in a row on one editor, so
 * each expectation depends on the caret left by the step before. History checks show which
 * commands make an undo entry and of which kind. The last tests cover the visual order of
 * right-to-left text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodra/text/editing.h"
#include "nodra/text/editor.h"
#include "nodra/text/text_testutil.h"
#include "nodra/text/utf8.h"

namespace nodra::text {
namespace {

// Class 0 is blanks and line breaks, 1 is letters, digits, number signs and the underscore, 2 is
// the rest. A combining mark alone is in class 2, and so are the zero width space and unassigned
// code points.
TEST(WordClassTest, Classes) {
  struct Case {
    char32_t r;
    int cls;
  };
  for (Case c :
       {Case{' ', 0},    Case{'\t', 0},   Case{'\n', 0},   Case{0x85, 0},    Case{0xA0, 0},
        Case{0x3000, 0}, Case{0x2028, 0}, Case{'a', 1},    Case{'Z', 1},     Case{'7', 1},
        Case{'_', 1},    Case{0xE9, 1},   Case{0x4E00, 1}, Case{0x0663, 1},  Case{0x2163, 1},
        Case{'.', 2},    Case{'-', 2},    Case{0x301, 2},  Case{0x1F600, 2}, Case{0x200B, 2},
        Case{0x0378, 2}}) {
    EXPECT_EQ(WordClass(c.r), c.cls) << std::hex << static_cast<uint32_t>(c.r);
  }
}

TEST(SingleLineTest, Folds) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A run of line breaks becomes one space, or nothing at either end of the text, while ordinary
  // spaces are all kept. Other control runes vanish, but one between two breaks still splits the
  // run, which gives two spaces. A bad byte survives only if nothing has to be folded; otherwise
  // it turns into U+FFFD.
  const Case cases[] = {
      {"plain text \xC3\xA9", "plain text \xC3\xA9"},
      {"a\r\n\r\nb", "a b"},
      {"\nx\n", "x"},
      {"a\tb", "a b"},
      {std::string("a\0b", 3), "ab"},
      {"  \n  ", "     "},
      {"a\xE2\x80\xA8"
       "b\xC2\x85"
       "c",
       "a b c"},
      {"a\xC2\x9B"
       "b",
       "ab"},
      {"bad\xFF", "bad\xFF"},
      {"bad\xFF\n", "bad\xEF\xBF\xBD"},
      {"a\n\x01\nb", "a  b"},
  };
  for (const Case& c : cases) EXPECT_EQ(SingleLine(c.in), c.out) << c.in;
}

TEST(WordRangeTest, Units) {
  struct Case {
    std::string text;
    int64_t i;
    Range want;
  };
  // A unit is a run of one class, blanks included, so index 2 of "ab  cd" gives the two spaces. A
  // combining mark stays with its letter and does not end the word. Indexes outside the text are
  // clamped.
  const Case cases[] = {
      {"foo.bar", 3, {3, 4}}, {"foo.bar", 1, {0, 3}},
      {"foo.bar", 5, {4, 7}}, {"a_b1", 2, {0, 4}},
      {"", 0, {0, 0}},        {"abc", 99, {0, 3}},
      {"ab  cd", 2, {2, 4}},  {"xe\xCC\x81y z", 1, {0, 4}},
      {"ab", -3, {0, 2}},
  };
  for (const Case& c : cases) {
    Range r = WordRange(c.text, c.i);
    EXPECT_EQ(r, c.want) << c.text << " @" << c.i;
  }
  EXPECT_EQ(WordSpan("foo bar", 5), (Span{4, 7}));
  EXPECT_EQ(WordSpan("x\xC3\xA9y z", 2), (Span{0, 4}));  // inside the two-byte letter
  EXPECT_EQ(WordSpan("", 3), (Span{0, 0}));
}

TEST(LineRangeTest, Lines) {
  // A line includes its line feed, and the index of the line feed belongs to the line it ends.
  EXPECT_EQ(LineRange("ab\ncd", 1), (Range{0, 3}));
  EXPECT_EQ(LineRange("ab\ncd", 2), (Range{0, 3}));
  EXPECT_EQ(LineRange("ab\ncd", 3), (Range{3, 5}));
  EXPECT_EQ(LineRange("ab\ncd", 40), (Range{3, 5}));
  EXPECT_EQ(LineRange("", 0), (Range{0, 0}));
  EXPECT_EQ(LineSpan("ab\ncd", 4), (Span{3, 5}));
  EXPECT_EQ(LineSpan("ab\ncd", 2), (Span{0, 3}));
  EXPECT_EQ(LineSpan("ab\ncd", 99), (Span{3, 5}));
  EXPECT_EQ(LineSpan("\xC3\xA9\n", 1), (Span{0, 3}));
}

// Forward, a move skips the word and the blanks after it and stops at the next word, 5, then at
// the end of the text. Backward, it stops at word starts. Extending leaves the anchor at 5.
TEST(WordCommandTest, MoveWord) {
  Editor e = NewEditor("foo  bar");
  e.SetSelection(0, 0);
  e.MoveWord(true, false);
  EXPECT_EQ(e.Caret(), 5);
  e.MoveWord(true, false);
  EXPECT_EQ(e.Caret(), 8);
  e.MoveWord(false, false);
  EXPECT_EQ(e.Caret(), 5);
  e.MoveWord(false, true);
  EXPECT_EQ(e.Selection(), Sel(0, 5));
  EXPECT_EQ(e.Caret(), 0);
  Editor m = NewEditor(
      "ae\xCC\x81"
      "b c");
  m.SetSelection(0, 0);
  m.MoveWord(true, false);
  EXPECT_EQ(m.Caret(), 5);  // never between the letter and its mark
  // Adjacent punctuation is one unit, so a single move passes both the dot and the comma.
  Editor p = NewEditor("a.,b");
  p.SetSelection(1, 1);
  p.MoveWord(true, false);
  EXPECT_EQ(p.Caret(), 3);
}

TEST(WordCommandTest, DeleteWord) {
  Editor e = NewEditor("foo bar baz");
  e.SetSelection(7, 7);
  e.DeleteWord(false);
  EXPECT_EQ(S(e), "foo  baz");
  EXPECT_EQ(e.Caret(), 4);
  // The caret stands between the two spaces, so deleting up to the next word removes just the
  // second one.
  e.DeleteWord(true);
  EXPECT_EQ(S(e), "foo baz");
  EXPECT_EQ(e.Caret(), 4);
  EXPECT_EQ(e.HistoryForTest().size(), 2u);
  EXPECT_EQ(e.HistoryForTest()[0].kind, EditKind::kStructural);

  // A delete with nothing in its direction must not leave an empty undo entry.
  Editor edge = NewEditor("ab");
  edge.DeleteWord(true);
  edge.SetSelection(0, 0);
  edge.DeleteWord(false);
  EXPECT_EQ(S(edge), "ab");
  EXPECT_TRUE(edge.HistoryForTest().empty());

  // With a selection, only the selected rune goes, not the rest of the word.
  Editor sel = NewEditor("one two");
  sel.SetSelection(1, 2);
  sel.DeleteWord(true);
  EXPECT_EQ(S(sel), "oe two");
}

TEST(LineCommandTest, CRLFIsOneLineBreak) {
  Editor e = NewEditor("ab\r\nc");
  e.SetSelection(0, 0);
  // The line ends before the carriage return. A forward delete from there finds no text left on
  // the line and takes the whole break, both runes.
  e.MoveLineBoundary(true, false);
  EXPECT_EQ(e.Caret(), 2);
  e.DeleteToLineBoundary(true);
  EXPECT_EQ(S(e), "abc");
  ASSERT_EQ(e.HistoryForTest().size(), 1u);
  EXPECT_EQ(e.HistoryForTest()[0].kind, EditKind::kDeleteForward);

  Editor mid = NewEditor("ab\r\nc");
  // A caret between the two runes counts as standing before the pair, so neither half is left
  // behind.
  mid.SetSelection(3, 3);
  mid.DeleteToLineBoundary(true);
  EXPECT_EQ(S(mid), "abc");
  EXPECT_EQ(mid.Caret(), 2);
}

TEST(LineCommandTest, DeleteToLineBoundary) {
  // The kind depends on what is removed: joining lines is recorded as a backspace, removing text
  // of the line as structural. Calls at the end of the text or on an empty text add nothing, so
  // the count goes from 2 to 3 only for the removal of "one".
  Editor e = NewEditor("one\ntwo");
  e.SetSelection(4, 4);
  e.DeleteToLineBoundary(false);  // joins the lines
  EXPECT_EQ(S(e), "onetwo");
  EXPECT_EQ(e.Caret(), 3);
  EXPECT_EQ(e.HistoryForTest().back().kind, EditKind::kBackspace);
  e.DeleteToLineBoundary(true);
  EXPECT_EQ(S(e), "one");
  EXPECT_EQ(e.HistoryForTest().back().kind, EditKind::kStructural);
  e.DeleteToLineBoundary(true);  // at the end of the text: nothing
  EXPECT_EQ(S(e), "one");
  EXPECT_EQ(e.HistoryForTest().size(), 2u);
  e.DeleteToLineBoundary(false);
  EXPECT_EQ(S(e), "");
  e.DeleteToLineBoundary(false);
  EXPECT_EQ(e.HistoryForTest().size(), 3u);
}

TEST(LineCommandTest, LineBreakDeleteIsABackspaceEntryOfItsOwn) {
  Editor e = NewEditor("ab\ncd");
  e.SetSelection(3, 3);
  e.DeleteToLineBoundary(false);
  e.DeleteBackward();
  EXPECT_EQ(S(e), "acd");
  // The command breaks the undo group before and after itself.
  ASSERT_EQ(e.HistoryForTest().size(), 2u);
  EXPECT_EQ(e.HistoryForTest()[0].kind, EditKind::kBackspace);
  EXPECT_EQ(e.HistoryForTest()[0].removed, (RuneList{'\n'}));
}

TEST(LineCommandTest, ExtendingKeepsTheAnchorOutOfACRLFPair) {
  Editor e = NewEditor("ab\r\ncd");
  // Anchor 3 lies inside the pair and is moved to 2, while the caret goes to the end of the second
  // line.
  e.SetSelection(3, 5);
  e.MoveLineBoundary(true, true);
  EXPECT_EQ(e.Selection(), Sel(2, 6));
  e.SetSelection(6, 6);
  e.MoveLineBoundary(false, false);
  EXPECT_EQ(e.Caret(), 4);
}

TEST(CaretTest, MoveLeftAndRight) {
  Editor e = NewEditor("abcdef");
  // A plain move with a selection only collapses it, to the left or right end whichever way it was
  // made. The result is false when nothing could change, as at the ends of the text.
  e.SetSelection(2, 5);
  EXPECT_TRUE(e.MoveLeft(false));
  EXPECT_EQ(e.Selection(), Sel(2, 2));
  e.SetSelection(5, 2);
  EXPECT_TRUE(e.MoveRight(false));
  EXPECT_EQ(e.Selection(), Sel(5, 5));
  e.SetSelection(0, 0);
  EXPECT_FALSE(e.MoveLeft(true));
  EXPECT_TRUE(e.MoveRight(true));
  EXPECT_EQ(e.Selection(), Sel(0, 1));
  e.SetSelection(6, 6);
  EXPECT_FALSE(e.MoveRight(false));
  Editor c = NewEditor("a\r\nb");
  c.SetSelection(1, 1);
  EXPECT_TRUE(c.MoveRight(false));
  EXPECT_EQ(c.Caret(), 3);
}

TEST(CaretTest, MoveCommitsTheComposition) {
  Editor e = NewEditor("ab");
  // The marked text goes in at the end and puts the caret at 3. The move first keeps it as normal
  // text, then steps to 2.
  e.SetMarkedText("x", {1, 1});
  EXPECT_TRUE(e.MoveLeft(false));
  EXPECT_FALSE(e.Composition().second);
  EXPECT_EQ(S(e), "abx");
  EXPECT_EQ(e.Caret(), 2);
}

TEST(VisualCaretTest, HebrewLineStepsInVisualOrder) {
  // Alef, bet, gimel on the second line.
  Editor e = NewEditor("ab\n\xD7\x90\xD7\x91\xD7\x92");
  // The line starts at its right edge, so a step to the left raises the index: 3 to 4. At either
  // edge the caret stays where it is.
  EXPECT_EQ(e.StepLeft(3), 4);
  EXPECT_EQ(e.StepRight(3), 3);  // the visual right end: the caret stays
  EXPECT_EQ(e.StepLeft(6), 6);
  EXPECT_EQ(e.StepRight(5), 4);
  e.SetSelection(3, 3);
  EXPECT_FALSE(e.MoveRight(false));
  EXPECT_TRUE(e.MoveLeft(false));
  EXPECT_EQ(e.Caret(), 4);
  // A line without right-to-left runes steps logically, across the line feed.
  EXPECT_EQ(e.StepRight(2), 3);
  EXPECT_EQ(e.StepLeft(1), 0);
}

TEST(VisualCaretTest, MixedLineCrossesTheDirectionChangeOneClusterAtATime) {
  // "ab" then alef bet: visual order a b | bet alef.
  Editor e = NewEditor("ab\xD7\x90\xD7\x91");
  std::vector<int64_t> rightward;
  int64_t i = 0;
  // A step that returns its own index marks the visual end. The limit of six keeps a step that
  // goes in circles from hanging the test.
  for (int k = 0; k < 6; k++) {
    rightward.push_back(i);
    int64_t j = e.StepRight(i);
    if (j == i) break;
    i = j;
  }
  EXPECT_EQ(rightward, (std::vector<int64_t>{0, 1, 2, 3}));
  EXPECT_EQ(e.StepRight(3), 3);
  EXPECT_EQ(e.StepLeft(4), 1);  // the end of the text sits between b and bet
}

TEST(VisualCaretTest, TextWithoutBidiRunesNeverResolves) {
  Editor e = NewEditor("plain\ntext");
  // Both steps cross the line feed at index 5, where the Hebrew line above holds the caret at its
  // right edge.
  EXPECT_EQ(e.StepRight(5), 6);
  EXPECT_EQ(e.StepLeft(6), 5);
}

TEST(VisualCaretTest, RightToLeftParagraphWithLatinRun) {
  // Alef, bet, space, "ab": the paragraph is right-to-left and shows
  // "ab" at the left, then the space, bet, alef.
  Editor e = NewEditor("\xD7\x90\xD7\x91 ab");
  // The text begins at the right edge, so index 0 is the rightmost position and steps to the left
  // count up through the Hebrew letters.
  EXPECT_EQ(e.StepLeft(0), 1);
  EXPECT_EQ(e.StepLeft(1), 2);
  EXPECT_EQ(e.StepRight(1), 0);
  EXPECT_EQ(e.StepRight(0), 0);  // the right end of the line
  // Index 3 (after the space) shows between b and the space; index 4 between
  // a and b, the leftmost caret position the line offers.
  EXPECT_EQ(e.StepRight(3), 2);
  EXPECT_EQ(e.StepRight(4), 3);
  EXPECT_EQ(e.StepLeft(3), 4);
  EXPECT_EQ(e.StepLeft(4), 4);
}

}  // namespace
}  // namespace nodra::text
