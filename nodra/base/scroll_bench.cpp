// The cost of scroll areas, beside Dear ImGui's child regions.
//
//   Areas1k       a pass through Page::Draw on a bare canvas declaring 1,000
//                 scroll areas nested three deep (200 outer areas, each with
//                 two middle areas holding one inner area; each inner area
//                 100 x 100 around content 100 x 300), laid out, reported and
//                 painted
//   ImGuiAreas1k  ImGui's 1,000 BeginChild/EndChild regions nested the same
//                 way with the same sizes and content (Dummy), NewFrame to
//                 Render
//   WheelArea     wheelArea of a laid-out page holding the same 100 nested
//                 areas among filler rows, so that the page has 10,000 or
//                 100,000 nodes (the argument); the notches alternate down
//                 and up over the innermost area, which chains each way
//
// Allocations per pass (or event) are counted after three warm-up runs;
// ImGui's through its own allocator functions, since it allocates with
// malloc.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <functional>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/base/page.h"
#include "nodra/gfx/canvas.h"
#include "support/bench/imguipeer.h"

// Named apart from the package's other benchmarks, which may share a unity
// file with these.
namespace scrollbench {

using nodra::base::Ctx;

constexpr float kWidth = 1920, kHeight = 1080;
constexpr int kOuter = 200;  // with two middle and two inner areas each: 1,000

// One outer area of 100 x 400 holding two middle areas of 100 x 200, each
// holding an inner area of 100 x 100 around content 100 x 300.
void declareNest(Ctx& ctx) {
  nodra::base::Scroll(ctx).Size(100, 400).Children([&] {
    for (int m = 0; m < 2; ++m) {
      nodra::base::Scroll(ctx).Size(100, 200).Shrink(0).Children([&] {
        nodra::base::Scroll(ctx).Size(100, 100).Shrink(0).Children(
            [&] { ctx.f->Column().Size(100, 300); });
      });
    }
  });
}

void Areas1k(benchmark::State& state) {
  auto page = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  const std::function<void(Ctx&)> view = [](Ctx& ctx) {
    nodra::base::Row(ctx).Children([&] {
      for (int i = 0; i < kOuter; ++i) declareNest(ctx);
    });
  };
  support::bench::MeasurePasses(state, [&] {
    canvas.Reset();
    page->Draw(canvas, view, {0, 0, kWidth, kHeight});
  });
  state.counters["areas"] = static_cast<double>(page->Holder().Frame->Scrolls.areas.size());
}

void ImGuiAreas1k(benchmark::State& state) {
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kWidth, kHeight);
  support::bench::MeasurePasses(state, [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    for (int i = 0; i < kOuter; ++i) {
      ImGui::PushID(i);
      ImGui::BeginChild("outer", ImVec2(100, 400));
      for (int m = 0; m < 2; ++m) {
        ImGui::PushID(m);
        ImGui::BeginChild("middle", ImVec2(100, 200));
        ImGui::BeginChild("inner", ImVec2(100, 100));
        ImGui::Dummy(ImVec2(100, 300));
        ImGui::EndChild();
        ImGui::EndChild();
        ImGui::PopID();
      }
      ImGui::EndChild();
      ImGui::PopID();
      ImGui::SameLine();
    }
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  });
  ImGui::DestroyContext(context);
}

void WheelArea(benchmark::State& state) {
  const auto nodes = static_cast<int>(state.range(0));
  constexpr int kNests = 20;  // 100 areas
  auto page = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  const std::function<void(Ctx&)> view = [&](Ctx& ctx) {
    nodra::base::Row(ctx).Children([&] {
      for (int i = 0; i < kNests; ++i) declareNest(ctx);
      // Filler rows of nine texts after the areas, up to the node count.
      nodra::base::Column(ctx).Children([&] {
        const int rows = (nodes - kNests * 7 - 3) / 10;
        for (int r = 0; r < rows; ++r) {
          ctx.f->Row().Children([&] {
            for (int c = 0; c < 9; ++c) ctx.f->Column().Size(4, 4);
          });
        }
      });
    });
  };
  page->Draw(canvas, view, {0, 0, kWidth, kHeight});
  nodra::base::Frame& f = *page->Holder().Frame;
  nodra::gfx::ScrollEvent e;
  e.X = 50;
  e.Y = 50;  // over the first nest's inner area
  int k = 0;
  support::bench::MeasurePasses(state, [&] {
    e.DeltaY = (k++ & 1) != 0 ? -3 : 3;
    benchmark::DoNotOptimize(f.wheelArea(-1, e));
  });
  state.counters["nodes"] = static_cast<double>(f.Nodes.size());
}

}  // namespace scrollbench

BENCHMARK(scrollbench::Areas1k)->Unit(benchmark::kMicrosecond);
BENCHMARK(scrollbench::ImGuiAreas1k)->Unit(benchmark::kMicrosecond);
BENCHMARK(scrollbench::WheelArea)->Arg(10000)->Arg(100000)->Unit(benchmark::kNanosecond);
