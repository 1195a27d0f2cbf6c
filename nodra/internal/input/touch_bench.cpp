// The touch recognizer's per-event cost: Move during a pan and Advance during
// a fling, with the allocations per step (none are expected).
#include <benchmark/benchmark.h>

#include "nodra/internal/input/touch.h"
#include "support/bench/benchalloc.h"

namespace nodra::input {
namespace {

using Duration = Touch::Duration;

void BM_TouchMovePanning(benchmark::State& state) {
  Touch t;
  t.Down(1, Duration{0}, false, 500, 500);
  int64_t at = 0;
  float x = 500;
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    at += 8'000'000;
    x = x < 0 ? 500 : x - 3;
    benchmark::DoNotOptimize(t.Move(1, Duration{at}, x, 500));
  }
  state.counters["allocs/step"] =
      double(support::bench::allocations.load() - before) / double(state.iterations());
}
BENCHMARK(BM_TouchMovePanning);

void BM_TouchAdvanceFling(benchmark::State& state) {
  Touch t;
  int64_t at = 0;
  auto fling = [&] {
    t.Down(1, Duration{at}, false, 500, 500);
    for (int i = 1; i <= 8; ++i) t.Move(1, Duration{at += 8'000'000}, 500 - 40.0f * float(i), 500);
    t.Up(1, Duration{at}, 180, 500);
  };
  fling();
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    at += 1'000'000;  // a step a millisecond keeps the fling going longest
    TouchStep s = t.Advance(Duration{at});
    benchmark::DoNotOptimize(s);
    if (!t.flinging) {
      state.PauseTiming();
      fling();
      state.ResumeTiming();
    }
  }
  state.counters["allocs/step"] =
      double(support::bench::allocations.load() - before) / double(state.iterations());
}
BENCHMARK(BM_TouchAdvanceFling);

}  // namespace
}  // namespace nodra::input
