// The accessibility node list of a page of 5,000 hit regions, 500 of them
// named by label regions (texts longer than the short-string buffer), as a
// publication brings it up to date. Each iteration makes one node of the
// list stale (its Checked flag), as a toggled checkbox would, and runs:
//
//   Rebuild          the full rebuild: walk, labels, every node compared
//   Patch            the patch of that one dirty node
//   RebuildLabelMap  the full rebuild with the 500 labels recorded before
//                    their elements, so they are named through the label map
//
// Allocations per iteration are counted after warm-up; goals: the rebuild
// at most 400 us, the patch at most 3 % of it, no allocation in either.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "nodra/app/accessibility_internal.h"
#include "nodra/app/bench_window_testutil.h"
#include "support/bench/benchalloc.h"

namespace {

using nodra::app::BenchWindow;
using nodra::app::Painter;
using nodra::gfx::Canvas;
using nodra::gfx::HitOptions;
using nodra::gfx::ID;
using nodra::gfx::Rect;
using nodra::gfx::Role;
using support::bench::allocations;

constexpr int kHits = 5000;
constexpr int kLabelEvery = 10;  // 500 labels

ID element(int i) { return nodra::gfx::Scope{3}.At(i + 1); }

struct Page {
  std::vector<std::string> labels, names;
  bool labelsFirst = false;

  Page() {
    for (int i = 0; i < kHits; ++i) {
      labels.push_back("accessible label number " + std::to_string(i));
      names.push_back("element " + std::to_string(i));
    }
  }
  void paint(Canvas& c) const {
    const Role roles[] = {Role::kButton, Role::kCheckbox, Role::kOption, Role::kLink};
    if (labelsFirst) {
      for (int i = 0; i < kHits; i += kLabelEvery) {
        c.HitLabel(element(i), {0, float(i), 10, 1}, labels[i], false);
      }
    }
    for (int i = 0; i < kHits; ++i) {
      const Rect r{float(i % 50) * 20, float(i / 50) * 10, 18, 8};
      HitOptions o;
      o.Role = roles[i % 4];
      c.HitWithOptions(element(i), r, names[i], o);
      if (!labelsFirst && i % kLabelEvery == 0) c.HitLabel(element(i), r, labels[i], false);
    }
  }
};

// One stale node, then one synchronisation.
void run(benchmark::State& state, bool labelsFirst, bool patch) {
  auto page = std::make_shared<Page>();
  page->labelsFirst = labelsFirst;
  BenchWindow w(1000, 1000, [page](Canvas& c, nodra::gfx::Size) { page->paint(c); });
  Painter& p = *w.painter;
  if (!p.repaint(nodra::app::kReasonOpen)) std::abort();
  const size_t stale = p.accessibility.size() / 2;
  const ID dirty = p.accessibility[stale].ID;
  auto once = [&] {
    p.accessibility[stale].Checked = !p.accessibility[stale].Checked;
    p.hitChanges.known = true;
    p.hitChanges.patchable = true;
    p.hitChanges.dirty.assign(1, dirty);
    const bool changed =
        patch ? nodra::app::syncSemantics(p, true) : nodra::app::rebuildSemantics(p);
    if (!changed) std::abort();
  };
  for (int i = 0; i < 3; ++i) once();
  const long before = allocations.load();
  for (auto _ : state) once();
  state.counters["allocs/iter"] =
      benchmark::Counter(double(allocations.load() - before), benchmark::Counter::kAvgIterations);
  state.counters["nodes"] = double(p.accessibility.size());
  state.counters["patched"] = nodra::app::lastSemantics(p).patched ? 1 : 0;
  state.counters["walked"] = nodra::app::lastSemantics(p).walked ? 1 : 0;
}

void Rebuild(benchmark::State& state) { run(state, false, false); }
void Patch(benchmark::State& state) { run(state, false, true); }
void RebuildLabelMap(benchmark::State& state) { run(state, true, false); }

BENCHMARK(Rebuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(Patch)->Unit(benchmark::kMicrosecond);
BENCHMARK(RebuildLabelMap)->Unit(benchmark::kMicrosecond);

}  // namespace
