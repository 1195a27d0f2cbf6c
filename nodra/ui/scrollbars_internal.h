// The installed scrollbar painter: the bars of every scroll area and list
// whose scroll state asks for them, faded in on a change of offset or while
// the pointer is over the area, held for a second and faded out; the thumbs
// can be dragged and the tracks paged. The fade and the hold live in the
// area's scroll state and a motion slot of the canvas, so the painter keeps
// nothing of its own.
//
// Threading: user-interface thread only, inside a window's pass.
#pragma once

#include <cstdint>

#include "nodra/base/frame.h"

namespace nodra::ui {

// The canvas's motion slot of the bars' fade, on the vertical bar's identity.
inline constexpr uint8_t kScrollbarFadeSlot = 200;
// How long the bars stay after the offset last changed, and their fade out.
inline constexpr int64_t kScrollbarHold = 1'000'000'000;   // ns
inline constexpr int64_t kScrollbarFadeOut = 150'000'000;  // ns

// The bars of one element: the body of PaintScrollbarsHook.
void paintScrollbars(base::Frame& f, base::Node& node, base::ScrollState* state);
// Fills PaintScrollbarsHook.
void installScrollHooks();

}  // namespace nodra::ui
