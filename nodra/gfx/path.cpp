#include "nodra/gfx/path.h"

#include <cmath>
#include <numbers>

namespace nodra::gfx {
namespace {

constexpr int kMaxDepth = 14;

Point Mid(Point a, Point b) { return Point{(a.X + b.X) / 2, (a.Y + b.Y) / 2}; }

}  // namespace

gfx::Path NewPath(float width, float height, std::span<const PathCommand> commands) {
  if (!(width > 0) || !(height > 0)) return gfx::Path{};
  return gfx::Path{width, height, std::vector<PathCommand>(commands.begin(), commands.end())};
}

void PathBuilder::MoveTo(float x, float y) {
  commands_.push_back(PathCommand{PathCommandKind::kMove, {x, y}, {}, {}});
}

void PathBuilder::LineTo(float x, float y) {
  commands_.push_back(PathCommand{PathCommandKind::kLine, {x, y}, {}, {}});
}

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
  if (!(r > 0) || sweep == 0 || !std::isfinite(sweep)) return;
  // Each piece of at most a quarter turn is one cubic with control arms of
  // 4/3 tan(theta / 4) r along the tangents.
  const int pieces = std::max(1, int(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-6)));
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

float distanceToLine(Point p, Point a, Point b) {
  const float dx = b.X - a.X, dy = b.Y - a.Y;
  const float len = float(std::hypot(double(dx), double(dy)));
  if (len == 0) return float(std::hypot(double(p.X - a.X), double(p.Y - a.Y)));
  return std::abs(dx * (p.Y - a.Y) - dy * (p.X - a.X)) / len;
}

void flattenQuadratic(std::vector<Point>& out, Point p0, Point c, Point p1, float tolerance,
                      int depth) {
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
  const float d = std::fmax(distanceToLine(c1, p0, p3), distanceToLine(c2, p0, p3));
  if (tolerance >= 0.75f * d || depth >= kMaxDepth) {
    out.push_back(p3);
    return;
  }
  const Point a = Mid(p0, c1), b = Mid(c1, c2), c = Mid(c2, p3);
  const Point ab = Mid(a, b), bc = Mid(b, c), m = Mid(ab, bc);
  flattenCubic(out, p0, a, ab, m, tolerance, depth + 1);
  flattenCubic(out, m, bc, c, p3, tolerance, depth + 1);
}

}  // namespace nodra::gfx
