// The drawer of eighteen powerline separators of the private use area
// (U+E0B0..U+E0BF, U+E0D2, U+E0D4): full-cell triangles, thin chevrons and
// diagonals, half discs and split arrows drawn to the edges of their cell.
// The other private-use code points stay with the font.
#include <algorithm>
#include <array>

#include "nodra/gfx/cellglyph.h"

namespace nodra::gfx {
namespace {

// The control arm of a quarter circle as a cubic, per unit of radius.
constexpr double kKappa = 0.5522847498307935;

}  // namespace

// Coordinates run from the cell's top-left corner, with W and H as its right and bottom edges, so
// the filled shapes meet their neighbours without a gap. A code point without a case draws
// nothing.
void powerline(cellGlyph& g, int32_t r) {
  const float W = static_cast<float>(g.width), H = static_cast<float>(g.height);
  switch (r) {
    case 0xE0B0:
      g.fill({0, 0}, {W, H * 0.5f}, {0, H});
      break;
    case 0xE0B1:
      strokeTriangle(g, false);
      break;
    case 0xE0B2:
      g.fill({W, 0}, {0, H * 0.5f}, {W, H});
      break;
    case 0xE0B3:
      strokeTriangle(g, true);
      break;
    case 0xE0B4:
      roundedBar(g, false, false);
      break;
    case 0xE0B5:
      roundedBar(g, false, true);
      break;
    case 0xE0B6:
      roundedBar(g, true, false);
      break;
    case 0xE0B7:
      roundedBar(g, true, true);
      break;
    case 0xE0B8:
      g.fill({0, 0}, {W, H}, {0, H});
      break;
    // The filled triangles E0B8 and E0BE share the slanted side from top left to bottom right, so
    // one diagonal serves as the thin form of both. E0BA and E0BC share the opposite one in the
    // same way.
    case 0xE0B9:
    case 0xE0BF:
      strokeDiagonal(g, false);
      break;
    case 0xE0BA:
      g.fill({W, 0}, {W, H}, {0, H});
      break;
    case 0xE0BB:
    case 0xE0BD:
      strokeDiagonal(g, true);
      break;
    case 0xE0BC:
      g.fill({0, 0}, {W, 0}, {0, H});
      break;
    case 0xE0BE:
      g.fill({0, 0}, {W, 0}, {W, H});
      break;
    case 0xE0D2:
      powerlineArrow(g, false);
      break;
    case 0xE0D4:
      powerlineArrow(g, true);
      break;
    default:
      break;
  }
}

// Strokes an open chevron: the path is never closed, so the side along the cell edge gets no line.
// A 10 x 20 cell gives (0,0), (10,10), (0,20); flip swaps the x values.
void strokeTriangle(cellGlyph& g, bool flip) {
  if (g.width <= 0 || g.height <= 0) return;
  const float W = static_cast<float>(g.width), H = static_cast<float>(g.height);
  g.path.clear();
  g.path.push_back({PathCommandKind::kMove, {flip ? W : 0, 0}, {}, {}});
  g.path.push_back({PathCommandKind::kLine, {flip ? 0 : W, H * 0.5f}, {}, {}});
  g.path.push_back({PathCommandKind::kLine, {flip ? W : 0, H}, {}, {}});
  g.stroke(g.path, W, H);
}

// Two quarter arcs of radius min(W, H/2), joined by a straight side when the cell is taller than
// twice its width. An 8 x 20 cell, filled, has arcs over y 0 to 8 and 12 to 20, with the line x =
// 8 between them.
void roundedBar(cellGlyph& g, bool mirror, bool outline) {
  const double W = g.width, H = g.height;
  const double rho = std::min(W, H * 0.5);
  // An outline runs half a rule inside the cell so that its thickness has room: with W = 8, H = 20
  // and a rule of 2, the path starts at y = 1 and reaches x = 7.
  const double b = outline ? g.rule * 0.5 : 0, e = outline ? 1 : 0;
  const double rr = rho - b;
  // An empty cell, or a rule at least twice as thick as the radius, leaves nothing to draw.
  if (rr <= 0) return;
  const double d = H - b, k = kKappa * rr;
  const auto p = [&](double x, double y) {
    return Point{static_cast<float>(mirror ? W - x : x), static_cast<float>(y)};
  };
  g.path.clear();
  g.path.push_back({PathCommandKind::kMove, p(0, b), {}, {}});
  g.path.push_back({PathCommandKind::kLine, p(e, b), {}, {}});
  // The end point comes first in a command, then the two control points.
  g.path.push_back({PathCommandKind::kCubic, p(rr, rr), p(k, b), p(rr, rr - k)});
  g.path.push_back({PathCommandKind::kLine, p(rr, H - rr), {}, {}});
  g.path.push_back({PathCommandKind::kCubic, p(e, d), p(rr, H - rr + k), p(k, d)});
  g.path.push_back({PathCommandKind::kLine, p(0, d), {}, {}});
  if (outline) {
    g.stroke(g.path, static_cast<float>(W), static_cast<float>(H));
  } else {
    // Only the fill is closed; the outline stays open along its flat side.
    g.path.push_back({PathCommandKind::kClose, {}, {}, {}});
    g.fillPath(g.path, false, static_cast<float>(W), static_cast<float>(H));
  }
}

// Two mirrored halves leave a gap one rule high at mid-height. For 10 x 20 and a rule of 2, the
// upper half is (0,0), (10,0), (5,9), (0,9) and the lower one starts at y = 11.
void powerlineArrow(cellGlyph& g, bool mirror) {
  const float W = static_cast<float>(g.width), H = static_cast<float>(g.height);
  const float half = static_cast<float>(g.rule) * 0.5f;
  const auto f = [&](float x) { return mirror ? W - x : x; };
  g.points.assign({{f(0), 0}, {f(W), 0}, {f(W * 0.5f), H * 0.5f - half}, {f(0), H * 0.5f - half}});
  g.fillPolygon(g.points);
  g.points.assign({{f(0), H}, {f(W), H}, {f(W * 0.5f), H * 0.5f + half}, {f(0), H * 0.5f + half}});
  g.fillPolygon(g.points);
}

}  // namespace nodra::gfx
