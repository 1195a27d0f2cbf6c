// Cell glyphs: the dispatch to the drawers, the drawing primitives, the
// per-canvas shape cache, the cell geometry of a text, placement and the
// replacement of cell glyphs in label text. The drawers live in
// boxdrawing.cpp, legacy.cpp, octant.cpp and powerline.cpp.
#include "nodra/gfx/cellglyph.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "nodra/gfx/canvas.h"
#include "support/utf.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nodra::gfx {
namespace {

// A whole number as a 32-bit integer, saturating; NaN gives 0.
int32_t saturate(double f) {
  // Casting an out-of-range double to an integer is undefined in C++, so NaN and both limits are
  // handled before the final cast.
  if (!(f == f)) return 0;
  if (f <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  if (f >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(f);
}

// floor(v + 0.5) as a 32-bit integer. Inside the 32-bit range the floor is
// the truncation, one less for a negative value with a fraction: the same
// result as std::floor, without its cost where the processor has no
// rounding instruction.
int32_t snapPixel(double v) {
  const double x = v + 0.5;
  // The test is negated so that NaN fails it too and reaches saturate, which gives 0.
  if (!(x > -2147483648.0 && x < 2147483648.0)) return saturate(std::floor(x));
  const auto t = static_cast<int64_t>(x);
  // For v = -1.7, x is -1.2 and truncation gives -1, which is above x, so the result is -2. The
  // 64-bit t keeps t - 1 from overflowing at the lower limit.
  return static_cast<int32_t>(static_cast<double>(t) > x ? t - 1 : t);
}

// a - b without overflow, saturating.
int32_t difference(int32_t a, int32_t b) {
  const int64_t d = int64_t{a} - b;
  return static_cast<int32_t>(std::clamp<int64_t>(d, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

bool in(int32_t r, int32_t lo, int32_t hi) { return r >= lo && r <= hi; }

}  // namespace

// ---- Which code points are cell glyphs ----

bool IsBoxDrawing(int32_t r) { return in(r, 0x2500, 0x257F); }
bool IsBlockElement(int32_t r) { return in(r, 0x2580, 0x259F); }
bool IsBraille(int32_t r) { return in(r, 0x2800, 0x28FF); }
bool IsGeometricShape(int32_t r) {
  return in(r, 0x25E2, 0x25E5) || in(r, 0x25F8, 0x25FA) || r == 0x25FF;
}

// Up to 0x1FBAF each test gives only an upper bound and relies on the ones before it having
// failed, so these lines must stay in ascending order. The later tests name both ends of their
// ranges. Code points in the gaps, such as 0x1FBB0, give nullptr.
cellGlyphDrawerFn legacyDrawer(int32_t r) {
  if (r >= 0x1FB00) {
    if (r <= 0x1FB3B) return legacySextant;
    if (r <= 0x1FB67) return legacyMosaic;
    if (r <= 0x1FB6F) return legacyEdgeTriangle;
    if (r <= 0x1FB75) return legacyVerticalEighth;
    if (r <= 0x1FB7B) return legacyHorizontalEighth;
    if (r <= 0x1FB97) return r == 0x1FB93 ? nullptr : legacyBlock;
    if (r <= 0x1FB99) return legacyHatch;
    if (r <= 0x1FB9F) return legacyEdgeOrCorner;
    if (r <= 0x1FBAE) return legacyCornerDiagonals;
    if (r == 0x1FBAF) return legacyBoxLines;
    if (r == 0x1FBCE || r == 0x1FBCF) return legacyLeftBlock;
    if (in(r, 0x1FBD0, 0x1FBDF)) return legacyCellDiagonal;
    if (in(r, 0x1FBE0, 0x1FBEF)) return legacyCircle;
    return nullptr;
  }
  if (in(r, 0x1CC1B, 0x1CC1E)) return legacyBoxPiece;
  if (in(r, 0x1CC21, 0x1CC2F)) return legacySeparatedQuadrant;
  if (in(r, 0x1CC30, 0x1CC3F)) return legacyCirclePiece;
  if (in(r, 0x1CD00, 0x1CDE5)) return legacyOctant;
  if (r == 0x1CE00 || r == 0x1CE01) return legacyTwoCircles;
  if (r == 0x1CE0B || r == 0x1CE0C) return legacyHalfEllipse;
  if (in(r, 0x1CE16, 0x1CE19)) return legacyVerticalPiece;
  if (in(r, 0x1CE51, 0x1CE8F)) return legacySeparatedSextant;
  if (in(r, 0x1CE90, 0x1CEAF)) return legacySixteenth;
  return nullptr;
}

// The tests run in ascending order and each relies on the earlier ones. Text below 0x2500 leaves
// at the first comparison. Between the braille range and 0x1CC1B only the powerline code points
// have a drawer.
cellGlyphDrawerFn cellGlyphDrawer(int32_t r) {
  if (r < 0x2500) return nullptr;
  if (r <= 0x257F) return boxDrawing;
  if (r <= 0x259F) return blockElement;
  if (r < 0x2800) return IsGeometricShape(r) ? geometricShape : nullptr;
  if (r <= 0x28FF) return braille;
  if (in(r, 0xE0B0, 0xE0BF) || r == 0xE0D2 || r == 0xE0D4) return powerline;
  if (r < 0x1CC1B) return nullptr;
  return legacyDrawer(r);
}

// Asking the dispatch itself keeps the two sides in step: a code point that ReplaceCellGlyphs
// blanks out is one that has a drawer.
bool IsCellGlyph(int32_t r) { return cellGlyphDrawer(r) != nullptr; }

// ---- Primitives ----

int32_t nearest(double v) { return saturate(std::round(v)); }

// A zero denominator stands for the whole size and also avoids a division by zero. Otherwise the
// product is taken in double and rounded once: 3/8 of 9 pixels is 3.375, so 3.
int32_t extent(cellFraction f, int32_t size) {
  if (f.den == 0) return size;
  return nearest(static_cast<double>(size) * f.num / f.den);
}

// One cellGlyph object is reused for one glyph after another, so this must run before any
// primitive. Without the clearing, the shapes of the previous glyph would end up in the next one.
// The cast assigns only the metrics base and leaves the other members alone.
void cellGlyph::begin(gfx::Canvas* owner, const cellMetrics& metrics) {
  canvas = owner;
  static_cast<cellMetrics&>(*this) = metrics;
  shapes.Rectangles.clear();
  shapes.Triangles.clear();
  clipSource.clear();
}

// Takes edges in cell-local pixels, not a size. A rectangle may reach past the cell by the padding
// and is cut there: with width 10 and padX 2, x runs from -2 to 12. What is empty after the cut is
// dropped. The black is a placeholder, since place keeps only the alpha and takes the colour from
// the text.
void cellGlyph::shadeRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float alpha) {
  x0 = std::max(x0, -padX);
  x1 = std::min(x1, width + padX);
  y0 = std::max(y0, -padY);
  y1 = std::min(y1, height + padY);
  if (x0 >= x1 || y0 >= y1) return;
  gfx::Rectangle& out = shapes.Rectangles.emplace_back();
  out.Bounds = Rect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                    static_cast<float>(y1 - y0)};
  out.Color = gfx::Color{0, 0, 0, alpha};
}

// Returns left, top, right and bottom, the order in which block hands them to shadeRect. In a cell
// 10 wide, a quarter is 2.5 and rounds to 3: at the start it covers 0 to 3, centred 3 to 6, at the
// end 7 to 10. An odd remainder when centring leaves the extra pixel on the far side.
cellBox cellGlyph::blockRect(cellAlign h, cellAlign v, cellFraction wf, cellFraction hf) const {
  const int32_t w = extent(wf, width), hh = extent(hf, height);
  const auto start = [](cellAlign a, int32_t size, int32_t part) {
    switch (a) {
      case cellAlign::kCentre:
        return (size - part) / 2;
      case cellAlign::kEnd:
        return size - part;
      default:
        return 0;
    }
  };
  const int32_t x0 = start(h, width, w), y0 = start(v, height, hh);
  return {x0, y0, x0 + w, y0 + hh};
}

void cellGlyph::block(cellAlign h, cellAlign v, cellFraction w, cellFraction hgt, float alpha) {
  const cellBox b = blockRect(h, v, w, hgt);
  shadeRect(b[0], b[1], b[2], b[3], alpha);
}

// The points are stored as given, without the cut to the padding that shadeRect makes. The entry
// is reset first, so fields not set here hold their defaults whatever the list handed out.
void cellGlyph::fillShade(Point p0, Point p1, Point p2, float alpha) {
  gfx::Triangle& t = shapes.Triangles.Next();
  t = gfx::Triangle{};
  t.Points = {p0, p1, p2};
  t.Color = gfx::Color{0, 0, 0, alpha};
  t.EdgeMask = 7;
}

// Bit 0 of corner picks the right side and bit 1 the bottom. The right angle comes first, then its
// horizontal neighbour, then the vertical one: corner 3 of an 8 by 16 cell gives (8,16), (0,16),
// (8,0).
std::array<Point, 3> cellGlyph::triangleCorners(int corner) const {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float cx = (corner == 1 || corner == 3) ? w : 0;
  const float cy = (corner == 2 || corner == 3) ? h : 0;
  return {Point{cx, cy}, Point{w - cx, cy}, Point{cx, h - cy}};
}

// Points are in cell pixels, because the view size passed on is the cell size. The outline is
// closed here, so callers need not repeat the first point. The path member is a scratch buffer and
// loses its earlier contents.
void cellGlyph::fillPolygon(std::span<const Point> pts) {
  if (pts.size() < 3 || width <= 0 || height <= 0) return;
  path.clear();
  for (size_t i = 0; i < pts.size(); ++i) {
    path.push_back(
        PathCommand{i == 0 ? PathCommandKind::kMove : PathCommandKind::kLine, pts[i], {}, {}});
  }
  path.push_back(PathCommand{PathCommandKind::kClose, {}, {}, {}});
  fillPath(path, false, static_cast<float>(width), static_cast<float>(height));
}

void cellGlyph::fillPath(std::span<const PathCommand> commands, bool evenOdd, float viewWidth,
                         float viewHeight) {
  if (width <= 0 || height <= 0 || canvas == nullptr) return;
  PathStyle style;
  style.Fill = gfx::Color{0, 0, 0, 1};
  style.FillRule = evenOdd ? PathFillRule::kEvenOdd : PathFillRule::kNonZero;
  // The triangle list is moved into the call and comes back as its result, so the member must not
  // be read in between.
  shapes.Triangles = canvas->PathTriangles(
      std::move(shapes.Triangles), commands, viewWidth, viewHeight,
      Rect{0, 0, static_cast<float>(width), static_cast<float>(height)}, style);
}

// Adds to the same triangle list as the fills. The line is as thick as the cell's light rule, and
// butt caps end it exactly at its end points.
void cellGlyph::stroke(std::span<const PathCommand> commands, float viewWidth, float viewHeight) {
  if (width <= 0 || height <= 0 || canvas == nullptr) return;
  PathStyle style;
  style.Stroke = gfx::Color{0, 0, 0, 1};
  style.StrokeWidth = static_cast<float>(rule);
  style.Cap = StrokeCap::kButt;
  style.Join = StrokeJoin::kMiter;
  shapes.Triangles = canvas->PathTriangles(
      std::move(shapes.Triangles), commands, viewWidth, viewHeight,
      Rect{0, 0, static_cast<float>(width), static_cast<float>(height)}, style);
}

void cellGlyph::strokeLine(float x0, float y0, float x1, float y1) {
  if (width <= 0 || height <= 0) return;
  const std::array<PathCommand, 2> segment{PathCommand{PathCommandKind::kMove, {x0, y0}, {}, {}},
                                           PathCommand{PathCommandKind::kLine, {x1, y1}, {}, {}}};
  stroke(segment, static_cast<float>(width), static_cast<float>(height));
}

// ---- The cache ----

size_t cellGlyphKeyHash::operator()(const cellGlyphKey& k) const {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  const auto mix = [&](int32_t v) {
    // The cast to unsigned keeps a negative number from setting the upper 32 bits through sign
    // extension.
    h ^= static_cast<uint32_t>(v);
    h *= 0x100000001B3ull;
    // Multiplication carries differences only towards higher bits; the shift brings them back
    // down, where a hash table may pick its bucket.
    h ^= h >> 29;
  };
  mix(k.r);
  mix(k.metrics.width);
  mix(k.metrics.height);
  mix(k.metrics.rule);
  mix(k.metrics.heavy);
  mix(k.metrics.padX);
  mix(k.metrics.padY);
  return static_cast<size_t>(h);
}

size_t cellGlyphCache::frontIndex(const cellGlyphKey& key) {
  const auto r = static_cast<uint32_t>(key.r);
  // Gives 0 to 511, so the slot array needs at least 512 entries. Cells of one text can differ by
  // a pixel in width through snapping, and the width's lowest bit keeps two such neighbours in
  // separate slots. For r = 0x2500 the low part is 0x4A, or 74; with width 9 the index is 256 + 74
  // = 330.
  return ((static_cast<uint32_t>(key.metrics.width) & 1u) << 8) | ((r ^ (r >> 7)) & 0xFFu);
}

// The result points into the slot itself and holds only until that slot is overwritten by another
// key.
const std::shared_ptr<const CellGlyphShapes>* cellGlyphCache::front(const cellGlyphKey& key) const {
  if (!front_) return nullptr;
  const cellGlyphSlot& slot = (*front_)[frontIndex(key)];
  // The key is seven 32-bit numbers without padding: equal keys are equal
  // bytes.
  static_assert(std::has_unique_object_representations_v<cellGlyphKey>);
  return slot.set && std::memcmp(&slot.key, &key, sizeof key) == 0 ? &slot.shapes : nullptr;
}

// Searches the younger generation, then the older one. An entry found in the older one moves to
// the younger, so shapes in use survive when the older generation is dropped. Null means the
// shapes must be drawn and stored with put.
const CellGlyphShapes* cellGlyphCache::lookup(const cellGlyphKey& key) {
  if (current_) {
    if (auto it = current_->find(key); it != current_->end()) {
      if (current_->size() < kGeneration) {
        // Storing it again would change nothing in the maps: only the front
        // slot is refreshed.
        setFront(key, it->second);
        return it->second.get();
      }
      // The current generation is full, so put will turn it into the previous one and start a new
      // one with this entry. The local pointer keeps the shapes alive meanwhile.
      std::shared_ptr<const CellGlyphShapes> shapes = it->second;
      put(key, shapes);
      return shapes.get();  // current holds it now
    }
  }
  if (previous_) {
    if (auto it = previous_->find(key); it != previous_->end()) {
      std::shared_ptr<const CellGlyphShapes> shapes = std::move(it->second);
      // The erase has to come before put, which may replace previous_ as a whole and leave the
      // iterator dangling.
      previous_->erase(it);
      put(key, shapes);
      return shapes.get();
    }
  }
  return nullptr;
}

// When the current generation is full, it replaces the previous one, whose entries are dropped
// from the maps. At most two generations are therefore held, and a shape goes once it has not been
// looked up there for long enough.
void cellGlyphCache::put(const cellGlyphKey& key, std::shared_ptr<const CellGlyphShapes> shapes) {
  if (current_ && current_->size() >= kGeneration) {
    previous_ = std::move(current_);
    // A moved-from optional still counts as holding a value; without the reset the test below
    // would not create a new map.
    current_.reset();
  }
  if (!current_) {
    current_.emplace();
    current_->reserve(64);
  }
  // This must precede the insertion, which moves the pointer away. glyphShapes also relies on the
  // front slot being filled when put returns.
  setFront(key, shapes);
  current_->insert_or_assign(key, std::move(shapes));
}

void cellGlyphCache::setFront(const cellGlyphKey& key,
                              const std::shared_ptr<const CellGlyphShapes>& shapes) {
  if (!front_) front_ = std::make_unique<std::array<cellGlyphSlot, kSlots>>();
  // A different key in this slot is simply overwritten. The slot shares ownership, so its shapes
  // stay alive even after both maps have dropped them.
  cellGlyphSlot& slot = (*front_)[frontIndex(key)];
  slot.key = key;
  slot.shapes = shapes;
  slot.set = true;
}

// ---- Cell geometry ----

cellLine::cell cellLine::cellAt(int64_t column, int32_t span) const {
  const double x = text->Bounds.X, w = text->CellWidth;
  // Both edges are snapped from absolute positions instead of rounding the width, so one cell's
  // right edge is the next cell's left edge and no gap or overlap appears. With x = 0, a cell
  // width of 8.4 and scale 1, the edges are 0, 8, 17 and 25, giving widths 8, 9 and 8.
  const int32_t left = snapPixel((x + w * static_cast<double>(column)) * scale);
  const int32_t right =
      snapPixel((x + w * (static_cast<double>(column) + static_cast<double>(span))) * scale);
  cell c;
  c.metrics.width = std::max(difference(right, left), 1);
  c.metrics.height = height;
  c.metrics.rule = rule;
  c.metrics.heavy = heavy;
  c.metrics.padX = c.metrics.width / 4;
  c.metrics.padY = padY;
  // The snapped pixel edge is turned back into logical units; top already is in them.
  c.origin = Point{static_cast<float>(inverse != 0 ? left * inverse : left / scale), top};
  return c;
}

// Turns cached shapes, which are in cell-local pixels, into logical coordinates at the origin. The
// shapes are only read, so one cached entry serves every position, colour and clip.
void cellLine::place(const CellGlyphShapes& shapes, Point origin, gfx::Color colour,
                     FrameList<gfx::Rectangle>& rectangles,
                     FrameList<gfx::Triangle>& triangles) const {
  // Divisions by a power of two are multiplications by its inverse, exactly.
  const auto s = static_cast<float>(scale), inv = static_cast<float>(inverse);
  const auto logical = [s, inv](float v) { return inv != 0 ? v * inv : v / s; };
  // The text's fields are read once: the stores below could alias them.
  const uint16_t layer = text->Layer;
  const Rect clip = text->ClipOf;
  const bool hasClip = text->HasClip;
  const uint32_t order = text->Order;
  for (const gfx::Rectangle& r : shapes.Rectangles) {
    gfx::Rectangle& out = rectangles.Next();
    out.Bounds = Rect{logical(r.Bounds.X) + origin.X, logical(r.Bounds.Y) + origin.Y,
                      logical(r.Bounds.Width), logical(r.Bounds.Height)};
    // The alpha of the shape scales that of the text: a half shade in a colour of alpha 0.8 gives
    // 0.4.
    out.Color = gfx::Color{colour.Red, colour.Green, colour.Blue, r.Color.Alpha * colour.Alpha};
    out.Radius = 0;
    out.Layer = layer;
    out.ClipOf = clip;
    out.HasClip = hasClip;
    out.Order = order;
  }
  for (const gfx::Triangle& tri : shapes.Triangles) {
    gfx::Triangle& out = triangles.Next();
    for (size_t i = 0; i < 3; ++i) {
      out.Points[i] =
          Point{logical(tri.Points[i].X) + origin.X, logical(tri.Points[i].Y) + origin.Y};
    }
    out.Color = gfx::Color{colour.Red, colour.Green, colour.Blue, tri.Color.Alpha * colour.Alpha};
    out.Shade = tri.Shade;
    out.Shaded = tri.Shaded;
    out.Layer = layer;
    out.EdgeMask = tri.EdgeMask;
    out.Coverage = tri.Coverage;
    out.ClipOf = clip;
    out.HasClip = hasClip;
    out.Order = order;
  }
}

// Works out once what all cells of a text share. The result keeps a pointer to the text, which
// must outlive it.
gfx::cellLine Canvas::cellLine(const gfx::Text& text) {
  gfx::cellLine line;
  line.text = &text;
  line.scale = pixelScale_ > 0 ? static_cast<double>(pixelScale_) : 1.0;
  int exponent = 0;
  // frexp gives a fraction of exactly 0.5 only for powers of two: 2 is 0.5 times 4, while 1.5 is
  // 0.75 times 2. For other scales the inverse stays 0, which tells cellAt and place to divide.
  const bool powerOfTwo = std::frexp(line.scale, &exponent) == 0.5;
  line.inverse = powerOfTwo && std::isfinite(line.scale) ? 1.0 / line.scale : 0.0;
  const double y = text.Bounds.Y, h = text.Bounds.Height;
  const int32_t top = snapPixel(y * line.scale);
  const int32_t bottom = snapPixel((y + h) * line.scale);
  line.height = std::max(difference(bottom, top), 1);
  line.top = static_cast<float>(top / line.scale);
  line.padY = line.height / 4;
  const monoCellSize cell = monoCell(text.Style.MonoFace, text.Style.Size);
  line.rule = std::max(snapPixel(static_cast<double>(cell.rule) * line.scale), 1);
  // Lines never vanish at small sizes, and a heavy line is never thinner than a light one.
  line.heavy = std::max(snapPixel(static_cast<double>(cell.heavy) * line.scale), line.rule);
  return line;
}

// The reference belongs to the cache, and a later call may evict the entry, so it should be used
// at once. A code point without a drawer gets an empty entry.
const CellGlyphShapes& Canvas::glyphShapes(const cellMetrics& metrics, int32_t r) {
  const cellGlyphKey key{r, metrics};
  if (const auto* hit = cellCache_.front(key)) return **hit;
  if (const CellGlyphShapes* found = cellCache_.lookup(key)) return *found;

  // Glyph shapes are cell-local: no clip of the canvas may cut them, and
  // drawing them must not move the canvas's order counter.
  const clipState clips = clipState_;
  const uint32_t order = order_;
  clipState_ = clipState{};
  cell_.begin(this, metrics);
  if (const cellGlyphDrawerFn draw = cellGlyphDrawer(r)) draw(cell_, r);
  clipState_ = clips;
  order_ = order;

  auto shapes = std::make_shared<CellGlyphShapes>();
  if (!cell_.shapes.Rectangles.empty()) {
    // The shapes are copied, not moved, so cell_ keeps its lists for the next glyph.
    shapes->Rectangles.reserve(cell_.shapes.Rectangles.size());
    shapes->Rectangles.assign(cell_.shapes.Rectangles.begin(), cell_.shapes.Rectangles.end());
  }
  if (!cell_.shapes.Triangles.empty()) {
    shapes->Triangles.reserve(cell_.shapes.Triangles.size());
    shapes->Triangles.assign(cell_.shapes.Triangles.begin(), cell_.shapes.Triangles.end());
  }
  cellCache_.put(key, std::move(shapes));
  // put has just filled the front slot for this key, so this cannot be null.
  return **cellCache_.front(key);
}

void Canvas::CellGlyphGeometry(FrameList<gfx::Rectangle>& rectangles,
                               FrameList<gfx::Triangle>& triangles, const gfx::Text& text) {
  CellGlyphGeometry(rectangles, triangles, text, TextRuns(text));
}

void Canvas::CellGlyphGeometry(FrameList<gfx::Rectangle>& rectangles,
                               FrameList<gfx::Triangle>& triangles, const gfx::Text& text,
                               std::span<const gfx::TextRun> runs) {
  // Written as negated comparisons so that NaN sizes are turned away along with zero and negative
  // ones.
  if (!(text.CellWidth > 0) || !(text.Bounds.Width > 0) || !(text.Bounds.Height > 0)) return;
  if (runs.empty()) return;
  const gfx::cellLine line = cellLine(text);
  eachCellGlyph(text.Value, runs, [&](int64_t column, int32_t span, int32_t r, gfx::Color colour) {
    const gfx::cellLine::cell c = line.cellAt(column, span);
    line.place(glyphShapes(c.metrics, r), c.origin, colour, rectangles, triangles);
  });
}

// ---- Replacement ----

bool isCellGlyphAt(std::string_view value, size_t offset) {
  // The lowest cell glyph, 0x2500, is E2 94 80 in UTF-8, so a smaller byte cannot start one. This
  // also rules out continuation bytes, which end at 0xBF.
  if (offset >= value.size() || static_cast<unsigned char>(value[offset]) < 0xE2) return false;
  const support::DecodedRune d = support::DecodeRune(value.substr(offset));
  return d.size > 1 && IsCellGlyph(static_cast<int32_t>(d.rune));
}

bool hasCellGlyph(std::string_view value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
  const size_t n = value.size();
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: only bytes at or above 0xE2 (unsigned) are
  // looked at one by one, so text without such lead bytes runs at memory
  // speed. x >= 0xE2 unsigned is (x ^ 0x80) > 0x61 signed.
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i limit = _mm_set1_epi8(0x61);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    auto high =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_xor_si128(v, flip), limit)));
    while (high != 0) {
      if (isCellGlyphAt(value, i + static_cast<size_t>(std::countr_zero(high)))) return true;
      // Clears the lowest set bit, so candidates are tried in text order.
      high &= high - 1;
    }
  }
#endif
  // Takes the last bytes that do not fill a block, or the whole text without SSE2. A glyph lying
  // across two blocks is not missed, since it is decoded from the full text.
  for (; i < n; ++i) {
    if (bytes[i] >= 0xE2 && isCellGlyphAt(value, i)) return true;
  }
  return false;
}

// Each glyph becomes one space and the run lengths shrink to match: a three-byte glyph between two
// letters turns 5 bytes into 3. Without any cell glyph the result stays empty with Replaced false,
// and the caller has to go on using its own text and runs.
CellGlyphReplacement ReplaceCellGlyphs(std::string_view value, std::span<const gfx::TextRun> runs) {
  CellGlyphReplacement out;
  if (!hasCellGlyph(value)) return out;
  out.Replaced = true;
  out.Value.reserve(value.size());
  out.Runs.assign(runs.begin(), runs.end());
  const size_t walked = eachRun(value, runs, [&](size_t at, size_t end, const gfx::TextRun& run) {
    // A character is read within its run: one that runs over the run's end
    // is copied byte by byte.
    const std::string_view within = value.substr(0, end);
    const size_t before = out.Value.size();
    for (size_t i = at; i < end;) {
      if (isCellGlyphAt(within, i)) {
        out.Value.push_back(' ');
        i += support::DecodeRune(within.substr(i)).size;
      } else {
        out.Value.push_back(value[i]);
        ++i;
      }
    }
    // The index comes from the address of run, so eachRun must pass the elements of runs
    // themselves, not copies.
    out.Runs[static_cast<size_t>(&run - runs.data())].Bytes =
        static_cast<int32_t>(out.Value.size() - before);
  });
  // Text beyond the last run is appended unchanged, cell glyphs included.
  out.Value.append(value.substr(walked));
  return out;
}

}  // namespace nodra::gfx
