// The installed overlay hooks. The dialog's: the framer that builds a modal
// dialog's nodes for layout and records its declaration, and the painter
// that draws the scrim, panel, title and close button around the page's own
// parts. The popover's: the framer that places the popup beside its anchor
// and the painter it hands to the frame, which adds the dismiss regions,
// the motion and the initial focus (once per opening). None keeps anything
// between passes but the frame's popover focus asks.
//
// Threading: user-interface thread only, inside a window's pass.
#pragma once

#include <cstdint>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"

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

}  // namespace nodra::ui
