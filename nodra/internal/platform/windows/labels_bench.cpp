// Labels on screen against their floors in the same run: rasterising a
// cached 20-character line against one raw Direct2D pass over the same
// layout (target bound once, fill, BeginDraw, Clear, DrawTextLayout,
// EndDraw, row copy); storing an unchanged 300-label list against copying the 300 labels
// into a kept vector; and a warm draw of that frame. Each reports its
// allocations per iteration. Run under Wine by `make bench-windows`.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nodra/internal/platform/textservices.h"
#include "nodra/internal/platform/windows/labels_benchutil.h"
#include "nodra/internal/platform/windows/rasterizer.h"
#include "nodra/internal/platform/windows/renderer.h"
#include "nodra/internal/platform/windows/textengine.h"
#include "support/bench/benchalloc.h"

namespace nodra::windows {
namespace {

constexpr int kWidth = 200, kHeight = 24;

platform::TextLabel line20() {
  platform::TextLabel l;
  l.Value = "Clipboard history 20";  // 20 characters
  l.Width = kWidth;
  l.Height = kHeight;
  l.FontSize = 16;
  l.Color = {1, 1, 1, 1};
  return l;
}

void BM_RasterizeCachedLine(benchmark::State& state) {
  auto r = newDirectRasterizer();
  if (!r) return state.SkipWithError(r.error().Message().c_str());
  const platform::TextLabel label = line20();
  std::span<const uint8_t> px;
  bool lcd = false;
  (void)(*r)->rasterize(kWidth, kHeight, false, 0, 1, label, px, lcd);  // shapes and binds
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    (void)(*r)->rasterize(kWidth, kHeight, false, 0, 1, label, px, lcd);
    benchmark::DoNotOptimize(px.data());
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_RasterizeCachedLine);

void BM_RawDirect2DPass(benchmark::State& state) {
  auto r = newDirectRasterizer();
  if (!r) return state.SkipWithError(r.error().Message().c_str());
  const platform::TextLabel label = line20();
  // The same cached layout the rasterizer draws.
  ComPtr<IDWriteTextLayout> layout;
  float left = 0, ascent = 0;
  (void)(*r)->engine->drawStyle(label.Value, false, 16, 0, [&](const shapedLine& line) {
    layout = line.layout;
    left = line.left;
    ascent = line.ascent;
    return support::Ok();
  });
  // One rasterisation first, as the rasterizer's own benchmark has had.
  std::span<const uint8_t> px;
  bool lcd = false;
  (void)(*r)->rasterize(kWidth, kHeight, false, 0, 1, label, px, lcd);
  directTarget& t = *(*r)->translucent;
  const int baseline = platform::TextBaseline(kHeight, 1, label);
  textBitmap* b = *t.bind(kWidth, kHeight);
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    platform::fillIn(b->view(), 0, 0, kWidth, kHeight, 0, 0, 0, 0);
    t.begin(kAntialiasGrayscale, 1, 1, 1, 1);
    const D2D1_COLOR_F clear{0, 0, 0, 0};  // as the rasterizer's pass, which Wine needs
    t.target->Clear(&clear);
    t.drawTextLayout(layout.Get(), kDrawColorFonts, -left, float(baseline) - ascent);
    (void)t.end();
    GdiFlush();
    for (int y = 0; y < kHeight; ++y) {
      std::memcpy(out.data() + size_t(y) * kWidth * 4, b->Pixels + size_t(y) * b->Width * 4,
                  size_t(kWidth) * 4);
    }
    benchmark::DoNotOptimize(out.data());
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_RawDirect2DPass);

// 300 labels of 20-odd bytes, half identified.
std::vector<platform::TextLabel> labels300() {
  std::vector<platform::TextLabel> out;
  for (int i = 0; i < 300; ++i) {
    platform::TextLabel l = line20();
    l.Value = "Clipboard entry " + std::to_string(1000 + i);
    l.X = float(i % 3) * 100;
    l.Y = float(i / 3) * 2;
    l.Width = 100;
    l.Height = 14;
    if (i % 2 == 0) l.Identity = {7, uint64_t(i)};
    l.Layer = uint16_t(i % 4);
    out.push_back(l);
  }
  return out;
}

void BM_StoreLabels300(benchmark::State& state) {
  Renderer r;  // no device: storing labels touches none
  const auto labels = std::make_shared<const std::vector<platform::TextLabel>>(labels300());
  r.storeLabels(labels);
  r.storeLabels(labels);
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    r.storeLabels(labels);
    benchmark::DoNotOptimize(r.labelOrder().data());
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_StoreLabels300);

void BM_CopyLabels300(benchmark::State& state) {
  const std::vector<platform::TextLabel> labels = labels300();
  std::vector<platform::TextLabel> kept = labels;
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    kept.assign(labels.begin(), labels.end());
    benchmark::DoNotOptimize(kept.data());
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_CopyLabels300);

// A warm draw of the 300-label frame on a real window: every label keeps its
// texture, so the draw only walks the list and draws quads.
void BM_WarmDraw300(benchmark::State& state) {
  BenchWindow w;
  if (!w.open(state, [](Renderer&) {})) return;
  if (!w.present(state, std::make_shared<const std::vector<platform::TextLabel>>(labels300()), 1,
                 300, 200)) {
    return;
  }
  Renderer& r = *w.renderer;
  (void)r.draw(300, 200, 1);
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    (void)r.draw(300, 200, 1);
    r.context()->Flush();
  }
  reportAllocations(state, before);
  state.counters["rasterized"] = double(r.labelRasterizations());
}
BENCHMARK(BM_WarmDraw300);

}  // namespace
}  // namespace nodra::windows
