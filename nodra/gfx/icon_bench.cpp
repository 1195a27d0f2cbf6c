// Benchmarks of icon drawing and outlines beside Dear ImGui (headless), and
// the allocations of each after warm-up (the "allocs" counter, per
// iteration).
//
// An ImGui frame has no tessellation cache: it builds and strokes the same
// icon path anew every frame, which is what the peer benchmark does.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/icon_test.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"

namespace nodra::gfx {
namespace {

// The canvas benchmark and its ImGui peer share these, so both draw the same number of icons at
// the same size.
constexpr int kIcons = 200;
constexpr float kIconSize = 16;

// Runs work once to warm up, then measures it with the allocations per run.
template <typename Work>
void MeasureAllocs(benchmark::State& state, Work&& work) {
  work();
  // Read after the warm-up, so what the first run allocates is left out. kAvgIterations divides
  // the rest by the iterations: 0 means that a repeated run allocates nothing.
  const long before = support::bench::allocations.load();
  for (auto _ : state) work();
  state.counters["allocs"] = benchmark::Counter(double(support::bench::allocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
}

// Twenty icons to a row, 20 units apart both ways, which leaves 4 units between icons of 16. The
// integer division picks the row: icon 23 lands at (60, 20).
Point IconAt(int i) { return {float(i % 20) * 20, float(i / 20) * 20}; }

void BM_DrawIcon200(benchmark::State& state) {
  Canvas canvas;
  canvas.SetPixelScale(1);
  const Icon icon = testing::StrokedIcon(testing::TwoContours());
  MeasureAllocs(state, [&] {
    // Reset comes at the start of a run, not at its end, so the recording does not grow from run
    // to run and the last one is still there for the triangle counter below.
    canvas.Reset();
    for (int i = 0; i < kIcons; i++) {
      const Point at = IconAt(i);
      canvas.DrawIcon(icon, {at.X, at.Y, kIconSize, kIconSize}, {0.1f, 0.1f, 0.1f, 1});
    }
    // The recording alone: the list as the frame builder reads it, runs
    // not written out (Triangles() would write them out).
    benchmark::DoNotOptimize(canvas.TriangleRecords().Runs().data());
  });
  state.counters["triangles"] = double(canvas.TriangleRecords().size()) / kIcons;
  state.SetItemsProcessed(int64_t(state.iterations()) * kIcons);
}
BENCHMARK(BM_DrawIcon200)->Unit(benchmark::kMicrosecond);

void BM_ImGuiIcon200(benchmark::State& state) {
  ImGuiContext* ctx = support::bench::NewHeadlessImGui(2000, 2000);
  ImGuiIO& io = ImGui::GetIO();
  ImGui::NewFrame();
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  // The path lives in a 24-unit view: k is 16 / 24, about 0.667, and the stroke of 2 units,
  // StrokedIcon's default, comes to about 1.33 pixels.
  const float k = kIconSize / 24, width = 2 * k;
  const auto& cmds = testing::TwoContours();
  MeasureAllocs(state, [&] {
    // One ImGui frame stays open for all runs, so the list is emptied by hand. The reset also
    // drops the clip and texture stacks and puts the flags back, so all three are set again before
    // anything is drawn.
    list->_ResetForNewFrame();
    list->PushClipRectFullScreen();
    list->PushTextureID(io.Fonts->TexID);
    list->Flags = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex;
    for (int i = 0; i < kIcons; i++) {
      const Point at = IconAt(i);
      const auto p = [&](Point q) { return ImVec2(at.X + q.X * k, at.Y + q.Y * k); };
      // True while the path holds a contour not yet stroked. With TwoContours the second move
      // strokes the check mark as an open line, the close strokes the ring, and the check after
      // the loop finds nothing left.
      bool open = false;
      for (const PathCommand& c : cmds) {
        switch (c.Kind) {
          case PathCommandKind::kMove:
            // PathStroke also clears the path, so the PathLineTo that follows starts a new contour
            // instead of joining on to the old one.
            if (open) list->PathStroke(IM_COL32(25, 25, 25, 255), ImDrawFlags_None, width);
            list->PathLineTo(p(c.Point));
            open = true;
            break;
          case PathCommandKind::kLine:
            list->PathLineTo(p(c.Point));
            break;
          case PathCommandKind::kCubic:
            list->PathBezierCubicCurveTo(p(c.Control1), p(c.Control2), p(c.Point));
            break;
          case PathCommandKind::kClose:
            list->PathStroke(IM_COL32(25, 25, 25, 255), ImDrawFlags_Closed, width);
            open = false;
            break;
          default:
            break;
        }
      }
      if (open) list->PathStroke(IM_COL32(25, 25, 25, 255), ImDrawFlags_None, width);
    }
    benchmark::DoNotOptimize(list->VtxBuffer.Data);
  });
  state.SetItemsProcessed(int64_t(state.iterations()) * kIcons);
  ImGui::EndFrame();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_ImGuiIcon200)->Unit(benchmark::kMicrosecond);

constexpr int kOutlines = 100;

void BM_RoundedOutline(benchmark::State& state) {
  Canvas canvas;
  canvas.SetPixelScale(1);
  MeasureAllocs(state, [&] {
    canvas.Reset();
    for (int i = 0; i < kOutlines; i++) {
      // Ten to a row at a pitch of 110 by 50, so boxes of 100 by 40 stay 10 units apart: outline
      // 23 starts at (330, 100). BM_ImGuiAddRect repeats the grid, radius and width.
      canvas.RoundedOutline({float(i % 10) * 110, float(i / 10) * 50, 100, 40}, 8, 1,
                            {0.2f, 0.2f, 0.2f, 1});
    }
    benchmark::DoNotOptimize(canvas.TriangleRecords().Runs().data());
  });
  state.counters["triangles"] = double(canvas.TriangleRecords().size()) / kOutlines;
  state.SetItemsProcessed(int64_t(state.iterations()) * kOutlines);
}
BENCHMARK(BM_RoundedOutline)->Unit(benchmark::kMicrosecond);

void BM_ImGuiAddRect(benchmark::State& state) {
  ImGuiContext* ctx = support::bench::NewHeadlessImGui(2000, 2000);
  ImGuiIO& io = ImGui::GetIO();
  ImGui::NewFrame();
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  MeasureAllocs(state, [&] {
    list->_ResetForNewFrame();
    list->PushClipRectFullScreen();
    list->PushTextureID(io.Fonts->TexID);
    list->Flags = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex;
    for (int i = 0; i < kOutlines; i++) {
      const ImVec2 a(float(i % 10) * 110, float(i / 10) * 50);
      list->AddRect(a, ImVec2(a.x + 100, a.y + 40), IM_COL32(50, 50, 50, 255), 8, ImDrawFlags_None,
                    1);
    }
    benchmark::DoNotOptimize(list->VtxBuffer.Data);
  });
  state.SetItemsProcessed(int64_t(state.iterations()) * kOutlines);
  ImGui::EndFrame();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_ImGuiAddRect)->Unit(benchmark::kMicrosecond);

// One transformed icon a call, turning with its rounded clip shape.
void BM_DrawIconTransformedClip(benchmark::State& state) {
  Canvas canvas;
  canvas.SetPixelScale(2);
  const Icon icon = testing::StrokedIcon(testing::TwoContours());
  static const IconClip clip{{3, 3, 18, 14}, 4};
  float angle = 0;
  MeasureAllocs(state, [&] {
    canvas.Reset();
    // The angle carries over between runs, so successive runs draw different rotations.
    angle += 0.01f;
    canvas.DrawIconTransformed(icon, {0, 0, 24, 24}, {0.1f, 0.1f, 0.1f, 1},
                               {.Rotate = angle, .Clip = &clip});
    benchmark::DoNotOptimize(canvas.Triangles().data());
  });
  long covered = 0;
  // Looks at the last recording only, so the figure belongs to the angle the last run reached.
  for (const Triangle& t : canvas.Triangles()) covered += t.Coverage != nullptr;
  state.counters["coverage"] = double(covered);
}
BENCHMARK(BM_DrawIconTransformedClip)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nodra::gfx
