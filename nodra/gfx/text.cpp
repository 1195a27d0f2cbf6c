// Text on the canvas: the engine and its fallback to the reference metrics,
// monospace cells, labels, carets, selections and hits.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/mono.h"
#include "nodra/internal/textmetrics/textmetrics.h"

namespace nodra::gfx {

namespace {

// Clamps an offset to the text, then backs it off continuation bytes to the
// start of its code point (a grapheme boundary is not enforced).
int64_t clampOffset(std::string_view text, int64_t i) {
  // The size is made signed so that a negative offset clamps to 0 instead of turning into a huge
  // unsigned number.
  const auto n = static_cast<int64_t>(text.size());
  // The clamp makes the result usable for substr: in the 4-byte text "a中", -5 gives 0 and 9 gives
  // 4, while 2 and 3, inside the ideograph, back off to 1 in the loop below.
  i = std::clamp<int64_t>(i, 0, n);
  while (i > 0 && i < n && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

// A short text (1 to Canvas::kWidthMemoText bytes) read as two words, its
// first and last bytes (they overlap in a text shorter than 16 bytes, and
// cover all of one of at most 3), and, past 16 bytes, a middle word: two
// texts of one length are equal when these are.
struct shortText {
  uint64_t first, last, middle;
};
// Needs n of at least 1, as the last branch reads p[n - 1]. Three words of 8 bytes cover a text of
// up to 24 bytes; a larger limit would leave bytes that no word holds.
inline shortText readShort(const char* p, size_t n) {
  shortText t{0, 0, 0};
  if (n >= 8) {
    std::memcpy(&t.first, p, 8);
    std::memcpy(&t.last, p + n - 8, 8);
    // At 17 bytes, first holds bytes 0 to 7 and last holds 9 to 16, so byte 8 is seen only here.
    if (n > 16) std::memcpy(&t.middle, p + 8, 8);
  } else if (n >= 4) {
    uint32_t x, y;
    // Lengths 4 to 7 use two overlapping halves: for 5 bytes these are bytes 0 to 3 and 1 to 4.
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    t.first = x;
    t.last = y;
  } else {
    // One byte is read three times, and of two bytes the second is read twice. "a" and "aa"
    // therefore give the same words, which is why the length has to be compared as well.
    t.first = static_cast<unsigned char>(p[0]) |
              static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
              static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
  }
  return t;
}

constexpr std::string_view kLeftToRightMark = "\u200E";
constexpr std::string_view kRightToLeftMark = "\u200F";

}  // namespace

// ---- engine ----

void Canvas::SetTextEngine(std::shared_ptr<gfx::TextEngine> engine) {
  // The capability pointers below are taken from engine_ after this assignment, so they belong to
  // the new engine and not to the one it replaces.
  engine_ = std::move(engine);
  aware_ = EngineAs<gfx::FontFamilyAware>(engine_.get());
  monoCells_ = EngineAs<gfx::MonoCellEngine>(engine_.get());
  // A generation number does not tell two engines apart, since both may report the same one.
  // Everything measured with the former engine is therefore dropped here: cells, label widths and
  // fitted lines.
  cellSizes_ = cellSizeMemos{};
  if (widthMemos_) {
    // A length of 0 marks a slot as empty: LabelWidth answers an empty text itself, so no lookup
    // asks for that length. The slots stay allocated.
    for (widthMemo& m : *widthMemos_) m.length = 0;
  }
  if (fits_) {
    for (gfx::fitEntry& e : *fits_) {
      e.line.clear();
      e.result.clear();
    }
  }
}

// Without a font-aware engine the generation stays 0, and the caches keyed by it hold until
// SetTextEngine empties them.
uint32_t Canvas::FontGeneration() const { return aware_ ? aware_->FontGeneration() : 0; }

// Null for upright text and for an engine without the styled capability; the callers then go on to
// the upright path.
gfx::StyledTextEngine* Canvas::styledFor(const TextStyle& style) const {
  return style.Italic ? EngineAs<gfx::StyledTextEngine>(engine_.get()) : nullptr;
}

// ---- measuring ----

float Canvas::measureTextWidth(std::string_view text, float size, float weight, bool& stable) {
  // Clears stable when an engine is set but gave no usable width, and leaves it alone otherwise,
  // so the caller must pass it in as true.
  if (engine_) {
    const float w = engine_->Width(text, size, weight);
    if (w > 0) return w;
    // The reference width only bridges the gap here, as the engine may answer a later call. With
    // no engine at all the reference width may be kept, because SetTextEngine empties the memo.
    stable = false;
  }
  return textmetrics::Width(text, size, weight);
}

float Canvas::TextWidthWeight(std::string_view text, float size, float weight) {
  if (text.empty()) return 0;
  bool stable = true;  // only the memo asks
  return measureTextWidth(text, size, weight, stable);
}

float Canvas::LabelWidth(std::string_view text, float size, float weight) {
  if (text.empty()) return 0;
  // This test also guards keptWidth, which reads at least one byte and copies the text into a slot
  // of fixed size.
  if (text.size() <= kWidthMemoText) return keptWidth(text, size, weight);
  return TextWidthWeight(text, size, weight);
}

// Looks the text up in a two-way memo and measures it on a miss. The key is the bytes, length,
// size, weight and font generation; the engine is not part of it, because SetTextEngine empties
// the slots.
float Canvas::keptWidth(std::string_view text, float size, float weight) {
  const size_t n = text.size();
  bool stable = true;
  // The table is made at the first short label, so a canvas that measures none does not carry it.
  if (!widthMemos_) [[unlikely]]
    widthMemos_ = std::make_unique<std::array<widthMemo, kWidthMemoSlots>>();
  // Size and weight are compared as bits: a NaN finds its own entry again, and 0 and -0 merely
  // take separate ones.
  const auto sizeBits = std::bit_cast<uint32_t>(size), weightBits = std::bit_cast<uint32_t>(weight);
  const uint32_t generation = FontGeneration();
  const shortText t = readShort(text.data(), n);
  // The hash only picks the set. The whole key is compared below, so a collision costs a new
  // measurement, not a wrong width.
  const uint64_t h = (t.first ^ (uint64_t{sizeBits} << 32 | weightBits)) * 0x9E3779B97F4A7C15ull +
                     (t.last ^ t.middle ^ n) * 0xC2B2AE3D27D4EB4Full;
  // Two ways a set: a text is looked for in both, and a new one takes the
  // way its set's last store left alone.
  widthMemo* const set =
      widthMemos_->data() + (static_cast<size_t>(h >> 40) % (kWidthMemoSlots / 2)) * 2;
  for (int way = 0; way < 2; ++way) {
    const widthMemo& m = set[way];
    if (m.length != n || m.size != sizeBits || m.weight != weightBits ||
        m.generation != generation) {
      // Skipping on another length comes before the bytes are read, since readShort must read both
      // texts with the same n.
      continue;
    }
    const shortText k = readShort(m.text.data(), n);
    if (((k.first ^ t.first) | (k.last ^ t.last) | (k.middle ^ t.middle)) == 0) return m.width;
  }
  const float width = measureTextWidth(text, size, weight, stable);
  if (stable) {
    // The flag for both ways lives in set[0]. While it is false the store goes to way 1 and sets
    // it, so the next one goes to way 0. Hits do not touch it: the way stored longest ago is
    // replaced, however often it was used.
    widthMemo& m = set[set[0].older ? 0 : 1];
    set[0].older = !set[0].older;
    std::memcpy(m.text.data(), text.data(), n);
    m.length = static_cast<uint32_t>(n);
    m.size = sizeBits;
    m.weight = weightBits;
    m.generation = generation;
    m.width = width;
  }
  return width;
}

float Canvas::TextWidth(std::string_view text, float size, float weight) {
  return TextWidthWeight(text, size, weight);
}

// Monospace is decided first, so an italic monospace text is still measured in cells.
float Canvas::TextWidthStyle(std::string_view text, const TextStyle& style) {
  if (style.Mono) return monoWidth(text, style);
  if (!text.empty()) {
    if (gfx::StyledTextEngine* styled = styledFor(style)) {
      const float w = styled->WidthStyle(text, style.Size, style.Weight, true);
      // A styled width of 0 falls through to the upright measurement, which has its own fallback
      // to the reference.
      if (w > 0) return w;
    }
  }
  return TextWidthWeight(text, style.Size, style.Weight);
}

// Gives the cell in logical pixels, with its width fitted to the device grid. The four-entry memo
// is keyed by size, face, pixel scale and font generation.
Canvas::monoCellSize Canvas::monoCell(gfx::MonoFace face, float size) {
  // Written as a negation so that a NaN size also gets the empty cell.
  if (!(size > 0)) return {};
  // An unregistered face becomes the default one before the lookup, so both share one memo entry.
  if (static_cast<uint16_t>(face) >= 2 && !MonoRegistered(face)) face = gfx::MonoFace::kDefault;
  const uint32_t generation = FontGeneration();
  for (const cellSizeMemo& m : cellSizes_.entries) {
    if (m.filled && m.size == size && m.face == face && m.scale == pixelScale_ &&
        m.generation == generation)
      return {m.width, m.height, m.baseline, m.rule, m.heavy};
  }
  monoCellSize c{.width = 0.6f * size, .height = 1.18f * size};
  if (monoCells_) {
    const MonoCellMetrics m = monoCells_->MonoCell(size, face);
    // The engine's metrics are taken together or not at all. Otherwise the proportional defaults
    // stay, with no baseline, and MonoBaseline then answers 0.
    if (m.Line() > 0 && m.Advance > 0) {
      c.width = m.Advance;
      c.height = m.CellHeight();
      c.baseline = m.CellBaseline();
      c.rule = m.Rule;
      c.heavy = m.HeavyRule;
    }
  }
  if (!(c.rule > 0)) c.rule = 0.05f * size;
  // The heavy rule is at least as thick as the normal one, and twice it when the engine names
  // none: at size 14 without an engine, 0.7 and 1.4.
  c.heavy = std::max(c.rule, c.heavy > 0 ? c.heavy : 2 * c.rule);
  // A cell is a whole number of device pixels, at least one, so that columns do not drift off the
  // grid. At scale 1.5 a width of 8.4 is 12.6 device pixels, becomes 13, and goes back as about
  // 8.67.
  if (pixelScale_ > 0)
    c.width = std::max(std::floor(c.width * pixelScale_ + 0.5f), 1.0f) / pixelScale_;
  // Rounds up, but lets an excess below about a thousandth pass: 16.52 becomes 17, while 16.0005
  // stays 16.
  c.height = std::trunc(c.height + 0.999f);
  cellSizeMemo& slot = cellSizes_.entries[static_cast<size_t>(cellSizes_.next)];
  slot = cellSizeMemo{.size = size,
                      .width = c.width,
                      .height = c.height,
                      .baseline = c.baseline,
                      .rule = c.rule,
                      .heavy = c.heavy,
                      .face = face,
                      .scale = pixelScale_,
                      .generation = generation,
                      .filled = true};
  // The entries are replaced in turn, in the order they were stored.
  cellSizes_.next = (cellSizes_.next + 1) % 4;
  return c;
}

float Canvas::monoWidth(std::string_view text, const TextStyle& style) {
  if (text.empty()) return 0;
  return static_cast<float>(monoTextCells(text)) * monoCell(style.MonoFace, style.Size).width;
}

gfx::Size Canvas::MonoCellSize(gfx::MonoFace face, float size) {
  const monoCellSize c = monoCell(face, size);
  return {c.width, c.height};
}

// Centres the cell in the box and adds the baseline inside it: a cell 16 high with baseline 13 in
// a box of 20 gives 2 + 13 = 15. A result of 0 stands for no baseline.
float Canvas::MonoBaseline(gfx::MonoFace face, float size, float boxHeight) {
  const monoCellSize c = monoCell(face, size);
  if (!(c.height > 0) || !(c.baseline > 0) || !(boxHeight > 0)) return 0;
  return (boxHeight - c.height) * 0.5f + c.baseline;
}

float Canvas::LabelBaseline(const TextStyle& style, float rowHeight) {
  if (style.Mono) {
    const float b = MonoBaseline(style.MonoFace, style.Size, rowHeight);
    if (b > 0) return b;
  }
  // In doubles throughout: the device-pixel row and size of a huge or
  // non-finite input must not go through an integer.
  const double s = PixelScale();
  const double row = std::ceil(s * rowHeight);
  // Floors to a device pixel, then returns to logical units: size 14 in a row of 20 at scale 2
  // gives 10.584 + 20 = 30.584, then 30, then 15. The tiny addend keeps a value that rounding left
  // just under a whole pixel from losing one.
  return static_cast<float>(std::floor(0.378 * style.Size * s + row / 2 + 0.000001) / s);
}

gfx::TextDirection Canvas::TextDirectionOf(std::string_view text) {
  return textmetrics::RightToLeft(text) ? gfx::TextDirection::kRightToLeft
                                        : gfx::TextDirection::kLeftToRight;
}

// ---- labels ----

std::pair<std::string_view, bool> Canvas::resolvedTextDirection(std::string_view text,
                                                                const TextStyle& style) {
  // A mark is put in front only when the style forces a direction the text does not have by
  // itself; otherwise the caller's own view is returned and nothing is copied.
  const bool own = textmetrics::RightToLeft(text);
  std::string_view mark;
  bool rtl = own;
  if (style.Direction == gfx::TextDirection::kLeftToRight && own) {
    mark = kLeftToRightMark;
    rtl = false;
  } else if (style.Direction == gfx::TextDirection::kRightToLeft && !own) {
    mark = kRightToLeftMark;
    rtl = true;
  }
  if (mark.empty()) return {text, rtl};
  // The returned view points into this member, so it holds only until the next label that needs a
  // mark.
  labelText_.assign(mark);
  labelText_.append(text);
  return {labelText_, rtl};
}

namespace {

// Whether two values hold the same bytes (for types without padding:
// floats, rectangles, colours).
template <class T>
bool sameLabelBytes(const T& a, const T& b) {
  // Word by word: a call to memcmp costs more than these few words.
  static_assert(sizeof(T) % sizeof(uint32_t) == 0);
  using Word = std::conditional_t<sizeof(T) % sizeof(uint64_t) == 0, uint64_t, uint32_t>;
  constexpr size_t kWords = sizeof(T) / sizeof(Word);
  Word x[kWords], y[kWords];
  std::memcpy(x, &a, sizeof(T));
  std::memcpy(y, &b, sizeof(T));
  Word differ = 0;
  // Comparing bits makes a NaN equal to itself, which == would not. It also tells 0 from -0, which
  // only causes a record to be written again.
  for (size_t i = 0; i < kWords; ++i) differ |= x[i] ^ y[i];
  return differ == 0;
}

// Two text styles field by field (the struct has padding), the numbers by
// their bytes.
bool sameLabelStyle(const TextStyle& a, const TextStyle& b) {
  return sameLabelBytes(a.Size, b.Size) && sameLabelBytes(a.Weight, b.Weight) &&
         a.Italic == b.Italic && sameLabelBytes(a.Color, b.Color) && a.Mono == b.Mono &&
         a.MonoFace == b.MonoFace && a.Direction == b.Direction;
}

}  // namespace

// Returns the text to draw, perhaps with a direction mark, and its left edge. Only centred and
// right-placed labels are measured; start and end are first turned into left or right.
std::pair<std::string_view, float> Canvas::placeLabel(std::string_view text, const TextStyle& style,
                                                      gfx::Alignment alignment, Rect bounds) {
  // A label of its own direction placed left, right or centred never needs
  // the direction: its text is drawn as it is.
  const bool sided = alignment == gfx::Alignment::kStart || alignment == gfx::Alignment::kEnd;
  const auto [value, rtl] = !sided && style.Direction == gfx::TextDirection::kAuto
                                ? std::pair<std::string_view, bool>{text, false}
                                : resolvedTextDirection(text, style);
  if (alignment == gfx::Alignment::kStart)
    alignment = rtl ? gfx::Alignment::kRight : gfx::Alignment::kLeft;
  else if (alignment == gfx::Alignment::kEnd)
    alignment = rtl ? gfx::Alignment::kLeft : gfx::Alignment::kRight;
  float x = bounds.X;
  if (alignment == gfx::Alignment::kCenter || alignment == gfx::Alignment::kRight) {
    const float slack = bounds.Width - TextWidthStyle(value, style);
    // Negative slack counts as 0, so a text wider than its box starts at the left edge and runs
    // over on the right. With a box of 100 and a text of 60, x moves by 20 when centred and by 40
    // when right.
    x +=
        alignment == gfx::Alignment::kCenter ? std::max(slack * 0.5f, 0.0f) : std::max(slack, 0.0f);
  }
  return {value, x};
}

// Records one text item. A label equal to the last frame's at the same index keeps that record;
// otherwise each field is written anew, and monospace text gets its cell runs.
void Canvas::LabelAligned(std::string_view text, const TextStyle& style, gfx::Alignment alignment,
                          Rect bounds) {
  const auto [value, x] = placeLabel(text, style, alignment, bounds);
  // The order number is taken before the comparison, so unchanged labels use one too and later
  // items keep their numbers.
  const uint32_t order = nextOrder();
  const uint16_t layer = currentLayer();
  // Only the left edge moves; the box keeps the full width, so it may reach past the right side of
  // bounds.
  const Rect box{x, bounds.Y, bounds.Width, bounds.Height};
  const size_t at = frame_.texts.size();
  gfx::Text& t = frame_.texts.Next();
  if (style.Mono && !value.empty()) textsReworked();  // its runs are not compared
  if (!textTrack_.differs) {
    // The last frame's record at this index: in this very slot, or in the
    // kept frame's list when the lists take turns. Its fields this call
    // sets to constants hold them (a plain frame), so the rest decide,
    // compared by their bytes.
    const gfx::Text* was = nullptr;
    if (at < textTrack_.was) was = previous_.keep ? &previous_.lists.texts[at] : &t;
    // The cheap fields are compared first and the text itself last.
    if (was != nullptr && was->Order == order && was->Layer == layer &&
        sameLabelBytes(was->Bounds, box) && was->HasClip == clipState_.has &&
        sameLabelBytes(was->ClipOf, clipState_.clip) && sameLabelStyle(was->Style, style) &&
        std::string_view(was->Value) == value) {
      if (was != &t) t = *was;  // into the slot's storage, as below
      return;
    }
    textsChanged();
  }
  t.Value.assign(value);  // into the slot's storage: a steady frame allocates nothing
  t.Bounds = box;
  t.Style = style;
  // The slot may still hold an older frame's item, so the fields that not every label fills have
  // to be reset here.
  t.CellWidth = 0;
  t.Baseline = 0;
  t.RunFirst = 0;
  t.RunCount = 0;
  t.Identity = {};
  t.Quad = {};
  t.Tint = {};
  t.HasQuad = false;
  if (style.Mono && !value.empty()) {
    t.Baseline = MonoBaseline(style.MonoFace, style.Size, bounds.Height);
    const float cell = monoCell(style.MonoFace, style.Size).width;
    if (cell > 0) {
      const size_t before = frame_.runs.size();
      if (appendMonoRuns(frame_.runs, t.Value, style, MonoRegistered(style.MonoFace))) {
        // When no runs are made, the cell width and run count stay 0, though the baseline set
        // above remains.
        t.CellWidth = cell;
        t.RunFirst = static_cast<int32_t>(before);
        t.RunCount = static_cast<int32_t>(frame_.runs.size() - before);
      }
    }
  }
  t.Layer = layer;
  t.ClipOf = clipState_.clip;
  t.HasClip = clipState_.has;
  t.Order = order;
}

void Canvas::Label(std::string_view text, Rect bounds, const TextStyle& style) {
  LabelAligned(text, style, gfx::Alignment::kStart, bounds);
}

void Canvas::LabelCenter(std::string_view text, Rect bounds, const TextStyle& style) {
  LabelAligned(text, style, gfx::Alignment::kCenter, bounds);
}

std::pair<std::string, float> Canvas::LabelOrigin(std::string_view text, const TextStyle& style,
                                                  gfx::Alignment alignment, Rect bounds) {
  const auto [value, x] = placeLabel(text, style, alignment, bounds);
  // Copied, because the view may point into labelText_, which a later label overwrites.
  return {std::string(value), x};
}

float Canvas::LabelOriginX(std::string_view text, const TextStyle& style, gfx::Alignment alignment,
                           Rect bounds) {
  return placeLabel(text, style, alignment, bounds).second;
}

// ---- carets, selections and hits ----

float Canvas::TextCaret(std::string_view text, int64_t index, float size, float weight) {
  index = clampOffset(text, index);
  // Unlike a width, the engine's caret is taken as it is: 0 is a proper answer for a caret.
  if (engine_) return engine_->Caret(text, size, weight, index);
  return textmetrics::Caret(text, index, size, weight);
}

float Canvas::TextCaretStyle(std::string_view text, const TextStyle& style, int64_t index) {
  if (style.Mono) {
    index = clampOffset(text, index);
    // The caret stands after the cells of all the text before it.
    return monoWidth(text.substr(0, static_cast<size_t>(index)), style);
  }
  if (gfx::StyledTextEngine* styled = styledFor(style))
    return styled->CaretStyle(text, style.Size, style.Weight, true, clampOffset(text, index));
  return TextCaret(text, index, style.Size, style.Weight);
}

std::vector<gfx::TextSpan>& Canvas::TextSelection(std::vector<gfx::TextSpan>& buffer,
                                                  std::string_view text, int64_t from, int64_t to,
                                                  float size, float weight) {
  from = clampOffset(text, from);
  to = clampOffset(text, to);
  // Swapped after clamping, so a selection dragged backwards gives the same spans.
  if (from > to) std::swap(from, to);
  if (engine_) {
    spans_.clear();
    engine_->Selection(spans_, text, size, weight, from, to);
    // The spans are gathered in a reused member and then appended, so whatever the caller's buffer
    // held stays in front.
    buffer.insert(buffer.end(), spans_.begin(), spans_.end());
    return buffer;
  }
  referenceSpans_.clear();
  referenceSpans_.reserve(8);
  textmetrics::Selection(referenceSpans_, text, from, to, size, weight);
  for (const textmetrics::Span& s : referenceSpans_) buffer.push_back({s.X, s.Width});
  return buffer;
}

std::vector<gfx::TextSpan>& Canvas::TextSelectionStyle(std::vector<gfx::TextSpan>& buffer,
                                                       std::string_view text, int64_t from,
                                                       int64_t to, const TextStyle& style) {
  if (style.Mono) {
    from = clampOffset(text, from);
    to = clampOffset(text, to);
    if (from > to) std::swap(from, to);
    const auto lo = static_cast<size_t>(from), hi = static_cast<size_t>(to);
    // Cells run in text order, so one span is enough: the width before the range, then the width
    // of the range. An empty range still adds a span, of width 0.
    buffer.push_back(
        {monoWidth(text.substr(0, lo), style), monoWidth(text.substr(lo, hi - lo), style)});
    return buffer;
  }
  if (gfx::StyledTextEngine* styled = styledFor(style)) {
    from = clampOffset(text, from);
    to = clampOffset(text, to);
    if (from > to) std::swap(from, to);
    spans_.clear();
    styled->SelectionStyle(spans_, text, style.Size, style.Weight, true, from, to);
    buffer.insert(buffer.end(), spans_.begin(), spans_.end());
    return buffer;
  }
  return TextSelection(buffer, text, from, to, style.Size, style.Weight);
}

int64_t Canvas::TextOffsetAt(std::string_view text, float size, float weight, float x) {
  // The engine's answer may lie past the end or inside a code point, so it is clamped on the way
  // out.
  if (engine_) return clampOffset(text, engine_->OffsetAt(text, size, weight, x));
  return textmetrics::OffsetAt(text, size, weight, x);
}

int64_t Canvas::TextOffsetAtStyle(std::string_view text, const TextStyle& style, float x) {
  if (style.Mono) {
    const float cell = monoCell(style.MonoFace, style.Size).width;
    // Picks the text boundary whose cell position is nearest to x. With cells of 10, "ab中" has
    // boundaries at 0, 10, 20 and 40, so x = 31 gives offset 5, the end.
    return textmetrics::NearestBoundary(
        text,
        [&](int64_t i) {
          return static_cast<float>(monoTextCells(text.substr(0, static_cast<size_t>(i)))) * cell;
        },
        x);
  }
  if (gfx::StyledTextEngine* styled = styledFor(style))
    return clampOffset(text, styled->OffsetAtStyle(text, style.Size, style.Weight, true, x));
  return TextOffsetAt(text, style.Size, style.Weight, x);
}

}  // namespace nodra::gfx
