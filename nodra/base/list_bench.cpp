// The cost of a virtualised list pass, beside Dear ImGui's list clipper.
//
//   List/N/S        a pass through Page::Draw on a bare canvas of 1280 x 800
//                   declaring a List of N single-line text rows (labels of
//                   about 40 characters), laid out and painted; S = 1 scrolls
//                   by 17 px before each pass (back to the top at the end)
//   ImGuiList/N/S   ImGui's ImGuiListClipper over the same N rows, one
//                   Selectable per visible row, NewFrame to Render, scrolled
//                   the same way
//
// Allocations per pass are counted after eleven warm-up passes (a scrolled
// list reaches its most rows in view within them); the 1,000-row list jumps
// from its end back to its top every 1,150 passes or so, inside the count; ImGui's through
// its own allocator functions, since it allocates with malloc.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string_view>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/base/list.h"
#include "nodra/base/page.h"
#include "nodra/gfx/canvas.h"
#include "support/bench/imguipeer.h"

// Named apart from the package's other benchmarks, which may share a unity
// file with these.
namespace listbench {

constexpr float kWidth = 1280, kHeight = 800;
constexpr float kStep = 17;

// The label of row i, about 40 characters, in a buffer reused per call.
std::string_view label(int i) {
  static std::array<char, 64> buffer;
  const int n =
      std::snprintf(buffer.data(), buffer.size(), "Copied text number %07d from the board", i);
  return {buffer.data(), static_cast<size_t>(n)};
}

void List(benchmark::State& state) {
  const auto rows = static_cast<int>(state.range(0));
  const bool scrolls = state.range(1) != 0;
  auto page = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  nodra::base::ListState list;
  const std::function<void(nodra::base::Ctx&)> view = [&](nodra::base::Ctx& ctx) {
    nodra::base::List(ctx, &list, rows, [&](const nodra::base::ListRow& r) {
      ctx.f->Text(label(r.Index));
    }).Size(kWidth, kHeight);
  };
  const auto pass = [&] {
    if (scrolls && list.list.Scroll != nullptr) {
      nodra::base::ScrollState& s = *list.list.Scroll;
      s.Offset = s.Offset + kStep > s.Max() ? 0 : s.Offset + kStep;
    }
    canvas.Reset();
    page->Draw(canvas, view, {0, 0, kWidth, kHeight});
  };
  // A scrolled list shows its most rows (and the canvas's text slots take
  // their longest labels) only after a few passes: those are warm-up.
  for (int i = 0; i < 8; ++i) pass();
  support::bench::MeasurePasses(state, pass);
  state.counters["declared"] = static_cast<double>(list.list.Last - list.list.First + 1);
}

void ImGuiList(benchmark::State& state) {
  const auto rows = static_cast<int>(state.range(0));
  const bool scrolls = state.range(1) != 0;
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kWidth, kHeight);
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  support::bench::MeasurePasses(state, [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration);
    if (scrolls) {
      const float y = ImGui::GetScrollY() + kStep;
      ImGui::SetScrollY(y > ImGui::GetScrollMaxY() ? 0 : y);
    }
    ImGuiListClipper clipper;
    clipper.Begin(rows);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const std::string_view text = label(i);
        ImGui::PushID(i);
        ImGui::Selectable(text.data());
        ImGui::PopID();
      }
    }
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  });
  ImGui::DestroyContext(context);
}

void rowCounts(benchmark::internal::Benchmark* b) {
  for (int scrolls : {0, 1}) {
    for (int rows : {1'000, 100'000, 1'000'000}) b->Args({rows, scrolls});
  }
}

}  // namespace listbench

BENCHMARK(listbench::List)->Apply(listbench::rowCounts)->Unit(benchmark::kMicrosecond);
BENCHMARK(listbench::ImGuiList)->Apply(listbench::rowCounts)->Unit(benchmark::kMicrosecond);
