// Icon tessellation, the tessellation and paint caches, and placed drawing.
//
// An icon is tessellated once per key (lists, view box, stroke style, fit
// size, pixel scale, opacity class) into colour-free triangles relative to
// its box corner; painting colours them with a tint and stamps layer and
// clip, and the painted list is cached too for plain DrawIcon. Placed
// drawing maps cached triangles through a placement and an optional clip
// shape.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/icon.h"

namespace nodra::gfx {
namespace {

constexpr size_t kFreshBuckets = 64;

size_t mix(size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

// The bits of f, with -0 and 0 alike (they compare equal); cheaper than
// std::hash, which hashes the bytes.
size_t hashFloat(float f) { return f == 0 ? 0 : std::bit_cast<uint32_t>(f); }

// The colour of a layer triangle at given gradient parameters or from the
// layer's fill.
bool shadeLayer(const IconLayer& layer, float alpha, float t0, float t1, float t2, Triangle& out) {
  if (layer.Gradient != nullptr) {
    colorize(out, *layer.Gradient, alpha, t0, t1, t2);
  } else {
    out.Color = fade(layer.Fill, alpha);
    out.Shaded = false;
  }
  return visible(out);
}

}  // namespace

iconKey newIconKey(const Icon& icon, float fit, float scale, Color tint) {
  iconKey k;
  k.commands = icon.Commands.empty() ? nullptr : icon.Commands.data();
  k.count = icon.Commands.size();
  k.layers = icon.Layers.empty() ? nullptr : icon.Layers.data();
  k.layerN = icon.Layers.size();
  k.viewBox = icon.ViewBox;
  k.viewHigh = icon.height();
  k.stroke = icon.Stroke;
  k.fit = fit;
  k.scale = scale;
  k.cap = uint8_t(icon.Cap);
  k.join = uint8_t(icon.Join);
  k.opaque = tint.Alpha >= 0.999f;
  return k;
}

size_t iconKeyHash::operator()(const iconKey& k) const {
  size_t h = std::hash<const void*>{}(k.commands);
  h = mix(h, k.count);
  h = mix(h, std::hash<const void*>{}(k.layers));
  h = mix(h, k.layerN);
  h = mix(h, hashFloat(k.viewBox));
  h = mix(h, hashFloat(k.viewHigh));
  h = mix(h, hashFloat(k.stroke));
  h = mix(h, hashFloat(k.fit));
  h = mix(h, hashFloat(k.scale));
  return mix(h, size_t(k.cap) | size_t(k.join) << 8 | size_t(k.opaque) << 16);
}

size_t iconPaintKeyHash::operator()(const iconPaintKey& k) const {
  size_t h = iconKeyHash{}(k.icon);
  for (float f : {k.tint.Red, k.tint.Green, k.tint.Blue, k.tint.Alpha, k.clip.X, k.clip.Y,
                  k.clip.Width, k.clip.Height}) {
    h = mix(h, hashFloat(f));
  }
  return mix(h, size_t(k.layer) | size_t(k.hasClip) << 16);
}

const iconPaintList* iconPaintCache::get(const iconPaintKey& key) {
  if (last_ != nullptr && key == lastKey_) return last_;
  if (entries) {
    if (auto it = entries->find(key); it != entries->end()) {
      lastKey_ = key;
      last_ = &it->second;
      return last_;
    }
  }
  if (!previous) return nullptr;
  auto it = previous->find(key);
  if (it == previous->end()) return nullptr;
  iconPaintList list = std::move(it->second);
  previous->erase(it);
  put(key, std::move(list));
  return &entries->find(key)->second;
}

void iconPaintCache::put(const iconPaintKey& key, iconPaintList list) {
  using map = std::unordered_map<iconPaintKey, iconPaintList, iconPaintKeyHash>;
  last_ = nullptr;  // entries may rotate
  if (!entries) {
    entries = std::make_unique<map>(kFreshBuckets);
  } else if (entries->size() >= kLimit) {
    previous = std::move(entries);
    entries = std::make_unique<map>(kFreshBuckets);
  }
  entries->insert_or_assign(key, std::move(list));
}

Point iconCenter(std::span<const iconTriangle> triangles) {
  if (triangles.empty()) return {};
  float left = triangles[0].points[0].X, right = left;
  float top = triangles[0].points[0].Y, bottom = top;
  for (const iconTriangle& t : triangles) {
    for (const Point& p : t.points) {
      left = std::min(left, p.X);
      right = std::max(right, p.X);
      top = std::min(top, p.Y);
      bottom = std::max(bottom, p.Y);
    }
  }
  return {(left + right) / 2, (top + bottom) / 2};
}

bool shadeIconTriangleAt(const Icon& icon, const iconTriangle& input, float alpha,
                         const std::array<ClipWeights, 3>& weights, Triangle& out) {
  float t[3];
  for (int i = 0; i < 3; i++) {
    t[i] =
        float(weights[i][0] * input.t[0] + weights[i][1] * input.t[1] + weights[i][2] * input.t[2]);
  }
  return shadeLayer(icon.Layers[size_t(input.layer)], alpha, t[0], t[1], t[2], out);
}

bool shadeIconTriangle(const Icon& icon, const iconTriangle& input, float alpha, Triangle& out) {
  return shadeLayer(icon.Layers[size_t(input.layer)], alpha, input.t[0], input.t[1], input.t[2],
                    out);
}

void Canvas::roomForTriangles(size_t n) {
  // Grows by doubling at least: room made an icon at a time must not copy
  // the list for every icon.
  const size_t need = frame_.triangles.size() + n;
  if (need > frame_.triangles.capacity()) {
    frame_.triangles.reserve(std::max(need, 2 * frame_.triangles.capacity()));
  }
}

Canvas::iconPaint Canvas::iconPaintState() const {
  const auto [has, clip] = clipSnapshot();
  return {currentLayer(), has, clip};
}

template <typename LayerDone>
void Canvas::paintIconShapes(const Icon& icon, Rect box, gfx::Color tint, LayerDone&& layer_done) {
  const iconUnits units = iconUnitsAt(icon, box);
  if (!icon.Commands.empty()) {
    float width = icon.Stroke * units.uy;
    if (width > 0) width = std::max(snapToHalfDeviceUp(width), snapToDevice(1));
    PathStyle style;
    style.Cap = icon.Cap;
    style.Join = icon.Join;
    if (icon.Stroke > 0) {
      style.Stroke = tint;
      style.StrokeWidth = width;
    } else {
      style.Fill = tint;
      style.FillRule = PathFillRule::kNonZero;
    }
    DrawPath(icon.Commands, icon.ViewBox, icon.height(), box, style);
    layer_done(int16_t(-1));
  }
  for (size_t i = 0; i < icon.Layers.size(); i++) {
    const IconLayer& layer = icon.Layers[i];
    gfx::Color colour = layer.Fill;
    if (layer.Gradient != nullptr) {
      colour = layer.Gradient->From;
      colour.Alpha = std::max(layer.Gradient->From.Alpha, layer.Gradient->To.Alpha);
    }
    colour.Alpha *= tint.Alpha;
    PathStyle style;
    style.Fill = colour;
    style.FillRule = layer.FillRule;
    DrawPath(layer.Commands, icon.ViewBox, icon.height(), box, style);
    layer_done(int16_t(i));
  }
}

std::vector<iconTriangle>& Canvas::tessellateIconInto(const Icon& icon, float fit, gfx::Color tint,
                                                      std::vector<iconTriangle>& list) {
  iconTessellations_++;
  const uint32_t order = order_;
  // Read and dropped past this mark without settling: the icon runs recorded
  // before stay runs (one unit each for the frame builder).
  const TriangleList::End triangles = frame_.triangles.EndMark();
  const size_t rectangles = frame_.rectangles.size();
  // The tessellation depends on its key alone: rounded clips in force cut the
  // recorded triangles later, through their clip snapshot.
  const bool rounded = clipState_.rounded;
  clipState_.rounded = false;
  const Rect box{0, 0, fit, icon.height() * fit / icon.ViewBox};
  // The stroker builds other geometry for translucent strokes; 0.5 stands for
  // every translucent tint.
  const gfx::Color white{1, 1, 1, tint.Alpha < 0.999f ? 0.5f : 1.0f};
  paintIconShapes(icon, box, white, [&](int16_t layer) {
    const LinearGradient* gradient = layer >= 0 ? icon.Layers[size_t(layer)].Gradient : nullptr;
    const GradientAxis axis =
        gradient != nullptr
            ? newGradientAxis(*gradient, {fit / icon.ViewBox, fit / icon.ViewBox}, box)
            : GradientAxis{};
    for (const Triangle& t : frame_.triangles.Since(triangles)) {
      if (gradient != nullptr) {
        axis.each(t.EdgeMask, t.Points[0], t.Points[1], t.Points[2],
                  [&](uint8_t mask, Point a, Point b, Point c) {
                    iconTriangle& out = list.emplace_back();
                    out.points = {a, b, c};
                    out.edges = mask;
                    out.layer = layer;
                    float v[3];
                    axis.vertexT(a, b, c, v);
                    out.t = {v[0], v[1], v[2]};
                  });
        continue;
      }
      list.push_back(iconTriangle{t.Points, t.EdgeMask, layer, {}});
    }
    frame_.triangles.TruncateTo(triangles);
  });
  frame_.rectangles.Truncate(rectangles);
  order_ = order;
  clipState_.rounded = rounded;
  return list;
}

iconTriangleList Canvas::tessellateIcon(const Icon& icon, float fit, gfx::Color tint) {
  auto list = std::make_shared<std::vector<iconTriangle>>();
  // Drawn into a list of its own that goes when the icon is cached (as
  // PathTriangles stands its destination in): drawn into the frame's list,
  // the largest icon layer's triangles (some 200 at 120 bytes) stayed as that
  // list's room for the canvas's life, beside the icon's cached copy. A new
  // entry of the cache allocates anyway; tessellateIconScratch, which a warm
  // frame may call, still draws into the frame's list.
  TriangleList drawn;
  frame_.triangles.swap(drawn);
  tessellateIconInto(icon, fit, tint, *list);
  frame_.triangles.swap(drawn);
  return list;
}

std::span<const iconTriangle> Canvas::tessellateIconScratch(const Icon& icon, float fit,
                                                            gfx::Color tint) {
  iconTrimTriangles_.clear();
  return tessellateIconInto(icon, fit, tint, iconTrimTriangles_);
}

iconTriangleList Canvas::trianglesFor(const iconKey& key, const Icon& icon, float fit,
                                      gfx::Color tint) {
  if (iconCache_) {
    if (auto it = iconCache_->entries.find(key); it != iconCache_->entries.end()) {
      return it->second;
    }
  }
  iconTriangleList list = tessellateIcon(icon, fit, tint);
  if (!iconCache_ || iconCache_->entries.size() >= iconCache::kLimit) {
    iconCache_ = std::make_unique<iconCache>();
    iconCache_->entries.reserve(kFreshBuckets);
  }
  iconCache_->entries.emplace(key, list);
  return list;
}

iconTriangleList Canvas::iconTriangles(const Icon& icon, float fit, gfx::Color tint) {
  return trianglesFor(newIconKey(icon, fit, PixelScale(), tint), icon, fit, tint);
}

void Canvas::drawIconCached(const Icon& icon, float fit, Point origin, gfx::Color tint,
                            std::shared_ptr<const std::vector<Triangle>>* keep) {
  const iconKey key = newIconKey(icon, fit, PixelScale(), tint);
  const iconPaint state = iconPaintState();
  const iconPaintKey paint{key, tint, state.layer, state.clip, state.hasClip};
  // The painted list is recorded by reference: the triangle list holds it
  // (and so keeps it alive past any cache flush) and the triangles take the
  // next order numbers, one each, as if copied one by one.
  const auto record = [&](const iconPaintList& painted) { appendIconRun(painted, origin); };
  if (const iconPaintList* hit = iconPaintCache_.get(paint)) {
    record(*hit);
    if (keep != nullptr) *keep = *hit;
    return;
  }
  const iconTriangleList source = trianglesFor(key, icon, fit, tint);
  auto painted = std::make_shared<std::vector<Triangle>>();
  painted->reserve(source->size());
  for (const iconTriangle& it : *source) {
    Triangle t;
    t.Points = it.points;
    t.Color = tint;
    t.Layer = state.layer;
    t.EdgeMask = it.edges;
    t.ClipOf = state.clip;
    t.HasClip = state.hasClip;
    if (it.layer >= 0 && !shadeIconTriangle(icon, it, tint.Alpha, t)) continue;
    painted->push_back(t);
  }
  iconPaintList list = std::move(painted);
  record(list);
  if (keep != nullptr) *keep = list;
  iconPaintCache_.put(paint, std::move(list));
}

void Canvas::DrawIconKept(const Icon& icon, Rect rect, gfx::Color tint, KeptIcon& kept) {
  const auto [has, clip] = clipSnapshot();
  const uint16_t layer = currentLayer();
  // iconTarget's steps, those that depend on the box's size cached.
  if (kept.painted == nullptr || kept.width != rect.Width || kept.height != rect.Height ||
      kept.scale != double(PixelScale()) || !(kept.tint == tint) || kept.layer != layer ||
      kept.hasClip != has || !(kept.clip == clip) ||
      !(kept.key == newIconKey(icon, kept.key.fit, kept.key.scale, tint))) [[unlikely]] {
    kept.painted = nullptr;
    if (!paints(icon, tint)) return;
    const std::optional<Rect> target = iconTarget(icon, rect);
    if (!target) return;
    drawIconCached(icon, target->Width, {target->X, target->Y}, tint, &kept.painted);
    const float h = icon.height();
    const float k = std::min(rect.Width / icon.ViewBox, rect.Height / h);
    const float fw = icon.ViewBox * k, fh = h * k;
    const double s = PixelScale();
    double dw = double(fw) * s, dh = double(fh) * s;
    const double rw = std::floor(dw + 0.5);
    if (rw > 0) {
      dh = dh * rw / dw;
      dw = rw;
    }
    kept.key = newIconKey(icon, target->Width, PixelScale(), tint);
    kept.width = rect.Width;
    kept.height = rect.Height;
    kept.scale = s;
    kept.deviceWidth = dw;
    kept.deviceHeight = dh;
    kept.layer = layer;
    kept.hasClip = has;
    kept.clip = clip;
    kept.tint = tint;
    return;
  }
  const double s = kept.scale;
  const double x =
      std::floor((double(rect.X) + 0.5 * rect.Width) * s - 0.5 * kept.deviceWidth + 0.5);
  const double y =
      std::floor((double(rect.Y) + 0.5 * rect.Height) * s - 0.5 * kept.deviceHeight + 0.5);
  appendIconRun(kept.painted, {float(x / s), float(y / s)});
}

void Canvas::drawIconPlacedClipped(const Icon& icon, float fit, gfx::Color tint,
                                   const iconPlacement& placement, const iconClipShape* clip) {
  const iconTriangleList triangles = iconTriangles(icon, fit, tint);
  drawIconTrianglesPlaced(*triangles, tint, placement, clip, icon);
}

void Canvas::drawIconTrianglesPlaced(std::span<const iconTriangle> triangles, gfx::Color tint,
                                     const iconPlacement& placement, const iconClipShape* clip,
                                     const Icon& icon) {
  const iconPaint state = iconPaintState();
  roomForTriangles(triangles.size());
  const auto start = [&](Triangle& t) {
    t.Color = tint;
    t.Shade = {};
    t.Shaded = false;
    t.Layer = state.layer;
    t.Coverage = nullptr;
    t.ClipOf = state.clip;
    t.HasClip = state.hasClip;
  };
  if (clip == nullptr) {
    for (const iconTriangle& it : triangles) {
      Triangle& t = frame_.triangles.Next();
      start(t);
      t.Points = {placement.apply(it.points[0]), placement.apply(it.points[1]),
                  placement.apply(it.points[2])};
      t.EdgeMask = it.edges;
      if (it.layer >= 0 && !shadeIconTriangle(icon, it, tint.Alpha, t)) {
        frame_.triangles.pop_back();
        continue;
      }
      t.Order = nextOrder();
    }
    return;
  }
  for (const iconTriangle& it : triangles) {
    const std::array<Point, 3> placed{placement.apply(it.points[0]), placement.apply(it.points[1]),
                                      placement.apply(it.points[2])};
    std::shared_ptr<const StrokeCoverage> coverage;
    clip->eachTriangle(
        it.edges, placed[0], placed[1], placed[2],
        [&](uint8_t mask, const std::array<Point, 3>& points,
            const std::array<ClipWeights, 3>& weights) {
          Triangle& t = frame_.triangles.Next();
          start(t);
          t.Points = points;
          t.EdgeMask = mask;
          if (it.layer >= 0 && !shadeIconTriangleAt(icon, it, tint.Alpha, weights, t)) {
            frame_.triangles.pop_back();
            return;
          }
          if ((it.edges & 8) != 0 && (mask & 8) == 0) {
            if (!coverage)
              coverage = std::make_shared<const StrokeCoverage>(StrokeCoverage{placed, it.edges});
            t.Coverage = coverage;
          }
          t.Order = nextOrder();
        });
  }
}

}  // namespace nodra::gfx
