// A settings-like page as a whole, every control styled by its installed
// painter, beside Dear ImGui.
//
//   SettingsPage1000  200 rows of five controls: a text field, a switch, a
//                     button, a select of three options and a segmented
//                     choice of three, unchanged between passes, declared
//                     through ui, laid out and painted through Page::Draw
//   ImGuiSettings1000 200 rows of InputText, Checkbox, Button, Combo of
//                     three and a group of three RadioButtons, NewFrame to
//                     Render
//
// Allocations per pass are counted after three warm-up passes; ImGui's
// through its own allocator functions.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/page.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"
#include "nodra/ui/ui.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"

namespace {

using nodra::base::Ctx;
using support::bench::MeasurePasses;

constexpr int kSettingsRows = 200;
constexpr float kSettingsWidth = 1600, kSettingsHeight = 9000;
constexpr int64_t kSettingsMs = 1'000'000;

const std::array<std::string, 3> kThemes = {"System", "Light", "Dark"};
const std::array<std::string, 3> kSides = {"Left", "Centre", "Right"};

void SettingsPage1000(benchmark::State& state) {
  std::vector<std::string> names(kSettingsRows, "Clipboard");
  std::array<bool, kSettingsRows> flags{};
  std::vector<std::string> themes(kSettingsRows, kThemes[1]);
  std::vector<std::string> sides(kSettingsRows, kSides[0]);
  int clicks = 0;
  // Held as the function Draw takes, so that no pass converts it.
  const std::function<void(Ctx&)> view = [&](Ctx& ctx) {
    for (int r = 0; r < kSettingsRows; ++r) {
      const auto i = static_cast<size_t>(r);
      nodra::ui::Row(ctx).Children([&] {
        nodra::ui::TextField(ctx, &names[i], "Name", "Name").Width(240);
        nodra::ui::Switch(ctx, &flags[i], "");
        if (nodra::ui::Button(ctx, "Apply").Clicked()) ++clicks;
        nodra::ui::Select(ctx, &themes[i], std::span<const std::string>(kThemes)).Width(160);
        nodra::ui::Choice(ctx, &sides[i], std::span<const std::string>(kSides));
      });
    }
  };
  auto page = nodra::ui::NewPage({.View = view, .Theme = nodra::gfx::LightTheme()});
  nodra::gfx::Canvas canvas;
  int64_t now = 1000 * kSettingsMs;
  canvas.SetClock([&] { return now; });
  MeasurePasses(state, [&] {
    now += kSettingsMs;
    canvas.Reset();
    canvas.BeginFrame();
    page->Draw(canvas, view, {0, 0, kSettingsWidth, kSettingsHeight});
    canvas.EndFrame();
    benchmark::DoNotOptimize(canvas.Rectangles().size());
  });
  state.counters["texts"] = static_cast<double>(canvas.Texts().size());
  state.counters["hits"] = static_cast<double>(canvas.Hits().size());
}

void ImGuiSettings1000(benchmark::State& state) {
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kSettingsWidth, kSettingsHeight);
  std::vector<std::array<char, 64>> names(kSettingsRows);
  for (auto& n : names) std::snprintf(n.data(), n.size(), "Clipboard");
  std::array<bool, kSettingsRows> flags{};
  std::vector<int> themes(kSettingsRows, 1), sides(kSettingsRows, 0);
  const char* themeItems[] = {"System", "Light", "Dark"};
  int clicks = 0;
  MeasurePasses(state, [&] {
    support::bench::ImGuiWindowFrame("settings", [&] {
      for (int r = 0; r < kSettingsRows; ++r) {
        const auto i = static_cast<size_t>(r);
        ImGui::PushID(r);
        ImGui::SetNextItemWidth(240);
        ImGui::InputText("##name", names[i].data(), names[i].size());
        ImGui::SameLine();
        ImGui::Checkbox("##switch", &flags[i]);
        ImGui::SameLine();
        if (ImGui::Button("Apply")) ++clicks;
        ImGui::SameLine();
        ImGui::SetNextItemWidth(160);
        ImGui::Combo("##theme", &themes[i], themeItems, 3);
        for (int k = 0; k < 3; ++k) {
          ImGui::SameLine();
          ImGui::RadioButton(kSides[static_cast<size_t>(k)].c_str(), &sides[i], k);
        }
        ImGui::PopID();
      }
    });
  });
  ImGui::DestroyContext(context);
}

}  // namespace

BENCHMARK(SettingsPage1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGuiSettings1000)->Unit(benchmark::kMicrosecond);
