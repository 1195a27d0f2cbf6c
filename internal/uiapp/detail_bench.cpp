// The detail pane with a file entry selected whose 100 KiB preview fills the
// pane, pass after pass once warm, beside Dear ImGui drawing the same text
// with TextWrapped in a child window of the same size:
//
//   DetailPaneFilePreview   the pane through Page::Draw on a canvas (a real
//                           store entry, a real file in a temporary folder);
//                           "reads/pass" counts file previews read
//   ImGuiWrappedPreview     NewFrame to Render of a window holding a child
//                           window with TextWrapped of the same 102,400 bytes
//
// Allocations per pass are counted after three warm-up passes; ImGui's
// through its own allocator functions. The pane shows at most 40 lines of
// the preview (the rest is cut); ImGui wraps and clips the whole text.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <fstream>
#include <functional>
#include <string>

#include "internal/i18n/i18n.h"
#include "internal/uiapp/detail.h"
#include "internal/uiapp/detail_benchutil.h"
#include "nodra/base/page.h"
#include "nodra/gfx/canvas.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"
#include "support/testutil/tempdir.h"

namespace kavri::uiapp {
namespace {

using support::bench::MeasurePasses;

constexpr float kDetailWidth = 560, kDetailHeight = 900;

void DetailPaneFilePreview(benchmark::State& state) {
  i18n::Set(i18n::kEn);
  support::testutil::TempDir dir;
  const std::string path = dir.File("notes.txt");
  {
    std::ofstream out(path, std::ios::binary);
    out << bench::PreviewText() << "and more past the preview";
  }
  DetailModel pane;
  int reads = 0;
  pane.readPreview = [&](std::string_view p) {
    ++reads;
    return ReadTextFilePreview(p);
  };
  pane.Copy = pane.TogglePin = pane.Delete = pane.Open = pane.Reveal = [](const store::Entry&) {};
  pane.SetTags = [](const store::Entry&, std::span<const std::string>) {};
  store::Entry e;
  e.ID = 1;
  e.ContentType = "file";
  e.Content = path;
  e.Tags = {"work", "notes"};
  e.SortAt = 1709978400000;
  pane.Selected = e;

  auto page = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  const std::function<void(nodra::base::Ctx&)> view = [&](nodra::base::Ctx& ctx) {
    pane.Selected = e;  // the history page's selection sync copies the entry every pass
    pane.DetailPane(ctx);
  };
  MeasurePasses(state, [&] {
    canvas.Reset();
    page->Draw(canvas, view, {0, 0, kDetailWidth, kDetailHeight});
    benchmark::DoNotOptimize(canvas.Hits().size());
  });
  state.counters["reads/pass"] =
      static_cast<double>(reads - 1) / static_cast<double>(state.iterations());
}
BENCHMARK(DetailPaneFilePreview);

void ImGuiWrappedPreview(benchmark::State& state) {
  ImGuiContext* context = support::bench::NewHeadlessImGui(kDetailWidth, kDetailHeight);
  support::bench::CountImGuiAllocations();
  const std::string text = bench::PreviewText();
  MeasurePasses(state, [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("detail", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::BeginChild("preview", ImVec2(0, 0));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
  });
  ImGui::DestroyContext(context);
}
BENCHMARK(ImGuiWrappedPreview);

}  // namespace
}  // namespace kavri::uiapp
