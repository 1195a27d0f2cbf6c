#include <string_view>
#include <utility>

#include "nodra/base/layout.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/components/scrollarea.h"
#include "nodra/gfx/motion.h"
#include "nodra/ui/scrollbars_internal.h"

namespace nodra::ui {

namespace {

// The bars' strength, 0 to 1, for this pass. The first pass only notes the
// offsets; a later change of either lights the bars for kScrollbarHold, with
// one frame asked at its end (no timer). Bars asked to stay, a running drag
// or paging, and the pointer over the area keep them at full strength.
float barFade(base::Frame& f, const base::Node& node, base::ScrollState& s, gfx::ID fadeID) {
  gfx::Canvas& canvas = *f.Surface;
  const int64_t now = canvas.Now();
  if (!s.barSeen) {
    s.barOffset = s.Offset;
    s.barOffsetX = s.OffsetX;
    s.barSeen = true;
  } else if (s.Offset != s.barOffset || s.OffsetX != s.barOffsetX) {
    s.barOffset = s.Offset;
    s.barOffsetX = s.OffsetX;
    s.barSince = now;
    s.barLit = true;
  }
  float target = 0;
  if (s.barsAlways || s.Dragging() || f.page->PointerOver(node.Rect)) {
    target = 1;
  } else if (s.barLit) {
    const int64_t left = kScrollbarHold - (now - s.barSince);
    if (left > 0) {
      target = 1;
      canvas.RequestFrameIn(left);
    } else {
      s.barLit = false;
    }
  }
  gfx::Motion motion;
  motion.Duration = target > 0 ? 0 : kScrollbarFadeOut;
  return canvas.Animate(fadeID, kScrollbarFadeSlot, target, motion);
}

}  // namespace

void paintScrollbars(base::Frame& f, base::Node& node, base::ScrollState* state) {
  if (state == nullptr || f.Surface == nullptr) return;
  base::ScrollState& s = *state;
  gfx::Canvas& canvas = *f.Surface;

  // The content measured like the node's bounds: with its padding and border.
  const float contentWidth = s.ContentWidth + base::insetsOn(f, node, base::Axis::kX);
  const float contentHeight = s.Content + base::insetsOn(f, node, base::Axis::kY);

  gfx::ID vertical = s.verticalID, horizontal = s.horizontalID;
  if (vertical.IsZero() || horizontal.IsZero()) {
    const gfx::Scope bars = canvas.Tree()->Sub(s.ID.scope, s.ID.name);
    if (vertical.IsZero()) vertical = bars.At(0);
    if (horizontal.IsZero()) horizontal = bars.At(1);
  }
  const std::string_view verticalLabel =
      s.verticalLabel.empty() ? std::string_view("Vertical scrollbar") : s.verticalLabel;
  const std::string_view horizontalLabel =
      s.horizontalLabel.empty() ? std::string_view("Horizontal scrollbar") : s.horizontalLabel;

  float size = s.barSize;
  if (!(size > 0)) size = f.page != nullptr ? f.page->GetConfig().ScrollbarSize : 0;

  // Without a page nothing tells the pointer or the hold: full strength.
  const float fade = f.page != nullptr ? barFade(f, node, s, vertical) : 1;
  gfx::Theme theme = f.Palette;
  theme.Border.Alpha *= fade;
  theme.MutedForeground.Alpha *= fade;

  // Set in place: the chain copies nothing.
  components::ScrollArea area =
      components::BeginScrollArea(&canvas, theme, node.Rect, contentWidth, contentHeight);
  std::move(area)
      .Offset(s.OffsetX, s.Offset)
      .ScrollbarSize(size)
      .HoverScrollbars(fade > 0.001f)
      .VerticalScrollbar(vertical, verticalLabel, s.verticalValue)
      .HorizontalScrollbar(horizontal, horizontalLabel, s.horizontalValue);
  // The drag runs whatever the fade: a faded bar records no region where a
  // drag could start, but one in progress goes on.
  const base::ScrollAreaGeometry g = area.Geometry();
  if (g.MaxOffsetY > 0) f.DragScrollbar(state, vertical, true, g);
  if (g.MaxOffsetX > 0) f.DragScrollbar(state, horizontal, false, g);
  area.EndContent();
}

void installScrollHooks() { base::PaintScrollbarsHook = paintScrollbars; }

}  // namespace nodra::ui
