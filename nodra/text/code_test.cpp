/*
 * Tests the typing commands with and without code mode, then the cell widths and the bullet text
 * that stands in for concealed input. The editor tests set a text and a selection, run a command
 * and compare the text, and often the selection or the history too. Editor positions count runes,
 * while the bullet functions take and return byte offsets into UTF-8. A failed table row is named
 * by a trace or by its input.
 */
#include <gtest/gtest.h>

#include <string>

#include "nodra/text/conceal.h"
#include "nodra/text/editor.h"
#include "nodra/text/text_testutil.h"

namespace nodra::text {
namespace {

// The colon is in IndentAfter though it has no closer, which lets the tests separate indenting
// from pairing.
CodeOptions Options() {
  CodeOptions o;
  o.TabWidth = 4;
  o.AutoIndent = true;
  o.AutoClose = true;
  o.IndentAfter = "{([:";
  return o;
}

Editor CodeEditor(std::string_view text, int64_t caret) {
  Editor e = NewEditor(text);
  e.SetCode(Options());
  e.SetSelection(caret, caret);
  return e;
}

// The opener gets no partner, the line feed no indent, and Tab puts in one tab rune that Backspace
// removes. The four commands leave four history entries, with line feed and tab both structural.
TEST(CodePlainTest, WithoutCodeModeTheCommandsAreInsertAndDelete) {
  Editor e = NewEditor("(a");
  e.SetSelection(1, 1);
  e.Type("(");
  e.NewLine();
  e.Tab();
  EXPECT_EQ(S(e), "((\n\ta");
  e.Backspace();
  EXPECT_EQ(S(e), "((\na");
  std::vector<EditKind> kinds;
  for (const HistoryEdit& h : e.HistoryForTest()) kinds.push_back(h.kind);
  EXPECT_EQ(kinds, (std::vector<EditKind>{EditKind::kTyping, EditKind::kStructural,
                                          EditKind::kStructural, EditKind::kBackspace}));
}

TEST(CodeTest, TabWidth) {
  struct Case {
    int64_t width;
    int64_t spaces;
  };
  // The text is empty, so Tab starts at column 0 and the number of spaces equals the width in
  // effect.
  for (Case c : {Case{0, 4}, Case{-3, 4}, Case{40, 16}, Case{8, 8}}) {
    Editor e = NewEditor("");
    CodeOptions o;
    o.TabWidth = c.width;
    e.SetCode(o);
    e.Tab();
    EXPECT_EQ(S(e), std::string(c.spaces, ' ')) << c.width;
  }
}

TEST(CodeTest, Pairing) {
  struct Case {
    const char* name;
    const char* text;
    int64_t anchor, caret;
    const char* typed;
    const char* want;
    Sel sel;
  };
  // The second quote after "'" closes the string: there is nothing to step over at the end of the
  // text and pairing is refused, so the result has two quotes, not three.
  const Case cases[] = {
      {"opener at the end", "x", 1, 1, "(", "x()", {2, 2}},
      {"step over the closer", "()", 1, 1, ")", "()", {2, 2}},
      {"no pair before a letter", "a", 0, 0, "(", "(a", {1, 1}},
      {"pair before closing punctuation", "]", 0, 0, "{", "{}]", {1, 1}},
      {"pair before a space", " x", 0, 0, "[", "[] x", {1, 1}},
      {"quote after a letter", "it", 2, 2, "'", "it'", {3, 3}},
      {"quote after a backslash", "\\", 1, 1, "\"", "\\\"", {2, 2}},
      {"quote after the same quote", "'", 1, 1, "'", "''", {2, 2}},
      {"quote at the start", "", 0, 0, "`", "``", {1, 1}},
      {"wrap a selection", "abc", 0, 3, "[", "[abc]", {1, 4}},
      {"wrap with a quote", "x abc", 2, 5, "\"", "x \"abc\"", {3, 6}},
      {"closer without a closer after it", "a", 1, 1, ")", "a)", {2, 2}},
      {"two runes are plain typing", "", 0, 0, "((", "((", {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e = NewEditor(c.text);
    e.SetCode(Options());
    e.SetSelection(c.anchor, c.caret);
    e.Type(c.typed);
    EXPECT_EQ(S(e), c.want);
    EXPECT_EQ(e.Selection(), c.sel);
  }
}

TEST(CodeTest, BackspaceInPairsAndIndentation) {
  struct Case {
    const char* name;
    std::string text;
    int64_t caret;
    std::string want;
  };
  // The tab stop rule needs spaces alone from the line start to the caret. After a tab or after
  // text, Backspace takes a single space.
  const Case cases[] = {
      {"empty pair", "x()", 2, "x"},
      {"opener before a letter", "(a", 1, "a"},
      {"six spaces", std::string(6, ' ') + "x", 6, std::string(4, ' ') + "x"},
      {"eight spaces", std::string(8, ' '), 8, std::string(4, ' ')},
      {"three spaces", "   ", 3, ""},
      {"two spaces after a tab", "\t  ", 3, "\t "},
      {"space after text", "ab  ", 4, "ab "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e = CodeEditor(c.text, c.caret);
    e.Backspace();
    EXPECT_EQ(S(e), c.want);
  }
  Editor e = CodeEditor(std::string(8, ' '), 8);
  e.Backspace();
  e.Backspace();
  EXPECT_EQ(S(e), "");
  ASSERT_EQ(e.HistoryForTest().size(), 1u);  // indentation steps merge as backspaces
  EXPECT_EQ(e.HistoryForTest()[0].kind, EditKind::kBackspace);
}

TEST(CodeTest, NewLineIndents) {
  Editor e = CodeEditor("    if {}", 8);
  e.NewLine();
  EXPECT_EQ(S(e), "    if {\n        \n    }");
  EXPECT_EQ(e.Selection(), Sel(17, 17));
  ASSERT_EQ(e.HistoryForTest().size(), 1u);
  EXPECT_EQ(e.HistoryForTest()[0].kind, EditKind::kStructural);

  // The four blanks move below the caret's old line: the edit starts at 2 and inserts five runes,
  // so the caret ends at 7.
  Editor blank = CodeEditor("x\n    ", 6);
  blank.NewLine();
  EXPECT_EQ(S(blank), "x\n\n    ");
  EXPECT_EQ(blank.Caret(), 7);

  // The indent is copied rune by rune, so a tab stays a tab even with soft tabs.
  Editor plain = CodeEditor("\tfoo", 4);
  plain.NewLine();
  EXPECT_EQ(S(plain), "\tfoo\n\t");
  EXPECT_EQ(plain.Caret(), 6);

  // Two copied spaces and one unit of four make six. No closer follows, so no third line appears.
  Editor colon = CodeEditor("  def f():", 10);
  colon.NewLine();
  EXPECT_EQ(S(colon), "  def f():\n      ");
}

TEST(CodeTest, TabToTheNextStopAndIndentLines) {
  Editor e = CodeEditor("abcde", 5);
  e.Tab();
  EXPECT_EQ(S(e), "abcde   ");
  // The tab already fills columns 0 to 3, so the caret is on a stop and gets a whole unit.
  Editor t = CodeEditor("\t", 1);
  t.Tab();
  EXPECT_EQ(S(t), "\t    ");
  Editor wide = CodeEditor("\xE4\xB8\x80", 1);  // a wide rune takes two cells
  wide.Tab();
  EXPECT_EQ(S(wide), "\xE4\xB8\x80  ");

  // Two of the three lines gain four spaces and the empty one stays empty: the end moves from 6 to
  // 14, and the anchor stays at 0 in front of the new indent.
  Editor lines = CodeEditor("ab\n\ncd\nef", 0);
  lines.SetSelection(0, 6);
  lines.Tab();
  EXPECT_EQ(S(lines), "    ab\n\n    cd\nef");
  EXPECT_EQ(lines.Selection(), Sel(0, 14));
  ASSERT_EQ(lines.HistoryForTest().size(), 1u);
  EXPECT_TRUE(lines.Undo());
  EXPECT_EQ(S(lines), "ab\n\ncd\nef");

  // The caret at 3 lies behind the indented block, so it moves by the growth of 4 although its own
  // line is unchanged.
  Editor after_lf = CodeEditor("ab\ncd", 0);
  after_lf.SetSelection(0, 3);
  after_lf.Tab();
  EXPECT_EQ(S(after_lf), "    ab\ncd");
  EXPECT_EQ(after_lf.Selection(), Sel(0, 7));

  Editor caret_at_start = CodeEditor("ab\ncd", 3);
  caret_at_start.SetSelection(3, 5);
  caret_at_start.Tab();
  EXPECT_EQ(S(caret_at_start), "ab\n    ");  // a selection within one line is replaced
}

TEST(CodeTest, HardTabs) {
  Editor e = NewEditor("{");
  CodeOptions o = Options();
  o.HardTabs = true;
  e.SetCode(o);
  e.NewLine();
  EXPECT_EQ(S(e), "{\n\t");
  e.Tab();
  EXPECT_EQ(S(e), "{\n\t\t");
}

// A combining mark takes no cell; CJK, fullwidth and emoji runes take two. An unassigned code
// point and a value past the Unicode range count as one. The tab's 1 is not its width on a line,
// which Column works out.
TEST(CellWidthTest, Widths) {
  struct Case {
    char32_t r;
    int width;
  };
  for (Case c : {Case{'a', 1}, Case{0x301, 0}, Case{0x4E00, 2}, Case{0xFF21, 2}, Case{'\t', 1},
                 Case{0x0378, 1}, Case{0x110000, 1}, Case{0x1F600, 2}}) {
    EXPECT_EQ(CellWidth(c.r), c.width) << std::hex << static_cast<uint32_t>(c.r);
  }
}

TEST(ConcealTest, Bullets) {
  EXPECT_EQ(Bullets(""), "");
  // Each rune becomes a three-byte bullet and line breaks are kept: 3 * 3 + 2 = 11 bytes. A stray
  // byte such as FF counts as one rune.
  EXPECT_EQ(Bullets("ab\r\nc"), "\xE2\x80\xA2\xE2\x80\xA2\r\n\xE2\x80\xA2");
  EXPECT_EQ(Bullets("ab\r\nc").size(), 11u);
  EXPECT_EQ(Bullets("\xC3\xA9\xF0\x9F\x98\x80"), "\xE2\x80\xA2\xE2\x80\xA2");
  EXPECT_EQ(Bullets("a\xFF"), "\xE2\x80\xA2\xE2\x80\xA2");
}

TEST(ConcealTest, Offsets) {
  const std::string e_acute =
      "\xC3\xA9"
      "a";
  struct Case {
    int64_t o;
    int64_t want;
  };
  // Offset 1 lies inside the two-byte letter and falls back to its start. Offsets outside the text
  // go to the nearer end.
  for (Case c : {Case{1, 0}, Case{2, 3}, Case{3, 6}, Case{99, 6}, Case{-1, 0}}) {
    EXPECT_EQ(BulletOffset(e_acute, c.o), c.want) << c.o;
  }
  EXPECT_EQ(BulletOffset("a\nb", 2), 4);
  // The bullet text has 3 + 1 + 3 = 7 bytes. Offset 5 is inside the last bullet and maps to the
  // start of its rune, 2.
  for (Case c : {Case{4, 2}, Case{3, 1}, Case{5, 2}, Case{7, 3}, Case{50, 3}, Case{0, 0}}) {
    EXPECT_EQ(ValueOffset("a\nb", c.o), c.want) << c.o;
  }
  const std::string mixed = "x\r\n\xF0\x9F\x98\x80\xFFy";
  for (int64_t o = 0; o <= static_cast<int64_t>(mixed.size()); o++) {
    // The round trip can hold only at rune starts, because inner offsets are rounded down.
    // Continuation bytes have the top bits 10 and are skipped; FF does not and counts as a start.
    bool start = o == static_cast<int64_t>(mixed.size()) ||
                 (static_cast<unsigned char>(mixed[o]) & 0xC0) != 0x80;
    if (start) {
      EXPECT_EQ(ValueOffset(mixed, BulletOffset(mixed, o)), o) << o;
    }
  }
}

}  // namespace
}  // namespace nodra::text
