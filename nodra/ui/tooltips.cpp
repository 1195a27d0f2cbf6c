// The tooltip layer painter: after each pass, the bubble for the page's
// hover hint (the full text of a label cut with an ellipsis), else for the
// element under the pointer (or held by a finger) that carries a tooltip.
// Its timing lives in the frame's tooltip slot and is dropped when nothing
// under the pointer has a tooltip, so that a new hover starts a new delay.
#include <memory>

#include "nodra/base/page.h"
#include "nodra/components/tooltip.h"
#include "nodra/gfx/input.h"
#include "nodra/ui/overlays_internal.h"

namespace nodra::ui {

namespace {

using components::kTooltipBelow;
using components::kTooltipLayer;

// A new hint to time: the state starts over, keeping its buffers (and the
// focus setting, which is not timing).
void restart(tooltipState& s, const gfx::HoverHint& hint, int64_t now) {
  s.text = hint;
  s.since = now;
  s.suppressed = false;
  components::HoverTooltip& tip = s.tip;
  tip.target = tip.suppressed = tip.shown = tip.held = {};
  tip.since = tip.heldSince = 0;
}

void paintHint(base::Frame& f, gfx::Canvas& canvas, const gfx::HoverHint& hint) {
  tooltipState& s = frameTooltipState(f);
  const int64_t now = canvas.Now();
  if (!hint.SameText(s.text)) restart(s, hint, now);
  if (f.page->PointerDown() || !canvas.Pressed().IsZero()) s.suppressed = true;
  if (s.suppressed) return;
  if (const int64_t wait = f.Palette.TooltipDelay + s.since - now; wait >= 1) {
    canvas.RequestFrameIn(wait);
    return;
  }
  components::Tooltip t =
      components::BeginTooltip(&canvas, f.Palette, f.Bounds(), s.text.Bounds, {});
  t.Layer = kTooltipLayer;
  t.Side = s.text.Side != 0 ? static_cast<uint8_t>(s.text.Side - 1) : kTooltipBelow;
  t.Lines = &s.tip.lines;
  t.Paint(s.text.Text);
}

}  // namespace

tooltipState& frameTooltipState(base::Frame& f) {
  if (!f.GetTooltip()) f.SetTooltipValue(std::make_shared<tooltipState>());
  // The slot is this painter's alone.
  return *static_cast<tooltipState*>(f.GetTooltip().get());
}

void paintTooltip(base::Frame& f) {
  gfx::Canvas* canvas = f.Surface;
  if (canvas == nullptr) return;
  if (f.page != nullptr && !f.page->HoveredText().Text.empty()) {
    paintHint(f, *canvas, f.page->HoveredText());
    return;
  }
  auto* s = static_cast<tooltipState*>(f.GetTooltip().get());
  if (s != nullptr) {
    // Copy-assigned from an empty hint: the text keeps its storage.
    static const gfx::HoverHint none;
    s->text = none;
    s->suppressed = false;
  }
  gfx::ID candidate = canvas->Hovered();
  if (const gfx::ID off = canvas->HoveredDisabled(); f.DeclaresTooltip(off)) candidate = off;
  const gfx::PointerPassState pass = canvas->PointerPass();
  if (pass.Running && pass.Event.Kind == gfx::PointerEventKind::kDown &&
      pass.Event.Button == gfx::PointerButton::kSecondary &&
      pass.Event.Device == gfx::PointerDevice::kTouch) {
    candidate = pass.Event.Target;
  } else if (s != nullptr && !s->tip.Holding().IsZero()) {
    candidate = s->tip.Holding();
  }
  if (!f.DeclaresTooltip(candidate)) {
    f.SetTooltipValue(nullptr);
    return;
  }
  components::TooltipOptions options;
  options.Layer = kTooltipLayer;
  // Without a side set in the pass every bubble goes below, as without SideOf.
  if (f.TipSides) options.SideOf = [&f](gfx::ID id) { return f.TooltipSideOf(id); };
  frameTooltipState(f).tip.Paint(*canvas, f.Bounds(), options, f.Palette.TooltipDelay, f.Palette);
}

void installTooltipHooks() { base::PaintTooltipHook = paintTooltip; }

}  // namespace nodra::ui
