// The small rules of the layout engine (layout.cpp), shared by its steps and
// read by the painter where it needs the same answer: clamping, the float
// tolerance of an exact fit, scroll snapping, alignment offsets, the line
// height of a text and which kinds stretch across their container.
//
// Units: logical pixels. Pure functions of the frame's nodes of the current
// pass; user-interface thread only.
#pragma once

#include <cstdint>

#include "nodra/base/frame.h"
#include "nodra/gfx/text_style.h"

namespace nodra::base {

// v limited to maximum when maximum is above 0, then raised to minimum and to 0.
float clamp(float v, float minimum, float maximum);
// The tolerance (2n + 6) x 2^-23 x max(m, 1) of a sum of n terms of size m.
float roundingSlack(int n, float m);
// A scroll offset rounded to a whole pixel, halves away from zero.
float snapScroll(float v);
// The share of free space before an element aligned by a: half when
// centred, all at the end, none otherwise.
float offset(Align a, float free);
// The line height of a text: LineH when above 0, else FontSize + 7.
float leading(const Frame& f, const Node& n);
// Containers, and buttons, selects, badges and toggles declared with children.
bool isContainer(const Node& n);
// Whether a node of auto size fills its container across the axis when
// nothing aligns it.
bool stretches(const Frame& f, const Node& n, Axis axis);
// The font of a text node: size, weight, italic, monospace and face.
gfx::TextStyle textStyleOf(const Frame& f, const Node& n);
// The node's margin at an edge (0 top, 1 right, 2 bottom, 3 left).
float marginOn(const Frame& f, const Node& n, int edge);
// The child's Self, else its container's Items.
Align alignOn(const Frame& f, const Node& child, const Node& parent);
// The flex basis of node i on an axis with the container's room available.
float flexBasis(const Frame& f, int32_t i, Axis axis, float available);
// A wrapping text that may break anywhere.
bool breaksAnywhere(const Frame& f, const Node& n);
// Such a text of auto width: its width never exceeds the room.
bool shrinksToRoom(const Frame& f, const Node& n);
// The scroll state of a scroll container that also scrolls sideways; null
// otherwise.
ScrollState* sidewaysState(const Frame& f, const Node& n);
// The node's border and padding on an axis (start and end together).
float insetsOn(const Frame& f, const Node& n, Axis axis);
// Columns of a grid at its solved width: at least 1.
int32_t gridColumns(const Frame& f, const Node& grid);
// A grid span: 0 counts as 1.
int32_t Span(uint8_t span);

}  // namespace nodra::base
