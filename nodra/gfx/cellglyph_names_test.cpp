// The cell-glyph tables checked against the character names of the Unicode
// data package: what a name says a character shows is what its drawer draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/cellglyph.h"
#include "nodra/gfx/cellglyph_test.h"
#include "nodra/gfx/paths_test.h"

namespace nodra::gfx {
namespace {

using testing::Box;
using testing::Boxes;
using testing::Cell;
using testing::Hex;

// Derives expected shapes from Unicode character names and compares them with what the cell-glyph
// lookups and the canvas give for the same code point. The fixture loads the name data before each
// of its tests, and a test then walks the named code points of a range, parses words, digits or
// places out of each name, and checks either a table entry or the rectangles and triangles drawn
// for a cell. Drawn checks use cell sizes that divide evenly, so expected edges are whole pixels.
// The last test turns the question round and checks which characters have a drawer at all.
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> out;
  std::istringstream in{std::string(s)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// substr clamps the length, so a string shorter than the prefix compares unequal instead of
// reading past its end.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Matches whole words, so asking for "UP" does not find "UPPER", which a substring search would.
bool Has(const std::vector<std::string>& words, std::string_view w) {
  return std::ranges::find(words, w) != words.end();
}

using testing::DigitMask;

// Holds the name data for the tests below; tests that need no names use a plain TEST, so they do
// not depend on the Unicode package.
class CellGlyphNames : public ::testing::Test {
 protected:
  void SetUp() override {
    KAVRI_UNICODE_PACKAGE_OR_SKIP(dir, support::testutil::kUcd17);
    // Only the address is kept: the loader must return a reference to data that outlives the
    // fixture.
    data = &testing::LoadUnicodeNames(dir);
    ASSERT_FALSE(data->names.empty());
  }
  // An unknown code point gives an empty string, not a failure; the coverage test relies on that
  // to recognise unassigned characters.
  std::string Name(int32_t r) const {
    auto it = data->names.find(r);
    return it == data->names.end() ? std::string() : it->second;
  }
  // The code points from first to last with a name.
  std::vector<int32_t> Assigned(int32_t first, int32_t last) const {
    std::vector<int32_t> out;
    // Relies on the map being ordered by code point: it starts at the first name not below first
    // and includes last itself. Unnamed code points are skipped, so the callers' size checks
    // reveal gaps.
    for (auto it = data->names.lower_bound(first); it != data->names.end() && it->first <= last;
         ++it) {
      out.push_back(it->first);
    }
    return out;
  }
  const testing::UnicodeNames* data = nullptr;
};

// ---- Box drawing ----

TEST_F(CellGlyphNames, BoxDrawing) {
  const auto block = Assigned(0x2500, 0x257F);
  ASSERT_EQ(block.size(), 128u);
  int lines = 0, dashes = 0, arcs = 0, diagonals = 0;
  for (const int32_t r : block) {
    const std::string name = Name(r);
    SCOPED_TRACE(Hex(r) + " " + name);
    const auto words = Words(name);
    ASSERT_TRUE(StartsWith(name, "BOX DRAWINGS "));
    const bool dash = Has(words, "DASH"), arc = Has(words, "ARC"), diag = Has(words, "DIAGONAL");
    const auto arms = boxArms(r);
    // Light, heavy and double arms all count here; a glyph with no arms must be found in one of
    // the other three lookups.
    const bool hasArms = std::ranges::any_of(arms, [](boxStyle s) { return s != boxStyle::kNone; });
    // Exactly one of the four tables holds each code point.
    EXPECT_EQ(
        hasArms + boxDashOf(r).has_value() + boxArcOf(r).has_value() + boxDiagonalOf(r).has_value(),
        1);
    if (dash) {
      ++dashes;
      const auto d = boxDashOf(r);
      ASSERT_TRUE(d.has_value());
      EXPECT_EQ(d->vertical, Has(words, "VERTICAL"));
      // The name has to say QUADRUPLE or TRIPLE; any other dash name is taken as a double dash,
      // hence the final 2.
      EXPECT_EQ(d->count, Has(words, "QUADRUPLE") ? 4 : Has(words, "TRIPLE") ? 3 : 2);
      EXPECT_EQ(d->style, Has(words, "HEAVY") ? boxStyle::kHeavy : boxStyle::kLight);
    } else if (arc) {
      ++arcs;
      const auto a = boxArcOf(r);
      ASSERT_TRUE(a.has_value());
      EXPECT_EQ(a->down, Has(words, "DOWN"));
      EXPECT_EQ(a->right, Has(words, "RIGHT"));
    } else if (diag) {
      ++diagonals;
      const auto d = boxDiagonalOf(r);
      ASSERT_TRUE(d.has_value());
      const bool cross = Has(words, "CROSS");
      // The word RIGHT alone cannot tell the diagonals apart, since both names mention a left and
      // a right corner. Including " TO" ties the match to the starting corner: "UPPER RIGHT TO
      // LOWER LEFT" sets only this flag, while CROSS sets both.
      EXPECT_EQ(d->fromTopRight, cross || name.find("UPPER RIGHT TO") != std::string::npos);
      EXPECT_EQ(d->fromTopLeft, cross || name.find("UPPER LEFT TO") != std::string::npos);
    } else {
      ++lines;
      // Comparing optionals makes a name that cannot be parsed into arms fail here too, instead of
      // being skipped.
      EXPECT_EQ(testing::ArmsOfName(name), std::optional(arms));
    }
  }
  // The four totals add up to the block: 12 + 4 + 3 + 109 = 128. They catch a name that falls into
  // the wrong branch.
  EXPECT_EQ(dashes, 12);
  EXPECT_EQ(arcs, 4);
  EXPECT_EQ(diagonals, 3);
  EXPECT_EQ(lines, 109);
}

// U+250D is spelled out: up none, right heavy, down light, left none.
TEST(CellGlyphTables, DownLightAndRightHeavy) {
  const std::array<boxStyle, 4> want{boxStyle::kNone, boxStyle::kHeavy, boxStyle::kLight,
                                     boxStyle::kNone};
  EXPECT_EQ(boxArms(0x250D), want);
}

// Dash counts are what a cell shows: count rectangles of equal thickness.
TEST_F(CellGlyphNames, DashCounts) {
  for (const int32_t r : Assigned(0x2500, 0x257F)) {
    const auto d = boxDashOf(r);
    if (!d) continue;
    SCOPED_TRACE(Hex(r) + " " + Name(r));
    Canvas canvas;
    // A light line is 1 pixel thick and a heavy one 3 in this cell, so the thickness check below
    // can tell the styles apart.
    const auto boxes = Boxes(canvas.glyphShapes(Cell(12, 24, 1, 3), r));
    EXPECT_EQ(static_cast<int>(boxes.size()), d->count);
    for (const Box& b : boxes) {
      // Thickness is measured across the line: the width of a vertical dash, the height of a
      // horizontal one.
      EXPECT_EQ(d->vertical ? b.x1 - b.x0 : b.y1 - b.y0, d->style == boxStyle::kHeavy ? 3 : 1);
    }
  }
}

// ---- Block elements ----

TEST_F(CellGlyphNames, BlockEighthsAndQuadrants) {
  const auto block = Assigned(0x2580, 0x259F);
  ASSERT_EQ(block.size(), 32u);
  for (const int32_t r : block) {
    const std::string name = Name(r);
    SCOPED_TRACE(Hex(r) + " " + name);
    const blockShape s = blockShapeOf(r);
    std::vector<std::array<int, 4>> got;
    for (int i = 0; i < s.count; ++i) {
      const auto& e = s.rects[static_cast<size_t>(i)];
      // Copied into plain int arrays so that the whole list compares in one step; the order of the
      // rectangles counts as well.
      got.push_back({e[0], e[1], e[2], e[3]});
    }
    EXPECT_EQ(got, testing::BlockEighthsOfName(name));
    // Every name other than the three shades must give 4, including the solid blocks.
    const int shade = name == "LIGHT SHADE"    ? 1
                      : name == "MEDIUM SHADE" ? 2
                      : name == "DARK SHADE"   ? 3
                                               : 4;
    EXPECT_EQ(s.shade, shade);
  }
}

// ---- Braille ----

TEST_F(CellGlyphNames, BrailleDots) {
  const auto block = Assigned(0x2800, 0x28FF);
  ASSERT_EQ(block.size(), 256u);
  // Dot n of the standard numbering: column, row.
  constexpr std::array<std::array<int, 2>, 8> kPlaces{
      {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {0, 3}, {1, 3}}};
  for (const int32_t r : block) {
    const std::string name = Name(r);
    SCOPED_TRACE(Hex(r) + " " + name);
    // Digit n of the name sets bit n - 1, so DOTS-18 gives bits 0 and 7, which are the places {0,
    // 0} and {1, 3}. The blank pattern has no digits and is handled apart.
    const int dots = name == "BRAILLE PATTERN BLANK" ? 0 : DigitMask(name);
    Canvas canvas;
    auto boxes = Boxes(canvas.glyphShapes(Cell(8, 16), r));
    std::vector<std::array<int, 2>> places;
    for (const Box& b : boxes) {
      EXPECT_EQ(b.x1 - b.x0, 2);
      EXPECT_EQ(b.y1 - b.y0, 2);
      // Integer division drops the dot's inset within its 4 x 4 share of the cell, so only the
      // column and row are checked, not the exact offset.
      places.push_back({b.x0 / 4, b.y0 / 4});  // columns 4 apart, rows 4 apart
    }
    std::vector<std::array<int, 2>> want;
    for (size_t d = 0; d < 8; ++d) {
      if (dots & (1 << d)) want.push_back(kPlaces[d]);
    }
    // Both lists are sorted because the order in which dots are drawn does not matter.
    std::ranges::sort(places);
    std::ranges::sort(want);
    EXPECT_EQ(places, want);
  }
}

// ---- Sextants, octants and separated mosaics ----

TEST_F(CellGlyphNames, MosaicCells) {
  struct Family {
    int32_t first, last;
    std::string prefix;
    int (*mask)(int32_t);
  };
  // The separated families lie in mask order, so the offset is the mask: U+1CC21 gives 1, the
  // first quadrant alone, and U+1CC2F gives 15, all four.
  const Family families[] = {
      {0x1FB00, 0x1FB3B, "BLOCK SEXTANT-", sextantMask},
      {0x1CD00, 0x1CDE5, "BLOCK OCTANT-", octantMask},
      {0x1CC21, 0x1CC2F, "SEPARATED BLOCK QUADRANT-", [](int32_t r) { return r - 0x1CC20; }},
      {0x1CE51, 0x1CE8F, "SEPARATED BLOCK SEXTANT-", [](int32_t r) { return r - 0x1CE50; }},
  };
  for (const Family& f : families) {
    const auto cps = Assigned(f.first, f.last);
    // Assigned leaves out unnamed code points, so this fails if the range has a hole, which the
    // loop below would not notice.
    EXPECT_EQ(static_cast<int32_t>(cps.size()), f.last - f.first + 1) << f.prefix;
    for (const int32_t r : cps) {
      const std::string name = Name(r);
      SCOPED_TRACE(Hex(r) + " " + name);
      ASSERT_TRUE(StartsWith(name, f.prefix));
      EXPECT_EQ(f.mask(r), DigitMask(name));
    }
  }
}

// Octant cells as drawn: cell k of the name covers its quarter row and half
// column of a 8 x 16 cell.
TEST_F(CellGlyphNames, OctantsAsDrawn) {
  for (const int32_t r : {0x1CD00, 0x1CD42, 0x1CDE5}) {
    const std::string name = Name(r);
    SCOPED_TRACE(Hex(r) + " " + name);
    Canvas canvas;
    std::vector<Box> got = Boxes(canvas.glyphShapes(Cell(8, 16), r));
    std::vector<Box> want;
    const int mask = DigitMask(name);
    for (int k = 0; k < 8; ++k) {
      if (mask & (1 << k))
        want.push_back({(k % 2) * 4, (k / 2) * 4, (k % 2) * 4 + 4, (k / 2) * 4 + 4});
    }
    const auto byCorner = [](const Box& a, const Box& b) {
      return std::tie(a.x0, a.y0) < std::tie(b.x0, b.y0);
    };
    std::ranges::sort(got, byCorner);
    std::ranges::sort(want, byCorner);
    EXPECT_EQ(got, want);
  }
}

TEST_F(CellGlyphNames, EighthBlocksAndSixteenths) {
  // VERTICAL ONE EIGHTH BLOCK-k is column k of eight, counted from 1.
  for (const int32_t r : Assigned(0x1FB70, 0x1FB7B)) {
    const std::string name = Name(r);
    SCOPED_TRACE(Hex(r) + " " + name);
    // The name ends in a single digit. In the 16 x 32 cell an eighth is 2 pixels wide or 4 high,
    // so vertical block 2 spans x from 2 to 4.
    const int k = name.back() - '0';
    Canvas canvas;
    const auto boxes = Boxes(canvas.glyphShapes(Cell(16, 32), r));
    ASSERT_EQ(boxes.size(), 1u);
    if (StartsWith(name, "VERTICAL")) {
      EXPECT_EQ(boxes[0], (Box{(k - 1) * 2, 0, k * 2, 32}));
    } else {
      EXPECT_EQ(boxes[0], (Box{0, (k - 1) * 4, 16, k * 4}));
    }
  }
  const std::map<std::string, int> rows{
      {"UPPER", 0}, {"UPPER MIDDLE", 1}, {"LOWER MIDDLE", 2}, {"LOWER", 3}};
  const std::map<std::string, int> columns{
      {"LEFT", 0}, {"CENTRE LEFT", 1}, {"CENTRE RIGHT", 2}, {"RIGHT", 3}};
  for (const int32_t r : Assigned(0x1CE90, 0x1CE9F)) {
    const std::string name = Name(r);
    SCOPED_TRACE(Hex(r) + " " + name);
    const std::string where = name.substr(0, name.find(" ONE SIXTEENTH"));
    int row = -1, col = -1;
    for (const auto& [w, k] : rows) {
      // "UPPER MIDDLE LEFT" also starts with "UPPER ", but the remainder "MIDDLE LEFT" is not a
      // column, so only the "UPPER MIDDLE" row accepts it. The prefix test must come first, as it
      // keeps the substr start within the string.
      if (StartsWith(where, w + " ") && columns.contains(where.substr(w.size() + 1))) {
        row = k;
        col = columns.at(where.substr(w.size() + 1));
      }
    }
    // Row and column are set together, so checking the row is enough to know that both were found.
    ASSERT_GE(row, 0);
    Canvas canvas;
    EXPECT_EQ(Boxes(canvas.glyphShapes(Cell(8, 16), r)),
              (std::vector<Box>{{col * 2, row * 4, col * 2 + 2, row * 4 + 4}}));
  }
}

// ---- Triangles and line art ----

TEST_F(CellGlyphNames, GeometricTriangles) {
  for (const int32_t r : {0x25E2, 0x25E3, 0x25E4, 0x25E5, 0x25F8, 0x25F9, 0x25FA, 0x25FF}) {
    const std::string name = Name(r);
    SCOPED_TRACE(Hex(r) + " " + name);
    ASSERT_TRUE(name.ends_with("TRIANGLE"));
    // Bit 0 means right and bit 1 means lower, so upper left is 0 and lower right is 3. The
    // coordinates below unpack the same two bits.
    const int corner = (name.find("UPPER") != std::string::npos ? 0 : 2) +
                       (name.find("RIGHT") != std::string::npos ? 1 : 0);
    EXPECT_EQ(shapeCorner(r), corner);
    Canvas canvas;
    const auto& s = canvas.glyphShapes(Cell(8, 16), r);
    const float cx = corner & 1 ? 8 : 0, cy = corner & 2 ? 16 : 0;
    if (StartsWith(name, "BLACK")) {
      ASSERT_EQ(s.Triangles.size(), 1u);
      EXPECT_EQ(s.Triangles[0].Points[0], (Point{cx, cy}));  // the right angle first
      // Half of the 8 x 16 cell: 8 * 16 / 2 = 64.
      EXPECT_NEAR(testing::TotalArea(s.Triangles), 64, 1e-4);
    } else {
      // An outline: less than the filled triangle, covering its corner.
      const double area = testing::TotalArea(s.Triangles);
      EXPECT_GT(area, 10);
      EXPECT_LT(area, 50);
      // A point 0.3 pixels in from both edges at the right angle, where the outline has to have
      // ink.
      const Point nearCorner{cx == 0 ? 0.3f : 7.7f, cy == 0 ? 0.3f : 15.7f};
      EXPECT_TRUE(std::ranges::any_of(
          s.Triangles, [&](const Triangle& t) { return testing::Inside(t, nearCorner, -1e-6); }));
    }
  }
}

// "BOX DRAWINGS LIGHT DIAGONAL UPPER CENTRE TO MIDDLE LEFT TO LOWER CENTRE":
// points in halves of the cell, joined by TO, separate strokes joined by AND.
std::vector<std::array<double, 4>> SegmentsOfName(const std::string& name) {
  static const std::map<std::string, std::array<int, 2>> kPlaces{
      {"UPPER LEFT", {0, 0}},  {"UPPER CENTRE", {1, 0}},  {"UPPER RIGHT", {2, 0}},
      {"MIDDLE LEFT", {0, 1}}, {"MIDDLE CENTRE", {1, 1}}, {"MIDDLE RIGHT", {2, 1}},
      {"LOWER LEFT", {0, 2}},  {"LOWER CENTRE", {1, 2}},  {"LOWER RIGHT", {2, 2}}};
  std::vector<std::array<double, 4>> out;
  // Skips the nine characters of "DIAGONAL " to reach the first place; the name must contain that
  // word.
  std::string rest = name.substr(name.find("DIAGONAL ") + 9);
  size_t at = 0;
  while (at < rest.size()) {
    size_t end = rest.find(" AND ", at);
    const std::string stroke =
        rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::vector<std::array<int, 2>> points;
    size_t p = 0;
    while (p < stroke.size()) {
      size_t q = stroke.find(" TO ", p);
      const std::string place =
          stroke.substr(p, q == std::string::npos ? std::string::npos : q - p);
      if (!kPlaces.contains(place)) {
        // ASSERT macros need a function returning void, so this records the failure and returns
        // the segments gathered so far.
        ADD_FAILURE() << "unknown place " << place;
        return out;
      }
      points.push_back(kPlaces.at(place));
      if (q == std::string::npos) break;
      p = q + 4;
    }
    // A stroke through n points gives n - 1 segments in fractions of the cell: UPPER CENTRE TO
    // MIDDLE LEFT becomes {0.5, 0, 0, 0.5}. A single point gives none.
    for (size_t i = 1; i < points.size(); ++i) {
      out.push_back(
          {points[i - 1][0] * 0.5, points[i - 1][1] * 0.5, points[i][0] * 0.5, points[i][1] * 0.5});
    }
    if (end == std::string::npos) break;
    at = end + 5;
  }
  return out;
}

TEST_F(CellGlyphNames, DiagonalLineArt) {
  std::vector<int32_t> cps = Assigned(0x1FBA0, 0x1FBAE);
  const auto more = Assigned(0x1FBD0, 0x1FBDF);
  cps.insert(cps.end(), more.begin(), more.end());
  ASSERT_EQ(cps.size(), 31u);
  const float W = 16, H = 32;
  for (const int32_t r : cps) {
    std::string name = Name(r);
    SCOPED_TRACE(Hex(r) + " " + name);
    // This name lists no places, so it is respelled as a closed path whose last point repeats the
    // first, giving four segments.
    if (name.ends_with("DIAMOND")) {
      name =
          "BOX DRAWINGS LIGHT DIAGONAL UPPER CENTRE TO MIDDLE LEFT TO LOWER CENTRE TO MIDDLE "
          "RIGHT TO UPPER CENTRE";
    }
    const auto segments = SegmentsOfName(name);
    ASSERT_FALSE(segments.empty());
    Canvas canvas;
    const auto& tris = canvas.glyphShapes(Cell(16, 32, 2, 4), r).Triangles;
    double length = 0;
    for (const auto& s : segments) {
      const Point mid{static_cast<float>((s[0] + s[2]) / 2 * W),
                      static_cast<float>((s[1] + s[3]) / 2 * H)};
      EXPECT_TRUE(std::ranges::any_of(
          tris, [&](const Triangle& t) { return testing::Inside(t, mid, -1e-6); }))
          << "midpoint " << mid.X << ", " << mid.Y;
      // Lengths are in pixels, not cell fractions: upper centre to middle left is hypot(8, 16),
      // about 17.9, so about 35.8 of area at width 2.
      length += std::hypot((s[2] - s[0]) * W, (s[3] - s[1]) * H);
    }
    // Strokes of width 2 along the named segments (joins overlap a little).
    EXPECT_NEAR(testing::TotalArea(tris), length * 2, length * 2 * 0.15);
  }
}

// ---- Coverage of the blocks ----

// Every assigned code point of the covered blocks has a drawer, except
// those left to the font; every drawer belongs to an assigned character (or
// to the powerline code points of the private use area).
TEST_F(CellGlyphNames, CoveredBlocks) {
  struct Range {
    int32_t first, last;
  };
  // Left to the font inside the covered blocks.
  const std::vector<Range> font = {
      {0x25A0, 0x25E1},   {0x25E6, 0x25F7},   {0x25FB, 0x25FE},    // other geometric shapes
      {0x1FBB0, 0x1FBCD}, {0x1FBF0, 0x1FBFF},                      // Legacy Computing
      {0x1CC00, 0x1CC1A}, {0x1CC1F, 0x1CC20}, {0x1CC40, 0x1CCFF},  // its Supplement
      {0x1CDE6, 0x1CDFF}, {0x1CE02, 0x1CE0A}, {0x1CE0D, 0x1CE15},
      {0x1CE1A, 0x1CE50}, {0x1CEB0, 0x1CEBF}};
  const auto leftToFont = [&](int32_t r) {
    return std::ranges::any_of(font, [&](const Range& g) { return r >= g.first && r <= g.last; });
  };
  for (const char* blockName :
       {"Box Drawing", "Block Elements", "Geometric Shapes", "Braille Patterns",
        "Symbols for Legacy Computing", "Symbols for Legacy Computing Supplement"}) {
    SCOPED_TRACE(blockName);
    const auto* b = data->Block(blockName);
    ASSERT_NE(b, nullptr);
    int drawn = 0;
    for (const int32_t r : Assigned(b->first, b->last)) {
      SCOPED_TRACE(Hex(r) + " " + Name(r));
      // Checks both directions: a missing drawer fails, and so does a drawer for a character
      // listed as left to the font.
      EXPECT_EQ(IsCellGlyph(r), !leftToFont(r));
      drawn += IsCellGlyph(r);
    }
    // Guards against a block that passes without a single drawn character, for instance because no
    // names were found in it.
    EXPECT_GT(drawn, 0);
  }
  for (const int32_t r : testing::CoveredCodePoints()) {
    // Private use code points have no character names, so the check below cannot apply to them.
    if (r >= 0xE000 && r <= 0xF8FF) continue;
    SCOPED_TRACE(Hex(r));
    EXPECT_FALSE(Name(r).empty()) << "a drawer for an unassigned code point";
  }
  // U+1FB93 is unassigned and has no drawer.
  EXPECT_TRUE(Name(0x1FB93).empty());
}

}  // namespace
}  // namespace nodra::gfx
