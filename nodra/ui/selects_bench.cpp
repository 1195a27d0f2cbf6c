// The installed select painter beside Dear ImGui.
//
//   PaintedSelect10k  a page whose select of 10,000 options is open, its
//                     window of rows moved by one row per frame: declared,
//                     laid out and painted through Page::Draw
//   ComponentSelect10k the styled painter alone over the same window of rows
//   ImGuiCombo10k     BeginCombo over 10,000 Selectables through
//                     ImGuiListClipper, scrolled by one row per frame, as
//                     many rows shown as the select shows; NewFrame to Render
//
// Allocations per pass are counted after three warm-up passes; ImGui's
// through its own allocator functions.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/page.h"
#include "nodra/base/select.h"
#include "nodra/components/select.h"
#include "nodra/gfx/canvas.h"
#include "nodra/ui/install_internal.h"
#include "nodra/ui/ui.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"

namespace {

using nodra::base::Ctx;
using support::bench::MeasurePasses;

constexpr float kSelectWidth = 1280, kSelectHeight = 900;
constexpr int kOptions = 10'000;

std::vector<std::string> optionLabels() {
  std::vector<std::string> l;
  l.reserve(kOptions);
  for (int i = 0; i < kOptions; ++i) l.push_back("Option " + std::to_string(i));
  return l;
}

void PaintedSelect10k(benchmark::State& state) {
  nodra::ui::useSelect();
  nodra::ui::fillSelect();
  auto page = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  const std::vector<std::string> options = optionLabels();
  std::string value = options[0];
  const std::function<void(Ctx&)> view = [&](Ctx& ctx) {
    nodra::ui::Select(ctx, &value, std::span<const std::string>(options)).Width(260);
  };
  const nodra::gfx::Rect bounds{0, 0, kSelectWidth, kSelectHeight};
  page->Draw(canvas, view, bounds);
  nodra::base::SelectState& select = *page->selects.at(0);
  select.Open = true;
  int frame = 0;
  MeasurePasses(state, [&] {
    select.First = frame++ % (kOptions - select.Visible);
    canvas.Reset();
    page->Draw(canvas, view, bounds);
    benchmark::DoNotOptimize(canvas.Texts().size());
  });
  state.counters["rows"] = static_cast<double>(select.Visible);
  state.counters["texts"] = static_cast<double>(canvas.Texts().size());
}

// The styled painter alone: the trigger and the list's shown window of
// rows drawn straight onto a canvas, without the page runtime's declaration
// of the 10,000 options.
void ComponentSelect10k(benchmark::State& state) {
  nodra::gfx::Canvas canvas;
  const nodra::gfx::Theme theme = nodra::gfx::LightTheme();
  const std::vector<std::string> options = optionLabels();
  const int rows = nodra::base::selectVisible(kOptions, kSelectHeight, 0);
  const nodra::gfx::Scope scope{3};
  int frame = 0;
  MeasurePasses(state, [&] {
    const int first = frame++ % (kOptions - rows);
    canvas.Reset();
    nodra::components::SelectOptions o;
    o.ID = scope.At(kOptions);
    o.Label = "Option";
    o.Value = options[0];
    o.Open = true;
    o.ListBounds = {0, 36, 260, static_cast<float>(rows) * 32 + 8 + 48};
    o.Layer = 11;
    o.ListID = scope.At(kOptions + 2);
    o.DismissID = scope.At(kOptions + 1);
    o.Window = {0, 0, kSelectWidth, kSelectHeight};
    nodra::components::Select s = nodra::components::BeginSelect(&canvas, 0, 0, 260, 32, theme, o);
    s.AddScrollUp(scope.At(kOptions + 3), first == 0);
    for (int i = first; i < first + rows; ++i) {
      s.AddItem({.ID = scope.At(i), .Label = options[static_cast<size_t>(i)], .Selected = i == 0});
    }
    s.AddScrollDown(scope.At(kOptions + 4), false);
    s.End();
    benchmark::DoNotOptimize(canvas.Texts().size());
  });
  state.counters["rows"] = static_cast<double>(rows);
}

void ImGuiCombo10k(benchmark::State& state) {
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kSelectWidth, kSelectHeight);
  const std::vector<std::string> options = optionLabels();
  // As many rows as the select shows in a window of this height.
  const int rows = nodra::base::selectVisible(kOptions, kSelectHeight, 0);
  int frame = 0, chosen = 0;
  bool opened = false;
  int shown = 0;
  MeasurePasses(state, [&] {
    support::bench::ImGuiWindowFrame("page", [&] {
      ImGui::SetNextItemWidth(260);
      if (!opened) {
        // The combo's popup, as BeginCombo names it.
        ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, ImGui::GetID("##select")));
        opened = true;
      }
      const float line = ImGui::GetTextLineHeightWithSpacing();
      ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, line * rows));
      shown = 0;
      if (ImGui::BeginCombo("##select", options[static_cast<size_t>(chosen)].c_str())) {
        ImGui::SetScrollY(static_cast<float>(frame++ % (kOptions - rows)) * line);
        ImGuiListClipper clipper;
        clipper.Begin(kOptions);
        while (clipper.Step()) {
          for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            if (ImGui::Selectable(options[static_cast<size_t>(i)].c_str(), i == chosen)) chosen = i;
            ++shown;
          }
        }
        ImGui::EndCombo();
      }
    });
  });
  state.counters["rows"] = static_cast<double>(shown);
  ImGui::DestroyContext(context);
}

}  // namespace

BENCHMARK(PaintedSelect10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(ComponentSelect10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGuiCombo10k)->Unit(benchmark::kMicrosecond);
