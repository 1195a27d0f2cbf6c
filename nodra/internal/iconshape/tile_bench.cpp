// TileMark of a 256 x 256 artwork to the window-icon sizes.
#include <benchmark/benchmark.h>

#include <cmath>

#include "nodra/internal/iconshape/tile.h"

namespace nodra::iconshape {
namespace {

// An opaque logo on a plain ground: cropped, scaled and masked.
Image Artwork() {
  Image img;
  img.Width = img.Height = 256;
  img.Pix.resize(256 * 256 * 4);
  for (int y = 0; y < 256; y++) {
    for (int x = 0; x < 256; x++) {
      uint8_t* p = img.Pix.data() + (size_t(y) * 256 + x) * 4;
      const bool mark = std::hypot(x - 128.0, y - 120.0) < 70;
      p[0] = mark ? uint8_t(x) : 250;
      p[1] = mark ? uint8_t(y) : 250;
      p[2] = mark ? 40 : 250;
      p[3] = 255;
    }
  }
  return img;
}

void BM_TileMark(benchmark::State& state) {
  const Image art = Artwork();
  const int n = int(state.range(0));
  for (auto _ : state) {
    Image tile = TileMark(art.View(), n);
    benchmark::DoNotOptimize(tile.Pix.data());
  }
}
BENCHMARK(BM_TileMark)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nodra::iconshape
