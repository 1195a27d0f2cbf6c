// The cost of a long table scrolled pass after pass.
//
//   TableRows/N    a table of N rows and 5 columns filling an 800 x 600 page,
//                  declared, laid out and painted through Page::Draw on a bare
//                  canvas, scrolled 17 px further each pass; the row painter
//                  draws every visible cell's label and the header its
//                  titles (what ImGui draws)
//   ImGuiTable/N   ImGui's counterpart: BeginTable with 5 columns and a
//                  vertical scroll, its rows walked by ImGuiListClipper, each
//                  cell's label with TextUnformatted, scrolled the same way
//
// The cost should not grow with N; allocations per pass are counted after
// three warm-up passes, ImGui's through its own allocator functions.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <functional>
#include <string>

#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/base/table.h"
#include "nodra/gfx/canvas.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"

namespace {

using nodra::base::Ctx;
using nodra::base::Frame;
using nodra::base::Kind;
using nodra::base::Node;
using support::bench::MeasurePasses;

constexpr float kTableWidth = 800, kTableHeight = 600;
constexpr int kColumns = 5;
constexpr float kStep = 17;

// A cell's label, short enough to stay in a string's own buffer.
std::string cellLabel(int row, int column) {
  std::array<char, 16> buffer{};
  const auto end = fmt::format_to_n(buffer.data(), buffer.size() - 1, "r{} c{}", row, column).out;
  return {buffer.data(), end};
}

// Column titles longer than a string's own buffer.
const std::array<std::string, kColumns> kTitles = {"Column title one", "Column title two",
                                                   "Column title three", "Column title four",
                                                   "Column title five"};

void installBenchTable() {
  nodra::base::SetControlMeasurer(Kind::kTable, [](Frame& f, Node& n) { f.MeasureWidget(&n); });
  nodra::base::SetControlPainter(Kind::kTable,
                                 [](Frame& f, Node& n, nodra::gfx::Rect) { f.PaintWidget(&n); });
  nodra::base::PaintTableHeaderHook = [](Frame& f, const nodra::base::TableDecl& d,
                                         const nodra::base::tableGeometry& g) {
    const nodra::gfx::TextStyle style{.Size = f.Palette.Metrics.FontSizeM,
                                      .Color = f.Palette.Foreground};
    const std::vector<float>& lefts = d.state->cellLefts;
    for (size_t k = 0; k + 1 < lefts.size() && k < d.titles.size(); ++k) {
      f.Surface->Label(d.titles[k], {lefts[k], g.Top, lefts[k + 1] - lefts[k], g.HeaderHeight},
                       style);
    }
  };
  nodra::base::PaintTableRowsHook = [](Frame& f, const nodra::base::TableDecl& d, int32_t first,
                                       int32_t end, const nodra::gfx::Mark&,
                                       const nodra::base::tableGeometry& g) {
    nodra::gfx::Canvas& c = *f.Surface;
    const nodra::gfx::TextStyle style{.Size = f.Palette.Metrics.FontSizeM,
                                      .Color = f.Palette.Foreground};
    const std::vector<float>& lefts = d.state->cellLefts;
    for (int32_t i = first; i < end; ++i) {
      const float y = g.Top + static_cast<float>(i - first) * g.RowHeight;
      for (size_t k = 0; k + 1 < lefts.size(); ++k) {
        const std::string label = d.asked.Source.Cell(i, static_cast<int>(k));
        c.Label(label, {lefts[k], y, lefts[k + 1] - lefts[k], g.RowHeight}, style);
      }
    }
  };
}

void TableRows(benchmark::State& state) {
  installBenchTable();
  auto page = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  const auto rows = static_cast<int>(state.range(0));
  nodra::base::TableSpec asked;
  asked.Rows = nodra::gfx::Scope{0x71};
  for (const std::string& title : kTitles) asked.Columns.push_back({.Title = title});
  asked.Source.Len = [rows] { return rows; };
  asked.Source.Cell = cellLabel;
  nodra::base::TableState table;
  const std::function<void(Ctx&)> view = [&](Ctx& ctx) {
    nodra::base::Table(*ctx.f, asked, &table).Fill();
  };
  MeasurePasses(state, [&] {
    table.Scroll.Offset += kStep;
    if (table.Scroll.Offset >= table.Scroll.Max() && table.Scroll.Max() > 0) {
      table.Scroll.Offset = 0;
    }
    canvas.Reset();
    page->Draw(canvas, view, {0, 0, kTableWidth, kTableHeight});
    benchmark::DoNotOptimize(canvas.Texts().size());
  });
  state.counters["texts"] = static_cast<double>(canvas.Texts().size());
  nodra::base::PaintTableRowsHook = nullptr;
  nodra::base::PaintTableHeaderHook = nullptr;
  nodra::base::SetControlPainter(Kind::kTable, nullptr);
  nodra::base::SetControlMeasurer(Kind::kTable, nullptr);
}

void ImGuiTablePass(benchmark::State& state) {
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kTableWidth, kTableHeight);
  const auto rows = static_cast<int>(state.range(0));
  float scroll = 0;
  MeasurePasses(state, [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kTableWidth, kTableHeight));
    ImGui::Begin("table", nullptr, ImGuiWindowFlags_NoDecoration);
    if (ImGui::BeginTable("cells", kColumns, ImGuiTableFlags_ScrollY)) {
      ImGui::TableSetupScrollFreeze(0, 1);
      for (const std::string& title : kTitles) ImGui::TableSetupColumn(title.c_str());
      ImGui::TableHeadersRow();
      scroll += kStep;
      if (scroll >= ImGui::GetScrollMaxY() && ImGui::GetScrollMaxY() > 0) scroll = 0;
      ImGui::SetScrollY(scroll);
      ImGuiListClipper clipper;
      clipper.Begin(rows);
      while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
          ImGui::TableNextRow();
          for (int k = 0; k < kColumns; ++k) {
            ImGui::TableSetColumnIndex(k);
            const std::string label = cellLabel(i, k);
            ImGui::TextUnformatted(label.data(), label.data() + label.size());
          }
        }
      }
      ImGui::EndTable();
    }
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  });
  ImGui::DestroyContext(context);
}

}  // namespace

BENCHMARK(TableRows)->Unit(benchmark::kMicrosecond)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(ImGuiTablePass)->Name("ImGuiTable")->Unit(benchmark::kMicrosecond)->Arg(1000)->Arg(100000)->Arg(1000000);
