/*
 * Sizes, lays out and paints a text field with optional slots around it: one above, one below and
 * one at each side of the text. Inline slots take their width first and the control gets what they
 * leave; block slots have a fixed height. PaintInputGroup works out the rectangles, paints the
 * surface, the slots and then the text on top, and last records the control's hit region.
 * Measuring and painting both go through inputGroupContentSize, so a change to a padding or gap
 * must be made on both sides.
 */
#include "nodra/components/inputgroup.h"

#include <algorithm>

#include "nodra/base/field.h"
#include "nodra/components/button.h"
#include "nodra/components/components.h"
#include "nodra/components/input.h"
#include "nodra/components/internal.h"
#include "nodra/components/marks.h"
#include "nodra/components/textarea.h"
#include "nodra/style/style.h"

namespace nodra::components {
namespace {

// Fixed heights, added up in PaintInputGroup: a multiline group with both block slots is at least
// 64 + 32 + 32 = 128 high.
constexpr float kBlockSlotHeight = 32;
constexpr float kMultilineRow = 64;
// Measuring and painting share this weight; with two different ones a label would no longer fit
// the width reserved for it.
constexpr float kSlotWeight = 0.15f;

float groupTextWidth(gfx::Canvas* canvas, std::string_view text, float size) {
  return LabelWidth(canvas, text, size, kSlotWeight);
}

// The outer inset of an inline slot of a kind.
float slotInset(uint8_t kind) {
  // Kind 3, and a button that is not square, already count padding in their content width, so they
  // sit nearer the edge than bare text or an icon.
  switch (kind) {
    case 2:
      return 5;
    case 3:
      return 7;
    default:
      return 9;
  }
}

style::Size buttonSizeOf(uint8_t size) {
  switch (size) {
    case 1:
      return style::Size::kSmall;
    case 2:
      return style::Size::kSquareExtraSmall;
    case 3:
      return style::Size::kSquareSmall;
    default:
      return style::Size::kExtraSmall;
  }
}

float slotIconSize(const base::InputGroupSlot& slot) { return slot.ButtonSize == 0 ? 14 : 16; }

gfx::TextStyle slotText(float size, gfx::Color colour) {
  return {.Size = size, .Weight = kSlotWeight, .Color = colour};
}

}  // namespace

// The height stays 2 below the available one, leaving a pixel above and below: size 3 with a
// ControlHeight of 32 in a row of 32 gives 30. A square button shrinks in both directions
// together.
gfx::Size inputGroupButtonSize(gfx::Canvas* canvas, const gfx::Theme& theme,
                               const base::InputGroupSlot& slot, float available) {
  const gfx::Metrics& m = theme.Metrics;
  const style::ButtonBox box = style::ButtonGeometry(buttonSizeOf(slot.ButtonSize), m);
  const float geometry = slot.ButtonSize == 3 ? m.ControlHeight : box.Height;
  const float h = std::min(geometry, inputMax(available - 2, 0));
  if (box.Square) return {h, h};
  // Padding is 10 a side for size 1 and 6 for the others. Size 1 with an icon and a text 40 wide
  // comes to 20 + 40 + 16 + 4 = 80.
  float w = slot.ButtonSize == 1 ? 2 * 10 : 2 * 6;
  const bool text = !slot.Text.empty(), icon = HasIcon(slot.Icon);
  if (text) w += groupTextWidth(canvas, slot.Text, m.FontSizeM);
  if (icon) w += slotIconSize(slot);
  if (icon && text) w += 4;
  return {w, h};
}

// The natural size, before inputGroupPaintSlot cuts the width to the slot. Only a button looks at
// available; the other heights are fixed or follow the font size.
gfx::Size inputGroupContentSize(gfx::Canvas* canvas, const gfx::Theme& theme,
                                const base::InputGroupSlot& slot, float available) {
  const gfx::Metrics& m = theme.Metrics;
  switch (inputGroupKind(slot)) {
    case 0:
      return {};
    case 2:
      return inputGroupButtonSize(canvas, theme, slot, available);
    case 3:
      return {groupTextWidth(canvas, slot.Text, m.FontSizeS) + 12, 20};
    case 4:
    case 5:
      return {16, 16};
    default:
      return {groupTextWidth(canvas, slot.Text, m.FontSizeM), m.FontSizeM + 7};
  }
}

// A Width above 0 replaces the measured one and already includes the outer inset. An empty slot
// answers 0 whatever its Width says.
float inputGroupInlineWidth(gfx::Canvas* canvas, const gfx::Theme& theme,
                            const base::InputGroupSlot& slot, float height) {
  const uint8_t kind = inputGroupKind(slot);
  if (kind == 0) return 0;
  if (slot.Width > 0) return slot.Width;
  return inputGroupContentSize(canvas, theme, slot, height).Width + slotInset(kind);
}

gfx::Rect inputGroupContent(const gfx::Theme& theme, bool multiline, bool hasStart, bool hasEnd,
                            gfx::Rect control) {
  const float inset = theme.Metrics.TextInsetX();
  // A side next to a slot needs only a gap of 6, since the slot already keeps the text off the
  // border.
  const float left = hasStart ? 6 : inset, right = hasEnd ? 6 : inset;
  gfx::Rect r{control.X + left, control.Y, inputMax(control.Width - left - right, 0),
              control.Height};
  // 8 above and 8 below the rows: a control 64 high leaves 48 for them.
  if (multiline) {
    r.Y += 8;
    r.Height = inputMax(control.Height - 16, 0);
  }
  return r;
}

// The slots keep their widths when bounds is narrow; only the content gives way, down to 0. With
// bounds 300 wide and slots of 30 and 50, the control is 220 wide and the content 208, starting at
// 36.
InputAddonsRects InputAddonsLayout(gfx::Canvas* canvas, gfx::Rect bounds, const gfx::Theme& theme,
                                   const base::InputGroupSlot& start,
                                   const base::InputGroupSlot& end) {
  const float w1 = inputGroupInlineWidth(canvas, theme, start, bounds.Height);
  const float w2 = inputGroupInlineWidth(canvas, theme, end, bounds.Height);
  const gfx::Rect control{bounds.X + w1, bounds.Y, inputMax(bounds.Width - w1 - w2, 0),
                          bounds.Height};
  return {.Start = {bounds.X, bounds.Y, w1, bounds.Height},
          .End = {bounds.X + bounds.Width - w2, bounds.Y, w2, bounds.Height},
          .Content = inputGroupContent(theme, false, inputGroupKind(start) != 0,
                                       inputGroupKind(end) != 0, control)};
}

void inputGroupPaintButton(gfx::Canvas& canvas, const gfx::Theme& theme,
                           const base::InputGroupSlot& slot, bool disabled, gfx::Rect rect) {
  // A button without an ID is painted but shows no hover or focus and records no hit region.
  const bool interactive = !disabled && !slot.ID.IsZero();
  const float radius = theme.Metrics.RadiusItem();
  gfx::Color colour = theme.MutedForeground;
  if (interactive) {
    // Painted before the accent fill, which therefore lies on top of it.
    if (canvas.FocusVisible() == slot.ID) {
      canvas.Rounded(detail::Grown(rect, 2), radius + 2, detail::HalfAlpha(theme.Ring));
    }
    if (canvas.Hovered() == slot.ID || canvas.Pressed() == slot.ID) {
      canvas.Rounded(rect, radius, theme.Accent);
      colour = theme.Foreground;
    }
  }
  colour = dimmed(colour, disabled);
  const float u = slotIconSize(slot);
  const bool icon = HasIcon(slot.Icon), text = !slot.Text.empty();
  const gfx::TextStyle style = slotText(theme.Metrics.FontSizeM, colour);
  if (icon && text) {
    const float tw = canvas.TextWidthWeight(slot.Text, style.Size, style.Weight);
    // Centres icon, gap and text as one group. In a box 80 wide with an icon of 16 and a text of
    // 40 this starts at (80 − 16 − 4 − 40) / 2 = 10, the padding counted in inputGroupButtonSize.
    const float ix = rect.X + (rect.Width - u - 4 - tw) / 2;
    canvas.DrawIconTransformed(slot.Icon, {ix, rect.Y + (rect.Height - u) / 2, u, u}, colour,
                               slot.IconTransform);
    const float tx = ix + u + 4;
    canvas.LabelAligned(slot.Text, style, gfx::Alignment::kStart,
                        {tx, rect.Y, rect.X + rect.Width - tx, rect.Height});
  } else if (icon) {
    // A lone icon shrinks to the shorter side, so it stays square and inside a button that was cut
    // down.
    const float side = std::min({u, rect.Width, rect.Height});
    canvas.DrawIconTransformed(
        slot.Icon,
        {rect.X + (rect.Width - side) / 2, rect.Y + (rect.Height - side) / 2, side, side}, colour,
        slot.IconTransform);
  } else if (text) {
    canvas.LabelAligned(slot.Text, style, gfx::Alignment::kCenter, rect);
  }
  if (slot.ID.IsZero()) return;
  gfx::HitOptions& o = detail::HitScratch();
  o.Role = gfx::Role::kButton;
  o.Hint.assign(slot.Hint);
  // A disabled button still records its region, marked as disabled.
  o.Disabled = disabled;
  canvas.HitWithOptions(slot.ID, rect, slot.Label.empty() ? slot.Text : slot.Label, o);
}

void inputGroupPaintSlot(gfx::Canvas& canvas, const gfx::Theme& theme,
                         const base::InputGroupSlot& slot, bool block, bool startSide,
                         bool groupDisabled, gfx::Rect rect) {
  const uint8_t kind = inputGroupKind(slot);
  // Written as negated comparisons so that a NaN size is turned away as well.
  if (kind == 0 || !(rect.Width > 0) || !(rect.Height > 0)) return;
  const bool disabled = groupDisabled || slot.Disabled;
  const gfx::Rect& r = rect;
  if (slot.Separated) {
    // On the slot's own edge: its bottom for a block slot, its right for an
    // inline one, whichever side of the text it is on.
    if (block) {
      canvas.Fill({r.X + 1, r.Y + r.Height - 1, inputMax(r.Width - 2, 0), 1}, theme.Border);
    } else {
      canvas.Fill({r.X + r.Width - 1, r.Y + 6, 1, inputMax(r.Height - 12, 0)}, theme.Border);
    }
  }
  float x = r.X, span = r.Width;
  if (block) {
    const float inset = theme.Metrics.TextInsetX();
    x += inset;
    span -= 2 * inset;
  } else {
    // The inset lies on the outer side: a start slot moves its content right, an end slot only
    // gives up room at its right.
    const float inset = slotInset(kind);
    if (startSide) x += inset;
    span -= inset;
  }
  const gfx::Size size = inputGroupContentSize(&canvas, theme, slot, r.Height);
  const float l = std::min(size.Width, inputMax(span, 0));
  // Takes effect when Width sets the slot's size, as a measured slot has no room to spare. An end
  // slot 60 wide with text of 41 has a span of 60 − 9 = 51, so the text starts 5 in. Block slots
  // stay at the left inset.
  if (!block) x += (span - l) / 2;
  const gfx::Rect box{x, r.Y + (r.Height - size.Height) / 2, l, size.Height};
  const gfx::Color colour = dimmed(theme.MutedForeground, disabled);
  switch (kind) {
    case 2:
      inputGroupPaintButton(canvas, theme, slot, disabled, box);
      break;
    case 3:
      canvas.Rounded(box, theme.Metrics.RadiusItem(), dimmed(theme.Muted, disabled));
      canvas.LabelAligned(slot.Text, slotText(theme.Metrics.FontSizeS, colour),
                          gfx::Alignment::kCenter, box);
      break;
    case 4:
      canvas.DrawIconTransformed(slot.Icon, box, colour, slot.IconTransform);
      break;
    case 5: {
      // PaintSpinner is given no colour, so the slot's muted or dimmed one travels as the
      // Foreground of a copied theme.
      gfx::Theme tinted = theme;
      tinted.Foreground = colour;
      PaintSpinner(&canvas, slot.Phase, box, tinted);
      break;
    }
    default:
      // The box is 3 wider than the text on both sides, which leaves its centre where it was.
      canvas.LabelAligned(slot.Text, slotText(theme.Metrics.FontSizeM, colour),
                          gfx::Alignment::kCenter, {x - 3, r.Y, l + 6, r.Height});
      break;
  }
}

void PaintInputAddon(gfx::Canvas& canvas, const gfx::Theme& theme, const base::InputGroupSlot& slot,
                     gfx::Rect rect, bool startSide, bool groupDisabled) {
  inputGroupPaintSlot(canvas, theme, slot, false, startSide, groupDisabled, rect);
}

// Copies the group's fields into the snapshot of the matching painter and answers the scroll
// offset used, 0 for multiline text.
float inputGroupPaintControl(gfx::Canvas& canvas, const gfx::Theme& theme, bool focused,
                             gfx::Rect text, const base::InputGroupSnapshot& s) {
  if (s.Multiline) {
    // Kept per thread so the strings can reuse their room. Values of the last group painted stay
    // in it, so a field that can differ between groups must be assigned on every call.
    static thread_local base::TextareaSnapshot t;
    // A concealed value ignores DisplayValue here; otherwise DisplayValue wins unless it is empty.
    t.Value.assign(s.Secure || s.DisplayValue.empty() ? s.Value : s.DisplayValue);
    t.Placeholder.assign(s.Placeholder);
    t.Disabled = s.Disabled;
    t.Secure = s.Secure;
    t.ShowCaret = s.ShowCaret;
    t.Caret = s.Caret;
    t.SelectionStart = s.SelectionStart;
    t.SelectionEnd = s.SelectionEnd;
    t.CompositionStart = s.CompositionStart;
    t.CompositionEnd = s.CompositionEnd;
    t.Blink = s.Blink;
    t.Layout = nullptr;
    textareaPaintRows(canvas, t.Value, t.Placeholder, focused, text, theme, t);
    return 0;
  }
  static thread_local base::InputSnapshot i;
  i.Value.assign(s.Value);
  i.DisplayValue.assign(s.DisplayValue);
  i.Placeholder.assign(s.Placeholder);
  i.Disabled = s.Disabled;
  i.Secure = s.Secure;
  i.Caret = s.Caret;
  i.SelectionStart = s.SelectionStart;
  i.SelectionEnd = s.SelectionEnd;
  i.CompositionStart = s.CompositionStart;
  i.CompositionEnd = s.CompositionEnd;
  i.HideEditorText = s.HideEditorText;
  i.Scroll = s.Scroll;
  i.Alignment = gfx::Alignment::kLeft;
  // Default text is not monospace, so inputFollowScroll scrolls only when HideEditorText is set.
  i.Text = {};
  bool showCaret = s.ShowCaret;
  // inputPaintText expects the flag after the blink, so the phase is applied here; the multiline
  // branch hands Blink on instead. Without a Blink the caret stays steady.
  if (showCaret && focused && s.Blink != nullptr) showCaret = s.Blink->Lit(canvas, s.Caret);
  i.ShowCaret = showCaret;
  return inputPaintText(canvas, focused, showCaret, text, theme, i);
}

InputGroupRects PaintInputGroup(gfx::Canvas* canvas, gfx::Rect bounds, const gfx::Theme& theme,
                                const base::InputGroupSnapshot& s) {
  const gfx::Metrics& m = theme.Metrics;
  const float e = inputGroupKind(s.BlockStart) != 0 ? kBlockSlotHeight : 0;
  const float f = inputGroupKind(s.BlockEnd) != 0 ? kBlockSlotHeight : 0;
  // A single-line group with one block slot and a ControlHeight of 32 is at least 64 high. Height
  // beyond the minimum goes to the control row, and a NaN height becomes the minimum.
  bounds.Height = inputMax(bounds.Height, (s.Multiline ? kMultilineRow : m.ControlHeight) + e + f);
  InputGroupRects out{.Bounds = bounds};
  // Without a canvas the answer still holds the raised height in Bounds, while the other
  // rectangles keep their defaults.
  if (canvas == nullptr || !(bounds.Width > 0) || !(bounds.Height > 0)) return out;
  const float x = bounds.X, y = bounds.Y, w = bounds.Width, h = bounds.Height;
  const float r = h - e - f;
  const float w1 = inputGroupInlineWidth(canvas, theme, s.InlineStart, r);
  const float w2 = inputGroupInlineWidth(canvas, theme, s.InlineEnd, r);
  out.BlockStart = {x, y, w, e};
  out.BlockEnd = {x, y + h - f, w, f};
  out.InlineStart = {x, y + e, w1, r};
  out.InlineEnd = {x + w - w2, y + e, w2, r};
  out.Control = {x + w1, y + e, inputMax(w - w1 - w2, 0), r};

  // A disabled group never counts as focused, so it gets neither the focused border nor a blinking
  // caret.
  const bool focused = !s.Disabled && detail::fieldFocused(*canvas, s);
  paintTextEntrySurface(
      *canvas, theme, bounds,
      {.Focused = focused, .Disabled = s.Disabled, .Invalid = s.Invalid, .Warning = s.Warning});
  inputGroupPaintSlot(*canvas, theme, s.BlockStart, true, true, s.Disabled, out.BlockStart);
  inputGroupPaintSlot(*canvas, theme, s.BlockEnd, true, false, s.Disabled, out.BlockEnd);
  inputGroupPaintSlot(*canvas, theme, s.InlineStart, false, true, s.Disabled, out.InlineStart);
  inputGroupPaintSlot(*canvas, theme, s.InlineEnd, false, false, s.Disabled, out.InlineEnd);

  const gfx::Rect text = inputGroupContent(theme, s.Multiline, inputGroupKind(s.InlineStart) != 0,
                                           inputGroupKind(s.InlineEnd) != 0, out.Control);
  float offset = 0;
  // While the platform edits the field and HideEditorText is off, the text is left to the overlay
  // and the offset stays 0; the region below is recorded all the same.
  if ((!s.NativeEditing || s.HideEditorText) && text.Width > 0 && text.Height > 0) {
    offset = inputGroupPaintControl(*canvas, theme, focused, text, s);
  }
  if (s.ID.IsZero() || !(out.Control.Width > 0)) return out;
  gfx::HitOptions& o = detail::textFieldHit(s);
  o.Multiline = s.Multiline;
  o.NavigationKeys = s.NavigationKeys;
  o.TextBounds = text;
  // A single line hands over its centred label box instead of the full row: at size 14 in a row of
  // 32 that is 20 high, 6 from the top.
  if (!s.Multiline) {
    const InputBand box = inputLineBox(text, m.FontSizeM);
    o.TextBounds = {text.X, box.Top, text.Width, box.Height};
  }
  o.TextSize = m.FontSizeM;
  // With HideEditorText the text was painted above, so the overlay gets an empty colour in place
  // of Foreground.
  o.TextColor = s.HideEditorText ? gfx::Color{} : theme.Foreground;
  o.HideNativeOverlays = s.HideEditorText;
  o.TextScroll = snapScrollText(offset);
  // The region covers the control alone, so the slots' buttons keep their own.
  canvas->HitWithOptions(s.ID, out.Control, s.Label, o);
  return out;
}

}  // namespace nodra::components
