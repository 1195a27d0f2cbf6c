// The cost of the settings page's choices.
//
//   SettingsSelects  two selects of three options (the first one open) and a
//                    segmented choice of two, declared, laid out and painted
//                    through Page::Draw on a bare canvas; the select painter
//                    draws what ImGui's combo draws (the trigger's label and
//                    hit region, and when open each row's label and hit region)
//   ImGuiSettings    ImGui's counterpart: two BeginCombo (one open, with
//                    Selectable rows) and three RadioButtons
//
// Allocations per pass are counted after three warm-up passes; ImGui's
// through its own allocator functions.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <functional>
#include <span>
#include <string>

#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/base/select.h"
#include "nodra/gfx/canvas.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"

namespace {

using nodra::base::Ctx;
using nodra::base::Frame;
using nodra::base::Kind;
using nodra::base::Node;
using support::bench::MeasurePasses;

// Both benchmarks use this extent, as the rectangle given to Page::Draw and as the ImGui window,
// so the two lay out in equal space.
constexpr float kSelectWidth = 800, kSelectHeight = 600;

// Strings under the default label are their own labels, and three options are far below kSweep, so
// CheckOptions is not reached and the labels are compared whole.
const std::array<std::string, 3> kLanguages = {"English", "Deutsch", "Français"};
const std::array<std::string, 3> kThemes = {"System", "Light", "Dark"};
const std::array<std::string, 2> kTabs = {"Emoji", "Symbols"};

// SettingsSelects clears the select hooks when it ends, and the benchmark library may call it
// several times, so each call installs them again before its first pass.
void installBenchSelect() {
  nodra::base::SetControlMeasurer(Kind::kSelect, [](Frame& f, Node& n) {
    // A fixed size keeps the measuring of option labels out of this hook.
    f.WorkOf(f.IndexOf(n)).Pref = {160, 32};
  });
  nodra::base::SetControlPainter(Kind::kSelect, [](Frame& f, Node& n, nodra::gfx::Rect) {
    nodra::base::SelectDecl& d =
        nodra::base::WidgetsOf(f).selects[static_cast<size_t>(f.TextOf(n).Aux)];
    nodra::gfx::Canvas& c = *f.Surface;
    const nodra::gfx::TextStyle style{.Size = f.Palette.Metrics.FontSizeM,
                                      .Color = f.Palette.Foreground};
    const int rows = static_cast<int>(d.labels.size());
    // selected is -1 when no option equals the value; the trigger then gets an empty label instead
    // of an index out of range.
    const std::string_view current =
        d.selected >= 0 ? d.labels[static_cast<size_t>(d.selected)] : std::string_view{};
    c.Label(current, n.Rect, style);
    // Rows take the identities 0 to rows - 1 of the scope, so rows itself is free for the trigger:
    // with three options, 0 to 2 and then 3.
    c.HitWithOptions(d.scope.At(rows), n.Rect, current, {});
    // A negative popup means there is no list node to look up. Returning here, before PushLayer,
    // also keeps the layer calls paired.
    if (d.popup < 0) return;
    const nodra::gfx::Rect list = f.At(d.popup).Rect;
    c.PushLayer(d.layer);
    c.Rounded(list, 6, f.Palette.Background);
    // With First 0, Visible 5 and three rows the loop stops at 3, so labels is not read past its
    // end.
    for (int r = d.state->First; r < std::min(rows, d.state->First + d.Visible); ++r) {
      // Row 2 of an unscrolled list starts 4 + 64 = 68 px down and ends at 100, which leaves 4 px
      // of a list 3 * 32 + 8 = 104 px high.
      const nodra::gfx::Rect row{
          list.X + 4, list.Y + 4 + 32 * static_cast<float>(r - d.state->First), list.Width - 8, 32};
      c.Label(d.labels[static_cast<size_t>(r)], row, style);
      // The identity follows the option's index r, not its place on screen, so a row keeps it when
      // First changes.
      c.HitWithOptions(d.scope.At(r), row, d.labels[static_cast<size_t>(r)], {});
    }
    c.PopLayer();
  });
  nodra::base::SetControlMeasurer(Kind::kSegmented, [](Frame& f, Node& n) {
    f.WorkOf(f.IndexOf(n)).Pref = {200, 32};
  });
  nodra::base::SetControlPainter(Kind::kSegmented, [](Frame& f, Node& n, nodra::gfx::Rect r) {
    const nodra::base::Widgets& w = nodra::base::WidgetsOf(f);
    const auto options = w.Options(w.segmented[static_cast<size_t>(f.TextOf(n).Aux)]);
    const nodra::gfx::TextStyle style{.Size = f.Palette.Metrics.FontSizeM,
                                      .Color = f.Palette.Foreground};
    float x = r.X;
    // The lower bound of 1 avoids a division by zero without options. Two options in a width of
    // 200 get 100 each, the second starting at r.X + 100.
    const float each = r.Width / static_cast<float>(std::max<size_t>(options.size(), 1));
    for (const auto& o : options) {
      const nodra::gfx::Rect part{x, r.Y, each, r.Height};
      f.Surface->Label(o.Label, part, style);
      f.Surface->HitWithOptions(o.ID, part, o.Label, {});
      x += each;
    }
  });
}

void SettingsSelects(benchmark::State& state) {
  installBenchSelect();
  auto page = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  std::string language = "Deutsch", theme = "Dark", tab = "Emoji";
  // The triggers are given their identities as the settings page gives them.
  const nodra::base::Option languageID[] = {nodra::base::WithID(nodra::gfx::Scope{0x51}.At(1))};
  const nodra::base::Option themeID[] = {nodra::base::WithID(nodra::gfx::Scope{0x51}.At(2))};
  bool opened = false;
  const std::function<void(Ctx&)> view = [&](Ctx& ctx) {
    const nodra::base::Box l =
        nodra::base::Select(ctx, &language, std::span<const std::string>(kLanguages), languageID);
    // back() is the state of the select just declared only while no other select has been
    // declared, so this stays ahead of the theme's. The page keeps the state, so setting Open once
    // is enough; this call has already declared the select, and a later one declares it open.
    if (!opened) {
      page->selects.back()->Open = true;
      opened = true;
    }
    benchmark::DoNotOptimize(l.Changed());
    const nodra::base::Box t =
        nodra::base::Select(ctx, &theme, std::span<const std::string>(kThemes), themeID);
    benchmark::DoNotOptimize(t.Changed());
    // Unlike the selects, the choice keeps no copy of its labels: each call interns them and
    // compares every option with tab.
    const nodra::base::Box c = nodra::base::Choice(ctx, &tab, std::span<const std::string>(kTabs));
    benchmark::DoNotOptimize(c.Changed());
  };
  MeasurePasses(state, [&] {
    canvas.Reset();
    page->Draw(canvas, view, {0, 0, kSelectWidth, kSelectHeight});
    benchmark::DoNotOptimize(canvas.Texts().size());
  });
  // With all three rows showing, the painters call Label seven times a pass: four for the open
  // select, one for the closed one and two for the segments. HitWithOptions is called as often.
  state.counters["texts"] = static_cast<double>(canvas.Texts().size());
  state.counters["hits"] = static_cast<double>(canvas.Hits().size());
  nodra::base::SetControlPainter(Kind::kSelect, nullptr);
  nodra::base::SetControlMeasurer(Kind::kSelect, nullptr);
}

void ImGuiSettings(benchmark::State& state) {
  // Comes before the context is created, so that the context's own memory is also obtained and
  // released through the counting functions.
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kSelectWidth, kSelectHeight);
  // Indices that match the other benchmark's values: 1 is Deutsch, 2 is Dark and 0 is Emoji.
  int language = 1, theme = 2, tab = 0;
  bool opened = false;
  MeasurePasses(state, [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kSelectWidth, kSelectHeight));
    ImGui::Begin("settings", nullptr, ImGuiWindowFlags_NoDecoration);
    const auto combo = [](const char* name, const std::array<std::string, 3>& labels, int* v,
                          bool open) {
      // Both combos are called "##combo"; the pushed name keeps their identities apart and must be
      // in place before GetID below.
      ImGui::PushID(name);
      // BeginCombo's popup is named by "##ComboPopup" under the combo's identity.
      if (open) ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, ImGui::GetID("##combo")));
      // True only while the popup is open, and EndCombo may be called only then; PopID runs either
      // way.
      if (ImGui::BeginCombo("##combo", labels[static_cast<size_t>(*v)].c_str())) {
        for (int k = 0; k < 3; ++k) {
          if (ImGui::Selectable(labels[static_cast<size_t>(k)].c_str(), k == *v)) *v = k;
        }
        ImGui::EndCombo();
      }
      ImGui::PopID();
    };
    // Only the first pass asks for the popup; ImGui keeps it open across later frames.
    combo("language", kLanguages, &language, !opened);
    combo("theme", kThemes, &theme, false);
    opened = true;
    ImGui::RadioButton("Emoji", &tab, 0);
    ImGui::SameLine();
    ImGui::RadioButton("Symbols", &tab, 1);
    ImGui::SameLine();
    ImGui::RadioButton("Recent", &tab, 2);
    ImGui::End();
    // Ends the frame and builds the draw lists, so that work is part of the measured pass, though
    // nothing here submits them to a graphics device.
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  });
  ImGui::DestroyContext(context);
}

}  // namespace

BENCHMARK(SettingsSelects)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGuiSettings)->Unit(benchmark::kMicrosecond);
