// Packing 200 label rectangles into a batch bitmap: the batcher's shelf
// packing against stb_rect_pack's skyline packer on the same rectangles
// (2048 columns, rows without limit). Each reports the height it used.
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "nodra/internal/platform/batch.h"

namespace nodra::platform {
namespace {

struct Size {
  int w, h;
};

// Label rectangles as a list shows them: 40 to 400 columns, 14 to 30 rows.
std::vector<Size> labelSizes() {
  std::vector<Size> out;
  uint32_t s = 99;
  for (int i = 0; i < 200; ++i) {
    s = s * 1664525u + 1013904223u;
    out.push_back({40 + int(s >> 8) % 361, 14 + int(s >> 20) % 17});
  }
  return out;
}

void BM_BatchPack200(benchmark::State& state) {
  const std::vector<Size> sizes = labelSizes();
  int height = 0;
  for (auto _ : state) {
    batchPack p;
    for (const Size& z : sizes) {
      benchmark::DoNotOptimize(p.place(z.w, z.h));
    }
    height = p.height;
  }
  state.counters["height"] = height;
}
BENCHMARK(BM_BatchPack200);

void BM_StbRectPack200(benchmark::State& state) {
  const std::vector<Size> sizes = labelSizes();
  std::vector<stbrp_rect> rects(sizes.size());
  std::vector<stbrp_node> nodes(kBatchWidth);
  int height = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      rects[i] = {};
      rects[i].id = int(i);
      rects[i].w = sizes[i].w;
      rects[i].h = sizes[i].h;
    }
    stbrp_context c;
    stbrp_init_target(&c, kBatchWidth, 1 << 20, nodes.data(), int(nodes.size()));
    stbrp_pack_rects(&c, rects.data(), int(rects.size()));
    height = 0;
    for (const stbrp_rect& r : rects) height = std::max(height, int(r.y + r.h));
    benchmark::DoNotOptimize(rects.data());
  }
  state.counters["height"] = height;
}
BENCHMARK(BM_StbRectPack200);

}  // namespace
}  // namespace nodra::platform
