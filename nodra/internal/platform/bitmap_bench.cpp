// The bitmap labels' area filter against stb_image_resize's box filter on the
// same pixels: a large reduction (1024² to 300²) and an almost-equal one
// (1000² to 999², where every output pixel straddles two source pixels).
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "nodra/internal/platform/bitmap.h"

namespace nodra::platform {
namespace {

std::vector<uint8_t> Pixels(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  uint32_t s = 12345;
  for (uint8_t& b : px) {
    s = s * 1664525u + 1013904223u;
    b = uint8_t(s >> 24);
  }
  return px;
}

void BM_ResampleBGRA(benchmark::State& state) {
  const int sw = int(state.range(0)), dw = int(state.range(1));
  const std::vector<uint8_t> px = Pixels(sw, sw);
  for (auto _ : state) {
    auto out = ResampleBGRA(px, int64_t(sw) * 4, sw, sw, dw, dw);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ResampleBGRA)->Args({1024, 300})->Args({1000, 999})->Unit(benchmark::kMillisecond);

void BM_StbBoxResize(benchmark::State& state) {
  const int sw = int(state.range(0)), dw = int(state.range(1));
  const std::vector<uint8_t> px = Pixels(sw, sw);
  for (auto _ : state) {
    std::vector<uint8_t> out(size_t(dw) * size_t(dw) * 4);
    stbir_resize_uint8_generic(px.data(), sw, sw, sw * 4, out.data(), dw, dw, dw * 4, 4,
                               STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX,
                               STBIR_COLORSPACE_LINEAR, nullptr);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_StbBoxResize)->Args({1024, 300})->Args({1000, 999})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nodra::platform
