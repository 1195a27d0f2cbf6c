/*
 * Paints a button in layers: shadow, ring, fill and border, then icon or spinner and label.
 * Button::paint drives the whole path: it takes the box from geometry(), gets a look from the
 * recipe, passes both on to the surface and content painters, and records a hit region carrying
 * the hint the content painter returned. The label is measured at most once on that path, because
 * its width travels through ButtonContent into paintButtonLabel.
 */
#include "nodra/components/button.h"

#include <algorithm>

#include "nodra/components/internal.h"
#include "nodra/gfx/hit.h"

namespace nodra::components {
style::ButtonLook ButtonRecipe(const gfx::Theme& theme, style::Variant variant, gfx::State state) {
  return style::buttonRecipe(theme, variant, state);
}

void paintBorderedWidth(gfx::Canvas& canvas, gfx::Rect rect, float radius, float width,
                        gfx::Color border, gfx::Color fill, const gfx::Theme& theme) {
  // Over an opaque background the final colours can be worked out in advance, so the border does
  // not show through a translucent fill. Here they cannot, so both keep their alpha and are laid
  // down separately.
  if (theme.Background.Alpha < 1) {
    canvas.Rounded(rect, radius, fill);
    canvas.RoundedOutline(rect, radius, width, border);
    return;
  }
  canvas.RoundedBorder(rect, radius, width, border.Over(theme.Background),
                       fill.Over(theme.Background));
}

void PaintButtonSurface(gfx::Canvas* canvas, gfx::Rect rect, const gfx::Theme& theme,
                        const style::ButtonLook& look) {
  if (canvas == nullptr || rect.Width <= 0 || rect.Height <= 0) return;
  if (look.Shadow != gfx::ShadowLevel::kNone) canvas->Elevate(look.Shadow, rect, look.Radius);
  // The ring goes down before the fill, which then covers its inner part. A solid halo is
  // therefore used only under an opaque fill; under a translucent one it would show through, so an
  // outline is drawn.
  if (look.RingWidth > 0) {
    const gfx::Rect ring = detail::Grown(rect, look.RingWidth);
    if (look.RingOutline) {
      canvas->RoundedOutline(ring, look.RingRadius, 2, look.Ring);
    } else if (look.Filled && look.Background.Alpha >= 1) {
      canvas->Rounded(ring, look.RingRadius, look.Ring);
    } else {
      canvas->RoundedOutline(ring, look.RingRadius, look.RingWidth, look.Ring);
    }
  }
  if (look.Filled && look.Bordered) {
    paintBorderedWidth(*canvas, rect, look.Radius, 1, look.Border, look.Background, theme);
  } else if (look.Filled) {
    canvas->Rounded(rect, look.Radius, look.Background);
  }
}

void paintButtonLabel(gfx::Canvas& canvas, std::string_view text, gfx::Rect rect, float size,
                      float weight, gfx::Color colour, bool underline, float width) {
  if (text.empty()) return;
  if (width < 0) width = canvas.TextWidthWeight(text, size, weight);
  gfx::TextStyle style;
  style.Size = size;
  style.Weight = weight;
  style.Color = colour;
  // Centred as LabelAligned centres (the same sums), from the width in hand:
  // a label of the default direction carries no mark, and one wider than
  // its box starts at the box's left edge.
  const float x = rect.X + std::max((rect.Width - width) * 0.5f, 0.0f);
  canvas.LabelAligned(text, style, gfx::Alignment::kLeft, {x, rect.Y, rect.Width, rect.Height});
  if (!underline) return;
  // Text 120 wide in a box of 100 gets a bar of 100, starting at the box's left edge like the
  // text.
  const float w = std::min(width, rect.Width);
  canvas.Fill({rect.X + (rect.Width - w) / 2, rect.Y + rect.Height / 2 + 0.6f * size, w, 1},
              colour);
}

std::string_view PaintButtonContent(gfx::Canvas* canvas, gfx::Rect rect,
                                    const ButtonContent& c) {
  if (canvas == nullptr || rect.Width <= 0) return {};
  // This test comes before IconOnly is looked at: a square button without an icon still shows its
  // label and returns no hint.
  if (!HasIcon(c.Icon) && c.Spinner == nullptr) {
    paintButtonLabel(*canvas, c.Label, rect, c.FontSize, c.Weight, c.Color, c.Underline,
                     c.LabelWidth);
    return {};
  }
  const float g = std::min(style::ButtonIconExtent(c.Height), rect.Width);
  float labelWidth = c.LabelWidth;
  if (!c.IconOnly && !c.Label.empty() && labelWidth < 0) {
    labelWidth = canvas->TextWidthWeight(c.Label, c.FontSize, c.Weight);
  }
  // With a box of 120, a label of 30, a gap of 8 and an icon of 16, total is 54 and x is 33 past
  // the box's left edge, so the label starts at 57.
  const float total =
      c.IconOnly || c.Label.empty() ? g : std::min(rect.Width, labelWidth + c.Gap + g);
  const float x = rect.X + (rect.Width - total) / 2;
  if (g > 0) {
    const float y = rect.Y + (rect.Height - g) / 2;
    if (c.Spinner != nullptr && c.Theme != nullptr) {
      c.Spinner(*canvas, *c.Theme, c.Phase, x, y, g, g, c.Color);
    } else if (c.Spinner == nullptr) {
      canvas->DrawIconTransformed(c.Icon, {x, y, g, g}, c.Color, c.IconTransform);
    }
  }
  if (c.IconOnly) return c.Label;
  if (!c.Label.empty()) {
    // When total was cut to the box, the label gets only what is left: a box of 40 less 16 and 8
    // leaves 16, and longer text starts at that rectangle's left edge.
    paintButtonLabel(*canvas, c.Label,
                     {x + g + c.Gap, rect.Y, std::max(0.0f, total - g - c.Gap), rect.Height},
                     c.FontSize, c.Weight, c.Color, c.Underline, labelWidth);
  }
  return {};
}

style::ButtonBox Button::geometry() const {
  style::ButtonBox box = style::ButtonGeometry(Size, Theme.Metrics);
  const bool ownHeight = Height > 0;
  if (ownHeight) box.Height = Height;
  if (FontSize > 0) box.FontSize = FontSize;
  // Runs after the font override so that the minimum follows the final font: size 20 needs at
  // least 27. A square box or a height set by the caller is left alone.
  if (!ownHeight && !box.Square) box.Height = std::max(box.Height, box.FontSize + 7);
  return box;
}

std::pair<gfx::Canvas*, gfx::ID> Button::paint(std::string_view label,
                                               style::Variant variant) const {
  if (Canvas == nullptr || Rect.Width <= 0) return {Canvas, ID};
  const style::ButtonBox box = geometry();
  gfx::Rect r = Rect;
  // Only the position and width of Rect count for a text button; its height gives way to the
  // box's, so the button sits at the top of a taller Rect.
  r.Height = box.Height;
  if (box.Square) r.Width = box.Height;
  gfx::State state;
  state.Hovered = Hovered;
  state.Pressed = Pressed;
  state.FocusVisible = FocusVisible;
  state.Disabled = Disabled;
  state.Invalid = Invalid;
  const style::ButtonLook look =
      Recipe ? Recipe(Theme, variant, state) : style::buttonRecipe(Theme, variant, state);
  PaintButtonSurface(Canvas, r, Theme, look);

  constexpr float kWeight = 0.15f, kGap = 8;
  bool clipped = false;
  float labelWidth = -1;
  if (!box.Square && box.PadX > 0) {
    const float inner = std::max(0.0f, r.Width - 2 * box.PadX);
    labelWidth = Canvas->TextWidthWeight(label, box.FontSize, kWeight);
    float needed = labelWidth;
    if (HasIcon(Icon)) needed += style::ButtonIconExtent(r.Height) + (label.empty() ? 0 : kGap);
    // The surface is already painted, so the clip cuts only the content. A button 40 wide with 14
    // of padding on each side leaves 12 for it.
    if (inner > 0 && inner < needed) {
      Canvas->Clip({r.X + box.PadX, r.Y, inner, r.Height});
      clipped = true;
    }
  }
  ButtonContent content;
  content.Label = label;
  content.Icon = Icon;
  content.IconTransform = IconTransform;
  content.FontSize = box.FontSize;
  content.Weight = kWeight;
  content.Color = look.Foreground;
  content.Gap = kGap;
  content.Height = r.Height;
  content.IconOnly = box.Square;
  content.Underline = look.Underlined;
  content.LabelWidth = labelWidth;
  const std::string_view hint = PaintButtonContent(Canvas, r, content);
  if (!ID.IsZero()) {
    // A button sets a role, two states and a hint: the brief form, which
    // builds no HitOptions.
    gfx::HitBrief brief;
    brief.Role = gfx::Role::kButton;
    brief.Set(gfx::HitBrief::kDisabled, Disabled);
    brief.Set(gfx::HitBrief::kInvalid, Invalid);
    Canvas->HitWithBrief(ID, r, label, brief, hint);
  }
  // Must match the Clip above, or later drawing on the same canvas would stay confined to this
  // button.
  if (clipped) Canvas->Unclip();
  return {Canvas, ID};
}

}  // namespace nodra::components
