// The frame builder's pass: culling, shape diffing, stamping and the build
// itself (see builder.h).
#include "nodra/internal/framebuild/builder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nodra::framebuild {
namespace {

// Changes an upload into an empty store may leave the storage of: about one
// busy frame's worth. A larger first upload gives its storage back.
constexpr size_t kDrainKept = 1024;
// Painted lists whose extent the builder remembers; past this it forgets
// them all (a window shows a few dozen icons).
constexpr size_t kRunExtents = 256;

scene::Rect toScene(gfx::Rect r) { return {r.X, r.Y, r.Width, r.Height}; }
scene::Color toScene(gfx::Color c) { return {c.Red, c.Green, c.Blue, c.Alpha}; }
scene::Point toScene(gfx::Point p) { return {p.X, p.Y}; }
std::array<scene::Point, 3> toScene(const std::array<gfx::Point, 3>& p) {
  return {toScene(p[0]), toScene(p[1]), toScene(p[2])};
}
scene::Shadow toScene(const gfx::ShadowStyle& s) { return {s.OffsetX, s.OffsetY, s.Blur, s.Spread}; }

bool sameRect(scene::Rect a, gfx::Rect b) {
  return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height;
}
bool sameColor(scene::Color a, gfx::Color b) {
  return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue && a.Alpha == b.Alpha;
}
bool samePoints(const std::array<scene::Point, 3>& a, const std::array<gfx::Point, 3>& b) {
  for (int i = 0; i < 3; ++i) {
    if (a[i].X != b[i].X || a[i].Y != b[i].Y) return false;
  }
  return true;
}

// A float's position on the integer line, saturated; NaN gives 0.
int32_t saturate(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

scene::Shade sceneShade(const gfx::Triangle& t) {
  if (!t.Shaded) return {};
  return {{toScene(t.Shade[0]), toScene(t.Shade[1])}, true};
}

std::shared_ptr<const scene::StrokeCoverage> sceneStrokeCoverage(const gfx::Triangle& t) {
  if (!t.Coverage) return nullptr;
  return std::make_shared<const scene::StrokeCoverage>(
      scene::StrokeCoverage{toScene(t.Coverage->Points), t.Coverage->EdgeMask});
}

// ---- Rounding ----

int32_t RoundPixel(float v) {
  if (!(v >= 0)) return 0;  // negative and NaN
  return saturate(static_cast<double>(v + 0.5f));
}

int32_t RoundPosition(float v) { return saturate(std::floor(static_cast<double>(v) + 0.5)); }

float RoundingRemainder(float v) { return v - static_cast<float>(RoundPosition(v)); }

std::pair<gfx::Rect, bool> RoundPresenceRect(gfx::Rect rect, bool found) {
  if (!found) return {rect, false};
  return {{static_cast<float>(RoundPosition(rect.X)), static_cast<float>(RoundPosition(rect.Y)),
           static_cast<float>(RoundPixel(rect.Width)), static_cast<float>(RoundPixel(rect.Height))},
          true};
}

// ---- Geometry of culling ----

Visibility clipVisibility(gfx::Rect box, gfx::Rect clip) {
  const float right = box.X + box.Width, bottom = box.Y + box.Height;
  const float clip_right = clip.X + clip.Width, clip_bottom = clip.Y + clip.Height;
  if (clip.X >= right || clip.Y >= bottom || box.X >= clip_right || box.Y >= clip_bottom) {
    return {false, false};
  }
  const bool inside =
      box.X >= clip.X && box.Y >= clip.Y && right <= clip_right && bottom <= clip_bottom;
  return {true, !inside};
}

std::pair<bool, gfx::Rect> intersectVisible(gfx::Rect box, gfx::Rect clip) {
  const float x0 = std::max(box.X, clip.X), y0 = std::max(box.Y, clip.Y);
  const float x1 = std::min(box.X + box.Width, clip.X + clip.Width);
  const float y1 = std::min(box.Y + box.Height, clip.Y + clip.Height);
  if (x0 < x1 && y0 < y1) return {true, {x0, y0, x1 - x0, y1 - y0}};
  return {false, {}};
}

gfx::Rect triangleBounds(gfx::Point p0, gfx::Point p1, gfx::Point p2) {
  const float x0 = std::min({p0.X, p1.X, p2.X}), x1 = std::max({p0.X, p1.X, p2.X});
  const float y0 = std::min({p0.Y, p1.Y, p2.Y}), y1 = std::max({p0.Y, p1.Y, p2.Y});
  return {x0, y0, x1 - x0, y1 - y0};
}

gfx::Rect quadBounds(const std::array<gfx::Point, 4>& q) {
  const float x0 = std::min({q[0].X, q[1].X, q[2].X, q[3].X});
  const float x1 = std::max({q[0].X, q[1].X, q[2].X, q[3].X});
  const float y0 = std::min({q[0].Y, q[1].Y, q[2].Y, q[3].Y});
  const float y1 = std::max({q[0].Y, q[1].Y, q[2].Y, q[3].Y});
  return {x0, y0, x1 - x0, y1 - y0};
}

bool textClipVisible(const gfx::Text& text) {
  if (intersectVisible(text.Bounds, text.ClipOf).first) return true;
  return text.HasQuad && intersectVisible(quadBounds(text.Quad), text.ClipOf).first;
}

namespace {
bool containsRect(gfx::Rect clip, gfx::Rect box) {
  return box.X >= clip.X && box.Y >= clip.Y && box.X + box.Width <= clip.X + clip.Width &&
         box.Y + box.Height <= clip.Y + clip.Height;
}
}  // namespace

bool textClipCuts(gfx::Rect box, const gfx::Text& text) {
  if (!containsRect(text.ClipOf, box)) return true;
  return text.HasQuad && !containsRect(text.ClipOf, quadBounds(text.Quad));
}

gfx::Rect deviceBounds(gfx::Rect box, float scale) {
  const double s = scale;
  const double x0 = std::floor(double{box.X} * s + 0.5), y0 = std::floor(double{box.Y} * s + 0.5);
  const double x1 = std::floor((double{box.X} + double{box.Width}) * s + 0.5);
  const double y1 = std::floor((double{box.Y} + double{box.Height}) * s + 0.5);
  return {static_cast<float>(x0 / s), static_cast<float>(y0 / s),
          static_cast<float>((x1 - x0) / s), static_cast<float>((y1 - y0) / s)};
}

bool wholePixels(float width, float height) {
  return RoundPixel(width) >= 1 && RoundPixel(height) >= 1;
}

// ---- Primitives ----

Primitives Primitives::Of(const gfx::Canvas& canvas) {
  Primitives p;
  p.Rectangles = canvas.Rectangles();
  p.TriangleRuns = &canvas.TriangleRecords();
  p.Triangles = p.TriangleRuns->Plain();
  p.Shadows = canvas.Shadows();
  p.Images = canvas.Images();
  p.Texts = canvas.Texts();
  p.PixelScale = canvas.PixelScale();
  p.FontGeneration = canvas.FontGeneration();
  p.canvas = &canvas;
  return p;
}

std::span<const gfx::TextRun> Primitives::RunsOf(const gfx::Text& text) const {
  if (text.RunCount <= 0) return {};
  if (canvas) {
    auto runs = canvas->TextRuns(text);
    return std::ssize(runs) == text.RunCount ? runs : std::span<const gfx::TextRun>{};
  }
  if (text.RunFirst < 0 || int64_t{text.RunFirst} + text.RunCount > std::ssize(Runs)) return {};
  return Runs.subspan(static_cast<size_t>(text.RunFirst), static_cast<size_t>(text.RunCount));
}

// ---- Builder ----

Builder Builder::New(gfx::Canvas& canvas) { return Builder(canvas); }

Builder::Builder(gfx::Canvas& canvas)
    : canvas_(canvas),
      graph_(scene::Scene::NewWithCapacity(
          static_cast<int>(canvas.TriangleRecords().size() + canvas.Rectangles().size() +
                           canvas.Shadows().size() + 1))) {
  shapeIDs_.reserve(canvas.TriangleRecords().size() + canvas.Rectangles().size() +
                    canvas.Shadows().size());
  for (auto& s : label_store_) s = std::make_shared<std::vector<platform::TextLabel>>();
  label_store_[0]->reserve(canvas.Images().size() + canvas.Texts().size() + 1);
  labels_ = label_store_[0];
}

uint16_t Builder::PlatformLayer(uint16_t layer) const {
  if (layer == 0xFFFF || layerShift_ == 0) return layer;
  return static_cast<uint16_t>(layer + layerShift_);
}

std::span<const render::Rectangle> Builder::Rectangles() const { return renderer_.Rectangles(); }

support::Result<platform::Frame> Builder::Build() { return build(Primitives::Of(canvas_)); }

support::Result<platform::Frame> Builder::build(const Primitives& in) {
  retired_ = render::Store{};  // the previous frame has been applied
  // While the canvas's texts are those of the frame the last build read,
  // what that build made of them stands: its kept texts, and the label
  // content they were compared with.
  textsKept_ = textsSaved_ && in.canvas == &canvas_ && canvas_.TextsUnchangedSince(builtEpoch_);
  textsSaved_ = false;
  builtEpoch_ = canvas_.FrameEpoch();
  applyClipping(in);
  syncShapes();
  auto update = drainAndApply();
  if (!update) {
    update = resync();
    if (!update) {
      textsKept_ = false;
      return std::unexpected(update.error());
    }
  }
  const Range range = stampState();
  render::Update u = *update;
  if (range.end > range.first && !u.Rebuild) u = widenUpdate(u, range);
  platform::Frame frame;
  frame.Update = u;
  frame.Rectangles = renderer_.Rectangles();
  if (!sameAsLastContent(in)) {
    syncLabels(in);
    saveContent(in);
    frame.TextLabels = labels_;
  }
  textsKept_ = false;
  textsSaved_ = in.canvas == &canvas_;
  return frame;
}

support::Result<render::Update> Builder::drainAndApply() {
  changes_.clear();
  graph_.DrainChanges(changes_);
  const bool first_upload = renderer_.Rectangles().empty();
  support::Result<render::Update> update = renderer_.Apply(changes_);
  if (first_upload && changes_.size() > kDrainKept) {
    // A batch into an empty store (the first frame with content, a
    // resync) inserts every node; the frames after it carry only what
    // changed, so its storage, sized for the whole scene, goes back instead
    // of staying for them.
    changes_ = std::vector<scene::Change>();
    graph_.ReleaseDrainStorage();
  }
  return update;
}

support::Result<render::Update> Builder::Resync() { return resync(); }

support::Result<render::Update> Builder::resync() {
  ++resyncs_;
  graph_ = scene::Scene::NewWithCapacity(static_cast<int>(order_.size() + 1));
  renderer_ = store_limit_ == render::Store::kInstanceLimit
                  ? render::Store{}
                  : render::Store::WithInstanceLimit(store_limit_);
  shapeIDs_.clear();
  syncShapes();
  return drainAndApply();
}

render::Update Builder::widenUpdate(render::Update u, Range range) const {
  const int len = static_cast<int>(renderer_.Rectangles().size());
  int end = u.Shrink ? len : range.end;
  int first = range.first;
  if (u.Count > 0) {
    end = std::max(end, u.First + u.Count);
    first = std::min(first, u.First);
  }
  u.First = first;
  u.Count = end - first;
  return u;
}

void Builder::Trim() {
  if (graph_.Slots() > 4096 && int64_t{graph_.Len()} * 4 < graph_.Slots()) {
    // The frame in flight views the current store: park it.
    retired_ = std::move(renderer_);
    renderer_ = render::Store{};
    if (resync()) stateBySlot_.clear();
    cellReplace_.reset();
  }
  // Label lists handed out are shared and immutable: their tails are theirs.
  tails_.lastTexts = ReleaseTail(lastTexts_, tails_.lastTexts);
  tails_.lastImages = ReleaseTail(lastImages_, tails_.lastImages);
  tails_.clippedImages = ReleaseTail(clippedImages_, tails_.clippedImages);
  tails_.labels = static_cast<int64_t>(labels_->size());
  TrimCapacity(shapeIDs_);
  TrimCapacity(lastTexts_);
  TrimCapacity(lastRuns_);
  TrimCapacity(lastImages_);
  TrimCapacity(labelImage_);
  TrimCapacity(overhangRuns_);
  TrimCapacity(lastLabelImage_);
  TrimCapacity(clipped_);
  TrimCapacity(clippedPaths_);
  TrimCapacity(clippedSoft_);
  TrimCapacity(order_);
  TrimCapacity(clippedRuns_);
  TrimCapacity(shownRuns_);
  TrimCapacity(blocks_);
  TrimCapacity(strokes_);
  TrimCapacity(clippedTexts_);
  TrimCapacity(clippedImages_);
  TrimCapacity(clippedTextBefores_);
  TrimCapacity(clippedImageBefores_);
  TrimCapacity(lastTextBefores_);
  TrimCapacity(lastImageBefores_);
  TrimCapacity(changes_);
}

// ---- Culling ----

void Builder::applyClipping(const Primitives& in) {
  clipped_.clear();
  clippedPaths_.clear();
  clippedSoft_.clear();
  if (!textsKept_) clippedTexts_.clear();
  clippedImages_.clear();
  clippedTextBefores_.clear();
  clippedImageBefores_.clear();
  // The units of the last pass are what the scene shows until this pass's
  // diff: they stay for it, and this pass's take the other lists.
  clippedRuns_.swap(shownRuns_);
  shownUnits_ = order_.size();
  order_.clear();
  clippedRuns_.clear();
  nodes_ = 0;
  layerShift_ = 0;
  const float scale = in.PixelScale > 0 ? in.PixelScale : 2;
  size_t r = 0, t = 0, s = 0, i = 0, x = 0;
  // Triangle runs sit before plain triangle run.at; a run's order numbers
  // are consecutive and drawn by one call, so nothing of another list falls
  // between them and the run is taken whole.
  const std::span<const gfx::TriangleRun> runs =
      in.TriangleRuns != nullptr ? in.TriangleRuns->Runs() : std::span<const gfx::TriangleRun>{};
  // The lists take at most every record of the pass (clipping only drops
  // some): sized once for it rather than doubled past it as they fill. An
  // icon run takes one unit and no triangle copies unless its clip cuts it
  // (appendTriangleRun makes room for those).
  size_t triangles = in.Triangles.size(), icons = 0;
  for (const gfx::TriangleRun& tr : runs) {
    if (tr.icon == nullptr) {
      triangles += tr.count;
    } else {
      ++icons;
    }
  }
  clipped_.ReserveFor(in.Rectangles.size());
  clippedPaths_.ReserveFor(triangles);
  clippedSoft_.ReserveFor(in.Shadows.size());
  clippedRuns_.ReserveFor(icons);
  order_.ReserveFor(in.Rectangles.size() + triangles + icons + in.Shadows.size());
  // Texts taken over are the last build's kept ones (the canvas's list is
  // record for record the one it read): those it dropped add nothing, so
  // the merge reads the kept ones in their place.
  const std::span<const gfx::Text> all = in.Texts;
  const std::span<const uint32_t> kept = clippedTexts_.span();
  const size_t nx = textsKept_ ? kept.size() : all.size();
  const auto textAt = [&](size_t at) -> const gfx::Text& {
    return textsKept_ ? all[kept[at]] : all[at];
  };
  size_t run = 0;
  constexpr uint64_t kDone = uint64_t{1} << 40;
  for (;;) {
    if (t == in.Triangles.size() && run == runs.size() && s == in.Shadows.size() &&
        i == in.Images.size()) {
      // Only rectangles and texts left (most passes have nothing else): the
      // same merge over the two lists.
      const size_t nr = in.Rectangles.size();
      while (r < nr || x < nx) {
        if (x == nx || (r < nr && in.Rectangles[r].Order <= textAt(x).Order)) {
          appendRectangle(in.Rectangles[r++]);
        } else if (textsKept_) {
          keepText(textAt(x++), in, scale);
        } else {
          appendText(all[x], static_cast<uint32_t>(x), in, scale);
          ++x;
        }
      }
      break;
    }
    const bool at_run = run < runs.size() && runs[run].at == t;
    const uint64_t orders[5] = {
        r < in.Rectangles.size() ? in.Rectangles[r].Order : kDone,
        at_run                     ? runs[run].order
        : t < in.Triangles.size() ? in.Triangles[t].Order
                                  : kDone,
        s < in.Shadows.size() ? in.Shadows[s].Order : kDone,
        i < in.Images.size() ? in.Images[i].Order : kDone,
        x < nx ? textAt(x).Order : kDone,
    };
    int pick = 0;
    for (int k = 1; k < 5; ++k) {
      if (orders[k] < orders[pick]) pick = k;  // ties keep the earlier list
    }
    if (orders[pick] == kDone) break;
    switch (pick) {
      case 0: appendRectangle(in.Rectangles[r++]); break;
      case 1:
        if (at_run) {
          appendTriangleRun(*in.TriangleRuns, runs[run++], scale);
        } else {
          appendTriangle(in.Triangles[t++], scale);
        }
        break;
      case 2: appendShadow(in.Shadows[s++]); break;
      case 3: appendImage(in.Images[i++], scale); break;
      default:
        if (textsKept_) {
          keepText(textAt(x++), in, scale);
        } else {
          appendText(all[x], static_cast<uint32_t>(x), in, scale);
          ++x;
        }
        break;
    }
  }
}

void Builder::appendRectangle(const gfx::Rectangle& rect) {
  bool cuts = false;
  if (rect.HasClip) {
    const auto v = clipVisibility(rect.Bounds, rect.ClipOf);
    if (!v.visible) return;
    cuts = v.cuts;
  }
  pushUnit({static_cast<int32_t>(clipped_.size()), false, false}, 1);
  auto& kept = clipped_.Next();
  kept = rect;
  kept.HasClip = cuts;
}

void Builder::appendTriangle(const gfx::Triangle& tri, float scale) {
  bool cuts = false;
  if (tri.HasClip) {
    gfx::Rect box = triangleBounds(tri.Points[0], tri.Points[1], tri.Points[2]);
    if (tri.EdgeMask != 0) {
      const float pad = 0.5f / scale;
      box = {box.X - pad, box.Y - pad, box.Width + 2 * pad, box.Height + 2 * pad};
    }
    const auto v = clipVisibility(box, tri.ClipOf);
    if (!v.visible) return;
    cuts = v.cuts;
  }
  pushUnit({static_cast<int32_t>(clippedPaths_.size()), true, false}, 1);
  auto& kept = clippedPaths_.Next();
  kept = tri;
  kept.HasClip = cuts;
}


const Builder::runExtent* Builder::extentOf(const gfx::PaintedIconList& list) {
  if (auto it = runExtents_.find(list.get()); it != runExtents_.end()) return &it->second;
  if (runExtents_.size() >= kRunExtents) runExtents_.clear();
  runExtent x;
  x.list = list;
  const gfx::PaintedTriangle& first = list->Triangles.front();
  float x0 = first.Points[0].X, y0 = first.Points[0].Y, x1 = x0, y1 = y0;
  for (const gfx::PaintedTriangle& t : list->Triangles) {
    for (const gfx::Point& p : t.Points) {
      x0 = std::min(x0, p.X), x1 = std::max(x1, p.X);
      y0 = std::min(y0, p.Y), y1 = std::max(y1, p.Y);
    }
    x.edges |= t.EdgeMask != 0;
  }
  x.box = {x0, y0, x1 - x0, y1 - y0};
  return &runExtents_.emplace(list.get(), std::move(x)).first->second;
}

void Builder::appendTriangleRun(const gfx::TriangleList& list, const gfx::TriangleRun& run,
                                float scale) {
  const auto expand = [&] {
    clippedPaths_.ReserveFor(clippedPaths_.size() + run.count);
    order_.ReserveFor(order_.size() + run.count);
    list.EachTriangle(run, [&](const gfx::Triangle& tri) { appendTriangle(tri, scale); });
  };
  if (run.icon == nullptr) return expand();
  const auto& painted = list.IconList(run);
  const runExtent* extent = extentOf(painted);
  bool cuts = false;
  if (painted->HasClip) {
    // The icon's box, padded as appendTriangle pads an antialiased
    // triangle, and by a little more so that the rounding of the triangles'
    // own boxes cannot decide otherwise: wholly inside the clip, every
    // triangle is kept uncut; wholly outside, none is kept. An icon the clip
    // cuts (a row's icons at the edge of a scrolled list) stays one unit
    // whose instances all carry the clip: it draws what its triangles
    // recorded one by one draw (those the clip cuts carry it; the others
    // lie wholly inside it, where it takes nothing, or wholly outside,
    // where it takes all), and a pass that paints it as the last one did
    // finds the unit as it was, where triangle by triangle every pass
    // culled, compared and stamped each of them again.
    const gfx::Rect b = extent->box;
    const float x0 = b.X + run.origin.X, y0 = b.Y + run.origin.Y;
    const float x1 = b.X + b.Width + run.origin.X, y1 = b.Y + b.Height + run.origin.Y;
    const float slack = 1e-3f + 1e-6f * std::max({std::abs(x0), std::abs(x1), std::abs(y0),
                                                  std::abs(y1)});
    const float pad = (extent->edges ? 0.5f / scale : 0) + slack;
    const gfx::Rect box{x0 - pad, y0 - pad, x1 - x0 + 2 * pad, y1 - y0 + 2 * pad};
    const auto v = clipVisibility(box, painted->ClipOf);
    if (!v.visible) return;
    cuts = v.cuts;
  }
  keptRun& kept = clippedRuns_.Next();
  kept.list = painted;
  kept.origin = run.origin;
  kept.layer = painted->Layer;
  kept.unit = static_cast<uint32_t>(order_.size());
  kept.clipped = cuts;
  kept.clip = cuts ? painted->ClipOf : gfx::Rect{};
  pushUnit({static_cast<int32_t>(clippedRuns_.size() - 1), false, false, true}, run.count);
}

void Builder::appendShadow(const gfx::Shadow& sh) {
  bool cuts = false;
  if (sh.HasClip) {
    const float e = sh.Style.Extent();
    const gfx::Rect box{sh.Bounds.X - e, sh.Bounds.Y - e, sh.Bounds.Width + 2 * e,
                        sh.Bounds.Height + 2 * e};
    const auto v = clipVisibility(box, sh.ClipOf);
    if (!v.visible) return;
    cuts = v.cuts;
  }
  pushUnit({static_cast<int32_t>(clippedSoft_.size()), false, true}, 1);
  auto& kept = clippedSoft_.Next();
  kept = sh;
  kept.HasClip = cuts;
}

void Builder::appendImage(const gfx::Image& image, float scale) {
  if (!wholePixels(image.Bounds.Width, image.Bounds.Height)) return;
  uint32_t before = static_cast<uint32_t>(nodes_);
  if (image.Texture) {
    if (image.HasClip && !intersectVisible(image.Bounds, image.ClipOf).first) return;
    clippedImages_.push_back(image);
  } else if (image.Backdrop) {
    layerShift_ = 1;
    before = 0;
    clippedImages_.push_back(image);
  } else if (image.HasClip) {
    auto [visible, r] = intersectVisible(image.Bounds, image.ClipOf);
    if (!visible) return;
    if (image.DevicePixels) {
      r = deviceBounds(r, scale);
      if (!(r.Width > 0) || !(r.Height > 0)) return;
    }
    auto& kept = clippedImages_.Next();
    kept = image;
    if (!(r == image.Bounds)) {
      const gfx::Rect b = image.Bounds;
      const float kx = kept.Source.Width / b.Width, ky = kept.Source.Height / b.Height;
      kept.Source.X += (r.X - b.X) * kx;
      kept.Source.Y += (r.Y - b.Y) * ky;
      kept.Source.Width = kx * r.Width;
      kept.Source.Height = ky * r.Height;
      kept.Bounds = r;
      if (image.DevicePixels) {
        const gfx::Rect src = kept.Source;
        const double x0 = std::floor(double{src.X} + 0.5), y0 = std::floor(double{src.Y} + 0.5);
        const double x1 = std::floor(double{src.X} + double{src.Width} + 0.5);
        const double y1 = std::floor(double{src.Y} + double{src.Height} + 0.5);
        kept.Source = {static_cast<float>(x0), static_cast<float>(y0),
                       static_cast<float>(x1 - x0), static_cast<float>(y1 - y0)};
      }
    }
  } else {
    clippedImages_.push_back(image);
  }
  clippedImageBefores_.push_back(before);
}

void Builder::appendText(const gfx::Text& text, uint32_t at, const Primitives& in, float scale) {
  if (!wholePixels(text.Bounds.Width, text.Bounds.Height) || !(text.Style.Size > 0)) return;
  if (text.HasClip && !textClipVisible(text)) return;
  clippedTexts_.push_back(at);
  if (text.RunCount > 0) appendCellGlyphs(text, in, scale);
  clippedTextBefores_.push_back(static_cast<uint32_t>(nodes_));
}

void Builder::keepText(const gfx::Text& text, const Primitives& in, float scale) {
  if (text.RunCount > 0) appendCellGlyphs(text, in, scale);
  clippedTextBefores_.push_back(static_cast<uint32_t>(nodes_));
}

void Builder::appendCellGlyphs(const gfx::Text& text, const Primitives& in, float scale) {
  blocks_.clear();
  strokes_.clear();
  canvas_.CellGlyphGeometry(blocks_, strokes_, text, in.RunsOf(text));
  for (const auto& b : blocks_) appendRectangle(b);
  for (const auto& s : strokes_) appendTriangle(s, scale);
}

// ---- Diffing ----

namespace {
bool triangleDrawnBy(const render::Rectangle& in, const gfx::Triangle& t) {
  if (in.Kind != scene::Kind::Triangle || !sameColor(in.Color, t.Color) ||
      in.EdgeMask != t.EdgeMask || in.Shade.On != t.Shaded) {
    return false;
  }
  if (t.Shaded &&
      (!sameColor(in.Shade.Colors[0], t.Shade[0]) || !sameColor(in.Shade.Colors[1], t.Shade[1]))) {
    return false;
  }
  const auto [coverage, has] = in.StrokeCoverage();
  if (has != (t.Coverage != nullptr)) return false;
  if (has && (coverage.EdgeMask != t.Coverage->EdgeMask ||
              !samePoints(coverage.Points, t.Coverage->Points))) {
    return false;
  }
  return samePoints(in.Points, t.Points);
}

// Whether two painted triangles make the same scene node.
bool samePainted(const gfx::PaintedTriangles& a, const gfx::PaintedTriangles& b, size_t i) {
  const gfx::PaintedTriangle& s = a.Triangles[i];
  const gfx::PaintedTriangle& t = b.Triangles[i];
  return s.Points == t.Points && s.Color == t.Color && s.EdgeMask == t.EdgeMask &&
         s.Shaded == t.Shaded && (!s.Shaded || a.ShadeOf(i) == b.ShadeOf(i));
}
}  // namespace

bool Builder::drawnBy(const render::Rectangle& in, const shapeRef& ref) const {
  if (ref.shadow) {
    const auto& s = clippedSoft_[static_cast<size_t>(ref.index)];
    return in.Kind == scene::Kind::Shadow && sameRect(in.Bounds, s.Bounds) &&
           sameColor(in.Color, s.Color) && in.Radius == s.Radius &&
           in.Shadow.OffsetX == s.Style.OffsetX && in.Shadow.OffsetY == s.Style.OffsetY &&
           in.Shadow.Blur == s.Style.Blur && in.Shadow.Spread == s.Style.Spread;
  }
  if (ref.triangle) return triangleDrawnBy(in, clippedPaths_[static_cast<size_t>(ref.index)]);
  const auto& r = clipped_[static_cast<size_t>(ref.index)];
  return in.Kind == scene::Kind::RoundedRectangle && sameRect(in.Bounds, r.Bounds) &&
         sameColor(in.Color, r.Color) && in.Radius == r.Radius;
}

bool Builder::sameRun(const keptRun& shown, const keptRun& kept) const {
  if (!(shown.origin == kept.origin)) return false;
  if (shown.list == kept.list) return true;
  // Another list of the same triangles (a paint cache refilled after a
  // flush draws the same icon anew).
  const gfx::PaintedTriangles& a = *shown.list;
  const gfx::PaintedTriangles& b = *kept.list;
  if (a.Triangles.size() != b.Triangles.size()) return false;
  for (size_t i = 0; i < a.Triangles.size(); ++i) {
    if (!samePainted(a, b, i)) return false;
  }
  return true;
}

size_t Builder::unitNodes(size_t unit) const {
  const shapeRef& ref = order_[unit];
  return ref.run ? clippedRuns_[static_cast<size_t>(ref.index)].list->size() : 1;
}

bool Builder::sameUnit(size_t unit, const keptRun* was,
                       std::span<const render::Rectangle> instances, size_t at) const {
  const shapeRef& ref = order_[unit];
  if (ref.run != (was != nullptr)) return false;
  if (ref.run) return sameRun(*was, clippedRuns_[static_cast<size_t>(ref.index)]);
  return at < instances.size() && drawnBy(instances[at], ref);
}

void Builder::setRectangle(scene::ID id, const gfx::Rectangle& r) {
  graph_.SetRoundedRectangle(id, toScene(r.Bounds), toScene(r.Color), r.Radius);
}

void Builder::setShape(scene::ID id, const shapeRef& ref) {
  if (ref.shadow) {
    const auto& s = clippedSoft_[static_cast<size_t>(ref.index)];
    graph_.SetShadow(id, toScene(s.Bounds), toScene(s.Color), s.Radius, toScene(s.Style));
  } else if (ref.triangle) {
    const auto& t = clippedPaths_[static_cast<size_t>(ref.index)];
    graph_.SetTriangle(id, t.EdgeMask, sceneStrokeCoverage(t), toScene(t.Color),
                       toScene(t.Points), sceneShade(t));
  } else {
    setRectangle(id, clipped_[static_cast<size_t>(ref.index)]);
  }
}

scene::ID Builder::insertShape(scene::ID parent, scene::ID previous, const shapeRef& ref) {
  if (ref.run) {
    const keptRun& run = clippedRuns_[static_cast<size_t>(ref.index)];
    return graph_.InsertIcon(parent, previous, toScene(run.origin), run.list).first;
  }
  if (ref.shadow) {
    const auto& s = clippedSoft_[static_cast<size_t>(ref.index)];
    return graph_
        .InsertShadow(parent, previous, toScene(s.Bounds), toScene(s.Color), s.Radius,
                      toScene(s.Style))
        .first;
  }
  if (ref.triangle) {
    const auto& t = clippedPaths_[static_cast<size_t>(ref.index)];
    return graph_
        .InsertTriangle(parent, previous, toScene(t.Points), toScene(t.Color), t.EdgeMask,
                        sceneShade(t), sceneStrokeCoverage(t))
        .first;
  }
  const auto& r = clipped_[static_cast<size_t>(ref.index)];
  return graph_
      .InsertRoundedRectangle(parent, previous, toScene(r.Bounds), toScene(r.Color), r.Radius)
      .first;
}

void Builder::syncShapes() {
  // The scene holds one node per unit the last pass kept (shapeIDs_ names
  // them), the store their instances at the offsets that pass gave them, and
  // shownRuns_ which of them are icons (by unit, in order).
  if (shapeIDs_.size() != shownUnits_) {
    // Nothing says what the nodes are: they all make way.
    for (const scene::ID id : shapeIDs_) graph_.Remove(id);
    shapeIDs_.clear();
    shownRuns_.clear();
  }
  // One record per unit, an icon's included.
  const auto all = renderer_.Rectangles();
  const std::span<const render::Rectangle> instances =
      all.size() == shownUnits_ ? all : std::span<const render::Rectangle>{};
  const size_t n_order = order_.size(), n_ids = shapeIDs_.size();
  const bool icons = !clippedRuns_.empty() || !shownRuns_.empty();
  // The shown icon of unit `unit`, walking forward from `*at` (or back from
  // it when `back`), or null.
  const auto shownRun = [&](size_t unit, size_t& at, bool back) -> const keptRun* {
    if (back) {
      while (at > 0 && shownRuns_[at - 1].unit > unit) --at;
      return at > 0 && shownRuns_[at - 1].unit == unit ? &shownRuns_[at - 1] : nullptr;
    }
    while (at < shownRuns_.size() && shownRuns_[at].unit < unit) ++at;
    return at < shownRuns_.size() && shownRuns_[at].unit == unit ? &shownRuns_[at] : nullptr;
  };
  // The unchanged prefix and suffix, unit by unit.
  size_t p = 0, q = 0;
  if (!instances.empty()) {
    const size_t p_max = std::min(n_order, n_ids);
    if (!icons) {
      // One instance per unit.
      while (p < p_max && drawnBy(instances[p], order_[p])) ++p;
      const size_t q_max = p_max - p;
      while (q < q_max && drawnBy(instances[n_ids - 1 - q], order_[n_order - 1 - q])) ++q;
    } else {
      size_t at = 0;
      while (p < p_max && sameUnit(p, shownRun(p, at, false), instances, p)) ++p;
      const size_t q_max = p_max - p;
      at = shownRuns_.size();
      while (q < q_max) {
        const size_t shown = n_ids - 1 - q;
        if (!sameUnit(n_order - 1 - q, shownRun(shown, at, true), instances, shown)) break;
        ++q;
      }
    }
  }
  const size_t e = n_order - p - q, d = n_ids - p - q;
  // Rewritten in place where the node can hold the new unit: any two of
  // rectangle, triangle and shadow, or two icons of as many triangles.
  // Otherwise the node makes way for a new one at its place.
  for (size_t k = p, at = 0; k < p + std::min(e, d); ++k) {
    const shapeRef& ref = order_[k];
    const keptRun* was = icons ? shownRun(k, at, false) : nullptr;
    if (ref.run && was != nullptr && was->list->size() == unitNodes(k)) {
      const keptRun& run = clippedRuns_[static_cast<size_t>(ref.index)];
      graph_.SetIcon(shapeIDs_[k], toScene(run.origin), run.list);
    } else if (!ref.run && was == nullptr) {
      setShape(shapeIDs_[k], order_[k]);
    } else {
      graph_.Remove(shapeIDs_[k]);
      shapeIDs_[k] = insertShape(graph_.Root(), k == 0 ? 0 : shapeIDs_[k - 1], order_[k]);
    }
  }
  if (e > d) {
    const size_t k0 = n_ids - q;
    scene::ID prev = k0 == 0 ? 0 : shapeIDs_[k0 - 1];
    const size_t grow = e - d;
    shapeIDs_.ReserveFor(n_ids + grow);
    graph_.ReserveFor(grow);
    for (size_t g = 0; g < grow; ++g) shapeIDs_.Next();
    for (size_t j = n_ids; j-- > k0;) shapeIDs_[j + grow] = shapeIDs_[j];  // suffix to the end
    for (size_t k = k0; k < n_order - q; ++k) {
      const scene::ID id = insertShape(graph_.Root(), prev, order_[k]);
      shapeIDs_[k] = id;
      prev = id;
    }
  } else if (e < d) {
    for (size_t k = p + e; k < p + d; ++k) graph_.Remove(shapeIDs_[k]);
    const size_t gap = d - e;
    for (size_t k = p + e; k + gap < n_ids; ++k) shapeIDs_[k] = shapeIDs_[k + gap];
    shapeIDs_.Truncate(n_ids - gap);
  }
}

// ---- Stamping ----

Builder::instanceState Builder::shapeState(const shapeRef& ref) const {
  uint16_t layer;
  bool has_clip;
  gfx::Rect clip;
  if (ref.run) {
    const keptRun& run = clippedRuns_[static_cast<size_t>(ref.index)];
    return {PlatformLayer(run.layer), run.clipped, run.clipped ? toScene(run.clip) : scene::Rect{}};
  }
  if (ref.shadow) {
    const auto& s = clippedSoft_[static_cast<size_t>(ref.index)];
    layer = s.Layer, has_clip = s.HasClip, clip = s.ClipOf;
  } else if (ref.triangle) {
    const auto& t = clippedPaths_[static_cast<size_t>(ref.index)];
    layer = t.Layer, has_clip = t.HasClip, clip = t.ClipOf;
  } else {
    const auto& r = clipped_[static_cast<size_t>(ref.index)];
    layer = r.Layer, has_clip = r.HasClip, clip = r.ClipOf;
  }
  return {PlatformLayer(layer), has_clip, has_clip ? toScene(clip) : scene::Rect{}};
}

namespace {
bool stampDiffers(const render::Rectangle& in, uint16_t layer, bool clipped, scene::Rect clip) {
  return in.Layer != layer || in.Clipped != clipped || in.Clip.X != clip.X ||
         in.Clip.Y != clip.Y || in.Clip.Width != clip.Width || in.Clip.Height != clip.Height;
}
}  // namespace

Builder::Range Builder::stampState() {
  auto list = renderer_.Rectangles();
  const int len = static_cast<int>(list.size());
  // Each unit's record where the pass placed it (one per unit, an icon's
  // included), under its node's ID.
  bool by_position = list.size() == order_.size() && shapeIDs_.size() == order_.size();
  for (size_t i = 0; by_position && i < list.size(); ++i) {
    by_position = list[i].ID == shapeIDs_[i];
  }
  if (!by_position) return stampBySlot();
  Range range{len, 0};
  for (size_t i = 0; i < list.size(); ++i) {
    const instanceState want = shapeState(order_[i]);
    auto& in = list[i];
    if (stampDiffers(in, want.layer, want.clipped, want.clip)) {
      in.Layer = want.layer, in.Clipped = want.clipped, in.Clip = want.clip;
      range.first = std::min(range.first, static_cast<int>(i));
      range.end = std::max(range.end, static_cast<int>(i) + 1);
    }
  }
  return range;
}

Builder::Range Builder::stampBySlot() {
  for (size_t j = 0; j < shapeIDs_.size() && j < order_.size(); ++j) {
    const auto [slot, ok] = scene::Slot(shapeIDs_[j]);
    if (!ok) continue;
    if (stateBySlot_.size() <= slot) stateBySlot_.resize(size_t{slot} + 1);
    stateBySlot_[slot] = shapeState(order_[j]);
  }
  auto list = renderer_.Rectangles();
  Range range{static_cast<int>(list.size()), 0};
  for (size_t i = 0; i < list.size(); ++i) {
    auto& in = list[i];
    const auto [slot, ok] = scene::Slot(in.ID);
    instanceState want;
    if (ok && slot < stateBySlot_.size()) want = stateBySlot_[slot];
    if (stampDiffers(in, want.layer, want.clipped, want.clip)) {
      in.Layer = want.layer, in.Clipped = want.clipped, in.Clip = want.clip;
      range.first = std::min(range.first, static_cast<int>(i));
      range.end = std::max(range.end, static_cast<int>(i) + 1);
    }
  }
  return range;
}

}  // namespace nodra::framebuild
