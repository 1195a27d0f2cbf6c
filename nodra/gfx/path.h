// Vector paths: commands, the path builder, styles and curve flattening.
//
// A path is a list of commands (move, line, quadratic and cubic Bézier
// curves, close) in its own view coordinates, from (0, 0) to a view width and
// height, x to the right and y downwards. Drawing maps the view onto a target
// rectangle in logical pixels with two independent scales, flattens curves
// into contours, fills and strokes them (fill.h, stroke.h) and records
// triangles on the canvas.
//
// Values here are plain and copied freely; PathBuilder owns its command list
// and keeps its storage across Reset. Commands handed out by Commands() stay
// valid until the builder is next changed.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "nodra/gfx/geometry.h"
#include "nodra/gfx/gradient.h"

namespace nodra::gfx {

// Any other value, 0 included, is skipped when drawing.
enum class PathCommandKind : uint8_t {
  kMove = 1,
  kLine = 2,
  kQuadratic = 3,
  kCubic = 4,
  kClose = 5,
};

struct PathCommand {
  PathCommandKind Kind{};
  gfx::Point Point;     // target of a move or line, end point of a curve
  gfx::Point Control1;  // control point of a quadratic, first of a cubic
  gfx::Point Control2;  // second control point of a cubic
  bool operator==(const PathCommand&) const = default;
};

// 1 even-odd; every other value means non-zero.
enum class PathFillRule : uint8_t { kNonZero = 0, kEvenOdd = 1 };

// Any other value draws no cap at all.
enum class StrokeCap : uint8_t { kButt = 0, kRound = 1, kSquare = 2 };

// Any other value is a bevel.
enum class StrokeJoin : uint8_t { kMiter = 0, kRound = 1, kBevel = 2 };

// What NewPath makes: a view size and its own copy of the commands.
struct Path {
  float Width = 0;
  float Height = 0;
  std::vector<PathCommand> Commands;
};

// The empty path when width or height is not above 0, else the size and a
// copy of commands.
gfx::Path NewPath(float width, float height, std::span<const PathCommand> commands);

// How a path is painted. Gradient is borrowed for the call; when set it
// replaces Fill. StrokeWidth is in logical pixels of the canvas, not view
// units.
struct PathStyle {
  Color Fill;
  const LinearGradient* Gradient = nullptr;
  Color Stroke;
  float StrokeWidth = 0;
  bool Dashed = false;
  PathFillRule FillRule{};
  StrokeCap Cap{};
  StrokeJoin Join{};
};

// A reusable command list. The canvas keeps one (PathBuilder of Canvas).
class PathBuilder {
 public:
  // Empties the list and keeps its storage.
  void Reset() { commands_.clear(); }
  int Len() const { return int(commands_.size()); }
  // Appends a close command; it does not check that a contour is open.
  void Close() { commands_.push_back(PathCommand{PathCommandKind::kClose, {}, {}, {}}); }

  void MoveTo(float x, float y);
  void LineTo(float x, float y);
  // A quadratic curve through control point (cx, cy) to (x, y).
  void QuadTo(float cx, float cy, float x, float y);
  // A cubic curve with control points (c1x, c1y) and (c2x, c2y) to (x, y).
  void CubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
  // A circular arc around (cx, cy) of radius r from angle a0 to angle a1
  // (radians, growing clockwise on screen since y points down), as cubic
  // curves of at most a quarter turn each. It starts with a line to the
  // arc's first point, or a move when the list is empty.
  void Arc(float cx, float cy, float r, float a0, float a1);
  // The commands so far as a Path of the given view size (see NewPath).
  gfx::Path Path(float width, float height) const;

  std::span<const PathCommand> Commands() const { return commands_; }
  std::vector<PathCommand>& commands() { return commands_; }

 private:
  std::vector<PathCommand> commands_;
};

// The length of (dx, dy), taken in double precision and rounded to float.
// Float squares cannot overflow a double, so no scaling is needed.
inline float hypotenuse(float dx, float dy) {
  return float(std::sqrt(double(dx) * double(dx) + double(dy) * double(dy)));
}

// Distance of p from the line through a and b; |p - a| when they coincide.
// The length is taken in double precision and rounded to float.
float distanceToLine(Point p, Point a, Point b);

// Flattening by midpoint subdivision: each accepted piece appends its end
// point to out (its start is already out's last point). Pieces are accepted
// when tolerance >= 0.5 x (quadratic) or 0.75 x (cubic) the control points'
// distance from the chord, or at depth 14: at most 16384 points a curve.
void flattenQuadratic(std::vector<Point>& out, Point p0, Point c, Point p1, float tolerance,
                      int depth = 0);
void flattenCubic(std::vector<Point>& out, Point p0, Point c1, Point c2, Point p3, float tolerance,
                  int depth = 0);

}  // namespace nodra::gfx
