// The cost of text fields, beside Dear ImGui's text widgets.
//
//   TypeInArea       a focused text area holding N bytes of prose (the
//                    argument: 100 KB, 1 MB, 10 MB); each pass types one
//                    character (of short words, as a user types: a run of
//                    one letter would grow into a word that every pass
//                    wraps again whole, and the pass's cost with the
//                    number of passes) into its editor and runs Page::Draw on a bare
//                    canvas, with a painter that lays the text out as the
//                    multi-line painter does (Conceal, Fit, Show)
//   ImGuiTypeInArea  InputTextMultiline on the same text, active, with one
//                    AddInputCharacter of the same words per frame, NewFrame
//                    to Render
//   FieldsPage       a page of nine unchanged bound single-line fields and
//                    three text areas, declared and painted
//   ImGuiFieldsPage  nine InputText and three InputTextMultiline
//
// Allocations per pass are counted after three warm-up runs; ImGui's through
// its own allocator functions.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/field.h"
#include "nodra/base/field_testing.h"
#include "nodra/base/frame.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/gfx/canvas.h"
#include "support/bench/benchtexts.h"
#include "support/bench/imguipeer.h"

namespace fieldbench {

using nodra::base::Ctx;

constexpr float kWidth = 1920, kHeight = 1080;

// What the typing passes type, one character a pass, over and over.
constexpr std::string_view kTyped = "and some more words ";

void InstallAreaPainter() {
  nodra::base::SetControlMeasurer(nodra::base::Kind::kTextarea,
                                  [](nodra::base::Frame&, nodra::base::Node&) {});
  nodra::base::SetControlPainter(nodra::base::Kind::kInput, [](nodra::base::Frame&,
                                                               nodra::base::Node&,
                                                               nodra::gfx::Rect) {});
  nodra::base::SetControlMeasurer(nodra::base::Kind::kInput,
                                  [](nodra::base::Frame&, nodra::base::Node&) {});
  nodra::base::SetControlPainter(
      nodra::base::Kind::kTextarea,
      [](nodra::base::Frame& f, nodra::base::Node& n, nodra::gfx::Rect r) {
        nodra::base::LayOutTextarea(f, n, r);
      });
}

void TypeInArea(benchmark::State& state) {
  InstallAreaPainter();
  nodra::base::Field field;
  field.SetText(support::bench::Prose(static_cast<size_t>(state.range(0))));
  field.editor->SetSelection(field.editor->RuneCount() / 2, field.editor->RuneCount() / 2);
  auto page = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  const std::function<void(Ctx&)> view = [&](Ctx& ctx) {
    nodra::base::TextArea(ctx, &field, "Note", "").Size(600, 400);
  };
  size_t typed = 0;
  support::bench::MeasurePasses(state, [&] {
    field.editor->Insert(kTyped.substr(typed++ % kTyped.size(), 1));
    canvas.Reset();
    page->Draw(canvas, view, {0, 0, kWidth, kHeight});
  });
  nodra::base::SetControlPainter(nodra::base::Kind::kTextarea, nullptr);
}

void ImGuiTypeInArea(benchmark::State& state) {
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kWidth, kHeight);
  std::string text = support::bench::Prose(static_cast<size_t>(state.range(0)));
  // Room for every character the run types.
  std::vector<char> buffer(text.size() + (1 << 24));
  std::copy(text.begin(), text.end(), buffer.begin());
  bool focus = true;
  size_t typed = 0;
  support::bench::MeasurePasses(state, [&] {
    ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(kTyped[typed++ % kTyped.size()]));
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    if (focus) ImGui::SetKeyboardFocusHere();
    focus = false;
    ImGui::InputTextMultiline("##note", buffer.data(), buffer.size(), ImVec2(600, 400));
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  });
  ImGui::DestroyContext(context);
}

void FieldsPage(benchmark::State& state) {
  InstallAreaPainter();
  std::array<std::string, 9> lines;
  std::array<std::string, 3> notes;
  for (size_t i = 0; i < lines.size(); ++i) lines[i] = "setting value " + std::to_string(i);
  for (auto& n : notes) n = support::bench::Prose(2000);
  auto page = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  const std::function<void(Ctx&)> view = [&](Ctx& ctx) {
    nodra::base::Column(ctx).Children([&] {
      for (auto& l : lines) nodra::base::TextField(ctx, &l, "Setting", "").Size(300, 28);
      for (auto& n : notes) nodra::base::TextArea(ctx, &n, "Note", "").Size(600, 120);
    });
  };
  support::bench::MeasurePasses(state, [&] {
    canvas.Reset();
    page->Draw(canvas, view, {0, 0, kWidth, kHeight});
  });
  nodra::base::SetControlPainter(nodra::base::Kind::kTextarea, nullptr);
}

void ImGuiFieldsPage(benchmark::State& state) {
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kWidth, kHeight);
  std::array<std::array<char, 256>, 9> lines{};
  std::array<std::vector<char>, 3> notes;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string s = "setting value " + std::to_string(i);
    std::copy(s.begin(), s.end(), lines[i].begin());
  }
  for (auto& n : notes) {
    const std::string s = support::bench::Prose(2000);
    n.assign(s.begin(), s.end());
    n.resize(s.size() + 256, '\0');
  }
  support::bench::MeasurePasses(state, [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    for (size_t i = 0; i < lines.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      ImGui::InputText("Setting", lines[i].data(), lines[i].size());
      ImGui::PopID();
    }
    for (size_t i = 0; i < notes.size(); ++i) {
      ImGui::PushID(static_cast<int>(100 + i));
      ImGui::InputTextMultiline("Note", notes[i].data(), notes[i].size(), ImVec2(600, 120));
      ImGui::PopID();
    }
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  });
  ImGui::DestroyContext(context);
}

}  // namespace fieldbench

BENCHMARK(fieldbench::TypeInArea)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(fieldbench::ImGuiTypeInArea)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(fieldbench::FieldsPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(fieldbench::ImGuiFieldsPage)->Unit(benchmark::kMicrosecond);
