// The holes of a page over a busy window: NativeCuts over 5,000 scene
// rectangles (1,000 of them above the page, in 40 clusters) and 1,000 text
// labels above it, beside pixman's union of the same clipped rectangles
// (pixman_region32_union_rect, one rectangle at a time); and the covers of a
// view. Both of ours should allocate nothing once warm.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "nodra/internal/platform/web_place.h"
#include "support/bench/benchalloc.h"

namespace nodra::platform {
namespace {

struct busyWindow {
  NativeView view{1, {40, 60, 1200, 800}, 2, {}};
  std::vector<render::Rectangle> rectangles;
  std::vector<TextLabel> labels;
  // What lies above the view, clipped to it, in whole pixels.
  std::vector<pixman_box32_t> above;

  busyWindow() {
    std::mt19937 rng(5000);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // 40 clusters of drawing over the page: toolbars, badges, popups.
    std::vector<std::pair<int, int>> clusters;
    for (int c = 0; c < 40; ++c) clusters.push_back({pick(0, 1180), pick(0, 840)});
    auto inCluster = [&](int c) {
      auto [cx, cy] = clusters[size_t(c)];
      return gfx::Rect{float(cx + pick(0, 50)), float(cy + pick(0, 30)), float(pick(4, 40)),
                       float(pick(4, 24))};
    };
    for (int i = 0; i < 5000; ++i) {
      render::Rectangle r;
      r.Kind = scene::Kind::RoundedRectangle;
      r.Color = {0.2f, 0.3f, 0.4f, 1};
      gfx::Rect b;
      if (i % 5 == 0) {  // above the view
        b = inCluster(i / 5 % 40);
        r.Layer = 3;
      } else {  // the window's own drawing below it
        b = {float(pick(0, 1260)), float(pick(0, 900)), float(pick(4, 200)), float(pick(4, 60))};
        r.Layer = uint16_t(pick(0, 2));
      }
      r.Bounds = {b.X, b.Y, b.Width, b.Height};
      rectangles.push_back(r);
      if (r.Layer > view.Layer) keep(b);
    }
    for (int i = 0; i < 1000; ++i) {
      TextLabel l;
      gfx::Rect b = inCluster(i % 40);
      l.X = b.X, l.Y = b.Y, l.Width = b.Width, l.Height = b.Height, l.Layer = 4;
      labels.push_back(l);
      keep(b);
    }
    for (int i = 0; i < 8; ++i) view.Covers.push_back(inCluster(i * 5));
  }

  void keep(const gfx::Rect& b) {
    gfx::Rect c = intersectRect(b, view.Bounds);
    if (c.Width <= 0 || c.Height <= 0) return;
    above.push_back({int32_t(c.X), int32_t(c.Y), int32_t(c.X + c.Width), int32_t(c.Y + c.Height)});
  }
};

const busyWindow& window() {
  static const busyWindow* w = new busyWindow();
  return *w;
}

void BM_NativeCuts(benchmark::State& state) {
  const busyWindow& w = window();
  std::vector<gfx::Rect> out;
  NativeCuts(w.view, w.rectangles, w.labels, out);  // warm
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    out.clear();
    NativeCuts(w.view, w.rectangles, w.labels, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["allocs"] = double(support::bench::allocations.load() - before);
  state.counters["holes"] = double(out.size());
  state.counters["above"] = double(w.above.size());
}
BENCHMARK(BM_NativeCuts);

void BM_PixmanUnionOfTheSameRectangles(benchmark::State& state) {
  const busyWindow& w = window();
  size_t boxes = 0;
  for (auto _ : state) {
    pixman_region32_t region;
    pixman_region32_init(&region);
    for (const pixman_box32_t& b : w.above) {
      pixman_region32_union_rect(&region, &region, b.x1, b.y1, uint32_t(b.x2 - b.x1),
                                 uint32_t(b.y2 - b.y1));
    }
    int n = 0;
    benchmark::DoNotOptimize(pixman_region32_rectangles(&region, &n));
    boxes = size_t(n);
    pixman_region32_fini(&region);
  }
  state.counters["boxes"] = double(boxes);
}
BENCHMARK(BM_PixmanUnionOfTheSameRectangles);

void BM_NativeCovers(benchmark::State& state) {
  const busyWindow& w = window();
  std::vector<gfx::Rect> out;
  NativeCovers(w.view, out);
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    out.clear();
    NativeCovers(w.view, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["allocs"] = double(support::bench::allocations.load() - before);
}
BENCHMARK(BM_NativeCovers);

}  // namespace
}  // namespace nodra::platform
