// The label picture cache and the batcher on a real window (under Wine by
// `make bench-windows`):
// - the hit path, a cached picture taken by a 20-character label, against
//   rasterising and uploading the label into its own texture;
// - 40 new plain labels drawn in batches against one by one, with the
//   Direct2D passes each takes;
// - the texture memory of 300 labels of 60 texts at scale 1.5, shared
//   pictures against private window-sized textures, and the idle bytes left
//   once every label is hidden;
// - a warm frame of those 300 labels: applying the unchanged list and
//   drawing it.
// Each reports its allocations per iteration.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "nodra/internal/platform/windows/labels_benchutil.h"
#include "nodra/internal/platform/windows/pictures.h"
#include "nodra/internal/platform/windows/rasterizer.h"
#include "nodra/internal/platform/windows/renderer.h"
#include "support/bench/benchalloc.h"

namespace nodra::windows {
namespace {

// Slot 0 takes its picture again from the cache: acquire, drop the old
// reference, borrow the texture.
void BM_ReuseLabelPicture(benchmark::State& state) {
  BenchWindow w;
  if (!w.open(state, [](Renderer&) {})) return;
  if (!w.present(state, labelList({plain("Clipboard history 20", 0, 0)}))) return;
  Renderer& r = *w.renderer;
  const long before = support::bench::allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(r.reuseLabelPicture(0, kBenchWindowWidth, 1));
  reportAllocations(state, before);
}
BENCHMARK(BM_ReuseLabelPicture);

// The same label rasterised and written into its own texture.
void BM_RasterizeAndUploadLabel(benchmark::State& state) {
  BenchWindow w;
  if (!w.open(state, [](Renderer& r) { r.SetNoLabelPicturesForTest(true); })) return;
  if (!w.present(state, labelList({plain("Clipboard history 20", 0, 0)}))) return;
  Renderer& r = *w.renderer;
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    if (auto s = r.rasterize(0, kBenchWindowWidth, 1); !s) return state.SkipWithError(s.error().Message().c_str());
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_RasterizeAndUploadLabel);

int passes() {
  const directRasterizer* r = sharedRasterizer().rasterizer.get();
  int n = 0;
  if (!r) return 0;
  for (const directTarget* t : {r->opaqueTarget(), r->translucentTarget(), r->batchOpaque.get(),
                                r->batchTranslucent.get()}) {
    if (t) n += t->draws;
  }
  return n;
}

// 40 plain labels whose texts change every frame (two lists in turn), drawn
// in batches (1) or one by one (0). Without pictures, so that every frame
// draws all 40. Both lists are shown twice before the timing: the first
// frames of a window pay one-off costs (under Wine its swap chain's second
// present takes 60 to 250 ms, the text engine shapes each text once), which
// inside the timed loop would add as much as 20 ms to the mean of the few
// iterations a run gets.
void BM_NewLabels40(benchmark::State& state) {
  const bool batch = state.range(0) != 0;
  BenchWindow w;
  if (!w.open(state, [&](Renderer& r) {
        r.SetNoLabelPicturesForTest(true);
        r.SetNoLabelBatchForTest(!batch);
      })) {
    return;
  }
  platform::TextLabels lists[2];
  for (int k = 0; k < 2; ++k) {
    std::vector<platform::TextLabel> labels;
    for (int i = 0; i < 40; ++i) {
      labels.push_back(plain((k ? "Entry " : "Item ") + std::to_string(i), float(i % 4) * 80,
                             float(i / 4) * 22, 80));
    }
    lists[k] = labelList(std::move(labels));
  }
  for (int k = 0; k < 4; ++k) {
    if (!w.present(state, lists[k % 2])) return;
  }
  int frame = 0;
  const int before_passes = passes();
  for (auto _ : state) {
    if (!w.present(state, lists[frame++ % 2])) return;
  }
  state.counters["passes"] =
      benchmark::Counter(double(passes() - before_passes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NewLabels40)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// GPU bytes of the label textures of 300 labels (60 texts) at scale 1.5:
// shared pictures of the ink (1) against one window-sized texture per label
// (0); then every label hidden, the idle bytes left.
void BM_LabelTextureBytes300(benchmark::State& state) {
  const bool pictures = state.range(0) != 0;
  BenchWindow w;
  if (!w.open(state, [&](Renderer& r) { r.SetNoLabelPicturesForTest(!pictures); })) return;
  const platform::TextLabels labels = labelList(pictureLabels300());
  for (auto _ : state) {
    if (!w.present(state, labels, 1.5f)) return;
  }
  Renderer& r = *w.renderer;
  int64_t bytes = 0;
  if (pictures) {
    if (const auto* entries = r.labelPictures().entries()) {
      for (const auto& [key, p] : *entries) bytes += int64_t(p->width) * p->height * 4;
    }
  } else {
    for (const labelTexture& t : r.labelTextures()) {
      if (t.view) bytes += int64_t(t.width) * t.height * 4;
    }
  }
  state.counters["gpu_bytes"] = double(bytes);
  if (!w.present(state, labelList({}), 1.5f)) return;
  state.counters["idle_bytes"] = double(r.labelPictures().idleBytes());
}
BENCHMARK(BM_LabelTextureBytes300)->Arg(1)->Arg(0)->Iterations(1);

// A warm frame: the unchanged 300-label list applied again and drawn.
void BM_WarmFrame300(benchmark::State& state) {
  BenchWindow w;
  if (!w.open(state, [](Renderer&) {})) return;
  const platform::TextLabels labels = labelList(pictureLabels300());
  if (!w.present(state, labels) || !w.present(state, labels)) return;
  Renderer& r = *w.renderer;
  platform::Frame f;
  f.TextLabels = labels;
  const uint64_t rasterized = r.labelRasterizations();
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    (void)r.apply(f);
    (void)r.draw(kBenchWindowWidth, kBenchWindowHeight, 1);
    r.context()->Flush();
  }
  reportAllocations(state, before);
  state.counters["rasterized"] = double(r.labelRasterizations() - rasterized);
}
BENCHMARK(BM_WarmFrame300);

}  // namespace
}  // namespace nodra::windows
