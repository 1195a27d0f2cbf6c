#include "nodra/components/textarea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "nodra/base/field.h"
#include "nodra/components/components_testutil.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"
#include "nodra/text/editor.h"

namespace nodra::components {
namespace {

const gfx::ID kArea{57};

// Bounds and content of a 200 x 120 area with the built-in insets.
const gfx::Rect kBounds{0, 0, 200, 120};
const gfx::Rect kContent{11, 8, 178, 104};

base::TextareaSnapshot area(std::string value) {
  base::TextareaSnapshot s;
  s.ID = kArea;
  s.Label = "Notes";
  s.Value = std::move(value);
  s.ShowCaret = true;
  return s;
}

struct drawn {
  std::string value;
  gfx::Rect box;
  bool operator==(const drawn&) const = default;
};
std::vector<drawn> texts(const gfx::Canvas& c) {
  std::vector<drawn> out;
  for (const gfx::Text& t : c.Texts()) out.push_back({t.Value, t.Bounds});
  return out;
}

TEST(TextareaRowsTest, LayoutAndWrapRowAgree) {
  const gfx::Theme theme = gfx::LightTheme();
  const std::string text =
      "a paragraph long enough to wrap over a few rows of the area\nshort\n\nlast one here";
  gfx::Canvas plain;
  base::TextareaSnapshot s = area(text);
  PaintTextareaContent(&plain, kBounds, kContent, theme, s);

  gfx::Canvas laid;
  base::TextareaLayout layout;
  s.Layout = &layout;
  PaintTextareaContent(&laid, kBounds, kContent, theme, s);
  EXPECT_GT(texts(plain).size(), 4u);
  EXPECT_EQ(texts(plain), texts(laid));
  EXPECT_TRUE(layout.Painted);
  EXPECT_FLOAT_EQ(layout.LineHeight, 21);
  EXPECT_EQ(testing::Box(layout.Content), testing::Box(kContent));
}

TEST(TextareaRowsTest, OnlyRowsInTheViewportAreVisited) {
  const gfx::Theme theme = gfx::LightTheme();
  std::string text;
  for (int i = 0; i < 40; ++i) text += "row " + std::to_string(i) + "\n";
  base::TextareaLayout layout;
  base::TextareaSnapshot s = area(text);
  s.Layout = &layout;
  gfx::Canvas first;
  PaintTextareaContent(&first, kBounds, kContent, theme, s);
  // Scrolled by a row and a half, as a wheel leaves it.
  layout.ScrollBy(1.5f * 21);
  gfx::Canvas canvas;
  PaintTextareaContent(&canvas, kBounds, kContent, theme, s);
  ASSERT_FLOAT_EQ(layout.Scroll, 1.5f * 21);
  const std::vector<drawn> rows = texts(canvas);
  ASSERT_FALSE(rows.empty());
  // From row 1, half above the area (the clip cuts it), to the last row
  // that starts inside it.
  EXPECT_EQ(rows.front().value, "row 1");
  EXPECT_FLOAT_EQ(rows.front().box.Y, kContent.Y - 0.5f * 21);
  const int visible = static_cast<int>(std::ceil((kContent.Height + 0.5f * 21) / 21));
  EXPECT_EQ(rows.size(), static_cast<size_t>(visible));
  EXPECT_EQ(rows.back().value, "row " + std::to_string(visible));
  EXPECT_LT(rows.back().box.Y, kContent.Y + kContent.Height);
}

TEST(TextareaRowsTest, TrailingSpacesGoOnlyAtSoftWraps) {
  gfx::Canvas canvas;
  const gfx::Theme theme = gfx::LightTheme();
  const float word = canvas.TextWidth("wwww", 14, 0);
  // The row area is 1.5 words wide: "wwww   " wraps before the second word.
  const gfx::Rect content{0, 0, word * 1.5f, 200};
  base::TextareaSnapshot s = area("wwww   wwww\nkept  \nend");
  PaintTextareaContent(&canvas, kBounds, content, theme, s);
  std::vector<std::string> rows;
  for (const drawn& d : texts(canvas)) rows.push_back(d.value);
  EXPECT_EQ(rows, (std::vector<std::string>{"wwww", "wwww", "kept  ", "end"}));
}

TEST(TextareaCaretTest, UpstreamCaretStaysAtTheEndOfTheWrappedRow) {
  gfx::Canvas canvas;
  const gfx::Theme theme = gfx::LightTheme();
  const float word = canvas.TextWidth("wwww ", 14, 0);
  const gfx::Rect content{0, 0, word * 1.5f, 200};
  const std::string text = "wwww wwww";  // rows [0, 5) and [5, 9)
  base::TextareaLayout layout;
  base::TextareaSnapshot s = area(text);
  s.Focused = true;
  s.Caret = 5;
  s.Layout = &layout;
  PaintTextareaContent(&canvas, kBounds, content, theme, s);
  ASSERT_GE(layout.Rows.size(), 2u);
  ASSERT_EQ(layout.Rows[1].Start, 5);
  // Downstream: the start of the second row.
  EXPECT_FLOAT_EQ(layout.Caret.Y, 21);
  EXPECT_FLOAT_EQ(layout.Caret.X, 0);

  // Upstream: the end of the first row (within the row's right edge).
  layout.Upstream = true;
  layout.UpstreamCaret = 5;
  gfx::Canvas again;
  PaintTextareaContent(&again, kBounds, content, theme, s);
  EXPECT_TRUE(layout.CaretShown);
  EXPECT_FLOAT_EQ(layout.Caret.Y, 0);
  EXPECT_FLOAT_EQ(layout.Caret.X,
                  std::min(again.TextCaret("wwww", 4, 14, 0), content.Width + 10 - 1));
  const std::vector<gfx::Rect> carets = testing::RectsIn(again, theme.Foreground);
  ASSERT_EQ(carets.size(), 1u);
  EXPECT_FLOAT_EQ(carets[0].Y, 2);
}

TEST(TextareaCaretTest, CaretHeightFollowsTheThemeAndTheCounterTakesItsRow) {
  gfx::Canvas canvas;
  const gfx::Theme theme = gfx::LightTheme();
  base::TextareaSnapshot s = area("abc");
  s.Focused = true;
  s.Caret = 3;
  s.TextSize = 20;  // rows 27 high, the caret FontSizeM + 2
  s.Count = "3/80";
  PaintTextareaContent(&canvas, kBounds, kContent, theme, s);
  const std::vector<gfx::Rect> carets = testing::RectsIn(canvas, theme.Foreground);
  ASSERT_EQ(carets.size(), 1u);
  EXPECT_EQ(testing::Box(carets[0]),
            testing::Box({kContent.X + canvas.TextCaret("abc", 3, 20, 0), kContent.Y + 2, 1, 16}));

  // The counter: end-aligned in the FontSizeM + 7 row under the rows, with
  // InsetBottom 0; the region's text bounds stop above it.
  const float rowArea = kContent.Height - 21;
  const auto count = std::find_if(canvas.Texts().begin(), canvas.Texts().end(),
                                  [](const gfx::Text& t) { return t.Value == "3/80"; });
  ASSERT_NE(count, canvas.Texts().end());
  EXPECT_FLOAT_EQ(count->Bounds.Y, kContent.Y + rowArea);
  EXPECT_FLOAT_EQ(count->Bounds.Height, 21);
  EXPECT_FLOAT_EQ(count->Style.Size, 14);
  EXPECT_EQ(count->Style.Color, theme.MutedForeground);
  EXPECT_FLOAT_EQ(count->Bounds.X,
                  kContent.X + kContent.Width - canvas.TextWidthWeight("3/80", 14, 0.15f));
  ASSERT_EQ(canvas.Hits().size(), 1u);
  EXPECT_TRUE(canvas.Hits()[0].Multiline);
  const auto [geometry, found] = canvas.HitText(canvas.Hits()[0].Text);
  ASSERT_TRUE(found);
  EXPECT_FLOAT_EQ(geometry.Bounds.Height, rowArea);
}

TEST(TextareaSecureTest, WithoutALayoutOnlyBullets) {
  const gfx::Theme theme = gfx::LightTheme();
  struct Case {
    const char* name;
    std::string value, placeholder;
    bool layout;
    std::string want;
  } cases[] = {
      {"a value, no layout", "s3cr\u00e9t", "", false, "\u2022\u2022\u2022\u2022\u2022\u2022"},
      {"the placeholder, no layout", "", "pin", false, "\u2022\u2022\u2022"},
      {"the placeholder, with a layout", "", "pin", true, "\u2022\u2022\u2022"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Canvas canvas;
    base::TextareaLayout layout;
    base::TextareaSnapshot s = area(c.value);
    s.Placeholder = c.placeholder;
    s.Secure = true;
    s.Focused = true;
    s.Caret = 2;
    s.SelectionEnd = 4;
    if (c.layout) s.Layout = &layout;
    PaintTextareaContent(&canvas, kBounds, kContent, theme, s);
    ASSERT_EQ(canvas.Texts().size(), 1u);
    EXPECT_EQ(canvas.Texts()[0].Value, c.want);
    if (!c.layout) {
      EXPECT_TRUE(canvas.Rectangles().empty());  // no caret, no selection
    }
    ASSERT_EQ(canvas.Hits().size(), 1u);
    EXPECT_TRUE(canvas.Hits()[0].Secure);
    EXPECT_TRUE(canvas.Hits()[0].Value.empty());
  }

  // More than 128 code points go in chunks of 128.
  gfx::Canvas canvas;
  base::TextareaSnapshot s = area(std::string(300, 'x'));
  s.Secure = true;
  s.NoWrap = true;
  PaintTextareaContent(&canvas, {0, 0, 5000, 100}, {0, 0, 5000, 100}, theme, s);
  std::vector<size_t> chunks;
  for (const gfx::Text& t : canvas.Texts()) chunks.push_back(t.Value.size() / 3);
  EXPECT_EQ(chunks, (std::vector<size_t>{128, 128, 44}));
}

TEST(TextareaPaintTest, PlaceholderFocusAndDisabled) {
  const gfx::Theme theme = gfx::LightTheme();
  base::TextareaSnapshot s = area("");
  s.Placeholder = "Write here";
  s.Focused = true;
  gfx::Canvas canvas;
  PaintTextareaContent(&canvas, kBounds, kContent, theme, s);
  ASSERT_EQ(canvas.Texts().size(), 1u);
  EXPECT_EQ(canvas.Texts()[0].Style.Color, theme.MutedForeground);
  const std::vector<gfx::Rect> carets = testing::RectsIn(canvas, theme.Foreground);
  ASSERT_EQ(carets.size(), 1u);
  EXPECT_FLOAT_EQ(carets[0].X, kContent.X);

  // Disabled: painted unfocused even holding the focus, text at half alpha.
  gfx::Canvas off;
  off.SetInteraction({}, {}, kArea, true);
  s.Value = "text";
  s.Disabled = true;
  s.Focused = false;
  PaintTextareaContent(&off, kBounds, kContent, theme, s);
  EXPECT_TRUE(testing::RectsIn(off, theme.Foreground).empty());
  EXPECT_FLOAT_EQ(off.Texts()[0].Style.Color.Alpha, theme.Foreground.Alpha / 2);
}

}  // namespace
}  // namespace nodra::components

namespace nodra::components {
namespace {

// What a paint drew, as far as the rows go: every text with its box and
// every rectangle (selection, composition underline, caret) with its fill.
struct paintedRows {
  std::vector<drawn> labels;
  std::vector<std::pair<gfx::Rect, gfx::Color>> fills;
  gfx::Rect caret;
  bool caretShown = false;
  bool operator==(const paintedRows&) const = default;
};
paintedRows paintedOf(const gfx::Canvas& c, const base::TextareaLayout& layout) {
  paintedRows out{texts(c), {}, layout.Caret, layout.CaretShown};
  for (const gfx::Rectangle& r : c.Rectangles()) out.fills.emplace_back(r.Bounds, r.Color);
  return out;
}

// A text area over its field's lent editor reads the text a range at a time;
// it paints what the same text given as a string paints: rows, soft-wrap
// trailing spaces, offsets inside a multi-byte character snapped back,
// selections, composition and the upstream caret at a wrap.
TEST(TextareaEditorTest, ALentEditorPaintsAsItsTextAsAString) {
  struct paintCase {
    const char* name;
    std::string text;
    int64_t caret, selFrom, selTo, markFrom, markTo;
    std::vector<text::Span> ranges;
    bool upstream;
  };
  const std::string words = "wwww wwww   wwww wwww wwww\r\nwwww\n\nwwww wwww";
  const std::string accents = "caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e\nna\xc3\xafve \xf0\x9f\x98\x80 end";
  const std::vector<paintCase> cases = {
      {"caret only", words, 7, 7, 7, 0, 0, {}, false},
      {"selection across rows", words, 30, 3, 30, 0, 0, {}, false},
      {"offsets inside characters", accents, 5, 4, 12, 19, 27, {}, false},
      {"composition", accents, 20, 20, 20, 17, 23, {}, false},
      {"several ranges", words, 40, 0, 0, 0, 0, {{1, 4}, {12, 20}, {33, 36}}, false},
      {"upstream at a wrap", words, 0, 0, 0, 0, 0, {}, true},
      {"caret past the end", words, 1000, 1000, 1000, 0, 0, {}, false},
  };
  const gfx::Theme theme = gfx::LightTheme();
  for (const paintCase& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::Canvas probe;
    // Narrow enough that the long runs wrap.
    const gfx::Rect content{11, 8, probe.TextWidth("wwww wwww ", 14, 0) * 1.3f, 300};
    int64_t caret = c.caret;
    const auto snapshot = [&](base::TextareaLayout& layout) {
      base::TextareaSnapshot s = area("");
      s.Focused = true;
      s.Caret = caret;
      s.SelectionStart = c.selFrom;
      s.SelectionEnd = c.selTo;
      s.CompositionStart = c.markFrom;
      s.CompositionEnd = c.markTo;
      s.SelectionRanges = c.ranges;
      s.Layout = &layout;
      return s;
    };
    const auto upstream = [&](base::TextareaLayout& layout) {
      layout.Upstream = c.upstream;
      layout.UpstreamCaret = caret;
    };

    base::TextareaLayout whole;
    base::TextareaSnapshot ws = snapshot(whole);
    ws.Value = c.text;
    gfx::Canvas first;
    PaintTextareaContent(&first, kBounds, content, theme, ws);
    if (c.upstream) {
      // The caret at the soft wrap that ends the first row.
      ASSERT_GE(whole.Rows.size(), 2u);
      ASSERT_EQ(whole.Rows[0].End, whole.Rows[1].Start);
      caret = whole.Rows[1].Start;
      ws = snapshot(whole);
      ws.Value = c.text;
    }
    upstream(whole);
    gfx::Canvas want;
    PaintTextareaContent(&want, kBounds, content, theme, ws);

    text::Editor editor(c.text);
    base::TextareaLayout lent;
    lent.Lend(&editor);
    base::TextareaSnapshot es = snapshot(lent);
    es.Source = &editor;
    gfx::Canvas warm;
    PaintTextareaContent(&warm, kBounds, content, theme, es);
    // A typed character and its undo: the next fit reads by ranges.
    editor.Insert("x");
    ASSERT_TRUE(editor.Undo());
    upstream(lent);
    gfx::Canvas got;
    PaintTextareaContent(&got, kBounds, content, theme, es);
    EXPECT_EQ(paintedOf(got, lent), paintedOf(want, whole));
    EXPECT_GT(got.Texts().size(), 1u);
    lent.Lend(nullptr);
  }
}

}  // namespace
}  // namespace nodra::components
