// The tray icon's resampling against stb_image_resize's box filter on the
// same pixels (premultiplied, so that both weigh colours by alpha): a
// 1024-pixel icon to the sizes a tray and a window ask for. stb's
// implementation is compiled once in this binary, by bitmap_bench.cpp.
#include <stb/stb_image_resize.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "nodra/internal/platform/platform.h"
#include "support/bench/benchalloc.h"

namespace nodra::platform {
namespace {

StatusIcon RandomIcon(int64_t n) {
  StatusIcon icon{n, std::vector<uint8_t>(size_t(n) * size_t(n) * 4), false};
  uint32_t s = 71;
  for (uint8_t& b : icon.RGBA) {
    s = s * 1664525u + 1013904223u;
    b = uint8_t(s >> 24);
  }
  return icon;
}

void BM_StatusIconScaled(benchmark::State& state) {
  const StatusIcon icon = RandomIcon(1024);
  const int64_t to = state.range(0);
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    StatusIcon out = icon.Scaled(to);
    benchmark::DoNotOptimize(out);
  }
  state.counters["allocs"] = benchmark::Counter(
      double(support::bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StatusIconScaled)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_StbPremultipliedBox(benchmark::State& state) {
  const StatusIcon icon = RandomIcon(1024);
  const int to = int(state.range(0));
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    std::vector<uint8_t> out(size_t(to) * size_t(to) * 4);
    stbir_resize_uint8_generic(icon.RGBA.data(), 1024, 1024, 1024 * 4, out.data(), to, to, to * 4,
                               4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP,
                               STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.counters["allocs"] = benchmark::Counter(
      double(support::bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StbPremultipliedBox)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nodra::platform
