/*
 * Turns pointer positions into byte offsets in painted text, keeps a selection over several texts
 * valid, and paints its highlight. For each area beginTextArea drops the previous records,
 * beginSelectableText adds a text, addSelectableLine adds its painted lines, paintSelection
 * highlights the text added last, and endTextArea fits the selection to what was recorded. That
 * order matters, since the steps share the frame's area and its place in the source. The pointer
 * functions search the same records between paints.
 */
#include "nodra/base/selecttext.h"

#include <algorithm>
#include <cmath>

#include "nodra/gfx/canvas.h"
#include "nodra/text/editing.h"

namespace nodra::base {

namespace {

// True on a UTF-8 continuation byte, inside a character. Offset 0 and the end of the text never
// count, which also stops the loops that step back.
bool continuation(std::string_view text, int64_t at) {
  return at > 0 && at < static_cast<int64_t>(text.size()) &&
         (static_cast<unsigned char>(text[static_cast<size_t>(at)]) & 0xC0) == 0x80;
}

// The start of the character before offset at.
int64_t previousCharacter(std::string_view text, int64_t at) {
  if (at <= 0) return 0;
  --at;
  while (continuation(text, at)) --at;
  return at;
}

bool lineBreak(char c) { return c == '\n' || c == '\r'; }

// The distance from v to [lo, lo + extent]; 0 inside.
double gap(float v, float lo, float extent) {
  if (v < lo) return static_cast<double>(lo) - v;
  if (v > lo + extent) return static_cast<double>(v) - (lo + extent);
  return 0;
}

constexpr std::string_view kEllipsis = "\u2026";

}  // namespace

// ---- Ranges and points ----

std::pair<int64_t, int64_t> TextRange::rangeIn(std::string_view text) const {
  const auto n = static_cast<int64_t>(text.size());
  // Both ends round down to the start of a character, so a range of 0 to 1 in a two-byte character
  // becomes empty. The clamp also turns kToTextEnd into the real length.
  const auto fit = [&](int64_t v) {
    v = std::clamp<int64_t>(v, 0, n);
    while (continuation(text, v)) --v;
    return v;
  };
  return {fit(std::min(Start, End)), fit(std::max(Start, End))};
}

// The part of the selection inside one text. From offset 4 in text 1 to offset 2 in text 3, text 1
// gives 4 to its end, text 2 the whole, and text 3 gives 0 to 2.
std::pair<int64_t, int64_t> TextSelection::In(int32_t text) const {
  if (Anchor == Focus) return {0, 0};
  const TextPoint& start = Anchor.before(Focus) ? Anchor : Focus;
  const TextPoint& end = Anchor.before(Focus) ? Focus : Anchor;
  if (text < start.Surface || text > end.Surface) return {0, 0};
  // Not put in order: a selection dragged backwards returns the larger offset first, and
  // TextRange::rangeIn sorts the two.
  if (start.Surface == end.Surface) return {Anchor.Offset, Focus.Offset};
  if (text == start.Surface) return {start.Offset, kToTextEnd};
  if (text == end.Surface) return {0, end.Offset};
  return {0, kToTextEnd};
}

// Fits each stored point to the texts that now exist; a point in a text beyond the last moves to
// the end of the last. Offsets are limited by length only, and rangeIn later moves them off the
// middle of a character.
void TextSelection::Clamp(int32_t n, support::FunctionRef<int64_t(int32_t)> length) {
  if (n <= 0) {
    *this = TextSelection{};
    return;
  }
  const auto clampPoint = [&](TextPoint& p) {
    if (p.Surface < 0) {
      p = {};
    } else if (p.Surface < n) {
      p.Offset = std::clamp<int64_t>(p.Offset, 0, length(p.Surface));
    } else {
      p = {n - 1, length(n - 1)};
    }
  };
  clampPoint(Anchor);
  clampPoint(Focus);
  if (hasAnchor) clampPoint(anchorAt);
  if (unit != selectUnit::kCharacters) {
    clampPoint(origin[0]);
    clampPoint(origin[1]);
  }
  // An empty selection outside a drag goes back to its defaults, but the remembered anchor is
  // kept. During a drag the unit and origin must stay, because extend still needs them.
  if (Anchor == Focus && !dragging) {
    const TextPoint remembered = anchorAt;
    const bool had = hasAnchor;
    *this = TextSelection{};
    anchorAt = remembered;
    hasAnchor = had;
  }
}

bool TextSelection::extend(TextPoint point, std::string_view text) {
  if (unit == selectUnit::kCharacters) {
    const bool changed = Focus != point;
    Focus = point;
    return changed;
  }
  const TextPoint anchor = Anchor, focus = Focus;
  const std::array<TextPoint, 2> span = selectionUnitSpan(unit, point, text);
  // The unit first pressed stays selected in both directions. With an origin word at 6 to 11, a
  // point in the word 0 to 5 gives anchor 11 and focus 0; one in 12 to 15 gives anchor 6 and focus
  // 15.
  if (span[0].before(origin[0])) {
    Anchor = origin[1];
    Focus = span[0];
  } else {
    Anchor = origin[0];
    Focus = span[1];
  }
  return Anchor != anchor || Focus != focus;
}

std::array<TextPoint, 2> selectionUnitSpan(selectUnit unit, TextPoint point,
                                           std::string_view text) {
  if (unit == selectUnit::kCharacters || text.empty()) return {point, point};
  const auto n = static_cast<int64_t>(text.size());
  int64_t at = std::clamp<int64_t>(point.Offset, 0, n);
  text::Span span;
  if (unit == selectUnit::kWords) {
    // A point at a line end belongs to the character before it.
    const auto at_ = static_cast<size_t>(at);
    // In "ab\ncd" offset 2 steps back to 1 and finds the word "ab". On an empty line the byte
    // before is a break as well, so the offset stays.
    if (at == n && lineBreak(text[at_ - 1])) {
      at = previousCharacter(text, at);
    } else if (at > 0 && at < n && lineBreak(text[at_]) && !lineBreak(text[at_ - 1])) {
      at = previousCharacter(text, at);
    }
    span = text::WordSpan(text, at);
  } else {
    span = text::LineSpan(text, at);
  }
  return {TextPoint{point.Surface, span.Start}, TextPoint{point.Surface, span.End}};
}

// Finds the source bytes behind a painted line and returns their start, their end, how many are
// visible, and where to search for the next line. Searching on from there keeps equal lines apart:
// for "one two", "one" gives 0 to 3 and "two", sought from 3, gives 4 to 7.
std::tuple<int64_t, int64_t, int64_t, int64_t> sourceOfLine(std::string_view source,
                                                            std::string_view shown, int64_t at,
                                                            bool last) {
  const auto n = static_cast<int64_t>(source.size());
  at = std::clamp<int64_t>(at, 0, n);
  if (!shown.empty()) {
    if (const size_t k = source.find(shown, static_cast<size_t>(at)); k != source.npos) {
      const auto from = static_cast<int64_t>(k), len = static_cast<int64_t>(shown.size());
      return {from, from + len, len, from + len};
    }
    // A cut line stands for all the rest: "one tw" and an ellipsis over "one two three" gives 0 to
    // 13 with 6 bytes visible.
    if (shown.size() > 2 && shown.ends_with(kEllipsis)) {
      const std::string_view cut = shown.substr(0, shown.size() - kEllipsis.size());
      if (const size_t k = source.find(cut, static_cast<size_t>(at)); k != source.npos) {
        return {static_cast<int64_t>(k), n, static_cast<int64_t>(cut.size()), n};
      }
    }
  }
  if (last) return {at, n, 0, n};
  // An empty line uses up its own newline, so that several in a row advance through the source.
  if (shown.empty() && at < n && source[static_cast<size_t>(at)] == '\n') ++at;
  return {at, at, 0, at};
}

// ---- The state ----

int64_t TextSelectionState::length(int32_t i) const {
  if (i < 0 || static_cast<size_t>(i) >= texts.size()) return 0;
  return static_cast<int64_t>(texts[static_cast<size_t>(i)].text.size());
}

std::tuple<int32_t, int64_t, bool> TextSelectionState::pointAt(float x, float y) const {
  if (texts.empty()) return {0, 0, false};
  int32_t best = 0;
  double score = 0;
  for (size_t k = 0; k < texts.size(); ++k) {
    const gfx::Rect& b = texts[k].bounds;
    // The vertical distance weighs a million times more, so the horizontal one decides between
    // texts level with the pointer. On a tie the earlier text stays.
    const double s = 1e6 * gap(y, b.Y, b.Height) + gap(x, b.X, b.Width);
    if (k == 0 || s < score) {
      best = static_cast<int32_t>(k);
      score = s;
    }
  }
  const auto [text, offset] = pointIn(best, x, y);
  return {text, offset, true};
}

std::pair<int32_t, int64_t> TextSelectionState::pointIn(int32_t i, float x, float y) const {
  const selectableText& t = texts[static_cast<size_t>(i)];
  if (t.count <= 0) return {i, 0};
  const auto lineAt = [&](int32_t k) -> const selectableLine& {
    return lines[static_cast<size_t>(t.first + k)];
  };
  if (y < lineAt(0).bounds.Y) return {i, 0};
  const gfx::Rect lastBounds = lineAt(t.count - 1).bounds;
  if (y >= lastBounds.Y + lastBounds.Height) return {i, length(i)};
  for (int32_t k = 0; k < t.count; ++k) {
    const selectableLine& line = lineAt(k);
    // Takes the first line that ends below y, so a point in the space between two lines goes to
    // the lower one.
    if (line.bounds.Y + line.bounds.Height <= y) continue;
    if (canvas == nullptr) return {i, line.from};
    const float origin = canvas->placeLabel(line.shown, t.style, t.align, line.bounds).second;
    const int64_t offset = canvas->TextOffsetAtStyle(line.shown, t.style, x - origin);
    // Past the visible bytes the point is on the ellipsis, which stands for the text up to the end
    // of the line's range.
    return {i, offset > line.visible ? line.to : line.from + offset};
  }
  return {i, length(i)};
}

bool TextSelectionState::extendTo(float x, float y) {
  const auto [text, offset, ok] = pointAt(x, y);
  if (!ok) return false;
  return Selection.extend({text, offset}, texts[static_cast<size_t>(text)].text);
}

// ---- Painting ----

void SelectableArea(Frame& f, int32_t node, TextSelectionState* state) {
  auto it = std::find(f.textAreas.begin(), f.textAreas.end(), state);
  if (it == f.textAreas.end()) it = f.textAreas.insert(f.textAreas.end(), state);
  // Stored as the index plus one, so the first area is 1; nodes that share a state share its
  // number.
  f.RareAt(node).textArea = static_cast<int32_t>(it - f.textAreas.begin()) + 1;
}

void beginTextArea(Frame& f, TextSelectionState& area) {
  area.canvas = f.Surface;
  area.texts.clear();
  area.lines.clear();
  // No node has this index, so the first text of the area cannot take an earlier one for its
  // neighbour in a row.
  area.parent = -1;
  if (area.scrollNode >= 0 && static_cast<size_t>(area.scrollNode) < f.Nodes.size()) {
    area.scrollRect = f.Nodes[static_cast<size_t>(area.scrollNode)].Rect;
  }
}

void endTextArea(Frame&, TextSelectionState& area) {
  // Clamping comes first, since this pass may have recorded fewer or shorter texts. Then a drag is
  // extended again to the last pointer position, because the text beneath it may have moved.
  area.Selection.Clamp(static_cast<int32_t>(area.texts.size()),
                       [&area](int32_t i) { return area.length(i); });
  if (area.pressed && area.moved) area.extendTo(area.pointer.X, area.pointer.Y);
}

void beginSelectableText(Frame& f, int32_t node, const gfx::TextStyle& style, gfx::Alignment align,
                         gfx::Rect bounds) {
  TextSelectionState& a = *f.area;
  const Node& n = f.At(node);
  selectableText& t = a.texts.emplace_back();
  t.text = f.TextOf(n).Text;
  t.style = style;
  t.align = align;
  t.first = static_cast<int32_t>(a.lines.size());
  t.count = 0;
  t.bounds = bounds;
  // True when the text recorded just before has the same parent and that parent is a row. The
  // parent must be updated after this test.
  t.tab = n.Parent >= 0 && n.Parent == a.parent && f.At(n.Parent).Dir == Direction::kRow;
  a.parent = n.Parent;
  f.lineAt = 0;
}

void addSelectableLine(Frame& f, int32_t node, std::string_view shown, bool last, float x, float y,
                       float w, float h) {
  TextSelectionState& a = *f.area;
  const auto [from, to, visible, next] =
      sourceOfLine(f.TextOf(f.At(node)).Text, shown, f.lineAt, last);
  // A text finds its lines by first and count, so all lines of one text must be added before the
  // next text begins.
  a.lines.push_back({from, to, shown, visible, {x, y, w, h}});
  f.lineAt = next;
  ++a.texts.back().count;
}

void paintSelection(Frame& f) {
  gfx::Canvas* const canvas = f.Surface;
  if (canvas == nullptr || f.area == nullptr || f.area->texts.empty()) return;
  TextSelectionState& a = *f.area;
  const auto i = static_cast<int32_t>(a.texts.size() - 1);
  const selectableText& t = a.texts.back();
  // The hit area is registered before the early return below, so text with nothing selected yet
  // can still be pressed.
  if (!a.handlers.parts.IsZero()) {
    a.hit.Role = gfx::Role::kGroup;
    a.hit.Cursor = gfx::PointerCursor::kText;
    a.hit.Presentational = true;
    canvas->HitWithOptions(a.handlers.parts.At(i), t.bounds, {}, a.hit);
  }
  const auto [s, e] = TextRange{a.Selection.In(i).first, a.Selection.In(i).second}.rangeIn(t.text);
  if (s >= e) return;
  // Painted inside the text's paint, where a faded subtree has faded the
  // palette already.
  const gfx::Color colour = f.Palette.Selection;
  for (int32_t k = 0; k < t.count; ++k) {
    const selectableLine& line = a.lines[static_cast<size_t>(t.first + k)];
    if (line.from >= e || s >= line.to) continue;
    const int64_t lo = std::max(s, line.from) - line.from, hi = std::min(e, line.to) - line.from;
    // For a cut line with 6 visible of 9 shown bytes, a selection starting at 8 begins at 6 and so
    // covers just the ellipsis.
    const int64_t start = std::min(lo, line.visible);
    // Past the visible bytes the highlight covers the rest, the ellipsis too.
    const int64_t end = hi > line.visible ? static_cast<int64_t>(line.shown.size()) : hi;
    if (start >= end) continue;
    f.selectionSpans.clear();
    canvas->TextSelectionStyle(f.selectionSpans, line.shown, start, end, t.style);
    // The same placement as in pointIn, so the highlight and the pointer agree on where the label
    // starts under its alignment.
    const float origin = canvas->placeLabel(line.shown, t.style, t.align, line.bounds).second;
    for (const gfx::TextSpan& span : f.selectionSpans) {
      canvas->Fill({origin + span.X, line.bounds.Y, span.Width, line.bounds.Height}, colour);
    }
  }
}

}  // namespace nodra::base
