// Cell glyphs: the box-drawing, block, braille, geometric-triangle, legacy
// computing and powerline characters of monospace text, drawn as exact
// shapes in their character cells instead of by the font.
//
// For every recorded text with monospace runs the frame builder asks the
// canvas for the placed shapes of the text's cell glyphs
// (Canvas::CellGlyphGeometry) and hands the platform text engine the text
// with each cell glyph turned into one space (ReplaceCellGlyphs), so that the
// font draws an empty cell where the shape goes.
//
// Units: shapes are made in cell-local device pixels (origin at the cell's
// top-left corner, x right, y down, one unit one device pixel) and cached in
// that form; placement maps them to logical pixels (device pixels divided by
// the device scale). Every shape is black with an alpha (1 unless the glyph
// is a shade); placement replaces red, green and blue by the run's colour and
// multiplies the alpha.
//
// Arithmetic follows fixed rules so that every build draws the same pixels:
// integer divisions truncate toward zero, nearest() rounds halves away from
// zero, float code is built without fused multiply-adds.
//
// Threading: the drawing context, the cache and the geometry belong to the
// canvas and its user-interface thread. ReplaceCellGlyphs, the predicates and
// the tables are pure and may run on any thread.
//
// Lifetimes: shape lists handed out by the cache are immutable and shared
// (shared_ptr<const CellGlyphShapes>); a reference returned by
// Canvas::glyphShapes stays valid until the next glyphShapes call on the same
// canvas. The canvas keeps the cache for its whole life; it is never cleared,
// entries age out through two generations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nodra/gfx/frame_list.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/path.h"
#include "nodra/gfx/primitives.h"
#include "support/utf.h"

namespace nodra::gfx {

class Canvas;

// The shapes of one glyph, in cell-local device pixels.
struct CellGlyphShapes {
  std::vector<gfx::Rectangle> Rectangles;
  std::vector<gfx::Triangle> Triangles;
};

// ---- Which code points are cell glyphs ----

// True exactly when the code point has a drawer (cellGlyphDrawer).
bool IsCellGlyph(int32_t r);
bool IsBoxDrawing(int32_t r);      // U+2500..U+257F
bool IsBlockElement(int32_t r);    // U+2580..U+259F
bool IsBraille(int32_t r);         // U+2800..U+28FF
bool IsGeometricShape(int32_t r);  // U+25E2..U+25E5, U+25F8..U+25FA, U+25FF

// ---- Replacement of cell glyphs in label text ----

// What ReplaceCellGlyphs gives. When Replaced is false the value and runs
// passed in stand as they came (nothing was copied or allocated) and Value
// and Runs are empty.
struct CellGlyphReplacement {
  bool Replaced = false;
  std::string Value;
  std::vector<gfx::TextRun> Runs;
};
// The value with every cell glyph inside its runs turned into one space, and
// a copy of the runs whose Bytes fit the new value (Column, Cells and the
// style stay). The walk stops at the first run with negative Bytes or one
// that reaches past the value; the bytes after it are copied unchanged.
CellGlyphReplacement ReplaceCellGlyphs(std::string_view value, std::span<const gfx::TextRun> runs);
// Whether any byte offset of the value starts a cell glyph.
bool hasCellGlyph(std::string_view value);
// Whether a cell glyph of more than one byte starts at offset; false at once
// for a byte below 0xE2.
bool isCellGlyphAt(std::string_view value, size_t offset);

// ---- Geometry of one cell ----

// All in device pixels. padX and padY: how far a rectangle may reach beyond
// the cell on each side (a quarter of the cell width and of the line height).
struct cellMetrics {
  int32_t width = 0;
  int32_t height = 0;
  int32_t rule = 0;   // light line thickness
  int32_t heavy = 0;  // heavy line thickness
  int32_t padX = 0;
  int32_t padY = 0;
  bool operator==(const cellMetrics&) const = default;
};

// A part num/den of the cell's width or height; den 0 is the whole extent.
struct cellFraction {
  int32_t num = 0;
  int32_t den = 0;
};

// Alignment of a block inside the cell, along one axis.
enum class cellAlign : uint8_t { kStart = 0, kCentre = 1, kEnd = 2 };

// Integer corners x0, y0, x1, y1.
using cellBox = std::array<int32_t, 4>;

// nearest(v): v rounded to the nearest integer, halves away from zero, as a
// 32-bit integer (saturating; NaN gives 0).
int32_t nearest(double v);
// The pixels of a fraction of size: size itself for den 0, else nearest(size
// x num / den).
int32_t extent(cellFraction f, int32_t size);

// The shapes a drawer is building: the rectangles, and the triangles in the
// list form the canvas's path tessellation appends to.
struct cellShapes {
  std::vector<gfx::Rectangle> Rectangles;
  FrameList<gfx::Triangle> Triangles;
};

// The drawing context of one glyph. The canvas keeps one (its cell_) and
// reuses it, with its list capacities, for every glyph it draws. The
// primitives work in cell-local device pixels.
struct cellGlyph : cellMetrics {
  gfx::Canvas* canvas = nullptr;  // whose path tessellation the path primitives use
  cellShapes shapes;
  FrameList<gfx::Triangle> clipSource;  // scratch of clipToCell
  std::vector<PathCommand> path;        // scratch path of the drawers
  std::vector<Point> points;            // scratch polygon of the drawers

  // Rectangles. shadeRect cuts the box to the cell plus its pads and adds
  // nothing when that is empty; rect is shadeRect with alpha 1.
  void rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { shadeRect(x0, y0, x1, y1, 1); }
  void shadeRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float alpha);
  cellBox blockRect(cellAlign h, cellAlign v, cellFraction w, cellFraction hgt) const;
  void block(cellAlign h, cellAlign v, cellFraction w, cellFraction hgt, float alpha = 1);
  // x from xs to xe and y from ys to ye; start edges are measured from the
  // far side so that the halves of an odd cell mirror each other.
  void fracRect(cellFraction xs, cellFraction xe, cellFraction ys, cellFraction ye,
                float alpha = 1);

  // Triangles added directly: black with the alpha, all three edges outline
  // edges (mask 7).
  void fill(Point p0, Point p1, Point p2) { fillShade(p0, p1, p2, 1); }
  void fillShade(Point p0, Point p1, Point p2, float alpha);
  // The half-cell right triangle at corner 0 upper-left, 1 upper-right, 2
  // lower-left, 3 lower-right, right angle first.
  std::array<Point, 3> triangleCorners(int corner) const;

  // Paths, tessellated by the canvas with no rounded clip in force, over the
  // view onto the cell (0, 0, width, height). Nothing for an empty cell.
  void fillPolygon(std::span<const Point> pts);
  void fillPath(std::span<const PathCommand> commands, bool evenOdd, float viewWidth,
                float viewHeight);
  // Width rule, butt caps, miter joins.
  void stroke(std::span<const PathCommand> commands, float viewWidth, float viewHeight);
  void strokeLine(float x0, float y0, float x1, float y1);

  // Clips the triangles from index first on to the cell; cut pieces keep
  // their source's colour and edge mask.
  void clipToCell(size_t first);
  // An arc of radius rho about (cx, cy) from angle a0 to a1: a filled sector
  // (centre, arc, close) or an outline whose outer edge lies on the circle.
  void circleSector(bool filled, double cx, double cy, double rho, double a0, double a1);

  // Resets the context for one glyph: metrics set, lists emptied.
  void begin(gfx::Canvas* owner, const cellMetrics& metrics);
};

// The drawer of a code point adds that glyph's shapes to the context.
using cellGlyphDrawerFn = void (*)(cellGlyph& g, int32_t r);
// The drawer of a code point, or null when the font draws it.
cellGlyphDrawerFn cellGlyphDrawer(int32_t r);
// The choice among the rows from U+1FB00 on.
cellGlyphDrawerFn legacyDrawer(int32_t r);

// ---- Shared path helpers ----

// Appends an arc about (cx, cy) with radii (rx, ry) from a0 to a1 as a move
// and cubic curves; the control arms use the tangent radii (tx, ty).
void arcCommands(std::vector<PathCommand>& list, double cx, double cy, double rx, double ry,
                 double tx, double ty, double a0, double a1);

// One clipping half-plane a*x + b*y >= c of the cell.
struct cellSide {
  double a = 0, b = 0, c = 0;
  double depth(Point p) const { return a * p.X + b * p.Y - c; }
  Point cross(Point p, Point q) const;
};
// At most 7 points: a triangle cut by four half-planes.
struct clippedPolygon {
  std::array<Point, 8> points;
  int count = 0;
};
clippedPolygon clipTriangle(float w, float h, Point p0, Point p1, Point p2);
bool triangleInsideCell(float w, float h, const Triangle& t);

// ---- Tables the drawers read (also read by the tests) ----

// The style of one box-drawing arm.
enum class boxStyle : uint8_t { kNone = 0, kLight = 1, kHeavy = 2, kDouble = 3 };
// The arms up, right, down, left of U+2500..U+257F (all none outside).
std::array<boxStyle, 4> boxArms(int32_t r);
struct boxDash {
  bool vertical = false;
  int32_t count = 0;
  boxStyle style = boxStyle::kNone;
  boxStyle gapStyle = boxStyle::kNone;
  int32_t minGap = 0;
};
std::optional<boxDash> boxDashOf(int32_t r);
struct boxArc {
  bool down = false;
  bool right = false;
};
std::optional<boxArc> boxArcOf(int32_t r);
struct boxDiagonal {
  bool fromTopRight = false;
  bool fromTopLeft = false;
};
std::optional<boxDiagonal> boxDiagonalOf(int32_t r);
// A block element in eighths: up to three rectangles and a shade in
// quarters (4 solid).
struct blockShape {
  std::array<std::array<uint8_t, 4>, 3> rects{};
  int count = 0;
  int shade = 4;
};
blockShape blockShapeOf(int32_t r);
int32_t nearEdge(int32_t size, int32_t e);
int32_t farEdge(int32_t size, int32_t e);
// The corner of a geometric triangle (0 upper-left, 1 upper-right, 2
// lower-left, 3 lower-right), or -1.
int shapeCorner(int32_t r);
// The cells (bit c + 2k for column c, row k) of a sextant U+1FB00..U+1FB3B.
int sextantMask(int32_t r);
// The cells (bit k-1 for cell k, row by row) of an octant U+1CD00..U+1CDE5.
int octantMask(int32_t r);

// ---- Drawers (box drawing, blocks, braille, geometric shapes) ----

void boxDrawing(cellGlyph& g, int32_t r);
void blockElement(cellGlyph& g, int32_t r);
void braille(cellGlyph& g, int32_t r);
void geometricShape(cellGlyph& g, int32_t r);
void drawLines(cellGlyph& g, boxStyle up, boxStyle right, boxStyle down, boxStyle left);
void drawDash(cellGlyph& g, const boxDash& d);
void drawArc(cellGlyph& g, bool down, bool right);
void drawDiagonal(cellGlyph& g, bool fromTopRight, bool fromTopLeft);
void strokeDiagonal(cellGlyph& g, bool rising);
void outlineTriangle(cellGlyph& g, int corner);
// The triangle scaled about its incentre so that its edges lie inset inside.
std::array<Point, 3> insetTriangle(double inset, const std::array<Point, 3>& p);

// ---- Drawers (Symbols for Legacy Computing) ----

void legacySextant(cellGlyph& g, int32_t r);
void legacyMosaic(cellGlyph& g, int32_t r);
void legacyEdgeTriangle(cellGlyph& g, int32_t r);
void legacyVerticalEighth(cellGlyph& g, int32_t r);
void legacyHorizontalEighth(cellGlyph& g, int32_t r);
void legacyBlock(cellGlyph& g, int32_t r);
void legacyHatch(cellGlyph& g, int32_t r);
void legacyEdgeOrCorner(cellGlyph& g, int32_t r);
void legacyCornerDiagonals(cellGlyph& g, int32_t r);
void legacyBoxLines(cellGlyph& g, int32_t r);
void legacyLeftBlock(cellGlyph& g, int32_t r);
void legacyCellDiagonal(cellGlyph& g, int32_t r);
void legacyCircle(cellGlyph& g, int32_t r);
void checkerboard(cellGlyph& g, int phase);

// ---- Drawers (its Supplement) ----

void legacyBoxPiece(cellGlyph& g, int32_t r);
void legacySeparatedQuadrant(cellGlyph& g, int32_t r);
void legacyCirclePiece(cellGlyph& g, int32_t r);
void legacyOctant(cellGlyph& g, int32_t r);
void legacyTwoCircles(cellGlyph& g, int32_t r);
void legacyHalfEllipse(cellGlyph& g, int32_t r);
void legacyVerticalPiece(cellGlyph& g, int32_t r);
void legacySeparatedSextant(cellGlyph& g, int32_t r);
void legacySixteenth(cellGlyph& g, int32_t r);
// The columns of the separated mosaics: width of a column and the x of
// columns 0 and 1, plus the gap unit g.
struct separatedLayout {
  int32_t g = 0, cw = 0, x0 = 0, x1 = 0;
};
separatedLayout separatedColumns(int32_t w);
// One cell's part of a quarter ellipse spanning several cells: quadrant 0
// upper-left, 1 upper-right, 2 lower-left, 3 lower-right; (ox, oy) the
// cell's place, (sx, sy) the ellipse's radii in cells.
void circlePiece(cellGlyph& g, int quadrant, double ox, double oy, double sx, double sy);

// ---- Drawers (powerline) ----

void powerline(cellGlyph& g, int32_t r);
void strokeTriangle(cellGlyph& g, bool flip);
void roundedBar(cellGlyph& g, bool mirror, bool outline);
void powerlineArrow(cellGlyph& g, bool mirror);

// ---- The per-canvas cache ----

struct cellGlyphKey {
  int32_t r = 0;
  cellMetrics metrics;
  bool operator==(const cellGlyphKey&) const = default;
};
struct cellGlyphKeyHash {
  size_t operator()(const cellGlyphKey& k) const;
};
struct cellGlyphSlot {
  cellGlyphKey key;
  std::shared_ptr<const CellGlyphShapes> shapes;
  bool set = false;
};

// A direct-mapped front of 512 slots, made at the first store, over two
// generation maps of at most 512 entries each.
class cellGlyphCache {
 public:
  static constexpr size_t kSlots = 512;
  static constexpr size_t kGeneration = 512;
  using Map =
      std::unordered_map<cellGlyphKey, std::shared_ptr<const CellGlyphShapes>, cellGlyphKeyHash>;

  // ((width AND 1) << 8) | low 8 bits of (r XOR (r >> 7)), r unsigned.
  static size_t frontIndex(const cellGlyphKey& key);
  // The front slot's shapes when it holds the key, else null.
  const std::shared_ptr<const CellGlyphShapes>* front(const cellGlyphKey& key) const;
  // The shapes from current or previous, stored again with put; null when
  // neither holds the key. The cache keeps them: the pointer stays valid
  // until the next put.
  const CellGlyphShapes* lookup(const cellGlyphKey& key);
  void put(const cellGlyphKey& key, std::shared_ptr<const CellGlyphShapes> shapes);

  const std::optional<Map>& current() const { return current_; }
  const std::optional<Map>& previous() const { return previous_; }

 private:
  // The front slot of the key gets the key and the shapes.
  void setFront(const cellGlyphKey& key, const std::shared_ptr<const CellGlyphShapes>& shapes);

  std::unique_ptr<std::array<cellGlyphSlot, kSlots>> front_;
  std::optional<Map> current_;
  std::optional<Map> previous_;
};

// What one text contributes to the geometry of all its cells.
struct cellLine {
  const gfx::Text* text = nullptr;  // the text, borrowed for the call
  double scale = 1;                 // device scale
  float top = 0;                    // top edge on the device grid, logical units
  int32_t height = 1;               // device pixels of the line, at least 1
  int32_t padY = 0;
  int32_t rule = 1;
  int32_t heavy = 1;
  // 1 / scale when that is exact (a power of two), so that dividing by the
  // scale may multiply instead; 0 otherwise.
  double inverse = 1;

  struct cell {
    cellMetrics metrics;
    Point origin;  // logical units
  };
  // The metrics and origin of the cells column .. column + span.
  cell cellAt(int64_t column, int32_t span) const;
  // Appends the shapes at origin in the run colour, with the text's layer,
  // clip and order.
  void place(const CellGlyphShapes& shapes, Point origin, gfx::Color colour,
             FrameList<gfx::Rectangle>& rectangles, FrameList<gfx::Triangle>& triangles) const;
};

// Calls fn(first byte, end byte, run) for consecutive runs over the value
// from offset 0, stopping at the first run with negative Bytes or one that
// reaches past the value; returns the offset where the walk stopped.
template <class F>
size_t eachRun(std::string_view value, std::span<const gfx::TextRun> runs, F&& fn) {
  size_t at = 0;
  for (const gfx::TextRun& run : runs) {
    if (run.Bytes < 0 || static_cast<size_t>(run.Bytes) > value.size() - at) break;
    const size_t end = at + static_cast<size_t>(run.Bytes);
    fn(at, end, run);
    at = end;
  }
  return at;
}

// Calls visit(column, span, code point, run colour) for each cell glyph of
// the runs whose colour is visible. A run holding exactly one character
// gives it Cells cells (at least 1), any other run one cell per character;
// the column advances by the span whatever the character. An invalid byte
// decodes as U+FFFD and advances one byte.
template <class F>
void eachCellGlyph(std::string_view value, std::span<const gfx::TextRun> runs, F&& visit) {
  eachRun(value, runs, [&](size_t at, size_t end, const gfx::TextRun& run) {
    const std::string_view bytes = value.substr(at, end - at);
    int32_t span = 1;
    if (!bytes.empty() && support::DecodeRune(bytes).size == bytes.size()) {
      span = run.Cells > 1 ? run.Cells : 1;
    }
    const bool drawn = run.Color.Alpha > 0;
    int64_t column = run.Column;
    for (size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b < 0x80) {  // ASCII: never a cell glyph
        ++i;
      } else {
        const support::DecodedRune d = support::DecodeRune(bytes.substr(i));
        const auto r = static_cast<int32_t>(d.rune);
        if (drawn && cellGlyphDrawer(r) != nullptr) visit(column, span, r, run.Color);
        i += d.size;
      }
      column += span;
    }
  });
}

}  // namespace nodra::gfx
