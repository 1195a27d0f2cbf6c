// Rounded and dashed outlines and gradient fills.
//
// The rings are strips of triangles whose outer and inner boundaries are
// anti-aliased and whose joints are not; gradient fills are fans cut into
// bands between their stops, every band shaded per vertex.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/stroke.h"
#include "nodra/gfx/transform.h"

namespace nodra::gfx {
namespace {

using std::numbers::pi;

// The guard and snapping both outlines share: false when nothing more is to
// be drawn, either because nothing shows or because the box, too small for
// its ring, was filled solid.
bool ringBox(Canvas& canvas, float scale, Rect& bounds, float radius, float& width,
             gfx::Color colour) {
  // Written as negated comparisons so that a NaN width, alpha or size is turned away too.
  if (!(width > 0) || !(colour.Alpha > 0) || !(bounds.Width > 0) || !(bounds.Height > 0)) {
    return false;
  }
  // Snapping changes the caller's bounds and width, which the ring is then built from. It comes
  // before the size test because the snapped values decide whether an inside is left. A scale of 0
  // skips it.
  if (scale > 0) {
    bounds = canvas.SnapBox(bounds, radius);
    width = SnapBorderWidth(width, scale);
  }
  // At exactly twice the width nothing is left inside: a box 6 wide with a ring of 3 is filled.
  if (bounds.Width <= 2 * width || bounds.Height <= 2 * width) {
    canvas.Rounded(bounds, radius, colour);
    return false;
  }
  return true;
}

}  // namespace

// Splits the quad between two outer and two inner points into triangles. The mask passed along
// marks the edges to be anti-aliased, so joints between neighbouring segments get none.
void Canvas::appendOutlineSegment(Point outer_a, Point outer_b, Point inner_a, Point inner_b,
                                  gfx::Color colour) {
  TriangleList::ringSegment(
      [&](uint8_t mask, Point a, Point b, Point c) { appendTriangleEdges(mask, a, b, c, colour); },
      outer_a, outer_b, inner_a, inner_b);
}

// Builds matching lists of outer and inner points clockwise round the box, then either cuts them
// against the rounded clip or records them as one ring. Both lists need the same length, as point
// i of one is paired with point i of the other.
void Canvas::RoundedOutline(Rect bounds, float radius, float width, gfx::Color colour) {
  const float s = pixelScale_;
  if (!ringBox(*this, s, bounds, radius, width, colour)) return;
  const float x = bounds.X, y = bounds.Y, w = bounds.Width, h = bounds.Height;
  // ringBox has left a box larger than its ring, so the upper bound is positive as clamp requires.
  // A radius of 50 on a box of 100 by 40 becomes 20.
  const float R = std::clamp(radius, 0.0f, std::min(w / 2, h / 2));
  const float arc_radius = R * std::max(s, 1.0f);
  // The table depends only on the radius in device pixels, so it is kept between calls: radius 8
  // at scale 2 and radius 16 at scale 1 share it. It has 65 entries, so arcSegments may give at
  // most 64.
  if (R > 0 && !(arc_radius == outlineArc_.radius)) {
    const int n = arcSegments(arc_radius, pi / 2);
    // The unit vectors of a quarter turn by rotation recurrence; the last is
    // forced to (0, 1) so that the arcs end exactly on the straight sides.
    std::array<Point, 65>& table = outlineArc_.table;
    const double step = pi / (2 * n), cs = std::cos(step), sn = std::sin(step);
    double c = 1, v = 0;
    for (int k = 0; k <= n; k++) {
      table[k] = {float(c), float(v)};
      // The new cosine waits in nc because the line for v still needs the old one.
      const double nc = c * cs - v * sn;
      v = c * sn + v * cs;
      c = nc;
    }
    table[n] = {0, 1};
    outlineArc_.radius = arc_radius;
    outlineArc_.n = n;
  }
  const int n = R > 0 ? outlineArc_.n : 0;
  // The ring: outer points, then as many inner points; segment i joins point
  // i to point i + 1 (the last to the first). A rounded clip in force cuts
  // the ring triangle by triangle; otherwise the ring is recorded by
  // reference, layer and clip snapshot taken once, and written out as
  // triangles only when the list is read.
  const size_t count = R > 0 ? size_t(4 * (n + 1)) : 4;
  const bool cut = clipState_.rounded;
  std::array<Point, 2 * 4 * 65> scratch;
  // The inner points follow the outer ones in the same block, so it must hold 2 * count points.
  // The scratch array fits the largest case, four corners of 65 points twice.
  Point* const outer = cut ? scratch.data() : frame_.triangles.RingPoints(count);
  Point* const inner = outer + count;
  if (!(R > 0)) {
    outer[0] = {x, y}, outer[1] = {x + w, y}, outer[2] = {x + w, y + h}, outer[3] = {x, y + h};
    inner[0] = {x + width, y + width}, inner[1] = {x + w - width, y + width};
    inner[2] = {x + w - width, y + h - width}, inner[3] = {x + width, y + h - width};
  } else {
    const std::array<Point, 65>& table = outlineArc_.table;
    // While the radius is at least the width, width + r equals R and both arcs share a centre. For
    // a thicker ring r is 0 and the inner centre becomes the sharp corner itself, repeated n + 1
    // times to keep the pairing.
    const float r = std::max(R - width, 0.0f);
    struct corner {
      Point outer, inner;
    };
    const corner corners[4] = {
        {{x + w - R, y + R}, {x + w - width - r, y + width + r}},
        {{x + w - R, y + h - R}, {x + w - width - r, y + h - width - r}},
        {{x + R, y + h - R}, {x + width + r, y + h - width - r}},
        {{x + R, y + R}, {x + width + r, y + width + r}},
    };
    // The direction of table entry (c, s') at each corner.
    const auto dir = [](int corner, Point e) -> Point {
      // The table turns from (1, 0) to (0, 1). Corner 0 maps that to up, then right; corner 1 to
      // right, then down, and so on. Each corner starts in the direction where the one before
      // ended, so the straight sides are simply the segments between corners.
      switch (corner) {
        case 0:
          return {e.Y, -e.X};
        case 1:
          return {e.X, e.Y};
        case 2:
          return {-e.Y, e.X};
        default:
          return {-e.X, -e.Y};
      }
    };
    size_t i = 0;
    for (int c = 0; c < 4; c++) {
      for (int k = 0; k <= n; k++, i++) {
        const Point d = dir(c, table[k]);
        outer[i] = {corners[c].outer.X + R * d.X, corners[c].outer.Y + R * d.Y};
        inner[i] = r > 0 ? Point{corners[c].inner.X + r * d.X, corners[c].inner.Y + r * d.Y}
                         : corners[c].inner;
      }
    }
  }
  if (cut) {
    for (size_t i = 0; i < count; i++) {
      const size_t j = i + 1 == count ? 0 : i + 1;
      appendOutlineSegment(outer[i], outer[j], inner[i], inner[j], colour);
    }
    return;
  }
  // The ring takes the order numbers from order_ + 1 on, one a triangle, so order_ may move on
  // only after AppendRing has been given the first. For n = 7 there are 32 point pairs and 64
  // triangles.
  const size_t triangles = frame_.triangles.RingTriangles(count);
  const auto [has, clip] = clipSnapshot();
  frame_.triangles.AppendRing(count, triangles, order_ + 1, colour, currentLayer(), has, clip);
  order_ += uint32_t(triangles);
}

// Strokes the centre line of the ring, which lies half a width inside the box, so the dashes cover
// the same band as the solid outline. A box of 100 by 40 with radius 8 and width 1 gives a contour
// of 99 by 39 at (0.5, 0.5) with radius 7.5.
void Canvas::DashedRoundedOutline(Rect bounds, float radius, float width, gfx::Color colour) {
  if (!ringBox(*this, pixelScale_, bounds, radius, width, colour)) return;
  const float hw = width / 2;
  const float w = bounds.Width - width, h = bounds.Height - width;
  const float r = std::min(std::max(radius - hw, 0.0f), std::min(w, h) / 2);
  // These buffers are members shared with other strokes, so they are emptied before the one closed
  // contour is put in.
  pathPoints_.clear();
  contourEnds_.clear();
  contourClosed_.clear();
  appendRoundedRectContour(pathPoints_, bounds.X + hw, bounds.Y + hw, w, h, r);
  contourEnds_.push_back(int32_t(pathPoints_.size()));
  contourClosed_.push_back(1);
  dashStrokeContours(colour.Alpha >= 0.999f, StrokeCap::kButt, StrokeJoin::kMiter, hw, colour);
}

// The result views fillPoints_ and holds only until that buffer changes, at the latest on the next
// call.
std::span<const Point> Canvas::roundedOutline(Rect bounds, float radius) {
  fillPoints_.clear();
  const float x = bounds.X, y = bounds.Y, w = bounds.Width, h = bounds.Height;
  const float R = std::clamp(radius, 0.0f, std::min(w / 2, h / 2));
  if (!(R > 0)) {
    fillPoints_.insert(fillPoints_.end(), {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
    return fillPoints_;
  }
  const int n = arcSegments(R * std::max(pixelScale_, 1.0f), pi / 2);
  const Point centres[4] = {
      {x + R, y + R}, {x + w - R, y + R}, {x + w - R, y + h - R}, {x + R, y + h - R}};
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j <= n; j++) {
      // Starts at the left end of the top left arc and runs clockwise, a quarter turn for each
      // corner. Both ends of an arc are included, so the straight sides need no points of their
      // own.
      const double a = pi + i * (pi / 2) + j * (pi / 2) / n;
      fillPoints_.push_back(
          {float(centres[i].X + R * std::cos(a)), float(centres[i].Y + R * std::sin(a))});
    }
  }
  return fillPoints_;
}

void Canvas::FillGradient(std::span<const GradientStop> stops, Rect bounds, float radius,
                          float angle) {
  if (stops.empty() || !(bounds.Width > 0) || !(bounds.Height > 0)) return;
  if (stops.size() == 1) {
    Rounded(bounds, radius, stops[0].Color);
    return;
  }
  bounds = snapRect(bounds, radius);
  const double theta = double(angle) * pi / 180;
  const float sn = float(std::sin(theta)), cs = float(std::cos(theta));
  // Angle 0 points up and 90 to the right, since y grows downwards.
  const Point d{sn, -cs};
  // Half the extent of the box along d, so that positions 0 and 1 fall on its outermost corners.
  // At 90 degrees a box 100 wide gives m = 50 and a line from its left to its right side.
  const float m = (std::abs(bounds.Width * sn) + std::abs(bounds.Height * cs)) / 2;
  const Point c{bounds.X + bounds.Width / 2, bounds.Y + bounds.Height / 2};
  const LinearGradient line{{c.X - m * d.X, c.Y - m * d.Y}, {c.X + m * d.X, c.Y + m * d.Y}, {}, {}};
  const GradientAxis axis = newGradientAxis(line, {1, 1}, Rect{});
  // The span views fillPoints_, so nothing in the loop may touch that buffer. In the fan around
  // the centre, mask 2 marks only the edge on the outline; the spokes between triangles are not
  // anti-aliased.
  const std::span<const Point> outline = roundedOutline(bounds, radius);
  for (size_t i = 0; i < outline.size(); i++) {
    appendGradientTriangle(2, stops, axis, c, outline[i], outline[(i + 1) % outline.size()]);
  }
}

// Cuts the triangle at one stop after another: the part below goes out as band i and the part
// above is cut further. What remains after the last stop is band stops.size().
void Canvas::appendGradientTriangle(uint8_t mask, std::span<const GradientStop> stops,
                                    const GradientAxis& axis, Point p0, Point p1, Point p2) {
  GradientPolygon work;
  work.add(p0, (mask & 1) != 0);
  work.add(p1, (mask & 2) != 0);
  work.add(p2, (mask & 4) != 0);
  float previous = stops[0].At;
  for (size_t i = 0; i < stops.size(); i++) {
    // The running maximum keeps the cuts in ascending order. Stops at 0, 0.6, 0.3 and 1 cut at 0,
    // 0.6, 0.6 and 1, which leaves the third band empty.
    const float cut = std::max(previous, stops[i].At);
    GradientPolygon below, above;
    work.split(axis, cut, below, above);
    appendGradientPiece(i, previous, cut, stops, axis, below);
    work = above;
    previous = cut;
  }
  appendGradientPiece(stops.size(), previous, previous, stops, axis, work);
}

void Canvas::appendGradientPiece(size_t i, float p0, float p1, std::span<const GradientStop> stops,
                                 const GradientAxis& axis, GradientPolygon& polygon) {
  if (polygon.count < 3) return;
  const size_t n = stops.size();
  // Also keeps the division by p1 - p0 below from meeting zero. The bands before the first and
  // after the last stop have equal ends by design and are exempt.
  if (i > 0 && i < n && !(p0 < p1)) return;  // a hard edge: the band is empty
  gfx::Color a{}, b{};
  if (i > 0 && i < n) {
    a = stops[i - 1].Color;
    b = stops[i].Color;
    // Towards a transparent stop the band keeps the other stop's hue.
    if (a.Alpha <= 0) a = {b.Red, b.Green, b.Blue, a.Alpha};
    if (b.Alpha <= 0) b = {a.Red, a.Green, a.Blue, b.Alpha};
  }
  const auto colourAt = [&](Point p) -> gfx::Color {
    if (i == 0) return stops[0].Color;
    if (i == n) return stops[n - 1].Color;
    const float u = std::clamp((axis.t(p) - p0) / (p1 - p0), 0.0f, 1.0f);
    // Returning the end colours as they are avoids rounding, so that the comparison of vertex
    // colours below is exact at the stops.
    if (u == 0) return a;
    if (u == 1) return b;
    return {a.Red + (b.Red - a.Red) * u, a.Green + (b.Green - a.Green) * u,
            a.Blue + (b.Blue - a.Blue) * u, a.Alpha + (b.Alpha - a.Alpha) * u};
  };
  const auto [has, clip] = clipSnapshot();
  const uint16_t layer = currentLayer();
  polygon.emitTriangles([&](uint8_t mask, Point v0, Point v1, Point v2) {
    // The number is drawn before the visibility test, so a triangle that is left out still uses
    // one up.
    const uint32_t order = nextOrder();
    gfx::Triangle t;
    t.Points = {v0, v1, v2};
    t.Color = colourAt(v0);
    const gfx::Color c1 = colourAt(v1), c2 = colourAt(v2);
    // Color belongs to the first vertex and Shade to the other two; with three equal colours the
    // triangle stays flat.
    if (c1 != t.Color || c2 != t.Color) {
      t.Shaded = true;
      t.Shade = {c1, c2};
    }
    t.Layer = layer;
    t.EdgeMask = mask;
    t.ClipOf = clip;
    t.HasClip = has;
    t.Order = order;
    if (visible(t)) frame_.triangles.push_back(std::move(t));
  });
}

// Cuts the box along its diagonal into two triangles and lets the axis divide them, colouring each
// piece from the positions of its vertices. No edge is anti-aliased, unlike the rim in
// FillGradient.
void Canvas::FillLinearGradient(Rect bounds, const LinearGradient& gradient) {
  if (!(bounds.Width > 0) || !(bounds.Height > 0)) return;
  bounds = snapRect(bounds, 0);
  const GradientAxis axis = newGradientAxis(gradient, {1, 1}, Rect{});
  const auto [has, clip] = clipSnapshot();
  const uint16_t layer = currentLayer();
  const Point tl{bounds.X, bounds.Y}, tr{bounds.X + bounds.Width, bounds.Y},
      br{bounds.X + bounds.Width, bounds.Y + bounds.Height}, bl{bounds.X, bounds.Y + bounds.Height};
  const auto piece = [&](uint8_t, Point a, Point b, Point c) {
    const uint32_t order = nextOrder();
    gfx::Triangle t;
    t.Points = {a, b, c};
    float v[3];
    axis.vertexT(a, b, c, v);
    colorize(t, gradient, 1, v[0], v[1], v[2]);
    t.Layer = layer;
    t.EdgeMask = 0;
    t.ClipOf = clip;
    t.HasClip = has;
    t.Order = order;
    if (visible(t)) frame_.triangles.push_back(std::move(t));
  };
  axis.each(0, tl, tr, br, piece);
  axis.each(0, tl, br, bl, piece);
}

}  // namespace nodra::gfx
