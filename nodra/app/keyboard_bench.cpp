// Keyboard dispatch on a page of 500 focusable buttons (a 20 x 25 grid of
// hit regions): each iteration presses and releases Tab through the key
// handler, which nobody handles, so the router moves the focus and the
// window repaints with its focus synchronisation and publication.
//
//   TabPressRelease  one Tab press (focus moves, repaint) and its release
//   PaintOnly        the page's paint callback alone (with the canvas's frame
//                    brackets), so that the dispatch cost without it is
//                    TabPressRelease - paints/iter x PaintOnly
//
// Allocations are counted over the measured iterations after warm-up.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "nodra/app/bench_window_testutil.h"
#include "nodra/app/painter_internal.h"
#include "support/bench/benchalloc.h"

namespace {

using nodra::app::Painter;
using nodra::gfx::Canvas;
using nodra::gfx::Rect;
using support::bench::allocations;

constexpr int kKeyButtons = 500;
constexpr int kKeyColumns = 20;
constexpr float kKeyCellW = 48, kKeyCellH = 24;

const std::vector<Rect>& boxes() {
  static const std::vector<Rect> b = [] {
    std::vector<Rect> out;
    for (int i = 0; i < kKeyButtons; ++i) {
      out.push_back({float(i % kKeyColumns) * kKeyCellW + 2, float(i / kKeyColumns) * kKeyCellH + 2,
                     kKeyCellW - 4, kKeyCellH - 4});
    }
    return out;
  }();
  return b;
}

long g_paints = 0;  // paint passes run

void PaintButtonGrid(Canvas& c, nodra::gfx::Size) {
  ++g_paints;
  const nodra::gfx::Scope scope{11};
  const nodra::gfx::HitOptions options;
  const std::vector<Rect>& b = boxes();
  for (int i = 0; i < kKeyButtons; ++i) c.HitWithOptions(scope.At(i), b[i], "button", options);
}

// The benchmark's window over the page.
struct KeysWindow : nodra::app::BenchWindow {
  KeysWindow()
      : BenchWindow(int64_t(kKeyColumns * kKeyCellW),
                    int64_t(kKeyButtons / kKeyColumns * kKeyCellH), PaintButtonGrid) {}
};

void ReportKeys(benchmark::State& state, long before) {
  state.counters["allocs/iter"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}

void TabPressRelease(benchmark::State& state) {
  KeysWindow w;
  nodra::platform::KeyEvent press;
  press.Key = nodra::gfx::Key::kTab;
  press.Code = 15;
  nodra::platform::KeyEvent release = press;
  release.Release = true;
  for (int i = 0; i < 2 * kKeyButtons; ++i) {
    (void)w.painter->key(press);
    (void)w.painter->key(release);
  }
  const long before = allocations.load();
  const long paints = g_paints;
  for (auto _ : state) {
    auto f = w.painter->key(press);
    benchmark::DoNotOptimize(f);
    auto g = w.painter->key(release);
    benchmark::DoNotOptimize(g);
  }
  ReportKeys(state, before);
  state.counters["paints/iter"] =
      static_cast<double>(g_paints - paints) / static_cast<double>(state.iterations());
}

void PaintOnly(benchmark::State& state) {
  Canvas c;
  for (int i = 0; i < 3; ++i) {
    c.Reset();
    c.BeginFrame();
    PaintButtonGrid(c, {});
    c.EndFrame();
  }
  const long before = allocations.load();
  for (auto _ : state) {
    c.Reset();
    c.BeginFrame();
    PaintButtonGrid(c, {});
    c.EndFrame();
    benchmark::DoNotOptimize(c.Hits().data());
  }
  ReportKeys(state, before);
}

BENCHMARK(TabPressRelease)->Iterations(100000)->Unit(benchmark::kNanosecond);
BENCHMARK(PaintOnly)->Unit(benchmark::kNanosecond);

}  // namespace
