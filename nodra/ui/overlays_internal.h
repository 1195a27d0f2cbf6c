// The installed overlay hooks. The dialog's: the framer that builds a modal
// dialog's nodes for layout and records its declaration, and the painter
// that draws the scrim, panel, title and close button around the page's own
// parts. The popover's: the framer that places the popup beside its anchor
// and the painter it hands to the frame, which adds the dismiss regions,
// the motion and the initial focus (once per opening). The tooltip layer's
// painter, which the page runtime calls after each pass. None keeps anything
// between passes but the frame's popover focus asks and its tooltip state.
//
// Threading: user-interface thread only, inside a window's pass.
#pragma once

#include <cstdint>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/components/tooltip.h"
#include "nodra/gfx/hit.h"

namespace nodra::ui {

// The dialog framer: a popup covering the window with the centred panel
// and its header, body and footer parts; answers the popup.
base::Box frameDialog(base::Frame& f, const base::DialogSpec& asked);
// The dialog painter, for the dialog's popup node.
void paintDialog(base::Frame& f, base::Node& node);
// Fills DialogFrameHook and PaintDialogHook.
void installDialogHooks();

// The popover framer: a popup beside the anchor with the popover's look;
// installs paintPopover as the frame's popover painter; answers the popup.
base::Box framePopover(base::Frame& f, base::Box anchor, const base::PopoverSpec& asked);
// The popover painter, for the popover's popup node (index i).
void paintPopover(base::Frame& f, int32_t i, base::Node& node);
// Fills PopoverFrameHook.
void installPopoverHooks();

// The tooltip timing of a page, in its frame's tooltip slot: the element
// tooltips' state machine, and the hover hint being timed with when it
// appeared and whether a press put it away.
struct tooltipState {
  components::HoverTooltip tip;
  gfx::HoverHint text;
  int64_t since = 0;
  bool suppressed = false;
};
// The frame's tooltip state, made when the slot is empty.
tooltipState& frameTooltipState(base::Frame& f);
// The tooltip hook: the hover hint's bubble, else the bubble of the element
// with a tooltip under the pointer (or held by a finger); the state is
// dropped when neither applies.
void paintTooltip(base::Frame& f);
// Fills PaintTooltipHook.
void installTooltipHooks();

}  // namespace nodra::ui
