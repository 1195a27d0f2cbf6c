// NumberMenu on large menus: 10,000 siblings all titled "Open" against 1,000
// of them (the duplicate counting must stay linear; the plain copy of the
// same siblings shows what the caches add from one size to the other), and a
// tree of 10,000 distinct rows against a plain pre-order copy of the same
// rows without keys.
// "allocs" counts the allocations of one numbering: the list and its key
// text, two whatever the tree (the duplicate counter's table is kept per
// thread).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nodra/internal/platform/menu.h"
#include "support/bench/benchalloc.h"

namespace nodra::platform {
namespace {

std::vector<MenuItem> Siblings(int64_t n) {
  std::vector<MenuItem> items(static_cast<size_t>(n));
  for (MenuItem& item : items) {
    item.Title = "Open";
    item.OnSelect = [] {};
  }
  return items;
}

// 10,000 rows: 100 top-level rows of 9 children with 10 rows each.
std::vector<MenuItem> Tree() {
  std::vector<MenuItem> top(100);
  int serial = 0;
  for (MenuItem& a : top) {
    a.Title = "Row " + std::to_string(serial++);
    a.Submenu.resize(9);
    for (MenuItem& b : a.Submenu) {
      b.Title = "Row " + std::to_string(serial++);
      b.Submenu.resize(10);
      for (MenuItem& c : b.Submenu) {
        c.Title = "Row " + std::to_string(serial++);
        c.OnSelect = [] {};
      }
    }
  }
  return top;
}

void Count(benchmark::State& state, const std::vector<MenuItem>& items) {
  long allocs = 0;
  for (auto _ : state) {
    const long before = support::bench::allocations.load();
    MenuList list = NumberMenu(items);
    allocs += support::bench::allocations.load() - before;
    benchmark::DoNotOptimize(list.Entries.data());
  }
  state.counters["allocs"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(items.size()));
}

void BM_NumberMenuSiblings(benchmark::State& state) { Count(state, Siblings(state.range(0))); }
BENCHMARK(BM_NumberMenuSiblings)->Arg(1000)->Arg(10000);

void BM_NumberMenuTree(benchmark::State& state) { Count(state, Tree()); }
BENCHMARK(BM_NumberMenuTree);

// The baseline: the same rows copied in pre-order, without keys or counting.
void CopyRows(const std::vector<MenuItem>& items, std::vector<MenuEntry>& out) {
  for (const MenuItem& item : items) {
    MenuEntry& e = out.emplace_back();
    e.ID = int64_t(out.size());
    e.Title = item.Title;
    e.Disabled = item.Disabled;
    e.Checked = item.Checked;
    e.Children = int64_t(item.Submenu.size());
    e.OnSelect = item.OnSelect;
    CopyRows(item.Submenu, out);
  }
}

void Copy(benchmark::State& state, const std::vector<MenuItem>& items, size_t rows) {
  for (auto _ : state) {
    std::vector<MenuEntry> list;
    list.reserve(rows);
    CopyRows(items, list);
    benchmark::DoNotOptimize(list.data());
  }
}

void BM_PlainCopyTree(benchmark::State& state) { Copy(state, Tree(), 10000); }
BENCHMARK(BM_PlainCopyTree);

// The copy of the siblings: how much of the step from 1,000 to 10,000 rows
// the machine's caches make on their own.
void BM_PlainCopySiblings(benchmark::State& state) { Copy(state, Siblings(state.range(0)), size_t(state.range(0))); }
BENCHMARK(BM_PlainCopySiblings)->Arg(1000)->Arg(10000);

}  // namespace
}  // namespace nodra::platform
