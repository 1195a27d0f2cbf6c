/*
 * Paints a single-line text field and records the hit region through which it is edited.
 * PaintInput draws the surface, then paintInputContent settles the caret and has inputPaintText
 * choose the text; a secure value becomes bullets there, with its offsets mapped to match.
 * inputPaintLine draws the selection, label, composition underline and caret inside one clip, and
 * returns the scroll offset, which goes back up the chain into the hit region. Offsets are bytes
 * of UTF-8, moved to code point starts before they are measured. Scratch buffers are thread_local,
 * so a view into one lasts only until a later call reuses it.
 */
#include "nodra/components/input.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "nodra/base/field.h"
#include "nodra/components/internal.h"
#include "nodra/gfx/wrap.h"
#include "support/utf.h"

namespace nodra::components {
namespace {

// 128 bullets (U+2022, three bytes each): every concealed value shows a
// prefix of this one string.
constexpr std::string_view kBulletString =
    "••••••••••••••••••••••••••••••••••••••••••••••••••••••••••••••••"
    "••••••••••••••••••••••••••••••••••••••••••••••••••••••••••••••••";
static_assert(kBulletString.size() == 3 * kMaxBullets);

// Code points of text before byte `end`, counted up to cap; each byte of an
// invalid sequence counts as one.
int64_t inputRunesBefore(std::string_view text, size_t end, int64_t cap) {
  int64_t n = 0;
  size_t at = 0;
  end = std::min(end, text.size());
  // A sequence cut by the end is decoded without its tail, so its bytes count as invalid ones.
  // Each step moves at least one byte, which ends the loop on bad input. For "aé", three bytes
  // long, the steps are 1 and 2 and the count is 2.
  while (at < end && n < cap) {
    at += std::max<size_t>(support::DecodeRune(text.substr(at, end - at)).size, 1);
    ++n;
  }
  return n;
}

}  // namespace

// ---- The look ----

style::TextEntryLook textEntryRecipe(const gfx::Theme& theme, gfx::State state) {
  gfx::Color border = theme.Input;
  gfx::Color fill;
  // A dark theme tints the field with a share of the Input colour's own alpha: 0.2 becomes 0.06,
  // or 0.1 while hovered and enabled. A light theme takes a fully clear fill, which shows the
  // background.
  if (style::IsDark(theme)) {
    fill = theme.Input;
    fill.Alpha = theme.Input.Alpha * (state.Hovered && !state.Disabled ? 0.5f : 0.3f);
  } else {
    fill = theme.Background;
    fill.Alpha = 0;
  }
  // The later test wins: an invalid field keeps the danger border while focused, and a warning
  // shows only if the field is not invalid. Dimming comes after, so it applies to whichever colour
  // was chosen.
  if (state.Focused && !state.Disabled) border = theme.Ring;
  if (state.Invalid) {
    border = theme.Danger;
  } else if (state.Warning) {
    border = theme.WarningColor();
  }
  border = dimmed(border, state.Disabled);
  fill = dimmed(fill, state.Disabled);
  // Over an opaque background the translucent colours are blended here, and paintTextEntryLook can
  // then draw border and fill in one call. It must be given the alpha of the same background, or
  // it takes the branch meant for unblended colours.
  if (theme.Background.Alpha >= 1) {
    border = border.Over(theme.Background);
    fill = fill.Over(theme.Background);
  }
  return {.Fill = fill,
          .Border = border,
          .BorderWidth = 1,
          .Radius = theme.Metrics.RadiusControl,
          .Shadow = gfx::ShadowLevel::kLevel1};
}

style::TextEntryLook TextEntryRecipe(const gfx::Theme& theme, gfx::State state) {
  return textEntryRecipe(theme, state);
}

void paintTextEntryLook(gfx::Canvas& canvas, const style::TextEntryLook& look,
                        float backgroundAlpha, gfx::Rect bounds) {
  canvas.ElevateFaded(look.Shadow, bounds, look.Radius, 1);
  if (backgroundAlpha < 1) {
    canvas.Rounded(bounds, look.Radius, look.Fill);
    canvas.RoundedOutline(bounds, look.Radius, look.BorderWidth, look.Border);
    return;
  }
  canvas.RoundedBorder(bounds, look.Radius, look.BorderWidth, look.Border, look.Fill);
}

void paintTextEntrySurface(gfx::Canvas& canvas, const gfx::Theme& theme, gfx::Rect bounds,
                           gfx::State state) {
  paintTextEntryLook(canvas, textEntryRecipe(theme, state), theme.Background.Alpha, bounds);
}

// ---- Steps ----

int64_t inputBoundary(std::string_view text, int64_t offset) {
  const auto len = static_cast<int64_t>(text.size());
  if (!(offset > 0)) return 0;
  if (offset >= len) return len;
  // At most three continuation bytes belong to one sequence.
  for (int i = 0; i < 3 && offset > 0 &&
                  (static_cast<unsigned char>(text[static_cast<size_t>(offset)]) & 0xC0) == 0x80;
       ++i) {
    // In "aé" (61 C3 A9) offset 2 is on a continuation byte and steps back to 1, where é starts.
    // In a run of stray continuation bytes it stops after three steps.
    --offset;
  }
  return offset;
}

// Orders a range given in either direction and moves both ends back to code point starts. In "aé",
// 3 and 1 give {1, 3}, while 1 and 2 fall together into {1, 1}, an empty range.
std::pair<int64_t, int64_t> inputRange(std::string_view text, int64_t a, int64_t b) {
  a = inputBoundary(text, a);
  b = inputBoundary(text, b);
  return {std::min(a, b), std::max(a, b)};
}

std::string_view bulletRun(int64_t n) {
  return kBulletString.substr(0, static_cast<size_t>(3 * std::clamp<int64_t>(n, 0, kMaxBullets)));
}

std::string_view inputMask(std::string_view value) {
  return bulletRun(inputRunesBefore(value, value.size(), kMaxBullets));
}

// Maps an offset in the value to one in its mask by counting the code points before it: offset 3
// in "aé" has two before it and becomes 6. Offsets beyond the first kMaxBullets code points land
// on the mask's end.
int64_t inputMaskOffset(std::string_view value, int64_t offset) {
  return 3 *
         inputRunesBefore(value, static_cast<size_t>(inputBoundary(value, offset)), kMaxBullets);
}

// The band for selection and caret keeps at least 4 clear above and below. Size 14 in a height of
// 36 gives min(24, 28) = 24, starting 6 down; a height under 8 gives 0.
InputBand inputLineBand(gfx::Rect text, float size) {
  const float k = inputMax(std::min(size + 10, text.Height - 8), 0);
  return {text.Y + (text.Height - k) / 2, k};
}

InputBand inputLineBox(gfx::Rect text, float size) {
  const float b = inputMax(std::min(size + 6, text.Height), 0);
  return {text.Y + (text.Height - b) / 2, b};
}

float snapScrollText(float offset) {
  if (!(offset > 0)) return 0;
  return std::trunc(offset + 0.5f);
}

float inputFollowScroll(gfx::Canvas& canvas, std::string_view shown, int64_t caret,
                        const gfx::TextStyle& style, float width, const base::InputSnapshot& s,
                        bool placeholderShown) {
  // In these cases the field's stored scroll is left as it was, not reset; 0 is only the answer
  // for this painting.
  if (!inputSelfPainted(s) || s.Scroll == nullptr || placeholderShown || !(width > 0)) return 0;
  const float total = s.Scroll->TextWidth(canvas, shown, style);
  // A text that fits the usable width (InputScroll::Follow's, one pixel
  // less than the view) scrolls to 0 wherever the caret is: it is measured
  // only for a text that may scroll.
  const float c = total <= std::max(width - 1, 1.0f)
                      ? 0
                      : canvas.TextCaretStyle(shown, style, inputBoundary(shown, caret));
  s.Scroll->Follow(c, total, width);
  return s.Scroll->offset;
}

std::string_view inputFitPlaceholder(gfx::Canvas& canvas, std::string_view placeholder,
                                     const gfx::TextStyle& style, float width) {
  if (style.Mono) {
    const float cell = canvas.MonoCellSize(style.MonoFace, style.Size).Width;
    if (!(cell > 0)) return placeholder;
    const auto n = static_cast<int64_t>(width / cell);
    // Counting to n + 1 is enough to learn whether the text is too long. With a width of 100 and
    // cells of 8, n is 12: a longer text keeps 11 code points and the ellipsis takes the twelfth
    // cell.
    if (inputRunesBefore(placeholder, placeholder.size(), n + 1) <= n) return placeholder;
    if (n <= 0) return {};
    static thread_local std::string cut;
    size_t at = 0;
    for (int64_t i = 0; i < n - 1; ++i) {
      at += std::max<size_t>(support::DecodeRune(placeholder.substr(at)).size, 1);
    }
    cut.assign(placeholder.substr(0, at));
    cut.append("…");
    return cut;
  }
  static thread_local std::vector<gfx::TextRow> rows;
  static thread_local gfx::EllipsisCache cache;
  rows.clear();
  const gfx::TextStyle plain{.Size = style.Size, .Weight = style.Weight};
  canvas.WrapRowsStyle(rows, placeholder, 1, &cache, width, plain);
  if (rows.size() != 1) return placeholder;
  const gfx::TextRow r = rows[0];
  // A negative start marks a row whose text is not a slice of the placeholder. It is read from the
  // cache, which a later call on this thread may overwrite.
  if (r.Start < 0) return cache.result;
  return placeholder.substr(static_cast<size_t>(r.Start), static_cast<size_t>(r.End - r.Start));
}

void InputSelections::Add(gfx::Rect r) {
  if (n_ < kFixed && more_.empty()) {
    fixed_[n_++] = r;
    return;
  }
  more_.push_back(r);
}

void inputTextRanges(gfx::Canvas& canvas, std::string_view drawn, const gfx::TextStyle& style,
                     int64_t start, int64_t end, float ox, gfx::Rect text, InputBand band,
                     InputSelections& out) {
  static thread_local std::vector<gfx::TextSpan> spans;
  spans.clear();
  canvas.TextSelectionStyle(spans, drawn, start, end, style);
  const float right = text.X + text.Width;
  for (const gfx::TextSpan& span : spans) {
    // Spans are measured from the start of the line, and ox places them on the canvas. With text.X
    // at 10, a span at 4 that is 20 wide becomes 14 wide at 10. One wholly outside ends with a
    // width of 0 but is still added, so readers must allow for it.
    float x = span.X + ox, w = span.Width;
    if (text.X > x) {
      w -= text.X - x;
      x = text.X;
    }
    x = std::min(x, right);
    w = inputMax(std::min(w, right - x), 0);
    out.Add({x, band.Top, w, band.Height});
  }
}

void fillInputSelections(gfx::Canvas& canvas, const InputSelections& rects, gfx::Color colour) {
  for (size_t i = 0; i < rects.Size(); ++i) canvas.Fill(rects[i], colour);
}

std::pair<gfx::Color, gfx::Color> selectionColors(const gfx::Theme& theme, bool disabled) {
  const gfx::Color fill = theme.Selection.Alpha == 0 ? theme.Primary : theme.Selection;
  const gfx::Color text =
      theme.SelectionForeground.Alpha == 0 ? theme.PrimaryForeground : theme.SelectionForeground;
  return {dimmed(fill, disabled), dimmed(text, disabled)};
}

// ---- Painters ----

gfx::Rect PaintInput(gfx::Canvas* canvas, gfx::Rect bounds, const gfx::Theme& theme,
                     const base::InputSnapshot& s) {
  // Only the height has a default. The bounds are returned even when nothing is painted, so the
  // caller learns the height that was chosen.
  if (bounds.Height <= 0) bounds.Height = theme.Metrics.ControlHeight;
  if (canvas == nullptr || !(bounds.Width > 0) || !(bounds.Height > 0)) return bounds;
  const bool focused = inputFocused(*canvas, s);
  paintTextEntrySurface(
      *canvas, theme, bounds,
      {.Focused = focused, .Disabled = s.Disabled, .Invalid = s.Invalid, .Warning = s.Warning});
  const float inset = theme.Metrics.TextInsetX();
  const gfx::Rect text{bounds.X + inset, bounds.Y, inputMax(bounds.Width - 2 * inset, 0),
                       bounds.Height};
  paintInputContent(*canvas, focused, bounds, text, theme, s);
  return bounds;
}

bool inputFocused(gfx::Canvas& canvas, const base::InputSnapshot& s) {
  // The field's own state (StateOf): its painting may be taken again while
  // the field stays focused or unfocused. A focused one's caret blinks
  // (Canvas::Blink, which a repeat checks and asks the next change of
  // again); the scroll that keeps the caret in view is the field's own,
  // left by the painting as a repeat finds it.
  return s.Focused || (!s.ID.IsZero() && canvas.StateOf(s.ID).Focused);
}

void PaintInputContent(gfx::Canvas* canvas, gfx::Rect bounds, gfx::Rect text,
                       const gfx::Theme& theme, const base::InputSnapshot& s) {
  if (canvas == nullptr || !(bounds.Width > 0) || !(bounds.Height > 0)) return;
  paintInputContent(*canvas, inputFocused(*canvas, s), bounds, text, theme, s);
}

void paintInputContent(gfx::Canvas& canvas, bool focused, gfx::Rect bounds, gfx::Rect text,
                       const gfx::Theme& theme, const base::InputSnapshot& s) {
  const gfx::Alignment alignment =
      s.Alignment == gfx::Alignment::kLeft ? gfx::Alignment::kStart : s.Alignment;
  const gfx::TextStyle style = s.Text.TextStyle(theme);
  const bool self = inputSelfPainted(s);
  // When the platform's editor draws the text, the line is not painted here and the offset stays
  // 0. A mono field is never left to it.
  const bool platform = s.PlatformEditing && !s.HideEditorText && !s.Text.Mono;
  bool showCaret = s.ShowCaret;
  // A mono field ignores ShowCaret and decides from focus and editability. The blink is asked
  // last, only for a caret that would otherwise show.
  if (s.Text.Mono) showCaret = focused && !s.ReadOnly && !s.Disabled;
  if (self && focused && showCaret && s.Blink != nullptr) showCaret = s.Blink->Lit(canvas, s.Caret);
  float offset = 0;
  if (!platform && text.Width > 0 && text.Height > 0) {
    offset = inputPaintText(canvas, focused, showCaret, text, theme, s);
  }
  if (s.ID.IsZero()) return;
  // Every flag and text of the region fits the brief: the value and hint
  // are passed as views, not copied into a scratch.
  using B = gfx::HitBrief;
  gfx::HitBrief brief{.Role = gfx::Role::kTextField, .Cursor = gfx::PointerCursor::kText};
  brief.Set(B::kDisabled, s.Disabled);
  brief.Set(B::kReadOnly, s.ReadOnly);
  brief.Set(B::kInvalid, s.Invalid);
  brief.Set(B::kSecure, s.Secure);
  brief.Set(B::kNavigationKeys, s.NavigationKeys);
  brief.Set(B::kHideNativeOverlays, self);
  const InputBand box = inputLineBox(text, style.Size);
  const gfx::HitText geometry{.Bounds = {text.X, box.Top, text.Width, box.Height},
                              .Size = style.Size,
                              .Weight = style.Weight,
                              .Color = self ? gfx::Color{} : style.Color,
                              .Alignment = alignment,
                              .Scroll = snapScrollText(offset)};
  canvas.HitWithText(s.ID, bounds, s.Label, brief, geometry, s.Hint, s.Value);
}

float inputPaintText(gfx::Canvas& canvas, bool focused, bool showCaret, gfx::Rect text,
                     const gfx::Theme& theme, const base::InputSnapshot& s) {
  std::string_view shown = s.DisplayValue.empty() ? s.Value : s.DisplayValue;
  InputOffsets at{.Caret = s.Caret,
                  .SelectionStart = s.SelectionStart,
                  .SelectionEnd = s.SelectionEnd,
                  .CompositionStart = s.CompositionStart,
                  .CompositionEnd = s.CompositionEnd,
                  .SelectionRanges = s.SelectionRanges};
  if (s.Secure) {
    // The mask replaces even a DisplayValue, and each offset must move with it, as a bullet takes
    // three bytes whatever the character took.
    shown = inputMask(s.Value);
    at.Caret = inputMaskOffset(s.Value, s.Caret);
    at.SelectionStart = inputMaskOffset(s.Value, s.SelectionStart);
    at.SelectionEnd = inputMaskOffset(s.Value, s.SelectionEnd);
    at.CompositionStart = inputMaskOffset(s.Value, s.CompositionStart);
    at.CompositionEnd = inputMaskOffset(s.Value, s.CompositionEnd);
    at.SelectionRanges = {};  // only the primary selection shows
  }
  return inputPaintLine(canvas, shown, s.Placeholder, focused, showCaret, at, text, theme, s);
}

float inputPaintLine(gfx::Canvas& canvas, std::string_view shown, std::string_view placeholder,
                     bool focused, bool showCaret, const InputOffsets& at, gfx::Rect text,
                     const gfx::Theme& theme, const base::InputSnapshot& s) {
  const gfx::TextStyle style = s.Text.TextStyle(theme);
  const bool placeholderShown = s.Value.empty() && s.DisplayValue.empty();
  std::string_view drawn = shown;
  gfx::TextStyle label = style;
  if (shown.empty()) {
    drawn = inputFitPlaceholder(canvas, placeholder, style, text.Width);
    label.Color = theme.MutedForeground;
  }
  label.Color = dimmed(label.Color, s.Disabled);

  canvas.Clip(text);
  const InputBand band = inputLineBand(text, style.Size);
  const float offset =
      inputFollowScroll(canvas, shown, at.Caret, style, text.Width, s, placeholderShown);
  const gfx::Alignment alignment =
      s.Alignment == gfx::Alignment::kLeft ? gfx::Alignment::kStart : s.Alignment;
  const float ox = canvas.LabelOriginX(drawn, style, alignment,
                                       {text.X - offset, text.Y, text.Width, text.Height});

  // A line without a selection or a composition (every field but the one
  // being edited, mostly) skips their marks: an empty range marks nothing.
  const bool selecting = !at.SelectionRanges.empty() || at.SelectionStart != at.SelectionEnd;
  const bool composing = at.CompositionStart != at.CompositionEnd;
  // These are cleared only in the branch below, so between calls they hold an earlier field's
  // rectangles. Reading the selections further down is right only because a selection implies that
  // the branch ran.
  static thread_local InputSelections selections, marked;
  gfx::Color selectionText;
  if (selecting || composing) [[unlikely]] {
    selections.Clear();
    marked.Clear();
    const auto collect = [&](int64_t a, int64_t b, InputSelections& out) {
      const auto [from, to] = inputRange(drawn, a, b);
      if (from < to && !placeholderShown) {
        inputTextRanges(canvas, drawn, style, from, to, ox, text, band, out);
      }
    };
    if (!at.SelectionRanges.empty()) {
      for (const text::Span& r : at.SelectionRanges) collect(r.Start, r.End, selections);
    } else {
      collect(at.SelectionStart, at.SelectionEnd, selections);
    }
    const auto [selectionFill, selectedText] = selectionColors(theme, s.Disabled);
    selectionText = selectedText;
    fillInputSelections(canvas, selections, selectionFill);

    collect(at.CompositionStart, at.CompositionEnd, marked);
    const gfx::Color underline = dimmed(style.Color, s.Disabled);
    for (size_t i = 0; i < marked.Size(); ++i) {
      const gfx::Rect r = marked[i];
      canvas.Fill({r.X, band.Top + band.Height - 1, r.Width, 1}, underline);
    }
  }

  const InputBand box = inputLineBox(text, style.Size);
  const gfx::Rect labelBox{ox, box.Top, inputLineFrame(text.X, text.Width, ox), box.Height};
  // The origin already includes the alignment and the scroll, so the label is drawn from the left;
  // aligning it again would move it twice.
  canvas.LabelAligned(drawn, label, gfx::Alignment::kLeft, labelBox);
  if (selecting) [[unlikely]] {
    gfx::TextStyle selected = style;
    selected.Color = selectionText;
    // The whole line is drawn again in the selected colour through a clip on each rectangle,
    // rather than the selected piece alone, so the glyphs fall where the first drawing put them.
    for (size_t i = 0; i < selections.Size(); ++i) {
      if (!(selections[i].Width > 0)) continue;
      canvas.Clip(selections[i]);
      canvas.LabelAligned(drawn, selected, gfx::Alignment::kLeft, labelBox);
      canvas.Unclip();
    }
  }

  if (focused && showCaret && !s.Disabled) {
    const int64_t p = inputBoundary(drawn, at.Caret);
    const float x = ox + canvas.TextCaretStyle(drawn, style, p);
    // The caret is centred in the band: one 18 high in a band of 24 starts 3 below its top.
    const float h = std::min(inputCaretHeight(style.Size), band.Height);
    canvas.Fill({x, band.Top + (band.Height - h) / 2, 1, h}, style.Color);
  }
  // Closes the clip opened on the text rectangle; a return added in between would leave it in
  // force for whatever is painted next.
  canvas.Unclip();
  return offset;
}

}  // namespace nodra::components
