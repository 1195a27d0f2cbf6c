// Vector icons: the icon records, their animated transforms, the placement
// maths of transformed drawing and the records of the two icon caches.
//
// An icon is an outline of path commands stroked with one width (or filled
// when its stroke is 0 or less) plus filled layers drawn above it, in the
// units of its view box (x right, y down, origin at the view box's top-left
// corner). Canvas::DrawIcon fits it into a box, snaps it to device pixels and
// records its triangles; Canvas::DrawIconTransformed does the same under an
// IconTransform (canvas.h).
//
// Ownership: Icon, IconLayer and IconTransform hold views (std::span and
// pointers) of caller data and are copied freely. The canvas caches
// tessellations by the address and length of an icon's command and layer
// lists, not by their contents, and keeps the caches for its whole life: icon
// data must stay unchanged once drawn and must outlive every canvas that drew
// it. The framework's icons are static constexpr arrays.
//
// Units: icon units for icon data, Anchor, Translate and IconClip; canvas
// units (logical pixels) for Offset and placements; angles in radians,
// positive turning clockwise on screen. All numbers are 32-bit floats; the
// trigonometry is done in double precision.
//
// Threading: plain values, any thread; drawing is on the canvas's thread.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nodra/gfx/clipshape.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/gradient.h"
#include "nodra/gfx/painted.h"
#include "nodra/gfx/path.h"
#include "nodra/gfx/primitives.h"

namespace nodra::gfx {

// A filled shape drawn above an icon's outline. With a Gradient the layer is
// shaded by it and Fill is not used. The tint gives a layer only its alpha,
// as a factor on the layer's own alphas.
struct IconLayer {
  Color Fill;
  PathFillRule FillRule{};
  const LinearGradient* Gradient = nullptr;
  std::span<const PathCommand> Commands;
};

struct Icon {
  float ViewBox = 0;     // width of the view box; its height too unless ViewHeight > 0
  float ViewHeight = 0;  // height of the view box when above 0
  float Stroke = 0;      // outline stroke width; 0 or less fills the outline instead
  StrokeCap Cap{};
  StrokeJoin Join{};
  std::span<const PathCommand> Commands;  // the outline, contours each begun by a move
  std::span<const IconLayer> Layers;      // drawn above the outline in list order

  // The height of the view box.
  float height() const { return ViewHeight > 0 ? ViewHeight : ViewBox; }
};

// Draw only the stretch of a contour's length between From and To (fractions
// of the length, each clamped to [0, 1], in either order).
struct IconTrim {
  bool Active = false;
  float From = 0;
  float To = 0;

  // The clamped pair, smaller first (NaN counts as 0).
  std::pair<float, float> rangeValues() const;
};

// The transform of one outline contour; contour 0 begins at the first move
// command.
struct IconPart {
  std::ptrdiff_t Contour = 0;
  float Rotate = 0;  // about the pivot
  float Scale = 0;   // uniform, about the pivot; 0 means 1
  float ScaleX = 0;  // a stretch about the pivot, before rotation and scale; 0 means 1
  float ScaleY = 0;
  Point Translate;                // icon units
  Point Offset;                   // canvas units
  const Point* Anchor = nullptr;  // the pivot in icon units; null: the centre of the drawn contour
  float Fade = 0;                 // 0 unchanged, 1 invisible; clamped to [0, 1]
  IconTrim Trim;

  // The predicates of per-contour motion; a NaN counts as different from
  // every number.
  bool stretches() const;
  bool fades() const;
  bool trims() const;
  bool moves() const;
};

// An animated transform of a whole icon; all fields zero means none.
struct IconTransform {
  float Rotate = 0;
  float Scale = 0;                // 0 means 1
  float ScaleY = 0;               // a further vertical factor; 0 means 1
  const Point* Anchor = nullptr;  // pivot in icon units; null: the centre of the target box
  Point Translate;                // icon units
  Point Offset;                   // canvas units, added to the converted Translate
  std::span<const IconPart> Parts;
  float Reveal = 0;  // strictly between 0 and 1: show that fraction of the box, from the right
  bool ClipToBox = false;
  const IconClip* Clip = nullptr;  // moves with the icon

  // The effective vertical factor: ScaleY, or 1 when it is 0.
  float scaleY() const { return ScaleY == 0 ? 1 : ScaleY; }
  bool partsMove() const;
  bool reveals() const { return Reveal > 0 && Reveal < 1; }
  // Whether the drawn geometry changes; an anchor alone changes nothing.
  bool geometry() const;
  // Whether the transform has any effect at all.
  bool moves() const;
};

// Canvas units per icon unit for a target box: (box width / ViewBox, box
// height / icon height).
iconUnits iconUnitsAt(const Icon& icon, Rect box);

// The placement that scales by (sx, sy) and rotates by angle about pivot,
// then moves by shift; its origin is (0, 0).
iconPlacement iconPlacementAtSize(Point pivot, Point shift, float angle, float sx, float sy);
// The placement that applies p first and then q.
iconPlacement after(const iconPlacement& p, const iconPlacement& q);
// A stretch by (sx, sy) that keeps centre in place.
iconPlacement stretchPlacementAt(Point centre, float sx, float sy);
// The part's uniform scale: Scale, or 1 when it is 0.
float iconPartScale(const IconPart& part);
// The first part for the contour, or null.
const IconPart* iconPartAt(std::span<const IconPart> parts, std::ptrdiff_t contour);

// ---- the caches (iconcache.cpp) ----

// One cached triangle, in canvas units relative to the top-left corner of the
// icon's box at its fit size. edges is a Triangle edge mask (bit 8: stroke
// segment); layer is -1 for the outline, else the layer index; t holds the
// gradient parameters of a gradient layer, 0 otherwise.
struct iconTriangle {
  std::array<Point, 3> points;
  uint8_t edges = 0;
  int16_t layer = -1;
  std::array<float, 3> t{};
};

// The key of the tessellation cache: icons are told apart by the addresses
// and lengths of their lists.
struct iconKey {
  const PathCommand* commands = nullptr;
  size_t count = 0;
  const IconLayer* layers = nullptr;
  size_t layerN = 0;
  float viewBox = 0, viewHigh = 0, stroke = 0;
  float fit = 0;    // the fit size (target width)
  float scale = 0;  // the canvas's pixel scale
  uint8_t cap = 0, join = 0;
  bool opaque = false;  // the tint's alpha is at least 0.999
  bool operator==(const iconKey&) const = default;
};

iconKey newIconKey(const Icon& icon, float fit, float scale, Color tint);

struct iconKeyHash {
  size_t operator()(const iconKey& k) const;
};

// The key of the paint cache.
struct iconPaintKey {
  iconKey icon;
  Color tint;
  uint16_t layer = 0;
  Rect clip;
  bool hasClip = false;
  bool operator==(const iconPaintKey&) const = default;
};

struct iconPaintKeyHash {
  size_t operator()(const iconPaintKey& k) const;
};

// Lists are shared and immutable: a flush drops the cache's reference only,
// so a list still in use stays alive.
using iconTriangleList = std::shared_ptr<const std::vector<iconTriangle>>;
using iconPaintList = PaintedIconList;

// Tessellations by key; emptied whole when an insertion finds 512 entries.
struct iconCache {
  static constexpr size_t kLimit = 512;
  std::unordered_map<iconKey, iconTriangleList, iconKeyHash> entries;
};

// Painted lists (coloured triangles relative to the box corner, with the
// layer and clip they were painted under) in two generations of at most 512 entries each.
class iconPaintCache {
 public:
  static constexpr size_t kLimit = 512;
  std::unique_ptr<std::unordered_map<iconPaintKey, iconPaintList, iconPaintKeyHash>> entries;
  std::unique_ptr<std::unordered_map<iconPaintKey, iconPaintList, iconPaintKeyHash>> previous;

  // The list under key: from entries, or moved from previous into entries;
  // null when neither holds it.
  const iconPaintList* get(const iconPaintKey& key);
  void put(const iconPaintKey& key, iconPaintList list);

 private:
  // The last hit in entries, which a run of draws of one icon asks for again
  // and again: found again without hashing. A hit in entries changes
  // nothing, so the memo holds until the next put.
  iconPaintKey lastKey_;
  const iconPaintList* last_ = nullptr;
};

// The centre of the bounding box of all points; (0, 0) for an empty list.
Point iconCenter(std::span<const iconTriangle> triangles);

// Colours a triangle made from an icon triangle of a layer (layer index 0 or
// more): a gradient layer from the gradient parameters interpolated with the
// barycentric weights of the piece's points within the input triangle, any
// other layer with its fill faded by alpha. Returns whether it is visible.
bool shadeIconTriangleAt(const Icon& icon, const iconTriangle& input, float alpha,
                         const std::array<ClipWeights, 3>& weights, Triangle& out);
// The same with each point weighing 1 on itself.
bool shadeIconTriangle(const Icon& icon, const iconTriangle& input, float alpha, Triangle& out);

// ---- trimming (trim.cpp) ----

// The length of the segment from a to b (a double-precision hypotenuse
// rounded to float).
float iconTrimDistance(Point a, Point b);
// a + (b - a)·u.
Point lerpPoint(Point a, Point b, float u);
// The sum of the segment lengths, in floats; a closed polyline whose ends
// differ counts its closing segment.
float polylineLength(std::span<const Point> points, bool closed);
// 64 samples of a curve from p0, at t = i/64 for i = 1 ... 64, appended.
void appendTrimQuad(std::vector<Point>& points, Point p0, Point c, Point p1);
void appendTrimCubic(std::vector<Point>& points, Point p0, Point c1, Point c2, Point p1);

}  // namespace nodra::gfx
