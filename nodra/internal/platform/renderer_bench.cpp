// The renderer's CPU work per frame, on 100,000 rectangles in about 2,000 runs
// over three layers and clips: batching (GroupBatches, then the draw list)
// against a stable sort of every instance by layer, a 100-rectangle colour
// change and a rebuild of all. Reports allocations and bytes uploaded per
// frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "nodra/internal/platform/renderer.h"
#include "nodra/internal/platform/renderer_testutil.h"
#include "support/bench/benchalloc.h"

namespace nodra::platform {
namespace {

constexpr int kRectangles = 100'000;
constexpr int kRun = 50;  // 2,000 runs

std::vector<render::Rectangle> scene() {
  std::vector<render::Rectangle> out(kRectangles);
  for (int i = 0; i < kRectangles; ++i) {
    int run = i / kRun;
    render::Rectangle& r = out[size_t(i)];
    r.Kind = i % 9 == 4 ? scene::Kind::Shadow : scene::Kind::RoundedRectangle;
    r.Bounds = {float(i % 300), float(i % 200), 20, 10};
    r.Color = {0.5f, 0.25f, float(i % 7) / 7, 1};
    r.Radius = float(i % 4);
    r.Shadow = {1, 1, 3, 0};
    r.Layer = uint16_t(run % 3);
    r.Clipped = run % 4 == 1;
    if (r.Clipped) r.Clip = {float(run % 10) * 10, 0, 200, 100};
  }
  return out;
}

void BM_Batching(benchmark::State& state) {
  auto rects = scene();
  RendererRectangles store;
  (void)store.storeRectangles(FrameOf(rects, {0, kRectangles, true, false}));
  std::vector<CompositingBatch> list;
  groupCompositingLayers(store.rectangleBatches, {}, {}, list);  // warm-up
  long allocs = 0;
  for (auto _ : state) {
    long before = support::bench::allocations.load();
    render::GroupBatches(store.rectangleBatches, store.rectangleClips);
    groupCompositingLayers(store.rectangleBatches, {}, {}, list);
    allocs += support::bench::allocations.load() - before;
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["batches"] = double(store.rectangleBatches.size());
  state.counters["allocs/frame"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_Batching)->Unit(benchmark::kMicrosecond);

// The peer: a stable sort of every instance by layer, as a scene that orders
// per primitive does it each frame.
void BM_StableSortByLayer(benchmark::State& state) {
  auto rects = scene();
  std::vector<int> order(kRectangles);
  for (auto _ : state) {
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return rects[size_t(a)].Layer < rects[size_t(b)].Layer; });
    benchmark::DoNotOptimize(order.data());
  }
}
BENCHMARK(BM_StableSortByLayer)->Unit(benchmark::kMicrosecond);

// What frame application does on the CPU: store the changed range, regroup
// the batches, plan the upload, rebuild the draw list.
void applyFrame(benchmark::State& state, bool rebuild) {
  auto rects = scene();
  RendererRectangles store;
  std::vector<CompositingBatch> list;
  (void)store.storeRectangles(FrameOf(rects, {0, kRectangles, true, false}));
  groupCompositingLayers(store.rectangleBatches, {}, {}, list);
  render::Update u = rebuild ? render::Update{0, kRectangles, true, false}
                             : render::Update{50'000, 100, false, false};
  long allocs = 0;
  int64_t bytes = 0;
  float shade = 0;
  for (auto _ : state) {
    // The producer's 100 colour changes (a rebuild converts every record
    // whatever changed, so the scene stays as it is).
    shade = shade > 0.5f ? 0 : shade + 0.01f;
    if (!rebuild) {
      for (int i = u.First; i < u.First + u.Count; ++i) rects[size_t(i)].Color.Red = shade;
    }
    long before = support::bench::allocations.load();
    auto plan = store.planFrame(FrameOf(rects, u), kRectangles);
    if (plan->Regroup()) groupCompositingLayers(store.rectangleBatches, {}, {}, list);
    allocs += support::bench::allocations.load() - before;
    bytes += int64_t(plan->Upload.Count) * kInstanceBytes;
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["allocs/frame"] = double(allocs) / double(state.iterations());
  state.counters["bytes uploaded/frame"] = double(bytes) / double(state.iterations());
}
void BM_ApplyColourChange100(benchmark::State& state) { applyFrame(state, false); }
void BM_ApplyRebuildAll(benchmark::State& state) { applyFrame(state, true); }
BENCHMARK(BM_ApplyColourChange100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyRebuildAll)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nodra::platform
