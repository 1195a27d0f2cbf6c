// A frame line with tracing on, written to a writer that drops it.
#include <benchmark/benchmark.h>

#include "nodra/internal/frametrace/trace.h"
#include "support/bench/benchalloc.h"

namespace nodra::frametrace {
namespace {

// Reports the time and the heap allocations of one complete frame cycle: note, paint, frame.
void BM_FrameLine(benchmark::State& state) {
  size_t bytes = 0;
  auto w = Window::NewWindow([&](std::string_view line) { bytes += line.size(); });
  Frame f;
  f.PublishTime = std::chrono::nanoseconds{388'123};
  f.InstanceCount = 100'000;
  f.ChangedCount = 214;
  f.LabelCount = 12;
  auto line = [&] {
    w->Note(Reason::Pointer | Reason::Animation);
    w->Painted(std::chrono::nanoseconds{2'104'000});
    w->Frame(f);
  };
  // One line before counting starts lets the window's buffer grow if it must, so that growth is
  // not charged to the measured iterations.
  line();
  long before = support::bench::allocations.load();
  for (auto _ : state) line();
  state.counters["allocs"] = static_cast<double>(support::bench::allocations.load() - before) /
                             static_cast<double>(state.iterations());
  // Keeps the byte total observable, so the writer's work cannot be optimized away.
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_FrameLine);

}  // namespace
}  // namespace nodra::frametrace
