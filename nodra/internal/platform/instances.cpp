// Instance packing, the CPU copy of the instance array and the instance
// buffer's growth rule (renderer.h).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "nodra/internal/platform/renderer.h"

namespace nodra::platform {
namespace {

Float4 colorVector(const scene::Color& c) { return {c.Red, c.Green, c.Blue, c.Alpha}; }

bool validUpdate(const render::Update& u, int64_t n) {
  return u.First >= 0 && u.Count >= 0 && u.First <= n && n - u.First >= u.Count;
}

// Resizes to n keeping the contents; storage of exactly n when it must grow.
template <class T>
void growTo(std::vector<T>& v, size_t n) {
  if (v.capacity() < n) v.reserve(n);
  v.resize(n);
}

// Resizes to n without keeping the contents; storage of exactly n when it
// must grow.
template <class T>
void rebuildTo(std::vector<T>& v, size_t n) {
  if (v.capacity() < n) {
    std::vector<T>().swap(v);
    v.reserve(n);
  }
  v.resize(n);
}

// Layer, clipped flag and clip alike, the clip compared bit for bit (a NaN
// clip that stays NaN groups as before).
bool sameClip(const render::BatchKey& a, const render::Rectangle& b) {
  return a.Layer == b.Layer && a.Clipped == b.Clipped &&
         std::memcmp(&a.Clip, &b.Clip, sizeof(a.Clip)) == 0;
}

}  // namespace

PackedTriangle PackTriangleCoverage(const render::Rectangle& rect) {
  PackedTriangle p;
  uint32_t edges = rect.EdgeMask & kPackedEdgeBits;
  auto [coverage, has_coverage] = rect.StrokeCoverage();
  if (has_coverage) {
    const auto& q = coverage.Points;
    p.First = {q[0].X, q[0].Y, q[1].X, q[1].Y};
    p.Second = {q[2].X, q[2].Y, float(coverage.EdgeMask), 0};
    p.Mode = float(((edges | kCoverageModeBit) + 1) % 256);
  } else {
    auto colors = rect.VertexColors();
    p.First = colorVector(colors[1]);
    p.Second = colorVector(colors[2]);
    p.Mode = float((edges + 1) % 256);
  }
  return p;
}

RectangleInstance makeRectangleInstance(const render::Rectangle& rect) {
  RectangleInstance r;
  r.Bounds = {rect.Bounds.X, rect.Bounds.Y, rect.Bounds.Width, rect.Bounds.Height};
  r.Color = colorVector(rect.Color);
  r.Style = {rect.Radius, 0, 0, 0};
  if (rect.Kind == scene::Kind::Triangle) {
    const auto& p = rect.Points;
    PackedTriangle packed = PackTriangleCoverage(rect);
    r.Bounds = {p[0].X, p[0].Y, p[1].X, p[1].Y};
    r.Style = {p[2].X, float(rect.Layer), p[2].Y, packed.Mode};
    r.Shade1 = packed.First;
    r.Shade2 = packed.Second;
  } else if (rect.Kind == scene::Kind::Shadow && rect.Shadow.Blur > 0) {  // NaN: not above 0
    r.Style.Z = rect.Shadow.Blur;
    r.Shade1 = {rect.Shadow.OffsetX, rect.Shadow.OffsetY, rect.Shadow.Spread, 0};
  }
  return r;
}

support::Result<InstanceRange> RendererRectangles::storeRectangles(const Frame& frame) {
  const render::Update& u = frame.Update;
  const std::span<const render::Rectangle> records = frame.Rectangles;
  const int64_t n = int64_t(records.size());
  const int64_t l = firstInstance.empty() ? 0 : int64_t(firstInstance.size()) - 1;
  if (!validUpdate(u, n)) return support::Err(std::string(kInvalidRectangleUpdate));
  if (!u.Rebuild && l < n && (u.First > l || u.Count != n - u.First)) {
    return support::Err(std::string(kGrewOutsideSuffix));
  }
  if (!u.Rebuild && n < l && (!u.Shrink || u.Count != n - u.First)) {
    return support::Err(std::string(kShrankOutsideSuffix));
  }
  // The records [from, to) are rewritten. Their instances take the place of
  // the old ones when they are as many; otherwise (and when the record count
  // changed) every instance from the first of the range on is laid out anew.
  const size_t from = u.Rebuild ? 0 : size_t(u.First);
  const size_t to = u.Rebuild ? size_t(n) : size_t(u.First) + size_t(u.Count);
  bool relayout = u.Rebuild || n != l || firstInstance.empty();
  if (!relayout) {
    size_t made = 0;
    for (size_t r = from; r < to; ++r) made += render::InstanceCount(records[r]);
    relayout = made != size_t(firstInstance[to] - firstInstance[from]);
  }
  // The first instance of the range.
  const size_t first = u.Rebuild || firstInstance.empty() ? 0 : size_t(firstInstance[from]);
  const size_t old_total = instances.size();
  size_t total = old_total;
  if (relayout) {
    total = first;
    for (size_t r = from; r < size_t(n); ++r) total += render::InstanceCount(records[r]);
    if (u.Rebuild) {
      rebuildTo(instances, total);
      rebuildTo(rectangleClips, total);
      rebuildTo(firstInstance, size_t(n) + 1);
    } else {
      growTo(instances, total);
      growTo(rectangleClips, total);
      growTo(firstInstance, size_t(n) + 1);
    }
  }
  // The batches depend only on the clip records: when none of them changed
  // (a colour or geometry change in place), the old batches stand.
  bool regroup = u.Rebuild || total != old_total;
  size_t at = first;
  const auto put = [&](const render::Rectangle& rect) {
    instances[at] = makeRectangleInstance(rect);
    render::BatchKey& clip = rectangleClips[at];
    if (!regroup && !sameClip(clip, rect)) regroup = true;
    clip.Layer = rect.Layer;
    clip.Clipped = rect.Clipped;
    clip.Clip = rect.Clip;
    ++at;
  };
  const size_t end = relayout ? size_t(n) : to;
  for (size_t r = from; r < end; ++r) {
    if (relayout) firstInstance[r] = uint32_t(at);
    render::ForEachInstance(records[r], put);
  }
  if (relayout) {
    firstInstance[size_t(n)] = uint32_t(at);
    instances.resize(total);
    rectangleClips.resize(total);
    firstInstance.resize(size_t(n) + 1);
  }
  if (regroup) render::GroupBatches(rectangleBatches, rectangleClips);
  return InstanceRange{int(first), int(at - first)};
}

support::Result<FramePlan> RendererRectangles::planFrame(const Frame& frame, int64_t capacity) {
  FramePlan plan;
  plan.Labels = frame.TextLabels != nullptr;
  if (frame.Update.Empty()) return plan;
  ASSIGN_OR_RETURN(plan.Upload, storeRectangles(frame));
  plan.Rectangles = true;
  const int64_t length = int64_t(instances.size());
  if (capacity < length) {
    plan.GrowTo = nextInstanceCapacity(capacity, length);
    plan.Upload = {0, int(length)};
  }
  return plan;
}

void RendererRectangles::Reset() {
  std::vector<RectangleInstance>().swap(instances);
  std::vector<render::BatchKey>().swap(rectangleClips);
  std::vector<uint32_t>().swap(firstInstance);
  std::vector<render::Batch>().swap(rectangleBatches);
}

int64_t nextInstanceCapacity(int64_t capacity, int64_t length) {
  if (length > kMaxInstances) return length;
  return std::min(std::max(capacity * 2, length), kMaxInstances);
}

}  // namespace nodra::platform
