// The installed overlay hooks of dialogs: the framer that builds a modal
// dialog's nodes for layout and records its declaration, and the painter
// that draws the scrim, panel, title and close button around the page's own
// parts. Neither keeps anything between passes.
//
// Threading: user-interface thread only, inside a window's pass.
#pragma once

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

}  // namespace nodra::ui
