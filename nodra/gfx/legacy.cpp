// Drawers of the Symbols for Legacy Computing block (U+1FB00..U+1FBEF):
// sextants, smooth mosaics, wedges and triangles, eighth blocks, shades and
// checkerboards, hatches, diagonal line art and circles; and the primitives
// the supplement's drawers share with them (fraction rectangles, clipping to
// the cell, arcs and circle sectors).
//
// Angles are radians in the cell's y-down frame: growing angles turn
// clockwise on the screen, 0 points right, pi/2 down.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

#include "nodra/gfx/cellglyph.h"

namespace nodra::gfx {
namespace {

using std::numbers::pi;

using A = cellAlign;
// Turns a code point into rectangles, triangles and paths on a cellGlyph, measured by its width,
// height and rule. The drawers mostly subtract the first code point of a run to get an index, then
// compute from it or look it up in the constant tables. Upright shapes go through fracRect, block
// or rect, slanted ones through polygons, triangles or strokeLine, and sectors through arcCommands
// into a path that is filled or stroked. The glyph's points, path and clipSource are scratch
// lists, cleared before they are refilled here. Clipping is a separate last step: note the
// triangle count, draw past the cell, then pass that count to clipToCell.
constexpr cellFraction kWhole{0, 0};
constexpr cellFraction F(int32_t n, int32_t d) { return {n, d}; }

// The start and end pixels of fractions of a size. A start is measured from
// the far side, so that the halves of an odd size mirror each other.
int32_t fracStart(int32_t size, cellFraction f) {
  // A zero denominator, as in kWhole, means the full extent: the start is 0 here and the end is
  // the size in fracEnd. It also keeps the division below from dividing by zero.
  if (f.den == 0) return 0;
  // The remainder is rounded, not the start itself. For size 5 and one half, both this and fracEnd
  // round 2.5; if that gives 3, the left half is 0..3 and the right half 2..5, mirror images that
  // share the middle pixel.
  return size - nearest(static_cast<double>(size) * (f.den - f.num) / f.den);
}
int32_t fracEnd(int32_t size, cellFraction f) {
  if (f.den == 0) return size;
  return nearest(static_cast<double>(size) * f.num / f.den);
}

// Each pair is a start and an end, in the order fracRect takes them. The index is the column, and
// in kSextantRows the row, that legacySextant gets from a bit number.
constexpr std::array<std::array<cellFraction, 2>, 2> kColumns{
    {{F(0, 1), F(1, 2)}, {F(1, 2), F(1, 1)}}};
constexpr std::array<std::array<cellFraction, 2>, 3> kSextantRows{
    {{F(0, 1), F(1, 3)}, {F(1, 3), F(2, 3)}, {F(2, 3), F(1, 1)}}};

Point pt(double x, double y) { return Point{static_cast<float>(x), static_cast<float>(y)}; }

// The mosaic patterns of U+1FB3C..U+1FB67: four rows of three points from
// the top, '#' marking a corner of the filled polygon.
constexpr std::array<std::string_view, 44> kMosaics{
    "......#..##.",  "......#\\.###", "...#..#\\.##.", "...#..##.###",  "#..#..##.##.",
    "/###########",  "./##########",  ".##.########",  "..#.########",  ".##.##.#####",
    "..../#######",  "........#.##",  "......./####",  ".....#./#.##",  ".....#.#####",
    "..#..#.##.##",  "##\\#########", "#\\.#########", "##.##.######",  "#..##.######",
    "##.##.##.###",  "...#\\.######", "#########\\##", "#########.\\#", "######.##.##",
    "######.##..#",  "###.##.##.##",  "##.#........",  "####/.......",  "##.#/.#.....",
    "#####.#.....",  "##.##.#..#..",  "#######/....",  "###########/",  "##########/.",
    "########.##.",  "########.#..",  "#####.##.##.",  ".##..#......",  "###.\\#......",
    ".##.\\#..#...", "###.##..#...",  ".##.##..#..#",  "######.\\#...",
};

// Segments of U+1FBD0..U+1FBDF in halves of the cell: x0, y0, x1, y1, and a
// second segment when its first number is not negative.
constexpr std::array<std::array<int8_t, 8>, 16> kCellDiagonals{{
    {2, 1, 0, 2, -1, 0, 0, 0},
    {2, 0, 0, 1, -1, 0, 0, 0},
    {0, 0, 2, 1, -1, 0, 0, 0},
    {0, 1, 2, 2, -1, 0, 0, 0},
    {0, 0, 1, 2, -1, 0, 0, 0},
    {1, 0, 2, 2, -1, 0, 0, 0},
    {2, 0, 1, 2, -1, 0, 0, 0},
    {1, 0, 0, 2, -1, 0, 0, 0},
    {0, 0, 1, 1, 1, 1, 2, 0},
    {2, 0, 1, 1, 1, 1, 2, 2},
    {0, 2, 1, 1, 1, 1, 2, 2},
    {0, 0, 1, 1, 1, 1, 0, 2},
    {0, 0, 1, 2, 1, 2, 2, 0},
    {2, 0, 0, 1, 0, 1, 2, 2},
    {0, 2, 1, 0, 1, 0, 2, 2},
    {0, 0, 2, 1, 2, 1, 0, 2},
}};

// Indexed by r - 0x1FBA0. Bits 1 and 2 join the top midpoint to the left and right ones, bits 4
// and 8 do the same from the bottom, so 5 draws both left diagonals and 15 a full diamond.
constexpr std::array<uint8_t, 15> kCornerDiagonalMasks{1, 2, 4,  8,  5,  10, 12, 3,
                                                       9, 6, 14, 13, 11, 7,  15};

// The sectors of U+1FBE0..U+1FBEF (none for the four blocks among them):
// filled, centre in halves of the cell, angles in quarter turns.
struct circleRow {
  bool sector = false;
  bool filled = false;
  int8_t cx = 0, cy = 0;  // halves of the cell
  // May run below 0 or up to 4 so that a0 stays less than a1: the right half is -1..1, passing
  // through 0, rather than 3..1.
  int8_t a0 = 0, a1 = 0;  // quarter turns
};
// The four empty rows keep the index equal to r - 0x1FBE0; legacyCircle returns from its switch
// before it would read them.
constexpr std::array<circleRow, 16> kCircles{{
    {true, false, 1, 0, 0, 2},
    {true, false, 2, 1, 1, 3},
    {true, false, 1, 2, 2, 4},
    {true, false, 0, 1, -1, 1},
    {},
    {},
    {},
    {},
    {true, true, 1, 0, 0, 2},
    {true, true, 2, 1, 1, 3},
    {true, true, 1, 2, 2, 4},
    {true, true, 0, 1, -1, 1},
    {true, true, 2, 0, 1, 2},
    {true, true, 0, 2, -1, 0},
    {true, true, 2, 2, 2, 3},
    {true, true, 0, 0, 0, 1},
}};

}  // namespace

// ---- Shared primitives ----

void cellGlyph::fracRect(cellFraction xs, cellFraction xe, cellFraction ys, cellFraction ye,
                         float alpha) {
  shadeRect(fracStart(width, xs), fracStart(height, ys), fracEnd(width, xe), fracEnd(height, ye),
            alpha);
}

// Interpolates where the edge p-q meets the side: depths 3 and -1 give t = 3/4. The depths must
// differ, which clipTriangle ensures by calling this only when exactly one end is inside.
Point cellSide::cross(Point p, Point q) const {
  const double dp = depth(p), dq = depth(q);
  const double t = dp / (dp - dq);
  return pt(p.X + (double{q.X} - p.X) * t, p.Y + (double{q.Y} - p.Y) * t);
}

// Points on the border count as inside, so a triangle that just touches the cell's edge is kept
// whole.
bool triangleInsideCell(float w, float h, const Triangle& t) {
  return std::ranges::all_of(t.Points,
                             [&](Point p) { return p.X >= 0 && p.X <= w && p.Y >= 0 && p.Y <= h; });
}

// Cuts the triangle by one side after another (left, top, right, bottom), feeding the polygon left
// by one cut into the next. The result stays convex, which the fan in clipToCell relies on; a
// count of 0 means nothing is left.
clippedPolygon clipTriangle(float w, float h, Point p0, Point p1, Point p2) {
  const std::array<cellSide, 4> sides{
      {{1, 0, 0}, {0, 1, 0}, {-1, 0, -double{w}}, {0, -1, -double{h}}}};
  clippedPolygon poly;
  poly.points[0] = p0;
  poly.points[1] = p1;
  poly.points[2] = p2;
  poly.count = 3;
  for (const cellSide& side : sides) {
    if (poly.count == 0) break;
    clippedPolygon next;
    const auto emit = [&](Point p) {
      // Points that would not fit are dropped instead of written past the array. A cut adds at
      // most one corner to a convex polygon, so four cuts turn 3 corners into 7 at most.
      if (next.count < static_cast<int>(next.points.size())) next.points[next.count++] = p;
    };
    // Starting from the last corner makes the closing edge the first one tested, so the loop needs
    // no special case for it.
    Point p = poly.points[static_cast<size_t>(poly.count - 1)];
    for (int i = 0; i < poly.count; ++i) {
      const Point q = poly.points[static_cast<size_t>(i)];
      const bool pin = side.depth(p) >= 0, qin = side.depth(q) >= 0;
      // An edge that stays inside gives its end q; one that leaves gives only the crossing; one
      // that enters gives the crossing and then q, in that order to keep the outline in sequence.
      // An edge wholly outside gives nothing.
      if (pin && qin) {
        emit(q);
      } else if (pin) {
        emit(side.cross(p, q));
      } else if (qin) {
        emit(side.cross(p, q));
        emit(q);
      }
      p = q;
    }
    poly = next;
  }
  return poly;
}

// Clips only the triangles from index first on; earlier ones stay untouched. The caller has to
// read the triangle count before it draws.
void cellGlyph::clipToCell(size_t first) {
  if (first >= shapes.Triangles.size()) return;
  // The triangles are copied out because the list is cut back and refilled below, possibly with
  // more pieces than there were sources. Reading them in place would meet overwritten entries.
  clipSource.clear();
  for (size_t i = first; i < shapes.Triangles.size(); ++i)
    clipSource.push_back(shapes.Triangles[i]);
  shapes.Triangles.Truncate(first);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  for (const Triangle& t : clipSource) {
    if (triangleInsideCell(w, h, t)) {
      shapes.Triangles.push_back(t);
      continue;
    }
    const clippedPolygon poly = clipTriangle(w, h, t.Points[0], t.Points[1], t.Points[2]);
    // Splits the convex polygon into a fan around its point 0: 5 corners give 3 triangles, and
    // fewer than 3 corners give none.
    for (int i = 2; i < poly.count; ++i) {
      Triangle& piece = shapes.Triangles.Next();
      // Copies the whole source triangle first so that whatever it carries besides its points goes
      // to every piece; only the points are then replaced.
      piece = t;
      piece.Points = {poly.points[0], poly.points[static_cast<size_t>(i - 1)],
                      poly.points[static_cast<size_t>(i)]};
    }
  }
}

// Appends an arc to the list as one move and then cubic curves, without clearing what is there. rx
// and ry place the points on the arc, while tx and ty scale the control arms on their own; passing
// equal values gives the usual circle or ellipse.
void arcCommands(std::vector<PathCommand>& list, double cx, double cy, double rx, double ry,
                 double tx, double ty, double a0, double a1) {
  // One curve covers at most a quarter turn, where a cubic follows a circle closely. A half turn
  // takes 2 curves, and even an empty span yields 1, so s never divides by zero.
  const int n = std::max(1, static_cast<int>(std::ceil((a1 - a0) / (pi / 2))));
  const double s = (a1 - a0) / n;
  // The standard arm length for a cubic arc of angle s on a unit circle; for a quarter turn it is
  // about 0.5523.
  const double k = 4.0 / 3.0 * std::tan(s / 4);
  list.push_back(
      {PathCommandKind::kMove, pt(cx + rx * std::cos(a0), cy + ry * std::sin(a0)), {}, {}});
  for (int i = 0; i < n; ++i) {
    const double u = a0 + s * i, v = u + s;
    const double cu = std::cos(u), su = std::sin(u), cv = std::cos(v), sv = std::sin(v);
    // The end point comes first in the command, followed by the two control points, which lie
    // along the tangents at u and v.
    list.push_back({PathCommandKind::kCubic, pt(cx + rx * cv, cy + ry * sv),
                    pt(cx + rx * cu - tx * k * su, cy + ry * su + ty * k * cu),
                    pt(cx + rx * cv + tx * k * sv, cy + ry * sv - ty * k * cv)});
  }
}

void cellGlyph::circleSector(bool filled, double cx, double cy, double rho, double a0, double a1) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  path.clear();
  if (filled) {
    path.push_back({PathCommandKind::kMove, pt(cx, cy), {}, {}});
    const size_t first = path.size();
    arcCommands(path, cx, cy, rho, rho, rho, rho, a0, a1);
    // arcCommands begins with a move, which would start a new contour. Turning it into a line
    // joins the centre to the arc's start, and the close then returns to the centre.
    path[first].Kind = PathCommandKind::kLine;
    path.push_back({PathCommandKind::kClose, {}, {}, {}});
    fillPath(path, false, w, h);
    return;
  }
  const double half = rule * 0.5;
  // At this size the inset radius would be zero or negative, so nothing is drawn.
  if (rho <= half) return;
  // The centre line moves in by half the rule so that the stroke's outer edge falls on rho: rho 8
  // with rule 2 gives a radius of 7 and a band from 6 to 8.
  const double inner = rho - half;
  arcCommands(path, cx, cy, inner, inner, inner, inner, a0, a1);
  stroke(path, w, h);
}

// ---- Sextants, eighths and blocks ----

int sextantMask(int32_t r) {
  if (r < 0x1FB00 || r > 0x1FB3B) return 0;
  const int i = r - 0x1FB00;
  // The run leaves out the masks 21 and 42, the full left and right columns, so the index skips
  // one step at each: i = 19 gives 20, i = 20 gives 22, i = 40 gives 43 and the last, 59, gives
  // 62.
  return i + 1 + i / 20;
}

void legacySextant(cellGlyph& g, int32_t r) {
  const int mask = sextantMask(r);
  for (int c = 0; c < 2; ++c) {
    for (int k = 0; k < 3; ++k) {
      // Bits go left to right, then down: bit 0 is the upper left cell, bit 1 the upper right, bit
      // 5 the lower right. A mask of 0, from a code point out of range, draws nothing.
      if (!(mask & (1 << (c + 2 * k)))) continue;
      g.fracRect(kColumns[static_cast<size_t>(c)][0], kColumns[static_cast<size_t>(c)][1],
                 kSextantRows[static_cast<size_t>(k)][0], kSextantRows[static_cast<size_t>(k)][1]);
    }
  }
}

void legacyVerticalEighth(cellGlyph& g, int32_t r) {
  // The base is one below U+1FB70, so that code point gives i = 1, the second eighth from the
  // left: 1/8 to 2/8.
  const int32_t i = r - 0x1FB6F;
  g.fracRect(F(i, 8), F(i + 1, 8), F(0, 1), F(1, 1));
}

void legacyHorizontalEighth(cellGlyph& g, int32_t r) {
  // As with the vertical strips, U+1FB76 gives i = 1, the second eighth from the top.
  const int32_t i = r - 0x1FB75;
  g.fracRect(F(0, 1), F(1, 1), F(i, 8), F(i + 1, 8));
}

void legacyLeftBlock(cellGlyph& g, int32_t r) {
  g.fracRect(F(0, 1), r == 0x1FBCE ? F(2, 3) : F(1, 3), F(0, 1), F(1, 1));
}

void checkerboard(cellGlyph& g, int phase) {
  // The width is a divisor below.
  if (g.width <= 0) return;
  const int32_t W = g.width, H = g.height;
  // Picks the row count that makes the fields nearly square: with four columns, a cell of 10 by 20
  // gets 8 rows. At least one row is kept for very flat cells.
  const int32_t n = std::max(1, nearest(4.0 * H / W));
  for (int32_t i = 0; i < 4; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      if ((i + j) % 2 != phase) continue;
      // Neighbouring fields compute their common edge with the same integer expression, so they
      // meet without gap or overlap even when the size does not divide: a width of 10 gives edges
      // 0, 2, 5, 7, 10.
      g.rect(i * W / 4, j * H / n, (i + 1) * W / 4, (j + 1) * H / n);
    }
  }
}

void legacyBlock(cellGlyph& g, int32_t r) {
  const int32_t W = g.width, H = g.height;
  const auto whole = [&](float alpha) { g.shadeRect(0, 0, W, H, alpha); };
  // One eighth and one half are absent because the Block Elements block already has them. The same
  // steps serve the upper blocks, growing down, and the right blocks, growing left: U+1FB84 is
  // index 2, so 5/8 of the height.
  constexpr std::array<cellFraction, 5> kSteps{F(1, 4), F(3, 8), F(5, 8), F(3, 4), F(7, 8)};
  switch (r) {
    case 0x1FB7C:
      g.block(A::kStart, A::kStart, F(1, 8), kWhole);
      g.block(A::kStart, A::kEnd, kWhole, F(1, 8));
      return;
    case 0x1FB7D:
      g.block(A::kStart, A::kStart, F(1, 8), kWhole);
      g.block(A::kStart, A::kStart, kWhole, F(1, 8));
      return;
    case 0x1FB7E:
      g.block(A::kEnd, A::kStart, F(1, 8), kWhole);
      g.block(A::kStart, A::kStart, kWhole, F(1, 8));
      return;
    case 0x1FB7F:
      g.block(A::kEnd, A::kStart, F(1, 8), kWhole);
      g.block(A::kStart, A::kEnd, kWhole, F(1, 8));
      return;
    case 0x1FB80:
      g.block(A::kStart, A::kStart, kWhole, F(1, 8));
      g.block(A::kStart, A::kEnd, kWhole, F(1, 8));
      return;
    case 0x1FB81:
      // Counted from 0, these are the first, third, fifth and eighth strips from the top.
      for (const int32_t k : {0, 2, 4, 7}) g.fracRect(F(0, 1), F(1, 1), F(k, 8), F(k + 1, 8));
      return;
    case 0x1FB8C:
      g.block(A::kStart, A::kStart, F(1, 2), kWhole, 0.5f);
      return;
    case 0x1FB8D:
      g.block(A::kEnd, A::kStart, F(1, 2), kWhole, 0.5f);
      return;
    case 0x1FB8E:
      g.block(A::kStart, A::kStart, kWhole, F(1, 2), 0.5f);
      return;
    case 0x1FB8F:
      g.block(A::kStart, A::kEnd, kWhole, F(1, 2), 0.5f);
      return;
    case 0x1FB90:
      whole(0.5f);
      return;
    case 0x1FB91:
      // The shade covers the whole cell first, and the solid half is then laid over it; the next
      // two cases work the same way.
      whole(0.5f);
      g.block(A::kStart, A::kStart, kWhole, F(1, 2));
      return;
    case 0x1FB92:
      whole(0.5f);
      g.block(A::kStart, A::kEnd, kWhole, F(1, 2));
      return;
    case 0x1FB94:
      whole(0.5f);
      g.block(A::kEnd, A::kStart, F(1, 2), kWhole);
      return;
    case 0x1FB95:
      checkerboard(g, 0);
      return;
    case 0x1FB96:
      checkerboard(g, 1);
      return;
    case 0x1FB97:
      g.rect(0, H / 4, W, H / 2);
      g.rect(0, 3 * H / 4, W, H);
      return;
    default:
      break;
  }
  if (r >= 0x1FB82 && r <= 0x1FB86) {
    g.block(A::kStart, A::kStart, kWhole, kSteps[static_cast<size_t>(r - 0x1FB82)]);
  } else if (r >= 0x1FB87 && r <= 0x1FB8B) {
    g.block(A::kEnd, A::kStart, kSteps[static_cast<size_t>(r - 0x1FB87)], kWhole);
  }
}

// ---- Mosaics, triangles and wedges ----

void legacyMosaic(cellGlyph& g, int32_t r) {
  if (r < 0x1FB3C || r > 0x1FB67) return;
  const std::string_view p = kMosaics[static_cast<size_t>(r - 0x1FB3C)];
  const auto marked = [&](int row, int col) {
    // Any character other than '#' counts as unmarked, slashes included. The middle points of the
    // two inner rows are never asked for, so what stands there only helps the eye.
    return p[static_cast<size_t>(row * 3 + col)] == '#';
  };
  const double W = g.width, H = g.height;
  const std::array<double, 3> xs{0, W / 2, W};
  const std::array<double, 4> ys{0, H / 3, 2 * H / 3, H};
  g.points.clear();
  const auto add = [&](int row, int col) {
    g.points.push_back(pt(xs[static_cast<size_t>(col)], ys[static_cast<size_t>(row)]));
  };
  // The points are named and added down the left side, along the bottom, up the right and back
  // along the top, so the outline never crosses itself.
  const bool tl = marked(0, 0), l1 = marked(1, 0), l2 = marked(2, 0), bl = marked(3, 0);
  const bool bc = marked(3, 1), br = marked(3, 2), r2 = marked(2, 2), r1 = marked(1, 2);
  const bool tr = marked(0, 2), tc = marked(0, 1);
  if (tl) add(0, 0);
  // A point between two marked neighbours on the same side is left out, as it would add a corner
  // on a straight line. For "......#..##." nothing is dropped, and the corners are (0, 2H/3), (0,
  // H) and (W/2, H).
  if (l1 && !(tl && l2)) add(1, 0);
  if (l2 && !(l1 && bl)) add(2, 0);
  if (bl) add(3, 0);
  if (bc && !(bl && br)) add(3, 1);
  if (br) add(3, 2);
  if (r2 && !(br && r1)) add(2, 2);
  if (r1 && !(r2 && tr)) add(1, 2);
  if (tr) add(0, 2);
  if (tc && !(tr && tl)) add(0, 1);
  g.fillPolygon(g.points);
}

namespace {

// The wedge corners TL, TR, BR, BL in cyclic order, and the centre.
std::array<Point, 4> cellCorners(const cellGlyph& g) {
  const float W = static_cast<float>(g.width), H = static_cast<float>(g.height);
  return {Point{0, 0}, Point{W, 0}, Point{W, H}, Point{0, H}};
}
// The centre is rounded to a whole pixel in one place so that wedges and their complements meet at
// the same point.
Point wedgeCentre(const cellGlyph& g) {
  return Point{static_cast<float>(nearest(g.width * 0.5)),
               static_cast<float>(nearest(g.height * 0.5))};
}

}  // namespace

void legacyEdgeTriangle(cellGlyph& g, int32_t r) {
  const auto k = cellCorners(g);
  const Point c = wedgeCentre(g);
  if (r >= 0x1FB68 && r <= 0x1FB6B) {
    const int f = r - 0x1FB68;
    g.points.clear();
    g.points.push_back(c);
    // Walks all four corners from f on and returns to the centre, leaving out the wedge between
    // corner f - 1 and corner f. For U+1FB68 that is BL to TL, so the left wedge is missing.
    for (int i = 0; i < 4; ++i) g.points.push_back(k[static_cast<size_t>((f + i) % 4)]);
    g.fillPolygon(g.points);
  } else if (r >= 0x1FB6C && r <= 0x1FB6F) {
    const int f = r - 0x1FB6C;
    // The wedge that the branch above leaves out for the same f; adding 3 modulo 4 steps back one
    // corner without going negative.
    g.fill(c, k[static_cast<size_t>((f + 3) % 4)], k[static_cast<size_t>(f)]);
  }
}

void legacyEdgeOrCorner(cellGlyph& g, int32_t r) {
  const auto k = cellCorners(g);
  const Point c = wedgeCentre(g);
  const Point TL = k[0], TR = k[1], BR = k[2], BL = k[3];
  if (r == 0x1FB9A) {
    g.fill(c, TL, TR);
    g.fill(c, BR, BL);
  } else if (r == 0x1FB9B) {
    g.fill(c, BL, TL);
    g.fill(c, TR, BR);
  } else if (r >= 0x1FB9C && r <= 0x1FB9F) {
    // Upper-left, upper-right, lower-right, lower-left in turn.
    constexpr std::array<int, 4> kCorner{0, 1, 3, 2};
    // The code points go round the cell, while the index goes row by row, so the last two are
    // swapped: U+1FB9E, the lower right, passes 3.
    const auto p = g.triangleCorners(kCorner[static_cast<size_t>(r - 0x1FB9C)]);
    g.fillShade(p[0], p[1], p[2], 0.5f);
  }
}

// ---- Line art ----

void legacyHatch(cellGlyph& g, int32_t r) {
  const int32_t W = g.width, H = g.height;
  // The spacing is about two rules, with the rule taken as at least 1 to avoid dividing by zero. A
  // width of 10 and a rule of 1 give n = 5 and a step of 2.
  const auto n = std::max(
      1, static_cast<int32_t>(static_cast<float>(W) / static_cast<float>(2 * std::max(g.rule, 1))));
  const int32_t step = nearest(static_cast<double>(W) / n);
  const size_t first = g.shapes.Triangles.size();
  // The shifts reach a full width to either side, since lines starting outside the cell still
  // cross it lower down; clipToCell then removes what sticks out.
  for (int32_t i = -n; i <= n; ++i) {
    const auto x = static_cast<float>(i * step);
    if (r == 0x1FB98) {
      g.strokeLine(x, 0, x + static_cast<float>(W), static_cast<float>(H));
    } else {
      g.strokeLine(static_cast<float>(W) + x, 0, x, static_cast<float>(H));
    }
  }
  g.clipToCell(first);
}

void legacyCornerDiagonals(cellGlyph& g, int32_t r) {
  if (r < 0x1FBA0 || r > 0x1FBAE) return;
  const int32_t W = g.width, H = g.height;
  // Half the size, rounded up: a width of 9 gives 5. The four lines share these midpoints, so
  // combined diagonals meet.
  const auto a = static_cast<float>(W / 2 + W % 2), b = static_cast<float>(H / 2 + H % 2);
  const auto w = static_cast<float>(W), h = static_cast<float>(H);
  const uint8_t mask = kCornerDiagonalMasks[static_cast<size_t>(r - 0x1FBA0)];
  if (mask & 1) g.strokeLine(a, 0, 0, b);
  if (mask & 2) g.strokeLine(a, 0, w, b);
  if (mask & 4) g.strokeLine(a, h, 0, b);
  if (mask & 8) g.strokeLine(a, h, w, b);
}

void legacyBoxLines(cellGlyph& g, int32_t) {
  // The figure is fixed, so the code point goes unused; the four styles alternate between heavy
  // and light.
  drawLines(g, boxStyle::kHeavy, boxStyle::kLight, boxStyle::kHeavy, boxStyle::kLight);
}

void legacyCellDiagonal(cellGlyph& g, int32_t r) {
  if (r < 0x1FBD0 || r > 0x1FBDF) return;
  const auto& s = kCellDiagonals[static_cast<size_t>(r - 0x1FBD0)];
  const double W = g.width, H = g.height;
  const auto x = [&](int8_t v) { return static_cast<float>(v * W * 0.5); };
  const auto y = [&](int8_t v) { return static_cast<float>(v * H * 0.5); };
  g.strokeLine(x(s[0]), y(s[1]), x(s[2]), y(s[3]));
  // Zero is a valid coordinate, hence the negative marker for a missing segment. U+1FBD8 has both:
  // (0, 0) to the centre, then the centre to (W, 0).
  if (s[4] >= 0) g.strokeLine(x(s[4]), y(s[5]), x(s[6]), y(s[7]));
}

// ---- Circles ----

void legacyCircle(cellGlyph& g, int32_t r) {
  if (r < 0x1FBE0 || r > 0x1FBEF) return;
  switch (r) {
    case 0x1FBE4:
      g.block(A::kCentre, A::kStart, F(1, 2), F(1, 2));
      return;
    case 0x1FBE5:
      g.block(A::kCentre, A::kEnd, F(1, 2), F(1, 2));
      return;
    case 0x1FBE6:
      g.block(A::kStart, A::kCentre, F(1, 2), F(1, 2));
      return;
    case 0x1FBE7:
      g.block(A::kEnd, A::kCentre, F(1, 2), F(1, 2));
      return;
    default:
      break;
  }
  const circleRow& row = kCircles[static_cast<size_t>(r - 0x1FBE0)];
  const double W = g.width, H = g.height;
  // Half the shorter side, so a cell of 10 by 20 gets radius 5 and the halves centred on a side's
  // midpoint stay within the cell.
  const double rho = std::min(W, H) * 0.5;
  g.circleSector(row.filled, row.cx * W * 0.5, row.cy * H * 0.5, rho, row.a0 * pi / 2,
                 row.a1 * pi / 2);
}

}  // namespace nodra::gfx
