// Focus synchronisation of a large canvas, and its allocations.
#include <benchmark/benchmark.h>

#include "nodra/gfx/canvas.h"
#include "nodra/internal/interaction/interaction.h"
#include "support/bench/benchalloc.h"

namespace nodra::interaction {
namespace {

ID Id(uint32_t n) { return ID{gfx::Scope{n}, gfx::Name{n}}; }

// 5,000 hits, the last 20 in a trapped dialog scope that asks for focus
// return.
void Page(gfx::Canvas& c) {
  c.Reset();
  for (uint32_t i = 1; i <= 4980; ++i)
    c.HitWithOptions(Id(i), {float(i % 100) * 12, float(i / 100) * 12, 10, 10}, "", {});
  c.PushFocusScope(Id(90000));
  c.TrapFocus(Id(90000));
  c.ReturnFocus(Id(90000));
  for (uint32_t i = 0; i < 20; ++i)
    c.HitWithOptions(Id(80000 + i), {float(i) * 12, 700, 10, 10}, "", {});
  c.SetInitialFocusWithVisibility(Id(80000), true);
  c.PopFocusScope();
}

void BM_Sync(benchmark::State& state) {
  gfx::Canvas canvas;
  Page(canvas);
  Focus focus;
  for (int i = 0; i < 3; ++i) focus.Sync(canvas);
  const long before = support::bench::allocations.load();
  for (auto _ : state) focus.Sync(canvas);
  state.counters["allocs"] = double(support::bench::allocations.load() - before);
}
BENCHMARK(BM_Sync);

}  // namespace
}  // namespace nodra::interaction
