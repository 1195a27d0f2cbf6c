// Shared textures on a real window (under Wine by `make bench-windows`): a
// warm draw of two labels showing shared textures against the same two
// labels drawn from textures of their own (bitmap labels of the same size),
// with the allocations per draw. Wine gives shared textures no NT handle, so
// the opener makes a plain texture on the renderer's device with a keyed
// mutex of the bench's own that is always free; acquiring, drawing,
// releasing and the end-of-draw sweep are the renderer's own.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "nodra/internal/platform/windows/labels_benchutil.h"
#include "nodra/internal/platform/windows/renderer.h"
#include "nodra/internal/platform/windows/shared_testutil.h"

namespace nodra::windows {
namespace {

constexpr int kSide = 32;

// Opaque BGRA pixels of one colour, kSide x kSide.
std::shared_ptr<const std::vector<uint8_t>> pixels() {
  auto px = std::make_shared<std::vector<uint8_t>>(size_t(kSide) * kSide * 4);
  for (size_t i = 0; i < px->size(); i += 4) {
    (*px)[i] = 0x40;
    (*px)[i + 1] = 0xC0;
    (*px)[i + 2] = 0x20;
    (*px)[i + 3] = 0xFF;
  }
  return px;
}

// Two 32 x 32 labels side by side: shared textures 1 and 2, or bitmaps.
platform::TextLabels twoLabels(bool shared) {
  const auto px = pixels();
  std::vector<platform::TextLabel> out;
  for (int i = 0; i < 2; ++i) {
    platform::TextLabel l;
    l.X = 10 + float(i) * 50;
    l.Y = 10;
    l.Width = l.Height = kSide;
    if (shared) {
      l.TextureID = uint64_t(i + 1);
      l.TextureHandle = uintptr_t(0x100 * (i + 1));
      l.TextureWidth = l.TextureHeight = kSide;
    } else {
      l.Bitmap = {px, 0, px->size()};
      l.BitmapWidth = l.BitmapHeight = kSide;
      l.BitmapStride = kSide * 4;
      l.BitmapID = uint64_t(i + 1);
    }
    out.push_back(std::move(l));
  }
  return std::make_shared<const std::vector<platform::TextLabel>>(std::move(out));
}

// Arg 1: shared textures; 0: textures of their own.
void BM_DrawTwoTextureLabels(benchmark::State& state) {
  const bool shared = state.range(0) != 0;
  std::vector<std::unique_ptr<scriptedMutex>> mutexes;  // outlive the renderer
  BenchWindow w;
  if (!w.open(state, [](Renderer&) {})) return;
  Renderer& r = *w.renderer;
  r.SetSharedOpenerForTest([&](ID3D11Device1*, uintptr_t) {
    sharedOpening o;
    const D3D11_TEXTURE2D_DESC d = labelTextureDesc(kSide, kSide, {});
    const auto px = pixels();
    const D3D11_SUBRESOURCE_DATA data{px->data(), kSide * 4, 0};
    o.hr = r.device()->CreateTexture2D(&d, &data, o.texture.Put());
    auto m = std::make_unique<scriptedMutex>();
    o.mutex = ComPtr<IDXGIKeyedMutex>::Adopt(m.get());
    mutexes.push_back(std::move(m));
    return o;
  });
  // Opened (or uploaded) by the first frame; a few draws to warm up.
  if (!w.present(state, twoLabels(shared))) return;
  for (int i = 0; i < 10; ++i) (void)r.draw(kBenchWindowWidth, kBenchWindowHeight, 1);
  if (shared && (mutexes.size() != 2 || r.sharedTextures().size() != 2)) {
    return state.SkipWithError("the shared textures were not opened");
  }
  const uint64_t drawnBefore = r.sharedDraws();
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    if (auto s = r.draw(kBenchWindowWidth, kBenchWindowHeight, 1); !s) {
      return state.SkipWithError(s.error().Message().c_str());
    }
    r.context()->Flush();
  }
  reportAllocations(state, before);
  state.counters["shared_draws"] =
      benchmark::Counter(double(r.sharedDraws() - drawnBefore), benchmark::Counter::kAvgIterations);
  if (shared && mutexes.size() != 2)
    return state.SkipWithError("a shared texture was opened again");
  for (const auto& m : mutexes) {
    if (m->misuse != 0 || m->acquires != m->releases)
      return state.SkipWithError("a keyed mutex was misused");
  }
}
BENCHMARK(BM_DrawTwoTextureLabels)->Arg(1)->Arg(0);

}  // namespace
}  // namespace nodra::windows
