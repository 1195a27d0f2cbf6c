// Text on the canvas, without an engine (the reference metrics measure):
// a frame of 2 000 labels (half of them monospace with runs, 30-byte texts)
// with Reset and Trim around it; wrapping 100 KB of English prose to 400
// pixels beside Dear ImGui's CalcTextSize with the same wrap width (headless,
// its default font; it breaks at spaces only), and Chinese and mixed code
// text (ours only); FitLine hits on 500 distinct 60-byte labels.
// Allocations are counted over the measured iterations, after warm-up.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"
#include "support/bench/benchtexts.h"

namespace {

using nodra::gfx::Canvas;
using nodra::gfx::Rect;
using nodra::gfx::TextStyle;
using support::bench::allocations;

constexpr int kLabels = 2000;
constexpr float kWrapWidth = 400;
constexpr float kWrapSize = 13;  // ImGui's default font is 13 pixels high

std::vector<std::string> LabelTexts() {
  std::vector<std::string> out;
  for (int i = 0; i < kLabels; ++i) {
    std::string n = std::to_string(i);
    out.push_back("label " + std::string(24 - n.size(), 'x') + n);  // 30 bytes
  }
  return out;
}

void Labels(benchmark::State& state) {
  const std::vector<std::string> texts = LabelTexts();
  const TextStyle plain{.Size = 14, .Color = {1, 1, 1, 1}};
  const TextStyle mono{.Size = 13, .Color = {1, 1, 1, 1}, .Mono = true};
  Canvas canvas;
  auto frame = [&] {
    canvas.Reset();
    canvas.SetPixelScale(1.5f);
    for (int i = 0; i < kLabels; ++i) {
      const Rect box{static_cast<float>(i % 10) * 120, static_cast<float>(i / 10) * 18, 118, 18};
      canvas.Label(texts[i], box, i % 2 ? mono : plain);
    }
    canvas.Trim();
  };
  frame();
  frame();
  const long before = allocations.load();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(canvas.Texts().data());
  }
  state.counters["allocs/frame"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLabels);
}
BENCHMARK(Labels)->Unit(benchmark::kMicrosecond);

// About 100 KB of a sample, its lines joined into paragraphs of six.
std::string Prose(const char* name, size_t size) {
  for (const auto& s : support::bench::Samples()) {
    if (std::string_view(s.name) != name) continue;
    std::string out;
    int lines = 0;
    while (out.size() < size) {
      for (char c : s.text) {
        if (c == '\n' && ++lines % 6 != 0) c = ' ';
        out += c;
        if (out.size() >= size && c == '\n') break;
      }
    }
    return out;
  }
  return {};
}

void Wrap(benchmark::State& state, const char* sample) {
  const std::string text = Prose(sample, 100 * 1024);
  Canvas canvas;
  size_t lines = 0;
  for (auto _ : state) {
    const std::vector<std::string> wrapped =
        canvas.WrapLines(text, kWrapSize, 0, kWrapWidth, 1 << 30);
    lines = wrapped.size();
    benchmark::DoNotOptimize(wrapped.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK_CAPTURE(Wrap, english, "english")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Wrap, chinese, "chinese")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Wrap, code, "code")->Unit(benchmark::kMicrosecond);

void ImGuiWrapEnglish(benchmark::State& state) {
  const std::string text = Prose("english", 100 * 1024);
  ImGuiContext* context = support::bench::NewHeadlessImGui();
  ImGui::NewFrame();
  float h = 0;
  for (auto _ : state) {
    const ImVec2 size =
        ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, kWrapWidth);
    h = size.y;
    benchmark::DoNotOptimize(size);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["lines"] = h / ImGui::GetTextLineHeight();
  ImGui::EndFrame();
  ImGui::DestroyContext(context);
}
BENCHMARK(ImGuiWrapEnglish)->Unit(benchmark::kMicrosecond);

// 500 distinct 60-byte labels cut to 120 pixels, asked again and again.
// Arg 0: the labels as they come (some share a cache slot and push each
// other out: those calls miss every round); arg 1: labels chosen so that
// each has a slot of its own, so that every measured call is a hit.
void FitLineHits(benchmark::State& state) {
  const bool ownSlots = state.range(0) != 0;
  const nodra::gfx::lineFont font{.size = 13};
  std::vector<std::string> texts;
  std::vector<bool> taken(nodra::gfx::kFitSlots);
  for (int i = 0; texts.size() < 500; ++i) {
    std::string n = std::to_string(i);
    std::string t = "a file name that is far too long " + std::string(27 - n.size(), 'y') + n;
    const uint32_t slot = nodra::gfx::fitHash(t, font, false, 120) % nodra::gfx::kFitSlots;
    if (ownSlots && taken[slot]) continue;
    taken[slot] = true;
    texts.push_back(std::move(t));
  }
  Canvas canvas;
  for (int round = 0; round < 2; ++round)
    for (const std::string& t : texts) canvas.FitLine(t, 13, 0, 120);
  const long before = allocations.load();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(canvas.FitLine(texts[i], 13, 0, 120).data());
    if (++i == texts.size()) i = 0;
  }
  state.counters["allocs"] = static_cast<double>(allocations.load() - before);
  state.counters["slots"] = static_cast<double>(std::count(taken.begin(), taken.end(), true));
}
BENCHMARK(FitLineHits)->ArgName("ownSlots")->Arg(0)->Arg(1);

// The parts of a hit: the full-width check and the slot hash of one label.
void FitLineHitParts(benchmark::State& state) {
  const std::string t = "a file name that is far too long " + std::string(26, 'y') + "7";
  const nodra::gfx::lineFont font{.size = 13};
  Canvas canvas;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      benchmark::DoNotOptimize(canvas.TextWidthWeight(t, 13, 0));
    } else {
      benchmark::DoNotOptimize(nodra::gfx::fitHash(t, font, false, 120));
    }
  }
}
BENCHMARK(FitLineHitParts)->ArgName("hash")->Arg(0)->Arg(1);

}  // namespace
