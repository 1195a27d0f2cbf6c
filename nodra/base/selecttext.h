// Selectable static text: a text area makes the texts painted inside one
// element selectable like text in a document. While the element paints, the
// area is current: every text node below it (but those inside interactive or
// unselectable elements) records its painted lines with the bytes of its
// source text they show, and the selected ranges are painted as a highlight
// under the text. A pointer position maps to a point (which text, which
// byte), and a selection extends by characters, words or lines.
//
// Offsets are UTF-8 byte offsets into a text's source; points order by text,
// then offset. Units: logical pixels, window coordinates.
//
// Threading: the window's user-interface thread only. The state is the
// caller's and must outlive the passes that name it; its texts and lines
// view the frame's texts and describe the latest paint, valid until the
// frame's next Begin.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "nodra/base/frame.h"
#include "nodra/base/page.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/hit.h"
#include "nodra/gfx/text_style.h"
#include "support/function_ref.h"

namespace nodra::base {

// A place in the texts of an area: the text's index and a byte offset in it.
struct TextPoint {
  int32_t Surface = 0;
  int64_t Offset = 0;
  bool operator==(const TextPoint&) const = default;
  // Earlier by text, then by offset.
  bool before(const TextPoint& o) const {
    return Surface != o.Surface ? Surface < o.Surface : Offset < o.Offset;
  }
};

// Two byte offsets into one text, in either order.
struct TextRange {
  int64_t Start = 0, End = 0;
  // The offsets ordered, clamped to the text and moved back to the start of
  // the character they point into.
  std::pair<int64_t, int64_t> rangeIn(std::string_view text) const;
};

// The unit a drag selects by.
enum class selectUnit : uint8_t { kCharacters = 0, kWords = 1, kLines = 2 };

// "To the end of the text" in the ranges In answers.
inline constexpr int64_t kToTextEnd = std::numeric_limits<int64_t>::max();

struct TextSelection {
  TextPoint Anchor;  // where it started
  TextPoint Focus;   // where it ends; moves with a drag
  bool dragging = false;
  selectUnit unit = selectUnit::kCharacters;
  std::array<TextPoint, 2> origin{};  // the word or line a unit drag began on
  TextPoint anchorAt;                 // an anchor remembered across a collapse
  bool hasAnchor = false;

  // The selected bytes of text i: (0, 0) for none; the end may be
  // kToTextEnd. Within one text the two offsets come unordered.
  std::pair<int64_t, int64_t> In(int32_t text) const;
  // Keeps every point inside n texts of the given lengths; an empty
  // selection without a drag is cleared (a remembered anchor stays).
  void Clamp(int32_t n, support::FunctionRef<int64_t(int32_t)> length);
  // Moves the focus to point, or with a unit to the end of the unit there
  // that lies away from where the drag began; whether anything changed.
  bool extend(TextPoint point, std::string_view text);
};

// The span of the unit at point in text: the point twice for characters or
// an empty text, else its word or its line (a point at a line end counts as
// on the character before it, for words).
std::array<TextPoint, 2> selectionUnitSpan(selectUnit unit, TextPoint point, std::string_view text);

// The bytes of source that a painted line shows, searched from at: (from,
// to, visible bytes of shown, where the next line's search starts). A line
// cut short by an ellipsis reaches to the end of the source; a last line
// that is not found takes the rest of it.
std::tuple<int64_t, int64_t, int64_t, int64_t> sourceOfLine(std::string_view source,
                                                            std::string_view shown, int64_t at,
                                                            bool last);

// One painted text of an area, in paint order.
struct selectableText {
  std::string_view text;  // the node's source text
  gfx::TextStyle style;
  gfx::Alignment align = gfx::Alignment::kStart;
  int32_t first = 0, count = 0;  // its lines in the area's lines
  gfx::Rect bounds;
  bool tab = false;  // same parent as the text before, and that parent is a row
};
// One painted line: the source bytes [from, to) it shows as shown, of which
// the first visible bytes stand for source bytes (an ellipsis does not).
struct selectableLine {
  int64_t from = 0, to = 0;
  std::string_view shown;
  int64_t visible = 0;
  gfx::Rect bounds;
};

struct TextSelectionState {
  base::TextSelection Selection;
  gfx::ID id;
  Handlers handlers;  // parts names the texts' hit regions
  gfx::Canvas* canvas = nullptr;
  std::vector<selectableText> texts;
  std::vector<selectableLine> lines;
  int32_t parent = -1;  // the parent node of the latest recorded text
  bool pressed = false, moved = false;
  gfx::Point press, pointer;
  int32_t scrollNode = -1;  // the scroll area around the text area
  gfx::Rect scrollRect;
  gfx::HitOptions hit;  // the texts' hit options, kept from paint to paint

  // The text nearest to (x, y), by 1,000,000 x the vertical distance plus
  // the horizontal one (0 inside; the first wins ties), and the offset there;
  // false without texts.
  std::tuple<int32_t, int64_t, bool> pointAt(float x, float y) const;
  // The offset in text i at (x, y): 0 above it, its length below it.
  std::pair<int32_t, int64_t> pointIn(int32_t i, float x, float y) const;
  // Extends the selection to the point at (x, y); whether it changed.
  bool extendTo(float x, float y);
  int64_t length(int32_t i) const;
};

// Makes node's element a text area of this pass over state.
void SelectableArea(Frame& f, int32_t node, TextSelectionState* state);

// The steps node painting takes: an area becomes current and is closed;
// each text of it records its lines, then its selection is painted.
void beginTextArea(Frame& f, TextSelectionState& area);
void endTextArea(Frame& f, TextSelectionState& area);
void beginSelectableText(Frame& f, int32_t node, const gfx::TextStyle& style, gfx::Alignment align,
                         gfx::Rect bounds);
void addSelectableLine(Frame& f, int32_t node, std::string_view shown, bool last, float x, float y,
                       float w, float h);
void paintSelection(Frame& f);

}  // namespace nodra::base
