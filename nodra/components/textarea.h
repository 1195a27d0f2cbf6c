// Multi-line text fields: the wrapped rows (or the placeholder), selection,
// marked-text underline, the caret with its blink, bullets for a concealed
// value, the counter under the rows and the hit region with the field's
// text geometry.
//
// Rows come from the field's TextareaLayout when the snapshot has one (its
// lazily wrapped row table, scrolled to keep the caret in view), else they
// are wrapped one at a time from the top while painting. The painter keeps
// no state; it writes the frame's caret, its Painted and CaretShown flags
// back into the layout. Offsets are UTF-8 byte offsets into the value; sizes
// are logical pixels.
//
// Threading: user-interface thread, inside a paint pass.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "nodra/base/frame.h"
#include "nodra/components/input.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/text_style.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {

// bounds is the whole control (its hit region), content the rectangle
// inside its insets. Nothing is drawn without a canvas or with an empty
// bounds.
void PaintTextareaContent(gfx::Canvas* canvas, gfx::Rect bounds, gfx::Rect content,
                          const gfx::Theme& theme, const base::TextareaSnapshot& s);
// Never focused while disabled; else Focused or holding the canvas focus.
bool textareaFocused(gfx::Canvas& canvas, const base::TextareaSnapshot& s);
void paintTextareaContent(gfx::Canvas& canvas, bool focused, gfx::Rect bounds, gfx::Rect content,
                          const gfx::Theme& theme, const base::TextareaSnapshot& s);
// The rows of text (or of the placeholder when text is empty) in area.
void textareaPaintRows(gfx::Canvas& canvas, std::string_view text, std::string_view placeholder,
                       bool focused, gfx::Rect area, const gfx::Theme& theme,
                       const base::TextareaSnapshot& s);

// The rows' style: TextSize (FontSizeM when 0 or less) and TextWeight (0
// when 0 or less), upright, proportional.
gfx::TextStyle textareaTextStyle(const base::TextareaSnapshot& s, const gfx::Theme& theme);
// The counter's row under the rows.
inline float TextareaCountRow(const gfx::Theme& theme) { return theme.Metrics.FontSizeM + 7; }
// The text size the hit region reports.
inline float textareaHitSize(const base::TextareaSnapshot& s, const gfx::Theme& theme) {
  return s.TextSize > 0 ? s.TextSize : theme.Metrics.FontSizeM;
}

// One row: bytes [Start, End) of the row text, Next the following row's
// start, or -1 for the last row. Next equal to End is a soft wrap.
struct TextareaRow {
  int64_t Start = 0, End = 0, Next = -1;
};

// The rows in order: the layout's from a start index, or WrapRow's from
// offset 0 without one.
class textareaRows {
 public:
  textareaRows(const base::TextareaLayout& layout, size_t first);
  textareaRows(gfx::Canvas& canvas, std::string_view text, float size, float width);
  // The next row, or false after the last.
  bool next(TextareaRow& row);

 private:
  const base::TextareaLayout* layout_ = nullptr;
  size_t index_ = 0;
  gfx::Canvas* canvas_ = nullptr;
  std::string_view text_;
  float size_ = 0, width_ = 0;
  int64_t at_ = 0;  // the next row's start; -1 after the last
};

// The row text of bytes [start, end) of text; trailing spaces (U+0020) are
// dropped at a soft wrap.
std::string_view textareaRowText(std::string_view text, const TextareaRow& row);

// An offset clamped and moved back to a code-point start; a pair of them
// ordered.
inline int64_t textareaBoundary(std::string_view text, int64_t offset) {
  return inputBoundary(text, offset);
}
inline std::pair<int64_t, int64_t> textareaRange(std::string_view text, int64_t a, int64_t b) {
  return inputRange(text, a, b);
}
// The five offsets (caret, selection and marked ends) in the layout's row
// text; an offset equal to an earlier one reuses its image.
std::array<int64_t, 5> rowsOffsets(const base::TextareaLayout& layout,
                                   const std::array<int64_t, 5>& value);
// The rectangles of [from, to) within one row placed at ox: top rowY + 1,
// height L − 2, cut at the row's right edge (areaX + W).
struct TextareaRowBox {
  float AreaX = 0, Y = 0, Width = 0, LineHeight = 0, Origin = 0;
};
void textareaLineRanges(gfx::Canvas& canvas, std::string_view row, const TextareaRow& at,
                        int64_t from, int64_t to, const TextareaRowBox& box,
                        const gfx::TextStyle& style, InputSelections& out);
// Stores the caret (x, rowY, 1, L) in the layout and, when lit, fills it
// FontSizeM + 2 high in Foreground.
void textareaPlaceCaret(gfx::Canvas& canvas, base::TextareaLayout* layout, bool lit, float x,
                        float rowY, float lineHeight, const gfx::Theme& theme);

// Draws a row through the snapshot's PaintLine, else as a start-aligned
// label.
void paintTextareaLine(gfx::Canvas& canvas, const base::TextareaSnapshot& s, std::string_view row,
                       gfx::Rect rect, const gfx::TextStyle& style);
// k bullets in chunks of at most 128, left to right while width remains.
void paintBullets(gfx::Canvas& canvas, const base::TextareaSnapshot& s, int64_t k, gfx::Rect rect,
                  const gfx::TextStyle& style);

}  // namespace nodra::components
