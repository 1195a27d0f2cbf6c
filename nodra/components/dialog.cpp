/*
 * Lays out and paints a modal dialog in two halves around the caller's content. The first half
 * pushes a layer and a focus scope, wraps the description, computes the rectangles, then paints
 * the scrim, the dismiss region and the panel, leaving the panel's presence open for the caller's
 * body and footer. The second half closes it, sets the focus trap, initial focus and escape
 * target, and undoes the pushes. Wrapped text and painted pieces kept by the caller are taken
 * again only while the values they were made from still match.
 */
#include "nodra/components/dialog.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "nodra/components/button.h"
#include "nodra/components/internal.h"

namespace nodra::components {

namespace {

// Two diagonals crossing at (12, 12). Each starts with its own move, so that no line joins the end
// of one to the start of the other.
constexpr std::array<gfx::PathCommand, 4> kCrossPath{{
    {gfx::PathCommandKind::kMove, {18, 6}},
    {gfx::PathCommandKind::kLine, {6, 18}},
    {gfx::PathCommandKind::kMove, {6, 6}},
    {gfx::PathCommandKind::kLine, {18, 18}},
}};

// Built on the first call and shared by later ones, so that the path is not stroked again for each
// cross.
const gfx::Icon& crossIcon() {
  static const gfx::Icon icon = detail::StrokedIcon(kCrossPath);
  return icon;
}

constexpr float kCrossSize = 16;

}  // namespace

Dialog BeginDialog(gfx::Canvas* canvas, const gfx::Theme& theme, gfx::Rect bounds) {
  Dialog d;
  d.Canvas = canvas;
  d.Theme = &theme;
  d.Bounds = bounds;
  return d;
}

// Changes a copy and leaves this dialog as it was; the copy still points at the same canvas, theme
// and caller-kept records.
Dialog Dialog::Disabled() const {
  Dialog d = *this;
  d.disabled = true;
  return d;
}

Dialog Dialog::WithoutCloseButton() const {
  Dialog d = *this;
  d.noClose = true;
  return d;
}

const gfx::Theme& Dialog::theme_() const { return detail::LentTheme(Theme); }

float Dialog::pad() const { return theme_().Metrics.PadSurface + theme_().Metrics.GapItem; }

float Dialog::footerHeight() const {
  // A footer button's height (Button::geometry without a height or font size
  // of its own), without making a button and its copy of the theme.
  const style::ButtonBox box = style::ButtonGeometry(ButtonSize, theme_().Metrics);
  // A box that is not square grows to its font size plus 7: height 20 with font size 16 gives 23.
  return box.Square ? box.Height : std::max(box.Height, box.FontSize + 7);
}

// With HasBody the height adds up what layout later takes apart: header 40, padding 20, footer 32,
// body 100 and gap 8 give 40 + 40 + 32 + 100 + 48 = 260. In bounds 200 high that is cut to 168.
// The outer max keeps bounds lower than the inset from giving a negative height.
gfx::Rect Dialog::contentBounds(float panelWidth, float headerHeight) const {
  const gfx::Metrics& m = theme_().Metrics;
  float h = Height;
  if (HasBody)
    h = headerHeight + 2 * pad() + footerHeight() + std::max(BodyHeight, 0.0f) + 6 * m.GapItem;
  if (h <= 0) h = kDialogHeight;
  h = std::max(std::min(h, Bounds.Height - kDialogInset), 0.0f);
  return {Bounds.X + (Bounds.Width - panelWidth) * 0.5f, Bounds.Y + (Bounds.Height - h) * 0.5f,
          panelWidth, h};
}

// Clears the old rectangles first, so empty bounds leave them all zero. The answered lines may lie
// in Wrapped instead of buffer, so both must outlive their use.
std::span<const std::string> Dialog::layout(std::string_view description, OverlayLines& buffer) {
  laidOut = {};
  if (Bounds.Width <= 0 || Bounds.Height <= 0) return {};
  const gfx::Metrics& m = theme_().Metrics;
  const float p = pad();
  const float width =
      std::max(std::min(Width > 0 ? Width : kDialogWidth, Bounds.Width - kDialogInset), 0.0f);
  const float wrapAt = width - 2 * p;
  const DialogWrap* w = Wrapped;
  const std::span<const std::string> lines =
      w != nullptr && holds(*w, description, wrapAt)
          ? std::span<const std::string>{w->lines.data(), w->count}
          : overlayWrap(Canvas, buffer, description, m.FontSizeM, 0, wrapAt);
  const base::DialogHeader header = Header.Resolve(m);
  float headerH = header.TitleHeight;
  // The title gap counts only when there is a description; without one the header is just the
  // title's height.
  if (!lines.empty()) {
    headerH += static_cast<float>(lines.size()) * overlayLineHeight(m.FontSizeM) + header.TitleGap;
  }
  const float footerH = footerHeight();
  const gfx::Rect panel = contentBounds(width, headerH);
  const gfx::Rect content = panel.Inset(p);
  laidOut.Panel = panel;
  laidOut.Header = {content.X, content.Y, content.Width, headerH};
  // Three gaps lie above the body and three below. In the 260 high panel with padding 20, the
  // content is 220 and the body gets 220 - 40 - 32 - 48 = 100. When the panel is cut to its
  // bounds, the body shrinks while the footer stays at the bottom of the content.
  laidOut.Body = {content.X, content.Y + headerH + 3 * m.GapItem, content.Width,
                  std::max(content.Height - headerH - footerH - 6 * m.GapItem, 0.0f)};
  laidOut.Footer = {content.X, content.Y + content.Height - footerH, content.Width, footerH};
  if (!noClose) {
    // Set in from the panel's corner by PadSurface alone, less than the content's padding when
    // GapItem is positive. A panel ending at 548 with PadSurface 16 and ControlHeight 32 puts the
    // box at 500 to 532.
    laidOut.Close = {panel.X + panel.Width - m.PadSurface - m.ControlHeight, panel.Y + m.PadSurface,
                     m.ControlHeight, m.ControlHeight};
  }
  return lines;
}

bool Dialog::holds(const DialogWrap& w, std::string_view description, float wrapAt) const {
  if (w.canvas != Canvas || w.width != wrapAt || w.size != theme_().Metrics.FontSizeM ||
      w.text != description) {
    return false;
  }
  // Without a canvas there is no engine, font generation or scale to compare; the checks above are
  // enough.
  return Canvas == nullptr || (w.engine == Canvas->TextEngineInUse() &&
                               w.fonts == Canvas->FontGeneration() && w.scale == Canvas->PixelScale());
}

std::span<const std::string> Dialog::layoutInto(std::string_view description, DialogWrap& w) {
  // Must stay the same formula as in layout, or w would be recorded under a width its lines were
  // not wrapped at.
  const float wrapAt =
      std::max(std::min(Width > 0 ? Width : kDialogWidth, Bounds.Width - kDialogInset), 0.0f) -
      2 * pad();
  // What an earlier pass wrapped into w, layout takes as it is.
  const bool kept = w.width >= 0 && holds(w, description, wrapAt);
  // Wrapped is swapped just for this call. Null when w does not match makes layout wrap afresh
  // into w.lines, rather than take some other wrap the caller had set.
  const DialogWrap* saved = std::exchange(Wrapped, kept ? &w : nullptr);
  const std::span<const std::string> lines = layout(description, w.lines);
  Wrapped = saved;
  if (kept) return lines;
  w.canvas = Canvas;
  w.text.assign(description);
  w.width = wrapAt;
  w.size = theme_().Metrics.FontSizeM;
  w.engine = Canvas != nullptr ? Canvas->TextEngineInUse() : nullptr;
  w.fonts = Canvas != nullptr ? Canvas->FontGeneration() : 0;
  w.scale = Canvas != nullptr ? Canvas->PixelScale() : 0;
  w.count = lines.data() == w.lines.data() ? lines.size() : 0;
  // Happens for empty bounds, or when the wrap answers lines held elsewhere. A negative width
  // fails the kept test above, so the next call wraps again.
  if (lines.data() != w.lines.data()) w.width = -1;  // nothing wrapped into w
  return lines;
}

// Begin and End both ask this, so Canvas and Bounds must not change between them, or the pushes
// and pops no longer pair up.
bool Dialog::open() const { return Canvas != nullptr && Bounds.Width > 0 && Bounds.Height > 0; }

gfx::Color overlayBackdrop(const gfx::Theme& theme) {
  // The red channel alone tells dark from light: 0.1 gives alpha 0.5, while exactly 0.5 counts as
  // light and gives 0.4.
  return {0, 0, 0, theme.Background.Red < 0.5f ? 0.5f : 0.4f};
}

// Needs a canvas and a finished layout, as laidOut is part of the key. A theme value newly read by
// the chrome's painting must also go into the look, or a change to it would leave old pieces on
// screen.
DialogPaintKey Dialog::paintKey() const {
  const gfx::Theme& t = theme_();
  const gfx::Metrics& m = t.Metrics;
  const base::DialogHeader header = Header.Resolve(m);
  DialogPaintKey k;
  k.canvas = Canvas;
  k.engine = Canvas->TextEngineInUse();
  k.bounds = Bounds;
  k.laidOut = laidOut;
  k.look = {.Backdrop = overlayBackdrop(t),
            .Popover = t.Popover,
            .Border = t.Border,
            .Foreground = t.PopoverForeground,
            .Muted = t.MutedForeground,
            .Accent = t.Accent,
            .AccentForeground = t.AccentForeground,
            .RadiusSurface = m.RadiusSurface,
            .RadiusControl = m.RadiusControl,
            .FontSize = m.FontSizeM,
            .PadSurface = m.PadSurface,
            .ControlHeight = m.ControlHeight,
            .TitleSize = header.TitleSize,
            .TitleHeight = header.TitleHeight,
            .TitleGap = header.TitleGap};
  k.dismiss = DismissID;
  k.close = CloseID;
  k.fonts = Canvas->FontGeneration();
  k.scale = Canvas->PixelScale();
  k.flags = (disabled ? 1u : 0u) | (noClose ? 2u : 0u);
  return k;
}

void Dialog::paintPanel_(std::string_view title, std::span<const std::string> lines) {
  gfx::Canvas& c = *Canvas;
  const gfx::Metrics& m = theme_().Metrics;
  const gfx::Rect panel = laidOut.Panel;
  paintPanel(c, gfx::ShadowLevel::kNone, panel, theme_().Popover, theme_().Border, m.RadiusSurface);
  c.Block(panel);
  const base::DialogHeader header = Header.Resolve(m);
  const gfx::Rect& h = laidOut.Header;
  c.Label(title, {h.X, h.Y, h.Width, header.TitleHeight},
          {.Size = header.TitleSize, .Weight = 0.15f, .Color = theme_().PopoverForeground});
  // Uses the line height that layout counted, so the paragraph ends where the header's rectangle
  // does.
  overlayParagraph(c, lines, {.Size = m.FontSizeM, .Color = theme_().MutedForeground}, false, h.X,
                   h.Y + header.TitleHeight + header.TitleGap, h.Width,
                   overlayLineHeight(m.FontSizeM));
  if (!noClose) paintClose(laidOut.Close);
}

// Begin writes out these same records when it keeps its painting; a change here has to be made
// there too.
void beginScrim(gfx::Canvas& canvas, gfx::ID key, const gfx::Presence& presence, gfx::Rect bounds,
                const gfx::Theme& theme) {
  canvas.BeginPresence(key, 0, presence,
                       {bounds.X + bounds.Width * 0.5f, bounds.Y + bounds.Height * 0.5f});
  canvas.Fill(bounds, overlayBackdrop(theme));
  canvas.EndPresence();
}

// Leaves the layer, the focus scope if any, and the panel's presence open, so each call on an open
// dialog needs its End after the body and footer are painted.
void Dialog::Begin(std::string_view title, std::string_view description) {
  if (!open()) {
    laidOut = {};
    return;
  }
  gfx::Canvas& c = *Canvas;
  const gfx::Theme& t = theme_();
  c.PushLayer(Layer);
  // Remembered for End, which then pops exactly what was pushed even if Scope is changed in
  // between.
  pushedScope_ = !Scope.IsZero();
  if (pushedScope_) c.PushFocusScope(Scope);
  const std::span<const std::string> lines = layout(description, detail::DescriptionLines());
  // The pieces the last pass painted from the same layout, text, look and
  // state are taken again from the canvas's slots: the code that paints
  // them is long, and the page's pass pushes it out of the caches.
  DialogPainted* const p = Painted;
  DialogPaintKey key;
  bool asKept = false;
  if (p != nullptr) {
    key = paintKey();
    // The title and description are compared apart, since the bytes of a string object do not tell
    // whether its text is equal.
    asKept = std::memcmp(&key, &p->key, sizeof key) == 0 && p->title == title &&
             p->description == description;
  }
  using stamp = gfx::PaintStamp DialogPainted::*;
  // Takes a piece again when the key matches and the canvas agrees; if either fails, it paints the
  // piece and renews its stamps. One piece can therefore be repainted while the others are taken
  // again.
  const auto piece = [&](stamp from, stamp to, const auto& paint) {
    if (asKept && c.RepeatPainted(p->*from, p->*to)) {
      ++p->taken;
      return;
    }
    if (p != nullptr) p->*from = c.Stamp();
    paint();
    if (p != nullptr) p->*to = c.StampAfter(p->*from);
  };
  const gfx::ID presence = overlayKey({DismissID, CloseID, Scope});
  if (p == nullptr) {
    beginScrim(c, presence, scrimPresence(t), Bounds, t);
  } else {
    // beginScrim's records, the fill taken again inside its presence.
    c.BeginPresence(presence, 0, scrimPresence(t),
                    {Bounds.X + Bounds.Width * 0.5f, Bounds.Y + Bounds.Height * 0.5f});
    piece(&DialogPainted::scrimFrom, &DialogPainted::scrimTo,
          [&] { c.Fill(Bounds, overlayBackdrop(t)); });
    c.EndPresence();
  }
  // The regions go through the brief's path, the one every button of the
  // page runs: its code is warm where a dialog over many elements would
  // fetch the options' path (and its scratch record) from memory each pass.
  if (!DismissID.IsZero()) {
    piece(&DialogPainted::dismissFrom, &DialogPainted::dismissTo, [&] {
      gfx::HitBrief o{.Role = gfx::Role::kButton};
      o.Flags = gfx::HitBrief::kSkipFocus | gfx::HitBrief::kBackdrop;
      o.Set(gfx::HitBrief::kDisabled, disabled);
      c.HitWithBrief(DismissID, Bounds, "Dismiss dialog", o);
    });
  }
  const gfx::Rect panel = laidOut.Panel;
  // Stays open past this method, so that what the caller paints for the body and footer falls
  // under the same fade as the panel.
  c.BeginPresence(presence, 1, fadePresence(t),
                  {panel.X + panel.Width * 0.5f, panel.Y + panel.Height * 0.5f});
  piece(&DialogPainted::panelFrom, &DialogPainted::panelTo, [&] { paintPanel_(title, lines); });
  // With a matching key the record already holds these values, and piece has renewed the stamps of
  // whatever it had to repaint. Otherwise the key and texts are stored for the next pass.
  if (p == nullptr || asKept) return;
  p->key = key;
  p->title.assign(title);
  p->description.assign(description);
}

void Dialog::End() {
  if (!open()) return;
  gfx::Canvas& c = *Canvas;
  c.EndPresence();
  if (!Scope.IsZero()) {
    c.TrapFocus(Scope);
    // Runs before the scope is popped, because the search compares regions with the canvas's
    // current scope, and after the caller's content, so that the target button is already among
    // the hits.
    if (!disabled && !InitialFocusID.IsZero()) setDialogInitialFocus(c, InitialFocusID);
  }
  // A disabled dialog clears the escape target. Otherwise the dismiss region comes first, and the
  // close button stands in when there is none.
  c.SetEscapeTarget(disabled ? gfx::ID{} : !DismissID.IsZero() ? DismissID : CloseID);
  if (pushedScope_) c.PopFocusScope();
  pushedScope_ = false;
  c.PopLayer();
}

// Centres a square of three quarters of the control height, at least 20 but no larger than the
// box. Height 32 gives 24, set in by 4; height 24 gives 20 rather than 18, set in by 2.
gfx::Rect closeFillBounds(gfx::Rect box, const gfx::Metrics& m) {
  const float s =
      std::min(std::min(box.Width, box.Height), std::max(0.75f * m.ControlHeight, 20.0f));
  return {box.X + (box.Width - s) * 0.5f, box.Y + (box.Height - s) * 0.5f, s, s};
}

void paintCross(gfx::Canvas& canvas, gfx::Rect box, float size, gfx::Color colour) {
  canvas.DrawIcon(
      crossIcon(),
      {box.X + (box.Width - size) * 0.5f, box.Y + (box.Height - size) * 0.5f, size, size}, colour);
}

void Dialog::paintClose(gfx::Rect box) {
  if (Canvas == nullptr) return;
  gfx::Canvas& c = *Canvas;
  const gfx::Metrics& m = theme_().Metrics;
  // Read through StateOf: a repeat of the painting holds only while the
  // button's hover and focus do.
  const gfx::State s = c.StateOf(CloseID);
  const bool lit = !disabled && !CloseID.IsZero() && (s.Hovered || s.Focused);
  gfx::Color colour = theme_().MutedForeground;
  if (lit) {
    // The fill's radius is 2 less than a control's, stopping at 0: 6 becomes 4, and 1 becomes 0.
    c.Rounded(closeFillBounds(box, m), std::max(m.RadiusControl - 2, 0.0f), theme_().Accent);
    colour = theme_().AccentForeground;
  }
  if (disabled) colour = detail::HalfAlpha(colour);
  paintCross(c, box, kCrossSize, colour);
  // Without a CloseID the cross is still drawn, but it never lights up and gets no region.
  if (!CloseID.IsZero()) {
    gfx::HitBrief o{.Role = gfx::Role::kButton};
    o.Set(gfx::HitBrief::kDisabled, disabled);
    c.HitWithBrief(CloseID, box, "Close dialog", o);
  }
}

void setDialogInitialFocus(gfx::Canvas& canvas, gfx::ID id) {
  const std::span<const gfx::Hit> hits = canvas.Hits();
  const gfx::ID scope = canvas.FocusScope();
  bool visible = false;
  // Searches from the end, so the latest focusable region with this id in the current scope
  // decides. If none is found, or it is disabled or not a button, the focus is still set, but
  // without showing the ring at once.
  for (size_t i = hits.size(); i-- > 0;) {
    const gfx::Hit& h = hits[i];
    if (!h.Focusable || h.IsLabel || h.Scope != scope) continue;
    if (h.ID != id) continue;
    visible = h.Role == gfx::Role::kButton && !h.Disabled;
    break;
  }
  canvas.SetInitialFocusWithVisibility(id, visible);
}

}  // namespace nodra::components
