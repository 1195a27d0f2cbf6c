// Transforming recorded content: the transform itself, fans for turned
// rectangles, border rings for faded content and hit motions.
#include "nodra/gfx/transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/stroke.h"

namespace nodra::gfx {

namespace {

constexpr size_t kRingCacheEntries = 8;
constexpr size_t kRingCacheTriangles = 4096;

Rect bounds(Point a, Point b, Point c, Point d) {
  const float left = std::min({a.X, b.X, c.X, d.X}), top = std::min({a.Y, b.Y, c.Y, d.Y});
  const float right = std::max({a.X, b.X, c.X, d.X}), bottom = std::max({a.Y, b.Y, c.Y, d.Y});
  return {left, top, right - left, bottom - top};
}

Point centre(Rect r) { return {r.X + r.Width / 2, r.Y + r.Height / 2}; }

}  // namespace

void presenceTransform::turn(float angle) {
  if (angle == 0) return;
  // Computed in double and narrowed once. turned() goes by sin alone, so both fields must be set
  // together. An angle of 0 returned above and keeps an earlier rotation.
  sin = static_cast<float>(std::sin(double(angle)));
  cos = static_cast<float>(std::cos(double(angle)));
}

// Scales before turning and adds the offset last, so the offset is neither scaled nor turned. With
// pivot (10, 10), scale 2 and offset (1, 0), the point (11, 12) gives m = 2 and n = 4 and lands on
// (13, 14).
Point presenceTransform::point(Point p) const {
  const float m = (p.X - pivot.X) * scale, n = (p.Y - pivot.Y) * scale;
  if (turned()) {
    return {cos * m - sin * n + pivot.X + offset.X, sin * m + cos * n + pivot.Y + offset.Y};
  }
  return {pivot.X + m + offset.X, pivot.Y + n + offset.Y};
}

// Unturned, one corner and the scaled size are enough. Turned, all four corners are mapped and
// bounded, so a 4 × 2 rectangle at scale 2 comes out 4 wide and 8 high after a quarter turn.
Rect presenceTransform::rect(Rect r) const {
  if (!turned()) {
    const Point p = point({r.X, r.Y});
    return {p.X, p.Y, r.Width * scale, r.Height * scale};
  }
  return bounds(point({r.X, r.Y}), point({r.X + r.Width, r.Y}),
                point({r.X + r.Width, r.Y + r.Height}), point({r.X, r.Y + r.Height}));
}

Rect presenceTransform::centred(Rect r) const {
  const Point c = point(centre(r));
  const float w = r.Width * scale, h = r.Height * scale;
  return {c.X - w / 2, c.Y - h / 2, w, h};
}

// Folds the pivot into the offset, so that p·s + offset gives the same as point(p) without a turn,
// for a scale other than 0. Pivot (10, 10), scale 2 and offset (1, 0) give the offset (10 − 20 +
// 1, 10 − 20) = (−9, −10).
hitMotion presenceTransform::hitMotion() const {
  const float s = scale == 0 ? 1.0f : scale;
  return {s, {pivot.X - s * pivot.X + offset.X, pivot.Y - s * pivot.Y + offset.Y}};
}

void warpText(gfx::Text& text, const presenceTransform& t) {
  const Rect b = text.Bounds;
  // An existing quad keeps its corners and tints, so nested warps compose. A new one runs row by
  // row, top-left, top-right, bottom-left, bottom-right, and not around the outline.
  if (!text.HasQuad) {
    text.Quad = {Point{b.X, b.Y}, Point{b.X + b.Width, b.Y}, Point{b.X, b.Y + b.Height},
                 Point{b.X + b.Width, b.Y + b.Height}};
    text.Tint.fill(gfx::Color{1, 1, 1, 1});
    text.HasQuad = true;
  }
  for (Point& p : text.Quad) p = t.point(p);
  const Point c = t.point(centre(b));
  text.Bounds.X = c.X - b.Width / 2;
  text.Bounds.Y = c.Y - b.Height / 2;
}

// Rewrites the frame's lists in place from the marker's indexes to their ends, so a second call
// with the same marker would transform the content twice.
void presenceTransform::apply(Canvas& canvas, bool fade, bool backings,
                              const presenceOpen& marker) const {
  auto& f = canvas.frame_;
  if (!turned() && scale == 1 && offset == Point{}) {
    // Nothing moves (a fade alone, as every exit that does not slide): the
    // geometry stays as recorded, and only the alphas change.
    fadeOnly(canvas, fade, backings, marker);
    return;
  }
  for (size_t i = marker.hoverHints; i < f.hoverHints.size(); i++) {
    f.hoverHints[i].Bounds = rect(f.hoverHints[i].Bounds);
  }
  const bool moves = scale != 1 || offset != Point{};
  // Both conversions must come before the loops below: they work in recorded coordinates and add
  // triangles, which the triangle loop then maps and fades once. Rings come first because
  // turnRectangles removes the rectangles that vectorizeBorderBackings looks for.
  if (backings) canvas.vectorizeBorderBackings(marker.rectangles);
  if (turned()) canvas.turnRectangles(marker);
  for (size_t i = marker.rectangles; i < f.rectangles.size(); i++) {
    gfx::Rectangle& r = f.rectangles[i];
    r.Bounds = rect(r.Bounds);
    r.Radius *= scale;
    if (fade) r.Color.Alpha *= opacity;
    if (r.HasClip) r.ClipOf = rect(r.ClipOf);
  }
  for (size_t i = marker.shadows; i < f.shadows.size(); i++) {
    gfx::Shadow& s = f.shadows[i];
    s.Bounds = turned() ? centred(s.Bounds) : rect(s.Bounds);
    s.Radius *= scale;
    s.Style.OffsetX *= scale;
    s.Style.OffsetY *= scale;
    s.Style.Blur *= scale;
    s.Style.Spread *= scale;
    if (fade) s.Color.Alpha *= opacity;
    if (s.HasClip) s.ClipOf = rect(s.ClipOf);
  }
  for (size_t i = marker.triangles; i < f.triangles.size(); i++) {
    gfx::Triangle& t = f.triangles[i];
    for (Point& p : t.Points) p = point(p);
    if (t.Coverage) {
      // The record may be shared with a cache: map a copy.
      auto copy = std::make_shared<StrokeCoverage>(*t.Coverage);
      for (Point& p : copy->Points) p = point(p);
      t.Coverage = std::move(copy);
    }
    if (fade) {
      t.Color.Alpha *= opacity;
      t.Shade[0].Alpha *= opacity;
      t.Shade[1].Alpha *= opacity;
    }
    if (t.HasClip) t.ClipOf = rect(t.ClipOf);
  }
  for (size_t i = marker.images; i < f.images.size(); i++) {
    gfx::Image& m = f.images[i];
    if (m.Backdrop) continue;
    m.Bounds = turned() ? centred(m.Bounds) : rect(m.Bounds);
    m.Radius *= scale;
    // Fade runs opposite to alpha, so opacity multiplies 1 − Fade: a Fade of 0.5 at opacity 0.5
    // becomes 1 − 0.5 · 0.5 = 0.75.
    if (fade) m.Fade = 1 - (1 - m.Fade) * opacity;
    if (m.HasClip) m.ClipOf = rect(m.ClipOf);
  }
  if (marker.texts < f.texts.size()) canvas.textsReworked();
  for (size_t i = marker.texts; i < f.texts.size(); i++) {
    gfx::Text& t = f.texts[i];
    // A turn needs the quad, as bounds cannot express it, and so does a scale when scaleText is
    // set. Otherwise the text keeps its size and follows its centre.
    if (turned() || (scale != 1 && scaleText)) {
      warpText(t, *this);
    } else {
      const Point c = centre(t.Bounds);
      const Point m = point(c);
      // The quad moves by this unrounded distance, while the bounds are rounded below: bounds at
      // (10, 10) moved by (0.5, 0.25) reach (10.5, 10.25) and end at (11, 10).
      const float dx = m.X - c.X, dy = m.Y - c.Y;
      t.Bounds.X = m.X - t.Bounds.Width / 2;
      t.Bounds.Y = m.Y - t.Bounds.Height / 2;
      if (t.HasQuad) {
        for (Point& p : t.Quad) p = {p.X + dx, p.Y + dy};
      }
      if (moves) {
        // Moving text stays on whole pixels so that it stays crisp.
        t.Bounds.X = std::round(t.Bounds.X);
        t.Bounds.Y = std::round(t.Bounds.Y);
      }
    }
    if (fade) t.Style.Color.Alpha *= opacity;
    if (t.HasClip) t.ClipOf = rect(t.ClipOf);
  }
  if (fade) {
    for (size_t i = marker.runs; i < f.runs.size(); i++) f.runs[i].Color.Alpha *= opacity;
  }
}

// The rings are needed even though nothing moves, because a translucent fill would let the full
// backing beneath it show through. They must be built before the triangle loop, which fades them
// with the rest.
void presenceTransform::fadeOnly(Canvas& canvas, bool fade, bool backings,
                                 const presenceOpen& marker) const {
  auto& f = canvas.frame_;
  if (backings) canvas.vectorizeBorderBackings(marker.rectangles);
  if (marker.texts < f.texts.size()) canvas.textsReworked();
  if (!fade) return;
  for (size_t i = marker.rectangles; i < f.rectangles.size(); i++) {
    f.rectangles[i].Color.Alpha *= opacity;
  }
  for (size_t i = marker.shadows; i < f.shadows.size(); i++) f.shadows[i].Color.Alpha *= opacity;
  for (size_t i = marker.triangles; i < f.triangles.size(); i++) {
    gfx::Triangle& t = f.triangles[i];
    t.Color.Alpha *= opacity;
    t.Shade[0].Alpha *= opacity;
    t.Shade[1].Alpha *= opacity;
  }
  for (size_t i = marker.images; i < f.images.size(); i++) {
    gfx::Image& m = f.images[i];
    if (!m.Backdrop) m.Fade = 1 - (1 - m.Fade) * opacity;
  }
  for (size_t i = marker.texts; i < f.texts.size(); i++) f.texts[i].Style.Color.Alpha *= opacity;
  for (size_t i = marker.runs; i < f.runs.size(); i++) f.runs[i].Color.Alpha *= opacity;
}

void appendRoundedRectContour(std::vector<Point>& points, float x, float y, float width,
                              float height, float radius) {
  // Large radii shrink to half the shorter side, so radius 12 on a 40 × 10 rectangle becomes 5.
  // The inner max keeps clamp's upper limit from falling below its lower one for a negative size,
  // which would be undefined behaviour.
  const float r = std::clamp(radius, 0.0f, std::max(0.0f, std::min(width / 2, height / 2)));
  const float right = x + width, bottom = y + height;
  if (!(r > 0)) {
    points.push_back({x, y});
    points.push_back({right, y});
    points.push_back({right, bottom});
    points.push_back({x, bottom});
    return;
  }
  constexpr double kPi = std::numbers::pi;
  // The ends of the straight edges are pushed here, with a quarter arc between one edge and the
  // next. As y points down, growing angles run clockwise: −π/2 is up and 0 is right.
  points.push_back({x + r, y});
  points.push_back({right - r, y});
  appendArcSweep(points, {right - r, y + r}, r, -kPi / 2, 0, std::nullopt);
  points.push_back({right, y + r});
  points.push_back({right, bottom - r});
  appendArcSweep(points, {right - r, bottom - r}, r, 0, kPi / 2, std::nullopt);
  points.push_back({right - r, bottom});
  points.push_back({x + r, bottom});
  appendArcSweep(points, {x + r, bottom - r}, r, kPi / 2, kPi, std::nullopt);
  points.push_back({x, bottom - r});
  points.push_back({x, y + r});
  appendArcSweep(points, {x + r, y + r}, r, kPi, 3 * kPi / 2, std::nullopt);
  points.push_back({x + r, y});
}

// Merges the list from first onwards with the given triangles, which are moved from; both must
// already ascend by Order. The strict comparison puts a new triangle before a listed one of equal
// Order: listed 2, 3 and new 2, 9 give new 2, listed 2, 3, 9.
void Canvas::insertTrianglesByOrder(size_t first, std::span<gfx::Triangle> triangles) {
  poseMerge_.clear();
  auto& list = frame_.triangles;
  size_t i = first, j = 0;
  while (i < list.size() || j < triangles.size()) {
    if (j == triangles.size() || (i < list.size() && list[i].Order < triangles[j].Order)) {
      poseMerge_.push_back(std::move(list[i++]));
    } else {
      poseMerge_.push_back(std::move(triangles[j++]));
    }
  }
  list.Truncate(first);
  for (gfx::Triangle& t : poseMerge_) list.push_back(std::move(t));
  poseMerge_.clear();
}

// Replaces the rectangles since the marker by triangle fans around their centres, as Bounds cannot
// hold a turned shape. Nothing is turned here; apply maps the fans afterwards.
void Canvas::turnRectangles(const presenceOpen& marker) {
  poseShapes_.clear();
  auto& rects = frame_.rectangles;
  for (size_t i = marker.rectangles; i < rects.size(); i++) {
    const gfx::Rectangle& r = rects[i];
    // The alpha test also drops the backings that rings have already replaced.
    if (!(r.Color.Alpha > 0) || !(r.Bounds.Width > 0) || !(r.Bounds.Height > 0)) continue;
    posePoints_.clear();
    appendRoundedRectContour(posePoints_, r.Bounds.X, r.Bounds.Y, r.Bounds.Width, r.Bounds.Height,
                             r.Radius);
    const Point c = centre(r.Bounds);
    for (size_t j = 0; j < posePoints_.size(); j++) {
      gfx::Triangle& t = poseShapes_.emplace_back();
      // The modulo closes the fan. Square corners give 4 points and 4 triangles; a rounded contour
      // already ends on its first point, so its closing triangle has no area.
      t.Points = {c, posePoints_[j], posePoints_[(j + 1) % posePoints_.size()]};
      t.Color = r.Color;
      t.Layer = r.Layer;
      t.ClipOf = r.ClipOf;
      t.HasClip = r.HasClip;
      t.Order = r.Order;
      t.EdgeMask = 2;
    }
  }
  rects.Truncate(marker.rectangles);
  insertTrianglesByOrder(marker.triangles, poseShapes_);
}

// Looks for neighbouring pairs whose second rectangle is inset equally on all four sides by more
// than 0 and at most 2. (0, 0, 40, 20) followed by (1, 1, 38, 18) matches with d = 1, while (1, 2,
// 38, 16) fails on y.
void Canvas::vectorizeBorderBackings(size_t first) {
  auto& rects = frame_.rectangles;
  const size_t len = rects.size();
  for (size_t i = first; i + 1 < len;) {
    const gfx::Rectangle outer = rects[i], inner = rects[i + 1];
    const float d = inner.Bounds.X - outer.Bounds.X;
    const bool border = d > 0 && d <= 2 && outer.Layer == inner.Layer &&
                        outer.HasClip == inner.HasClip && inner.Bounds.Y - outer.Bounds.Y == d &&
                        outer.Bounds.Width - inner.Bounds.Width == 2 * d &&
                        outer.Bounds.Height - inner.Bounds.Height == 2 * d;
    if (!border) {
      // The inner rectangle may still be the backing of the next pair, so a mismatch steps by one;
      // a match uses up both.
      i++;
      continue;
    }
    appendRoundedBorderRing(outer, inner);
    // The backing keeps its slot and only turns transparent, so the indexes after it still hold.
    rects[i].Color = gfx::Color{};
    i += 2;
  }
}

void Canvas::appendRoundedBorderRing(const gfx::Rectangle& backing, const gfx::Rectangle& fill) {
  const auto [rounded_clip, rounded] = roundedClip();
  // The key holds recorded coordinates, because rings are built before apply maps anything; a
  // border that moves as it fades can thus find its ring again in the next frame. Colour, layer
  // and order are left out and set anew on a hit.
  const ringKey key{.backing = backing.Bounds,
                    .fill = fill.Bounds,
                    .backingRadius = backing.Radius,
                    .fillRadius = fill.Radius,
                    .clip = rounded ? rounded_clip : gfx::Clip{},
                    .rounded = rounded};
  auto& list = frame_.triangles;
  const size_t n = list.size();
  const auto hit =
      std::find_if(rings_.begin(), rings_.end(), [&](const ringCacheEntry& e) { return e.key == key; });
  if (hit != rings_.end()) {
    for (const ringTriangle& c : hit->triangles) {
      gfx::Triangle& t = list.Next();
      t.Points = c.points;
      t.Color = backing.Color;
      t.Shade = {};
      t.Shaded = false;
      t.EdgeMask = c.mask;
      t.Coverage = nullptr;
    }
  } else {
    ringPoints_.clear();
    ringEnds_.clear();
    appendRoundedRectContour(ringPoints_, backing.Bounds.X, backing.Bounds.Y, backing.Bounds.Width,
                             backing.Bounds.Height, backing.Radius);
    ringEnds_.push_back(int32_t(ringPoints_.size()));
    appendRoundedRectContour(ringPoints_, fill.Bounds.X, fill.Bounds.Y, fill.Bounds.Width,
                             fill.Bounds.Height, fill.Radius);
    ringEnds_.push_back(int32_t(ringPoints_.size()));
    earClipRings(backing.Color);
    const size_t added = list.size() - n;
    if (added >= 1 && added <= kRingCacheTriangles) {
      std::vector<ringTriangle> triangles;
      // A hit does not move its entry, so the front is the ring stored first, not the one unused
      // for longest.
      if (rings_.size() >= kRingCacheEntries) {
        triangles = std::move(rings_.front().triangles);  // reuse the oldest's storage
        rings_.erase(rings_.begin());
      }
      triangles.clear();
      for (size_t i = n; i < list.size(); i++) {
        triangles.push_back({list[i].Points, list[i].EdgeMask});
      }
      rings_.push_back({key, std::move(triangles)});
    }
  }
  for (size_t i = n; i < list.size(); i++) {
    gfx::Triangle& t = list[i];
    t.Layer = backing.Layer;
    t.ClipOf = backing.ClipOf;
    t.HasClip = backing.HasClip;
    t.Order = backing.Order;
  }
  if (list.size() == n) return;
  // The ring goes behind triangles of equal Order, unlike in insertTrianglesByOrder. An ascending
  // list stays ascending, on which that merge relies.
  size_t at = 0;
  while (at < n && !(list[at].Order > backing.Order)) at++;
  // With orders 1, 3, 5 and a ring a, b of Order 2, at is 1: the list goes from 1, 3, 5, a, b to
  // 1, 5, 3, b, a and then to 1, a, b, 3, 5.
  if (at < n) {
    // Three reversals rotate the block in front of the later triangles.
    std::reverse(list.begin() + at, list.begin() + n);
    std::reverse(list.begin() + n, list.end());
    std::reverse(list.begin() + at, list.end());
  }
}

void Canvas::recordHitMotions(const gfx::hitMotion& motion, const presenceOpen& marker) {
  if (motion.identity()) return;
  for (size_t i = marker.hits; i < frame_.hits.size(); i++) {
    const auto found = std::find_if(hitMotions_.rbegin(), hitMotions_.rend(),
                                    [&](const hitMotionEntry& e) { return e.index == int64_t(i); });
    if (found != hitMotions_.rend()) {
      // Inner first, outer after.
      found->motion.scale *= motion.scale;
      // The inner offset passes through the outer scale: an offset of (5, 0) followed by a scale
      // of 2 gives the offset (10, 0).
      found->motion.offset = {found->motion.offset.X * motion.scale + motion.offset.X,
                              found->motion.offset.Y * motion.scale + motion.offset.Y};
    } else {
      hitMotions_.push_back({int64_t(i), motion});
    }
  }
}

// Takes the rectangle as recorded, before any motion. The result is false, with an empty
// rectangle, for an empty input, an index outside the hit list or a hit without a net motion.
std::pair<Rect, bool> Canvas::HitPresenceRect(int64_t index, Rect rect) const {
  if (rect == Rect{} || index < 0 || index >= int64_t(frame_.hits.size())) return {{}, false};
  const auto found = std::find_if(hitMotions_.rbegin(), hitMotions_.rend(),
                                  [&](const hitMotionEntry& e) { return e.index == index; });
  if (found == hitMotions_.rend() || found->motion.identity()) return {{}, false};
  const float s = found->motion.scale;
  const Point o = found->motion.offset;
  return {{rect.X * s + o.X, rect.Y * s + o.Y, rect.Width * s, rect.Height * s}, true};
}

// Entries recorded from now on get indexes at or above these lengths. The entry, still and pose
// fields keep their defaults.
presenceOpen Canvas::openMarker() const {
  presenceOpen m;
  m.rectangles = uint32_t(frame_.rectangles.size());
  m.triangles = uint32_t(frame_.triangles.size());
  m.images = uint32_t(frame_.images.size());
  m.texts = uint32_t(frame_.texts.size());
  m.runs = uint32_t(frame_.runs.size());
  m.shadows = uint32_t(frame_.shadows.size());
  m.hits = uint32_t(frame_.hits.size());
  m.hoverHints = uint32_t(frame_.hoverHints.size());
  m.order = order_;
  return m;
}

}  // namespace nodra::gfx
