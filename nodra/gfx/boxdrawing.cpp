// Drawers of the Box Drawing, Block Elements and Braille Patterns blocks and
// of the eight geometric-shape triangles. Lines are integer rectangles at the
// same device-pixel rows and columns in every cell of one size, so that arms
// of neighbouring cells meet exactly.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "nodra/gfx/cellglyph.h"

namespace nodra::gfx {
namespace {

using S = boxStyle;

// The arms up, right, down, left of U+2500..U+257F, one group of four
// letters per code point: n none, l light, h heavy, d double.
constexpr std::string_view kBoxEdges =
    "nlnl nhnh lnln hnhn nnnn nnnn nnnn nnnn nnnn nnnn nnnn nnnn nlln nhln nlhn nhhn "
    "nnll nnlh nnhl nnhh llnn lhnn hlnn hhnn lnnl lnnh hnnl hnnh llln lhln hlln llhn "
    "hlhn hhln lhhn hhhn lnll lnlh hnll lnhl hnhl hnlh lnhh hnhh nlll nllh nhll nhlh "
    "nlhl nlhh nhhl nhhh llnl llnh lhnl lhnh hlnl hlnh hhnl hhnh llll lllh lhll lhlh "
    "hlll llhl hlhl hllh hhll llhh lhhl hhlh lhhh hlhh hhhl hhhh nnnn nnnn nnnn nnnn "
    "ndnd dndn ndln nldn nddn nnld nndl nndd ldnn dlnn ddnn lnnd dnnl dnnd ldln dldn "
    "dddn lnld dndl dndd ndld nldl nddd ldnd dlnl ddnd ldld dldl dddd nnnn nnnn nnnn "
    "nnnn nnnn nnnn nnnn nnnl lnnn nlnn nnln nnnh hnnn nhnn nnhn nhnl lnhn nlnh hnln";

using boxEdgeTable = std::array<std::array<boxStyle, 4>, 128>;

// Fills the four arms of a group in turn and ignores spaces. The first group, nlnl, gives U+2500
// light arms right and left. More than 128 groups would index past the table, which fails to
// compile because kArms is constexpr.
constexpr boxEdgeTable parseBoxEdges(std::string_view text) {
  boxEdgeTable table{};
  size_t group = 0, arm = 0;
  for (const char c : text) {
    if (c == ' ') continue;
    const boxStyle s = c == 'l'   ? S::kLight
                       : c == 'h' ? S::kHeavy
                       : c == 'd' ? S::kDouble
                                  : S::kNone;
    table[group][arm] = s;
    if (++arm == 4) {
      arm = 0;
      ++group;
    }
  }
  return table;
}

constexpr boxEdgeTable kArms = parseBoxEdges(kBoxEdges);

struct dashRow {
  int32_t r;
  boxDash dash;
};
// After the direction and the number of dashes come the dash style, the gap style and the least
// gap. These code points are nnnn in kBoxEdges, so boxDrawing gets past the arms to this table.
constexpr std::array<dashRow, 12> kDashes{{
    {0x2504, {false, 3, S::kLight, S::kLight, 4}},
    {0x2505, {false, 3, S::kHeavy, S::kLight, 4}},
    {0x2506, {true, 3, S::kLight, S::kLight, 4}},
    {0x2507, {true, 3, S::kHeavy, S::kLight, 4}},
    {0x2508, {false, 4, S::kLight, S::kLight, 4}},
    {0x2509, {false, 4, S::kHeavy, S::kLight, 4}},
    {0x250A, {true, 4, S::kLight, S::kLight, 4}},
    {0x250B, {true, 4, S::kHeavy, S::kLight, 4}},
    {0x254C, {false, 2, S::kLight, S::kLight, 0}},
    {0x254D, {false, 2, S::kHeavy, S::kHeavy, 0}},
    {0x254E, {true, 2, S::kLight, S::kHeavy, 0}},
    {0x254F, {true, 2, S::kHeavy, S::kHeavy, 0}},
}};

int32_t thickness(const cellGlyph& g, boxStyle s) { return s == S::kHeavy ? g.heavy : g.rule; }

// Rectangles for the cells of a block shape, alpha by its shade.
void addBlockShape(cellGlyph& g, const blockShape& shape) {
  const float alpha = static_cast<float>(shape.shade) * 0.25f;
  for (int i = 0; i < shape.count; ++i) {
    const auto& e = shape.rects[static_cast<size_t>(i)];
    const int32_t x0 = nearEdge(g.width, e[0]), y0 = nearEdge(g.height, e[1]);
    int32_t x1 = farEdge(g.width, e[2]), y1 = farEdge(g.height, e[3]);
    // Rounding can collapse a thin slice of a small cell; one pixel is kept so that it still
    // shows.
    if (x1 <= x0) x1 = x0 + 1;
    if (y1 <= y0) y1 = y0 + 1;
    g.shadeRect(x0, y0, x1, y1, alpha);
  }
}

}  // namespace

// ---- Tables ----

std::array<boxStyle, 4> boxArms(int32_t r) {
  if (!IsBoxDrawing(r)) return {};
  return kArms[static_cast<size_t>(r - 0x2500)];
}

std::optional<boxDash> boxDashOf(int32_t r) {
  for (const dashRow& row : kDashes) {
    if (row.r == r) return row.dash;
  }
  return std::nullopt;
}

// The pair is down, right: U+256D joins the bottom and right edges, U+256F the top and left.
std::optional<boxArc> boxArcOf(int32_t r) {
  switch (r) {
    case 0x256D:
      return boxArc{true, true};
    case 0x256E:
      return boxArc{true, false};
    case 0x256F:
      return boxArc{false, false};
    case 0x2570:
      return boxArc{false, true};
    default:
      return std::nullopt;
  }
}

std::optional<boxDiagonal> boxDiagonalOf(int32_t r) {
  switch (r) {
    case 0x2571:
      return boxDiagonal{true, false};
    case 0x2572:
      return boxDiagonal{false, true};
    case 0x2573:
      return boxDiagonal{true, true};
    default:
      return std::nullopt;
  }
}

// Describes a glyph as rectangles in eighths of the cell (left, top, right, bottom), which
// addBlockShape turns into pixels.
blockShape blockShapeOf(int32_t r) {
  blockShape s;
  const auto one = [&](uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1) {
    s.rects[static_cast<size_t>(s.count++)] = {x0, y0, x1, y1};
  };
  if (r == 0x2580) {
    one(0, 0, 8, 4);
  } else if (r >= 0x2581 && r <= 0x2588) {
    // U+2583 gives n = 3 and a rectangle from 5 to 8, the lower three eighths.
    const auto n = static_cast<uint8_t>(r - 0x2580);
    one(0, static_cast<uint8_t>(8 - n), 8, 8);
  } else if (r >= 0x2589 && r <= 0x258F) {
    // Widths count down here: U+2589 is seven eighths wide, U+258F one.
    one(0, 0, static_cast<uint8_t>(0x2590 - r), 8);
  } else if (r == 0x2590) {
    one(4, 0, 8, 8);
  } else if (r >= 0x2591 && r <= 0x2593) {
    one(0, 0, 8, 8);
    s.shade = r - 0x2590;
  } else if (r == 0x2594) {
    one(0, 0, 8, 1);
  } else if (r == 0x2595) {
    one(7, 0, 8, 8);
  } else if (r >= 0x2596 && r <= 0x259F) {
    // Bits: 1 upper-left, 2 upper-right, 4 lower-left, 8 lower-right.
    constexpr std::array<uint8_t, 10> kMasks{4, 8, 1, 13, 9, 7, 11, 2, 6, 14};
    constexpr std::array<std::array<uint8_t, 4>, 4> kQuadrants{
        {{0, 0, 4, 4}, {4, 0, 8, 4}, {0, 4, 4, 8}, {4, 4, 8, 8}}};
    // U+2599 takes entry 3, mask 13 = 1 + 4 + 8: upper-left, lower-left and lower-right, so three
    // rectangles.
    const uint8_t mask = kMasks[static_cast<size_t>(r - 0x2596)];
    for (size_t q = 0; q < 4; ++q) {
      if (mask & (1u << q))
        one(kQuadrants[q][0], kQuadrants[q][1], kQuadrants[q][2], kQuadrants[q][3]);
    }
  }
  return s;
}

// Rounds the distance from the far side, so n eighths against the right or bottom come out as
// thick as farEdge makes n eighths against the left or top. For size 16 and e 5 it is 16 - 6 = 10,
// leaving 6 pixels, the same as farEdge(16, 3).
int32_t nearEdge(int32_t size, int32_t e) {
  return size - nearest(static_cast<double>(size) * (8 - e) * 0.125);
}

int32_t farEdge(int32_t size, int32_t e) { return nearest(static_cast<double>(size) * e * 0.125); }

// The corner with the right angle: 0 upper left, 1 upper right, 2 lower left, 3 lower right; -1
// for other code points.
int shapeCorner(int32_t r) {
  switch (r) {
    case 0x25E4:
    case 0x25F8:
      return 0;
    case 0x25E5:
    case 0x25F9:
      return 1;
    case 0x25E3:
    case 0x25FA:
      return 2;
    case 0x25E2:
    case 0x25FF:
      return 3;
    default:
      return -1;
  }
}

// ---- Box drawing ----

void boxDrawing(cellGlyph& g, int32_t r) {
  const auto arms = boxArms(r);
  // Dashes, arcs and diagonals have no arms in the table, so they fall through to the lookups
  // below; a code point found in none of them draws nothing.
  if (std::ranges::any_of(arms, [](boxStyle s) { return s != S::kNone; })) {
    drawLines(g, arms[0], arms[1], arms[2], arms[3]);
  } else if (const auto dash = boxDashOf(r)) {
    drawDash(g, *dash);
  } else if (const auto arc = boxArcOf(r)) {
    drawArc(g, arc->down, arc->right);
  } else if (const auto diagonal = boxDiagonalOf(r)) {
    drawDiagonal(g, diagonal->fromTopRight, diagonal->fromTopLeft);
  }
}

void drawLines(cellGlyph& g, boxStyle up, boxStyle right, boxStyle down, boxStyle left) {
  const int32_t W = g.width, H = g.height, r = g.rule, h = g.heavy;
  const int32_t cy = (H - r) / 2, hy = (H - h) / 2;
  const int32_t cx = (W - r) / 2, hx = (W - h) / 2;
  // Says where arms meet the crossing line: the arm before the centre ends at the second value,
  // the one after it starts at the first. A heavy crossing line is covered in full. In a T the
  // swapped pair {c + r, c} stops the arm where a light line begins, or at the gap of a double
  // one. Other doubles are covered over all 3 * r. With H 18 and r 1, c is 8: the upper arm of
  // U+2534 covers 0 to 8, that of U+253C 0 to 9.
  const auto reach = [](boxStyle across0, boxStyle across1, boxStyle along0, boxStyle along1,
                        int32_t c, int32_t hc, int32_t r, int32_t h) -> std::array<int32_t, 2> {
    if (across0 == S::kHeavy || across1 == S::kHeavy) return {hc, hc + h};
    if (across0 == across1 && along0 != along1) {
      return across0 == S::kNone ? std::array<int32_t, 2>{c, c + r}
                                 : std::array<int32_t, 2>{c + r, c};
    }
    if (across0 == S::kDouble || across1 == S::kDouble) return {c - r, c + 2 * r};
    return {c, c + r};
  };
  // The vertical arms reach to the horizontal line, and the other way round.
  const auto [vT, vB] = reach(left, right, up, down, cy, hy, r, h);
  const auto [hL, hR] = reach(up, down, left, right, cx, hx, r, h);
  const bool upD = up == S::kDouble, downD = down == S::kDouble;
  const bool leftD = left == S::kDouble, rightD = right == S::kDouble;

  switch (up) {
    case S::kLight:
      g.rect(cx, 0, cx + r, vB);
      break;
    case S::kHeavy:
      g.rect(hx, 0, hx + h, vB);
      break;
    case S::kDouble:
      // A double arm is two strips of r with a gap of r between them. Where the neighbouring arm
      // is double too, the strip on that side stops early to form the inner corner; otherwise it
      // runs on to vB. The other arms mirror this, which keeps the centre of U+256C open.
      g.rect(cx - r, 0, cx, leftD ? cy : vB);
      g.rect(cx + r, 0, cx + 2 * r, rightD ? cy : vB);
      break;
    default:
      break;
  }
  switch (right) {
    case S::kLight:
      g.rect(hL, cy, W, cy + r);
      break;
    case S::kHeavy:
      g.rect(hL, hy, W, hy + h);
      break;
    case S::kDouble:
      g.rect(upD ? cx + r : hL, cy - r, W, cy);
      g.rect(downD ? cx + r : hL, cy + r, W, cy + 2 * r);
      break;
    default:
      break;
  }
  switch (down) {
    case S::kLight:
      g.rect(cx, vT, cx + r, H);
      break;
    case S::kHeavy:
      g.rect(hx, vT, hx + h, H);
      break;
    case S::kDouble:
      g.rect(cx - r, leftD ? cy + r : vT, cx, H);
      g.rect(cx + r, rightD ? cy + r : vT, cx + 2 * r, H);
      break;
    default:
      break;
  }
  switch (left) {
    case S::kLight:
      g.rect(0, cy, hR, cy + r);
      break;
    case S::kHeavy:
      g.rect(0, hy, hR, hy + h);
      break;
    case S::kDouble:
      g.rect(0, cy - r, upD ? cx : hR, cy);
      g.rect(0, cy + r, downD ? cx : hR, cy + 2 * r);
      break;
    default:
      break;
  }
}

void drawDash(cellGlyph& g, const boxDash& d) {
  if (d.count <= 0) return;
  const int32_t along = d.vertical ? g.height : g.width;
  const int32_t across = d.vertical ? g.width : g.height;
  const int32_t t = thickness(g, d.style);
  const int32_t wanted = std::max(thickness(g, d.gapStyle), d.minGap);
  // The cap keeps the gaps within half of the cell, however small it is.
  const int32_t gap = std::min(wanted, along / (2 * d.count));
  const int32_t room = along - d.count * gap;
  const int32_t each = room / d.count, longer = room % d.count;
  const int32_t a0 = (across - t) / 2, a1 = a0 + t;
  // A horizontal row starts with half a gap, a vertical one at the edge with a whole gap left at
  // its end. For width 24, three dashes and a wanted gap of 4, each is 4 and start 2: dashes at 2
  // to 6, 10 to 14 and 18 to 22.
  int32_t start = d.vertical ? 0 : gap / 2;
  for (int32_t i = 0; i < d.count; ++i) {
    const int32_t end = start + each + (i < longer ? 1 : 0);
    if (d.vertical) {
      g.rect(a0, start, a1, end);
    } else {
      g.rect(start, a0, end, a1);
    }
    start = end + gap;
  }
}

void drawArc(cellGlyph& g, bool down, bool right) {
  const int32_t W = g.width, H = g.height, r = g.rule;
  // The centre of the light line as drawLines places it, so arcs meet straight neighbours; the
  // integer division has to come before the half is added.
  const double a = (W - r) / 2 + r * 0.5, c = (H - r) / 2 + r * 0.5;
  const double d = 0.5 * std::min(W, H);
  const double sv = down ? 1 : -1, sh = right ? 1 : -1;
  const auto pt = [](double x, double y) {
    return Point{static_cast<float>(x), static_cast<float>(y)};
  };
  g.path.clear();
  g.path.push_back({PathCommandKind::kMove, pt(a, down ? H : 0), {}, {}});
  g.path.push_back({PathCommandKind::kLine, pt(a, c + sv * d), {}, {}});
  // The end point comes first, then the two control points. For W 10, H 20, r 2, down and right: a
  // 5, c 10, d 5, so the curve runs from (5, 15) to (10, 10) with controls (5, 11.25) and (6.25,
  // 10).
  g.path.push_back({PathCommandKind::kCubic, pt(a + sh * d, c), pt(a, c + sv * d * 0.25),
                    pt(a + sh * d * 0.25, c)});
  g.path.push_back({PathCommandKind::kLine, pt(right ? W : 0, c), {}, {}});
  g.stroke(g.path, static_cast<float>(W), static_cast<float>(H));
}

void drawDiagonal(cellGlyph& g, bool fromTopRight, bool fromTopLeft) {
  if (fromTopRight) strokeDiagonal(g, true);
  if (fromTopLeft) strokeDiagonal(g, false);
}

void strokeDiagonal(cellGlyph& g, bool rising) {
  if (g.width <= 0 || g.height <= 0) return;
  const float W = static_cast<float>(g.width), H = static_cast<float>(g.height);
  // Carries both ends past the corners without changing the slope. For 10 by 20, mx is 0.5 and my
  // 1, so the rising line goes from (-0.25, 20.5) to (10.25, -0.5).
  const float mx = std::min(1.0f, W / H), my = std::min(1.0f, H / W);
  if (rising) {
    g.strokeLine(-mx / 2, H + my / 2, W + mx / 2, -my / 2);
  } else {
    g.strokeLine(-mx / 2, -my / 2, W + mx / 2, H + my / 2);
  }
}

// ---- Blocks and braille ----

void blockElement(cellGlyph& g, int32_t r) { addBlockShape(g, blockShapeOf(r)); }

void braille(cellGlyph& g, int32_t r) {
  // A dot takes at most half of its grid step each way, so dots stay apart; a cell under 8 high or
  // 4 wide gets none.
  const int32_t s = std::min(g.height / 8, g.width / 4);
  if (s < 1) return;
  // The block starts at U+2800, so the low byte is the dot mask itself.
  const auto bits = static_cast<uint32_t>(r) & 0xFFu;
  // Bit n is dot n + 1: bits 0-2 the left column rows 0-2, 3-5 the right
  // column rows 0-2, 6 and 7 row 3 left and right.
  constexpr std::array<std::array<int, 2>, 8> kDots{
      {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {0, 3}, {1, 3}}};
  for (size_t n = 0; n < 8; ++n) {
    if (!(bits & (1u << n))) continue;
    const int c = kDots[n][0], k = kDots[n][1];
    // Centres the dot in its slot: for 10 by 20, s is 2 and the dot at column 1, row 3 starts at
    // (6, 16).
    const auto x = static_cast<int32_t>(std::floor((c + 0.5) * g.width * 0.5 - s * 0.5));
    const auto y = static_cast<int32_t>(std::floor((k + 0.5) * g.height * 0.25 - s * 0.5));
    g.rect(x, y, x + s, y + s);
  }
}

// ---- Geometric triangles ----

void geometricShape(cellGlyph& g, int32_t r) {
  const int corner = shapeCorner(r);
  if (corner < 0) return;
  if (r >= 0x25E2 && r <= 0x25E5) {
    const auto p = g.triangleCorners(corner);
    g.fill(p[0], p[1], p[2]);
  } else {
    outlineTriangle(g, corner);
  }
}

// Both rings go into one path that is filled once. They run the same way round, so the open middle
// does not come from opposite winding.
void outlineTriangle(cellGlyph& g, int corner) {
  const auto outer = g.triangleCorners(corner);
  const auto inner = insetTriangle(g.rule, outer);
  g.path.clear();
  for (const auto* ring : {&outer, &inner}) {
    for (size_t i = 0; i < 3; ++i) {
      g.path.push_back(
          {i == 0 ? PathCommandKind::kMove : PathCommandKind::kLine, (*ring)[i], {}, {}});
    }
    g.path.push_back({PathCommandKind::kClose, {}, {}, {}});
  }
  g.fillPath(g.path, true, static_cast<float>(g.width), static_cast<float>(g.height));
}

// Scales the triangle about its incentre, which moves each side inwards by inset. For (0, 0), (6,
// 0), (0, 8) and inset 1 the perimeter is 24 and cross 48, so the incentre is (2, 2), k is 0.5 and
// the result (1, 1), (4, 1), (1, 5).
std::array<Point, 3> insetTriangle(double inset, const std::array<Point, 3>& p) {
  const auto len = [](Point a, Point b) {
    return std::hypot(double{a.X} - b.X, double{a.Y} - b.Y);
  };
  const double a = len(p[1], p[2]), b = len(p[2], p[0]), c = len(p[0], p[1]);
  const double perimeter = a + b + c;
  if (!(perimeter > 0)) return p;
  const double cross = (double{p[1].X} - p[0].X) * (double{p[2].Y} - p[0].Y) -
                       (double{p[1].Y} - p[0].Y) * (double{p[2].X} - p[0].X);
  // The incircle's radius is abs(cross) / perimeter. A larger inset is held at k = 0, a single
  // point, since a negative k would turn the triangle over; corners on one line give cross 0 and
  // must not reach the division.
  const double k = cross == 0 ? 0 : std::max(0.0, 1 - inset * perimeter / std::abs(cross));
  const double ix = (a * p[0].X + b * p[1].X + c * p[2].X) / perimeter;
  const double iy = (a * p[0].Y + b * p[1].Y + c * p[2].Y) / perimeter;
  std::array<Point, 3> out;
  for (size_t i = 0; i < 3; ++i) {
    out[i] = Point{static_cast<float>(ix + (p[i].X - ix) * k),
                   static_cast<float>(iy + (p[i].Y - iy) * k)};
  }
  return out;
}

}  // namespace nodra::gfx
