// The installed scrollbar painter beside Dear ImGui's child windows: 200
// scroll areas of 100 × 40 (20 rows of 10), each over a column of 400, so
// that every area has a vertical bar.
//
//   Page200Areas / Page200AreasBars   the page through Page::Draw, without
//                                     bars and with bars that stay shown
//   PaintScrollbars200                paintScrollbars alone on the 200 areas
//                                     of a laid-out pass
//   ImGui200Children / ...Bars        200 BeginChild regions over a 400-high
//                                     Dummy, without and with scrollbars
//
// The pairs' differences are what the bars cost in each. Allocations per
// pass are counted after three warm-up passes; ImGui's through its own
// allocator functions.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/page.h"
#include "nodra/gfx/canvas.h"
#include "nodra/ui/scrollbars_internal.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"

namespace {

using nodra::base::Ctx;
using support::bench::MeasurePasses;

constexpr float kScrollWidth = 1280, kScrollHeight = 900;
constexpr int kScrollRows = 20, kColumns = 10;
constexpr float kScrollAreaWidth = 100, kScrollAreaHeight = 40, kContent = 400;

// The page's view; the area nodes of the pass land in areas.
std::function<void(Ctx&)> areasView(bool bars, std::vector<int32_t>& areas) {
  return [bars, &areas](Ctx& ctx) {
    areas.clear();
    nodra::base::Column(ctx).Children([&] {
      for (int row = 0; row < kScrollRows; ++row) {
        nodra::base::Row(ctx).Children([&] {
          for (int i = 0; i < kColumns; ++i) {
            const nodra::base::Box a = nodra::base::Scroll(ctx).Size(kScrollAreaWidth, kScrollAreaHeight);
            a.Children([&] { nodra::base::Column(ctx).Size(kScrollAreaWidth, kContent); });
            if (bars) a.AlwaysScrollbars();
            areas.push_back(a.GetI());
          }
        });
      }
    });
  };
}

void page(benchmark::State& state, bool bars) {
  nodra::ui::installScrollHooks();
  auto p = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  std::vector<int32_t> areas;
  const std::function<void(Ctx&)> view = areasView(bars, areas);
  MeasurePasses(state, [&] {
    canvas.Reset();
    p->Draw(canvas, view, {0, 0, kScrollWidth, kScrollHeight});
    benchmark::DoNotOptimize(canvas.Hits().size());
  });
  state.counters["hits"] = static_cast<double>(canvas.Hits().size());
}

void Page200Areas(benchmark::State& state) { page(state, false); }
void Page200AreasBars(benchmark::State& state) { page(state, true); }

void PaintScrollbars200(benchmark::State& state) {
  nodra::ui::installScrollHooks();
  auto p = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  std::vector<int32_t> areas;
  p->Draw(canvas, areasView(true, areas), {0, 0, kScrollWidth, kScrollHeight});
  nodra::base::Frame& f = *p->Holder().Frame;
  f.Surface = &canvas;
  MeasurePasses(state, [&] {
    canvas.Reset();
    canvas.BeginFrame();
    for (const int32_t i : areas) {
      nodra::base::Node& n = f.Nodes[static_cast<size_t>(i)];
      nodra::ui::paintScrollbars(f, n, f.ExtraOf(n).scrollState);
    }
    canvas.EndFrame();
    benchmark::DoNotOptimize(canvas.Hits().size());
  });
  state.counters["hits"] = static_cast<double>(canvas.Hits().size());
}

void imgui(benchmark::State& state, bool bars) {
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kScrollWidth, kScrollHeight);
  std::vector<std::string> names;
  for (int i = 0; i < kScrollRows * kColumns; ++i) names.push_back("area " + std::to_string(i));
  const ImGuiWindowFlags flags = bars ? 0 : ImGuiWindowFlags_NoScrollbar;
  MeasurePasses(state, [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    for (int i = 0; i < kScrollRows * kColumns; ++i) {
      if (i % kColumns != 0) ImGui::SameLine();
      ImGui::BeginChild(names[static_cast<size_t>(i)].c_str(), ImVec2(kScrollAreaWidth, kScrollAreaHeight),
                        false, flags);
      ImGui::Dummy(ImVec2(kScrollAreaWidth, kContent));
      ImGui::EndChild();
    }
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  });
  ImGui::DestroyContext(context);
}

void ImGui200Children(benchmark::State& state) { imgui(state, false); }
void ImGui200ChildrenBars(benchmark::State& state) { imgui(state, true); }

}  // namespace

BENCHMARK(Page200Areas)->Unit(benchmark::kMicrosecond);
BENCHMARK(Page200AreasBars)->Unit(benchmark::kMicrosecond);
BENCHMARK(PaintScrollbars200)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGui200Children)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGui200ChildrenBars)->Unit(benchmark::kMicrosecond);
