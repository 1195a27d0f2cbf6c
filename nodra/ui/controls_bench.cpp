// The cost of the styled buttons and switches in a whole page pass, against
// Dear ImGui's buttons and checkboxes.
//
//   StyledControls  1,000 buttons of the seven variants and 200 switches
//                   whose thumbs are on their way (the bound flags flip every
//                   100 passes of 1 ms, the thumb takes 200 ms), declared
//                   through ui, laid out and painted by the installed
//                   painters through Page::Draw on a bare canvas in a frame
//   StandInPainters the same page with the button and switch painters and
//                   measurers replaced by a filled box of a fixed size: the
//                   page runtime's own share (declaring, looks, layout, the
//                   surfaces and hit regions)
//   ImGuiControls   ImGui's counterpart: 1,000 Button and 200 Checkbox in
//                   rows of ten, NewFrame to Render
//
// Allocations per pass are counted after three warm-up passes; ImGui's
// through its own allocator functions.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <cstdint>
#include <string>

#include "nodra/base/box.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"
#include "nodra/ui/ui.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"

namespace {

using nodra::base::Ctx;
using support::bench::MeasurePasses;

constexpr int kButtons = 1000, kSwitches = 200, kPerRow = 10;
constexpr float kControlsWidth = 1600, kControlsHeight = 6000;
constexpr int64_t kMs = 1'000'000;

const std::array<const char*, 7> kLabels = {"Save", "Delete", "Export", "Copy",
                                            "More", "Docs",   "Remove"};

void styledPage(benchmark::State& state) {
  std::array<bool, kSwitches> flags{};
  nodra::gfx::Theme theme = nodra::gfx::LightTheme();
  theme.Transition.Duration = 150 * kMs;
  const auto view = [&](Ctx& ctx) {
    for (int r = 0; r < kButtons / kPerRow; ++r) {
      nodra::ui::Row(ctx).Children([&] {
        for (int k = 0; k < kPerRow; ++k) {
          const int v = (r * kPerRow + k) % 7;
          const nodra::base::Box b = nodra::ui::Button(ctx, kLabels[static_cast<size_t>(v)]);
          ctx.f->TextAt(b.GetI()).Variant = static_cast<nodra::style::Variant>(v);
        }
      });
    }
    for (int r = 0; r < kSwitches / kPerRow; ++r) {
      nodra::ui::Row(ctx).Children([&] {
        for (int k = 0; k < kPerRow; ++k) {
          nodra::ui::Switch(ctx, &flags[static_cast<size_t>(r * kPerRow + k)], "");
        }
      });
    }
  };
  auto page = nodra::ui::NewPage({.View = view, .Theme = theme});
  nodra::gfx::Canvas canvas;
  int64_t now = 1000 * kMs;
  int passes = 0;
  canvas.SetClock([&] { return now; });
  MeasurePasses(state, [&] {
    now += kMs;
    if (++passes % 100 == 0) {
      for (bool& f : flags) f = !f;
    }
    canvas.Reset();
    canvas.BeginFrame();
    page->Draw(canvas, view, {0, 0, kControlsWidth, kControlsHeight});
    canvas.EndFrame();
    benchmark::DoNotOptimize(canvas.Rectangles().size());
  });
  state.counters["rects"] = static_cast<double>(canvas.Rectangles().size());
  state.counters["texts"] = static_cast<double>(canvas.Texts().size());
  state.counters["hits"] = static_cast<double>(canvas.Hits().size());
}

void StyledControls(benchmark::State& state) { styledPage(state); }

void StandInPainters(benchmark::State& state) {
  using nodra::base::Frame;
  using nodra::base::Kind;
  using nodra::base::Node;
  nodra::ui::useButton();
  nodra::ui::useSwitch();
  const auto painter = [](Kind k) { return nodra::base::ControlPainters[static_cast<size_t>(k)]; };
  const auto measurer = [](Kind k) {
    return nodra::base::ControlMeasurers[static_cast<size_t>(k)];
  };
  const auto kept = std::array{painter(Kind::kButton), painter(Kind::kSwitch)};
  const auto keptSizes = std::array{measurer(Kind::kButton), measurer(Kind::kSwitch)};
  for (Kind k : {Kind::kButton, Kind::kSwitch}) {
    nodra::base::SetControlMeasurer(k, [](Frame& f, Node& n) {
      f.WorkOf(f.IndexOf(n)).Pref = {64, 32};
    });
    nodra::base::SetControlPainter(k, [](Frame& f, Node&, nodra::gfx::Rect r) {
      f.Surface->Rounded(r, 4, f.Palette.Primary);
    });
  }
  styledPage(state);
  nodra::base::SetControlPainter(Kind::kButton, kept[0]);
  nodra::base::SetControlPainter(Kind::kSwitch, kept[1]);
  nodra::base::SetControlMeasurer(Kind::kButton, keptSizes[0]);
  nodra::base::SetControlMeasurer(Kind::kSwitch, keptSizes[1]);
}

void ImGuiControls(benchmark::State& state) {
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kControlsWidth, kControlsHeight);
  std::array<bool, kSwitches> flags{};
  int passes = 0;
  MeasurePasses(state, [&] {
    if (++passes % 100 == 0) {
      for (bool& f : flags) f = !f;
    }
    support::bench::ImGuiWindowFrame("controls", [&] {
      for (int i = 0; i < kButtons; ++i) {
        ImGui::PushID(i);
        if (i % kPerRow != 0) ImGui::SameLine();
        benchmark::DoNotOptimize(ImGui::Button(kLabels[static_cast<size_t>(i % 7)]));
        ImGui::PopID();
      }
      for (int i = 0; i < kSwitches; ++i) {
        ImGui::PushID(kButtons + i);
        if (i % kPerRow != 0) ImGui::SameLine();
        benchmark::DoNotOptimize(ImGui::Checkbox("##switch", &flags[static_cast<size_t>(i)]));
        ImGui::PopID();
      }
    });
  });
  ImGui::DestroyContext(context);
}

}  // namespace

BENCHMARK(StyledControls)->Unit(benchmark::kMicrosecond);
BENCHMARK(StandInPainters)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGuiControls)->Unit(benchmark::kMicrosecond);
