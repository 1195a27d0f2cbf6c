// Cutting rectangles and triangles by the innermost rounded clip.
#include "nodra/gfx/roundclip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nodra/gfx/canvas.h"

namespace nodra::gfx {

// Cuts a filled rectangle to a clip with rounded corners by turning both into convex polygons. A
// cheap overlap test first rejects content that no corner can touch. Otherwise the fill's outline
// is fanned into triangles around its centre, and each is split against the clip's polygon into
// pieces that go to the frame's triangle list.
bool reachesRoundedCorner(const gfx::Clip& clip, Rect rect) {
  const Rect c = clip.Bounds;
  const float r = std::min({clip.Radius, 0.5f * c.Width, 0.5f * c.Height});
  if (!(r > 0)) return false;
  if (c.X >= rect.X + rect.Width || rect.X >= c.X + c.Width) return false;
  if (c.Y >= rect.Y + rect.Height || rect.Y >= c.Y + c.Height) return false;
  // With a clip of 0, 0, 100, 100 and radius 12, a fill from x 30 to 70 touches neither side band,
  // so it needs no cutting even at full height.
  const bool horizontal = rect.X < c.X + r || rect.X + rect.Width > c.X + c.Width - r;
  const bool vertical = rect.Y < c.Y + r || rect.Y + rect.Height > c.Y + c.Height - r;
  return horizontal && vertical;
}

iconClipShape roundedShape(Rect rect, float radius) {
  const float x = rect.X, y = rect.Y, w = rect.Width, h = rect.Height;
  const float r = std::min(std::max(radius, 0.0f), 0.5f * std::min(w, h));
  iconClipShape shape;
  if (!(r > 0)) {
    shape.add({x, y});
    shape.add({x + w, y});
    shape.add({x + w, y + h});
    shape.add({x, y + h});
    return shape;
  }
  // A radius of 10 gives 5 segments, so 6 points per corner and 24 in all, since each arc includes
  // both its ends.
  const int n = std::clamp(static_cast<int>(std::ceil(double(r) / 2)), 3, 9);
  constexpr double kPi = std::numbers::pi;
  const Point centres[4] = {
      {x + w - r, y + r}, {x + w - r, y + h - r}, {x + r, y + h - r}, {x + r, y + r}};
  const double starts[4] = {-kPi / 2, 0, kPi / 2, kPi};
  for (int k = 0; k < 4; k++) {
    for (int j = 0; j <= n; j++) {
      const double angle = starts[k] + j * (kPi / 2) / n;
      shape.add({float(centres[k].X + r * std::cos(angle)),
                 float(centres[k].Y + r * std::sin(angle))});
    }
  }
  return shape;
}

void Canvas::appendClipPieces(const iconClipShape& shape, uint8_t mask, Point p0, Point p1,
                              Point p2, gfx::Color colour, uint16_t layer, uint32_t order,
                              std::pair<bool, Rect> snapshot) {
  shape.eachTriangle(mask, p0, p1, p2,
                     [&](uint8_t piece, const std::array<Point, 3>& points,
                         const std::array<ClipWeights, 3>&) {
                       gfx::Triangle& t = frame_.triangles.Next();
                       t.Points = points;
                       t.Color = colour;
                       t.Shade = {};
                       t.Shaded = false;
                       t.Layer = layer;
                       // Only the three edge bits are kept; bit 1 is the edge p0 to p1, 2 is p1 to
                       // p2 and 4 is p2 to p0.
                       t.EdgeMask = piece & 7;
                       t.Coverage = nullptr;
                       t.ClipOf = snapshot.second;
                       t.HasClip = snapshot.first;
                       t.Order = order;
                     });
}

bool Canvas::appendRectangleRounded(const gfx::Clip& clip, Rect rect, gfx::Color colour,
                                    float radius) {
  if (!(colour.Alpha > 0) || !reachesRoundedCorner(clip, rect)) return false;
  const iconClipShape shape = roundedShape(clip.Bounds, clip.Radius);
  const iconClipShape outline = roundedShape(rect, radius);
  const uint16_t layer = currentLayer();
  // Taken once, after the early return, so that all pieces share one place in the drawing order
  // and a rejected fill uses none.
  const uint32_t order = nextOrder();
  const auto snapshot = clipSnapshot();
  const Point centre{rect.X + 0.5f * rect.Width, rect.Y + 0.5f * rect.Height};
  for (int i = 0; i < outline.count; i++) {
    // Mask 2 marks just the edge on the outline; the spokes to the centre are shared by
    // neighbouring triangles and must not be smoothed.
    appendClipPieces(shape, 2, centre, outline.points[i], outline.points[(i + 1) % outline.count],
                     colour, layer, order, snapshot);
  }
  return true;
}

}  // namespace nodra::gfx
