/*
 * Turns path commands into triangles on the canvas. A builder collects commands in view units;
 * drawPath maps them to logical pixels, flattens curves into pathPoints_, and marks contour ends
 * and closedness in two parallel lists. Filling and stroking then read those contours, fill first,
 * and appendTriangleEdges records a triangle with the current layer, clip and order number, or
 * hands it over to be cut at a rounded clip's corner. The contour lists are scratch shared by the
 * canvas's path calls, so each drawPath overwrites what the previous one left.
 */
#include "nodra/gfx/path.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/roundclip.h"

namespace nodra::gfx {
namespace {

// Also what ends the recursion for NaN coordinates, whose distance never satisfies the tolerance
// test.
constexpr int kMaxDepth = 14;

Point Mid(Point a, Point b) { return Point{(a.X + b.X) / 2, (a.Y + b.Y) / 2}; }

}  // namespace

gfx::Path NewPath(float width, float height, std::span<const PathCommand> commands) {
  // Written as a negated comparison so that a NaN size gives the empty path too.
  if (!(width > 0) || !(height > 0)) return gfx::Path{};
  return gfx::Path{width, height, std::vector<PathCommand>(commands.begin(), commands.end())};
}

void PathBuilder::MoveTo(float x, float y) {
  commands_.push_back(PathCommand{PathCommandKind::kMove, {x, y}, {}, {}});
}

void PathBuilder::LineTo(float x, float y) {
  commands_.push_back(PathCommand{PathCommandKind::kLine, {x, y}, {}, {}});
}

// The control point comes first in the arguments but second in the command: QuadTo(5, 0, 10, 5)
// stores Point (10, 5) and Control1 (5, 0).
void PathBuilder::QuadTo(float cx, float cy, float x, float y) {
  commands_.push_back(PathCommand{PathCommandKind::kQuadratic, {x, y}, {cx, cy}, {}});
}

void PathBuilder::CubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  commands_.push_back(PathCommand{PathCommandKind::kCubic, {x, y}, {c1x, c1y}, {c2x, c2y}});
}

void PathBuilder::Arc(float cx, float cy, float r, float a0, float a1) {
  const double sweep = double(a1) - a0;
  const auto at = [&](double a) {
    return Point{float(cx + r * std::cos(a)), float(cy + r * std::sin(a))};
  };
  const Point first = at(a0);
  if (commands_.empty()) {
    MoveTo(first.X, first.Y);
  } else {
    LineTo(first.X, first.Y);
  }
  // The first point is already recorded here, so an arc with no sweep or no radius still leaves
  // its move or line.
  if (!(r > 0) || sweep == 0 || !std::isfinite(sweep)) return;
  // Each piece of at most a quarter turn is one cubic with control arms of
  // 4/3 tan(theta / 4) r along the tangents.
  const int pieces = std::max(1, int(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-6)));
  // The step keeps the sign of the sweep, and so does k, which turns the control arms round for an
  // arc running from a larger to a smaller angle. For a quarter turn k is about 0.552 r. The 1e-6
  // above absorbs rounding: a float pi lies slightly above pi, and would otherwise take three
  // pieces instead of two.
  const double step = sweep / pieces;
  const double k = 4.0 / 3.0 * std::tan(step / 4) * r;
  for (int i = 0; i < pieces; i++) {
    const double s = a0 + step * i, e = s + step;
    const Point p0 = at(s), p1 = at(e);
    const Point c1{float(p0.X - k * std::sin(s)), float(p0.Y + k * std::cos(s))};
    const Point c2{float(p1.X + k * std::sin(e)), float(p1.Y - k * std::cos(e))};
    CubicTo(c1.X, c1.Y, c2.X, c2.Y, p1.X, p1.Y);
  }
}

gfx::Path PathBuilder::Path(float width, float height) const {
  return NewPath(width, height, commands_);
}

// The cross product is the area of the parallelogram on a-b and a-p; dividing by the base leaves
// the height. With a (0, 0), b (4, 0) and p (1, 3) that is 12 / 4 = 3.
float distanceToLine(Point p, Point a, Point b) {
  const float dx = b.X - a.X, dy = b.Y - a.Y;
  const float len = hypotenuse(dx, dy);
  if (len == 0) return hypotenuse(p.X - a.X, p.Y - a.Y);
  return std::abs(dx * (p.Y - a.Y) - dy * (p.X - a.X)) / len;
}

void flattenQuadratic(std::vector<Point>& out, Point p0, Point c, Point p1, float tolerance,
                      int depth) {
  // A quadratic strays from its chord by at most half the control point's distance. From (0, 0)
  // over (8, 0) with control (4, 2), that is 1; at tolerance 0.1 the curve is halved twice and
  // appends four points.
  if (tolerance >= 0.5f * distanceToLine(c, p0, p1) || depth >= kMaxDepth) {
    out.push_back(p1);
    return;
  }
  const Point q0 = Mid(p0, c), q1 = Mid(c, p1), m = Mid(q0, q1);
  flattenQuadratic(out, p0, q0, m, tolerance, depth + 1);
  flattenQuadratic(out, m, q1, p1, tolerance, depth + 1);
}

void flattenCubic(std::vector<Point>& out, Point p0, Point c1, Point c2, Point p3, float tolerance,
                  int depth) {
  // The weights of the two control points add up to 3t(1 - t), at most 3/4, so 0.75 times the
  // larger distance bounds the curve's deviation.
  const float d = std::fmax(distanceToLine(c1, p0, p3), distanceToLine(c2, p0, p3));
  if (tolerance >= 0.75f * d || depth >= kMaxDepth) {
    out.push_back(p3);
    return;
  }
  // De Casteljau's split at the middle: m lies on the curve, and both halves are cubics that share
  // it, so the pieces join without a gap.
  const Point a = Mid(p0, c1), b = Mid(c1, c2), c = Mid(c2, p3);
  const Point ab = Mid(a, b), bc = Mid(b, c), m = Mid(ab, bc);
  flattenCubic(out, p0, a, ab, m, tolerance, depth + 1);
  flattenCubic(out, m, bc, c, p3, tolerance, depth + 1);
}

// ---- drawing on the canvas ----

gfx::PathBuilder& Canvas::PathBuilder() {
  // There is one builder per canvas, so asking for it again empties the commands of the previous
  // caller.
  pathBuilder_.Reset();
  return pathBuilder_;
}

void Canvas::DrawPath(std::span<const PathCommand> commands, float view_width, float view_height,
                      Rect target, const PathStyle& style) {
  // PathTriangles with the canvas's own list as the destination.
  drawPath(commands, view_width, view_height, target, style);
}

FrameList<gfx::Triangle> Canvas::PathTriangles(FrameList<gfx::Triangle> dst,
                                               std::span<const PathCommand> commands,
                                               float view_width, float view_height, Rect target,
                                               const PathStyle& style) {
  // The destination stands in for the canvas's list while the path draws, so
  // every step that records (the rounded-clip cut, gradient re-shading) works
  // on it unchanged. The canvas's list, references included, is set aside
  // untouched: the frame builder asks for cell-glyph paths while it reads it.
  TriangleList list(std::move(dst));
  frame_.triangles.swap(list);
  drawPath(commands, view_width, view_height, target, style);
  // After this second swap the canvas has its own list back, and list holds the destination with
  // the new triangles appended.
  frame_.triangles.swap(list);
  return std::move(list).TakePlain();
}

std::span<const Point> Canvas::contour(size_t k) const {
  // Ends are exclusive: with ends 4 and 7, contour 1 is points 4 to 6. The span points into
  // pathPoints_ and must not be held while that list grows.
  const size_t begin = k == 0 ? 0 : size_t(contourEnds_[k - 1]);
  return std::span<const Point>(pathPoints_).subspan(begin, size_t(contourEnds_[k]) - begin);
}

void Canvas::finishContour(size_t start, bool closed) {
  // A lone point makes no contour. Its point is removed as well, because contour() takes each
  // start from the previous end and would otherwise count it into the next contour.
  if (pathPoints_.size() - start < 2) {
    pathPoints_.resize(start);
    return;
  }
  contourEnds_.push_back(int32_t(pathPoints_.size()));
  contourClosed_.push_back(closed ? 1 : 0);
}

void Canvas::drawPath(std::span<const PathCommand> commands, float view_width, float view_height,
                      Rect target, const PathStyle& style) {
  if (!(view_width > 0) || !(view_height > 0) || !(target.Width > 0) || !(target.Height > 0)) {
    return;
  }
  gfx::Color fill = style.Fill;
  if (style.Gradient != nullptr) {
    const LinearGradient& g = *style.Gradient;
    // The larger alpha keeps a gradient that starts or ends transparent from being skipped as an
    // invisible fill: alphas 0 and 1 give 1.
    fill = gfx::Color{g.From.Red, g.From.Green, g.From.Blue, std::max(g.From.Alpha, g.To.Alpha)};
  }
  const bool stroked = style.Stroke.Alpha > 0 && style.StrokeWidth > 0;
  if (!(fill.Alpha > 0) && !stroked) return;

  pathPoints_.clear();
  contourEnds_.clear();
  contourClosed_.clear();
  // Points are mapped before flattening, so the tolerance is in logical pixels. A 24-unit view on
  // a 32-pixel target has scale 1.33 and tolerance 0.133; on 12 pixels, 0.05 is raised to 0.06.
  const float sx = target.Width / view_width, sy = target.Height / view_height;
  const auto map = [&](Point p) { return Point{target.X + p.X * sx, target.Y + p.Y * sy}; };
  // A tenth of a view unit, never finer than 0.06 logical pixels.
  const float tolerance = std::max(std::max(sx, sy) * 0.1f, 0.06f);

  bool open = false;
  size_t start = 0;
  for (const PathCommand& cmd : commands) {
    switch (cmd.Kind) {
      case PathCommandKind::kMove:
        if (open) finishContour(start, false);
        start = pathPoints_.size();
        pathPoints_.push_back(map(cmd.Point));
        open = true;
        break;
      case PathCommandKind::kLine:
        // Lines and curves before the first move, or between a close and the next move, are
        // ignored.
        if (open) pathPoints_.push_back(map(cmd.Point));
        break;
      case PathCommandKind::kQuadratic:
        if (open) {
          // The start point is passed by value, so it survives pathPoints_ reallocating while the
          // pieces are appended to it.
          flattenQuadratic(pathPoints_, pathPoints_.back(), map(cmd.Control1), map(cmd.Point),
                           tolerance);
        }
        break;
      case PathCommandKind::kCubic:
        if (open) {
          flattenCubic(pathPoints_, pathPoints_.back(), map(cmd.Control1), map(cmd.Control2),
                       map(cmd.Point), tolerance);
        }
        break;
      case PathCommandKind::kClose:
        if (open) {
          finishContour(start, true);
          open = false;
        }
        break;
      default:
        break;
    }
  }
  if (open) finishContour(start, false);
  if (contourEnds_.empty()) return;

  if (fill.Alpha > 0) {
    // Marks where this path's fill begins, so that the gradient leaves triangles recorded earlier
    // alone. Shading must run before the stroke is added, or the stroke would be shaded too.
    const size_t mark = frame_.triangles.size();
    fillContours(style.FillRule, fill);
    if (style.Gradient != nullptr) {
      shadeGradient(mark, *style.Gradient, newGradientAxis(*style.Gradient, {sx, sy}, target), 1);
    }
  }
  if (stroked) {
    const float hw = 0.5f * style.StrokeWidth;
    // Not 1: colours that went through a float round trip still count.
    const bool opaque = style.Stroke.Alpha >= 0.999f;
    if (style.Dashed) {
      dashStrokeContours(opaque, style.Cap, style.Join, hw, style.Stroke);
    } else {
      for (size_t k = 0; k < contourEnds_.size(); k++) {
        strokeFlattenedContour(contour(k), contourClosed_[k] != 0, opaque, style.Cap, style.Join,
                               hw, style.Stroke);
      }
    }
  }
}

void Canvas::appendTriangleEdges(uint8_t mask, Point p0, Point p1, Point p2, gfx::Color colour) {
  // Stroke segments (bit 8) keep their clip box only; the renderer measures
  // their coverage against the whole quad.
  // Without clips (most tessellated geometry) neither search is needed.
  const bool clipped = !clips_.empty();
  if (clipped && mask < 8) {
    if (auto [clip, rounded] = roundedClip(); rounded) {
      if (appendTriangleRounded(clip, mask, p0, p1, p2, colour)) return;
    }
  }
  // Taken only once the rounded cut has declined, since that branch draws its own order number,
  // one for all the pieces of a triangle.
  const uint32_t order = nextOrder();
  const auto [has, clip] = clipped ? clipSnapshot() : std::pair<bool, Rect>{false, Rect{}};
  gfx::Triangle& t = frame_.triangles.Next();
  t.Points = {p0, p1, p2};
  t.Color = colour;
  t.Shade = {};
  t.Shaded = false;
  t.Layer = currentLayer();
  t.EdgeMask = mask;
  t.Coverage = nullptr;
  t.ClipOf = clip;
  t.HasClip = has;
  t.Order = order;
}

// Until rounded clips cut geometry, a triangle under one is recorded plainly
// (clipped to the clip's box like any other).
bool Canvas::appendTriangleRounded(const gfx::Clip& clip, uint8_t mask, Point p0, Point p1,
                                   Point p2, gfx::Color colour) {
  // False means nothing was recorded and the caller must record the triangle plainly; true means
  // the pieces stand in for it.
  if (!(colour.Alpha > 0)) return false;
  const float left = std::min({p0.X, p1.X, p2.X}), top = std::min({p0.Y, p1.Y, p2.Y});
  const float right = std::max({p0.X, p1.X, p2.X}), bottom = std::max({p0.Y, p1.Y, p2.Y});
  // The test uses the bounding box, so a triangle may be sent to the cut although only its box
  // reaches a corner.
  if (!reachesRoundedCorner(clip, Rect{left, top, right - left, bottom - top})) return false;
  const iconClipShape shape = roundedShape(clip.Bounds, clip.Radius);
  appendClipPieces(shape, mask, p0, p1, p2, colour, currentLayer(), nextOrder(), clipSnapshot());
  return true;
}

}  // namespace nodra::gfx
