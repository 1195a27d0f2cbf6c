/*
 * Lays out and draws a popover in one pass, between a Begin that opens canvas scopes and an End
 * that closes them. Begin wraps the description first, because its line count sets the header
 * height, which sets the panel height and so the side chosen. It then paints the panel and header
 * and returns the rectangles in which the caller draws its content before calling End. Both halves
 * test the same fields, so these must stay unchanged in between.
 */
#include "nodra/components/popover.h"

#include <algorithm>
#include <span>
#include <string>

#include "nodra/components/internal.h"

namespace nodra::components {

panelLook popoverRecipe(const gfx::Theme& theme) {
  return {.fill = theme.Popover,
          .border = theme.Border,
          .radius = theme.Metrics.RadiusControl,
          .shadow = gfx::ShadowLevel::kLevel3};
}

// The theme is copied into the popover but the canvas is kept as a pointer, so it must outlive the
// popover's use.
Popover BeginPopover(gfx::Canvas* canvas, const gfx::Theme& theme, gfx::Rect bounds,
                     gfx::Rect anchor) {
  Popover p;
  p.Canvas = canvas;
  p.Theme = theme;
  p.Bounds = bounds;
  p.Anchor = anchor;
  return p;
}

// At a font size of 14 a line is 21, so two description lines give 21 + 2 × 21 + 4 = 67. Begin
// draws with the same 4 px gap; change both together.
float popoverHeaderHeight(const gfx::Theme& theme, size_t lines) {
  const float line = overlayLineHeight(theme.Metrics.FontSizeM);
  return line + (lines > 0 ? static_cast<float>(lines) * line + 4 : 0);
}

float popoverBodyGap(const gfx::Theme& theme, float headerHeight) {
  return headerHeight > 0 ? theme.Metrics.PadSurface : 0;
}

void popoverDismissRegions(gfx::Canvas& canvas, gfx::ID id, gfx::Rect bounds, bool consume,
                           const gfx::Rect* anchor) {
  // Through the brief's path, which every button of the page keeps warm.
  gfx::HitBrief o{.Role = gfx::Role::kButton};
  o.Flags = gfx::HitBrief::kSkipFocus | gfx::HitBrief::kBackdrop;
  o.Set(gfx::HitBrief::kPassPrimary, !consume);
  o.Set(gfx::HitBrief::kPassSecondary, !consume);
  canvas.HitWithBrief(id, bounds, "Dismiss popover", o);
  if (anchor == nullptr) return;
  // The secondary setting carries over from the bounds region; the primary press is always kept
  // from passing through at the anchor.
  o.Set(gfx::HitBrief::kPassPrimary, false);
  canvas.HitWithBrief(id, *anchor, "Dismiss popover", o);
}

bool Popover::drawn() const {
  return !hidden && Canvas != nullptr && Bounds.Width > 0 && Bounds.Height > 0;
}

float Popover::padding() const { return Padding > 0 ? Padding : Theme.Metrics.PadSurface; }

OverlayPlace Popover::contentBounds(float width, float headerHeight) const {
  const float p = padding();
  float h = Height;
  if (h <= 0) {
    // With padding 16, a header of 67, PadSurface 16 and a body of 100, this comes to 32 + 67 + 16
    // + 100 = 215.
    h = 2 * p + headerHeight;
    if (BodyHeight > 0) h += popoverBodyGap(Theme, headerHeight) + BodyHeight;
  }
  return PlaceOverlay(Side, Align, false, Anchor, width, h, Bounds,
                      Offset != 0 ? Offset : kPopoverGap, AlignOffset,
                      Margin > 0 ? Margin : kPopoverMargin);
}

PopoverRects Popover::Begin(std::string_view title, std::string_view description) {
  if (!drawn()) return {};
  gfx::Canvas& c = *Canvas;
  const gfx::Metrics& m = Theme.Metrics;
  c.PushLayer(Layer);
  if (!Scope.IsZero()) c.PushFocusScope(Scope);
  if (!InitialFocusID.IsZero()) c.RequestFocus(InitialFocusID);
  if (!DismissID.IsZero()) {
    popoverDismissRegions(c, DismissID, Bounds, ConsumeOutsidePress,
                          DismissOnAnchor ? &Anchor : nullptr);
  }
  const float p = padding();
  const float width = Width > 0 ? Width : kPopoverWidth;
  std::span<const std::string> lines;
  float header = 0;
  if (!NoHeader) {
    lines =
        overlayWrap(Canvas, detail::DescriptionLines(), description, m.FontSizeM, 0, width - 2 * p);
    header = popoverHeaderHeight(Theme, lines.size());
  }
  const OverlayPlace place = contentBounds(width, header);
  const gfx::Rect panel = place.Rect;
  if (!Instant) {
    // Uses the side actually chosen, so a flipped popover slides and grows from its real anchor
    // edge.
    c.BeginPresence(overlayKey({DismissID, Scope}), 1,
                    popupPresence(place.Side, kPopupDuration, Theme),
                    popupPivot(place.Side, panel, Anchor));
  }
  const panelLook look = popoverRecipe(Theme);
  paintPanel(c, look.shadow, panel, look.fill, look.border, look.radius);
  c.Block(panel);
  const gfx::Rect content = panel.Inset(p);
  if (!NoHeader) {
    const float line = overlayLineHeight(m.FontSizeM);
    c.Label(title, {content.X, content.Y, content.Width, line},
            {.Size = m.FontSizeM,
             .Weight = TitleWeight != 0 ? TitleWeight : 0.15f,
             .Color = Theme.PopoverForeground});
    overlayParagraph(c, lines, {.Size = m.FontSizeM, .Color = Theme.MutedForeground}, false,
                     content.X, content.Y + line + 4, content.Width, line);
  }
  // Must match popoverBodyGap, or the body would not get the height reserved for it. A panel too
  // short for its header yields a body of height 0.
  const float bodyY = header > 0 ? content.Y + header + m.PadSurface : content.Y;
  return {.Panel = panel,
          .Header = {content.X, content.Y, content.Width, header},
          .Body = {content.X, bodyY, content.Width,
                   std::max(content.Y + content.Height - bodyY, 0.0f)}};
}

void Popover::End() {
  if (!drawn()) return;
  gfx::Canvas& c = *Canvas;
  // Closes in the reverse order of Begin, each under the condition that opened it; the escape
  // target is set while the focus scope is still open.
  if (!Instant) c.EndPresence();
  if (!DismissID.IsZero()) c.SetEscapeTarget(DismissID);
  if (!Scope.IsZero()) c.PopFocusScope();
  c.PopLayer();
}

}  // namespace nodra::components
