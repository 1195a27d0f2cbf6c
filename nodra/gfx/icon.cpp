// Icon drawing: fitting to device pixels, the transform predicates and
// placement maths, and the control flow of plain, transformed and
// per-contour drawing. Tessellation and the caches are in iconcache.cpp.
#include "nodra/gfx/icon.h"

#include <algorithm>
#include <cmath>

#include "nodra/gfx/canvas.h"

namespace nodra::gfx {
namespace {

// Neither 0 nor 1 (a NaN is neither).
bool scales(float v) { return !(v == 0 || v == 1); }

// Clamped to [0, 1]; a NaN becomes 0.
float unit(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }

bool shifts(Point p) { return !(p.X == 0 && p.Y == 0); }

// Pops the canvas clips an icon pushed, however the drawing ends.
class clipGuard {
 public:
  explicit clipGuard(Canvas& canvas) : canvas_(canvas) {}
  ~clipGuard() {
    for (; pushed_ > 0; pushed_--) canvas_.Unclip();
  }
  clipGuard(const clipGuard&) = delete;
  clipGuard& operator=(const clipGuard&) = delete;
  void Push(Rect rect) {
    canvas_.Clip(rect);
    // Counted after Clip returns, so a Clip that throws is not matched by an extra Unclip.
    pushed_++;
  }

 private:
  Canvas& canvas_;
  int pushed_ = 0;
};

}  // namespace

std::pair<float, float> IconTrim::rangeValues() const {
  const float a = unit(From), b = unit(To);
  return {std::min(a, b), std::max(a, b)};
}

bool IconPart::stretches() const { return scales(ScaleX) || scales(ScaleY); }

bool IconPart::fades() const { return Fade > 0; }

// An active trim from 1 to 0 covers the whole contour and returns false; From and To both 0 leave
// an empty stretch and return true.
bool IconPart::trims() const {
  if (!Trim.Active) return false;
  const auto [lo, hi] = Trim.rangeValues();
  return lo > 0 || hi < 1;
}

bool IconPart::moves() const {
  return Rotate != 0 || shifts(Translate) || shifts(Offset) || stretches() || scales(Scale) ||
         fades() || trims();
}

bool IconTransform::partsMove() const {
  return std::any_of(Parts.begin(), Parts.end(), [](const IconPart& p) { return p.moves(); });
}

bool IconTransform::geometry() const {
  return Rotate != 0 || shifts(Translate) || shifts(Offset) || scales(Scale) || scaleY() != 1 ||
         partsMove();
}

// geometry() leaves out the reveal and the clips, which hide parts of the icon without moving it;
// DrawIconTransformed uses that split to skip the placement maths.
bool IconTransform::moves() const {
  return geometry() || reveals() || ClipToBox || Clip != nullptr;
}

iconUnits iconUnitsAt(const Icon& icon, Rect box) {
  return {box.Width / icon.ViewBox, box.Height / icon.height()};
}

// A point maps to (a·x + c·y + tx, b·x + d·y + ty), with tx and ty solved so that pivot lands on
// pivot + shift. With pivot (10, 10), scale 2 and no rotation or shift, both are -10: (10, 10)
// stays and (12, 10) goes to (14, 10).
iconPlacement iconPlacementAtSize(Point pivot, Point shift, float angle, float sx, float sy) {
  const float sn = float(std::sin(double(angle))), cs = float(std::cos(double(angle)));
  iconPlacement p;
  p.a = cs * sx;
  p.b = sn * sx;
  p.c = -sn * sy;
  p.d = cs * sy;
  p.tx = shift.X + pivot.X - p.a * pivot.X - p.c * pivot.Y;
  p.ty = shift.Y + pivot.Y - p.b * pivot.X - p.d * pivot.Y;
  return p;
}

iconPlacement after(const iconPlacement& p, const iconPlacement& q) {
  const auto map = [&](Point v) { return Point{q.a * v.X + q.c * v.Y, q.b * v.X + q.d * v.Y}; };
  iconPlacement r;
  r.a = q.a * p.a + q.c * p.b;
  r.b = q.b * p.a + q.d * p.b;
  r.c = q.a * p.c + q.c * p.d;
  r.d = q.b * p.c + q.d * p.d;
  // p's origin goes through q's matrix, while q's origin is just added. A part placement with
  // origin (0, 0) followed by the icon's placement therefore ends up with the icon's corner
  // unchanged.
  const Point o = map(p.origin), t = map({p.tx, p.ty});
  r.origin = {o.X + q.origin.X, o.Y + q.origin.Y};
  r.tx = t.X + q.tx;
  r.ty = t.Y + q.ty;
  return r;
}

iconPlacement stretchPlacementAt(Point centre, float sx, float sy) {
  iconPlacement p;
  p.a = sx;
  p.d = sy;
  p.tx = centre.X - sx * centre.X;
  p.ty = centre.Y - sy * centre.Y;
  return p;
}

float iconPartScale(const IconPart& part) { return part.Scale == 0 ? 1 : part.Scale; }

const IconPart* iconPartAt(std::span<const IconPart> parts, std::ptrdiff_t contour) {
  for (const IconPart& p : parts) {
    if (p.Contour == contour) return &p;
  }
  return nullptr;
}

float Canvas::snapToDevice(float v) const {
  const double s = PixelScale();
  return float(std::floor(double(v) * s + 0.5) / s);
}

float Canvas::snapToHalfDeviceUp(float v) const {
  const double s = PixelScale();
  // The small subtraction keeps a value that rounding left just above a half-pixel step from
  // jumping to the next one. At pixel scale 1, 1.0 stays 1.0 and 1.2 becomes 1.5.
  return float(std::ceil(2 * double(v) * s - 0.0001) / (2 * s));
}

std::optional<Rect> Canvas::iconTarget(const Icon& icon, Rect box) const {
  const float h = icon.height();
  const float k = std::min(box.Width / icon.ViewBox, box.Height / h);
  const float fw = icon.ViewBox * k, fh = h * k;
  // The negated comparisons reject a NaN size along with zero and negative ones.
  if (!(fw > 0) || !(fh > 0)) return std::nullopt;
  const double s = PixelScale();
  double dw = double(fw) * s, dh = double(fh) * s;
  const double rw = std::floor(dw + 0.5);
  // The height is scaled by the same ratio as the rounded width, so the aspect holds and the
  // height may stay fractional. A 17 by 17 fit at pixel scale 1.25 is 21.25 device pixels, becomes
  // 21 and ends as 16.8 units. A width that rounds to 0 keeps its unrounded size, or the icon
  // would vanish.
  if (rw > 0) {
    dh = dh * rw / dw;
    dw = rw;
  }
  const double x = std::floor((double(box.X) + 0.5 * box.Width) * s - 0.5 * dw + 0.5);
  const double y = std::floor((double(box.Y) + 0.5 * box.Height) * s - 0.5 * dh + 0.5);
  return Rect{float(x / s), float(y / s), float(dw / s), float(dh / s)};
}

// A positive ViewBox also makes height() positive, so iconTarget and iconUnitsAt do not divide by
// zero once this has returned true.
bool Canvas::paints(const Icon& icon, gfx::Color tint) {
  return tint.Alpha > 0 && icon.ViewBox > 0 && (!icon.Commands.empty() || !icon.Layers.empty());
}

void Canvas::DrawIcon(const Icon& icon, Rect rect, gfx::Color tint) {
  if (!paints(icon, tint)) return;
  const std::optional<Rect> target = iconTarget(icon, rect);
  if (!target) return;
  drawIconCached(icon, target->Width, {target->X, target->Y}, tint);
}

void Canvas::DrawIconTransformed(const Icon& icon, Rect rect, gfx::Color tint,
                                 const IconTransform& transform) {
  if (!transform.moves()) {
    DrawIcon(icon, rect, tint);
    return;
  }
  if (!paints(icon, tint)) return;
  const std::optional<Rect> fitted = iconTarget(icon, rect);
  if (!fitted) return;
  const Rect target = *fitted;
  // Declared before the first Push, so the clips come off on the early return below as well as at
  // the end.
  clipGuard clips(*this);
  if (transform.reveals()) {
    // The left edge moves and the right one stays: with X 10, Width 40 and Reveal 0.25 at pixel
    // scale 1, edge is 40 and the clip is 10 wide.
    const float edge = snapToDevice(target.X + (1 - transform.Reveal) * target.Width);
    clips.Push({edge, target.Y, target.X + target.Width - edge, target.Height});
  }
  if (transform.ClipToBox) clips.Push(target);
  if (!transform.geometry()) {
    drawIconClipped(icon, target, tint, transform);
    return;
  }
  const float scale = transform.Scale == 0 ? 1 : transform.Scale;
  const float sy = transform.scaleY();
  const iconUnits units = iconUnitsAt(icon, target);
  const Point pivot = transform.Anchor != nullptr
                          ? units.point(*transform.Anchor)
                          : Point{0.5f * target.Width, 0.5f * target.Height};
  // Pivot and shift are relative to the target's corner, which the placement carries separately as
  // its origin. A 24 unit view box drawn 48 wide has ux 2, so Translate.X 3 with Offset.X 1 shifts
  // by 7.
  const Point shift{transform.Translate.X * units.ux + transform.Offset.X,
                    transform.Translate.Y * units.uy + transform.Offset.Y};
  iconPlacement placement = iconPlacementAtSize(pivot, shift, transform.Rotate, scale, sy * scale);
  placement.origin = {target.X, target.Y};
  iconClipShape shape;
  if (transform.Clip != nullptr) shape = iconClipShapeAt(*transform.Clip, units, placement);
  const iconClipShape* clip = transform.Clip != nullptr ? &shape : nullptr;
  if (transform.partsMove()) {
    drawIconPartsClipped(icon, target, tint, placement, transform.Parts, clip);
  } else {
    drawIconPlacedClipped(icon, target.Width, tint, placement, clip);
  }
}

void Canvas::drawIconClipped(const Icon& icon, Rect target, gfx::Color tint,
                             const IconTransform& transform) {
  if (transform.Clip == nullptr) {
    DrawIcon(icon, target, tint);
    return;
  }
  iconPlacement placement;
  placement.origin = {target.X, target.Y};
  const iconClipShape shape =
      iconClipShapeAt(*transform.Clip, iconUnitsAt(icon, target), placement);
  drawIconPlacedClipped(icon, target.Width, tint, placement, &shape);
}

// Splits the outline at its moves: move, line, move, line, line gives the ranges [0, 2) and [2,
// 5). A move with nothing after it still takes an index. The returned span views iconContours_,
// which the next call clears.
std::span<const Icon> Canvas::appendContours(const Icon& icon) {
  iconContours_.clear();
  const std::span<const PathCommand> cmds = icon.Commands;
  // Starting at the end means that no contour is open, so finish drops commands that precede the
  // first move.
  size_t start = cmds.size();
  const auto finish = [&](size_t end) {
    if (start >= end) return;
    Icon contour = icon;
    contour.Commands = cmds.subspan(start, end - start);
    contour.Layers = {};
    iconContours_.push_back(contour);
  };
  for (size_t i = 0; i < cmds.size(); i++) {
    if (cmds[i].Kind != PathCommandKind::kMove) continue;
    finish(i);
    start = i;
  }
  finish(cmds.size());
  return iconContours_;
}

// The first pass stores a pivot per contour and the second draws the contours in order. The layers
// follow under the icon's own placement and tint, so parts neither move nor fade them.
void Canvas::drawIconPartsClipped(const Icon& icon, Rect target, gfx::Color tint,
                                  const iconPlacement& placement, std::span<const IconPart> parts,
                                  const iconClipShape* clip) {
  const iconUnits units = iconUnitsAt(icon, target);
  const std::span<const Icon> contours = appendContours(icon);
  iconPartCenters_.clear();
  for (size_t k = 0; k < contours.size(); k++) {
    const IconPart* part = iconPartAt(parts, std::ptrdiff_t(k));
    Point centre{};
    if (part != nullptr && part->moves()) {
      // Without an anchor the centre comes from the untrimmed contour, so the pivot holds still
      // while a trim changes.
      centre = part->Anchor != nullptr
                   ? units.point(*part->Anchor)
                   : iconCenter(*iconTriangles(contours[k], target.Width, tint));
    }
    // Pushed for resting contours too, so that index k means the same contour in both lists.
    iconPartCenters_.push_back(centre);
  }
  for (size_t k = 0; k < contours.size(); k++) {
    const IconPart* part = iconPartAt(parts, std::ptrdiff_t(k));
    iconPlacement at = placement;
    float alpha = tint.Alpha;
    const bool moving = part != nullptr && part->moves();
    if (moving) {
      const Point centre = iconPartCenters_[k];
      const float ps = iconPartScale(*part);
      iconPlacement pp = iconPlacementAtSize(centre,
                                             {part->Translate.X * units.ux + part->Offset.X,
                                              part->Translate.Y * units.uy + part->Offset.Y},
                                             part->Rotate, ps, ps);
      if (part->stretches()) {
        // Stretching before the rotation keeps the stretch along the contour's own axes; the other
        // order would skew a rotated shape.
        pp = after(stretchPlacementAt(centre, part->ScaleX == 0 ? 1 : part->ScaleX,
                                      part->ScaleY == 0 ? 1 : part->ScaleY),
                   pp);
      }
      at = after(pp, placement);
      alpha = tint.Alpha * (1 - unit(part->Fade));
    }
    if (!(alpha > 0)) continue;
    const gfx::Color faded{tint.Red, tint.Green, tint.Blue, alpha};
    // Trimming applies to strokes; a filled contour with a trim is drawn whole.
    if (moving && part->trims() && contours[k].Stroke > 0) {
      const auto [lo, hi] = part->Trim.rangeValues();
      // The cache tells icons apart by list address and length, not contents, so a trimmed outline
      // made for this draw is tessellated through the scratch path instead.
      const Icon trimmed = trimIconContour(contours[k], lo, hi);
      const std::span<const iconTriangle> tris =
          tessellateIconScratch(trimmed, target.Width, faded);
      drawIconTrianglesPlaced(tris, faded, at, clip, trimmed);
    } else {
      // The contour's commands are a view into the icon's own list, so their address and length
      // stay the same from draw to draw and can serve as a cache key.
      drawIconPlacedClipped(contours[k], target.Width, faded, at, clip);
    }
  }
  if (!icon.Layers.empty()) {
    Icon layers = icon;
    layers.Commands = {};
    drawIconPlacedClipped(layers, target.Width, tint, placement, clip);
  }
}

}  // namespace nodra::gfx
