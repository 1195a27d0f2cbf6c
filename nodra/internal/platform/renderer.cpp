// The draw list, scissors and buffer sizes of the renderer (renderer.h).
#include "nodra/internal/platform/renderer.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace nodra::platform {
namespace {

// Adds the label at this position of the order, growing the last entry when it holds labels of the
// same layer ending just before it. A rectangle entry in between starts a new run, which keeps the
// paint order.
void emitLabel(std::vector<CompositingBatch>& out, uint16_t layer, int position) {
  if (!out.empty()) {
    CompositingBatch& last = out.back();
    if (last.Kind == CompositingKind::kLabels && last.Layer == layer &&
        last.First + last.Count == position) {
      ++last.Count;
      return;
    }
  }
  out.push_back({CompositingKind::kLabels, layer, false, {}, position, 1});
}

// Clamps an edge in pixels to [0, limit]; the edge is not NaN.
int clampEdge(float v, int limit) {
  if (!(v > 0)) return 0;
  // Compared as floats before the cast, because converting an infinite or too large value to int
  // is undefined.
  if (v >= float(limit)) return limit;
  return int(v);
}

}  // namespace

std::vector<CompositingBatch>& groupCompositingLayers(std::span<const render::Batch> batches,
                                                      std::span<const LabelPlacement> labels,
                                                      std::span<const int> order,
                                                      std::vector<CompositingBatch>& storage) {
  storage.clear();
  auto labelAt = [&](size_t position) -> const LabelPlacement& {
    return labels[size_t(order[position])];
  };
  size_t bi = 0, li = 0;
  const size_t nb = batches.size(), nl = order.size();
  while (bi < nb || li < nl) {
    // Starts above every 16-bit layer, so the minimum below is the lowest layer still waiting in
    // either list.
    uint32_t layer = UINT32_MAX;
    if (bi < nb) layer = batches[bi].Layer;
    if (li < nl) layer = std::min<uint32_t>(layer, labelAt(li).Layer);
    size_t bend = bi, lend = li;
    while (bend < nb && batches[bend].Layer == layer) ++bend;
    while (lend < nl && labelAt(lend).Layer == layer) ++lend;
    // The first instance of the current batch not yet emitted; it moves inside a batch when a
    // label splits it.
    int64_t b = bi < bend ? batches[bi].First : 0;
    while (bi < bend || li < lend) {
      // A label is due once b reaches its ShapesBefore, or when the layer has no batches left.
      if (li < lend && (bi == bend || b >= int64_t(labelAt(li).ShapesBefore))) {
        emitLabel(storage, uint16_t(layer), int(li));
        ++li;
        continue;
      }
      const render::Batch& batch = batches[bi];
      const int64_t end = int64_t(batch.First) + batch.Count;
      int64_t stop = end;
      // Cuts the batch where the next label belongs. With instances 0 to 9 and a label with
      // ShapesBefore 4, this emits 0 to 3, then the label, then 4 to 9.
      if (li < lend) stop = std::min<int64_t>(end, labelAt(li).ShapesBefore);
      // False only for a batch without instances, which adds no entry.
      if (stop > b) {
        storage.push_back({CompositingKind::kRectangles, batch.Layer, batch.Clipped, batch.Clip,
                           int(b), int(stop - b)});
      }
      if (stop >= end) {
        ++bi;
        if (bi < bend) b = batches[bi].First;
      } else {
        b = stop;
      }
    }
  }
  return storage;
}

render::Scissor rectangleScissor(const CompositingBatch& batch, int width, int height,
                                 float scale) {
  if (!batch.Clipped) return {0, 0, width, height, width > 0 && height > 0};
  return render::ScissorOf(width, height, batch.Clip, scale);
}

render::Scissor labelScissor(int width, int height, float scale, bool clipped,
                             const gfx::Rect& clip) {
  if (!clipped) return {0, 0, width, height, width > 0 && height > 0};
  float left = std::floor(clip.X * scale);
  float top = std::floor(clip.Y * scale);
  float right = std::ceil((clip.X + clip.Width) * scale);
  float bottom = std::ceil((clip.Y + clip.Height) * scale);
  // A NaN edge names no pixel; converting it to an integer is undefined.
  if (std::isnan(left) || std::isnan(top) || std::isnan(right) || std::isnan(bottom)) return {};
  render::Scissor s;
  s.Left = clampEdge(left, width);
  s.Top = clampEdge(top, height);
  s.Right = clampEdge(right, width);
  s.Bottom = clampEdge(bottom, height);
  // A clip wholly outside the target has both edges clamped to the same bound, so it ends up empty
  // here.
  s.Ok = s.Left < s.Right && s.Top < s.Bottom;
  return s;
}

BufferPlan planBuffers(bool has_target, int buffer_width, int buffer_height, int width, int height,
                       bool headroom) {
  if (headroom) {
    // A client that shrinks during the resize keeps the larger buffer.
    if (has_target && buffer_width >= width && buffer_height >= height) {
      return {false, buffer_width, buffer_height};
    }
    // Rounds in 64 bits so that adding 63 cannot overflow. Both dimensions are computed afresh
    // from the client: a 1024 x 1024 buffer with a 1100 x 500 client becomes 1152 x 512.
    auto up = [](int v) { return int(std::min<int64_t>((int64_t(v) + 63) / 64 * 64, INT_MAX)); };
    return {true, up(width), up(height)};
  }
  if (has_target && buffer_width == width && buffer_height == height) {
    return {false, buffer_width, buffer_height};
  }
  return {true, width, height};
}

std::array<float, 4> clearValues(const Color& color, bool composited) {
  const auto alpha = float(color.Alpha);
  // Alpha itself is returned unscaled in both cases.
  const float k = composited ? alpha : 1.0f;
  return {float(color.Red) * k, float(color.Green) * k, float(color.Blue) * k, alpha};
}

}  // namespace nodra::platform
