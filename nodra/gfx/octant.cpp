// Drawers of the Symbols for Legacy Computing Supplement: octants and
// sixteenths, separated quadrants and sextants, box-drawing pieces, and
// pieces of circles and ellipses spread over several cells.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

#include "nodra/gfx/cellglyph.h"

namespace nodra::gfx {
namespace {

using std::numbers::pi;
constexpr cellFraction Frac(int32_t n, int32_t d) { return {n, d}; }

// The octant cell lists that other characters already provide (besides the
// empty mask), as the digits of their cells.
constexpr std::string_view kProvidedOctants =
    "1 2 12 13 24 1234 35 46 123456 7 57 1357 2457 123457 8 68 1368 2468 123468 78 5678 "
    "135678 245678 345678 12345678";

// Parses space-separated cell lists into masks: digit c sets bit c - 1 of its
// word's mask. Gives the number of masks written.
constexpr size_t parseOctants(std::string_view text, std::span<uint8_t> out) {
  size_t n = 0;
  bool inWord = false;
  for (const char c : text) {
    if (c == ' ') {
      inWord = false;
      continue;
    }
    if (!inWord) {
      // Stopping once out is full keeps n within its bounds; the words left over are dropped.
      if (n == out.size()) break;
      out[n++] = 0;
      inWord = true;
    }
    // A word has begun by now, so n is at least 1 and out[n - 1] is its mask. The word 24 sets
    // bits 1 and 3 and gives 2 + 8 = 10; other characters set no bit.
    if (c >= '1' && c <= '8') out[n - 1] = static_cast<uint8_t>(out[n - 1] | (1u << (c - '1')));
  }
  return n;
}

using octantTable = std::array<uint8_t, 230>;

// Every mask in ascending order but the empty one and those provided
// elsewhere: U+1CD00 is the first.
constexpr octantTable makeOctants() {
  std::array<uint8_t, 32> provided{};
  const size_t count = parseOctants(kProvidedOctants, provided);
  std::array<bool, 256> skip{};
  skip[0] = true;
  // The list holds 25 distinct masks. With the empty one they leave 256 - 26 = 230, exactly the
  // length of the table. Changing a word would shift later entries and so the shapes of their
  // characters.
  for (size_t i = 0; i < count; ++i) skip[provided[i]] = true;
  octantTable table{};
  size_t n = 0;
  // Masks 1, 2 and 3 are skipped, so the first entry is 4, cell 3 alone.
  for (int m = 0; m < 256 && n < table.size(); ++m) {
    if (!skip[static_cast<size_t>(m)]) table[n++] = static_cast<uint8_t>(m);
  }
  return table;
}

constexpr octantTable kOctants = makeOctants();

constexpr std::array<std::array<cellFraction, 2>, 2> kOctantColumns{
    {{Frac(0, 1), Frac(1, 2)}, {Frac(1, 2), Frac(1, 1)}}};
constexpr std::array<std::array<cellFraction, 2>, 4> kOctantRows{{{Frac(0, 1), Frac(1, 4)},
                                                                  {Frac(1, 4), Frac(1, 2)},
                                                                  {Frac(1, 2), Frac(3, 4)},
                                                                  {Frac(3, 4), Frac(1, 1)}}};

// U+1CEA0..U+1CEAF in quarters: x0, x1, y0, y1.
constexpr std::array<std::array<int8_t, 4>, 16> kSixteenths{{
    {2, 4, 3, 4},
    {1, 4, 3, 4},
    {0, 3, 3, 4},
    {0, 2, 3, 4},
    {0, 1, 2, 4},
    {0, 1, 1, 4},
    {0, 1, 0, 3},
    {0, 1, 0, 2},
    {0, 2, 0, 1},
    {0, 3, 0, 1},
    {1, 4, 0, 1},
    {2, 4, 0, 1},
    {3, 4, 0, 2},
    {3, 4, 0, 3},
    {3, 4, 1, 4},
    {3, 4, 2, 4},
}};

// U+1CC30..U+1CC3F: ox, oy, sx (also sy), quadrant.
constexpr std::array<std::array<int8_t, 4>, 16> kCirclePieces{{
    {0, 0, 2, 0},
    {1, 0, 2, 0},
    {2, 0, 2, 1},
    {3, 0, 2, 1},
    {0, 1, 2, 0},
    {0, 0, 1, 0},
    {1, 0, 1, 1},
    {3, 1, 2, 1},
    {0, 2, 2, 2},
    {0, 1, 1, 2},
    {1, 1, 1, 3},
    {3, 2, 2, 3},
    {0, 3, 2, 2},
    {1, 3, 2, 2},
    {2, 3, 2, 3},
    {3, 3, 2, 3},
}};

}  // namespace

// Gives 0 outside the range, which legacyOctant then draws as nothing because no bit is set. The
// range must stay as long as kOctants: 0x1CDE5 - 0x1CD00 + 1 = 230.
int octantMask(int32_t r) {
  if (r < 0x1CD00 || r > 0x1CDE5) return 0;
  return kOctants[static_cast<size_t>(r - 0x1CD00)];
}

// Cells are numbered row by row, two to a row, so bit i lies in column i & 1 and row i / 2.
// U+1CD00 has mask 4: only bit 2 is set, which fills the left half of the second quarter from the
// top.
void legacyOctant(cellGlyph& g, int32_t r) {
  const int mask = octantMask(r);
  for (int i = 0; i < 8; ++i) {
    if (!(mask & (1 << i))) continue;
    const auto& col = kOctantColumns[static_cast<size_t>(i & 1)];
    const auto& row = kOctantRows[static_cast<size_t>(i / 2)];
    g.fracRect(col[0], col[1], row[0], row[1]);
  }
}

void legacySixteenth(cellGlyph& g, int32_t r) {
  if (r < 0x1CE90 || r > 0x1CEAF) return;
  const int32_t i = r - 0x1CE90;
  // The first sixteen are single cells of a 4 by 4 grid in reading order: U+1CE96 gives i = 6, so
  // column 2 and row 1. The other sixteen are longer bars and come from the table.
  if (i < 16) {
    const int32_t c = i % 4, k = i / 4;
    g.fracRect(Frac(c, 4), Frac(c + 1, 4), Frac(k, 4), Frac(k + 1, 4));
    return;
  }
  const auto& q = kSixteenths[static_cast<size_t>(i - 16)];
  g.fracRect(Frac(q[0], 4), Frac(q[1], 4), Frac(q[2], 4), Frac(q[3], 4));
}

// The width is split into margin g, column, gap of 2 * g, column, margin g; an odd pixel widens
// the gap, so both columns stay equally wide. For w = 25: g = 2, cw = 8, x0 = 2 and x1 = 15. The
// right column ends at 23, again 2 from the edge.
separatedLayout separatedColumns(int32_t w) {
  separatedLayout l;
  l.g = std::max(1, w / 12);
  l.cw = (w - 4 * l.g - w % 2) / 2;
  l.x0 = l.g;
  l.x1 = l.cw + 3 * l.g + w % 2;
  return l;
}

// The low four bits of the character are the mask, bit 0 for the column and bit 1 for the row of
// each block. The rows reuse the gap derived from the width, so spacing is the same both ways; an
// odd height widens the middle gap.
void legacySeparatedQuadrant(cellGlyph& g, int32_t r) {
  if (r < 0x1CC21 || r > 0x1CC2F) return;
  const int mask = r - 0x1CC20;
  const separatedLayout l = separatedColumns(g.width);
  const int32_t H = g.height;
  const int32_t rh = (H - 4 * l.g - H % 2) / 2;
  const std::array<int32_t, 2> xs{l.x0, l.x1};
  const std::array<int32_t, 2> ys{l.g, rh + 3 * l.g + H % 2};
  for (int bit = 0; bit < 4; ++bit) {
    if (!(mask & (1 << bit))) continue;
    const int32_t x = xs[static_cast<size_t>(bit & 1)], y = ys[static_cast<size_t>(bit >> 1)];
    g.rect(x, y, x + l.cw, y + rh);
  }
}

void legacySeparatedSextant(cellGlyph& g, int32_t r) {
  if (r < 0x1CE51 || r > 0x1CE8F) return;
  const int mask = r - 0x1CE50;
  const separatedLayout l = separatedColumns(g.width);
  const int32_t H = g.height;
  // Spreads the remainder of H / 3 symmetrically. A remainder of 1 goes to the middle row; a
  // remainder of 2 adds one pixel to each of the two gaps. With g = 2, H = 49 gives rows of 12, 13
  // and 12, and H = 50 gives three rows of 12 with gaps of 5.
  const int32_t q = (H % 3) / 2;
  const int32_t t = 2 * l.g + q;
  const int32_t rh = (H - 6 * l.g - 2 * q) / 3;
  const int32_t mid = H - 6 * l.g - 2 * q - 2 * rh;
  const std::array<int32_t, 2> xs{l.x0, l.x1};
  const int32_t y1 = l.g + rh + t;
  const std::array<int32_t, 3> ys{l.g, y1, y1 + mid + t};
  const std::array<int32_t, 3> hs{rh, mid, rh};
  for (int bit = 0; bit < 6; ++bit) {
    if (!(mask & (1 << bit))) continue;
    const auto c = static_cast<size_t>(bit % 2), k = static_cast<size_t>(bit / 2);
    g.rect(xs[c], ys[k], xs[c] + l.cw, ys[k] + hs[k]);
  }
}

// The half-height bars meet at H / 2 without overlap, and for an odd height the lower one is a
// pixel longer: 12 and 13 for H = 25. Other characters draw nothing.
void legacyBoxPiece(cellGlyph& g, int32_t r) {
  const int32_t W = g.width, H = g.height, t = g.rule;
  switch (r) {
    case 0x1CC1B:
      drawLines(g, boxStyle::kNone, boxStyle::kLight, boxStyle::kNone, boxStyle::kLight);
      g.rect(W - t, 0, W, H / 2);
      break;
    case 0x1CC1C:
      drawLines(g, boxStyle::kNone, boxStyle::kLight, boxStyle::kNone, boxStyle::kLight);
      g.rect(W - t, H / 2, W, H);
      break;
    case 0x1CC1D:
      g.rect(0, 0, W, t);
      g.rect(0, 0, t, H / 2);
      break;
    case 0x1CC1E:
      g.rect(0, H - t, W, H);
      g.rect(0, H / 2, t, H);
      break;
    default:
      break;
  }
}

void legacyVerticalPiece(cellGlyph& g, int32_t r) {
  // The range is checked first because the lines are drawn before the switch and its default case
  // stands for U+1CE19.
  if (r < 0x1CE16 || r > 0x1CE19) return;
  const int32_t W = g.width, H = g.height, t = g.rule;
  drawLines(g, boxStyle::kLight, boxStyle::kNone, boxStyle::kLight, boxStyle::kNone);
  switch (r) {
    case 0x1CE16:
      g.rect(W / 2, 0, W, t);
      break;
    case 0x1CE17:
      g.rect(W / 2, H - t, W, H);
      break;
    case 0x1CE18:
      g.rect(0, 0, W / 2, t);
      break;
    default:
      g.rect(0, H - t, W / 2, H);
      break;
  }
}

// Strokes one quarter of an ellipse with radii of sx by sy cells, as seen from the cell in column
// ox and row oy of the ellipse's box. The radii shrink by half a rule so that the stroke stays
// inside that box. For W = 10, H = 20, rule 2 and the piece {1, 0, 2, 0}, the centre is (10, 40)
// and the radii are 19 and 39.
void circlePiece(cellGlyph& g, int quadrant, double ox, double oy, double sx, double sy) {
  const double W = g.width, H = g.height, half = g.rule * 0.5;
  const double rx = sx * W - half, ry = sy * H - half;
  if (rx <= 0 || ry <= 0) return;
  constexpr std::array<std::array<double, 2>, 4> kAngles{
      {{-pi / 2, -pi}, {-pi / 2, 0}, {pi, pi / 2}, {0, pi / 2}}};
  // Bit 0 of the quadrant picks the right half and bit 1 the lower half, as y grows downwards.
  const auto& a = kAngles[static_cast<size_t>(quadrant & 3)];
  g.path.clear();
  arcCommands(g.path, (sx - ox) * W, (sy - oy) * H, rx, ry, sx * W, sy * H, a[0], a[1]);
  g.stroke(g.path, static_cast<float>(W), static_cast<float>(H));
}

void legacyCirclePiece(cellGlyph& g, int32_t r) {
  if (r < 0x1CC30 || r > 0x1CC3F) return;
  const auto& p = kCirclePieces[static_cast<size_t>(r - 0x1CC30)];
  // Taken before drawing, so that clipToCell gets the index of the first triangle this piece adds.
  // With sx = 2 the quarter spans 2 by 2 cells and its arc runs beyond this one.
  const size_t first = g.shapes.Triangles.size();
  circlePiece(g, p[3], p[0], p[1], p[2], p[2]);
  g.clipToCell(first);
}

void legacyTwoCircles(cellGlyph& g, int32_t r) {
  const double W = g.width, H = g.height;
  // Half the shorter side, so the two half circles never overlap. In a cell of 10 by 20 the pair
  // on the side edges meets at x = 5, while the pair at top and bottom ends at y = 5 and y = 15.
  const double rho = std::min(W, H) * 0.5;
  if (r == 0x1CE00) {
    g.circleSector(false, 0, H * 0.5, rho, -pi / 2, pi / 2);
    g.circleSector(false, W, H * 0.5, rho, pi / 2, 3 * pi / 2);
  } else if (r == 0x1CE01) {
    g.circleSector(false, W * 0.5, 0, rho, 0, pi);
    g.circleSector(false, W * 0.5, H, rho, pi, 2 * pi);
  }
}

void legacyHalfEllipse(cellGlyph& g, int32_t r) {
  const size_t first = g.shapes.Triangles.size();
  if (r == 0x1CE0B) {
    // Two quarters around one centre, here the middle of the right edge, make the left half of an
    // ellipse two cells wide and one high. The other character puts the centre on the left edge
    // with ox = 1.
    circlePiece(g, 0, 0, 0, 1, 0.5);
    circlePiece(g, 2, 0, 0, 1, 0.5);
  } else if (r == 0x1CE0C) {
    circlePiece(g, 1, 1, 0, 1, 0.5);
    circlePiece(g, 3, 1, 0, 1, 0.5);
  } else {
    return;
  }
  g.clipToCell(first);
}

}  // namespace nodra::gfx
