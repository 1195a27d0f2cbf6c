// Tooltips: the bubble (Tooltip) that shows a short text beside an element
// with an arrow pointing at it, and the state machine (HoverTooltip) that
// decides which element's tooltip shows and when: after a delay while the
// pointer rests on an element whose region carries a hint, at once for the
// focused element when focus tooltips are on, and for 1.5 s after a finger's
// long press. A press on the element hides its tooltip until the pointer
// moves to another element.
//
// Sides here are the tooltip's own: 0 above, 1 right, 2 below, 3 left (the
// overlay toolkit's numbers differ; tooltipOverlaySide maps them).
//
// Units: logical pixels; times and durations are canvas-clock nanoseconds.
// Threading: user-interface thread only (the canvas's). HoverTooltip is kept
// per page between passes; the views a Tooltip holds live for its Paint.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "nodra/components/overlay.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/hit.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/theme.h"
#include "nodra/gfx/wrap.h"

namespace nodra::components {

inline constexpr uint8_t kTooltipAbove = 0;
inline constexpr uint8_t kTooltipRight = 1;
inline constexpr uint8_t kTooltipBelow = 2;
inline constexpr uint8_t kTooltipLeft = 3;

inline constexpr float kTooltipWidth = 320;        // widest bubble by default
inline constexpr float kTooltipViewportInset = 8;  // off the viewport's width
inline constexpr float kTooltipInsetX = 12;        // text inset left and right
inline constexpr float kTooltipInsetY = 6;         // text inset top and bottom
inline constexpr float kTooltipGap = 10;           // from the anchor by default
inline constexpr float kTooltipMargin = 4;         // kept from the viewport's edges
inline constexpr int64_t kTooltipDuration = 150'000'000;
inline constexpr int64_t kTooltipHold = 1'500'000'000;  // after a finger's long press
inline constexpr uint16_t kTooltipLayer = 1000;

// The line height of a bubble: FontSizeS + 5.
float tooltipLineHeight(const gfx::Theme& theme);
// The overlay toolkit's side for a tooltip side (anything above 3 is below).
uint8_t tooltipOverlaySide(uint8_t side);
// The bubble's edge that faces the anchor, as a tooltip side, for the
// overlay side the bubble was placed on (placed below: its top edge, 0).
uint8_t tooltipSideOf(uint8_t placed);
// Where along that edge the arrow's tip sits: the anchor's centre kept
// RadiusControl + 5 from the bubble's corners, or the edge's middle when
// the bubble is too short for that.
float tooltipArrowCenter(uint8_t edge, gfx::Rect bubble, gfx::Rect anchor, const gfx::Theme& theme);
// The arrow on that edge of the bubble: a 10 px base set 1 px inside, the
// tip 4 px outside, filled in Foreground with anti-aliased edges.
void paintArrow(gfx::Canvas& canvas, const gfx::Theme& theme, uint8_t edge, gfx::Rect bubble,
                gfx::Rect anchor);

// What a bubble's text wrapped into: rows of the text, the cut last row in
// the cache. A caller that keeps one from pass to pass wraps without
// allocating once warm.
struct TooltipLines {
  std::vector<gfx::TextRow> rows;
  gfx::EllipsisCache cut;
};

// What HoverTooltip is given and completes (ID and Side) for the element
// it shows. Zero fields take the defaults of Tooltip.
struct TooltipOptions {
  uint16_t Layer = 0;
  gfx::ID ID;  // the enter transition's identity; zero: none
  uint8_t Side = kTooltipAbove;
  uint8_t Align = kAlignCenter;            // along the anchor, as PlaceOverlay's
  float Gap = 0;                           // exactly 0: 10
  float Offset = 0;                        // along the anchor's edge
  float MaxWidth = 0;                      // 0 or less: 320
  std::function<uint8_t(gfx::ID)> SideOf;  // the side of the element shown
};

// One bubble, painted by Paint: the options (Layer to SideOf) with where it
// goes.
struct Tooltip : TooltipOptions {
  gfx::Canvas* Canvas = nullptr;  // none: nothing is painted
  // Lent by BeginTooltip for the bubble's Paint (a copy is several hundred bytes
  // a pass); none: the zero theme.
  const gfx::Theme* Theme = nullptr;
  gfx::Rect Viewport;  // the bubble stays inside; empty: nothing is painted
  gfx::Rect Anchor;
  bool Hidden = false;
  TooltipLines* Lines = nullptr;  // the wrap's buffer; none: this thread's

  // Paints the bubble for text; its rectangle, or the zero rectangle when
  // nothing was painted (hidden, no canvas, empty text or viewport).
  gfx::Rect Paint(std::string_view text);

 private:
  const gfx::Theme& theme_() const;
};

// The bubble is lent the theme: it outlives the bubble (a temporary one is
// refused).
Tooltip BeginTooltip(gfx::Canvas* canvas, const gfx::Theme& theme, gfx::Rect viewport,
                     gfx::Rect anchor, const TooltipOptions& options);
Tooltip BeginTooltip(gfx::Canvas* canvas, gfx::Theme&& theme, gfx::Rect viewport, gfx::Rect anchor,
                     const TooltipOptions& options) = delete;

// The last region of id that does not block, or null (always for zero).
const gfx::Hit* hoverHintHit(gfx::Canvas& canvas, gfx::ID id);

struct HoverTooltip {
  gfx::ID target;      // the element pending or shown
  int64_t since = 0;   // when target last changed
  gfx::ID suppressed;  // the element a press dismissed
  bool focus = false;  // focus tooltips on
  gfx::ID shown;       // the element painted in the last pass
  gfx::ID held;        // the element a finger holds
  int64_t heldSince = 0;
  TooltipLines lines;

  // Decides and paints this pass's tooltip (the hint of the element's
  // region); whether one was painted. Asks the canvas for a frame when a
  // delay or a hold ends later.
  bool Paint(gfx::Canvas& canvas, gfx::Rect viewport, const TooltipOptions& options, int64_t delay,
             const gfx::Theme& theme);
  // This pass's pointer event: a primary press ends a hold; a finger's long
  // press (a secondary press from a touch device) on an element with a hint
  // starts one, except in a text field or terminal.
  void holdByFinger(gfx::Canvas& canvas);
  gfx::ID Holding() const { return held; }
  // Focus tooltips: the element with the visible focus ring shows its
  // tooltip at once.
  void ShowOnFocus(bool on) { focus = on; }
  gfx::ID Showing() const { return shown; }
  // Hides what shows (or is pending) and keeps it hidden until the pointer
  // moves to another element; ends a hold.
  void Dismiss();

 private:
  bool hide();
};

}  // namespace nodra::components
