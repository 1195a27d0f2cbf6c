// The installed dialog beside Dear ImGui's modal popup: what an open dialog
// adds to a pass over 2,000 elements. Each pair is run with the dialog and
// without it; the figure to compare is the difference within each pair.
//
//   Page2000 / Page2000Dialog     a page of 2,000 buttons in rows, then the
//                                 same with a modal dialog (a title, a
//                                 description, a body button, two footer
//                                 buttons) open over it, through Page::Draw
//   ImGui2000 / ImGui2000Modal    2,000 buttons in one window, then the same
//                                 with BeginPopupModal over them holding the
//                                 same text and three buttons
//
// Allocations per pass are counted after three warm-up passes; ImGui's
// through its own allocator functions.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/menu.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/gfx/canvas.h"
#include "nodra/ui/bench_testutil.h"
#include "nodra/ui/overlays_internal.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"

namespace {

using nodra::base::Ctx;
using support::bench::MeasurePasses;

constexpr float kWidth = 1280, kHeight = 900;
constexpr int kElements = 2000;

std::vector<std::string> labels() {
  std::vector<std::string> l;
  for (int i = 0; i < kElements; ++i) l.push_back("Entry " + std::to_string(i));
  return l;
}

void page(benchmark::State& state, bool withDialog) {
  nodra::ui::installBenchButton();
  nodra::ui::installDialogHooks();
  auto p = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  const std::vector<std::string> names = labels();
  bool open = withDialog;
  const std::function<void()> body = [&] {};
  const std::function<void(Ctx&)> view = [&](Ctx& ctx) {
    nodra::base::Column(ctx).Children([&] {
      for (int row = 0; row < kElements / 20; ++row) {
        nodra::base::Row(ctx).Children([&] {
          for (int i = 0; i < 20; ++i) {
            nodra::base::Button(ctx, names[static_cast<size_t>(row * 20 + i)]);
          }
        });
      }
    });
    nodra::base::Modal(
        ctx, &open, "Delete entry", "The entry and its history are removed for good.", 0, 0, false,
        {}, [&] { nodra::base::Button(ctx, "Keep a copy"); },
        [&] {
          nodra::base::Button(ctx, "Cancel");
          nodra::base::Button(ctx, "Delete");
        });
  };
  MeasurePasses(state, [&] {
    canvas.Reset();
    p->Draw(canvas, view, {0, 0, kWidth, kHeight});
    benchmark::DoNotOptimize(canvas.Hits().size());
  });
  state.counters["hits"] = static_cast<double>(canvas.Hits().size());
}

void Page2000(benchmark::State& state) { page(state, false); }
void Page2000Dialog(benchmark::State& state) { page(state, true); }

void imgui(benchmark::State& state, bool withModal) {
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kWidth, kHeight);
  const std::vector<std::string> names = labels();
  bool opened = false;
  MeasurePasses(state, [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    for (int i = 0; i < kElements; ++i) {
      if (i % 20 != 0) ImGui::SameLine();
      ImGui::Button(names[static_cast<size_t>(i)].c_str());
    }
    if (withModal) {
      if (!opened) {
        ImGui::OpenPopup("Delete entry");
        opened = true;
      }
      ImGui::SetNextWindowSize(ImVec2(448, 0));
      if (ImGui::BeginPopupModal("Delete entry", nullptr)) {
        ImGui::TextWrapped("The entry and its history are removed for good.");
        ImGui::Button("Keep a copy");
        ImGui::Button("Cancel");
        ImGui::SameLine();
        ImGui::Button("Delete");
        ImGui::EndPopup();
      }
    }
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  });
  ImGui::DestroyContext(context);
}

void ImGui2000(benchmark::State& state) { imgui(state, false); }
void ImGui2000Modal(benchmark::State& state) { imgui(state, true); }

}  // namespace

BENCHMARK(Page2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Page2000Dialog)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGui2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGui2000Modal)->Unit(benchmark::kMicrosecond);
