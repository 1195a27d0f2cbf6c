// For benchmarks only: Dear ImGui (Debian libimgui-dev) as a headless peer.
// Include it only from benchmark files that their package lists when the
// deps::imgui target exists (see cmake/deps.cmake).
#pragma once

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "support/bench/benchalloc.h"

namespace support::bench {

// Makes a new, current ImGui context with no renderer and no settings file: a
// display of the given size at 60 Hz, with its font atlas built (text and
// textured anti-aliased lines read from it). Free it with
// ImGui::DestroyContext.
inline ImGuiContext* NewHeadlessImGui(float width = 1920, float height = 1080) {
  IMGUI_CHECKVERSION();
  ImGuiContext* context = ImGui::CreateContext();
  // CreateContext makes only the first context current.
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60;
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int atlas_width = 0, atlas_height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &atlas_width, &atlas_height);
  return context;
}

// ImGui's allocations, counted once CountImGuiAllocations has installed its
// counting allocator functions: ImGui allocates with malloc, which the global
// counter does not see.
inline std::atomic<long> imguiAllocations{0};
inline void CountImGuiAllocations() {
  ImGui::SetAllocatorFunctions(
      [](size_t size, void*) -> void* {
        ++imguiAllocations;
        return std::malloc(size);
      },
      [](void* p, void*) { std::free(p); });
}

// A headless context (NewHeadlessImGui) with ImGui's allocations counted,
// owned and destroyed with its owner; Use makes it current. For benchmarks
// that keep two contexts side by side (MeasurePairs).
class OwnedImGui {
 public:
  OwnedImGui(float width, float height) {
    CountImGuiAllocations();
    context_ = NewHeadlessImGui(width, height);
  }
  ~OwnedImGui() { ImGui::DestroyContext(context_); }
  OwnedImGui(const OwnedImGui&) = delete;
  OwnedImGui& operator=(const OwnedImGui&) = delete;
  void Use() const { ImGui::SetCurrentContext(context_); }

 private:
  ImGuiContext* context_ = nullptr;
};

// Runs pass three times to warm it, then measures it, reporting the
// allocations per pass (ImGui's included) as "allocs/pass".
template <class F>
void MeasurePasses(benchmark::State& state, F&& pass) {
  for (int i = 0; i < 3; ++i) pass();
  const auto count = [] { return allocations.load() + imguiAllocations.load(); };
  const long before = count();
  for (auto _ : state) pass();
  state.counters["allocs/pass"] =
      static_cast<double>(count() - before) / static_cast<double>(state.iterations());
}

// What an addition costs a pass, measured as a difference on a busy machine:
// runs both passes three times to warm them, then runs them in turn once per
// iteration, timing each, so that a change of load meets both alike.
// Reports their mean times ("without_us", "with_us"), the difference
// ("added_us") and the allocations per pair (ImGui's included) as
// "allocs/pair"; the benchmark's own time is the pair's. The median of the
// iterations' own differences ("added_med_us") and its quartiles
// ("added_q1_us", "added_q3_us") stand up to bursts of load, which sway a
// mean of passes of hundreds of microseconds by tens.
template <class Without, class With>
void MeasurePairs(benchmark::State& state, Without&& without, With&& with) {
  using clock = std::chrono::steady_clock;
  for (int i = 0; i < 3; ++i) {
    without();
    with();
  }
  // Room for the iterations' differences (the first million), made before
  // the count starts.
  std::vector<clock::duration::rep> added(
      static_cast<size_t>(std::min<benchmark::IterationCount>(state.max_iterations, 1 << 20)));
  size_t done = 0;
  const auto count = [] { return allocations.load() + imguiAllocations.load(); };
  const long before = count();
  clock::duration a{}, b{};
  for (auto _ : state) {
    const clock::time_point t0 = clock::now();
    without();
    const clock::time_point t1 = clock::now();
    with();
    const clock::duration d = clock::now() - t1;
    b += d;
    a += t1 - t0;
    if (done < added.size()) added[done++] = (d - (t1 - t0)).count();
  }
  // Counted before the counters below take room of their own.
  const long allocated = count() - before;
  added.resize(done);
  std::sort(added.begin(), added.end());
  const auto quantile = [&](size_t num, size_t den) {
    if (added.empty()) return 0.0;
    const clock::duration d(added[(added.size() - 1) * num / den]);
    return std::chrono::duration<double, std::micro>(d).count();
  };
  const auto n = static_cast<double>(state.iterations());
  const auto us = [&](clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count() / n;
  };
  state.counters["without_us"] = us(a);
  state.counters["with_us"] = us(b);
  state.counters["added_us"] = us(b) - us(a);
  state.counters["added_med_us"] = quantile(1, 2);
  state.counters["added_q1_us"] = quantile(1, 4);
  state.counters["added_q3_us"] = quantile(3, 4);
  state.counters["allocs/pair"] = static_cast<double>(allocated) / n;
}

// One ImGui frame of a window without decorations over the whole display,
// which body() fills: NewFrame to Render.
template <class Body>
void ImGuiWindowFrame(const char* name, Body&& body) {
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration);
  body();
  ImGui::End();
  ImGui::Render();
  benchmark::DoNotOptimize(ImGui::GetDrawData());
}

// One ImGui frame of a full-window page holding a button, with a popup opened
// on the first frame at `at` (sized when size has a width) that rows() fills:
// NewFrame to Render.
template <class Rows>
void ImGuiPopupFrame(const char* button, const char* popup, bool& opened, ImVec2 at, ImVec2 size,
                     Rows&& rows) {
  ImGuiWindowFrame("page", [&] {
    ImGui::Button(button);
    if (!opened) {
      ImGui::OpenPopup(popup);
      opened = true;
    }
    ImGui::SetNextWindowPos(at);
    if (size.x > 0) ImGui::SetNextWindowSize(size);
    if (ImGui::BeginPopup(popup)) {
      rows();
      ImGui::EndPopup();
    }
  });
}

}  // namespace support::bench
