// For benchmarks only: Dear ImGui (Debian libimgui-dev) as a headless peer.
// Include it only from benchmark files that their package lists when the
// deps::imgui target exists (see cmake/deps.cmake).
#pragma once

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <atomic>
#include <cstdlib>

#include "support/bench/benchalloc.h"

namespace support::bench {

// Makes a new, current ImGui context with no renderer and no settings file: a
// display of the given size at 60 Hz, with its font atlas built (text and
// textured anti-aliased lines read from it). Free it with
// ImGui::DestroyContext.
inline ImGuiContext* NewHeadlessImGui(float width = 1920, float height = 1080) {
  IMGUI_CHECKVERSION();
  ImGuiContext* context = ImGui::CreateContext();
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
