// Rounded clips: the shape a rounded clip cuts with and the test that keeps
// content in the clip's straight middle bands free of any cutting.
//
// Units: canvas coordinates (logical pixels). Pure functions on values.
#pragma once

#include "nodra/gfx/clipshape.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/primitives.h"

namespace nodra::gfx {

// Whether rect overlaps the clip and reaches into one of its corner bands
// both horizontally and vertically (always false for a clip without radius).
bool reachesRoundedCorner(const gfx::Clip& clip, Rect rect);

// The rounded rectangle as a convex polygon, clockwise on screen: the four
// corners when the radius (clamped to half the shorter side) is not above 0,
// else four quarter arcs of ceil(r/2) segments each, 3 to 9, so 16 to 40
// points.
iconClipShape roundedShape(Rect rect, float radius);

}  // namespace nodra::gfx
