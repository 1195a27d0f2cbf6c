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

// A page of 500 buttons whose focus Tab moves between synchronisations, as
// a window does on every Tab press: the cost of one Sync of a mid-sized page.
void BM_SyncAfterTab(benchmark::State& state) {
  gfx::Canvas canvas;
  canvas.Reset();
  const gfx::HitOptions options;
  for (uint32_t i = 1; i <= 500; ++i) {
    canvas.HitWithOptions(Id(i), {float(i % 20) * 48, float(i / 20) * 24, 44, 20}, "button",
                          options);
  }
  Focus focus;
  for (int i = 0; i < 3; ++i) focus.Sync(canvas);
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    focus.Router().KeyDown(gfx::Key::kTab, gfx::Modifiers::kNone, false);
    focus.Refresh();
    focus.Sync(canvas);
  }
  state.counters["allocs"] = double(support::bench::allocations.load() - before);
}
BENCHMARK(BM_SyncAfterTab);

}  // namespace
}  // namespace nodra::interaction
