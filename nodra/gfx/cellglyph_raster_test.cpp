// Cell glyphs rendered and compared with peers, over cell sizes 5 x 10 to
// 20 x 40 device pixels at device scales 1, 1.25, 1.5 and 2.
//
// Rectangle glyphs (box lines, pieces and dashes, blocks and shades,
// braille, sextants, octants, separated mosaics, eighths, quarters and
// sixteenths, the legacy fills and checkerboards) must match, pixel for
// pixel and shade for shade, references that ImageMagick draws from
// geometry this file derives from the character names and the band rules.
// Our rectangles are filled by Cairo without anti-aliasing, which is exact
// for whole pixels; every glyph drawn with rectangles alone must have a
// reference.
//
// Triangle glyphs (geometric triangles and their outlines, mosaics and
// wedges, powerline triangles, chevrons, half discs and arrows, diagonals,
// hatches, circles and the pieces of rings and ellipses) are compared, as
// the path tests do, with Cairo's anti-aliased rendering of the ideal
// shape: outside a band of a quarter device pixel round Cairo's edges, what
// Cairo covers fully we cover and what it leaves empty we leave empty.
//
// Native only: Cairo and ImageMagick are test peers of the Linux build.
#include <cairo.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/cellglyph.h"
#include "nodra/gfx/cellglyph_test.h"

extern char** environ;

namespace nodra::gfx {
namespace {

using testing::Box;
using testing::Boxes;
using testing::Hex;

// ---- The cells under test ----

struct Sized {
  cellMetrics cell;
  std::string label;
};

// The distinct cells the canvas gives texts of cell width W/s and height
// 2W/s at device scale s, a little off the pixel grid, in their first cells.
// The font size grows with the scale, so that the rules thicken with it.
std::vector<Sized> Cells(std::span<const float> scales, std::span<const int> widths) {
  std::vector<Sized> out;
  for (const float scale : scales) {
    for (const int w : widths) {
      Canvas canvas;
      canvas.SetPixelScale(scale);
      Text text;
      text.Bounds = {0.37f, 0.61f, 1000, 2.0f * w / scale};
      text.CellWidth = w / scale;
      text.Style.Size = 2.0f * w / 1.18f;
      text.Style.Mono = true;
      const cellLine line = canvas.cellLine(text);
      for (int col = 0; col < 3; ++col) {
        const cellMetrics m = line.cellAt(col, 1).metrics;
        if (std::ranges::none_of(out, [&](const Sized& s) { return s.cell == m; })) {
          out.push_back({m, std::to_string(m.width) + "x" + std::to_string(m.height) + " rule " +
                                std::to_string(m.rule) + "/" + std::to_string(m.heavy) + " scale " +
                                std::to_string(scale)});
        }
      }
    }
  }
  return out;
}

std::vector<int> AllWidths() {
  std::vector<int> w;
  for (int i = 5; i <= 20; ++i) w.push_back(i);
  return w;
}
constexpr std::array<float, 4> kScales{1, 1.25f, 1.5f, 2};

// ---- Reference geometry from names and band rules ----

int Near(double v) { return static_cast<int>(std::round(v)); }

// x from a/d to b/d of size, the start measured from the far side.
std::pair<int, int> Part(int size, int a, int b, int d) {
  return {size - Near(double(size) * (d - a) / d), Near(double(size) * b / d)};
}

// The bands of light, heavy and double lines and how far the crossing arms
// reach, then one or two rectangles per arm.
std::vector<Box> LineBoxes(const std::array<boxStyle, 4>& arms, const cellMetrics& m) {
  const struct { boxStyle up, right, down, left; } a{arms[0], arms[1], arms[2], arms[3]};
  using S = boxStyle;
  const int W = m.width, H = m.height, r = m.rule, h = m.heavy;
  const int cy = (H - r) / 2, hy = (H - h) / 2, cx = (W - r) / 2, hx = (W - h) / 2;
  // Where lines along one axis stop, given the arms across it.
  const auto stops = [&](S sideA, S sideB, S endA, S endB, int c, int hc) -> std::pair<int, int> {
    if (sideA == S::kHeavy || sideB == S::kHeavy) return {hc, hc + h};
    if (sideA == sideB && endA != endB) {
      return sideA == S::kNone ? std::pair{c, c + r} : std::pair{c + r, c};
    }
    if (sideA == S::kDouble || sideB == S::kDouble) return {c - r, c + 2 * r};
    return {c, c + r};
  };
  const auto [top, bottom] = stops(a.left, a.right, a.up, a.down, cy, hy);
  const auto [left, right] = stops(a.up, a.down, a.left, a.right, cx, hx);
  std::vector<Box> out;
  const auto add = [&](int x0, int y0, int x1, int y1) {
    if (x0 < x1 && y0 < y1) out.push_back({x0, y0, x1, y1});
  };
  const bool dU = a.up == S::kDouble, dR = a.right == S::kDouble;
  const bool dD = a.down == S::kDouble, dL = a.left == S::kDouble;
  // Up and down: columns; right and left: rows.
  if (a.up == S::kLight) add(cx, 0, cx + r, bottom);
  if (a.up == S::kHeavy) add(hx, 0, hx + h, bottom);
  if (dU) {
    add(cx - r, 0, cx, dL ? cy : bottom);
    add(cx + r, 0, cx + 2 * r, dR ? cy : bottom);
  }
  if (a.right == S::kLight) add(left, cy, W, cy + r);
  if (a.right == S::kHeavy) add(left, hy, W, hy + h);
  if (dR) {
    add(dU ? cx + r : left, cy - r, W, cy);
    add(dD ? cx + r : left, cy + r, W, cy + 2 * r);
  }
  if (a.down == S::kLight) add(cx, top, cx + r, H);
  if (a.down == S::kHeavy) add(hx, top, hx + h, H);
  if (dD) {
    add(cx - r, dL ? cy + r : top, cx, H);
    add(cx + r, dR ? cy + r : top, cx + 2 * r, H);
  }
  if (a.left == S::kLight) add(0, cy, right, cy + r);
  if (a.left == S::kHeavy) add(0, hy, right, hy + h);
  if (dL) {
    add(0, cy - r, dU ? cx : right, cy);
    add(0, cy + r, dD ? cx : right, cy + 2 * r);
  }
  return out;
}

std::vector<Box> DashBoxes(const std::string& name, const cellMetrics& m) {
  const bool vertical = name.ends_with("VERTICAL");
  const int count = name.find("QUADRUPLE") != std::string::npos ? 4
                    : name.find("TRIPLE") != std::string::npos  ? 3
                                                                : 2;
  const bool heavy = name.find("HEAVY") != std::string::npos;
  const int along = vertical ? m.height : m.width, across = vertical ? m.width : m.height;
  const int t = heavy ? m.heavy : m.rule;
  // Double dashes ask for a gap of their own thickness (heavy when heavy or
  // vertical), the others for at least 4 pixels.
  int want = count == 2 ? ((heavy || vertical) ? m.heavy : m.rule) : std::max(m.rule, 4);
  const int gap = std::min(want, along / (2 * count));
  const int room = along - count * gap;
  std::vector<Box> out;
  int at = vertical ? 0 : gap / 2;
  for (int i = 0; i < count; ++i) {
    const int len = room / count + (i < room % count ? 1 : 0);
    const int a0 = (across - t) / 2;
    if (len > 0) {
      out.push_back(vertical ? Box{a0, at, a0 + t, at + len} : Box{at, a0, at + len, a0 + t});
    }
    at += len + gap;
  }
  return out;
}

// A reference rectangle and the alpha it is painted with.
struct Painted {
  Box box;
  double alpha = 1;
};

std::optional<std::vector<Box>> RectangleReference(int32_t r, const std::string& name,
                                                   const cellMetrics& m);

// A strip of num/den of the cell along one named edge (LEFT, RIGHT, UPPER,
// LOWER), flush with it and nearest(size x num / den) pixels across, over
// the whole other extent: how the legacy blocks and fills place their parts.
Box EdgeStrip(std::string_view edge, int num, int den, const cellMetrics& m) {
  const int W = m.width, H = m.height;
  const int w = Near(double(W) * num / den), h = Near(double(H) * num / den);
  if (edge == "LEFT") return {0, 0, w, H};
  if (edge == "RIGHT") return {W - w, 0, W, H};
  if (edge == "UPPER") return {0, 0, W, h};
  return {0, H - h, W, H};  // LOWER
}

// The fraction words of block names, in eighths.
std::optional<int> Eighths(std::string_view words) {
  static const std::map<std::string_view, int> kEighths{
      {"ONE EIGHTH", 1},   {"ONE QUARTER", 2},    {"THREE EIGHTHS", 3}, {"HALF", 4},
      {"FIVE EIGHTHS", 5}, {"THREE QUARTERS", 6}, {"SEVEN EIGHTHS", 7}};
  const auto it = kEighths.find(words);
  if (it == kEighths.end()) return std::nullopt;
  return it->second;
}

// The shade words of block names as an alpha.
std::optional<double> ShadeAlpha(std::string_view name) {
  if (name.ends_with("LIGHT SHADE")) return 0.25;
  if (name.ends_with("MEDIUM SHADE")) return 0.5;
  if (name.ends_with("DARK SHADE")) return 0.75;
  return std::nullopt;
}

// The parts of the legacy blocks, shades and fills (U+1FB7C..U+1FB97 but
// U+1FB81, which the eighth bands cover) and the quarter blocks of
// U+1FBE4..U+1FBE7, from their names.
std::optional<std::vector<Painted>> LegacyBlockReference(const std::string& name,
                                                         const cellMetrics& m) {
  const int W = m.width, H = m.height;
  std::vector<Painted> out;
  const auto words = [](std::string_view s) {
    std::vector<std::string_view> w;
    for (size_t at = 0; at < s.size();) {
      const size_t end = std::min(s.find(' ', at), s.size());
      w.push_back(s.substr(at, end - at));
      at = end + 1;
    }
    return w;
  };
  // "LEFT AND LOWER ONE EIGHTH BLOCK": an eighth along each named edge.
  if (name.ends_with(" ONE EIGHTH BLOCK") && name.find(" AND ") != std::string::npos) {
    const std::string edges = name.substr(0, name.find(" ONE EIGHTH"));
    for (const std::string_view w : words(edges)) {
      if (w != "AND") out.push_back({EdgeStrip(w, 1, 8, m)});
    }
    return out;
  }
  // "UPPER THREE EIGHTHS BLOCK", "RIGHT ONE QUARTER BLOCK".
  if (name.ends_with(" BLOCK") && (name.starts_with("UPPER ") || name.starts_with("RIGHT "))) {
    const std::string_view fraction = std::string_view(name).substr(6, name.size() - 12);
    if (const auto n = Eighths(fraction))
      return std::vector<Painted>{{EdgeStrip(name.substr(0, 5), *n, 8, m)}};
  }
  // "UPPER CENTRE ONE QUARTER BLOCK", "MIDDLE LEFT ONE QUARTER BLOCK": half
  // the width by half the height against one edge, centred along it.
  if (name.ends_with(" ONE QUARTER BLOCK") &&
      (name.find(" CENTRE ") != std::string::npos || name.starts_with("MIDDLE "))) {
    const int w = Near(W / 2.0), h = Near(H / 2.0);
    const int x = (W - w) / 2, y = (H - h) / 2;
    if (name.starts_with("UPPER CENTRE")) return std::vector<Painted>{{Box{x, 0, x + w, h}}};
    if (name.starts_with("LOWER CENTRE")) return std::vector<Painted>{{Box{x, H - h, x + w, H}}};
    if (name.starts_with("MIDDLE LEFT")) return std::vector<Painted>{{Box{0, y, w, y + h}}};
    if (name.starts_with("MIDDLE RIGHT")) return std::vector<Painted>{{Box{W - w, y, W, y + h}}};
  }
  // "LEFT HALF MEDIUM SHADE", "INVERSE MEDIUM SHADE", "UPPER HALF BLOCK AND
  // LOWER HALF INVERSE MEDIUM SHADE": halves or the whole cell, each a block
  // or half covered.
  if (name.find("MEDIUM SHADE") != std::string::npos &&
      name.find("TRIANGULAR") == std::string::npos) {
    if (name == "INVERSE MEDIUM SHADE") return std::vector<Painted>{{Box{0, 0, W, H}, 0.5}};
    for (const std::string& part :
         {name.substr(0, name.find(" AND ")), name.find(" AND ") == std::string::npos
                                                  ? std::string()
                                                  : name.substr(name.find(" AND ") + 5)}) {
      if (part.empty()) continue;
      const std::string edge = part.substr(0, part.find(' '));
      const bool block = part.ends_with(" HALF BLOCK");
      out.push_back({EdgeStrip(edge, 1, 2, m), block ? 1.0 : 0.5});
    }
    // Shades first: an opaque half painted over a shaded one stays opaque.
    std::ranges::stable_sort(out,
                             [](const Painted& a, const Painted& b) { return a.alpha < b.alpha; });
    return out;
  }
  // Four columns of near-square squares, the upper-left one set unless
  // inverse.
  if (name.ends_with("CHECKER BOARD FILL")) {
    const int phase = name.starts_with("INVERSE ") ? 1 : 0;
    const int n = std::max(1, Near(4.0 * H / W));
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < n; ++j) {
        if ((i + j) % 2 == phase)
          out.push_back({Box{i * W / 4, j * H / n, (i + 1) * W / 4, (j + 1) * H / n}});
      }
    }
    return out;
  }
  // Two bands a quarter of the cell high, in its second and fourth quarters.
  if (name == "HEAVY HORIZONTAL FILL") {
    return std::vector<Painted>{{Box{0, H / 4, W, H / 2}}, {Box{0, 3 * H / 4, W, H}}};
  }
  // "LEFT TWO THIRDS BLOCK".
  if (name == "LEFT TWO THIRDS BLOCK" || name == "LEFT ONE THIRD BLOCK") {
    const auto [x0, x1] = Part(W, 0, name[5] == 'T' ? 2 : 1, 3);
    return std::vector<Painted>{{Box{x0, 0, x1, H}}};
  }
  return std::nullopt;
}

// The light box pieces of the supplement: "BOX DRAWINGS LIGHT HORIZONTAL
// AND UPPER RIGHT" is the middle line plus the right edge's upper half,
// "BOX DRAWINGS LIGHT VERTICAL AND TOP LEFT" the middle line plus the top
// edge's left half, "... LIGHT TOP AND UPPER LEFT" the whole top edge plus
// the left edge's upper half. Edge lines lie inside the cell, a rule thick;
// halves split at W / 2 and H / 2, truncated.
std::optional<std::vector<Box>> BoxPieceBoxes(const std::string& name, const cellMetrics& m) {
  constexpr std::string_view kPrefix = "BOX DRAWINGS LIGHT ";
  const size_t at = name.find(" AND ");
  if (!name.starts_with(kPrefix) || at == std::string::npos) return std::nullopt;
  const std::string first = name.substr(kPrefix.size(), at - kPrefix.size());
  const std::string second = name.substr(at + 5);
  const int W = m.width, H = m.height, t = m.rule;
  using S = boxStyle;
  std::vector<Box> out;
  if (first == "HORIZONTAL") {
    out = LineBoxes({S::kNone, S::kLight, S::kNone, S::kLight}, m);
  } else if (first == "VERTICAL") {
    out = LineBoxes({S::kLight, S::kNone, S::kLight, S::kNone}, m);
  } else if (first == "TOP") {
    out.push_back({0, 0, W, t});
  } else if (first == "BOTTOM") {
    out.push_back({0, H - t, W, H});
  } else {
    return std::nullopt;
  }
  const size_t space = second.find(' ');
  if (space == std::string::npos) return std::nullopt;
  const std::string where = second.substr(0, space), side = second.substr(space + 1);
  const bool right = side == "RIGHT";
  if (side != "RIGHT" && side != "LEFT") return std::nullopt;
  if (where == "UPPER" || where == "LOWER") {  // along the left or right edge
    const int x0 = right ? W - t : 0;
    out.push_back(where == "UPPER" ? Box{x0, 0, x0 + t, H / 2} : Box{x0, H / 2, x0 + t, H});
  } else if (where == "TOP" || where == "BOTTOM") {  // along the top or bottom edge
    const int y0 = where == "TOP" ? 0 : H - t;
    out.push_back(right ? Box{W / 2, y0, W, y0 + t} : Box{0, y0, W / 2, y0 + t});
  } else {
    return std::nullopt;
  }
  return out;
}

// The rectangles a rectangle glyph shows, each with its alpha, or none for
// other glyphs.
std::optional<std::vector<Painted>> Reference(int32_t r, const std::string& name,
                                              const cellMetrics& m) {
  const auto painted = [](std::vector<Box> boxes) {
    std::vector<Painted> out;
    for (const Box& b : boxes) out.push_back({b});
    return out;
  };
  if (!IsBlockElement(r)) {
    if (auto legacy = LegacyBlockReference(name, m)) return legacy;
  }
  if (auto pieces = BoxPieceBoxes(name, m); pieces && !IsBoxDrawing(r)) return painted(*pieces);
  if (name == "BOX DRAWINGS LIGHT HORIZONTAL WITH VERTICAL STROKE") {
    // The stroke is heavy.
    return painted(
        LineBoxes({boxStyle::kHeavy, boxStyle::kLight, boxStyle::kHeavy, boxStyle::kLight}, m));
  }
  auto boxes = RectangleReference(r, name, m);
  if (!boxes) return std::nullopt;
  std::vector<Painted> out = painted(*boxes);
  if (const auto alpha = ShadeAlpha(name); alpha && IsBlockElement(r)) {
    for (Painted& p : out) p.alpha = *alpha;
  }
  return out;
}

// The rectangles of the box lines, blocks, braille and mosaics.
std::optional<std::vector<Box>> RectangleReference(int32_t r, const std::string& name,
                                                   const cellMetrics& m) {
  const int W = m.width, H = m.height;
  std::vector<Box> out;
  if (IsBoxDrawing(r)) {
    if (name.find(" DASH ") != std::string::npos) return DashBoxes(name, m);
    if (const auto arms = testing::ArmsOfName(name)) return LineBoxes(*arms, m);
    return std::nullopt;
  }
  if (IsBlockElement(r)) {
    for (const auto& e : testing::BlockEighthsOfName(name)) {
      const int x0 = W - Near(W * (8 - e[0]) / 8.0), y0 = H - Near(H * (8 - e[1]) / 8.0);
      int x1 = Near(W * e[2] / 8.0), y1 = Near(H * e[3] / 8.0);
      out.push_back({x0, y0, std::max(x1, x0 + 1), std::max(y1, y0 + 1)});
    }
    return out;
  }
  if (IsBraille(r)) {
    const int s = std::min(H / 8, W / 4);
    if (s < 1 || name == "BRAILLE PATTERN BLANK") return out;
    const int dots = testing::DigitMask(name);
    const std::array<std::array<int, 2>, 8> places{
        {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {0, 3}, {1, 3}}};
    for (size_t d = 0; d < 8; ++d) {
      if (!(dots & (1 << d))) continue;
      const int x = int(std::floor((places[d][0] + 0.5) * W / 2 - s / 2.0));
      const int y = int(std::floor((places[d][1] + 0.5) * H / 4 - s / 2.0));
      out.push_back({x, y, x + s, y + s});
    }
    return out;
  }
  const bool sextant = name.rfind("BLOCK SEXTANT-", 0) == 0;
  const bool octant = name.rfind("BLOCK OCTANT-", 0) == 0;
  if (sextant || octant) {
    const int rows = sextant ? 3 : 4;
    const int mask = testing::DigitMask(name);
    for (int k = 0; k < 2 * rows; ++k) {
      if (!(mask & (1 << k))) continue;
      const auto [x0, x1] = Part(W, k % 2, k % 2 + 1, 2);
      const auto [y0, y1] = Part(H, k / 2, k / 2 + 1, rows);
      out.push_back({x0, y0, x1, y1});
    }
    return out;
  }
  if (name.rfind("SEPARATED BLOCK ", 0) == 0) {
    const bool quadrant = name.find("QUADRANT") != std::string::npos;
    const int g = std::max(1, W / 12), cw = (W - 4 * g - W % 2) / 2;
    const std::array<int, 2> xs{g, cw + 3 * g + W % 2};
    std::vector<std::pair<int, int>> rows;  // top, height
    if (quadrant) {
      const int rh = (H - 4 * g - H % 2) / 2;
      rows = {{g, rh}, {rh + 3 * g + H % 2, rh}};
    } else {
      const int q = (H % 3) / 2, t = 2 * g + q, rh = (H - 6 * g - 2 * q) / 3;
      const int mid = H - 6 * g - 2 * q - 2 * rh;
      rows = {{g, rh}, {g + rh + t, mid}, {g + rh + t + mid + t, rh}};
    }
    const int mask = testing::DigitMask(name);
    for (int k = 0; k < 2 * static_cast<int>(rows.size()); ++k) {
      if (!(mask & (1 << k))) continue;
      const auto [y, rh] = rows[static_cast<size_t>(k / 2)];
      if (cw > 0 && rh > 0)
        out.push_back({xs[static_cast<size_t>(k % 2)], y, xs[k % 2] + cw, y + rh});
    }
    return out;
  }
  if (name.rfind("VERTICAL ONE EIGHTH BLOCK-", 0) == 0 ||
      name.rfind("HORIZONTAL ONE EIGHTH BLOCK-", 0) == 0) {
    // The digits name the eighths, counted from 1.
    for (const char c : name.substr(name.rfind('-') + 1)) {
      const int k = c - '0';
      if (name[0] == 'V') {
        const auto [x0, x1] = Part(W, k - 1, k, 8);
        out.push_back({x0, 0, x1, H});
      } else {
        const auto [y0, y1] = Part(H, k - 1, k, 8);
        out.push_back({0, y0, W, y1});
      }
    }
    return out;
  }
  if (name.ends_with(" ONE SIXTEENTH BLOCK")) {
    const std::string where = name.substr(0, name.find(" ONE SIXTEENTH"));
    const std::vector<std::pair<std::string, int>> rows{
        {"UPPER MIDDLE ", 1}, {"LOWER MIDDLE ", 2}, {"UPPER ", 0}, {"LOWER ", 3}};
    const std::map<std::string, int> cols{
        {"LEFT", 0}, {"CENTRE LEFT", 1}, {"CENTRE RIGHT", 2}, {"RIGHT", 3}};
    for (const auto& [prefix, row] : rows) {
      if (where.rfind(prefix, 0) != 0) continue;
      const int col = cols.at(where.substr(prefix.size()));
      const auto [x0, x1] = Part(W, col, col + 1, 4);
      const auto [y0, y1] = Part(H, row, row + 1, 4);
      out.push_back({x0, y0, x1, y1});
      return out;
    }
  }
  // "RIGHT HALF LOWER ONE QUARTER BLOCK", "UPPER THREE QUARTERS LEFT ONE
  // QUARTER BLOCK": a quarter of the cell along the second edge named, over
  // a half or three quarters of that edge from the first side named.
  if (name.ends_with(" ONE QUARTER BLOCK")) {
    const std::string head =
        name.substr(0, name.size() - std::string_view(" ONE QUARTER BLOCK").size());
    const size_t s0 = head.find(' '), s1 = head.rfind(' ');
    if (s0 == std::string::npos || s0 == s1) return std::nullopt;
    const std::string side = head.substr(0, s0), edge = head.substr(s1 + 1);
    const std::string extent = head.substr(s0 + 1, s1 - s0 - 1);
    const int e = extent == "HALF" ? 2 : extent == "THREE QUARTERS" ? 3 : 0;
    if (e == 0) return std::nullopt;
    // Quarters [a, b) across x and y.
    std::array<int, 2> xs{0, 4}, ys{0, 4};
    const auto fromSide = [&](const std::string& s, std::array<int, 2>& along) {
      along =
          (s == "RIGHT" || s == "LOWER") ? std::array<int, 2>{4 - e, 4} : std::array<int, 2>{0, e};
    };
    const auto atEdge = [&](const std::string& s, std::array<int, 2>& across) {
      across = (s == "RIGHT" || s == "LOWER") ? std::array<int, 2>{3, 4} : std::array<int, 2>{0, 1};
    };
    const bool edgeVertical = edge == "LEFT" || edge == "RIGHT";
    if (edgeVertical) {
      atEdge(edge, xs);
      fromSide(side, ys);
    } else {
      atEdge(edge, ys);
      fromSide(side, xs);
    }
    const auto [x0, x1] = Part(W, xs[0], xs[1], 4);
    const auto [y0, y1] = Part(H, ys[0], ys[1], 4);
    out.push_back({x0, y0, x1, y1});
    return out;
  }
  return std::nullopt;
}

// ---- Raster helpers ----

struct Surface {
  cairo_surface_t* s;
  Surface(int w, int h) : s(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h)) {}
  ~Surface() { cairo_surface_destroy(s); }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  int At(int x, int y) const {
    return cairo_image_surface_get_data(s)[y * cairo_image_surface_get_stride(s) + x];
  }
  int Width() const { return cairo_image_surface_get_width(s); }
  int Height() const { return cairo_image_surface_get_height(s); }
};

// Runs ImageMagick on a white canvas of w x h with the draw arguments and
// gives its 8-bit grey pixels (black where drawn).
std::vector<uint8_t> ImageMagick(int w, int h, const std::vector<std::string>& draws) {
  std::vector<std::string> args{
      "convert",  "-size",      std::to_string(w) + "x" + std::to_string(h),
      "xc:white", "+antialias", "-fill",
      "black",    "-stroke",    "none"};
  for (const std::string& d : draws) {
    args.push_back("-draw");
    args.push_back(d);
  }
  args.insert(args.end(), {"-depth", "8", "gray:-"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "convert", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::vector<uint8_t> out;
  if (rc == 0) {
    uint8_t buf[65536];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  return out;
}

bool HaveImageMagick() { return ImageMagick(2, 2, {"rectangle 0,0 0,0"}).size() == 4; }

// ---- Rectangle glyphs, pixel for pixel ----

TEST(CellGlyphRaster, RectangleGlyphsMatchImageMagick) {
  KAVRI_UNICODE_PACKAGE_OR_SKIP(dir, support::testutil::kUcd17);
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const auto& names = testing::LoadUnicodeNames(dir).names;
  const std::vector<int32_t> covered = testing::CoveredCodePoints();
  const auto widths = AllWidths();
  const std::array<int, 6> some{5, 7, 9, 12, 16, 20};
  std::vector<Sized> cells = Cells(std::array<float, 2>{1, 2}, widths);
  for (const Sized& s : Cells(std::array<float, 2>{1.25f, 1.5f}, some)) {
    if (std::ranges::none_of(cells, [&](const Sized& c) { return c.cell == s.cell; })) {
      cells.push_back(s);
    }
  }
  int compared = 0;
  for (const Sized& sized : cells) {
    SCOPED_TRACE(sized.label);
    const cellMetrics& m = sized.cell;
    // One tile per glyph, the cell inside its pads, 32 tiles a row.
    const int tw = m.width + 2 * m.padX, th = m.height + 2 * m.padY;
    Canvas canvas;
    std::vector<std::pair<int32_t, std::vector<Painted>>> glyphs;
    for (const int32_t r : covered) {
      auto it = names.find(r);
      if (it == names.end()) continue;
      if (auto ref = Reference(r, it->second, m)) {
        glyphs.push_back({r, std::move(*ref)});
        continue;
      }
      // Every glyph drawn with rectangles alone is compared here.
      const CellGlyphShapes& s = canvas.glyphShapes(m, r);
      EXPECT_FALSE(s.Triangles.empty() && !s.Rectangles.empty())
          << Hex(r) << " " << it->second << ": rectangles without a reference";
    }
    ASSERT_GT(glyphs.size(), 860u);
    const int columns = 32, rows = static_cast<int>((glyphs.size() + columns - 1) / columns);
    const int w = columns * tw, h = rows * th;
    std::vector<std::string> draws;
    Surface ours(w, h);
    cairo_t* cr = cairo_create(ours.s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const int ox = static_cast<int>(i % columns) * tw + m.padX;
      const int oy = static_cast<int>(i / columns) * th + m.padY;
      std::string d;
      for (const auto& [b, alpha] : glyphs[i].second) {
        if (b.x0 >= b.x1 || b.y0 >= b.y1) continue;  // an empty part draws nothing
        // Each part in its own context, so that its opacity composites over
        // what is already there.
        d += "push graphic-context fill-opacity " + std::to_string(alpha) + " rectangle " +
             std::to_string(ox + b.x0) + "," + std::to_string(oy + b.y0) + " " +
             std::to_string(ox + b.x1 - 1) + "," + std::to_string(oy + b.y1 - 1) +
             " pop graphic-context ";
      }
      if (!d.empty()) draws.push_back(d);
      const CellGlyphShapes& s = canvas.glyphShapes(m, glyphs[i].first);
      EXPECT_TRUE(s.Triangles.empty()) << Hex(glyphs[i].first);
      for (const Rectangle& rect : s.Rectangles) {
        cairo_set_source_rgba(cr, 0, 0, 0, rect.Color.Alpha);
        cairo_rectangle(cr, ox + rect.Bounds.X, oy + rect.Bounds.Y, rect.Bounds.Width,
                        rect.Bounds.Height);
        cairo_fill(cr);
      }
    }
    cairo_destroy(cr);
    cairo_surface_flush(ours.s);
    const std::vector<uint8_t> ref = ImageMagick(w, h, draws);
    ASSERT_EQ(ref.size(), static_cast<size_t>(w) * h);
    std::set<int32_t> wrong;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // ImageMagick paints black on white, we paint coverage: the two
        // agree to a rounding step.
        const int want = 255 - ref[static_cast<size_t>(y) * w + x];
        if (std::abs(want - ours.At(x, y)) > 2) {
          const size_t tile = static_cast<size_t>(y / th) * columns + x / tw;
          if (tile < glyphs.size()) wrong.insert(glyphs[tile].first);
        }
      }
    }
    for (const int32_t r : wrong) ADD_FAILURE() << Hex(r) << " " << names.at(r) << " differs";
    compared += static_cast<int>(glyphs.size());
  }
  EXPECT_GT(compared, 800 * 20);
}

// ---- Properties over the renders ----

// Rows (or columns) a glyph's rectangles cover along one edge line of the
// cell, as a bit set.
uint64_t EdgeProfile(const CellGlyphShapes& s, bool vertical, int at) {
  uint64_t bits = 0;
  for (const Rectangle& r : s.Rectangles) {
    const Box b{int(r.Bounds.X), int(r.Bounds.Y), int(r.Bounds.X + r.Bounds.Width),
                int(r.Bounds.Y + r.Bounds.Height)};
    const bool crosses = vertical ? (b.x0 <= at && at < b.x1) : (b.y0 <= at && at < b.y1);
    if (!crosses) continue;
    const int lo = std::max(0, vertical ? b.y0 : b.x0), hi = std::min(63, vertical ? b.y1 : b.x1);
    for (int i = lo; i < hi; ++i) bits |= uint64_t{1} << i;
  }
  return bits;
}

TEST(CellGlyphRaster, Properties) {
  const std::vector<int32_t> covered = testing::CoveredCodePoints();
  for (const Sized& sized : Cells(kScales, AllWidths())) {
    SCOPED_TRACE(sized.label);
    const cellMetrics& m = sized.cell;
    Canvas canvas;
    // Nothing beyond the cell and its pads.
    for (const int32_t r : covered) {
      const CellGlyphShapes& s = canvas.glyphShapes(m, r);
      for (const Rectangle& b : s.Rectangles) {
        EXPECT_GE(b.Bounds.X, -m.padX) << Hex(r);
        EXPECT_GE(b.Bounds.Y, -m.padY) << Hex(r);
        EXPECT_LE(b.Bounds.X + b.Bounds.Width, m.width + m.padX) << Hex(r);
        EXPECT_LE(b.Bounds.Y + b.Bounds.Height, m.height + m.padY) << Hex(r);
        EXPECT_GT(b.Bounds.Width, 0) << Hex(r);
        EXPECT_GT(b.Bounds.Height, 0) << Hex(r);
      }
      for (const Triangle& t : s.Triangles) {
        for (const Point& p : t.Points) {
          ASSERT_TRUE(p.X >= -m.padX && p.X <= m.width + m.padX && p.Y >= -m.padY &&
                      p.Y <= m.height + m.padY)
              << Hex(r) << " at " << p.X << ", " << p.Y;
        }
      }
    }
    // Neighbouring box arms of one style meet on the same rows or columns.
    struct Edges {
      std::array<boxStyle, 4> arms;
      uint64_t right, left, bottom, top;
    };
    std::vector<Edges> box;
    for (int32_t r = 0x2500; r <= 0x257F; ++r) {
      const auto arms = boxArms(r);
      const CellGlyphShapes& s = canvas.glyphShapes(m, r);
      box.push_back({arms, EdgeProfile(s, true, m.width - 1), EdgeProfile(s, true, 0),
                     EdgeProfile(s, false, m.height - 1), EdgeProfile(s, false, 0)});
    }
    int pairs = 0;
    for (size_t a = 0; a < box.size(); ++a) {
      for (size_t b = 0; b < box.size(); ++b) {
        const boxStyle right = box[a].arms[1], left = box[b].arms[3];
        if (right != boxStyle::kNone && right == left) {
          ++pairs;
          EXPECT_EQ(box[a].right, box[b].left)
              << Hex(0x2500 + int32_t(a)) << " beside " << Hex(0x2500 + int32_t(b));
        }
        const boxStyle down = box[a].arms[2], up = box[b].arms[0];
        if (down != boxStyle::kNone && down == up) {
          ++pairs;
          EXPECT_EQ(box[a].bottom, box[b].top)
              << Hex(0x2500 + int32_t(a)) << " above " << Hex(0x2500 + int32_t(b));
        }
      }
    }
    EXPECT_GT(pairs, 3000);
    // Upper n and lower 8 - n eighths cover the cell, sharing at most a row.
    const std::array<std::pair<int32_t, int32_t>, 7> halves{{{0x2594, 0x2587},
                                                             {0x1FB82, 0x2586},
                                                             {0x1FB83, 0x2585},
                                                             {0x2580, 0x2584},
                                                             {0x1FB84, 0x2583},
                                                             {0x1FB85, 0x2582},
                                                             {0x1FB86, 0x2581}}};
    for (const auto& [upper, lower] : halves) {
      SCOPED_TRACE(Hex(upper) + " over " + Hex(lower));
      const auto u = Boxes(canvas.glyphShapes(m, upper));
      const auto l = Boxes(canvas.glyphShapes(m, lower));
      ASSERT_EQ(u.size(), 1u);
      ASSERT_EQ(l.size(), 1u);
      EXPECT_EQ(u[0].y0, 0);
      EXPECT_EQ(l[0].y1, m.height);
      EXPECT_GE(u[0].y1, l[0].y0) << "a gap between the two";
      EXPECT_LE(u[0].y1 - l[0].y0, 1) << "more than one shared row";
    }
    // Braille dots are equal squares that do not overlap.
    for (int32_t r = 0x2800; r <= 0x28FF; ++r) {
      const auto dots = Boxes(canvas.glyphShapes(m, r));
      for (size_t i = 0; i < dots.size(); ++i) {
        EXPECT_EQ(dots[i].x1 - dots[i].x0, dots[i].y1 - dots[i].y0) << Hex(r);
        EXPECT_EQ(dots[i].x1 - dots[i].x0, dots[0].x1 - dots[0].x0) << Hex(r);
        for (size_t j = 0; j < i; ++j) {
          const bool apart = dots[i].x0 >= dots[j].x1 || dots[j].x0 >= dots[i].x1 ||
                             dots[i].y0 >= dots[j].y1 || dots[j].y0 >= dots[i].y1;
          EXPECT_TRUE(apart) << Hex(r);
        }
      }
    }
  }
}

// ---- Triangle glyphs against Cairo's anti-aliased ideal shapes ----

// Filled shapes are compared at 4x, strokes (a rule wide) at 8x, so that a
// light line still has pixels that Cairo covers fully; the band left out
// round Cairo's edges is a quarter of a device pixel either way.
constexpr double kFillZoom = 4, kStrokeZoom = 8;
using std::numbers::pi;

// The ideal shape of a glyph as a Cairo path in cell pixels (the context is
// already placed and zoomed), and whether it is stroked with the rule; false
// when the glyph is not compared here.
using Ideal = bool (*)(cairo_t*, int32_t, const std::string&, const cellMetrics&, bool& stroked);

// Points named in mosaic and wedge names: x LEFT, CENTRE, RIGHT; y UPPER,
// UPPER MIDDLE (a third), LOWER MIDDLE (two thirds), LOWER.
std::optional<std::array<double, 2>> NamedPoint(const std::string& place, double W, double H) {
  static const std::map<std::string, std::array<double, 2>> kPlaces{
      {"UPPER LEFT", {0, 0}},
      {"UPPER CENTRE", {0.5, 0}},
      {"UPPER RIGHT", {1, 0}},
      {"UPPER MIDDLE LEFT", {0, 1 / 3.0}},
      {"UPPER MIDDLE RIGHT", {1, 1 / 3.0}},
      {"LOWER MIDDLE LEFT", {0, 2 / 3.0}},
      {"LOWER MIDDLE RIGHT", {1, 2 / 3.0}},
      {"LOWER LEFT", {0, 1}},
      {"LOWER CENTRE", {0.5, 1}},
      {"LOWER RIGHT", {1, 1}}};
  auto it = kPlaces.find(place);
  if (it == kPlaces.end()) return std::nullopt;
  return std::array<double, 2>{it->second[0] * W, it->second[1] * H};
}

// An arc the way the glyphs build one: cubics of at most a quarter turn
// from a0 to a1 whose end points lie on the radii (rx, ry) about (cx, cy)
// and whose control arms, 4/3 tan(quarter of the step) long, are set by the
// tangent radii (tx, ty).
void ArcCurves(cairo_t* cr, double cx, double cy, double rx, double ry, double tx, double ty,
               double a0, double a1) {
  const int n = std::max(1, static_cast<int>(std::ceil((a1 - a0) / (pi / 2))));
  const double step = (a1 - a0) / n, k = 4.0 / 3.0 * std::tan(step / 4);
  cairo_new_sub_path(cr);
  cairo_move_to(cr, cx + rx * std::cos(a0), cy + ry * std::sin(a0));
  for (int i = 0; i < n; ++i) {
    const double u = a0 + step * i, v = u + step;
    cairo_curve_to(
        cr, cx + rx * std::cos(u) - tx * k * std::sin(u),
        cy + ry * std::sin(u) + ty * k * std::cos(u), cx + rx * std::cos(v) + tx * k * std::sin(v),
        cy + ry * std::sin(v) - ty * k * std::cos(v), cx + rx * std::cos(v), cy + ry * std::sin(v));
  }
}

// The triangle whose edges lie d inside those of t, or none when d reaches
// the inscribed circle.
std::optional<std::array<std::array<double, 2>, 3>> InsetTriangle(
    const std::array<std::array<double, 2>, 3>& t, double d) {
  const auto cross = [](const std::array<std::array<double, 2>, 3>& p) {
    return (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
  };
  // Edge j runs from point j to point j + 1: its unit normal towards the
  // third point, and the offset line n . x = c.
  std::array<std::array<double, 3>, 3> lines{};
  for (size_t j = 0; j < 3; ++j) {
    const auto& a = t[j];
    const auto& b = t[(j + 1) % 3];
    const auto& o = t[(j + 2) % 3];
    double nx = a[1] - b[1], ny = b[0] - a[0];
    const double len = std::hypot(nx, ny);
    nx /= len, ny /= len;
    if (nx * (o[0] - a[0]) + ny * (o[1] - a[1]) < 0) nx = -nx, ny = -ny;
    lines[j] = {nx, ny, nx * a[0] + ny * a[1] + d};
  }
  std::array<std::array<double, 2>, 3> inner{};
  for (size_t i = 0; i < 3; ++i) {
    const auto& p = lines[(i + 2) % 3];  // the edge arriving at point i
    const auto& q = lines[i];            // the edge leaving it
    const double det = p[0] * q[1] - p[1] * q[0];
    inner[i] = {(p[2] * q[1] - p[1] * q[2]) / det, (p[0] * q[2] - p[2] * q[0]) / det};
  }
  if (cross(inner) * cross(t) <= 0) return std::nullopt;  // turned inside out
  return inner;
}

// The ideal shapes of the outlined triangles, the powerline chevrons, half
// disc outlines and arrows, the hatches and the circle and ellipse pieces.
bool OutlineIdeal(cairo_t* cr, int32_t r, const std::string& name, const cellMetrics& m,
                  bool& stroked) {
  const double W = m.width, H = m.height, rule = m.rule;
  const auto clipToCell = [&] {
    cairo_rectangle(cr, 0, 0, W, H);
    cairo_clip(cr);
  };
  const auto poly = [&](std::span<const std::array<double, 2>> pts) {
    cairo_move_to(cr, pts[0][0], pts[0][1]);
    for (const auto& p : pts.subspan(1)) cairo_line_to(cr, p[0], p[1]);
    cairo_close_path(cr);
  };
  // "UPPER LEFT TRIANGLE": the outline of the black triangle of that
  // corner, a rule wide inside its edges; filled whole when too small for
  // a hole.
  if (IsGeometricShape(r) && name.ends_with(" TRIANGLE") && !name.starts_with("BLACK ")) {
    const double cx = name.find("RIGHT") != std::string::npos ? W : 0;
    const double cy = name.find("LOWER") != std::string::npos ? H : 0;
    const std::array<std::array<double, 2>, 3> outer{{{cx, cy}, {W - cx, cy}, {cx, H - cy}}};
    poly(outer);
    if (const auto inner = InsetTriangle(outer, rule)) poly(*inner);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    return true;
  }
  // Hatches: lines a rule wide parallel to the named diagonal, n of them
  // on either side of it (n fits one line and one gap of a rule into the
  // width) a rounded W / n apart, cut at the cell's edges.
  if (name == "UPPER LEFT TO LOWER RIGHT FILL" || name == "UPPER RIGHT TO LOWER LEFT FILL") {
    const bool falling = name.starts_with("UPPER LEFT");
    const int n = std::max(1, static_cast<int>(W / (2.0 * std::max(m.rule, 1))));
    const double step = Near(W / n);
    clipToCell();
    for (int i = -n; i <= n; ++i) {
      cairo_move_to(cr, falling ? i * step : W + i * step, 0);
      cairo_line_to(cr, falling ? i * step + W : i * step, H);
    }
    stroked = true;
    return true;
  }
  // "UPPER CENTRE LEFT TWELFTH CIRCLE": one cell of a ring over four by
  // four cells ("QUARTER CIRCLE": two by two), whose line's outer edge
  // touches the arrangement's box; cut at the cell's edges.
  const bool twelfth = name.ends_with(" TWELFTH CIRCLE");
  if (twelfth || name.ends_with(" QUARTER CIRCLE")) {
    const int cells = twelfth ? 4 : 2;
    const std::string where = name.substr(0, name.rfind(twelfth ? " TWELFTH" : " QUARTER"));
    const int row = where.starts_with("UPPER MIDDLE")   ? 1
                    : where.starts_with("LOWER MIDDLE") ? cells - 2
                    : where.starts_with("UPPER")        ? 0
                                                        : cells - 1;
    const int col = where.ends_with("CENTRE LEFT")    ? 1
                    : where.ends_with("CENTRE RIGHT") ? cells - 2
                    : where.ends_with("LEFT")         ? 0
                                                      : cells - 1;
    const double half = cells / 2.0, rx = half * W - rule / 2, ry = half * H - rule / 2;
    if (rx <= 0 || ry <= 0) return false;
    clipToCell();
    ArcCurves(cr, (half - col) * W, (half - row) * H, rx, ry, half * W, half * H, 0, 2 * pi);
    stroked = true;
    return true;
  }
  // "LEFT HALF WHITE ELLIPSE": the cell's half of an ellipse over two cells
  // side by side, drawn like the ring pieces.
  if (name == "LEFT HALF WHITE ELLIPSE" || name == "RIGHT HALF WHITE ELLIPSE") {
    const double rx = W - rule / 2, ry = H / 2 - rule / 2;
    if (rx <= 0 || ry <= 0) return false;
    clipToCell();
    ArcCurves(cr, name[0] == 'L' ? W : 0, H / 2, rx, ry, W, H / 2, 0, 2 * pi);
    stroked = true;
    return true;
  }
  switch (r) {
    case 0xE0B1:
    case 0xE0B3: {
      // A chevron a rule wide from the near corners to the middle of the
      // far edge: pointing right, or left for U+E0B3.
      const double near = r == 0xE0B3 ? W : 0;
      cairo_move_to(cr, near, 0);
      cairo_line_to(cr, W - near, H / 2);
      cairo_line_to(cr, near, H);
      stroked = true;
      return W > 0 && H > 0;
    }
    case 0xE0B5:
    case 0xE0B7: {
      // The half disc's outline, open on its flat side: half a rule in from
      // the top and bottom edges, a pixel along them, then quarter curves
      // of radius rho - rule / 2 to a straight middle part.
      const double b = rule / 2, rr = std::min(W, H / 2) - b;
      if (rr <= 0) return false;
      const double k = 0.5522847498307935 * rr, d = H - b;
      cairo_save(cr);
      if (r == 0xE0B7) {
        cairo_translate(cr, W, 0);
        cairo_scale(cr, -1, 1);
      }
      cairo_move_to(cr, 0, b);
      cairo_line_to(cr, 1, b);
      cairo_curve_to(cr, k, b, rr, rr - k, rr, rr);
      cairo_line_to(cr, rr, H - rr);
      cairo_curve_to(cr, rr, H - rr + k, k, d, 1, d);
      cairo_line_to(cr, 0, d);
      cairo_restore(cr);
      stroked = true;
      return true;
    }
    case 0xE0D2:
    case 0xE0D4: {
      // Two slanted halves from the far edge's corners to the middle of the
      // cell, a rule-high slit between them; mirrored for U+E0D4.
      const auto f = [&](double x) { return r == 0xE0D4 ? W - x : x; };
      const double top = H / 2 - rule / 2, bottom = H / 2 + rule / 2;
      const std::array<std::array<double, 2>, 4> upper{
          {{f(0), 0}, {f(W), 0}, {f(W / 2), top}, {f(0), top}}};
      const std::array<std::array<double, 2>, 4> lower{
          {{f(0), H}, {f(W), H}, {f(W / 2), bottom}, {f(0), bottom}}};
      poly(upper);
      poly(lower);
      return true;
    }
    default:
      return false;
  }
}

bool IdealShape(cairo_t* cr, int32_t r, const std::string& name, const cellMetrics& m,
                bool& stroked) {
  const double W = m.width, H = m.height, rule = m.rule;
  stroked = false;
  const auto poly = [&](std::initializer_list<std::array<double, 2>> pts) {
    bool first = true;
    for (const auto& p : pts) {
      if (first)
        cairo_move_to(cr, p[0], p[1]);
      else
        cairo_line_to(cr, p[0], p[1]);
      first = false;
    }
    cairo_close_path(cr);
  };
  // Geometric triangles: the right angle at the named corner.
  if (name.rfind("BLACK ", 0) == 0 && name.ends_with(" TRIANGLE") && IsGeometricShape(r)) {
    const double cx = name.find("RIGHT") != std::string::npos ? W : 0;
    const double cy = name.find("LOWER") != std::string::npos ? H : 0;
    poly({{cx, cy}, {W - cx, cy}, {cx, H - cy}});
    return true;
  }
  // Mosaics: the named corner's side of the diagonal, inside the cell.
  if (const size_t at = name.find(" BLOCK DIAGONAL "); at != std::string::npos) {
    const auto corner = NamedPoint(name.substr(0, at), W, H);
    const std::string line = name.substr(at + 16);
    const size_t to = line.find(" TO ");
    const auto p = NamedPoint(line.substr(0, to), W, H);
    const auto q = NamedPoint(line.substr(to + 4), W, H);
    if (!corner || !p || !q) return false;
    cairo_rectangle(cr, 0, 0, W, H);
    cairo_clip(cr);
    const double dx = (*q)[0] - (*p)[0], dy = (*q)[1] - (*p)[1];
    double nx = -dy, ny = dx;
    if (nx * ((*corner)[0] - (*p)[0]) + ny * ((*corner)[1] - (*p)[1]) < 0) nx = -nx, ny = -ny;
    const double far = 100;
    poly({{(*p)[0] - dx * far, (*p)[1] - dy * far},
          {(*q)[0] + dx * far, (*q)[1] + dy * far},
          {(*q)[0] + dx * far + nx * far, (*q)[1] + dy * far + ny * far},
          {(*p)[0] - dx * far + nx * far, (*p)[1] - dy * far + ny * far}});
    return true;
  }
  // Wedges: triangles from the cell's centre (snapped to a pixel) to the
  // named edges.
  if (name.find(" TRIANGULAR ") != std::string::npos && !name.ends_with("SHADE")) {
    const double cx = std::round(W / 2), cy = std::round(H / 2);
    const std::string edges = name.substr(0, name.find(" TRIANGULAR "));
    const auto edge = [&](const char* e, std::array<double, 2> a, std::array<double, 2> b) {
      if ((" " + edges + " ").find(std::string(" ") + e + " ") != std::string::npos) {
        poly({{cx, cy}, a, b});
      }
    };
    edge("UPPER", {0, 0}, {W, 0});
    edge("RIGHT", {W, 0}, {W, H});
    edge("LOWER", {W, H}, {0, H});
    edge("LEFT", {0, H}, {0, 0});
    return true;
  }
  const double rho = std::min(W, H) / 2;
  const auto sector = [&](double cx, double cy, double a0, double a1) {
    cairo_move_to(cr, cx, cy);
    cairo_arc(cr, cx, cy, rho, a0, a1);
    cairo_close_path(cr);
  };
  switch (r) {
    case 0xE0B0:
      poly({{0, 0}, {W, H / 2}, {0, H}});
      return true;
    case 0xE0B2:
      poly({{W, 0}, {0, H / 2}, {W, H}});
      return true;
    case 0xE0B8:
      poly({{0, 0}, {W, H}, {0, H}});
      return true;
    case 0xE0BA:
      poly({{W, 0}, {W, H}, {0, H}});
      return true;
    case 0xE0BC:
      poly({{0, 0}, {W, 0}, {0, H}});
      return true;
    case 0xE0BE:
      poly({{0, 0}, {W, 0}, {W, H}});
      return true;
    case 0xE0B4:
    case 0xE0B6: {
      const double rr = std::min(W, H / 2);
      const bool mirror = r == 0xE0B6;
      cairo_save(cr);
      if (mirror) {
        cairo_translate(cr, W, 0);
        cairo_scale(cr, -1, 1);
      }
      cairo_move_to(cr, 0, 0);
      cairo_arc(cr, 0, rr, rr, -pi / 2, 0);
      cairo_line_to(cr, rr, H - rr);
      cairo_arc(cr, 0, H - rr, rr, 0, pi / 2);
      cairo_close_path(cr);
      cairo_restore(cr);
      return true;
    }
    case 0x1FBE8:
      sector(W / 2, 0, 0, pi);
      return true;
    case 0x1FBE9:
      sector(W, H / 2, pi / 2, 3 * pi / 2);
      return true;
    case 0x1FBEA:
      sector(W / 2, H, pi, 2 * pi);
      return true;
    case 0x1FBEB:
      sector(0, H / 2, -pi / 2, pi / 2);
      return true;
    case 0x1FBEC:
      sector(W, 0, pi / 2, pi);
      return true;
    case 0x1FBED:
      sector(0, H, -pi / 2, 0);
      return true;
    case 0x1FBEE:
      sector(W, H, pi, 3 * pi / 2);
      return true;
    case 0x1FBEF:
      sector(0, 0, 0, pi / 2);
      return true;
    default:
      break;
  }
  // Outline half circles: a line whose outer edge lies on the circle.
  const auto ring = [&](double cx, double cy, double a0, double a1) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, rho - rule / 2, a0, a1);
  };
  switch (r) {
    case 0x1FBE0:
      ring(W / 2, 0, 0, pi);
      stroked = true;
      return rho > rule / 2;
    case 0x1FBE1:
      ring(W, H / 2, pi / 2, 3 * pi / 2);
      stroked = true;
      return rho > rule / 2;
    case 0x1FBE2:
      ring(W / 2, H, pi, 2 * pi);
      stroked = true;
      return rho > rule / 2;
    case 0x1FBE3:
      ring(0, H / 2, -pi / 2, pi / 2);
      stroked = true;
      return rho > rule / 2;
    default:
      break;
  }
  // Diagonals across the whole cell, lengthened by half a pixel.
  const double mx = std::min(1.0, W / H) / 2, my = std::min(1.0, H / W) / 2;
  const auto rising = [&] {
    cairo_move_to(cr, -mx, H + my);
    cairo_line_to(cr, W + mx, -my);
  };
  const auto falling = [&] {
    cairo_new_sub_path(cr);
    cairo_move_to(cr, -mx, -my);
    cairo_line_to(cr, W + mx, H + my);
  };
  switch (r) {
    case 0x2571:
    case 0xE0BB:
    case 0xE0BD:
      rising();
      stroked = true;
      return true;
    case 0x2572:
    case 0xE0B9:
    case 0xE0BF:
      falling();
      stroked = true;
      return true;
    default:
      break;
  }
  // The right half of a circle against the left edge and the left half of
  // one against the right edge; the lower half of one against the top edge
  // and the upper half of one against the bottom edge.
  if (name == "RIGHT HALF AND LEFT HALF WHITE CIRCLE") {
    ring(0, H / 2, -pi / 2, pi / 2);
    ring(W, H / 2, pi / 2, 3 * pi / 2);
    stroked = true;
    return rho > rule / 2;
  }
  if (name == "LOWER HALF AND UPPER HALF WHITE CIRCLE") {
    ring(W / 2, 0, 0, pi);
    ring(W / 2, H, pi, 2 * pi);
    stroked = true;
    return rho > rule / 2;
  }
  return OutlineIdeal(cr, r, name, m, stroked);
}

// Where a glyph's pieces meet inside the cell end to end: the half
// ellipses are two quarter strokes that meet at the ellipse's far point.
// Each butt end is square to the last straight piece of its flattened curve,
// not to the curve itself, so the two ends leave a sliver open at the
// line's outer edge; the pixels within a rule of such a point are not
// compared.
std::vector<std::array<double, 2>> Seams(const std::string& name, const cellMetrics& m) {
  if (name == "LEFT HALF WHITE ELLIPSE") return {{m.rule / 2.0, m.height / 2.0}};
  if (name == "RIGHT HALF WHITE ELLIPSE") return {{m.width - m.rule / 2.0, m.height / 2.0}};
  return {};
}

TEST(CellGlyphRaster, TriangleGlyphsMatchCairo) {
  KAVRI_UNICODE_PACKAGE_OR_SKIP(dir, support::testutil::kUcd17);
  const auto& names = testing::LoadUnicodeNames(dir).names;
  const std::array<int, 5> widths{5, 8, 9, 12, 20};
  int compared = 0;
  for (const Sized& sized : Cells(kScales, widths)) {
    SCOPED_TRACE(sized.label);
    const cellMetrics& m = sized.cell;
    Canvas canvas;
    for (const int32_t r : testing::CoveredCodePoints()) {
      auto it = names.find(r);
      const std::string name = it == names.end() ? std::string() : it->second;
      bool strokedIdeal = false;
      {
        cairo_surface_t* none = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cairo_t* cr = cairo_create(none);
        const bool ideal = IdealShape(cr, r, name, m, strokedIdeal);
        cairo_destroy(cr);
        cairo_surface_destroy(none);
        if (!ideal) continue;
      }
      const double kZoom = strokedIdeal ? kStrokeZoom : kFillZoom;
      const int sw = int((m.width + 2 * m.padX) * kZoom);
      const int sh = int((m.height + 2 * m.padY) * kZoom);
      const int band = static_cast<int>(kZoom / 4);
      Surface cairo(sw, sh), ours(sw, sh);
      bool stroked = false;
      {
        cairo_t* cr = cairo_create(cairo.s);
        cairo_scale(cr, kZoom, kZoom);
        cairo_translate(cr, m.padX, m.padY);
        const bool ideal = IdealShape(cr, r, name, m, stroked);
        if (!ideal) {
          cairo_destroy(cr);
          continue;
        }
        if (stroked) {
          cairo_set_line_width(cr, m.rule);
          cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
          // Our miter joins reach at most four line widths, as Cairo's do
          // at this limit; sharper corners are bevelled by both.
          cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
          cairo_set_miter_limit(cr, 4);
          cairo_stroke(cr);
        } else {
          cairo_fill(cr);
        }
        cairo_destroy(cr);
      }
      const CellGlyphShapes& s = canvas.glyphShapes(m, r);
      {
        cairo_t* cr = cairo_create(ours.s);
        cairo_scale(cr, kZoom, kZoom);
        cairo_translate(cr, m.padX, m.padY);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        // The union of the triangles, all turned one way, in one fill: pixel
        // centres on an edge two triangles share are not lost to rounding.
        for (const Triangle& t : s.Triangles) {
          const Point a = t.Points[0];
          Point b = t.Points[1], c = t.Points[2];
          if ((double{b.X} - a.X) * (double{c.Y} - a.Y) -
                  (double{b.Y} - a.Y) * (double{c.X} - a.X) <
              0) {
            std::swap(b, c);
          }
          cairo_move_to(cr, a.X, a.Y);
          cairo_line_to(cr, b.X, b.Y);
          cairo_line_to(cr, c.X, c.Y);
          cairo_close_path(cr);
        }
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
        cairo_destroy(cr);
      }
      cairo_surface_flush(cairo.s);
      cairo_surface_flush(ours.s);
      int missing = 0, extra = 0, full = 0;
      const auto seams = Seams(name, m);
      for (int y = band; y + band < sh; ++y) {
        for (int x = band; x + band < sw; ++x) {
          const double px = (x + 0.5) / kZoom - m.padX, py = (y + 0.5) / kZoom - m.padY;
          if (std::ranges::any_of(seams, [&](const std::array<double, 2>& p) {
                return std::hypot(px - p[0], py - p[1]) < m.rule;
              })) {
            continue;
          }
          bool allFull = true, allEmpty = true;
          for (int dy = -band; dy <= band; ++dy) {
            for (int dx = -band; dx <= band; ++dx) {
              const int v = cairo.At(x + dx, y + dy);
              allFull &= v == 255;
              allEmpty &= v == 0;
            }
          }
          const int v = ours.At(x, y);
          if (allFull) {
            ++full;
            missing += v == 0;
          }
          extra += allEmpty && v != 0;
        }
      }
      EXPECT_GT(full, 0) << Hex(r) << " " << name;
      EXPECT_EQ(missing, 0) << Hex(r) << " " << name << ": pixels Cairo covers that we leave";
      EXPECT_EQ(extra, 0) << Hex(r) << " " << name << ": pixels Cairo leaves that we cover";
      ++compared;
    }
  }
  EXPECT_GT(compared, 80 * 10);
}

}  // namespace
}  // namespace nodra::gfx
