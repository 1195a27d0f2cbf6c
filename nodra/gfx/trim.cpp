// Contour trimming: a contour flattened to a polyline (curves as 64 chords),
// measured, and the stretch between two distances cut out as a new open
// contour.
#include <cmath>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/icon.h"

namespace nodra::gfx {
namespace {

// Every curve gets the same number of chords whatever its size, so a measured length is that of
// the chords, slightly short of a true curve.
constexpr int kCurveSamples = 64;

}  // namespace

float iconTrimDistance(Point a, Point b) { return hypotenuse(b.X - a.X, b.Y - a.Y); }

Point lerpPoint(Point a, Point b, float u) {
  return {a.X + (b.X - a.X) * u, a.Y + (b.Y - a.Y) * u};
}

// The closing side counts only when the end points differ, the same condition trimPolyline uses
// for its segment count. The two must agree, since trimIconContour scales its fractions by this
// length and trimPolyline walks the distances.
float polylineLength(std::span<const Point> points, bool closed) {
  float total = 0;
  for (size_t i = 1; i < points.size(); i++) total += iconTrimDistance(points[i - 1], points[i]);
  if (closed && points.size() >= 2 && points.front() != points.back()) {
    total += iconTrimDistance(points.back(), points.front());
  }
  return total;
}

// Samples run from t = 1/64 to 1, so p0 is not appended and must already be in the list. At i =
// 64, u is 0 and the last sample is exactly p1.
void appendTrimQuad(std::vector<Point>& points, Point p0, Point c, Point p1) {
  for (int i = 1; i <= kCurveSamples; i++) {
    const float t = float(i) / kCurveSamples, u = 1 - t;
    const float a = u * u, b = 2 * u * t, d = t * t;
    points.push_back({a * p0.X + b * c.X + d * p1.X, a * p0.Y + b * c.Y + d * p1.Y});
  }
}

void appendTrimCubic(std::vector<Point>& points, Point p0, Point c1, Point c2, Point p1) {
  for (int i = 1; i <= kCurveSamples; i++) {
    const float t = float(i) / kCurveSamples, u = 1 - t;
    const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    points.push_back(
        {a * p0.X + b * c1.X + c * c2.X + d * p1.X, a * p0.Y + b * c1.Y + c * c2.Y + d * p1.Y});
  }
}

// The returned span views trimPoints_, so the next call overwrites it. Drawing commands before the
// first move are skipped, having no current point to start from.
std::pair<std::span<const Point>, bool> Canvas::trimContourPoints(
    std::span<const PathCommand> commands) {
  trimPoints_.clear();
  bool open = false, closed = false;
  Point current{}, start{};
  const auto add = [&](Point p) {
    if (trimPoints_.empty() || trimPoints_.back() != p) trimPoints_.push_back(p);
  };
  for (const PathCommand& cmd : commands) {
    switch (cmd.Kind) {
      case PathCommandKind::kMove:
        add(cmd.Point);
        current = start = cmd.Point;
        open = true;
        break;
      case PathCommandKind::kLine:
        if (!open) break;
        add(cmd.Point);
        current = cmd.Point;
        break;
      case PathCommandKind::kQuadratic:
        if (!open) break;
        appendTrimQuad(trimPoints_, current, cmd.Control1, cmd.Point);
        current = cmd.Point;
        break;
      case PathCommandKind::kCubic:
        if (!open) break;
        appendTrimCubic(trimPoints_, current, cmd.Control1, cmd.Control2, cmd.Point);
        current = cmd.Point;
        break;
      case PathCommandKind::kClose:
        if (!open) break;
        // Adding the start makes the closing side an ordinary segment, so later steps find first
        // and last point equal and add no second one.
        add(start);
        closed = true;
        current = start;
        break;
      default:
        break;
    }
  }
  return {trimPoints_, closed};
}

std::span<const PathCommand> Canvas::trimPolyline(std::span<const Point> points, bool closed,
                                                  float from, float to) {
  trimCommands_.clear();
  const size_t n = points.size();
  // Written as !(from < to) so that a NaN bound also gives an empty result.
  if (n < 2 || !(from < to)) return trimCommands_;
  const size_t segments = closed && points.back() != points.front() ? n : n - 1;
  float d = 0;
  for (size_t i = 0; i < segments; i++) {
    const Point a = points[i], b = points[(i + 1) % n];
    const float s = iconTrimDistance(a, b), e = d + s;
    // The strict comparisons leave out a segment that the range only touches at an end, and s > 0
    // keeps the divisions below from dividing by zero.
    if (s > 0 && from < e && to > d) {
      // With segments of 10 and a range of 5 to 15, the first is cut from u0 = 0.5 to u1 = 1, the
      // second from 0 to (15 - 10) / 10 = 0.5.
      const float u0 = from > d ? (from - d) / s : 0;
      const float u1 = to < e ? (to - d) / s : 1;
      // One move is enough: the segments in range follow each other, so each later piece starts
      // where the last ended.
      if (trimCommands_.empty()) {
        trimCommands_.push_back({PathCommandKind::kMove, lerpPoint(a, b, u0), {}, {}});
      }
      trimCommands_.push_back({PathCommandKind::kLine, lerpPoint(a, b, u1), {}, {}});
    }
    d = e;
  }
  return trimCommands_;
}

Icon Canvas::trimIconContour(const Icon& icon, float from, float to) {
  if (from <= 0 && to >= 1) return icon;
  const auto [points, closed] = trimContourPoints(icon.Commands);
  const float length = polylineLength(points, closed);
  Icon out = icon;
  // Cleared first, so a contour without length comes back empty, not whole. Otherwise the commands
  // view the canvas's trimCommands_ and last until the next trim.
  out.Commands = {};
  if (length > 0 && points.size() >= 2) {
    out.Commands = trimPolyline(points, closed, from * length, to * length);
  }
  return out;
}

}  // namespace nodra::gfx
