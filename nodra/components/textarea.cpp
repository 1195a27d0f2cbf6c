/*
 * Paints a multi-line field's text or placeholder with its selection, composition underline, caret
 * and count, then records its hit region. paintTextareaContent cuts the text area out of the
 * content box and picks the source, a string or a non-empty editor. paintRows fits the layout when
 * there is one, maps offsets into the rows' text and walks the rows from the first visible one.
 * textareaRows hides whether rows come from that layout or are wrapped on the way. The layout is
 * shared state: scroll, caret box and the painted flags are written back into it during the pass.
 */
#include "nodra/components/textarea.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "nodra/base/field.h"
#include "nodra/components/internal.h"
#include "nodra/text/editor.h"
#include "support/utf.h"

namespace nodra::components {

// A size or weight that is zero or negative counts as unset and falls back to the theme's size or
// to weight 0.
gfx::TextStyle textareaTextStyle(const base::TextareaSnapshot& s, const gfx::Theme& theme) {
  return {.Size = s.TextSize > 0 ? s.TextSize : theme.Metrics.FontSizeM,
          .Weight = s.TextWeight > 0 ? s.TextWeight : 0};
}

// ---- Rows ----

textareaRows::textareaRows(const base::TextareaLayout& layout, size_t first)
    : layout_(&layout), index_(first) {}

textareaRows::textareaRows(gfx::Canvas& canvas, std::string_view text, float size, float width)
    : canvas_(&canvas), text_(text), size_(size), width_(width) {}

// Gives one row per call and false at the end. Layout rows are read by index; otherwise the canvas
// wraps one more row on demand, so rows below the visible area need never be measured.
bool textareaRows::next(TextareaRow& row) {
  if (layout_ != nullptr) {
    const base::TextRows& rows = layout_->Rows;
    if (index_ >= rows.size()) return false;
    row.Start = rows[index_].Start;
    row.End = rows[index_].End;
    ++index_;
    // Next is where the following row starts, or -1 on the last row; the painter tells soft wraps
    // from line ends by comparing it with End.
    row.Next = index_ < rows.size() ? rows[index_].Start : -1;
    return true;
  }
  if (at_ < 0) return false;
  const gfx::WrappedRow w = canvas_->WrapRow(text_, at_, size_, width_);
  row = {w.Start, w.End, w.Next};
  // A row that consumed nothing ends the text (no endless loop on a
  // measure that fits nothing).
  at_ = w.Next > w.Start ? w.Next : -1;
  return true;
}

std::string_view textareaRowText(std::string_view text, const TextareaRow& row) {
  const auto len = static_cast<int64_t>(text.size());
  // The row may come from other text, so start is held within 0 and len and end within start and
  // len; substr then gets a valid range.
  const int64_t start = std::clamp<int64_t>(row.Start, 0, len);
  const int64_t end = std::clamp<int64_t>(row.End, start, len);
  std::string_view t = text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
  // Next equal to End means a soft wrap, where trailing spaces are dropped: "ab  cd" with a row
  // from 0 to 4 and Next 4 gives "ab". A row that ends at a newline or at the text's end keeps its
  // spaces.
  if (row.Next == row.End) {
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  }
  return t;
}

std::array<int64_t, 5> rowsOffsets(const base::TextareaLayout& layout,
                                   const std::array<int64_t, 5>& value) {
  std::array<int64_t, 5> out{};
  for (size_t i = 0; i < value.size(); ++i) {
    // Equal offsets are looked up once: {7, 7, 7, 0, 0}, a caret with no selection or composition,
    // costs two lookups instead of five.
    size_t j = 0;
    while (j < i && value[j] != value[i]) ++j;
    out[i] = j < i ? out[j] : layout.RowsOffset(value[i]);
  }
  return out;
}

void textareaLineRanges(gfx::Canvas& canvas, std::string_view row, const TextareaRow& at,
                        int64_t from, int64_t to, const TextareaRowBox& box,
                        const gfx::TextStyle& style, InputSelections& out) {
  // Cuts the range to this row: 15 to 30 against a row from 10 to 20 leaves 15 to 20, which is 5
  // to 10 within the row. A row the range misses, or an empty range, adds nothing.
  const int64_t a = std::max(from, at.Start), b = std::min(to, at.End);
  if (a >= b) return;
  // The buffer is kept between calls to avoid an allocation for each row, so it must be cleared
  // before use.
  static thread_local std::vector<gfx::TextSpan> spans;
  spans.clear();
  canvas.TextSelection(spans, row, textareaBoundary(row, a - at.Start),
                       textareaBoundary(row, b - at.Start), style.Size, 0);
  const float right = box.AreaX + box.Width;
  for (const gfx::TextSpan& span : spans) {
    // Spans are measured from the row's origin. Their width is cut at the box's right edge, and
    // one pixel is left free above and below.
    const float x = span.X + box.Origin;
    out.Add({x, box.Y + 1, inputMax(std::min(span.Width, right - x), 0),
             inputMax(box.LineHeight - 2, 0)});
  }
}

void textareaPlaceCaret(gfx::Canvas& canvas, base::TextareaLayout* layout, bool lit, float x,
                        float rowY, float lineHeight, const gfx::Theme& theme) {
  // The caret's box is recorded even when it is not lit, so its place stays known through the dark
  // half of a blink.
  if (layout != nullptr) {
    layout->Caret = {x, rowY, 1, lineHeight};
    layout->CaretShown = true;
  }
  if (lit) {
    canvas.Fill({x, rowY + 2, 1, inputCaretHeight(theme.Metrics.FontSizeM)}, theme.Foreground);
  }
}

void paintTextareaLine(gfx::Canvas& canvas, const base::TextareaSnapshot& s, std::string_view row,
                       gfx::Rect rect, const gfx::TextStyle& style) {
  if (s.PaintLine) {
    s.PaintLine(canvas, row, rect, style);
    return;
  }
  canvas.LabelAligned(row, style, gfx::Alignment::kStart, rect);
}

void paintBullets(gfx::Canvas& canvas, const base::TextareaSnapshot& s, int64_t k, gfx::Rect rect,
                  const gfx::TextStyle& style) {
  // Draws k bullets in runs of at most kMaxBullets, moving the rect right by each run's measured
  // width, and stops early once the rect has no width left.
  while (k > 0 && rect.Width > 0) {
    const int64_t n = std::min(k, kMaxBullets);
    const std::string_view bullets = bulletRun(n);
    paintTextareaLine(canvas, s, bullets, rect, style);
    const float w = canvas.TextWidthWeight(bullets, style.Size, style.Weight);
    // Written as a negation so that a NaN width stops the loop as well as zero; without an advance
    // the next run would land on this one.
    if (!(w > 0)) return;
    rect.X += w;
    rect.Width -= w;
    k -= n;
  }
}

namespace {

// The nearest code-point boundary at or before offset in an editor's text,
// as inputBoundary finds it, reading only the bytes around it.
int64_t editorBoundary(text::Editor& editor, int64_t offset) {
  const int64_t len = editor.ByteCount();
  if (!(offset > 0)) return 0;
  if (offset >= len) return len;
  // At most three continuation bytes belong to one sequence.
  const int64_t from = std::max<int64_t>(offset - 3, 0);
  // The view includes the byte at offset itself, so a continuation byte there can be seen. For
  // offset 10 it covers 7 to 11, the boundary is sought at 3, and 7 is added back.
  return from + inputBoundary(editor.View(from, offset + 1), offset - from);
}

// The text of the rows: the layout's (read a range at a time, so that a
// lent editor's text is never made one string), else the whole text.
std::string_view rowBytes(const base::TextareaLayout* layout, std::string_view whole,
                          int64_t from, int64_t to) {
  if (layout != nullptr) return layout->RowsView(from, to);
  const auto len = static_cast<int64_t>(whole.size());
  from = std::clamp<int64_t>(from, 0, len);
  to = std::clamp<int64_t>(to, from, len);
  return whole.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

// A row's bytes as textareaRowText gives them.
std::string_view rowTextOf(const base::TextareaLayout* layout, std::string_view whole,
                           const TextareaRow& row) {
  // An End before Start is raised to Start, so such a row reads as empty.
  std::string_view t = rowBytes(layout, whole, row.Start, std::max(row.Start, row.End));
  if (row.Next == row.End) {
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  }
  return t;
}

void paintRows(gfx::Canvas& canvas, std::string_view text, text::Editor* editor,
               std::string_view placeholder, bool focused, gfx::Rect area,
               const gfx::Theme& theme, const base::TextareaSnapshot& s);

}  // namespace

// ---- Painters ----

bool textareaFocused(gfx::Canvas& canvas, const base::TextareaSnapshot& s) {
  // A disabled field counts as unfocused whatever the canvas reports.
  if (s.Disabled) return false;
  return detail::fieldFocused(canvas, s);
}

void PaintTextareaContent(gfx::Canvas* canvas, gfx::Rect bounds, gfx::Rect content,
                          const gfx::Theme& theme, const base::TextareaSnapshot& s) {
  // The negated comparisons also turn away NaN sizes.
  if (canvas == nullptr || !(bounds.Width > 0) || !(bounds.Height > 0)) return;
  paintTextareaContent(*canvas, textareaFocused(*canvas, s), bounds, content, theme, s);
}

void paintTextareaContent(gfx::Canvas& canvas, bool focused, gfx::Rect bounds, gfx::Rect content,
                          const gfx::Theme& theme, const base::TextareaSnapshot& s) {
  const gfx::Metrics& m = theme.Metrics;
  content.Width = inputMax(content.Width - s.InsetRight, 0);
  // The top inset cannot exceed the content's height, and the height left is floored at 0. With
  // 100 high, 8 above and 20 below, the text area gets 72.
  const float top = std::min(inputMax(s.InsetTop, 0), inputMax(content.Height, 0));
  const float h = inputMax(content.Height - top - s.BottomInset(theme), 0);
  const gfx::Rect area{content.X, content.Y + top, content.Width, h};
  if (s.Layout != nullptr) {
    // Cleared before anything is painted, so a pass that leaves the text to native editing does
    // not keep the previous pass's flags. paintRows sets them again.
    s.Layout->Painted = false;
    s.Layout->CaretShown = false;
  }
  if (!s.NativeEditing) {
    // A laid-out editor's text is read a range at a time (as its layout
    // fits it), never made one string.
    text::Editor* editor = s.Layout != nullptr ? s.LayoutEditor() : nullptr;
    // An empty editor is dropped here because paintRows expects one with text; the string path
    // then shows the placeholder.
    if (editor != nullptr && editor->ByteCount() == 0) editor = nullptr;
    paintRows(canvas, editor != nullptr ? std::string_view() : s.LayoutText(), editor,
              s.Placeholder, focused, area, theme, s);
  }
  if (!s.Count.empty()) {
    const gfx::TextStyle count{
        .Size = m.FontSizeM, .Weight = 0.15f, .Color = dimmed(theme.MutedForeground, s.Disabled)};
    canvas.LabelAligned(s.Count, count, gfx::Alignment::kEnd,
                        {area.X, area.Y + area.Height, area.Width, TextareaCountRow(theme)});
  }
  // Without an ID the field is painted but takes no input.
  if (s.ID.IsZero()) return;
  gfx::HitOptions& o = detail::textFieldHit(s);
  o.Multiline = true;
  o.TextBounds = area;
  o.TextSize = textareaHitSize(s, theme);
  o.TextColor = s.HideEditorText ? gfx::Color{} : theme.Foreground;
  o.HideNativeOverlays = s.HideEditorText;
  // The layout's placement is handed on only when the rows were painted from that layout.
  if (s.Layout != nullptr && !s.NativeEditing) o.Placement = s.Placement;
  canvas.HitWithOptions(s.ID, bounds, s.Label, o);
}

void textareaPaintRows(gfx::Canvas& canvas, std::string_view text, std::string_view placeholder,
                       bool focused, gfx::Rect area, const gfx::Theme& theme,
                       const base::TextareaSnapshot& s) {
  paintRows(canvas, text, nullptr, placeholder, focused, area, theme, s);
}

namespace {

// textareaPaintRows over text, or over editor's text when editor is given
// (then laid out by s.Layout, not empty, and text unused).
void paintRows(gfx::Canvas& canvas, std::string_view text, text::Editor* editor,
               std::string_view placeholder, bool focused, gfx::Rect area,
               const gfx::Theme& theme, const base::TextareaSnapshot& s) {
  gfx::TextStyle style = textareaTextStyle(s, theme);
  // Seven pixels of leading: size 14 gives rows 21 high.
  const float lineH = style.Size + 7;
  const bool empty = editor == nullptr && text.empty();
  const std::string_view shown = empty ? placeholder : text;
  style.Color = dimmed(empty ? theme.MutedForeground : theme.Foreground, s.Disabled);
  base::TextareaLayout* layout = s.Layout;
  // Without a layout to conceal the text, each row is drawn as bullets, one per code point, with
  // no selection or caret.
  const bool bulletsOnly = s.Secure && layout == nullptr;

  const auto boundary = [&](int64_t offset) {
    return editor != nullptr ? editorBoundary(*editor, offset) : textareaBoundary(shown, offset);
  };
  // The ends may come in either order: a selection dragged back from 9 to 4 becomes 4 to 9.
  const auto range = [&](int64_t a, int64_t b) {
    a = boundary(a);
    b = boundary(b);
    return std::pair{std::min(a, b), std::max(a, b)};
  };
  const int64_t caret = boundary(s.Caret);
  const auto [selFrom, selTo] = range(s.SelectionStart, s.SelectionEnd);
  const auto [markFrom, markTo] = range(s.CompositionStart, s.CompositionEnd);
  // The order is relied on below: 0 is the caret, 1 and 2 the selection, 3 and 4 the composition.
  std::array<int64_t, 5> at{caret, selFrom, selTo, markFrom, markTo};
  const float wrapWidth = s.NoWrap ? 0 : area.Width;
  bool lit = focused && s.ShowCaret && !s.Disabled;
  // Blink is asked only when the caret would otherwise show.
  if (lit && s.Blink != nullptr) lit = s.Blink->Lit(canvas, s.Caret);
  const float overhang = theme.Metrics.TextInsetX() - 1;

  std::span<const text::Span> ranges = s.SelectionRanges;
  float scroll = 0;
  size_t first = 0;
  if (layout != nullptr) {
    layout->Conceal(s.Secure);
    // The snapshot's revision names its layout text (never the placeholder).
    if (editor != nullptr) {
      layout->Fit(canvas, *editor, !s.NoWrap, style.Size, area.Width);
    } else {
      // The revision and delta describe the snapshot's own text, so they are passed only when text
      // is that very buffer. Other text, such as the placeholder, goes with revision 0 and an
      // empty delta.
      const bool own = !text.empty() && text.data() == s.LayoutText().data();
      layout->Fit(canvas, shown, !s.NoWrap, style.Size, area.Width, own ? s.LayoutRevision() : 0,
                  own ? s.LayoutDelta() : text::TextDelta{});
    }
    // From here on, the offsets in at count in the rows' text, which can differ from the field's
    // text when it is concealed. Show below still takes the unmapped caret.
    at = rowsOffsets(*layout, at);
    // The separate ranges are dropped for a secure field, so its selection is painted from the
    // mapped pair in at.
    if (s.Secure) ranges = {};
    layout->Content = area;
    layout->LineHeight = lineH;
    if (empty) {
      layout->Scroll = 0;
      layout->FollowedValid = false;
    } else {
      layout->Show(caret);
    }
    scroll = layout->Scroll;
    // Rows above the scroll are skipped: with scroll 50 and rows 21 high, first is 2, and that row
    // starts 8 above the area and is cut by the clip.
    first = static_cast<size_t>(std::max(std::trunc(scroll / lineH), 0.0f));
    layout->Painted = true;
  }
  const int64_t rowCaret = at[0];
  // At a soft wrap one offset is both the end of a row and the start of the next. Upstream picks
  // the upper row, but only while the caret is still at the offset it was recorded for.
  const bool upstream =
      layout != nullptr && !empty && layout->Upstream && layout->UpstreamCaret == rowCaret;

  const auto [selectionFill, selectionText] = selectionColors(theme, s.Disabled);
  gfx::TextStyle selected = style;
  selected.Color = selectionText;
  const gfx::Color underline = dimmed(theme.Foreground, s.Disabled);

  // The clip is wider than the area at both sides, leaving room for what overhangs the text, but
  // not above or below.
  canvas.Clip({area.X - overhang, area.Y, area.Width + 2 * overhang, area.Height});
  textareaRows rows = layout != nullptr ? textareaRows(*layout, first)
                                        : textareaRows(canvas, shown, style.Size, wrapWidth);
  // The selection's ranges in the rows' text, each end through the
  // boundary once (a row's view is good only until the next read).
  static thread_local std::vector<std::pair<int64_t, int64_t>> spans;
  spans.clear();
  if (!empty) {
    for (const text::Span& r : ranges) {
      spans.push_back(editor != nullptr ? range(r.Start, r.End)
                      : layout != nullptr ? textareaRange(layout->RowsText(), r.Start, r.End)
                                          : textareaRange(shown, r.Start, r.End));
    }
  }
  static thread_local InputSelections selections, marked;
  TextareaRow row;
  for (size_t i = first; rows.next(row); ++i) {
    const float rowY = area.Y + static_cast<float>(i) * lineH - scroll;
    // Rows only go down, so the first one below the area ends the walk.
    if (rowY >= area.Y + area.Height) break;
    // The byte before the row is read before the row's own view is taken.
    const bool afterNewline = upstream && rowCaret == row.Start && row.Start > 0 &&
                              rowBytes(layout, shown, row.Start - 1, row.Start) == "\n";
    const std::string_view rowText = rowTextOf(layout, shown, row);
    const float ox = canvas.LabelOriginX(rowText, style, gfx::Alignment::kStart,
                                         {area.X, rowY, area.Width, lineH});
    const float w = ox == area.X ? area.Width + overhang : area.Width;
    const gfx::Rect rect{area.X, rowY, w, lineH};
    if (bulletsOnly) {
      paintBullets(canvas, s, static_cast<int64_t>(support::RuneCount(rowText)), rect, style);
      continue;
    }
    // A row owns the offsets from Start up to but not including Next, and the last row owns all
    // that follow.
    bool caretIn = row.Start <= rowCaret && (row.Next < 0 || rowCaret < row.Next);
    // For rows 0 to 5 and 5 to 9 with the caret at 5, an upstream caret shows on the first row and
    // is taken off the second below. After a newline there is no wrapped row above to hold it, so
    // it stays.
    if (row.Next >= 0 && rowCaret == row.Next && row.Next == row.End) caretIn = upstream;
    if (upstream && rowCaret == row.Start && row.Start > 0 && !afterNewline) {
      caretIn = false;
    }
    selections.Clear();
    if (!empty) {
      const TextareaRowBox box{area.X, rowY, w, lineH, ox};
      if (!ranges.empty()) {
        for (const auto& [from, to] : spans) {
          textareaLineRanges(canvas, rowText, row, from, to, box, style, selections);
        }
      } else {
        textareaLineRanges(canvas, rowText, row, at[1], at[2], box, style, selections);
      }
      // The fill goes down before the text, which would otherwise be covered.
      fillInputSelections(canvas, selections, selectionFill);
      marked.Clear();
      textareaLineRanges(canvas, rowText, row, at[3], at[4], box, style, marked);
      for (size_t k = 0; k < marked.Size(); ++k) {
        canvas.Fill({marked[k].X, rowY + lineH - 3, marked[k].Width, 1}, underline);
      }
      if (caretIn) {
        // Spaces dropped at a wrap are not in rowText, so a caret among them is held to the end of
        // the visible text.
        const int64_t k = textareaBoundary(
            rowText, std::min(rowCaret - row.Start, static_cast<int64_t>(rowText.size())));
        // Kept one pixel inside the row's right edge, so that the one-pixel caret is not clipped
        // away.
        const float x = std::min(ox + canvas.TextCaret(rowText, k, style.Size, 0), area.X + w - 1);
        textareaPlaceCaret(canvas, layout, lit, x, rowY, lineH, theme);
      }
    } else if (i == 0) {
      // An empty field has no offsets to match, so its caret goes to the start of the first
      // placeholder row.
      textareaPlaceCaret(canvas, layout, lit, ox, rowY, lineH, theme);
    }
    paintTextareaLine(canvas, s, rowText, rect, style);
    for (size_t k = 0; k < selections.Size(); ++k) {
      if (!(selections[k].Width > 0)) continue;
      // Selected text is the whole row drawn again in the selection colour, clipped to one
      // selected rectangle; its glyphs therefore stay exactly over the first drawing.
      canvas.Clip(selections[k]);
      paintTextareaLine(canvas, s, rowText, rect, selected);
      canvas.Unclip();
    }
  }
  canvas.Unclip();
}

}  // namespace

}  // namespace nodra::components
