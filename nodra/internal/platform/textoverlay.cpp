/*
 * Keeps an editable text field on top of a page's rectangles and labels: its text, selection,
 * caret, composition underline and caret timer. Input arrives as a TextInput with a frame or as
 * the state a handler answers to a text event; both are validated before they replace textState,
 * from which the geometry, the extra rectangle slots and the overlay label are built. The page's
 * rectangles come first in textRectangles and the slots follow them, so each change of the page's
 * count moves the slots. Callbacks may re-enter this object, so textRevision is compared before
 * and after many of them and work that has been overtaken is dropped. Caches of the rune count and
 * the caret's line keep a small edit of a long value cheap.
 */
#include "nodra/internal/platform/textoverlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "nodra/internal/platform/preedit.h"
#include "nodra/text/editing.h"
#include "support/utf.h"

namespace nodra::platform {

namespace {

// A blink time with this value, like one of 0, means that the caret does not blink.
constexpr uint32_t kInfiniteBlink = 0xFFFFFFFF;

// Multiplying this by a byte value repeats that value in all eight bytes of the word.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Copied with memcpy because p need not be aligned. The byte order of the machine does not matter,
// since the tests on the word treat its eight bytes alike.
uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Eight bytes below 0x80.
bool asciiWord(uint64_t w) { return (w & kHighBits) == 0; }

// Whether an all-ASCII word holds a byte from 0x0A to 0x0D (a line
// separator), by the classic "has a byte between m and n" bit trick.
bool hasLineBreak(uint64_t w) {
  // The bounds are exclusive. For 0x0A both 141 - 10 = 131 and 10 + 118 = 128 have the high bit
  // set; for 0x09 the sum is 127 and for 0x0E the difference is 127, so neither matches. No byte
  // borrows from or carries into its neighbour, because 141 - 127 and 127 + 118 both stay within 0
  // to 255.
  constexpr uint64_t m = 0x09, n = 0x0E, low7 = kOnes * 127;
  return (((kOnes * (127 + n) - (w & low7)) & ~w & ((w & low7) + kOnes * (127 - m))) & kHighBits) != 0;
}

// support::RuneCount, eight ASCII bytes at a time: a field's whole value is
// counted on every answer.
int64_t runeCount(std::string_view s) {
  int64_t n = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (i + 32 <= s.size()) {
      const char* p = s.data() + i;
      // The four words are joined by OR, so one test finds a byte of 0x80 or above in any of the
      // 32.
      if (asciiWord(load8(p) | load8(p + 8) | load8(p + 16) | load8(p + 24))) {
        i += 32;
        n += 32;
        continue;
      }
    }
    if (i + 8 <= s.size() && asciiWord(load8(s.data() + i))) {
      i += 8;
      n += 8;
      continue;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    // Steps over one rune and then returns to the wide tests, so a single accented letter does not
    // slow down the ASCII text after it.
    i += c < 0x80 ? 1 : support::DecodeRune(s.substr(i)).size;
    ++n;
  }
  return n;
}

// Decodes one rune at s[i]; ASCII without a call.
support::DecodedRune runeAt(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {c, 1};
  return support::DecodeRune(s.substr(i));
}

// Each separator ends a line by itself, so a carriage return followed by a line feed leaves an
// empty line between the two.
bool lineSeparator(char32_t r) {
  return (r >= 0x0A && r <= 0x0D) || r == 0x85 || r == 0x2028 || r == 0x2029;
}

// UTF-8 bytes of the form 10xxxxxx, which continue a rune and cannot start one.
bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether s holds a line separator (as lineSeparator counts them).
bool holdsLineSeparator(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (i + 8 <= s.size()) {
      const uint64_t w = load8(s.data() + i);
      if (asciiWord(w) && !hasLineBreak(w)) {
        i += 8;
        continue;
      }
    }
    const auto d = runeAt(s, i);
    if (lineSeparator(d.rune)) return true;
    i += d.size;
  }
  return false;
}

// The byte after the last line separator of s that ends at or before end
// (0 without one). A separator's bytes are never read as part of another
// rune, so the byte patterns are the runes a forward decoding finds.
size_t lineStartBefore(std::string_view s, size_t end) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = end; i > 0;) {
    if (i >= 8) {
      const uint64_t w = load8(s.data() + i - 8);
      if (asciiWord(w) && !hasLineBreak(w)) {
        i -= 8;
        continue;
      }
    }
    const unsigned char c = b[i - 1];
    // The multi-byte separators are recognised from their last byte: C2 85 is U+0085, and E2 80 A8
    // and E2 80 A9 are U+2028 and U+2029. For "ab\ncd" with end 5 the result is 3, the byte after
    // the line feed.
    if ((c >= 0x0A && c <= 0x0D) || (c == 0x85 && i >= 2 && b[i - 2] == 0xC2) ||
        ((c == 0xA8 || c == 0xA9) && i >= 3 && b[i - 3] == 0xE2 && b[i - 2] == 0x80)) {
      return i;
    }
    --i;
  }
  return 0;
}

// Accepts 0 <= Start <= End <= n. Empty ranges pass, and so does a position behind the last rune.
support::Status checkRange(std::string_view what, const text::Range& r, int64_t n) {
  if (r.Start < 0 || r.Start > r.End || r.End > n) {
    return support::Err(support::Errorf("windows: invalid text {} {{Start:{} End:{}}} for {} runes",
                                        what, r.Start, r.End, n));
  }
  return support::Ok();
}

scene::Color sceneColor(const Color& c) {
  return {static_cast<float>(c.Red), static_cast<float>(c.Green), static_cast<float>(c.Blue),
          static_cast<float>(c.Alpha)};
}

// Clips each overlay rectangle to the field, so a scrolled selection or underline does not draw
// over the page around it.
render::Rectangle plainRectangle(float x, float y, float width, float height, scene::Color color,
                                 uint16_t layer, const scene::Rect& clip) {
  render::Rectangle r;
  r.Kind = scene::Kind::RoundedRectangle;
  r.Bounds = {x, y, width, height};
  r.Color = color;
  r.Layer = layer;
  r.Clipped = true;
  r.Clip = clip;
  return r;
}

// Tells whether two inputs are the same field with the same behaviour. Position, size, font and
// state are left out, so a field that just moves keeps its composition.
bool sameField(const TextInput& a, const TextInput& b) {
  return a.Target == b.Target && a.Multiline == b.Multiline && a.Secure == b.Secure &&
         a.Terminal == b.Terminal && a.Placed == b.Placed && a.PointerPlacement == b.PointerPlacement;
}

// The value revision and its delta are ignored along with Redraw, as they describe how the text
// came about. The value is compared last because it is the costly part.
bool sameIgnoringRedraw(const TextState& a, const TextState& b) {
  // Compared field by field so that no copy of the values is made.
  return a.SelectionReversed == b.SelectionReversed && a.Selection == b.Selection &&
         a.Composition == b.Composition && a.Composing == b.Composing &&
         a.TentativeComposition == b.TentativeComposition &&
         a.CompositionIdentity == b.CompositionIdentity && a.Value == b.Value;
}

// An answer taken into one of the overlay's copies whose Value is already
// brought up to date: every other field, Redraw cleared.
void takeAllButValue(TextState& to, const TextState& from) {
  to.SelectionReversed = from.SelectionReversed;
  to.Selection = from.Selection;
  to.Composition = from.Composition;
  to.Composing = from.Composing;
  to.TentativeComposition = from.TentativeComposition;
  to.Redraw = false;
  to.CompositionIdentity = from.CompositionIdentity;
  to.ValueRevision = from.ValueRevision;
  to.ValueDelta = from.ValueDelta;
}

}  // namespace

// ---- validation and merging ----

namespace {

// validateTextState for a value of n runes.
support::Status validateCounted(const TextState& state, int64_t n) {
  // Ranges count runes, not bytes. The composition's range is checked only while composing, since
  // it has no meaning otherwise.
  RETURN_IF_ERROR(checkRange("selection", state.Selection, n));
  if (state.Composing) RETURN_IF_ERROR(checkRange("composition", state.Composition, n));
  return support::Ok();
}

}  // namespace

support::Status validateTextState(const TextState& state) {
  return validateCounted(state, runeCount(state.Value));
}

// A null input is valid and stands for no text field.
support::Status validateTextInput(const TextInput* input) {
  if (!input) return support::Ok();
  // Written as !(x > 0) so that NaN is refused together with zero and negative sizes.
  if (!(input->Width > 0) || !(input->Height > 0) || !(input->FontSize > 0)) {
    return support::Err("windows: text input dimensions and font size must be positive");
  }
  if (!input->OnEvent) return support::Err("windows: text input handler is required");
  return validateTextState(input->State);
}

// Gives one range that covers both, including whatever lies between them: {2, 3} and {10, 1} end
// at 11 and become {2, 9}. If either one is a rebuild, the result is a rebuild from 0 to the later
// end.
render::Update mergeRenderUpdates(render::Update a, render::Update b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  const int end = std::max(a.First + a.Count, b.First + b.Count);
  if (a.Rebuild || b.Rebuild) return {0, end, true, false};
  const int first = std::min(a.First, b.First);
  return {first, end - first, false, false};
}

// ---- layout ----

int64_t textLine::byteAt(int64_t r) const {
  if (r <= Start) return 0;
  if (r >= Start + Count) return static_cast<int64_t>(Text.size());
  size_t i = 0;
  for (int64_t k = Start; k < r && i < Text.size(); ++k) i += runeAt(Text, i).size;
  return static_cast<int64_t>(i);
}

// Gives an empty record when there is no input, so the layout and drawing code can read its fields
// without testing for null.
const TextInput& TextOverlay::input() const {
  static const TextInput none;
  return textInput ? *textInput : none;
}

TextOverlay::TextOverlay(TextOverlaySystem& system, const Config& config)
    : system_(system), config_(config), cancelNative_([this] { system_.CancelNativeComposition(); }) {}

// The moving end of the selection: its start when it is reversed, otherwise its end.
int64_t TextOverlay::textCaret() const {
  return textState.SelectionReversed ? textState.Selection.Start : textState.Selection.End;
}

// The count is kept under the key of the value it was made for, so repeated calls on an unchanged
// value do not walk the text again.
int64_t TextOverlay::stateRunes() {
  const valueKey key = keyOf(textState.Value);
  if (!runesCache_ || runesCache_->first != key)
    runesCache_.emplace(key, runeCount(textState.Value));
  return runesCache_->second;
}

std::string_view TextOverlay::textDisplayValue() {
  if (!input().Secure) return textState.Value;
  const int64_t n = stateRunes();
  // A secure value is shown as one bullet per rune, so rune positions in the mask and in the value
  // agree. A bullet takes 3 bytes in UTF-8, hence the comparison with 3 * n; the mask is rebuilt
  // only when the number of runes changes.
  if (static_cast<int64_t>(textMask.size()) != 3 * n) {
    textMask.clear();
    for (int64_t i = 0; i < n; ++i) textMask += "\u2022";
  }
  return textMask;
}

// Finds the line that holds the caret. In "ab\ncd" a caret at 2 still belongs to "ab", while one
// at 3 belongs to "cd", which starts at byte and rune 3. The returned text is a view into display
// and must not outlive it.
textLine TextOverlay::layoutLine(std::string_view display) {
  const int64_t caret = textCaret();
  // Blinks, pointer moves and caret queries between two changes of the
  // state ask for the same line.
  const valueKey key = keyOf(display);
  // The scan starts at the last line start known before the caret: the
  // cached line's, an answer's kept one, or the value's start.
  size_t from_byte = 0;
  int64_t from_rune = 0;
  if (lineCache_ && key == lineCache_->first) {
    const auto& [start_byte, size, start, count] = lineCache_->second;
    if (caret >= start && caret <= start + count)
      return {display.substr(start_byte, size), start, count};
    if (caret > start) {
      from_byte = start_byte;
      from_rune = start;
    }
  }
  if (lineStart_ && key == lineStart_->first) {
    const auto& [start_byte, start] = lineStart_->second;
    // Used only when it lies nearer to the caret than the cached line's start. A start behind the
    // caret would miss the caret's line.
    if (caret >= start && start > from_rune) {
      from_byte = start_byte;
      from_rune = start;
    }
  }
  size_t start_byte = from_byte, end_byte = display.size();
  int64_t start_rune = from_rune, j = from_rune;
  for (size_t i = from_byte; i < display.size(); ++j) {
    if (i + 8 <= display.size()) {
      const uint64_t w = load8(display.data() + i);
      if (asciiWord(w) && !hasLineBreak(w)) {
        i += 8;
        j += 7;  // and one more by the loop
        continue;
      }
    }
    const auto d = runeAt(display, i);
    i += d.size;
    if (!lineSeparator(d.rune)) continue;
    // j is the separator's own rune index and i is already past it. A separator before the caret
    // moves the line's start behind it; the first one at or after the caret ends the line and is
    // not part of it.
    if (j < caret) {
      start_byte = i;
      start_rune = j + 1;
    } else {
      end_byte = i - d.size;
      ++j;
      break;
    }
  }
  textLine line;
  line.Text = display.substr(start_byte, end_byte - start_byte);
  line.Start = start_rune;
  line.Count = runeCount(line.Text);
  lineCache_.emplace(key, cachedLine{start_byte, line.Text.size(), line.Start, line.Count});
  return line;
}

// Terminal text sits on a grid, so positions come from columns times the cell width and not from
// the text engine.
float TextOverlay::terminalCaret(std::string_view display, int64_t r) {
  return static_cast<float>(TerminalPreeditColumn(display, r)) * input().CellWidth;
}

float TextOverlay::lineWidth(const textLine& line) {
  if (input().Terminal) return terminalCaret(line.Text, line.Count);
  if (!textEngine) return 0;
  return textEngine->Width(line.Text, input().FontSize, input().Weight);
}

// A terminal takes r as an index into the whole display, while the text engine is asked for a byte
// offset within the line.
float TextOverlay::lineCaret(const textLine& line, std::string_view display, int64_t r) {
  if (input().Terminal) return terminalCaret(display, r);
  if (!textEngine) return 0;
  return textEngine->Caret(line.Text, input().FontSize, input().Weight, line.byteAt(r));
}

// The left and right edge of runes a to b on this line. byteAt clamps both ends, so a selection
// that reaches into other lines is cut to this one, and one that lies wholly elsewhere becomes
// empty.
std::pair<float, float> TextOverlay::lineExtent(const textLine& line, std::string_view display,
                                                int64_t a, int64_t b) {
  if (input().Terminal) return {terminalCaret(display, a), terminalCaret(display, b)};
  if (!textEngine) return {0, 0};
  textSpans.clear();
  textEngine->Selection(textSpans, line.Text, input().FontSize, input().Weight, line.byteAt(a),
                        line.byteAt(b));
  if (textSpans.empty()) return {0, 0};
  // The engine may return several spans, for example where text directions mix. The result reaches
  // from the leftmost to the rightmost edge and so covers the gaps between them too.
  float left = textSpans[0].X, right = textSpans[0].X + textSpans[0].Width;
  for (const auto& s : textSpans) {
    left = std::min(left, s.X);
    right = std::max(right, s.X + s.Width);
  }
  return {left, right};
}

// Measures the caret's line and places it in the field. With keep_scroll the current scroll is
// used as it is, so pointer hits and caret queries refer to the line where it was last placed.
TextOverlay::lineGeometry TextOverlay::geometry(bool keep_scroll) {
  lineGeometry g;
  g.display = textDisplayValue();
  if (input().Terminal) {
    g.line = {g.display, 0, runeCount(g.display)};
  } else {
    g.line = layoutLine(g.display);
  }
  g.width = lineWidth(g.line);
  g.caret = lineCaret(g.line, g.display, textCaret());
  if (!keep_scroll) {
    const float available = std::max(input().Width - 2, 1.0f);
    // Moves the scroll no further than the caret needs. With a width of 102 there are 100
    // available: a caret at 180 in a line of 250 scrolls from 0 to 80, and a caret that then goes
    // back to 50 scrolls to 50. The 2 leaves room for the caret's own width.
    float scroll = std::max(0.0f, std::min(std::min(textScroll, g.caret),
                                           std::max(g.width - available, 0.0f)));
    if (g.caret - scroll > available) scroll = g.caret - available;
    textScroll = scroll;
  }
  float offset = 0;
  // Alignment shifts a line only while it is narrower than the field; a wider one is placed by the
  // scroll alone.
  if (!input().Terminal && !input().Placed && g.width < input().Width) {
    if (input().Alignment == gfx::Alignment::kCenter) offset = (input().Width - g.width) / 2;
    if (input().Alignment == gfx::Alignment::kRight) offset = input().Width - g.width;
  }
  g.origin = input().X + offset - textScroll;
  return g;
}

float TextOverlay::alignedCaretX(int64_t r) {
  const lineGeometry g = geometry(true);
  float x = g.origin + lineCaret(g.line, g.display, r);
  if (input().Alignment == gfx::Alignment::kRight) {
    // Keeps the 2 wide caret inside the right edge, where the end of right-aligned text would
    // otherwise push it out. updateTextVisuals limits the drawn caret in the same way.
    x = std::min(x, input().X + std::max(input().Width - 2, 0.0f));
  }
  return x;
}

// ---- drawing ----

support::Status TextOverlay::updateTextVisuals() {
  if (!textEnabled) return support::Ok();
  // The slots follow the page's rectangles (prepareFrameWithCancel sizes
  // the array; a caller between an input and its frame finds them here).
  const auto needed = static_cast<size_t>(baseRectangleCount + kSlots);
  if (textRectangles.size() < needed) textRectangles.resize(needed);
  const TextInput& in = input();
  const lineGeometry g = geometry(false);
  const scene::Rect clip{in.X, in.Y, in.Width, in.Height};

  TextLabel& label = overlayLabel_;
  label.Value.assign(in.Terminal ? g.display : g.line.Text);
  label.X = g.origin;
  label.Y = in.Y;
  // The label starts textScroll to the left of the field, so it has to be at least that much wider
  // to reach the field's right edge.
  label.Width = std::max(textScroll + in.Width, g.width + 2);
  label.Height = in.Height;
  label.FontSize = in.FontSize;
  label.Weight = in.Weight;
  label.FontGeneration = in.FontGeneration;
  label.Color = in.Color;
  label.Layer = in.Layer;
  label.Clip = {in.X, in.Y, in.Width, in.Height};
  label.Clipped = true;
  // The label is drawn after the page's instances and after the slots, each slot counting as one.
  label.ShapesBefore =
      static_cast<uint32_t>(baseInstanceCount + textRectangles.size() - size_t(baseRectangleCount));
  label.Mono = in.Terminal;
  label.MonoFace = in.Terminal ? in.MonoFace : gfx::MonoFace::kDefault;
  label.CellWidth = in.Terminal ? in.CellWidth : 0;
  label.Baseline = in.Terminal ? in.Baseline : 0;
  label.Runs.clear();
  if (in.Terminal) {
    textRuns.clear();
    TerminalPreeditRuns(textRuns, g.display, static_cast<float>(in.Color.Red),
                        static_cast<float>(in.Color.Green), static_cast<float>(in.Color.Blue),
                        static_cast<float>(in.Color.Alpha));
    label.Runs.assign(textRuns.begin(), textRuns.end());
  }

  render::Rectangle* slots = textRectangles.data() + baseRectangleCount;
  // All slots are cleared first, so a selection, caret or underline that is gone does not remain
  // from the last call.
  std::fill(slots, slots + kSlots, render::Rectangle{});
  const scene::Color color = sceneColor(in.Color);
  if (!in.Terminal && !in.HideNativeOverlays) {
    // The selection and the caret share a height tied to the font and are centred in the field:
    // height 40 with font size 20 gives h = 27, starting 6.5 below the top.
    const float h = std::min(in.Height, 1.35f * in.FontSize);
    const float t = in.Y + (in.Height - h) / 2;
    const auto [left, right] =
        lineExtent(g.line, g.display, textState.Selection.Start, textState.Selection.End);
    if (right > left) {
      slots[kSelectionSlot] = plainRectangle(g.origin + left, t, right - left, h,
                                             {0.22f, 0.48f, 1.0f, 0.34f}, in.Layer, clip);
    }
    if (caretVisible) {
      float x = g.origin + g.caret;
      if (in.Alignment == gfx::Alignment::kRight) {
        x = std::min(x, in.X + std::max(in.Width - 2, 0.0f));
      }
      slots[kCaretSlot] = plainRectangle(x, t, 2, h, color, in.Layer, clip);
    }
  }
  if (textState.Composing) {
    float s = system_.WindowScale();
    if (!(s > 0)) s = 1;
    // Worked out in device pixels, rounded down to a whole one and divided by the scale again, so
    // the result lies on a pixel boundary at each window scale.
    const float b =
        std::floor(0.5f * std::ceil(s * in.Height) + 0.378f * s * in.FontSize + 0.000001f) / s;
    // The limit of Height - 3 leaves room for the thicker target underline, which is 3 high and
    // starts at the same place.
    const float u = in.Y + std::min(in.Height - 3, b + std::max(0.2f * in.FontSize, 2.0f));
    const auto [left, right] = lineExtent(g.line, g.display, textState.Composition.Start,
                                          textState.Composition.End);
    if (right > left) {
      slots[kCompositionSlot] = plainRectangle(g.origin + left, u, right - left, 1.5f, color,
                                               in.Layer, clip);
    }
    if (imeHasTarget) {
      const int64_t n = stateRunes();
      // The target is relative to the composition: with a composition at 5, a target of 1 to 3
      // covers runes 6 to 8. The sum is checked against the value's length because validation of
      // the state does not cover imeTarget.
      const int64_t a = textState.Composition.Start + imeTarget.Start;
      const int64_t e = textState.Composition.Start + imeTarget.End;
      if (a >= 0 && a <= e && e <= n) {
        const auto [tl, tr] = lineExtent(g.line, g.display, a, e);
        if (tr > tl) {
          slots[kTargetSlot] = plainRectangle(g.origin + tl, u, tr - tl, 3, color, in.Layer, clip);
        }
      }
    }
  }
  return support::Ok();
}

// ---- labels ----

void TextOverlay::publishLabels() {
  if (!textEnabled) {
    // Nothing of the overlay's: the page's own list (its identity kept).
    textLabelsOut = pageLabels_;
    return;
  }
  // The list the renderer does not hold; a new one only while both are held.
  int next = 1 - currentLabels_;
  auto& buffer = labelBuffers_[next];
  // A use count above 1 means that someone besides this object still reads the list, so a fresh
  // one is made. Clearing builtFrom_ goes with it, as the new list holds none of the page's labels
  // yet.
  if (!buffer || buffer.use_count() > 1) {
    buffer = std::make_shared<std::vector<TextLabel>>();
    builtFrom_[next] = nullptr;
  }
  const size_t page = pageLabels_ ? std::min<size_t>(pageLabels_->size(), baseTextLabelCount) : 0;
  // The page's labels are copied only when their list or its length has changed. Otherwise the
  // last entry alone is rewritten, which keeps caret moves cheap on a page with many labels.
  if (builtFrom_[next] != pageLabels_.get() || buffer->size() != page + 1) {
    buffer->resize(page + 1);
    for (size_t i = 0; i < page; ++i) (*buffer)[i] = (*pageLabels_)[i];
    builtFrom_[next] = pageLabels_.get();
  }
  buffer->back() = overlayLabel_;
  currentLabels_ = next;
  textLabelsOut = buffer;
}

// ---- caret ----

void TextOverlay::killCaretTimer() {
  if (caretTimer != 0) system_.KillCaretTimer(caretTimer);
  caretTimer = 0;
}

// Starts the blink period anew, or stops the timer where no blinking caret is shown: without focus
// or a window, in a terminal, or when the overlays are hidden.
support::Status TextOverlay::restartCaretTimer() {
  if (!textEnabled || !focused || input().Terminal || input().HideNativeOverlays ||
      !system_.WindowExists()) {
    killCaretTimer();
    return support::Ok();
  }
  const uint32_t interval = system_.CaretBlinkTime();
  if (interval == 0 || interval == kInfiniteBlink) {
    killCaretTimer();
    return support::Ok();
  }
  // Starting the running timer again restarts it: one call, not a kill and
  // a start, at every text event.
  support::Result<uintptr_t> id = system_.StartCaretTimer(interval);
  if (!id) {
    killCaretTimer();
    return support::Err(id.error());
  }
  // If the system answers with a new id, the old timer would go on running beside it, so it is
  // stopped.
  if (caretTimer != 0 && caretTimer != *id) system_.KillCaretTimer(caretTimer);
  caretTimer = *id;
  return support::Ok();
}

void TextOverlay::setCaretVisible(bool visible) {
  if (!textEnabled || visible == caretVisible) return;
  caretVisible = visible;
  support::Status s = updateTextVisuals();
  if (s) {
    // A blink changes one rectangle, so just the caret's slot is sent to the renderer.
    s = system_.UpdateCaretInstance(textRectangles,
                                    render::Update{baseRectangleCount + kCaretSlot, 1, false, false});
  }
  if (!s) {
    system_.FailWindow(s.error());
    return;
  }
  system_.InvalidateWindow();
}

bool TextOverlay::caretTimerTick(uintptr_t id) {
  // A tick of a timer that has since been replaced or stopped is not taken, and the result tells
  // the caller so.
  if (id == 0 || id != caretTimer) return false;
  if (textEnabled) setCaretVisible(!caretVisible);
  return true;
}

// ---- pointer selection ----

std::pair<bool, TextEvent> TextOverlay::textPointerEvent(const PointerEvent& e) {
  const TextInput& in = input();
  if (!textEnabled || in.Terminal || in.Placed || in.PointerPlacement || imeComposing ||
      textState.Composing) {
    textDragging = false;
    return {false, {}};
  }
  const bool press = e.Kind == gfx::PointerEventKind::kDown;
  if (press) {
    textDragging = false;
    if (e.Button != gfx::PointerButton::kPrimary || e.X < in.X || e.X > in.X + in.Width ||
        e.Y < in.Y || e.Y > in.Y + in.Height) {
      return {false, {}};
    }
  } else if (e.Kind == gfx::PointerEventKind::kMove) {
    if (!textDragging) return {false, {}};
  } else {
    textDragging = false;
    return {false, {}};
  }
  const lineGeometry g = geometry(true);
  int64_t rune = g.line.Start;
  if (textEngine) {
    int64_t offset =
        textEngine->OffsetAt(g.line.Text, in.FontSize, in.Weight, e.X - g.origin);
    // Clamped so that the substr below stays inside the line. The engine answers in bytes, and
    // runeCount turns them into the rune index that selections use.
    offset = std::clamp<int64_t>(offset, 0, static_cast<int64_t>(g.line.Text.size()));
    rune += runeCount(g.line.Text.substr(0, static_cast<size_t>(offset)));
  }
  int64_t anchor = rune, caret = rune;
  if (press) {
    textDragging = true;
    const bool shift = (static_cast<uint8_t>(e.Modifiers) & 1) != 0;
    if (shift) {
      // Shift extends the selection, so the end that stays is its anchor: the End of a reversed
      // selection, otherwise its Start.
      anchor = textState.SelectionReversed ? textState.Selection.End : textState.Selection.Start;
    } else if (e.ClickCount >= 3 || (e.ClickCount == 2 && in.Secure)) {
      anchor = 0;
      caret = stateRunes();
    } else if (e.ClickCount == 2) {
      const text::Range word = text::WordRange(g.display, rune);
      anchor = word.Start;
      caret = word.End;
    }
    // Kept for the moves that follow. After a double click the anchor is the start of the word,
    // and dragging extends from there.
    textDragAnchor = anchor;
  } else {
    anchor = textDragAnchor;
  }
  TextEvent out;
  out.Kind = TextEventKind::kSelect;
  // The order tells the direction: dragging to the left gives a caret smaller than the anchor.
  out.Selection = {anchor, caret};
  return {true, std::move(out)};
}

// ---- events ----

void TextOverlay::cancelIMEWith(const std::function<void()>& cancel) {
  // Puts back the earlier value and not false, so a cancel inside another one leaves the flag set
  // until the outer one is done.
  struct restore {
    bool& flag;
    bool saved;
    ~restore() { flag = saved; }
  } guard{imeCancelling, imeCancelling};
  imeCancelling = true;
  if (cancel) cancel();
}

// The epoch moves even when there is nothing to cancel. The composition is cleared before the
// callback runs, so a nested call finds none and does not cancel twice.
void TextOverlay::cancelCompositionWith(const std::function<void()>& cancel) {
  ++imeEpoch;
  if (!imeComposing && !textState.Composing) return;
  imeComposing = false;
  textState.Composing = false;
  imeHasTarget = false;
  textState.Composition = {0, 0};
  cancelIMEWith(cancel);
}

// Sends an event through the handler and shows the resulting frame. An error from the handler or
// from the redraw fails the window.
void TextOverlay::handleTextEvent(const TextEvent& e) {
  ++imeEpoch;
  support::Result<TextFrameResult> r = textEventFrameWithCancel(cancelNative_, e);
  if (!r) {
    system_.FailWindow(r.error());
    return;
  }
  if (r->Draw && system_.WindowExists()) system_.ApplyTextFrame(std::move(r->Frame));
}

support::Result<TextFrameResult> TextOverlay::textEventFrameWithCancel(
    const std::function<void()>& cancel, const TextEvent& e) {
  if (!textEnabled || !textInput || !textInput->OnEvent) return TextFrameResult{};
  // The handler may replace the input (and with it its handler) while
  // it runs: the record it belongs to is kept alive through the call.
  const std::shared_ptr<TextInput> field = textInput;
  const TextHandler& handler = field->OnEvent;
  // The old value is needed only to tell a terminal's unchanged answer.
  const bool old_composing = textState.Composing, old_tentative = textState.TentativeComposition;
  const text::CompositionIdentity old_identity = textState.CompositionIdentity;
  if (input().Terminal) oldState_ = textState;
  const uint64_t revision = textRevision;
  const support::Result<LentTextState> answer = handler(e);
  if (!answer) return support::Err(answer.error());
  // The handler itself installed a newer state, so its answer refers to an older one and is
  // dropped; a draw is still requested if the window exists.
  if (textRevision != revision) return TextFrameResult{system_.WindowExists(), {}};
  // The answer is the handler's own and is read before anything else is
  // called. One that says how its value follows the held one is counted and
  // copied by its change alone.
  const TextState& next = answer->get();
  const std::optional<valueChange> change = changeOf(next);
  const int64_t runes = change ? change->runes : runeCount(next.Value);
  // Checked before anything is stored, so an answer with a bad range leaves the held state as it
  // was.
  RETURN_IF_ERROR(validateCounted(next, runes));
  bool changed = true;
  if (input().Terminal && !next.Redraw) changed = !sameIgnoringRedraw(next, oldState_);
  bool cancel_native = false;
  // Another composition identity or tentative flag means that the handler ended or replaced the
  // composition, so the native one has to be cancelled to match. Whether one was active is read
  // from the values saved before the handler ran.
  if (next.CompositionIdentity != old_identity || next.TentativeComposition != old_tentative) {
    ++imeEpoch;
    cancel_native = imeComposing || old_composing;
    imeComposing = false;
    imeHasTarget = false;
  }
  // Raised before takeAnswer so that the caches filled there belong to the new revision; the
  // previous number is passed along to recognise the old entries.
  ++textRevision;
  takeAnswer(next, change, runes, textRevision - 1);
  if (cancel_native) {
    const uint64_t before = textRevision;
    cancelIMEWith(cancel);
    // The cancel callback may have brought in a newer state, and the rest of this call would then
    // work for an outdated one.
    if (textRevision != before) return TextFrameResult{system_.WindowExists(), {}};
  }
  // Reached only by a terminal whose state stayed the same and did not ask for a redraw; other
  // fields count each answer as a change.
  if (!changed) return TextFrameResult{};
  // The caret is shown at once and its blink period starts over, so it does not vanish while
  // someone types.
  caretVisible = true;
  RETURN_IF_ERROR(restartCaretTimer());
  const RedrawHandler& redraw = config_.OnTextRedraw ? config_.OnTextRedraw : config_.OnRedraw;
  if (!redraw) return TextFrameResult{true, {}};
  const uint64_t before = textRevision;
  support::Result<Frame> frame = redraw();
  if (!frame) return support::Err(frame.error());
  if (textRevision != before) return TextFrameResult{true, {}};
  return TextFrameResult{true, std::move(*frame)};
}

// From here on the text is held in textState alone; code that needs it must not read it from
// textInput->State.
void TextOverlay::leaveTextToState() {
  // Emptied, not released: the next input copied into the record finds its
  // buffer.
  textInput->State.Value.clear();
}

// Describes how the answer's value differs from the held one as a shared prefix, a shared suffix
// and the rune counts of the middles. Without a usable description it returns nothing, and the
// caller then counts and copies the whole value. A revision of 0 carries no information.
std::optional<TextOverlay::valueChange> TextOverlay::changeOf(const TextState& next) {
  const uint64_t held = textState.ValueRevision;
  if (held == 0 || next.ValueRevision == 0) return std::nullopt;
  const std::string& a = textState.Value;
  const std::string& b = next.Value;
  if (next.ValueRevision == held) {
    // The same revision is the same text.
    if (a.size() != b.size()) return std::nullopt;
    const int64_t n = stateRunes();
    return valueChange{a.size(), 0, 0, 0, n};
  }
  const text::TextDelta& d = next.ValueDelta;
  const size_t shorter = std::min(a.size(), b.size());
  // The delta must lead from the held revision to the new one, and its two ends together must fit
  // into the shorter value. The suffix is compared with what the prefix leaves, which avoids a sum
  // that could overflow.
  if (d.From != held || d.To != next.ValueRevision || d.Prefix < 0 || d.Suffix < 0 ||
      static_cast<uint64_t>(d.Prefix) > shorter ||
      static_cast<uint64_t>(d.Suffix) > shorter - static_cast<size_t>(d.Prefix)) {
    return std::nullopt;
  }
  // The shared ends are bytes; they are cut back to whole runes so that the
  // middles count as they do inside the values.
  size_t p = static_cast<size_t>(d.Prefix), e = static_cast<size_t>(d.Suffix);
  // Turning "añb" into "aéb" shares two bytes at the front, since ñ and é begin with the same
  // byte. Byte 2 is a continuation byte, so the prefix goes back to 1 and the middles are the
  // whole letters ñ and é.
  while (p > 0 &&
         ((p < a.size() && continuationByte(a[p])) || (p < b.size() && continuationByte(b[p])))) {
    --p;
  }
  while (e > 0 && (continuationByte(a[a.size() - e]) || continuationByte(b[b.size() - e]))) --e;
  const std::string_view before = std::string_view(a).substr(p, a.size() - p - e);
  const std::string_view after = std::string_view(b).substr(p, b.size() - p - e);
  valueChange c{p, e, runeCount(before), runeCount(after), 0};
  // Only the middles are counted: 100 runes with 3 replaced by 1 make 98.
  c.runes = stateRunes() - c.oldRunes + c.newRunes;
  return c;
}

// Stores a validated answer and carries the cached rune count and caret line over to the new value
// where it can. was is the revision under which the old cache entries were made.
void TextOverlay::takeAnswer(const TextState& next, const std::optional<valueChange>& change,
                             int64_t runes, uint64_t was) {
  if (!change) {
    // The state keeps its buffer where it is large enough.
    textState = next;
    textState.Redraw = false;
    takeAllButValue(textInput->State, next);
    runesCache_.emplace(keyOf(textState.Value), runes);
    return;
  }
  std::string& held = textState.Value;
  // cut and put are the byte lengths of the old and the new middle. From "one two" to "one 2" with
  // a prefix of 4 and no suffix, cut is 3 and put is 1.
  const size_t cut = held.size() - change->prefix - change->suffix;
  const size_t put = next.Value.size() - change->prefix - change->suffix;
  // The caret line survives a change inside it that adds or removes no line
  // separator; otherwise a line start at or before the change is kept (the
  // caret line's, or the one before the change when that line's start is
  // after it), at the same byte and rune in the new value, for layoutLine to
  // look for the next caret line from.
  std::optional<cachedLine> line;
  std::optional<std::pair<size_t, int64_t>> line_start;
  // Matches only a line laid out from this very buffer at the previous revision. A secure field's
  // line was laid out from the mask, so nothing is carried over for it.
  if (lineCache_ && lineCache_->first == valueKey{was, held.data(), held.size()}) {
    const cachedLine& c = lineCache_->second;
    if (cut == 0 && put == 0) {
      line = c;
    } else if (change->prefix >= c.start && change->prefix + cut <= c.start + c.size &&
               !holdsLineSeparator(std::string_view(held).substr(change->prefix, cut)) &&
               !holdsLineSeparator(std::string_view(next.Value).substr(change->prefix, put))) {
      line = cachedLine{c.start, c.size - cut + put, c.first,
                        c.count - change->oldRunes + change->newRunes};
    } else if (c.start <= change->prefix) {
      line_start.emplace(c.start, c.first);
    } else {
      // The cached line starts behind the change, so its offset is no longer valid. The search
      // goes back from the change to a line start in the unchanged prefix, which has the same byte
      // and rune in both values; it must run before held is altered.
      const size_t start = lineStartBefore(held, change->prefix);
      line_start.emplace(start, c.first - runeCount(std::string_view(held).substr(
                                              start, c.start - start)));
    }
  }
  // The text is held once, in the state (the input's copy leaves it there),
  // so the tail after the change moves once.
  if (cut != 0 || put != 0) held.replace(change->prefix, cut, next.Value, change->prefix, put);
  takeAllButValue(textState, next);
  takeAllButValue(textInput->State, next);
  runesCache_.emplace(keyOf(textState.Value), runes);
  if (line) {
    lineCache_.emplace(keyOf(textState.Value), *line);
  } else {
    lineCache_.reset();
  }
  if (line_start) lineStart_.emplace(keyOf(textState.Value), *line_start);
}

// Installs, replaces or removes the field. The result says whether the update took effect and
// whether the overlay was thereby switched on or off, which makes prepareFrameWithCancel send
// everything again.
support::Result<TextInputApplied> TextOverlay::applyTextInputUpdateWithCancel(
    bool changed, const std::shared_ptr<const TextInput>& input,
    const std::function<void()>& cancel) {
  if (!changed) return TextInputApplied{};
  if (!config_.DynamicTextInput) return support::Err(std::string(kTextDynamicDisabled));
  RETURN_IF_ERROR(validateTextInput(input.get()));
  bool different = true;
  if (input && textEnabled && sameField(*input, *textInput)) {
    different = !sameIgnoringRedraw(input->State, textState);
  }
  // CanCut is a callback and cannot be compared, so its mere presence in the old or the new input
  // counts as a possible change of policy.
  const bool policy = different || !textEnabled || !input || (input && input->CanCut) ||
                      (textEnabled && textInput && textInput->CanCut) ||
                      (input && (input->CopyOverride != this->input().CopyOverride ||
                                 input->CopyRectangular != this->input().CopyRectangular));
  if (policy) ++textPolicyGeneration;
  if (different) ++textRevision;
  if (textEnabled && different) {
    const uint64_t before = textRevision;
    cancelCompositionWith(cancel);
    // The cancel callback installed something newer, so this input must not overwrite it.
    if (textRevision != before) return TextInputApplied{};
  }
  // Half of a surrogate pair that was typed into the earlier state must not join with a character
  // meant for the new one.
  if (different) pendingHighSurrogate = 0;
  const bool was = textEnabled;
  if (input) {
    // The record is rewritten in place unless someone still holds it.
    if (textInput && textInput.use_count() == 1) {
      *textInput = *input;
    } else {
      textInput = std::make_shared<TextInput>(*input);
    }
    textState = input->State;
    textState.Redraw = false;
    leaveTextToState();
    textEnabled = true;
    caretVisible = true;
    // Done after textEnabled and the record are set, so that the system's calls back into this
    // object see the new field.
    system_.UpdateIMEAssociation();
    RETURN_IF_ERROR(restartCaretTimer());
    system_.PositionCompositionWindow();
    return TextInputApplied{true, !was};
  }
  textDragging = false;
  textScroll = 0;
  textEnabled = false;
  textInput.reset();
  textState = TextState{};
  caretVisible = false;
  killCaretTimer();
  system_.UpdateIMEAssociation();
  return TextInputApplied{true, was};
}

// Joins the page's frame with the overlay into the frame to draw. Input and update range are
// checked first, then the input is applied, the page's rectangles are copied in, and last the
// overlay is rebuilt behind them.
support::Result<TextFrameResult> TextOverlay::prepareFrameWithCancel(
    bool force_text, const std::function<void()>& cancel, const Frame& frame) {
  if (frame.TextInput.Changed) {
    if (!config_.DynamicTextInput) return support::Err(std::string(kTextDynamicDisabled));
    RETURN_IF_ERROR(validateTextInput(frame.TextInput.Input.get()));
  }
  render::Update update = frame.Update;
  const int length = static_cast<int>(frame.Rectangles.size());
  // A shrinking page is handled as a rebuild, because the slots behind it have to move forward.
  if (update.Shrink && !update.Rebuild) update = {0, length, true, false};
  const int old = baseRectangleCount;
  int page = old;
  enum { kKeep, kPartial, kWhole } source = kKeep;
  if (!update.Empty()) {
    if (update.First < 0 || update.Count < 0 || update.First + update.Count > length) {
      return support::Err("windows: invalid canvas rectangle update");
    }
    if (update.Rebuild) {
      source = kWhole;
    } else if (length == old) {
      source = kPartial;
    } else if (length < old) {
      return support::Err("windows: canvas rectangle count shrank without rebuild");
    } else if (update.First <= old && update.Count == length - update.First) {
      source = kWhole;
    } else {
      return support::Err("windows: canvas rectangle count grew outside a suffix update");
    }
    if (source == kWhole) page = length;
  }
  ASSIGN_OR_RETURN(const TextInputApplied applied,
                   applyTextInputUpdateWithCancel(frame.TextInput.Changed, frame.TextInput.Input,
                                                  cancel));
  // Another input took over while the old composition was being cancelled, so this frame no longer
  // fits the field.
  if (frame.TextInput.Changed && !applied.Applied) return support::Err(kErrTextFrameSuperseded);

  const int old_labels = baseTextLabelCount;
  const size_t old_instances = baseInstanceCount;
  baseRectangleCount = page;
  if (frame.TextLabels) {
    pageLabels_ = frame.TextLabels;
    baseTextLabelCount = static_cast<int>(frame.TextLabels->size());
  }
  // Each of these changes where the slots begin or whether they exist, so a partial update would
  // leave old content behind.
  const bool full = applied.Flipped || update.Rebuild || page != old;
  const int slots = textEnabled ? kSlots : 0;
  textRectangles.resize(static_cast<size_t>(page + slots));
  if (source == kPartial) {
    const auto kept = std::span(textRectangles).subspan(size_t(update.First), size_t(update.Count));
    const auto taken = frame.Rectangles.subspan(size_t(update.First), size_t(update.Count));
    // Adjusts the count by the range alone instead of going through the page. It has to run before
    // the copy, while kept still shows the old rectangles.
    baseInstanceCount = baseInstanceCount - render::InstanceCount(kept) + render::InstanceCount(taken);
    std::copy(taken.begin(), taken.end(), kept.begin());
  } else if (full && source == kWhole) {
    std::copy_n(frame.Rectangles.begin(), page, textRectangles.begin());
    baseInstanceCount = render::InstanceCount(frame.Rectangles.first(size_t(page)));
  }
  // After the page has grown or shrunk, the places behind it may hold old page rectangles or
  // slots, so they are cleared before updateTextVisuals fills them.
  if (full) std::fill(textRectangles.begin() + page, textRectangles.end(), render::Rectangle{});
  // The overlay's label follows the page's instances: a range that makes
  // another number of them (an icon's record for a rectangle's) moves it.
  const bool labels_moved = frame.TextLabels != nullptr || applied.Flipped ||
                            baseTextLabelCount != old_labels ||
                            baseInstanceCount != old_instances;
  const bool redrawn = textEnabled && (force_text || applied.Applied);
  // This runs after the counts above are updated, because the slots' position and the label's
  // place are both computed from them.
  if (textEnabled && (redrawn || full || labels_moved)) RETURN_IF_ERROR(updateTextVisuals());

  TextFrameResult out;
  if (full) {
    out.Frame.Update = {0, static_cast<int>(textRectangles.size()), true, false};
  } else {
    out.Frame.Update = mergeRenderUpdates(
        update, redrawn ? render::Update{baseRectangleCount, kSlots, false, false} : render::Update{});
  }
  // Lends the array without copying it, so the frame's rectangles are good only until
  // textRectangles is next changed.
  if (!out.Frame.Update.Empty()) out.Frame.Rectangles = textRectangles;
  // A full update while enabled moves the overlay's label too (it draws
  // after every rectangle, so its place depends on the page's count).
  if (labels_moved || redrawn || (full && textEnabled)) {
    publishLabels();
    out.Frame.TextLabels = textLabelsOut;
  }
  out.Frame.Accessibility = frame.Accessibility;
  out.Draw = !out.Frame.Update.Empty() || out.Frame.TextLabels != nullptr;
  return out;
}

// ---- lifecycle ----

support::Status TextOverlay::initializeText(
    const std::function<support::Result<std::shared_ptr<gfx::TextEngine>>()>& engine) {
  textRectangles = config_.Rectangles;
  baseRectangleCount = static_cast<int>(textRectangles.size());
  baseInstanceCount = render::InstanceCount(textRectangles);
  pageLabels_ = config_.TextLabels;
  baseTextLabelCount = pageLabels_ ? static_cast<int>(pageLabels_->size()) : 0;
  textLabelsOut = pageLabels_;
  if (config_.TextInput || config_.DynamicTextInput) {
    if (!engine) return support::Err("windows: no text engine");
    ASSIGN_OR_RETURN(textEngine, engine());
  }
  if (!config_.TextInput) return support::Ok();
  RETURN_IF_ERROR(validateTextInput(config_.TextInput.get()));
  textInput = std::make_shared<TextInput>(*config_.TextInput);
  textState = textInput->State;
  leaveTextToState();
  textEnabled = true;
  caretVisible = true;
  ++textPolicyGeneration;
  textRectangles.resize(static_cast<size_t>(baseRectangleCount + kSlots));
  RETURN_IF_ERROR(updateTextVisuals());
  publishLabels();
  return support::Ok();
}

// Raises the counters first, so a handler or redraw still running finds its revision outdated when
// it returns and its result is dropped.
void TextOverlay::closeText() {
  ++imeEpoch;
  ++textRevision;
  ++textPolicyGeneration;
  textEnabled = false;
  imeComposing = false;
  imeHasTarget = false;
  killCaretTimer();
  textEngine.reset();
}

}  // namespace nodra::platform
