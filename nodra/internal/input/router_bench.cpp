// Router queries over a large region list, and their allocations.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "nodra/internal/input/input.h"
#include "support/bench/benchalloc.h"

namespace nodra::input {
namespace {

Router Big() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> c(0, 1900), e(4, 120);
  std::vector<Region> regions(10000);
  uint32_t n = 1;
  for (Region& r : regions) {
    r.Target = ID{gfx::Scope{n}, gfx::Name{n}};
    ++n;
    r.Bounds = {c(rng), c(rng), e(rng), e(rng)};
    r.Focusable = true;
  }
  Router router;
  router.SetRegions(regions);
  return router;
}

// A point under no region: every query walks the whole list.
constexpr float kX = -10, kY = -10;

// Runs one query over the big list and reports the allocations it made.
template <typename Query>
void Measure(benchmark::State& state, Router& r, Query query) {
  const long before = support::bench::allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(query(r));
  state.counters["allocs"] = double(support::bench::allocations.load() - before);
}

void BM_HitTest(benchmark::State& state) {
  Router r = Big();
  Measure(state, r, [](Router& r) { return r.HitTest(kX, kY); });
}
BENCHMARK(BM_HitTest);

void BM_PressAt(benchmark::State& state) {
  Router r = Big();
  Measure(state, r, [](Router& r) { return r.PressAt(kX, kY); });
}
BENCHMARK(BM_PressAt);

void BM_TouchPoint(benchmark::State& state) {
  Router r = Big();
  Measure(state, r, [](Router& r) { return r.TouchPoint(kX, kY, 44); });
}
BENCHMARK(BM_TouchPoint);

void BM_KeyDownTab(benchmark::State& state) {
  Router r = Big();
  r.KeyDown(gfx::Key::kTab, gfx::Modifiers::kNone, false);
  Measure(state, r,
          [](Router& r) { return r.KeyDown(gfx::Key::kTab, gfx::Modifiers::kNone, false); });
}
BENCHMARK(BM_KeyDownTab);

}  // namespace
}  // namespace nodra::input
