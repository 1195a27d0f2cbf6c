// Stroke geometry: the plain functions behind strokes, joins, caps, arcs and
// dashes of the canvas.
//
// Units: canvas coordinates in logical pixels, x to the right and y down;
// angles in radians. Lengths are hypotenuses taken in double precision and
// rounded to float; angle and arc maths is double precision; the rest is
// float. Functions that take a destination list append to it and return it.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "nodra/gfx/geometry.h"

namespace nodra::gfx {

// The points of a contour without those that lie within tolerance of the
// line from the last kept point to their successor (for the last point of a
// closed contour, the first point). The first point and the last point of an
// open contour are always kept; a closed contour loses a last kept point that
// repeats its first.
std::vector<Point>& mergeCollinear(std::vector<Point>& dst, std::span<const Point> points,
                                   bool closed, float tolerance);

// The unit vector from a to b; (0, 0) when they coincide.
Point direction(Point a, Point b);

// Where the lines p + t d1 and q + s d2 meet; none when they are parallel.
std::optional<Point> intersectLines(Point p, Point d1, Point q, Point d2);

// Segments for an arc of the given radius and sweep whose chords stay within
// 0.06 of the arc: 1 to 64.
int arcSegments(float radius, double sweep);

// Appends the inner points of the arc around centre from angle a0 to a1 (the
// shorter way, or through angle `through` when given); no end point.
std::vector<Point>& appendArcSweep(std::vector<Point>& list, Point centre, float radius, double a0,
                                   double a1, std::optional<double> through);

// Appends the inner points of the shorter arc around centre from `from` to
// `to`, of radius |from - centre|.
std::vector<Point>& appendJoinArc(std::vector<Point>& list, Point centre, Point from, Point to);

}  // namespace nodra::gfx
