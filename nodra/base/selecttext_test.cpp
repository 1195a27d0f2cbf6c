// Selectable static text: which source bytes a painted line shows, the
// selection's ranges per text and their highlight, clamping to the texts of
// the latest paint, points from pointer positions, and word and line units,
// over texts painted in a text area of a headless window.
#include "nodra/base/selecttext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodra/base/scroll_testing.h"
#include "nodra/gfx/canvas.h"

namespace nodra::base {
namespace {

// ---- Lines and their source ----

TEST(SelectableText, SourceOfLine) {
  using R = std::tuple<int64_t, int64_t, int64_t, int64_t>;
  struct Case {
    const char* name;
    std::string source, shown;
    int64_t at;
    bool last;
    R want;
  } cases[] = {
      {"found at the search start", "alpha beta", "beta", 0, false, {6, 10, 4, 10}},
      {"found only after the search start", "ab ab", "ab", 1, false, {3, 5, 2, 5}},
      {"the first seven bytes and an ellipsis",
       "abcdefghijklmno",
       "abcdefg\u2026",
       0,
       false,
       {0, 15, 7, 15}},
      {"an ellipsis alone reaches to the end", "abc", "\u2026", 1, false, {1, 3, 0, 3}},
      {"a last line not found takes the rest", "abcdef", "xyz", 2, true, {2, 6, 0, 6}},
      {"a line not found stays at the search start", "abcdef", "xyz", 2, false, {2, 2, 0, 2}},
      {"an empty line steps over its newline", "ab\n\ncd", "", 3, false, {4, 4, 0, 4}},
      {"the search start is clamped", "ab", "", 9, false, {2, 2, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sourceOfLine(c.source, c.shown, c.at, c.last), c.want);
  }
}

// ---- Selections ----

TEST(SelectableText, RangesPerText) {
  struct Case {
    const char* name;
    TextPoint anchor, focus;
    int32_t text;
    std::pair<int64_t, int64_t> want;
  } cases[] = {
      {"an empty selection", {1, 3}, {1, 3}, 1, {0, 0}},
      {"one text keeps its order", {1, 5}, {1, 2}, 1, {5, 2}},
      {"the start text to its end", {2, 4}, {0, 6}, 0, {6, kToTextEnd}},
      {"a text between", {0, 6}, {2, 4}, 1, {0, kToTextEnd}},
      {"the end text from its start", {0, 6}, {2, 4}, 2, {0, 4}},
      {"a text outside", {0, 6}, {2, 4}, 3, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextSelection s;
    s.Anchor = c.anchor;
    s.Focus = c.focus;
    EXPECT_EQ(s.In(c.text), c.want);
  }
  // Offsets are ordered, clamped and kept off the inside of a character.
  EXPECT_EQ((TextRange{99, 2}.rangeIn("h\u00e9llo")), (std::pair<int64_t, int64_t>{1, 6}));
  EXPECT_EQ((TextRange{-4, 3}.rangeIn("h\u00e9llo")), (std::pair<int64_t, int64_t>{0, 3}));
}

TEST(SelectableText, ClampKeepsPointsInsideTheTexts) {
  const std::vector<int64_t> lengths{5, 7};
  const auto length = [&](int32_t i) { return lengths[static_cast<size_t>(i)]; };
  TextSelection s;
  s.Anchor = {-1, 3};
  s.Focus = {4, 2};  // the texts shrank from five to two
  s.unit = selectUnit::kWords;
  s.origin = {TextPoint{0, 9}, TextPoint{7, 0}};
  s.Clamp(2, length);
  EXPECT_EQ(s.Anchor, (TextPoint{0, 0}));
  EXPECT_EQ(s.Focus, (TextPoint{1, 7}));
  EXPECT_EQ(s.origin[0], (TextPoint{0, 5}));
  EXPECT_EQ(s.origin[1], (TextPoint{1, 7}));

  // A collapsed selection is cleared unless a drag is under way; a
  // remembered anchor stays.
  for (const bool dragging : {false, true}) {
    SCOPED_TRACE(dragging ? "dragging" : "not dragging");
    TextSelection c;
    c.Anchor = c.Focus = {1, 2};
    c.dragging = dragging;
    c.unit = selectUnit::kLines;
    c.anchorAt = {0, 3};
    c.hasAnchor = true;
    c.Clamp(2, length);
    EXPECT_EQ(c.Anchor, (dragging ? TextPoint{1, 2} : TextPoint{}));
    EXPECT_EQ(c.unit, dragging ? selectUnit::kLines : selectUnit::kCharacters);
    EXPECT_TRUE(c.hasAnchor);
    EXPECT_EQ(c.anchorAt, (TextPoint{0, 3}));
  }
  // No texts: nothing is left, the remembered anchor neither.
  TextSelection none;
  none.Anchor = {0, 1};
  none.hasAnchor = true;
  none.Clamp(0, length);
  EXPECT_FALSE(none.hasAnchor);
  EXPECT_EQ(none.Anchor, TextPoint{});
}

TEST(SelectableText, UnitsAndExtending) {
  using P = std::array<TextPoint, 2>;
  struct Case {
    const char* name;
    selectUnit unit;
    std::string text;
    int64_t at;
    P want;
  } cases[] = {
      {"characters are the point", selectUnit::kCharacters, "aa bb", 4, {{{2, 4}, {2, 4}}}},
      {"an empty text is the point", selectUnit::kWords, "", 0, {{{2, 0}, {2, 0}}}},
      {"a word", selectUnit::kWords, "aa bbb cc", 4, {{{2, 3}, {2, 6}}}},
      {"a line end belongs to the word before it",
       selectUnit::kWords,
       "aa bbb\ncc",
       6,
       {{{2, 3}, {2, 6}}}},
      {"a line with its line feed", selectUnit::kLines, "aa\nbb\ncc", 4, {{{2, 3}, {2, 6}}}},
      {"an offset past the end is clamped", selectUnit::kLines, "aa\nbb", 40, {{{2, 3}, {2, 5}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(selectionUnitSpan(c.unit, {2, c.at}, c.text), c.want);
  }

  // A word drag that began on "bb" keeps that word whichever way it goes.
  const std::string text = "aa bb cc";
  TextSelection s;
  s.unit = selectUnit::kWords;
  s.origin = {TextPoint{0, 3}, TextPoint{0, 5}};
  s.Anchor = s.origin[0];
  s.Focus = s.origin[1];
  EXPECT_TRUE(s.extend({0, 7}, text));
  EXPECT_EQ(s.Anchor, (TextPoint{0, 3}));
  EXPECT_EQ(s.Focus, (TextPoint{0, 8}));
  EXPECT_TRUE(s.extend({0, 1}, text));
  EXPECT_EQ(s.Anchor, (TextPoint{0, 5}));
  EXPECT_EQ(s.Focus, (TextPoint{0, 0}));
  EXPECT_FALSE(s.extend({0, 0}, text));
  // By characters only the focus moves.
  s.unit = selectUnit::kCharacters;
  EXPECT_TRUE(s.extend({0, 6}, text));
  EXPECT_EQ(s.Anchor, (TextPoint{0, 5}));
  EXPECT_EQ(s.Focus, (TextPoint{0, 6}));
}

// ---- Painted texts ----

// A text area over a column of texts: two plain ones and, last, one cut to
// a line with an ellipsis. Each pass records them into state.
class TextAreaTest : public PaneWindowTest {
 protected:
  void OpenArea() {
    declare = [this](Ctx& ctx) {
      const Box column = Column(ctx).Gap(20);
      if (fade > 0) ctx.f->RareAt(column.GetI()).fade = fade;
      SelectableArea(*ctx.f, column.GetI(), &state);
      column.Children([&] {
        for (size_t k = 0; k < texts.size(); ++k) {
          if (k + 1 == texts.size() && cut) {
            ctx.f->Paragraph(texts[k], 1).Width(90);
          } else if (k == 0 && narrow) {
            ctx.f->Text(texts[k]).Width(30);
          } else {
            ctx.f->Text(texts[k]);
          }
        }
        if (button) {
          ctx.f->Row().Hit(gfx::Scope{930}.At(0), "press").Children([&] {
            ctx.f->Text("inside a button");
          });
        }
      });
    };
    Open(400, 300);
  }
  std::vector<gfx::Rect> Highlights() {
    std::vector<gfx::Rect> out;
    for (const gfx::Rectangle& r : F().Canvas()->Rectangles()) {
      if (r.Color == F().Palette.Selection) out.push_back(r.Bounds);
    }
    return out;
  }

  TextSelectionState state;
  std::vector<std::string> texts{"alpha beta", "gamma delta", "abcdefghijklmnopqrstuvwxyz"};
  bool cut = true, narrow = false, button = false;
  float fade = 0;  // of the area
};

TEST_F(TextAreaTest, RecordsEachTextWithTheSourceItsLinesShow) {
  button = true;
  OpenArea();
  ASSERT_EQ(state.texts.size(), 3u);  // the text inside the button is not selectable
  ASSERT_EQ(state.lines.size(), 3u);
  EXPECT_EQ(state.lines[0].from, 0);
  EXPECT_EQ(state.lines[0].to, 10);
  const selectableLine& cutLine = state.lines[2];
  ASSERT_TRUE(cutLine.shown.ends_with("\u2026")) << cutLine.shown;
  EXPECT_EQ(cutLine.from, 0);
  EXPECT_EQ(cutLine.to, 26);
  EXPECT_EQ(cutLine.visible, static_cast<int64_t>(cutLine.shown.size()) - 3);
  EXPECT_LT(cutLine.visible, 26);
}

TEST_F(TextAreaTest, ASelectionAcrossTextsHighlightsEachPart) {
  OpenArea();
  gfx::Canvas& c = *F().Canvas();
  struct Case {
    const char* name;
    int64_t focus;              // in the cut text
    std::string_view lastMark;  // what the cut text's mark covers; empty: all it shows
  } cases[] = {
      {"to the middle of the last text", 3, "abc"},
      {"past what the cut text shows: its ellipsis too", 26, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    state.Selection.Anchor = {0, 6};  // "beta"
    state.Selection.Focus = {2, k.focus};
    Redraw();
    const std::vector<gfx::Rect> marks = Highlights();
    ASSERT_EQ(marks.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const selectableText& t = state.texts[i];
      const selectableLine& line = state.lines[static_cast<size_t>(t.first)];
      EXPECT_FLOAT_EQ(marks[i].Y, line.bounds.Y);
      EXPECT_FLOAT_EQ(marks[i].Height, line.bounds.Height);
      // Text 0 from "beta" to its end, text 1 whole, the last from its start.
      const float from = i == 0 ? c.TextWidthStyle("alpha ", t.style) : 0;
      const float to = i == 2 && !k.lastMark.empty() ? c.TextWidthStyle(k.lastMark, t.style)
                                                     : c.TextWidthStyle(line.shown, t.style);
      EXPECT_NEAR(marks[i].X, line.bounds.X + from, 0.01);
      EXPECT_NEAR(marks[i].Width, to - from, 0.01);
    }
  }
}

// The palette is faded inside a faded area already: the highlight takes
// the area's opacity once.
TEST_F(TextAreaTest, AFadedAreasHighlightIsFadedOnce) {
  fade = 0.5f;
  OpenArea();
  state.Selection.Anchor = {0, 0};
  state.Selection.Focus = {0, 5};
  Redraw();
  gfx::Color want = F().Palette.Selection;
  want.Alpha *= 0.5f;
  int marks = 0;
  for (const gfx::Rectangle& r : F().Canvas()->Rectangles()) marks += r.Color == want ? 1 : 0;
  EXPECT_EQ(marks, 1);
}

TEST_F(TextAreaTest, TheSelectionFollowsTheTextsOfTheLatestPaint) {
  texts = {"one", "two", "three", "four", "five"};
  cut = false;
  OpenArea();
  state.Selection.Anchor = {0, 1};
  state.Selection.Focus = {4, 2};
  texts.resize(2);
  Redraw();
  EXPECT_EQ(state.Selection.Anchor, (TextPoint{0, 1}));
  EXPECT_EQ(state.Selection.Focus, (TextPoint{1, 3}));  // the end of "two"

  state.Selection.Focus = state.Selection.Anchor;
  state.Selection.anchorAt = {1, 1};
  state.Selection.hasAnchor = true;
  Redraw();
  EXPECT_EQ(state.Selection.Anchor, TextPoint{});
  EXPECT_TRUE(state.Selection.hasAnchor);
  EXPECT_TRUE(Highlights().empty());
}

TEST_F(TextAreaTest, PointsFromPointerPositions) {
  narrow = true;  // text 0 is 30 wide, text 1 as wide as the window
  OpenArea();
  ASSERT_EQ(state.texts.size(), 3u);
  const gfx::Rect t0 = state.texts[0].bounds, t1 = state.texts[1].bounds;
  ASSERT_LT(t0.Y + t0.Height, t1.Y);
  // Nearer text 0 by height, though far to its right: its end.
  const float between = t0.Y + t0.Height + (t1.Y - t0.Y - t0.Height) * 0.25f;
  EXPECT_EQ(state.pointAt(390, between), (std::tuple<int32_t, int64_t, bool>{0, 10, true}));
  // Above a text: its start; left of it: its start too.
  EXPECT_EQ(state.pointIn(1, 50, t1.Y - 5), (std::pair<int32_t, int64_t>{1, 0}));
  EXPECT_EQ(state.pointAt(-20, t1.Y + 1), (std::tuple<int32_t, int64_t, bool>{1, 0, true}));
  // Past the visible bytes of the cut line: the end of its source.
  const selectableLine& cutLine = state.lines[2];
  EXPECT_EQ(state.pointIn(2, cutLine.bounds.X + cutLine.bounds.Width - 1, cutLine.bounds.Y + 1),
            (std::pair<int32_t, int64_t>{2, 26}));
  // A drag extends by characters to where the pointer is.
  state.Selection.Anchor = state.Selection.Focus = {1, 0};
  const gfx::Rect t2 = state.texts[2].bounds;
  EXPECT_TRUE(state.extendTo(-20, t2.Y - 2));  // between texts 1 and 2, nearer text 2
  EXPECT_EQ(state.Selection.Focus, (TextPoint{2, 0}));
  EXPECT_FALSE(state.extendTo(-20, t2.Y - 1));
  TextSelectionState empty;
  EXPECT_FALSE(std::get<2>(empty.pointAt(0, 0)));
}

}  // namespace
}  // namespace nodra::base
