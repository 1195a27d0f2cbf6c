// The page host's part of every frame of a window that hosts pages: a frame
// whose native views did not change (one page with three covers, over a
// scene of 2,000 rectangles, 200 of them above the page) lays the page out
// and finds nothing to do; it should make no window, region or controller
// call and allocate nothing once warm. Beside it the forced layout of a size
// change, which places the page and its region again. Against the stand-in
// runtime (webview2_standin/, installed for the run as the tests install it);
// run under Wine by `make bench-windows`.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "nodra/internal/platform/windows/labels_benchutil.h"
#include "nodra/internal/platform/windows/web_host.h"
#include "nodra/internal/platform/windows/web_testutil.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {
namespace {

// A page open on a plain window standing in for a framework window (made
// once, kept for the run).
struct benchPage {
  std::unique_ptr<windowsApplication> app;
  std::shared_ptr<windowState> state;
  std::unique_ptr<webHost> host;
  std::shared_ptr<windowsWeb> page;
  std::optional<std::vector<platform::NativeView>> views;
  HWND parent = nullptr;
  std::string error;

  benchPage() {
    if (support::Status s = standinRuntime::setUp(); !s) {
      error = s.error().Message();
      return;
    }
    WNDCLASSEXW wc{sizeof(wc)};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"NodraWebBenchFrame";
    RegisterClassExW(&wc);
    parent = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 800,
                             nullptr, nullptr, wc.hInstance, nullptr);
    app =
        std::make_unique<windowsApplication>(L"NodraWebBench", wc.hInstance, GetCurrentThreadId());
    platform::Config cfg;
    cfg.Class = "NodraWebBench";
    std::mt19937 rng(94);
    auto pick = [&](int lo, int hi) {
      return float(std::uniform_int_distribution<int>(lo, hi)(rng));
    };
    for (int i = 0; i < 2000; ++i) {
      render::Rectangle r;
      r.Kind = scene::Kind::RoundedRectangle;
      r.Color = {0.1f, 0.2f, 0.3f, 1};
      r.Bounds = {pick(0, 950), pick(0, 750), pick(4, 120), pick(4, 40)};
      r.Layer = uint16_t(i % 10 == 0 ? 3 : 0);
      cfg.Rectangles.push_back(r);
    }
    state = std::make_shared<windowState>(app.get(), cfg);
    state->window.store(parent);
    (void)state->text.initializeText({});
    host = std::make_unique<webHost>(*state);
    platform::WebViewConfig c;
    c.ID = 1;
    c.TopCornerRadius = 8;
    support::Result<std::shared_ptr<platform::WebView>> opened = host->open(c);
    if (!opened) {
      standinRuntime::tearDown();
      error = opened.error().Message();
      return;
    }
    // The runtime has been found: its registry value goes at once.
    standinRuntime::tearDown();
    page = std::dynamic_pointer_cast<windowsWeb>(*opened);
    if (!pumpUntil([&] { return bool(page->view); })) {
      error = "the stand-in's controller did not arrive";
      return;
    }
    views = std::vector<platform::NativeView>{
        {1, {20, 30, 900, 700}, 2, {{40, 40, 60, 20}, {300, 40, 60, 20}, {600, 40, 60, 20}}}};
    host->frame(views);
  }
};

benchPage& bench() {
  static benchPage* b = new benchPage();
  return *b;
}

void BM_WebFrameUnchanged(benchmark::State& state) {
  benchPage& b = bench();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  b.host->frame(b.views);  // warm
  control().clearLog();
  const long before = support::bench::allocations.load();
  for (auto _ : state) b.host->frame(b.views);
  reportAllocations(state, before);
  state.counters["holes"] = double(b.page->cutsSet.size());
  state.counters["controllerCalls"] = double(standinLog().size());  // 0: nothing logged
}
BENCHMARK(BM_WebFrameUnchanged);

void BM_WebLayoutForced(benchmark::State& state) {
  benchPage& b = bench();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    b.host->layoutAll();
    control().clearLog();
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_WebLayoutForced)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nodra::windows
