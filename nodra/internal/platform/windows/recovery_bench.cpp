// Device-loss recovery and the idle trim on a real window (under Wine by
// `make bench-windows`):
// - `recover` of a window showing 10,000 rectangles and 50 labels, to its
//   next frame presented and finished on the GPU, against the first
//   `initialize` of a renderer followed by applying and presenting the same
//   frame (a fresh device and rasterizer each time);
// - the trim of a window whose 300 labels were just hidden: the picture
//   cache's idle bytes, the label rasterizer's scratch bytes and the
//   process's private bytes before and after `trim`.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "nodra/internal/platform/renderer_testutil.h"
#include "nodra/internal/platform/windows/gdigrid.h"
#include "nodra/internal/platform/windows/grid.h"
#include "nodra/internal/platform/windows/labels_benchutil.h"
#include "nodra/internal/platform/windows/rasterizer.h"
#include "nodra/internal/platform/windows/renderer.h"
#include "support/clock.h"

namespace nodra::windows {
namespace {

using clock_type = std::chrono::steady_clock;

constexpr int kRectangles = 10'000, kLabels = 50;

// 10,000 small opaque rectangles over the window, made once.
const std::vector<render::Rectangle>& rectangles() {
  static const auto out = [] {
    std::vector<render::Rectangle> v;
    v.reserve(kRectangles);
    for (int i = 0; i < kRectangles; ++i) {
      render::Rectangle r;
      r.Kind = scene::Kind::RoundedRectangle;
      r.Bounds = {float(i * 7 % 300), float(i * 13 % 220), 6 + float(i % 5), 4 + float(i % 3)};
      r.Color = {float(i % 5) / 4, float(i % 7) / 6, float(i % 3) / 2, 1};
      v.push_back(r);
    }
    return v;
  }();
  return out;
}

// 50 plain labels of 50 texts over the rectangles.
platform::TextLabels labels() {
  std::vector<platform::TextLabel> out;
  for (int i = 0; i < kLabels; ++i) {
    platform::TextLabel l =
        plain("Clipboard entry " + std::to_string(i), float(i % 2) * 160, float(i / 2) * 9, 150);
    l.Height = 14;
    l.FontSize = 11;
    l.ShapesBefore = kRectangles;
    out.push_back(std::move(l));
  }
  return labelList(std::move(out));
}

platform::Frame recoveryFrame(const platform::TextLabels& list) {
  platform::Frame f = platform::FrameOf(rectangles(), {0, kRectangles, true, false});
  f.TextLabels = list;
  return f;
}

// Waits until the GPU has done everything submitted so far.
bool finishGPU(Renderer& r) {
  D3D11_QUERY_DESC d{D3D11_QUERY_EVENT, 0};
  ComPtr<ID3D11Query> q;
  if (FAILED(r.device()->CreateQuery(&d, q.Put()))) return false;
  r.context()->End(q.Get());
  BOOL done = FALSE;
  HRESULT hr;
  while ((hr = r.context()->GetData(q.Get(), &done, sizeof(done), 0)) == S_FALSE) SwitchToThread();
  return SUCCEEDED(hr);
}

// Presents what the renderer holds and waits for the GPU.
bool presentAndFinish(benchmark::State& state, Renderer& r) {
  if (auto s = r.presentWithSync(kBenchWindowWidth, kBenchWindowHeight, 0, 1); !s) {
    state.SkipWithError(s.error().Message().c_str());
    return false;
  }
  if (!finishGPU(r)) {
    state.SkipWithError("the GPU query failed");
    return false;
  }
  return true;
}

// A fresh renderer on the window: initialize, then the frame applied,
// presented and finished. The renderer of the last round is closed first,
// so that its device and the shared rasterizer go with it and are made anew.
bool firstFrame(benchmark::State& state, BenchWindow& w, const platform::Frame& f) {
  w.renderer.reset();
  if (!w.open(state, [](Renderer&) {})) return false;
  if (auto s = w.renderer->apply(f); !s) {
    state.SkipWithError(s.error().Message().c_str());
    return false;
  }
  return presentAndFinish(state, *w.renderer);
}

double secondsSince(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

void BM_FirstInitialize10000(benchmark::State& state) {
  BenchWindow w;
  const platform::TextLabels list = labels();
  const platform::Frame f = recoveryFrame(list);
  // One round first: the system libraries are loaded once per process.
  if (!firstFrame(state, w, f)) return;
  uint64_t rasterized = 0;
  for (auto _ : state) {
    const auto start = clock_type::now();
    if (!firstFrame(state, w, f)) return;
    state.SetIterationTime(secondsSince(start));
    rasterized += w.renderer->labelRasterizations();
  }
  state.counters["rasterized"] =
      benchmark::Counter(double(rasterized), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstInitialize10000)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_Recover10000(benchmark::State& state) {
  BenchWindow w;
  const platform::TextLabels list = labels();
  const platform::Frame f = recoveryFrame(list);
  if (!firstFrame(state, w, f)) return;
  Renderer& r = *w.renderer;
  auto recoverAndPresent = [&] {
    if (auto s = r.recover(false); !s) {
      state.SkipWithError(s.error().Message().c_str());
      return false;
    }
    return presentAndFinish(state, r);
  };
  if (!recoverAndPresent()) return;  // as above: one round first
  const uint64_t rasterized = r.labelRasterizations();
  for (auto _ : state) {
    const auto start = clock_type::now();
    if (!recoverAndPresent()) return;
    state.SetIterationTime(secondsSince(start));
  }
  state.counters["rasterized"] = benchmark::Counter(double(r.labelRasterizations() - rasterized),
                                                    benchmark::Counter::kAvgIterations);
  state.counters["instances"] = double(r.rectangles().instances.size());
}
BENCHMARK(BM_Recover10000)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// ---- The idle trim ----

int64_t bitmapBytes(const textBitmap* b) { return b ? int64_t(b->Width) * b->Height * 4 : 0; }

// The scratch the shared rasterizer holds: its targets' sections, its
// output buffer and the grid road's GDI bitmap.
int64_t rasterizerScratchBytes() {
  const directRasterizer* r = sharedRasterizer().rasterizer.get();
  if (!r) return 0;
  int64_t n = int64_t(r->outputCapacity());
  for (const directTarget* t : {r->opaqueTarget(), r->translucentTarget(), r->batchOpaque.get(),
                                r->batchTranslucent.get()}) {
    if (t) n += bitmapBytes(t->scratch.get());
  }
  if (r->grid && r->grid->gdi) n += bitmapBytes(r->grid->gdi->bitmap.get());
  return n;
}

// The process's private bytes: its committed private memory, summed over
// its regions (Wine's process counters leave PrivateUsage at 0).
int64_t privateBytes() {
  int64_t n = 0;
  MEMORY_BASIC_INFORMATION m{};
  for (const char* p = nullptr; VirtualQuery(p, &m, sizeof(m)) == sizeof(m);
       p = static_cast<const char*>(m.BaseAddress) + m.RegionSize) {
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) n += int64_t(m.RegionSize);
  }
  return n;
}

// 300 labels of 60 texts shown, then hidden: their pictures go idle and the
// rasterizer keeps its scratch. Past the rasterizer's idle time (a manual
// clock) the trim gives both back.
void BM_TrimAfterLabels300(benchmark::State& state) {
  support::ManualClock clock(1'000'000);
  BenchWindow w;
  if (!w.open(state, [&](Renderer& r) { r.SetClock(&clock); })) return;
  const platform::TextLabels full = labelList(pictureLabels300());
  const platform::TextLabels none = labelList({});
  Renderer& r = *w.renderer;
  for (auto _ : state) {
    if (!w.present(state, full) || !w.present(state, none)) return;
    clock.Advance(kRasterizerIdleMillis);
    state.counters["idle_bytes_before"] = double(r.labelPictures().idleBytes());
    state.counters["scratch_bytes_before"] = double(rasterizerScratchBytes());
    state.counters["private_bytes_before"] = double(privateBytes());
    const auto start = clock_type::now();
    r.trim();
    state.SetIterationTime(secondsSince(start));
    state.counters["idle_bytes_after"] = double(r.labelPictures().idleBytes());
    state.counters["scratch_bytes_after"] = double(rasterizerScratchBytes());
    state.counters["private_bytes_after"] = double(privateBytes());
  }
  state.counters["device_trims"] = double(r.deviceTrims());
}
BENCHMARK(BM_TrimAfterLabels300)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nodra::windows
