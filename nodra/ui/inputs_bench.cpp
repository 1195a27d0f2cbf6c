// The cost of the text-entry painters per frame, against Dear ImGui's text
// inputs.
//
//   FocusedField     a focused single-line field of 10,000 characters with
//                    the caret in the middle and 4,900 characters selected,
//                    painted (surface, text, selection, caret and region) on
//                    a bare canvas every frame
//   ImGuiActiveField ImGui's active InputText on the same text with the same
//                    selection, NewFrame to Render
//   TextArea/N       a text area of N bytes of 72-character lines in its row
//                    layout, scrolled one row per frame (back to the top at
//                    the end), painted on a bare canvas; the text is an
//                    editor's, lent to the snapshot as a field lends it
//   ImGuiTextArea/N  ImGui's InputTextMultiline on the same text, its child
//                    window scrolled one row per frame
//   TypeInTextArea/N a focused text area of a page, bound to a field holding
//                    N bytes of prose with the caret in the middle, one
//                    character typed per pass, declared through ui and laid
//                    out and painted by the installed painter (Page::Draw)
//   LocalizedFields  a page of 20 fields, the first focused, whose edit menu
//                    has labels longer than a short string holds, unchanged
//                    between passes: the labels cost no allocation a pass
//
// Allocations per frame are counted after three warm-up frames; ImGui's
// through its own allocator functions.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "nodra/base/field.h"
#include "nodra/base/frame.h"
#include "nodra/base/page.h"
#include "nodra/components/input.h"
#include "nodra/components/textarea.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"
#include "nodra/ui/ui.h"
#include "support/bench/benchalloc.h"
#include "support/bench/benchtexts.h"
#include "support/bench/imguipeer.h"

namespace {

using support::bench::MeasurePasses;

constexpr int kFieldChars = 10'000;
constexpr int64_t kCaret = 5'000, kSelectFrom = 100;
constexpr float kFieldWidth = 600, kAreaWidth = 640, kAreaHeight = 800;

std::string fieldText() {
  std::string s;
  const char* words = "the quick brown fox jumps over the lazy dog ";
  while (s.size() < kFieldChars) s += words;
  s.resize(kFieldChars);
  return s;
}

// Lines of 71 characters and a line feed, n bytes in all.
std::string areaText(int64_t n) {
  std::string line = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusm";
  line.resize(71, 'x');
  line += '\n';
  std::string s;
  s.reserve(static_cast<size_t>(n));
  while (static_cast<int64_t>(s.size()) + 72 <= n) s += line;
  return s;
}

void FocusedField(benchmark::State& state) {
  const nodra::gfx::Theme theme = nodra::gfx::LightTheme();
  nodra::base::InputScroll scroll;
  nodra::base::CaretBlink blink;
  nodra::base::InputSnapshot s;
  s.ID = nodra::gfx::ID{7};
  s.Label = "Field";
  s.Value = fieldText();
  s.Focused = true;
  s.ShowCaret = true;
  s.Caret = kCaret;
  s.SelectionStart = kSelectFrom;
  s.SelectionEnd = kCaret;
  s.Scroll = &scroll;
  s.Blink = &blink;
  nodra::gfx::Canvas canvas;
  MeasurePasses(state, [&] {
    canvas.Reset();
    nodra::components::PaintInput(&canvas, {0, 0, kFieldWidth, 32}, theme, s);
    benchmark::DoNotOptimize(canvas.Rectangles().size());
  });
  state.counters["scroll"] = scroll.offset;
}

int selectAlways(ImGuiInputTextCallbackData* data) {
  data->CursorPos = static_cast<int>(kCaret);
  data->SelectionStart = static_cast<int>(kSelectFrom);
  data->SelectionEnd = static_cast<int>(kCaret);
  return 0;
}

void ImGuiActiveField(benchmark::State& state) {
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kFieldWidth + 100, 200);
  std::vector<char> buffer(kFieldChars + 1024, '\0');
  const std::string text = fieldText();
  std::copy(text.begin(), text.end(), buffer.begin());
  bool first = true;
  MeasurePasses(state, [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kFieldWidth + 100, 200));
    ImGui::Begin("field", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetNextItemWidth(kFieldWidth);
    if (first) ImGui::SetKeyboardFocusHere();
    first = false;
    benchmark::DoNotOptimize(ImGui::InputText("##field", buffer.data(), buffer.size(),
                                              ImGuiInputTextFlags_CallbackAlways, selectAlways));
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  });
  state.counters["active"] = ImGui::GetActiveID() != 0 ? 1 : 0;
  ImGui::DestroyContext(context);
}

void TextArea(benchmark::State& state) {
  const nodra::gfx::Theme theme = nodra::gfx::LightTheme();
  auto layout = std::make_shared<nodra::base::TextareaLayout>();
  nodra::text::Editor editor(areaText(state.range(0)));
  editor.SetSelection(0, 0);
  nodra::base::TextareaSnapshot s;
  s.ID = nodra::gfx::ID{9};
  s.Label = "Area";
  s.Source = &editor;
  s.Layout = layout.get();
  s.Placement = layout;
  s.Focused = true;
  s.ShowCaret = true;
  nodra::gfx::Canvas canvas;
  const nodra::gfx::Rect bounds{0, 0, kAreaWidth, kAreaHeight};
  const nodra::gfx::Rect content{11, 8, kAreaWidth - 22, kAreaHeight - 16};
  const auto frame = [&] {
    canvas.Reset();
    nodra::components::PaintTextareaContent(&canvas, bounds, content, theme, s);
    const float before = layout->Scroll;
    layout->ScrollBy(layout->LineHeight);
    if (layout->Scroll == before) layout->Scroll = 0;
    benchmark::DoNotOptimize(canvas.Texts().size());
  };
  MeasurePasses(state, frame);
  state.counters["rows"] = static_cast<double>(canvas.Texts().size());
}

void ImGuiTextArea(benchmark::State& state) {
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kAreaWidth + 100, kAreaHeight + 100);
  std::string text = areaText(state.range(0));
  ImGuiWindow* child = nullptr;
  MeasurePasses(state, [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kAreaWidth + 100, kAreaHeight + 100));
    ImGui::Begin("area", nullptr, ImGuiWindowFlags_NoDecoration);
    const ImGuiID id = ImGui::GetID("##area");
    benchmark::DoNotOptimize(ImGui::InputTextMultiline("##area", text.data(), text.size() + 1,
                                                       ImVec2(kAreaWidth, kAreaHeight),
                                                       ImGuiInputTextFlags_ReadOnly));
    if (child == nullptr) {
      char name[64];
      std::snprintf(name, sizeof name, "area/##area_%08X", id);
      child = ImGui::FindWindowByName(name);
    }
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
    if (child != nullptr) {
      const float next = child->Scroll.y + ImGui::GetFontSize();
      ImGui::SetScrollY(child, next > child->ScrollMax.y ? 0 : next);
    }
  });
  state.counters["scrolled"] = child != nullptr ? 1 : 0;
  ImGui::DestroyContext(context);
}

void TypeInTextArea(benchmark::State& state) {
  static constexpr std::string_view kTyped = "and some more words ";
  nodra::base::Field field;
  field.SetText(support::bench::Prose(static_cast<size_t>(state.range(0))));
  field.editor->SetSelection(field.editor->RuneCount() / 2, field.editor->RuneCount() / 2);
  const std::function<void(nodra::base::Ctx&)> view = [&](nodra::base::Ctx& ctx) {
    nodra::ui::TextArea(ctx, &field, "Note", "").Size(kAreaWidth, kAreaHeight).AutoFocus();
  };
  auto page = nodra::ui::NewPage({.View = view, .Theme = nodra::gfx::LightTheme()});
  nodra::gfx::Canvas canvas;
  int64_t now = 1'000'000'000;
  canvas.SetClock([&] { return now; });
  size_t typed = 0;
  // The area's focus request (AutoFocus) is granted as the runtime grants
  // it: the canvas's focus on every later pass.
  nodra::gfx::ID focus;
  MeasurePasses(state, [&] {
    field.editor->Insert(kTyped.substr(typed++ % kTyped.size(), 1));
    now += 16'000'000;
    canvas.Reset();
    canvas.SetInteraction({}, {}, focus, false);
    canvas.BeginFrame();
    page->Draw(canvas, view, {0, 0, kAreaWidth + 100, kAreaHeight + 100});
    canvas.EndFrame();
    if (!canvas.FocusRequest().IsZero()) focus = canvas.FocusRequest();
    benchmark::DoNotOptimize(canvas.Texts().size());
  });
  state.counters["rows"] = static_cast<double>(canvas.Texts().size());
  state.counters["focused"] = canvas.Focused().IsZero() ? 0 : 1;
}

void LocalizedFields(benchmark::State& state) {
  std::vector<std::string> values(20, "Wert");
  const std::function<void(nodra::base::Ctx&)> view = [&](nodra::base::Ctx& ctx) {
    for (size_t i = 0; i < values.size(); ++i) {
      const nodra::base::Box b = nodra::ui::TextField(ctx, &values[i], "Feld", "").Width(240);
      if (i == 0) b.AutoFocus();
    }
  };
  auto page = nodra::ui::NewPage({.View = view,
                                  .Theme = nodra::gfx::LightTheme(),
                                  .EditMenu = nodra::gfx::TextMenuLabels{
                                      .Cut = "Ausschneiden (Strg+X)",
                                      .Copy = "Kopieren (Strg+C)",
                                      .Paste = "Einfügen (Strg+V)",
                                      .SelectAll = "Alles auswählen (Strg+A)"}});
  nodra::gfx::Canvas canvas;
  nodra::gfx::ID focus;
  MeasurePasses(state, [&] {
    canvas.Reset();
    canvas.SetInteraction({}, {}, focus, false);
    canvas.BeginFrame();
    page->Draw(canvas, view, {0, 0, 800, 1200});
    canvas.EndFrame();
    if (!canvas.FocusRequest().IsZero()) focus = canvas.FocusRequest();
    benchmark::DoNotOptimize(canvas.Texts().size());
  });
  state.counters["focused"] = canvas.Focused().IsZero() ? 0 : 1;
}

}  // namespace

BENCHMARK(LocalizedFields)->Unit(benchmark::kMicrosecond);
BENCHMARK(FocusedField)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGuiActiveField)->Unit(benchmark::kMicrosecond);
BENCHMARK(TextArea)->Arg(100'000)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(TypeInTextArea)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGuiTextArea)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMicrosecond);
