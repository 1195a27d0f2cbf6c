#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nodra/base/field.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/textengine.h"
#include "nodra/text/editor.h"
#include "support/utf.h"

namespace nodra::base {
namespace {

// Every rune is 7 pixels wide; counts the width questions.
class RuneEngine : public gfx::TextEngine {
 public:
  int widthCalls = 0;
  float Width(std::string_view text, float, float) override {
    ++widthCalls;
    return 7 * static_cast<float>(support::RuneCount(text));
  }
  float Caret(std::string_view text, float, float, int64_t index) override {
    return 7 * static_cast<float>(support::RuneCount(text.substr(0, index)));
  }
  int64_t OffsetAt(std::string_view text, float, float, float x) override {
    size_t at = 0;
    float left = 0;
    while (at < text.size()) {
      if (x < left + 3.5f) break;
      at += support::DecodeRune(text.substr(at)).size;
      left += 7;
    }
    return static_cast<int64_t>(at);
  }
  std::vector<gfx::TextSpan>& Selection(std::vector<gfx::TextSpan>& buffer, std::string_view,
                                        float, float, int64_t, int64_t) override {
    return buffer;
  }
};

// A layout painted the way the multi-line painter does: content at the
// origin, rows of 20 pixels, every row wrapped exactly.
class TextareaTest : public ::testing::Test {
 protected:
  TextareaTest() { canvas.SetTextEngine(engine); }

  void Paint(std::string_view value, float width, int visibleRows, bool secure = false) {
    layout.Conceal(secure);
    layout.Fit(canvas, value, true, 14, width);
    layout.RealizeForTest(-1);
    layout.Content = {0, 0, width, 20.0f * static_cast<float>(visibleRows)};
    layout.LineHeight = 20;
    layout.Painted = true;
  }

  std::vector<std::string> RowTexts() const {
    std::vector<std::string> out;
    for (const gfx::TextRow& r : layout.Rows)
      out.emplace_back(layout.RowsText().substr(r.Start, r.End - r.Start));
    return out;
  }

  std::shared_ptr<RuneEngine> engine = std::make_shared<RuneEngine>();
  gfx::Canvas canvas;
  TextareaLayout layout;
};

TEST_F(TextareaTest, RowsCoverTextByParagraphsAndSoftWraps) {
  struct Case {
    std::string value;
    float width;
    std::vector<std::string> rows;
  } cases[] = {
      {"", 500, {""}},
      {"a\n", 500, {"a", ""}},
      {"ab\r\ncd", 500, {"ab", "cd"}},
      // 10 columns: the spaces after a break stay in the earlier row.
      {"aaaa bbbb cccc", 70, {"aaaa bbbb ", "cccc"}},
      {"aaaa\n\nbb", 70, {"aaaa", "", "bb"}},
  };
  for (const Case& c : cases) {
    Paint(c.value, c.width, 10);
    EXPECT_EQ(RowTexts(), c.rows) << c.value;
  }
}

TEST_F(TextareaTest, ContentHeightCountsRowsWithAFloor) {
  gfx::Theme theme;
  theme.Metrics = gfx::DefaultMetrics();
  theme.Metrics.FontSizeM = 14;
  EXPECT_EQ(layout.ContentHeightUpTo(canvas, "one", false, -1, 400, theme), 64);
  EXPECT_EQ(layout.ContentHeightUpTo(canvas, "one\ntwo\nthree", false, -1, 400, theme), 79);
  // A narrow box wraps into more rows.
  const float narrow = 2 * theme.Metrics.TextInsetX() + 35;
  EXPECT_EQ(layout.ContentHeightUpTo(canvas, "aaaa bbbb cccc dddd", false, -1, narrow, theme),
            4 * 21 + 16);
  EXPECT_EQ(layout.ContentHeightUpTo(canvas, "aaaa bbbb cccc dddd", true, -1, narrow, theme), 64);
}

// The measurer's height over a lent editor, before and after an edit (the
// second read by ranges), is the height over the same text as a string.
TEST_F(TextareaTest, ContentHeightOfALentEditorIsThatOfItsText) {
  gfx::Theme theme;
  theme.Metrics = gfx::DefaultMetrics();
  theme.Metrics.FontSizeM = 14;
  const float narrow = 2 * theme.Metrics.TextInsetX() + 35;
  text::Editor editor("aaaa bbbb\ncccc dddd eeee");
  layout.Lend(&editor);
  TextareaLayout other;
  for (const int64_t limit : {int64_t{-1}, int64_t{2}}) {
    EXPECT_EQ(layout.ContentHeightUpTo(canvas, editor, false, limit, narrow, theme),
              other.ContentHeightUpTo(canvas, editor.String(), false, limit, narrow, theme));
  }
  editor.SetSelection(editor.RuneCount(), editor.RuneCount());
  editor.Insert(" ffff\ngggg");
  EXPECT_EQ(layout.ContentHeightUpTo(canvas, editor, false, -1, narrow, theme),
            other.ContentHeightUpTo(canvas, std::string(editor.String()), false, -1, narrow, theme));
  EXPECT_EQ(layout.ContentHeightUpTo(canvas, editor, false, -1, narrow, theme), 7 * 21 + 16);
  EXPECT_EQ(layout.ContentHeightUpTo(canvas, editor, true, -1, narrow, theme), 3 * 21 + 16);
  layout.Lend(nullptr);
}

TEST_F(TextareaTest, RowEndStopsBeforeTrailingSpacesOrShowsUpstream) {
  // Rows "aaaa  " (two spaces after the break), "bbbbbbbbbb" (a full row
  // with no spaces: the caret at its end belongs upstream), "c".
  const std::string value = "aaaa  bbbbbbbbbbc";
  Paint(value, 70, 10);
  ASSERT_EQ(RowTexts(), (std::vector<std::string>{"aaaa  ", "bbbbbbbbbb", "c"}));

  EXPECT_EQ(layout.Move(value, 1, kMoveRowEnd), 4);
  EXPECT_FALSE(layout.Upstream);

  const int64_t end = layout.Move(value, 8, kMoveRowEnd);
  EXPECT_EQ(end, 16);
  EXPECT_TRUE(layout.Upstream);
  EXPECT_EQ(layout.RowOf(end), 1) << "the end of a full soft-wrapped row stays on that row";
  EXPECT_EQ(layout.Move(value, end, kMoveRowStart), 6);
  EXPECT_FALSE(layout.Upstream);
  EXPECT_EQ(layout.RowOf(16), 2);
}

TEST(TextareaMove, CaretFallsBackToTheStartOfItsRune) {
  // The oracle decodes from the text's start; stray continuation bytes and
  // cut sequences are runes of one byte.
  const auto floorOf = [](std::string_view text, int64_t i) {
    int64_t at = 0;
    while (at < i) {
      const auto size = static_cast<int64_t>(support::DecodeRune(text.substr(at)).size);
      if (at + size > i) break;
      at += size;
    }
    return at;
  };
  const std::string cases[] = {
      "",
      "plain",
      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80!",
      "\x80\x80\x80a\xbf",                  // stray continuation bytes
      "\xe6\x97\x80\x80\x80",              // a rune, then stray continuations
      "\xe6\x97a\xf0\x9f\x98\xc3\xa9\x80",  // cut sequences
      "\xed\xa0\x80\xc0\xaf",              // a surrogate and an overlong form
  };
  TextareaLayout layout;  // never painted: Move only moves the caret back to a rune start
  for (const std::string& value : cases) {
    for (int64_t i = -1; i <= static_cast<int64_t>(value.size()) + 1; ++i) {
      const int64_t want =
          floorOf(value, std::clamp<int64_t>(i, 0, static_cast<int64_t>(value.size())));
      EXPECT_EQ(layout.Move(value, i, kMoveNone), want) << testing::PrintToString(value) << " at "
                                                        << i;
    }
  }
}

TEST_F(TextareaTest, VerticalMovesKeepTheGoalColumnAndClampAtTheEnds) {
  const std::string value = "0123456789\nab\n0123456789";
  Paint(value, 500, 10);
  int64_t caret = layout.Move(value, 7, kMoveRowDown);
  EXPECT_EQ(caret, 13) << "column 7 clamps to the short row's end";
  caret = layout.Move(value, caret, kMoveRowDown);
  EXPECT_EQ(caret, 14 + 7) << "the goal column comes back on the long row";
  EXPECT_EQ(layout.Move(value, 3, kMoveRowUp), 0);
  EXPECT_EQ(layout.Move(value, 16, kMoveRowDown), static_cast<int64_t>(value.size()));
  EXPECT_EQ(layout.Move(value, 16, kMoveTextStart), 0);
  EXPECT_EQ(layout.Move(value, 1, kMoveTextEnd), static_cast<int64_t>(value.size()));
}

TEST_F(TextareaTest, PageMovesOneRowLessThanTheView) {
  std::string value;
  for (int i = 0; i < 40; ++i) value += "row\n";
  struct Case {
    int visible;
    int64_t rows;
  } cases[] = {{10, 9}, {2, 1}, {1, 1}};
  for (const Case& c : cases) {
    Paint(value, 500, c.visible);
    EXPECT_EQ(layout.Move(value, 4 * 5, kMovePageDown), 4 * (5 + c.rows)) << c.visible;
    EXPECT_EQ(layout.Move(value, 4 * 20, kMovePageUp), 4 * (20 - c.rows)) << c.visible;
  }
}

TEST_F(TextareaTest, UnpaintedLayoutLeavesTheCaret) {
  layout.Fit(canvas, "ab\ncd", true, 14, 500);
  EXPECT_EQ(layout.Move("ab\ncd", 4, kMoveRowUp), 4);
  EXPECT_FALSE(layout.OffsetAt(1, 1).second);
}

TEST_F(TextareaTest, MaskedFieldMapsValueAndDisplayOffsets) {
  const std::string value = "ab\ncd";
  Paint(value, 500, 10, true);
  EXPECT_EQ(layout.RowsText(), "\u2022\u2022\n\u2022\u2022");
  EXPECT_EQ(layout.RowsOffset(4), 10);
  // Moves take and give value offsets.
  EXPECT_EQ(layout.Move(value, 4, kMoveRowUp), 1);
  EXPECT_EQ(layout.Move(value, 1, kMoveRowDown), 4);
  EXPECT_EQ(layout.Move(value, 4, kMoveRowEnd), 5);
  const auto [offset, ok] = layout.OffsetAt(8, 25);
  EXPECT_TRUE(ok);
  EXPECT_EQ(offset, 4);
}

TEST_F(TextareaTest, OffsetAtFollowsTheScroll) {
  std::string value;
  for (int i = 0; i < 20; ++i) value += "row\n";
  Paint(value, 500, 5);
  layout.Show(4 * 12);
  EXPECT_EQ(layout.Scroll, 20 * 13 - 100) << "the caret row is the last visible one";
  EXPECT_EQ(layout.OffsetAt(8, 0).first, 4 * 8 + 1);
  EXPECT_EQ(layout.OffsetAt(8, -500).first, 1) << "above the content: the first row";
}

TEST_F(TextareaTest, WheelStepsAndKeepsAStillCaretsScroll) {
  std::string value;
  for (int i = 0; i < 20; ++i) value += "row\n";
  Paint(value, 500, 5);
  layout.Show(0);
  struct Case {
    float delta;
    bool precise;
    float scroll;
  } cases[] = {{3, false, 24}, {3, true, 3}, {-3, false, 0}, {100, false, 100}};
  for (const Case& c : cases) {
    layout.Scroll = 0;
    gfx::ScrollEvent e{.X = 10, .Y = 10, .DeltaY = c.delta, .Precise = c.precise};
    layout.Wheel(e);
    EXPECT_EQ(layout.Scroll, c.scroll) << c.delta << " " << c.precise;
  }
  gfx::ScrollEvent outside{.X = 10, .Y = 100, .DeltaY = 30};
  EXPECT_FALSE(layout.Wheel(outside));
  layout.Show(0);
  EXPECT_EQ(layout.Scroll, 100) << "a caret that did not move leaves the wheel scroll";
}

TEST_F(TextareaTest, AnEditRewrapsOnlyItsParagraph) {
  std::string value;
  for (int i = 0; i < 1000; ++i) value += "word word word word word " + std::to_string(i) + "\n";
  Paint(value, 70, 10);
  const size_t before = layout.Rows.size();

  std::string edited = value;
  const size_t at = edited.find("word 500");
  edited.insert(at, "longer ");
  engine->widthCalls = 0;
  layout.Fit(canvas, edited, true, 14, 70);
  EXPECT_EQ(layout.EstimatedForTest(), 0) << "measured rows are measured again at once";
  layout.RealizeForTest(-1);
  const int editCalls = engine->widthCalls;
  EXPECT_GT(editCalls, 0);
  EXPECT_GE(layout.Rows.size(), before);

  TextareaLayout fresh;
  engine->widthCalls = 0;
  fresh.Fit(canvas, edited, true, 14, 70);
  fresh.RealizeForTest(-1);
  EXPECT_EQ(layout.Rows, fresh.Rows);
  EXPECT_LT(editCalls * 100, engine->widthCalls);
  for (size_t i = 0; i < layout.Rows.size(); ++i) ASSERT_TRUE(layout.ExactForTest(i)) << i;

  // The same through a lent editor, typed a character at a time with the
  // text read after each (as the window's text input reads it) and fitted
  // once, without a delta: its reads tell the layout where it changed.
  text::Editor editor(value);
  TextareaLayout lent;
  lent.Lend(&editor);
  lent.Fit(canvas, editor.String(), true, 14, 70, editor.Revision());
  lent.RealizeForTest(-1);
  editor.SetSelection(editor.RuneIndex(static_cast<int64_t>(at)),
                      editor.RuneIndex(static_cast<int64_t>(at)));
  for (const char* c : {"l", "o", "n", "g", "e", "r", " "}) {
    editor.Insert(c);
    (void)editor.String();
  }
  engine->widthCalls = 0;
  lent.Fit(canvas, editor.String(), true, 14, 70, editor.Revision());
  EXPECT_EQ(lent.EstimatedForTest(), 0);
  lent.RealizeForTest(-1);
  EXPECT_EQ(lent.Rows, fresh.Rows);
  EXPECT_LE(engine->widthCalls, editCalls * 2);
  EXPECT_EQ(lent.RowsText().data(), editor.String().data());
}

TEST_F(TextareaTest, EditsAcrossParagraphsMatchAFullWrap) {
  const std::string base = "aaaa bbbb\ncc dd ee ff\n\ngggg hhhh iiii\n";
  struct Case {
    size_t at, erase;
    std::string insert;
  } cases[] = {
      {0, 0, "x"}, {4, 8, ""}, {10, 0, "\n\n"}, {base.size(), 0, "tail"},
      {0, base.size(), ""}, {21, 1, ""}, {5, 0, "\r"},
  };
  for (const Case& c : cases) {
    Paint(base, 70, 10);
    std::string edited = base;
    edited.replace(c.at, c.erase, c.insert);
    layout.Fit(canvas, edited, true, 14, 70);
    layout.RealizeForTest(-1);
    TextareaLayout fresh;
    fresh.Fit(canvas, edited, true, 14, 70);
    fresh.RealizeForTest(-1);
    EXPECT_EQ(layout.Rows, fresh.Rows) << c.at << " " << c.erase << " " << c.insert;
  }
}

// Edits of measured rows are wrapped again at once from the row before the
// change until the rows meet the old ones; whatever the edit (inside a word
// broken over rows, a shortened word the row before can take in, spaces at
// a row's start, CR LF, multi-byte text, paragraphs joined or split), the
// rows equal a fresh wrap's and stay measured.
TEST_F(TextareaTest, EditsOfMeasuredRowsMatchAFreshWrap) {
  const std::string_view pieces[] = {
      "a", "word", " ", "  ", "\n", "\r\n", "é", "日本", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
      "(", ")",    "-", "1"};
  std::mt19937 random(54);
  std::string value;
  for (int i = 0; i < 400; ++i) value += pieces[random() % std::size(pieces)];
  Paint(value, 70, 10);
  // The same edits through an editor, fitted by revision and delta as a
  // field's painter fits them.
  text::Editor editor(value);
  TextareaLayout lent;
  lent.Fit(canvas, editor.String(), true, 14, 70, editor.Revision(), editor.LastDelta());
  lent.RealizeForTest(-1);
  // And a layout lent the editor, fitted only every few steps, with the
  // text read between (as the window's text input reads it) and without a
  // delta: it reads the editor and finds the change from its reads.
  TextareaLayout borrowing;
  borrowing.Lend(&editor);
  borrowing.Fit(canvas, editor.String(), true, 14, 70, editor.Revision());
  borrowing.RealizeForTest(-1);
  for (int step = 0; step < 300; ++step) {
    // Whole runes only: the layout takes valid text.
    const auto boundary = [&](size_t at) {
      while (at > 0 && at < value.size() && (static_cast<unsigned char>(value[at]) & 0xC0) == 0x80)
        --at;
      return at;
    };
    const size_t at = boundary(random() % (value.size() + 1));
    const size_t end = boundary(std::min(value.size(), at + random() % 6));
    std::string insert;
    for (int k = static_cast<int>(random() % 3); k > 0; --k)
      insert += pieces[random() % std::size(pieces)];
    editor.SetSelection(editor.RuneIndex(static_cast<int64_t>(at)),
                        editor.RuneIndex(static_cast<int64_t>(std::max(at, end))));
    editor.Insert(insert);
    value.replace(at, end > at ? end - at : 0, insert);
    layout.Fit(canvas, value, true, 14, 70);
    ASSERT_EQ(editor.String(), value);
    lent.Fit(canvas, editor.String(), true, 14, 70, editor.Revision(), editor.LastDelta());
    lent.RealizeForTest(-1);
    TextareaLayout fresh;
    fresh.Fit(canvas, value, true, 14, 70);
    fresh.RealizeForTest(-1);
    const int64_t estimated = layout.EstimatedForTest();
    layout.RealizeForTest(-1);
    ASSERT_EQ(layout.Rows, fresh.Rows) << "step " << step << " at " << at;
    ASSERT_EQ(layout.RowsText(), value);
    ASSERT_EQ(lent.Rows, fresh.Rows) << "step " << step << " at " << at;
    ASSERT_EQ(lent.RowsText(), value);
    if (step % 3 != 2) continue;
    borrowing.Fit(canvas, editor.String(), true, 14, 70, editor.Revision());
    borrowing.RealizeForTest(-1);
    ASSERT_EQ(borrowing.Rows, fresh.Rows) << "step " << step << " at " << at;
    ASSERT_EQ(borrowing.RowsText().data(), editor.String().data()) << "no copy of the text";
    if (insert.size() + (end - at) < 16) {
      EXPECT_EQ(estimated, 0) << "step " << step;
    }
  }
}

// A layout fitted from its lent editor reads the text a range at a time
// (the editor's copy keeps its gap at the edit): after edits small and
// large (past the local re-wrap's reach), in one paragraph or across
// several, with or without a realize between, its rows equal a fresh
// wrap's of the same text, and its row texts are the text's.
TEST_F(TextareaTest, FitsOfALentEditorByRangesMatchAFreshWrap) {
  const std::string_view pieces[] = {"a", "word", " ", "\n", "\r\n", "é", "日本",
                                     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "-"};
  std::mt19937 random(18);
  std::string value;
  for (int i = 0; i < 600; ++i) value += pieces[random() % std::size(pieces)];
  text::Editor editor(value);
  TextareaLayout ranged;
  ranged.Lend(&editor);
  ranged.Fit(canvas, editor, true, 14, 70);
  ranged.RealizeForTest(-1);
  const auto boundary = [&](size_t at) {
    while (at > 0 && at < value.size() && (static_cast<unsigned char>(value[at]) & 0xC0) == 0x80)
      --at;
    return at;
  };
  for (int step = 0; step < 300; ++step) {
    const bool large = step % 37 == 0;
    const size_t at = boundary(step % 4 == 0 ? random() % (value.size() + 1)
                                             : std::min(value.size(), static_cast<size_t>(
                                                   editor.ByteOffset(editor.Caret()))));
    const size_t end = boundary(std::min(value.size(), at + random() % (large ? 6000 : 4)));
    std::string insert;
    for (int k = static_cast<int>(random() % (large ? 400 : 3)); k > 0; --k)
      insert += pieces[random() % std::size(pieces)];
    editor.SetSelection(editor.RuneIndex(static_cast<int64_t>(at)),
                        editor.RuneIndex(static_cast<int64_t>(std::max(at, end))));
    editor.Insert(insert);
    value.replace(at, end > at ? end - at : 0, insert);
    ranged.Fit(canvas, editor, true, 14, 70);
    if (step % 2 == 0) ranged.RealizeForTest(-1);
    if (step % 5 != 4) continue;
    ranged.RealizeForTest(-1);
    TextareaLayout fresh;
    fresh.Fit(canvas, value, true, 14, 70);
    fresh.RealizeForTest(-1);
    ASSERT_EQ(ranged.Rows, fresh.Rows) << "step " << step << " at " << at;
    ASSERT_EQ(editor.ByteCount(), static_cast<int64_t>(value.size()));
    for (const gfx::TextRow& r : ranged.Rows) {
      ASSERT_EQ(editor.View(r.Start, r.End), value.substr(r.Start, r.End - r.Start))
          << "step " << step;
    }
    // Moves read the editor the same way and land where a whole text's do.
    for (TextareaLayout* l : {&ranged, &fresh}) {
      l->Content = {0, 0, 70, 100};
      l->LineHeight = 20;
      l->Painted = true;
    }
    const int64_t caret = editor.ByteOffset(editor.Caret());
    for (const int movement : {kMoveRowStart, kMoveRowEnd, kMoveRowDown, kMovePageUp, kMoveTextEnd}) {
      (void)ranged.Move(editor, caret, kMoveRowStart);
      (void)fresh.Move(value, caret, kMoveRowStart);
      ASSERT_EQ(ranged.Move(editor, caret, movement), fresh.Move(value, caret, movement))
          << "step " << step << " movement " << movement;
    }
  }
  EXPECT_EQ(ranged.RowsText(), value);
}

// A revision names the text: the same one again is not read, another one
// is, and a delta from the revision fitted last says where it changed.
TEST_F(TextareaTest, ARevisionStandsForItsText) {
  const std::string first = "one two three four five six\nseven";
  Paint(first, 70, 10);
  layout.Fit(canvas, first, true, 14, 70, 7);
  const std::vector<gfx::TextRow> rows = layout.Rows;
  layout.Fit(canvas, "something else entirely", true, 14, 70, 7);
  EXPECT_EQ(layout.Rows, rows) << "the same revision is taken as the same text";
  EXPECT_EQ(layout.RowsText(), first);

  std::string second = first;
  second.insert(8, "and ");
  const text::TextDelta delta{.From = 7, .To = 8, .Prefix = 8, .Suffix = int64_t(first.size()) - 8};
  layout.Fit(canvas, second, true, 14, 70, 8, delta);
  layout.RealizeForTest(-1);
  TextareaLayout fresh;
  fresh.Fit(canvas, second, true, 14, 70);
  fresh.RealizeForTest(-1);
  EXPECT_EQ(layout.Rows, fresh.Rows);
  EXPECT_EQ(layout.RowsText(), second);

  // A delta from another revision than the one fitted is not used.
  std::string third = second;
  third.replace(0, 3, "ONE");
  layout.Fit(canvas, third, true, 14, 70, 9, {.From = 3, .To = 9, .Prefix = 20, .Suffix = 0});
  EXPECT_EQ(layout.RowsText(), third);
}

// A layout lent an editor holds rows of the text fitted last: after the
// editor changes and before the next fit, a hit test through the const
// placement answers nothing rather than reading the new text by old rows,
// the layout's own hit test fits the new text first, and taking the editor
// back drops the rows.
TEST_F(TextareaTest, RowsOfALentEditorAreNotReadStale) {
  text::Editor editor("first row of text\nsecond row");
  layout.Lend(&editor);
  layout.Fit(canvas, editor.String(), true, 14, 70, editor.Revision());
  layout.RealizeForTest(-1);
  layout.Content = {0, 0, 70, 200};
  layout.LineHeight = 20;
  layout.Painted = true;
  EXPECT_TRUE(layout.OffsetAt(gfx::Point{8, 5}).second);

  editor.SetSelection(0, editor.RuneCount());
  editor.Insert("x");
  EXPECT_FALSE(layout.OffsetAt(gfx::Point{8, 25}).second);
  const auto [offset, ok] = layout.OffsetAt(8, 25);
  EXPECT_TRUE(ok);
  EXPECT_EQ(offset, 1) << "one row now: the end of the text";
  EXPECT_EQ(layout.Rows.size(), 1u);
  EXPECT_EQ(layout.RowsText(), "x");

  layout.Lend(nullptr);
  EXPECT_TRUE(layout.Rows.empty());
  EXPECT_FALSE(layout.OffsetAt(gfx::Point{8, 5}).second);
  layout.Fit(canvas, "own text", true, 14, 70);
  EXPECT_EQ(layout.RowsText(), "own text");
}

TEST(TextareaMovementForKey, FirstMatchingRowDecides) {
  using gfx::Key;
  using M = gfx::Modifiers;
  struct Case {
    Key key;
    M mods;
    int movement;
    bool extend;
  } cases[] = {
      {Key::kUp, M::kWindows, kMoveTextStart, false},
      {Key::kUp, M::kWindows | M::kControl, kMoveTextStart, false},
      {Key::kDown, M::kWindows | M::kShift, kMoveTextEnd, true},
      {Key::kUp, M::kNone, kMoveRowUp, false},
      {Key::kDown, M::kShift, kMoveRowDown, true},
      {Key::kLeft, M::kWindows, kMoveRowStart, false},
      {Key::kRight, M::kWindows, kMoveRowEnd, false},
      {Key::kHome, M::kControl, kMoveTextStart, false},
      {Key::kEnd, M::kControl | M::kShift, kMoveTextEnd, true},
      {Key::kHome, M::kNone, kMoveRowStart, false},
      {Key::kEnd, M::kShift, kMoveRowEnd, true},
      {Key::kPageUp, M::kNone, kMovePageUp, false},
      {Key::kPageDown, M::kShift, kMovePageDown, true},
      {Key::kLeft, M::kShift, kMoveNone, false},
      {Key::kEnter, M::kNone, kMoveNone, false},
  };
  for (const Case& c : cases) {
    const auto [movement, extend] = TextareaMovementForKey(c.key, c.mods);
    EXPECT_EQ(movement, c.movement) << static_cast<int>(c.key);
    EXPECT_EQ(extend, c.extend) << static_cast<int>(c.key);
  }
}

}  // namespace
}  // namespace nodra::base
