/*
 * Cuts an ordered list of records into draw batches, and turns a clip rectangle into whole target
 * pixels. Both GroupBatches overloads share one template, which first finds runs of neighbours
 * with equal layer and clip, then puts the runs in layer order. A batch holds an index and a count
 * into the caller's list, so it is meaningful only while that list keeps its order.
 */
#include <algorithm>
#include <cmath>

#include "nodra/internal/render/store.h"

namespace nodra::render {
namespace {

template <class R>
bool sameBatch(const R& a, const R& b) {
  // An unclipped record's clip is ignored. A NaN in a clip makes it unequal even to itself, so
  // such a record stays a batch of its own.
  return a.Layer == b.Layer && a.Clipped == b.Clipped && (!a.Clipped || a.Clip == b.Clip);
}

bool lowerLayer(const Batch& a, const Batch& b) { return a.Layer < b.Layer; }

// floor(edge * scale + 0.5): the product in single precision, the rest in
// double.
double nearestPixel(float edge, float scale) {
  float product = edge * scale;
  return std::floor(static_cast<double>(product) + 0.5);
}

// Bounding the value while it is still a double keeps infinite and huge edges away from the
// integer conversion.
int clampToTarget(double v, int size) {
  return static_cast<int>(std::max(0.0, std::min(v, static_cast<double>(size))));
}

template <class R>
std::vector<Batch>& groupBatches(std::vector<Batch>& destination, std::span<const R> rectangles) {
  destination.clear();
  const size_t n = rectangles.size();
  for (size_t first = 0; first < n;) {
    const R& r = rectangles[first];
    size_t end = first + 1;
    while (end < n && sameBatch(r, rectangles[end])) ++end;
    destination.push_back(Batch{r.Layer, r.Clipped, r.Clipped ? r.Clip : scene::Rect{},
                                static_cast<int>(first), static_cast<int>(end - first)});
    first = end;
  }
  if (std::is_sorted(destination.begin(), destination.end(), lowerLayer)) return destination;

  // A stable bottom-up merge sort that uses the destination's own storage past
  // its length as the buffer (std::stable_sort would allocate one per call).
  const size_t k = destination.size();
  // This may reallocate, so the pointers are taken after it.
  destination.resize(2 * k);
  Batch* from = destination.data();
  Batch* to = destination.data() + k;
  for (size_t width = 1; width < k; width *= 2) {
    for (size_t lo = 0; lo < k; lo += 2 * width) {
      size_t mid = std::min(lo + width, k);
      size_t hi = std::min(lo + 2 * width, k);
      // On equal layers the left range goes first, which keeps list order. Layers 2,1,2,1 become
      // 1,2,1,2, then 1,1,2,2.
      std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, lowerLayer);
    }
    std::swap(from, to);
  }
  // After an odd number of rounds the result lies in the upper half, which the resize drops.
  if (from != destination.data()) std::copy(from, from + k, destination.data());
  destination.resize(k);
  return destination;
}

}  // namespace

std::vector<Batch>& GroupBatches(std::vector<Batch>& destination,
                                 std::span<const Rectangle> rectangles) {
  return groupBatches(destination, rectangles);
}

std::vector<Batch>& GroupBatches(std::vector<Batch>& destination, std::span<const BatchKey> keys) {
  return groupBatches(destination, keys);
}

Scissor ScissorOf(int width, int height, scene::Rect clip, float scale) {
  float right = clip.X + clip.Width;
  float bottom = clip.Y + clip.Height;
  double l = nearestPixel(clip.X, scale);
  double t = nearestPixel(clip.Y, scale);
  double r = nearestPixel(right, scale);
  double b = nearestPixel(bottom, scale);
  // A NaN edge names no pixel; converting it to an integer is undefined.
  if (std::isnan(l) || std::isnan(t) || std::isnan(r) || std::isnan(b)) return Scissor{};
  Scissor s;
  s.Left = clampToTarget(l, width);
  s.Right = clampToTarget(r, width);
  s.Top = clampToTarget(t, height);
  s.Bottom = clampToTarget(b, height);
  // A clip beyond the target collapses: edges 200 and 210 on a width of 100 both become 100, so Ok
  // is false.
  s.Ok = s.Right > s.Left && s.Bottom > s.Top;
  return s;
}

}  // namespace nodra::render
