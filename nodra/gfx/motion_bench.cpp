// Animate over 10 000 slots per frame (half of them in flight), asked for in a
// stable order (the cursor finds each slot at once) and in an order reversed
// every frame (each lookup searches), and HoverHintAt over a frame of 2 000
// hits and 200 hints. "ns_per_call" is the time of one Animate or one
// HoverHintAt; "allocs_per_frame" counts allocations after warm-up.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "nodra/gfx/canvas.h"
#include "support/bench/benchalloc.h"

namespace nodra::gfx {
namespace {

constexpr int kSlots = 10'000;
constexpr int64_t kFrame = 16'000'000;  // 16 ms

// A tween so long that a retargeted slot stays in flight for the whole run.
const Motion kLong{int64_t{1} << 50, Easing::kEaseStandard};

void PaintFrame(Canvas& canvas, int64_t& clock, bool reversed, bool flip, float& sink) {
  clock += kFrame;
  canvas.BeginFrame();
  for (int k = 0; k < kSlots; ++k) {
    const int i = reversed && flip ? kSlots - 1 - k : k;
    // Odd slots were sent to 1 after their first frame: in flight.
    const float target = (i % 2 == 1 && clock > kFrame) ? 1.0f : 0.0f;
    sink += canvas.Animate(ID{Scope{2}, Index(i)}, 0, target, kLong);
  }
  canvas.EndFrame();
}

void AnimateSlots(benchmark::State& state, bool reversed) {
  Canvas canvas;
  int64_t clock = 0;
  canvas.SetClock([&clock] { return clock; });
  float sink = 0;
  bool flip = false;
  for (int warm = 0; warm < 3; ++warm) PaintFrame(canvas, clock, reversed, flip = !flip, sink);
  const long before = support::bench::allocations.load();
  int64_t frames = 0;
  for (auto _ : state) {
    PaintFrame(canvas, clock, reversed, flip = !flip, sink);
    ++frames;
  }
  benchmark::DoNotOptimize(sink);
  state.counters["allocs_per_frame"] =
      static_cast<double>(support::bench::allocations.load() - before) /
      static_cast<double>(frames);
  state.counters["ns_per_call"] =
      benchmark::Counter(static_cast<double>(frames) * kSlots,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["in_flight"] = canvas.NextFrame().second ? 1 : 0;
  state.SetItemsProcessed(frames * kSlots);
}

void BM_AnimateStableOrder(benchmark::State& state) { AnimateSlots(state, false); }
void BM_AnimateReversedOrder(benchmark::State& state) { AnimateSlots(state, true); }
BENCHMARK(BM_AnimateStableOrder);
BENCHMARK(BM_AnimateReversedOrder)->Unit(benchmark::kMillisecond);

// 2 000 buttons in a 50 x 40 grid of 20 x 20 cells over three layers, and 200
// hints of 100 x 50 boxes with the button under some of them as their target.
void BM_HoverHintAt(benchmark::State& state) {
  Canvas canvas;
  canvas.Reset();
  const Scope page = canvas.Tree()->Feature("page");
  const Scope tips = canvas.Tree()->Feature("tips");
  canvas.SetHoverHintOwner(tips);
  int hint = 0;
  for (int i = 0; i < 2000; ++i) {
    canvas.PushLayer(static_cast<uint16_t>(i % 3));
    const Rect cell{static_cast<float>(i % 50) * 20, static_cast<float>(i / 50) * 20, 20, 20};
    canvas.HitWithOptions(page.At(i), cell, "", {});
    if (i % 10 == 0 && hint < 200) {
      const Rect box{static_cast<float>(hint % 10) * 100, static_cast<float>(hint / 10) * 40, 100,
                     50};
      canvas.HoverHint(Scope{}, "tip", box, hint % 2 == 0 ? page.At(i) : ID{});
      ++hint;
    }
    canvas.PopLayer();
  }
  uint64_t x = 1;
  int64_t found = 0;
  for (auto _ : state) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    const Point p{static_cast<float>((x >> 33) % 1000), static_cast<float>((x >> 13) % 800)};
    found += !canvas.HoverHintAt(tips, p).Text.empty();
  }
  state.counters["found_share"] =
      static_cast<double>(found) / static_cast<double>(state.iterations());
  state.counters["ns_per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HoverHintAt);

}  // namespace
}  // namespace nodra::gfx

BENCHMARK_MAIN();
