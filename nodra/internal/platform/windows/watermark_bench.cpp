// The watermark's picture of a 1920 × 1080 window against its floor in the
// same run: the overlay's render with its tile kept (one fill with the
// rotated tile brush) against drawing the text layout once at every tile
// position the rotated pattern puts on the picture, with the same
// rasterizer. Both draw "Confidential" at the default size and tile turned
// by −30°, and report their allocations per iteration; beside them the pass
// both pay for, drawing nothing. Run under Wine by `make bench-windows`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "nodra/internal/platform/watermark.h"
#include "nodra/internal/platform/windows/grid.h"
#include "nodra/internal/platform/windows/labels_benchutil.h"
#include "nodra/internal/platform/windows/textengine.h"
#include "nodra/internal/platform/windows/watermark.h"
#include "support/bench/benchalloc.h"
#include "support/utf.h"

namespace nodra::windows {
namespace {

constexpr int kMarkWidth = 1920, kMarkHeight = 1080;

platform::Watermark confidential() {
  platform::Watermark w;
  w.Text = "Confidential";
  w.FontFamily = "DejaVu Sans";
  w.Color = {0.5, 0.5, 0.5, 0.12};
  w.FontSize = 12;
  w.Angle = -30;
  w.TileWidth = 240;
  w.TileHeight = 180;
  return w;
}

void BM_WatermarkRenderCachedTile(benchmark::State& state) {
  watermarkOverlay o;
  const platform::Watermark w = confidential();
  if (support::Status s = o.render(w, kMarkWidth, kMarkHeight, true, 1); !s) {
    return state.SkipWithError(s.error().Message().c_str());
  }
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    support::Status s = o.render(w, kMarkWidth, kMarkHeight, false, 1);
    benchmark::DoNotOptimize(s);
  }
  reportAllocations(state, before);
  state.counters["tiles"] = double(o.tiles);
}
BENCHMARK(BM_WatermarkRenderCachedTile)->Unit(benchmark::kMillisecond);

void BM_WatermarkLayoutPerTile(benchmark::State& state) {
  // The same rasterizer the overlay makes, and a target like its own.
  watermarkOverlay o;
  const platform::Watermark w = confidential();
  if (support::Status s = o.render(w, kMarkWidth, kMarkHeight, true, 1); !s) {
    return state.SkipWithError(s.error().Message().c_str());
  }
  directRasterizer& r = *o.rasterizer;
  auto format = r.engine->services().formatWeight(w.FontFamily, 400, false, w.FontSize);
  if (!format) return state.SkipWithError(format.error().Message().c_str());
  const std::u16string units = support::Utf8ToUtf16(w.Text);
  ComPtr<IDWriteTextLayout> layout;
  DWRITE_TEXT_METRICS m{};
  if (FAILED(r.engine->writeFactory()->CreateTextLayout(
          reinterpret_cast<const WCHAR*>(units.data()), UINT32(units.size()), format->Get(),
          1048576, 1048576, layout.Put())) ||
      FAILED(layout->GetMetrics(&m))) {
    return state.SkipWithError("no layout");
  }
  auto target = newDirectTarget(r.factory.Get(), kAlphaPremultiplied);
  if (!target) return state.SkipWithError(target.error().Message().c_str());
  directTarget& t = **target;
  // The tile cells of the pattern (turned by the angle about the corner)
  // that reach the picture: those meeting the picture's box turned back.
  const double a = double(w.Angle) * 3.14159265358979323846 / 180;
  const double c = std::cos(a), sn = std::sin(a);
  double lo_x = 0, hi_x = 0, lo_y = 0, hi_y = 0;
  for (const auto [x, y] :
       {std::pair{0, 0}, {kMarkWidth, 0}, {0, kMarkHeight}, {kMarkWidth, kMarkHeight}}) {
    const double u = c * x + sn * y, v = -sn * x + c * y;
    lo_x = std::min(lo_x, u);
    hi_x = std::max(hi_x, u);
    lo_y = std::min(lo_y, v);
    hi_y = std::max(hi_y, v);
  }
  const int i0 = int(std::floor(lo_x / w.TileWidth)), i1 = int(std::ceil(hi_x / w.TileWidth));
  const int j0 = int(std::floor(lo_y / w.TileHeight)), j1 = int(std::ceil(hi_y / w.TileHeight));
  const float dx = (w.TileWidth - m.widthIncludingTrailingWhitespace) * 0.5f - m.left;
  const float dy = 0.5f * (w.TileHeight - m.height) - m.top;
  const float colour = platform::watermarkSRGB(0.5);
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    if (!beginPass(t, kMarkWidth, kMarkHeight, kAntialiasGrayscale, {0, 0, 0, 0},
                   {colour, colour, colour, 0.12f})) {
      return state.SkipWithError("no pass");
    }
    t.setTransform({float(c), float(sn), float(-sn), float(c), 0, 0});
    for (int j = j0; j < j1; ++j) {
      for (int i = i0; i < i1; ++i) {
        t.drawTextLayout(layout.Get(), kDrawNoOptions, float(i) * w.TileWidth + dx,
                         float(j) * w.TileHeight + dy);
      }
    }
    t.setTransform({});
    support::Status s = t.end();
    GdiFlush();
    benchmark::DoNotOptimize(s);
  }
  reportAllocations(state, before);
  state.counters["draws"] = double((i1 - i0) * (j1 - j0));
}
BENCHMARK(BM_WatermarkLayoutPerTile)->Unit(benchmark::kMillisecond);

// The part both share: binding, clearing and ending a pass of the picture's
// size, which draws nothing.
void BM_WatermarkEmptyPass(benchmark::State& state) {
  watermarkOverlay o;
  if (support::Status s = o.render(confidential(), kMarkWidth, kMarkHeight, true, 1); !s) {
    return state.SkipWithError(s.error().Message().c_str());
  }
  directTarget& t = *o.target;
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    if (!beginPass(t, kMarkWidth, kMarkHeight, kAntialiasGrayscale, {0, 0, 0, 0}, {0, 0, 0, 0})) {
      return state.SkipWithError("no pass");
    }
    support::Status s = t.end();
    GdiFlush();
    benchmark::DoNotOptimize(s);
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_WatermarkEmptyPass)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nodra::windows
