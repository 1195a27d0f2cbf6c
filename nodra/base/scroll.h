// Scroll areas: the geometry of their scrollbars. The records (ScrollState,
// the frame's scroll store, ScrollAreaGeometry) live in frame.h beside the
// frame that keeps them; the area's declaration, its bookkeeping after
// layout, wheel and touch scrolling with chaining between nested areas, and
// the dragging and paging of bars are methods of Frame and ScrollState
// (scroll.cpp).
//
// Units: logical pixels as 32-bit floats; times in nanoseconds of the canvas
// clock. User-interface thread only; nothing here keeps state.
#pragma once

#include "nodra/base/frame.h"
#include "nodra/gfx/geometry.h"

namespace nodra::base {

// The scrollbar geometry of an area whose content is contentWidth by
// contentHeight, scrolled by (offsetX, offsetY), with bars barSize thick.
// With reserve, the bars take their room from the viewport (settled in at
// most three rounds, since each bar may make the other needed). A fixed
// leading width (a frozen column, say) starts the horizontal track that far
// right when the area scrolls sideways. Non-finite inputs count as 0,
// negative sizes as 0; offsets are clamped to [0, largest]. Pure; allocates
// nothing.
ScrollAreaGeometry LayoutScrollArea(bool reserve, gfx::Rect area, float contentWidth,
                                    float contentHeight, float offsetX, float offsetY,
                                    float barSize, float leadingWidth);

}  // namespace nodra::base
