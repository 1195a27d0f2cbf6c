// What the label benchmarks share: a real window with a renderer drawing
// into it, plain label lists, and the allocation counter of a benchmark's
// steady state.
#pragma once

#include <benchmark/benchmark.h>
#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nodra/internal/platform/windows/renderer.h"
#include "support/bench/benchalloc.h"

namespace nodra::windows {

// The client size of the benchmark window.
inline constexpr int kBenchWindowWidth = 320, kBenchWindowHeight = 240;

// A plain white label of 16 px text, 24 high.
inline platform::TextLabel plain(std::string value, float x, float y, float width = 200) {
  platform::TextLabel l;
  l.Value = std::move(value);
  l.X = x;
  l.Y = y;
  l.Width = width;
  l.Height = 24;
  l.FontSize = 16;
  l.Color = {1, 1, 1, 1};
  return l;
}

inline platform::TextLabels labelList(std::vector<platform::TextLabel> labels) {
  return std::make_shared<const std::vector<platform::TextLabel>>(std::move(labels));
}

// 300 small labels of 60 texts ("Clipboard entry 0" to "59") in three
// columns: each text shown by five labels.
inline std::vector<platform::TextLabel> pictureLabels300() {
  std::vector<platform::TextLabel> out;
  for (int i = 0; i < 300; ++i) {
    platform::TextLabel l = plain("Clipboard entry " + std::to_string(i % 60), float(i % 3) * 100,
                                  float(i / 3) * 2, 100);
    l.Height = 14;
    l.FontSize = 10;
    out.push_back(l);
  }
  return out;
}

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
