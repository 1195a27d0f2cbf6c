// What the label benchmarks share: a real window with a renderer drawing
// into it, and the allocation counter of a benchmark's steady state.
#pragma once

#include <benchmark/benchmark.h>
#include <windows.h>

#include <memory>

#include "nodra/internal/platform/windows/renderer.h"
#include "support/bench/benchalloc.h"

namespace nodra::windows {

// The client size of the benchmark window.
inline constexpr int kBenchWindowWidth = 320, kBenchWindowHeight = 240;

inline void reportAllocations(benchmark::State& state, long before) {
  state.counters["allocs"] = benchmark::Counter(double(support::bench::allocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
}

// A window and a renderer drawing into it, or the error that stopped them.
class BenchWindow {
 public:
  BenchWindow() {
    WNDCLASSEXW c{};
    c.cbSize = sizeof(c);
    c.lpfnWndProc = DefWindowProcW;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"NodraLabelsBench";
    RegisterClassExW(&c);
    window_ = CreateWindowExW(0, L"NodraLabelsBench", L"labels", WS_OVERLAPPEDWINDOW, 0, 0,
                              kBenchWindowWidth, kBenchWindowHeight, nullptr, nullptr, GetModuleHandleW(nullptr),
                              nullptr);
  }
  ~BenchWindow() {
    renderer.reset();
    DestroyWindow(window_);
  }
  // A fresh renderer set up by `configure` before it starts; false (and the
  // benchmark skipped) when it cannot start.
  template <class F>
  bool open(benchmark::State& state, F configure) {
    renderer = std::make_unique<Renderer>();
    configure(*renderer);
    if (auto s = renderer->initialize(window_, 0.1, 0.2, 0.3, 1); !s) {
      state.SkipWithError(s.error().Message().c_str());
      return false;
    }
    return true;
  }
  // Applies the labels and presents width x height (the window's by default).
  bool present(benchmark::State& state, const platform::TextLabels& labels, float scale = 1,
               int width = kBenchWindowWidth, int height = kBenchWindowHeight) {
    platform::Frame f;
    f.TextLabels = labels;
    if (auto s = renderer->apply(f); !s) {
      state.SkipWithError(s.error().Message().c_str());
      return false;
    }
    if (auto s = renderer->presentWithSync(width, height, 0, scale); !s) {
      state.SkipWithError(s.error().Message().c_str());
      return false;
    }
    return true;
  }

  std::unique_ptr<Renderer> renderer;

 private:
  HWND window_ = nullptr;
};

}  // namespace nodra::windows
