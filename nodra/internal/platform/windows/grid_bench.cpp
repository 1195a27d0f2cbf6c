// Grid text against its floors in the same run: a 120 × 40 page of
// two-colour ASCII in the LCD form through the GDI road, through Direct2D
// with cached cell-fitted layouts (directOnly), and through Direct2D with one
// layout per cell; a seen page drawn again (layouts and formats made,
// allocations); a layout cache hit against laying the same run out; and the
// bytes of a cached layout record and of an ink entry beyond DirectWrite's
// objects, at the caches' 4096-entry bounds. Run under Wine by
// `make bench-windows`.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "nodra/internal/platform/windows/grid.h"
#include "nodra/internal/platform/windows/textengine.h"
#include "support/bench/benchalloc.h"

namespace nodra::windows {
namespace {

constexpr int kColumns = 120, kRows = 40, kCell = 8, kRowHeight = 18;

// One row of the page: words of alternating colour, one run per word, or
// one run per cell.
platform::TextLabel pageRow(int row, bool per_cell) {
  platform::TextLabel l;
  l.Mono = true;
  l.CellWidth = kCell;
  l.FontSize = 14;
  l.Width = kColumns * kCell;
  l.Height = kRowHeight;
  l.Color = {1, 1, 1, 1};
  const char* words[] = {"drwxr-xr-x", "root", "4096", "Dec", "18", "01:28", "bin", "etc"};
  int k = row;
  while (l.Value.size() < kColumns) {
    std::string w = words[k % 8];
    w += ' ';
    w.resize(std::min(w.size(), kColumns - l.Value.size()));
    const gfx::Color c = k % 2 ? gfx::Color{0.1f, 0.1f, 0.1f, 1} : gfx::Color{0.9f, 0.9f, 0.8f, 1};
    const int at = int(l.Value.size());
    l.Value += w;
    for (int i = 0; i < (per_cell ? int(w.size()) : 1); ++i) {
      gfx::TextRun run;
      run.Column = per_cell ? at + i : at;
      run.Bytes = run.Cells = per_cell ? 1 : int(w.size());
      run.Color = c;
      l.Runs.push_back(run);
    }
    ++k;
  }
  return l;
}

void drawPage(benchmark::State& state, bool direct_only, bool per_cell) {
  auto r = newDirectRasterizer();
  if (!r) return state.SkipWithError(r.error().Message().c_str());
  (*r)->directOnly = direct_only;
  std::vector<platform::TextLabel> page;
  for (int row = 0; row < kRows; ++row) page.push_back(pageRow(row, per_cell));
  std::span<const uint8_t> px;
  bool lcd = false;
  for (const platform::TextLabel& l : page) {  // warms the caches
    (void)(*r)->rasterize(kColumns * kCell, kRowHeight, true, 0, 1, l, px, lcd);
  }
  const gridCache& cache = gridOf(**r).cache;
  const uint64_t layouts = cache.layoutsMade, formats = cache.formatsMade;
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    for (const platform::TextLabel& l : page) {
      auto s = (*r)->rasterize(kColumns * kCell, kRowHeight, true, 0, 1, l, px, lcd);
      if (!s) return state.SkipWithError(s.error().Message().c_str());
      benchmark::DoNotOptimize(px.data());
    }
  }
  state.counters["allocs"] = benchmark::Counter(double(support::bench::allocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
  state.counters["layouts_made"] = double(cache.layoutsMade - layouts);
  state.counters["formats_made"] = double(cache.formatsMade - formats);
}

void BM_GridPageGDI(benchmark::State& state) { drawPage(state, false, false); }
void BM_GridPageDirectWrite(benchmark::State& state) { drawPage(state, true, false); }
void BM_GridPageLayoutPerCell(benchmark::State& state) { drawPage(state, true, true); }
BENCHMARK(BM_GridPageGDI)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridPageDirectWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GridPageLayoutPerCell)->Unit(benchmark::kMillisecond)->Iterations(2);

struct shapedRun {
  std::unique_ptr<directRasterizer> r;
  gridFormatted format;
  gfx::TextRun run;
  std::string text = "drwxr-xr-x  2 root root 4096 Dec 18 01:28 bin";
};

bool prepare(benchmark::State& state, shapedRun& s) {
  auto r = newDirectRasterizer();
  if (!r) {
    state.SkipWithError(r.error().Message().c_str());
    return false;
  }
  s.r = std::move(*r);
  auto f = gridFormat(*s.r, "Consolas", false, nullptr, 14, 0);
  if (!f) {
    state.SkipWithError(f.error().Message().c_str());
    return false;
  }
  s.format = *f;
  s.run.Bytes = s.run.Cells = int(s.text.size());
  return true;
}

void BM_GridShapedHit(benchmark::State& state) {
  shapedRun s;
  if (!prepare(state, s)) return;
  const float span = float(s.run.Cells * kCell);
  (void)gridShaped(*s.r, s.format.key, "Consolas", s.format.format, span, kCell, s.text, s.run);
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    auto l =
        gridShaped(*s.r, s.format.key, "Consolas", s.format.format, span, kCell, s.text, s.run);
    benchmark::DoNotOptimize(l);
  }
  state.counters["allocs"] = benchmark::Counter(double(support::bench::allocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GridShapedHit);

void BM_LayoutGridRun(benchmark::State& state) {
  shapedRun s;
  if (!prepare(state, s)) return;
  for (auto _ : state) {
    auto l = layoutGridRun(*s.r, s.format.format, s.text, kCell, s.run);
    benchmark::DoNotOptimize(l);
  }
}
BENCHMARK(BM_LayoutGridRun)->Unit(benchmark::kMicrosecond);

// Bytes the caches allocate per entry of ours (key, record, node, bucket),
// at 4096 entries of 16-byte texts; DirectWrite's own objects are not
// counted (the layouts are made once and shared by every entry).
void BM_GridCacheEntryBytes(benchmark::State& state) {
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    platform::TextKeyCache<gridLayoutKey, gridLayout> layouts;
    platform::TextKeyCache<inkKey, GridInk> ink;
    std::string text = "0123456789abcdef";
    for (int i = 0; i < 4096; ++i) {
      text[0] = char('a' + i % 26);
      text[1] = char('a' + i / 26 % 26);
      text[2] = char('a' + i / 676);
      layouts.Store({{{14, 400}, float(i)}, "Consolas", text}, gridLayout{},
                    platform::kGridLayoutEntries, platform::kGridLayoutBytes);
      ink.Store({{0, nullptr, 14, 400, float(i)}, "Consolas", text}, GridInk{},
                platform::kGridInkEntries, platform::kGridNoByteLimit);
    }
    benchmark::DoNotOptimize(layouts.size() + ink.size());
  }
  state.counters["allocs_per_entry"] =
      benchmark::Counter(double(support::bench::allocations.load() - before) / (2 * 4096),
                         benchmark::Counter::kAvgIterations);
  // Each entry: the map node (the key with its two strings, which hold up
  // to 15 bytes in place, and the value), a bucket pointer and the cached
  // hash; a longer text adds its own block (allocs_per_entry shows it).
  state.counters["layout_record_bytes"] =
      double(sizeof(gridLayoutKey) + 2 * sizeof(std::string) + sizeof(gridLayout) +
             2 * sizeof(void*) + sizeof(size_t));
  state.counters["ink_entry_bytes"] = double(sizeof(inkKey) + 2 * sizeof(std::string) +
                                             sizeof(GridInk) + 2 * sizeof(void*) + sizeof(size_t));
}
BENCHMARK(BM_GridCacheEntryBytes)->Iterations(5);

}  // namespace
}  // namespace nodra::windows
