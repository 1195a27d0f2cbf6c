// Single-line text fields: the built-in text-entry look, the field's surface
// and its content (value or placeholder, selection, marked-text underline,
// caret with its blink, bullets for a concealed value, the horizontal scroll
// that keeps the caret in view) with the hit region that hands the field's
// text geometry to the native text overlay.
//
// The painters keep no state. What lasts between frames (the blink phase,
// the scroll offset) lives in the field and is reached through the
// snapshot's Blink and Scroll. Offsets are UTF-8 byte offsets into the
// snapshot's Value; sizes are logical pixels. A string_view returned here is
// valid until the next call of the same painter on this thread.
//
// Threading: user-interface thread, inside a paint pass.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "nodra/base/frame.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/interaction.h"
#include "nodra/gfx/text_style.h"
#include "nodra/gfx/theme.h"
#include "nodra/style/style.h"

namespace nodra::components {

// ---- The look ----

// The built-in look of a text entry or select trigger in a state: the
// Input border (Ring when focused, Danger when invalid, the warning colour
// when warned), no fill in a light theme and the Input colour at 30 % (50 %
// hovered) of its alpha in a dark one, halved when disabled, composited
// over an opaque background.
style::TextEntryLook textEntryRecipe(const gfx::Theme& theme, gfx::State state);
style::TextEntryLook TextEntryRecipe(const gfx::Theme& theme, gfx::State state);
// Shadow, then the fill and border: one bordered box over an opaque
// background, a fill and a separate outline over a translucent one.
void paintTextEntryLook(gfx::Canvas& canvas, const style::TextEntryLook& look,
                        float backgroundAlpha, gfx::Rect bounds);
void paintTextEntrySurface(gfx::Canvas& canvas, const gfx::Theme& theme, gfx::Rect bounds,
                           gfx::State state);

// ---- Painters ----

// Surface and content; a height of 0 or less is ControlHeight. Answers the
// bounds used (nothing drawn without a canvas or with an empty size).
gfx::Rect PaintInput(gfx::Canvas* canvas, gfx::Rect bounds, const gfx::Theme& theme,
                     const base::InputSnapshot& s);
// The content only: bounds is the whole field (its hit region), text the
// rectangle inside the insets where the text goes.
void PaintInputContent(gfx::Canvas* canvas, gfx::Rect bounds, gfx::Rect text,
                       const gfx::Theme& theme, const base::InputSnapshot& s);
// Whether a snapshot's field counts as focused on this canvas.
bool inputFocused(gfx::Canvas& canvas, const base::InputSnapshot& s);
void paintInputContent(gfx::Canvas& canvas, bool focused, gfx::Rect bounds, gfx::Rect text,
                       const gfx::Theme& theme, const base::InputSnapshot& s);

// The offsets a line paints with: the snapshot's, or their images in the
// bullets of a concealed value.
struct InputOffsets {
  int64_t Caret = 0, SelectionStart = 0, SelectionEnd = 0;
  int64_t CompositionStart = 0, CompositionEnd = 0;
  std::span<const text::Span> SelectionRanges;
};

// The text of a field (bullets when Secure) through inputPaintLine; answers
// the scroll offset used. showCaret is the caret flag after the blink.
float inputPaintText(gfx::Canvas& canvas, bool focused, bool showCaret, gfx::Rect text,
                     const gfx::Theme& theme, const base::InputSnapshot& s);
float inputPaintLine(gfx::Canvas& canvas, std::string_view shown, std::string_view placeholder,
                     bool focused, bool showCaret, const InputOffsets& at, gfx::Rect text,
                     const gfx::Theme& theme, const base::InputSnapshot& s);

// ---- Steps ----

// Self-painted: monospace or HideEditorText (the platform overlay never
// edits a monospace field).
inline bool inputSelfPainted(const base::InputSnapshot& s) {
  return s.Text.Mono || s.HideEditorText;
}

// The NaN-safe maximum: a NaN on either side gives the other.
inline float inputMax(float a, float b) {
  if (a != a) return b;
  if (b != b) return a;
  return a > b ? a : b;
}
// An offset clamped to [0, len] and moved back to the start of its UTF-8
// sequence.
int64_t inputBoundary(std::string_view text, int64_t offset);
// The smaller and larger of two offsets, each through inputBoundary.
std::pair<int64_t, int64_t> inputRange(std::string_view text, int64_t a, int64_t b);

// The fixed bullets of a concealed value: one per code point, at most 128
// (a prefix of one 384-byte string).
inline constexpr int64_t kMaxBullets = 128;
std::string_view inputMask(std::string_view value);
// n bullets (at most 128) of the one fixed string.
std::string_view bulletRun(int64_t n);
// A value offset in the bullets: min(code points before it, 128) × 3.
int64_t inputMaskOffset(std::string_view value, int64_t offset);

struct InputBand {
  float Top = 0, Height = 0;
};
// The selection and caret band: K = max(min(s + 10, h − 8), 0), centred.
InputBand inputLineBand(gfx::Rect text, float size);
// The label box: B = max(min(s + 6, h), 0), centred.
InputBand inputLineBox(gfx::Rect text, float size);
inline float inputCaretHeight(float size) { return size + 2; }
// The label's width for a box of left x and width w drawn from ox.
inline float inputLineFrame(float x, float w, float ox) { return inputMax(w, (x + w) - ox); }
// The scroll handed to the platform: 0 for 0 or less, else rounded.
float snapScrollText(float offset);

// The offset that keeps the caret (a byte offset of shown) in view, stored
// in the snapshot's Scroll; 0 (the stored one untouched) for a field that is
// not self-painted, without a Scroll, with the placeholder shown or no width.
float inputFollowScroll(gfx::Canvas& canvas, std::string_view shown, int64_t caret,
                        const gfx::TextStyle& style, float width, const base::InputSnapshot& s,
                        bool placeholderShown);
// The placeholder fitted into width: whole cells with "…" for monospace,
// one wrapped line (cut with "…") otherwise.
std::string_view inputFitPlaceholder(gfx::Canvas& canvas, std::string_view placeholder,
                                     const gfx::TextStyle& style, float width);

// Selection rectangles: four held in place before the list takes more. A
// painter keeps its own per thread, so the list keeps its room.
class InputSelections {
 public:
  void Clear() { n_ = 0, more_.clear(); }
  void Add(gfx::Rect r);
  size_t Size() const { return n_ + more_.size(); }
  gfx::Rect operator[](size_t i) const { return i < kFixed ? fixed_[i] : more_[i - kFixed]; }

 private:
  static constexpr size_t kFixed = 4;
  std::array<gfx::Rect, kFixed> fixed_{};
  size_t n_ = 0;
  std::vector<gfx::Rect> more_;
};
// Appends the rectangles of [start, end) of drawn placed at ox, cut to the
// text rectangle, in the band.
void inputTextRanges(gfx::Canvas& canvas, std::string_view drawn, const gfx::TextStyle& style,
                     int64_t start, int64_t end, float ox, gfx::Rect text, InputBand band,
                     InputSelections& out);
// Fills every rectangle in a colour.
void fillInputSelections(gfx::Canvas& canvas, const InputSelections& rects, gfx::Color colour);
// The selection fill and the selected text colour (Primary and
// PrimaryForeground when the theme's own have alpha 0), halved when disabled.
std::pair<gfx::Color, gfx::Color> selectionColors(const gfx::Theme& theme, bool disabled);

// Half the alpha when disabled.
inline gfx::Color dimmed(gfx::Color c, bool disabled) {
  if (disabled) c.Alpha *= 0.5f;
  return c;
}

}  // namespace nodra::components
