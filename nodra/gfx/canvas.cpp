// Recording of primitives, the layer and clip stacks, device-pixel snapping,
// and the frame's Reset and Trim.
#include "nodra/gfx/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nodra/internal/textmetrics/textmetrics.h"

namespace nodra::gfx {

namespace {

// The elevation table: two shadow steps a level.
struct elevationStep {
  float offsetX, offsetY, blur, spread, alpha;
};
constexpr elevationStep kElevation[4][2] = {
    {{0, 1, 2, 0, 0.05f}, {0, 0, 0, 0, 0}},
    {{0, 1, 3, 0, 0.1f}, {0, 1, 2, -1, 0.1f}},
    {{0, 4, 6, -1, 0.1f}, {0, 2, 4, -2, 0.1f}},
    {{0, 10, 15, -3, 0.1f}, {0, 4, 6, -4, 0.1f}},
};

// floor(t) as a float, exact for every double; without SSE4.1 std::floor is
// a library call, and snapping runs for every recorded box.
[[gnu::always_inline]] inline float floorToFloat(double t) {
  if (!(std::fabs(t) < 4503599627370496.0)) return static_cast<float>(t);  // 2^52: whole already
  double r = static_cast<double>(static_cast<int64_t>(t));
  if (r > t) r -= 1;
  return static_cast<float>(r);
}

// SnapEdge for a scale known to be above 0.
[[gnu::always_inline]] inline float edge(float v, float s) {
  return floorToFloat(static_cast<double>(v) * static_cast<double>(s) + 0.5) / s;
}

// SnapBorderWidth for a width and scale known to be above 0.
[[gnu::always_inline]] inline float border(float w, float s) {
  double n = std::max(static_cast<double>(floorToFloat(static_cast<double>(w) * s + 0.001)), 1.0);
  return static_cast<float>(n) / s;
}

// edge() of four values at once, with the same result bit for bit: the
// products in double, the floor through 32-bit integers when every value fits
// (else one by one), one division of four floats. The values are passed in
// registers: going through memory would stall on store forwarding.
[[gnu::always_inline]] inline void edge4(float a, float b, float c, float d, float s,
                                         float (&out)[4]) {
#if defined(__SSE2__)
  const __m128d scale = _mm_set1_pd(s), half = _mm_set1_pd(0.5), one = _mm_set1_pd(1);
  __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_setr_pd(a, b), scale), half);
  __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_setr_pd(c, d), scale), half);
  const __m128d limit = _mm_set1_pd(2147483647.0);
  const __m128d abs = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  const int fits = _mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(lo, abs), limit)) &
                   _mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(hi, abs), limit));
  if (fits == 3) [[likely]] {
    __m128d tlo = _mm_cvtepi32_pd(_mm_cvttpd_epi32(lo));
    __m128d thi = _mm_cvtepi32_pd(_mm_cvttpd_epi32(hi));
    tlo = _mm_sub_pd(tlo, _mm_and_pd(_mm_cmpgt_pd(tlo, lo), one));
    thi = _mm_sub_pd(thi, _mm_and_pd(_mm_cmpgt_pd(thi, hi), one));
    __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(tlo), _mm_cvtpd_ps(thi));
    _mm_storeu_ps(out, _mm_div_ps(f, _mm_set1_ps(s)));
    return;
  }
#endif
  out[0] = edge(a, s);
  out[1] = edge(b, s);
  out[2] = edge(c, s);
  out[3] = edge(d, s);
}

// Snaps a box at scale s. Per axis: a thin span (thin set and at most 2
// long) like a border; a rounded one by its position and its length (at
// least one device pixel); any other by both its edges, so that boxes that
// share an edge before snapping still share it after.
[[gnu::always_inline]] inline Rect snapWith(Rect b, float radius, bool thin, float s) {
  if (s <= 0 || b.Width <= 0 || b.Height <= 0) return b;
  const bool rounded = radius > 0;
  float e[4];
  edge4(b.X, rounded ? b.Width : b.X + b.Width, b.Y, rounded ? b.Height : b.Y + b.Height, s, e);
  const bool thinX = thin && b.Width <= 2, thinY = thin && b.Height <= 2;
  Rect r;
  r.X = e[0];
  r.Width = thinX ? border(b.Width, s) : rounded ? std::max(e[1], 1 / s) : e[1] - e[0];
  r.Y = e[2];
  r.Height = thinY ? border(b.Height, s) : rounded ? std::max(e[3], 1 / s) : e[3] - e[2];
  return r;
}

}  // namespace

float SnapEdge(float value, float scale) { return scale > 0 ? edge(value, scale) : value; }

float SnapBorderWidth(float width, float scale) {
  if (width <= 0) return 0;
  if (scale <= 0) return width;
  return border(width, scale);
}

Canvas::Canvas() = default;
Canvas::~Canvas() = default;

void Canvas::primitiveLists::swap(primitiveLists& o) noexcept {
  rectangles.swap(o.rectangles);
  triangles.swap(o.triangles);
  shadows.swap(o.shadows);
  images.swap(o.images);
  texts.swap(o.texts);
  runs.swap(o.runs);
  hits.swap(o.hits);
  hoverHints.swap(o.hoverHints);
  hitTexts.swap(o.hitTexts);
  cursorImageAts.swap(o.cursorImageAts);
  nativeViews.swap(o.nativeViews);
}

// ---- stamps ----

uint16_t Canvas::currentLayer() const { return layers_.empty() ? 0 : layers_.back(); }

uint32_t Canvas::nextOrder() { return ++order_; }

size_t Canvas::overlayBase() const {
  return overlayClips_.empty() ? 0 : static_cast<size_t>(overlayClips_.back());
}

void Canvas::clipsChanged() {
  const size_t base = overlayBase();
  clipState_ = clipState{};
  if (base >= clips_.size()) return;
  clipState_.has = true;
  clipState_.clip = clips_[base].Bounds;
  for (size_t i = base + 1; i < clips_.size(); ++i)
    clipState_.clip = intersectCanvasRect(clipState_.clip, clips_[i].Bounds);
  for (size_t i = clips_.size(); i > base; --i) {
    if (clips_[i - 1].Radius > 0) {
      clipState_.rounded = true;
      clipState_.roundedClip = clips_[i - 1];
      break;
    }
  }
}

std::pair<Rect, bool> Canvas::ClipBounds() const {
  auto [has, r] = clipSnapshot();
  return {r, has};
}

// ---- snapping ----

float Canvas::roundToDevice(float v) const { return SnapEdge(v, pixelScale_); }

float Canvas::borderWidth(float w) const { return SnapBorderWidth(w, pixelScale_); }

Rect Canvas::snapRect(Rect bounds, float radius) const {
  return snapWith(bounds, radius, /*thin=*/true, pixelScale_);
}

Rect Canvas::SnapBox(Rect bounds, float radius) const {
  return snapWith(bounds, radius, /*thin=*/false, pixelScale_);
}

Rect Canvas::snapBox(Rect bounds, float radius) const {
  return pixelScale_ > 0 ? SnapBox(bounds, radius) : bounds;
}

// ---- recording ----

// Fill and Rounded run for most of what a frame records: the record is
// written in place, field by field.
[[gnu::always_inline]] inline void Canvas::recordRectangle(Rect bounds, gfx::Color colour,
                                                           float radius) {
  if (clipState_.rounded && appendRectangleRounded(clipState_.roundedClip, bounds, colour, radius))
    return;
  gfx::Rectangle& r = frame_.rectangles.Next();
  r.Bounds = bounds;
  r.Color = colour;
  r.Radius = radius;
  r.Layer = currentLayer();
  r.ClipOf = clipState_.clip;
  r.HasClip = clipState_.has;
  r.Order = nextOrder();
}

void Canvas::appendRectangle(Rect bounds, gfx::Color colour, float radius) {
  recordRectangle(bounds, colour, radius);
}

void Canvas::Fill(Rect bounds, gfx::Color colour) {
  recordRectangle(snapWith(bounds, 0, /*thin=*/true, pixelScale_), colour, 0);
}

void Canvas::Rounded(Rect bounds, float radius, gfx::Color colour) {
  recordRectangle(snapWith(bounds, radius, /*thin=*/true, pixelScale_), colour, radius);
}

void Canvas::Shadow(Rect bounds, float radius, gfx::ShadowStyle style, gfx::Color colour) {
  if (style.Blur <= 0 || colour.Alpha <= 0 || bounds.Width <= 0 || bounds.Height <= 0) return;
  bounds = snapBox(bounds, radius);
  auto [has, clip] = clipSnapshot();
  frame_.shadows.push_back(gfx::Shadow{.Bounds = bounds,
                                       .Radius = radius,
                                       .Color = colour,
                                       .Style = style,
                                       .Layer = currentLayer(),
                                       .ClipOf = clip,
                                       .HasClip = has,
                                       .Order = nextOrder()});
}

void Canvas::ElevateFaded(gfx::ShadowLevel level, Rect bounds, float radius, float fade) {
  auto n = static_cast<uint8_t>(level);
  if (n == 0 || n >= 5 || !(fade > 0)) return;
  float f = std::min(fade, 1.0f);
  for (const elevationStep& step : kElevation[n - 1]) {
    if (step.alpha <= 0) continue;
    Shadow(bounds, radius, {step.offsetX, step.offsetY, step.blur, step.spread},
           {0, 0, 0, f * step.alpha});
  }
}

void Canvas::Elevate(gfx::ShadowLevel level, Rect bounds, float radius) {
  ElevateFaded(level, bounds, radius, 1);
}

void Canvas::RoundedBorder(Rect bounds, float radius, float width, gfx::Color border,
                           gfx::Color fill) {
  if (fill == gfx::Color{}) {
    RoundedOutline(bounds, radius, width, border);
    return;
  }
  if (pixelScale_ > 0) {
    bounds = SnapBox(bounds, radius);
    width = SnapBorderWidth(width, pixelScale_);
  }
  appendRectangle(bounds, border, radius);
  if (bounds.Width > 2 * width && bounds.Height > 2 * width) {
    appendRectangle(
        {bounds.X + width, bounds.Y + width, bounds.Width - 2 * width, bounds.Height - 2 * width},
        fill, std::max(radius - width, 0.0f));
  }
}

void Canvas::DrawBitmapShaded(const gfx::Bitmap& bitmap, Rect source, Rect bounds, float radius,
                              float fade) {
  const int64_t width = bitmap.Width, height = bitmap.Height, stride = bitmap.Stride;
  if (width < 1 || height < 1 || stride < 4 * width || bounds.Width <= 0 || bounds.Height <= 0)
    return;
  // In 64 bits: the product of a large stride and height must not wrap.
  const int64_t needed = 4 * width + stride * (height - 1);
  const int64_t have = bitmap.Pix ? static_cast<int64_t>(bitmap.Pix->size()) : 0;
  if (needed < 0 || have < needed) return;
  float x0 = std::max(source.X, 0.0f);
  float x1 = std::min(source.X + source.Width, static_cast<float>(width));
  float y0 = std::max(source.Y, 0.0f);
  float y1 = std::min(source.Y + source.Height, static_cast<float>(height));
  if (!(x0 < x1) || !(y0 < y1)) return;
  auto [has, clip] = clipSnapshot();
  gfx::Image& image = frame_.images.Next();
  image = gfx::Image{.Bitmap = bitmap,
                     .Source = {x0, y0, x1 - x0, y1 - y0},
                     .Bounds = bounds,
                     .Layer = currentLayer(),
                     .ClipOf = clip,
                     .HasClip = has,
                     .Radius = std::max(radius, 0.0f),
                     .Fade = std::clamp(fade, 0.0f, 1.0f),
                     .Order = nextOrder()};
}

void Canvas::DrawBitmapRegion(const gfx::Bitmap& bitmap, Rect source, Rect bounds) {
  DrawBitmapShaded(bitmap, source, bounds, 0, 0);
}

void Canvas::DrawBitmap(const gfx::Bitmap& bitmap, Rect bounds) {
  DrawBitmapRegion(
      bitmap, {0, 0, static_cast<float>(bitmap.Width), static_cast<float>(bitmap.Height)}, bounds);
}

void Canvas::NativeView(gfx::NativeViewID id, Rect bounds) {
  if (id == 0 || bounds.Width <= 0 || bounds.Height <= 0) return;
  auto [has, clip] = clipSnapshot();
  frame_.nativeViews.push_back(gfx::NativeView{
      .ID = id, .Bounds = bounds, .Layer = currentLayer(), .ClipOf = clip, .HasClip = has});
}

void Canvas::AppendTriangle(const gfx::Triangle& triangle) {
  uint32_t order = nextOrder();
  if (!visible(triangle)) return;
  auto [has, clip] = clipSnapshot();
  gfx::Triangle& t = frame_.triangles.Next();
  t = triangle;
  t.Layer = currentLayer();
  t.ClipOf = clip;
  t.HasClip = has;
  t.Order = order;
}

// ---- stacks ----

void Canvas::PushLayer(uint16_t layer) { layers_.push_back(layer); }

void Canvas::PopLayer() {
  if (!layers_.empty()) layers_.pop_back();
}

void Canvas::Clip(Rect rect) {
  clips_.push_back(gfx::Clip{rect, 0});
  clipsChanged();
}

void Canvas::ClipRounded(Rect rect, float radius) {
  clips_.push_back(gfx::Clip{rect, std::max(radius, 0.0f)});
  clipsChanged();
}

void Canvas::Unclip() {
  // An open overlay keeps its own clip.
  size_t floor = overlayClips_.empty() ? 0 : overlayBase() + 1;
  if (clips_.size() > floor) {
    clips_.pop_back();
    clipsChanged();
  }
}

void Canvas::PushOverlayClip(Rect rect) {
  overlayClips_.push_back(static_cast<int64_t>(clips_.size()));
  clips_.push_back(gfx::Clip{rect, 0});
  clipsChanged();
}

void Canvas::PopOverlayClip() {
  if (overlayClips_.empty()) return;
  clips_.resize(std::min(clips_.size(), overlayBase()));
  overlayClips_.pop_back();
  clipsChanged();
}

// ---- setters ----

void Canvas::SetPixelScale(float scale) { pixelScale_ = scale; }

float Canvas::PixelScale() const { return pixelScale_ > 0 ? pixelScale_ : 2; }

void Canvas::SetTree(std::shared_ptr<gfx::Tree> tree) {
  if (tree) tree_ = std::move(tree);
}

const std::shared_ptr<gfx::Tree>& Canvas::Tree() {
  if (!tree_) tree_ = std::make_shared<gfx::Tree>();
  return tree_;
}

void Canvas::SetScroll(float x, float y) {
  scrollX_ = x;
  scrollY_ = y;
}

void Canvas::SetTitlebarInsets(float leading, float trailing) {
  titlebarLeading_ = leading;
  titlebarTrailing_ = trailing;
}

void Canvas::SetTitlebarHeight(float height) { titlebarHeight_ = height; }

// ---- frame ----

void Canvas::Reset() {
  // afterPaint is dropped here (interaction).
  afterPaint_.clear();

  // The frame ending here starts a run of equal text lists unless it
  // matched the one before it.
  if (textTrack_.differs || frame_.texts.size() != textTrack_.was) {
    textTrack_.since = previous_.epoch;
  }
  textTrack_.was = frame_.texts.size();
  textTrack_.differs = !textTrack_.plain;
  textTrack_.plain = true;
  rotate();

  frame_.rectangles.clear();
  frame_.triangles.clear();
  frame_.shadows.clear();
  frame_.images.clear();
  frame_.nativeViews.clear();
  frame_.texts.clear();
  frame_.runs.clear();
  frame_.hits.clear();
  frame_.hoverHints.clear();
  frame_.hitTexts.clear();
  frame_.cursorImageAts.clear();
  hoverHintOwner_ = gfx::Scope{};
  hoverHintSide_ = 0;
  regionHintID_ = {};
  regionHint_ = {};
  regionHintFrom_ = 0;
  hasCursorImageAt_ = false;

  clips_.clear();
  overlayClips_.clear();
  clipsChanged();
  focusScopes_.clear();
  layers_.clear();
  order_ = 0;

  // Scratch lists emptied here, in this order:
  pathPoints_.clear();
  contourEnds_.clear();
  contourClosed_.clear();
  iconPartCenters_.clear();
  iconContours_.clear();
  trimPoints_.clear();
  trimCommands_.clear();
  iconTrimTriangles_.clear();
  clearMarkers();
  hitMotions_.clear();
  stateReads_.clear();
  restReads_.clear();
  iconRuns_.clear();
  iconRunTriangles_ = 0;

  // Focus and interaction state reset here (interaction).
  resetInteraction();
}

void Canvas::releaseTail() {
  auto release = [](auto& list, int64_t& mark) {
    const auto len = static_cast<int64_t>(list.size());
    if (len < mark && mark <= static_cast<int64_t>(list.capacity()))
      list.Release(static_cast<size_t>(len), static_cast<size_t>(mark));
    mark = len;
  };
  release(frame_.images, tails_.images);
  release(frame_.texts, tails_.texts);
  // The hit slots given up only let go of their shared records: they count
  // as changed from here on, and a hit recorded into one is compared with
  // what the slot holds part by part (commitRegion), so nothing else of
  // theirs needs emptying.
  const size_t hits = frame_.hits.size();
  if (tails_.hits > static_cast<int64_t>(hits)) {
    markHits(hits, static_cast<size_t>(tails_.hits));
    const size_t to = std::min(static_cast<size_t>(tails_.hits), frame_.hits.Slots());
    for (size_t i = hits; i < to; ++i) {
      gfx::Hit& h = frame_.hits[i];
      if (h.CursorImage) h.CursorImage.reset();
      if (h.TextSelection) h.TextSelection.reset();
    }
  }
  tails_.hits = static_cast<int64_t>(hits);
  release(frame_.hitTexts, tails_.hitTexts);
  release(frame_.nativeViews, tails_.nativeViews);
  release(frame_.hoverHints, tails_.hoverHints);
  release(frame_.cursorImageAts, tails_.cursorImageAts);
}

void Canvas::trimCapacity() {
  frame_.rectangles.Shrink();
  frame_.triangles.Shrink();
  frame_.shadows.Shrink();
  frame_.images.Shrink();
  frame_.nativeViews.Shrink();
  frame_.texts.Shrink();
  frame_.runs.Shrink();
  const size_t hitSlots = frame_.hits.capacity();
  frame_.hits.Shrink();
  if (frame_.hits.capacity() != hitSlots) {
    markHitsFrom(frame_.hits.size());
    // The part bits of slots dropped with the old storage go with them.
    hitParts_.resize(std::min(hitParts_.size(), frame_.hits.Slots()));
    hitParts_.shrink_to_fit();
  }
  frame_.hoverHints.Shrink();
  frame_.hitTexts.Shrink();
  frame_.cursorImageAts.Shrink();
  ShrinkVector(clips_);
  ShrinkVector(overlayClips_);
  ShrinkVector(focusScopes_);
  // interaction: focusReturns
  ShrinkVector(focusReturns_);
  ShrinkVector(layers_);
  ShrinkVector(pathPoints_);
  ShrinkVector(contourEnds_);
  ShrinkVector(contourClosed_);
  ShrinkVector(iconPartCenters_);
  ShrinkVector(iconContours_);
  ShrinkVector(trimPoints_);
  ShrinkVector(trimCommands_);
  ShrinkVector(iconTrimTriangles_);
  ShrinkVector(pathBuilder_.commands());
  ShrinkVector(gradientSource_);
  ShrinkVector(fillPoints_);
  ShrinkVector(strokeSideA_);
  ShrinkVector(strokeSideB_);
  ShrinkVector(strokeRing_);
  ShrinkVector(strokeRunsA_);
  ShrinkVector(strokeRunsB_);
  ShrinkVector(ringPoints_);
  ShrinkVector(poseShapes_);
  ShrinkVector(posePoints_);
  ShrinkVector(poseMerge_);
  ShrinkVector(ringEnds_);
  ShrinkVector(parentScratch_);
  ShrinkVector(consumedScratch_);
  ShrinkVector(areasScratch_);
  ShrinkVector(edgeDir_);
  ShrinkVector(edgeNormal_);
  // text: spans
  ShrinkVector(spans_);
  // paths: the five lists of earcut
  ShrinkVector(earcut_.points);
  ShrinkVector(earcut_.ends);
  ShrinkVector(earcut_.nodes);
  ShrinkVector(earcut_.triangles);
  ShrinkVector(earcut_.holes);
  ShrinkVector(hitMotions_);
  ShrinkVector(open_);
}

void Canvas::Trim() {
  if (previous_.keep) trimPrevious();
  releaseTail();
  trimCapacity();
}

}  // namespace nodra::gfx
