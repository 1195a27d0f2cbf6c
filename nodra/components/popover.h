// The popover: a floating panel attached to an anchor, with an optional
// title and description over the caller's content, closed by a press
// outside it or by Escape, fading and sliding in from the anchor.
// PopoverRecipe is the look every popover shares; Popover places, frames
// and paints one by itself for callers that draw straight onto a canvas.
//
// Units: logical pixels. Threading: user-interface thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "nodra/components/overlay.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {

inline constexpr float kPopoverWidth = 288;
inline constexpr float kPopoverGap = 4;
inline constexpr float kPopoverMargin = 8;

// Popover inside Border at RadiusControl, shadow level 3.
panelLook popoverRecipe(const gfx::Theme& theme);
inline panelLook PopoverRecipe(const gfx::Theme& theme) { return popoverRecipe(theme); }

// The panel, header and body of a self-drawn popover.
struct PopoverRects {
  gfx::Rect Panel, Header, Body;
  bool operator==(const PopoverRects&) const = default;
};

struct Popover {
  gfx::Canvas* Canvas = nullptr;
  gfx::Theme Theme;
  gfx::Rect Bounds;  // the window
  gfx::Rect Anchor;
  uint16_t Layer = 0;
  gfx::ID Scope, DismissID;
  bool DismissOnAnchor = false;      // a press on the anchor dismisses too
  bool ConsumeOutsidePress = false;  // a press outside does not reach below
  uint8_t Side = kSideBelow;
  uint8_t Align = kAlignCenter;
  float Offset = 0;  // 0: 4
  float AlignOffset = 0;
  float Width = 0;   // 0 or less: 288
  float Height = 0;  // above 0: the panel's height
  float BodyHeight = 0;
  bool NoHeader = false;
  float Padding = 0;  // 0 or less: PadSurface
  bool Instant = false;
  float TitleWeight = 0;  // 0: 0.15
  gfx::ID InitialFocusID;
  float Margin = 0;  // 0 or less: 8
  bool hidden = false;

  PopoverRects Begin(std::string_view title, std::string_view description);
  void End();
  // The side used and the panel for that width and header height.
  OverlayPlace contentBounds(float width, float headerHeight) const;

 private:
  bool drawn() const;
  float padding() const;
};

Popover BeginPopover(gfx::Canvas* canvas, const gfx::Theme& theme, gfx::Rect bounds,
                     gfx::Rect anchor);

// The title line plus, with lines, the description and a 4 px gap.
float popoverHeaderHeight(const gfx::Theme& theme, size_t lines);
// The room between header and body: PadSurface when there is a header.
float popoverBodyGap(const gfx::Theme& theme, float headerHeight);

// The "Dismiss popover" regions: over bounds (passing both buttons through
// unless consume), and over the anchor when it is given (passing the
// secondary button unless consume).
void popoverDismissRegions(gfx::Canvas& canvas, gfx::ID id, gfx::Rect bounds, bool consume,
                           const gfx::Rect* anchor);

}  // namespace nodra::components
