/*
 * Picks the element whose hint is due in a pass and paints that hint as a bubble with an arrow.
 * HoverTooltip::Paint settles on a candidate from hover, finger hold or focus ring, then gives its
 * region's bounds and hint to a Tooltip made by BeginTooltip. Tooltip::Paint wraps the text, lets
 * PlaceOverlay choose rectangle and side, and draws the result. The decision reads the canvas's
 * regions, so those must be registered before HoverTooltip::Paint runs in a pass.
 */
#include "nodra/components/tooltip.h"

#include <algorithm>
#include <cmath>

#include "nodra/components/internal.h"
#include "nodra/gfx/input.h"
#include "nodra/gfx/primitives.h"
#include "nodra/gfx/text_style.h"

namespace nodra::components {

float tooltipLineHeight(const gfx::Theme& theme) { return theme.Metrics.FontSizeS + 5; }

uint8_t tooltipOverlaySide(uint8_t side) {
  switch (side) {
    case kTooltipAbove:
      return kSideAbove;
    case kTooltipRight:
      return kSideRight;
    case kTooltipLeft:
      return kSideLeft;
    default:
      return kSideBelow;
  }
}

uint8_t tooltipSideOf(uint8_t placed) {
  switch (placed) {
    case kSideAbove:
      return kTooltipBelow;
    case kSideRight:
      return kTooltipLeft;
    case kSideLeft:
      return kTooltipRight;
    default:
      return kTooltipAbove;
  }
}

float tooltipArrowCenter(uint8_t edge, gfx::Rect r, gfx::Rect a, const gfx::Theme& theme) {
  const float m = theme.Metrics.RadiusControl + 5;
  if (edge == kTooltipLeft || edge == kTooltipRight) {
    // The middle is taken first because std::clamp needs a lower bound no greater than the upper,
    // which fails on an edge shorter than 2 * m. With r.Y 100, r.Height 40 and m 10 the range is
    // 110 to 130, so an anchor centred at 300 puts the arrow at 130.
    if (r.Height < 2 * m) return r.Y + r.Height * 0.5f;
    return std::clamp(a.Y + a.Height * 0.5f, r.Y + m, r.Y + r.Height - m);
  }
  if (r.Width < 2 * m) return r.X + r.Width * 0.5f;
  return std::clamp(a.X + a.Width * 0.5f, r.X + m, r.X + r.Width - m);
}

void paintArrow(gfx::Canvas& canvas, const gfx::Theme& theme, uint8_t edge, gfx::Rect r,
                gfx::Rect anchor) {
  const float c = tooltipArrowCenter(edge, r, anchor, theme);
  gfx::Triangle t{.Color = theme.Foreground, .EdgeMask = 7};
  switch (edge) {
    case kTooltipLeft:
      t.Points = {{{r.X + 1, c - 5}, {r.X + 1, c + 5}, {r.X - 4, c}}};
      break;
    case kTooltipRight: {
      const float x = r.X + r.Width;
      t.Points = {{{x - 1, c - 5}, {x - 1, c + 5}, {x + 4, c}}};
      break;
    }
    case kTooltipBelow: {
      const float y = r.Y + r.Height;
      t.Points = {{{c - 5, y - 1}, {c + 5, y - 1}, {c, y + 4}}};
      break;
    }
    default:
      t.Points = {{{c - 5, r.Y + 1}, {c + 5, r.Y + 1}, {c, r.Y - 4}}};
      break;
  }
  canvas.AppendTriangle(t);
}

Tooltip BeginTooltip(gfx::Canvas* canvas, const gfx::Theme& theme, gfx::Rect viewport,
                     gfx::Rect anchor, const TooltipOptions& o) {
  Tooltip t;
  static_cast<TooltipOptions&>(t) = o;
  t.Canvas = canvas;
  t.Theme = &theme;
  t.Viewport = viewport;
  t.Anchor = anchor;
  return t;
}

const gfx::Theme& Tooltip::theme_() const { return detail::LentTheme(Theme); }

gfx::Rect Tooltip::Paint(std::string_view text) {
  if (Hidden || Canvas == nullptr || text.empty() || !(Viewport.Width > 0) ||
      !(Viewport.Height > 0)) {
    return {};
  }
  gfx::Canvas& c = *Canvas;
  const gfx::Metrics& m = theme_().Metrics;
  // With the default width, an 800 px viewport gives min(320, 792) - 24 = 296 and a 200 px one 192
  // - 24 = 168. At 32 px or less the result is not positive, which the one-line shortcut rules
  // out.
  const float wrap =
      std::min(MaxWidth > 0 ? MaxWidth : kTooltipWidth, Viewport.Width - kTooltipViewportInset) -
      2 * kTooltipInsetX;
  // The rows view the text (the cut last one the cache), so a kept buffer
  // wraps without allocating.
  thread_local TooltipLines scratch;
  TooltipLines& lines = Lines != nullptr ? *Lines : scratch;
  lines.rows.clear();
  // Most tips are one short line: measured once, it is the wrap's one row
  // (a wrap keeps a line without breaks or trailing spaces whole when its
  // width is within the wrap's) and the bubble's width both.
  float oneLine = -1;
  if (wrap > 0 && Viewport.Height >= 1 && text.back() != ' ' &&
      text.find('\n') == std::string_view::npos) {
    if (const float w = c.TextWidthWeight(text, m.FontSizeS, 0); w <= wrap) {
      lines.rows.push_back({0, static_cast<int64_t>(text.size())});
      oneLine = w;
    }
  }
  if (oneLine < 0) {
    const gfx::TextStyle measured{.Size = m.FontSizeS};
    c.WrapRowsStyle(lines.rows, text, static_cast<int64_t>(std::floor(Viewport.Height)), &lines.cut,
                    wrap, measured);
  }
  const size_t n = lines.rows.size();
  // Leaving here, before PushLayer and BeginPresence, keeps those calls paired with their ends.
  if (n == 0) return {};
  const auto lineOf = [&](size_t i) -> std::string_view {
    const gfx::TextRow r = lines.rows[i];
    // A negative Start marks the cut last row, whose text is in the cache and not a range of text.
    if (r.Start < 0) return lines.cut.result;
    return text.substr(static_cast<size_t>(r.Start), static_cast<size_t>(r.End - r.Start));
  };

  const float line = tooltipLineHeight(theme_());
  const float content = oneLine >= 0 ? oneLine
                        : n == 1     ? c.TextWidthWeight(lineOf(0), m.FontSizeS, 0)
                                     : wrap;
  // The bubble may be flipped to another side than the one asked for, so the steps after this use
  // place.Side.
  const OverlayPlace place =
      PlaceOverlay(tooltipOverlaySide(Side), Align, false, Anchor, content + 2 * kTooltipInsetX,
                   static_cast<float>(n) * line + 2 * kTooltipInsetY, Viewport,
                   Gap != 0 ? Gap : kTooltipGap, Offset, kTooltipMargin);
  const gfx::Rect r = place.Rect;

  c.PushLayer(Layer);
  c.BeginPresence(overlayKey({ID}), 0, popupPresence(place.Side, kTooltipDuration, theme_()),
                  popupPivot(place.Side, r, Anchor));
  c.Rounded(r, m.RadiusControl, theme_().Foreground);
  // The bubble inverts the page's colours.
  const gfx::TextStyle ink{.Size = m.FontSizeS, .Color = theme_().Background};
  for (size_t i = 0; i < n; ++i) {
    c.Label(lineOf(i),
            {r.X + kTooltipInsetX, r.Y + kTooltipInsetY + static_cast<float>(i) * line,
             r.Width - 2 * kTooltipInsetX, line},
            ink);
  }
  paintArrow(c, theme_(), tooltipSideOf(place.Side), r, Anchor);
  c.EndPresence();
  c.PopLayer();
  return r;
}

const gfx::Hit* hoverHintHit(gfx::Canvas& canvas, gfx::ID id) {
  if (id.IsZero()) return nullptr;
  const auto hits = canvas.Hits();
  // Walking back finds the last match first; testing before the decrement ends the loop at index 0
  // and skips an empty list.
  for (size_t i = hits.size(); i-- > 0;) {
    if (hits[i].ID == id && !hits[i].Block) return &hits[i];
  }
  return nullptr;
}

namespace {

bool hasHint(const gfx::Hit* hit) { return hit != nullptr && !hit->Hint.empty(); }

}  // namespace

// Clearing target as well as shown makes the delay start over when the element comes back. The
// constant false lets Paint return it as its own result.
bool HoverTooltip::hide() {
  target = {};
  shown = {};
  return false;
}

void HoverTooltip::Dismiss() {
  // A pending tooltip counts too; with nothing shown or pending, an earlier suppression stays.
  if (const gfx::ID what = !shown.IsZero() ? shown : target; !what.IsZero()) suppressed = what;
  held = {};
  hide();
}

void HoverTooltip::holdByFinger(gfx::Canvas& canvas) {
  const gfx::PointerPassState pass = canvas.PointerPass();
  if (!pass.Running || pass.Event.Kind != gfx::PointerEventKind::kDown) return;
  const gfx::PointerEvent& e = pass.Event;
  if (e.Button == gfx::PointerButton::kPrimary) held = {};
  if (e.Button != gfx::PointerButton::kSecondary || e.Device != gfx::PointerDevice::kTouch ||
      pass.Consumed || e.Target.IsZero()) {
    return;
  }
  for (const gfx::Hit& h : canvas.Hits()) {
    if (h.ID != e.Target) continue;
    // A long press in a text field keeps its own meaning.
    if (h.Role == gfx::Role::kTextField || h.Role == gfx::Role::kTerminal) return;
    if (!h.Block && !h.Hint.empty()) {
      held = e.Target;
      heldSince = canvas.Now();
      return;
    }
  }
}

bool HoverTooltip::Paint(gfx::Canvas& canvas, gfx::Rect viewport, const TooltipOptions& options,
                         int64_t delay, const gfx::Theme& theme) {
  gfx::ID candidate = canvas.Hovered();
  // Disabled elements still show their tooltips.
  if (const gfx::ID off = canvas.HoveredDisabled(); hasHint(hoverHintHit(canvas, off))) {
    candidate = off;
  }
  // Runs before the press check, so a long press that starts a hold in this pass is already exempt
  // from hiding.
  holdByFinger(canvas);
  if (!canvas.Pressed().IsZero() && held.IsZero()) {
    // Only a shown tooltip is suppressed; a press during the delay just restarts the delay.
    if (!shown.IsZero()) suppressed = shown;
    return hide();
  }
  // A dismissed focus tooltip stays away while the ring stays on it, as a
  // dismissed hover tooltip does while the pointer stays.
  const gfx::ID ring = focus ? canvas.FocusVisible() : gfx::ID{};
  if (!suppressed.IsZero()) {
    if (candidate == suppressed) return hide();
    // While the ring is still on the element the suppression outlasts the pointer's leaving, or
    // the focus tooltip would pop up again.
    if (ring != suppressed) suppressed = {};
  }
  const int64_t now = canvas.Now();
  bool immediate = false;
  if (!held.IsZero()) {
    // With heldSince at 2.0 s and now at 3.2 s, a frame is asked for in 0.3 s; by then end is no
    // longer ahead and the hold is dropped.
    if (const int64_t end = heldSince + kTooltipHold; end > now) {
      canvas.RequestFrameIn(end - now);
      candidate = held;
      immediate = true;
    } else {
      held = {};
    }
  }
  gfx::ID element = candidate;
  const gfx::Hit* hit = nullptr;
  if (focus && held.IsZero() && ring != suppressed) {
    if (const gfx::Hit* h = hoverHintHit(canvas, ring); hasHint(h)) {
      element = ring;
      hit = h;
      immediate = true;
    }
  }
  if (hit == nullptr) hit = hoverHintHit(canvas, element);
  if (!hasHint(hit)) return hide();
  if (element != target) {
    target = element;
    since = now;
  }
  // target is kept while waiting, so since stays put from pass to pass. With a 500 ms delay and
  // since at 32 ms, a pass at 232 ms asks for a frame 300 ms later, and one at 532 ms paints.
  if (const int64_t wait = (immediate ? 0 : delay) - (now - since); wait > 0) {
    canvas.RequestFrameIn(wait);
    shown = {};
    return false;
  }
  Tooltip t = BeginTooltip(&canvas, theme, viewport, hit->Bounds, options);
  t.ID = element;
  // The Side in options is overridden: without a SideOf callback the bubble goes below.
  t.Side = options.SideOf ? options.SideOf(element) : kTooltipBelow;
  t.Lines = &lines;
  t.Paint(hit->Hint);
  shown = element;
  return true;
}

}  // namespace nodra::components
