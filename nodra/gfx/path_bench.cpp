// Benchmarks of path tessellation: fills against earcut, strokes against
// Dear ImGui's anti-aliased polylines, an icon-sized DrawPath, and the
// allocations of each after warm-up (the "allocs" counter, per operation).
//
// tools/peers/fill_bench.sh runs the fill benchmark together with the two
// earcut peers on the same ring set (written by this binary when
// NODRA_FILL_FIXTURE names a file).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/fill.h"
#include "nodra/gfx/paths_test.h"
#include "nodra/gfx/ringsets_test.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"

namespace nodra::gfx {
namespace {

// The fill fixture: a 20 000-point star-shaped outer ring with 50 holes of
// 40 points.
const testing::RingSet& FillFixture() {
  static const testing::RingSet set = [] {
    std::mt19937 rng(20000);
    testing::RingSet s = testing::RandomRingSet(rng, 20000, 50, 40, false, {1000, 1000}, 400);
    if (const char* path = std::getenv("NODRA_FILL_FIXTURE")) {
      const std::string json = testing::PeerJSON(std::span(&s, 1), 25);
      if (std::FILE* f = std::fopen(path, "wb")) {
        std::fwrite(json.data(), 1, json.size(), f);
        std::fclose(f);
      }
    }
    return s;
  }();
  return set;
}

// A 10 000-point polyline that does not cross itself: a chart-like line,
// x stepping right by 3 to 5, y following two waves (bends of 2 to 20
// degrees between segments).
const std::vector<Point>& Polyline() {
  static const std::vector<Point> pts = [] {
    std::mt19937 rng(10000);
    std::uniform_real_distribution<float> step(3, 5);
    std::vector<Point> p;
    float x = 0;
    for (int i = 0; i < 10000; i++) {
      p.push_back(Point{x, 300 + 120 * std::sin(x * 0.003f) + 25 * std::sin(x * 0.05f)});
      x += step(rng);
    }
    return p;
  }();
  return pts;
}

// Runs work once to warm up (the scratch lists grow), then measures it and
// reports the allocations per run.
template <typename Work>
void measurePath(benchmark::State& state, Work&& work) {
  work();
  const long before = support::bench::allocations.load();
  for (auto _ : state) work();
  state.counters["allocs"] = benchmark::Counter(double(support::bench::allocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
}

// A canvas pass that draws with draw(canvas), measured.
template <typename Draw>
void MeasureCanvas(benchmark::State& state, Canvas& canvas, Draw&& draw) {
  measurePath(state, [&] {
    canvas.Reset();
    draw();
    benchmark::DoNotOptimize(canvas.Triangles().data());
  });
}

void BM_FillTriangulate(benchmark::State& state) {
  const testing::RingSet& set = FillFixture();
  EarcutScratch ec;
  measurePath(state, [&] {
    ec.Triangulate(set.points, set.ends);
    benchmark::DoNotOptimize(ec.triangles.data());
  });
  state.counters["triangles"] = double(ec.triangles.size() / 3);
}
BENCHMARK(BM_FillTriangulate)->Unit(benchmark::kMillisecond);

void BM_FillDrawPath(benchmark::State& state) {
  // The same ring set as a path: nesting, ear clipping and recording.
  const testing::RingSet& set = FillFixture();
  std::vector<PathCommand> cmds;
  for (size_t r = 0; r < set.ends.size(); r++) testing::AddPolygon(cmds, set.Ring(r));
  PathStyle style;
  style.Fill = Color{0.2f, 0.4f, 0.8f, 1};
  Canvas canvas;
  MeasureCanvas(state, canvas, [&] {
    canvas.DrawPath(cmds, 2000, 2000, {0, 0, 2000, 2000}, style);
  });
}
BENCHMARK(BM_FillDrawPath)->Unit(benchmark::kMillisecond);

void BM_StrokeOpaque(benchmark::State& state) {
  const auto& pts = Polyline();
  Canvas canvas;
  MeasureCanvas(state, canvas, [&] {
    canvas.strokeFlattenedContour(pts, false, true, StrokeCap::kButt, StrokeJoin::kMiter, 1,
                                  Color{0, 0, 0, 1});
  });
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pts.size()));
}
BENCHMARK(BM_StrokeOpaque)->Unit(benchmark::kMicrosecond);

void BM_StrokeTranslucent(benchmark::State& state) {
  const auto& pts = Polyline();
  Canvas canvas;
  MeasureCanvas(state, canvas, [&] {
    canvas.strokeFlattenedContour(pts, false, false, StrokeCap::kButt, StrokeJoin::kMiter, 1,
                                  Color{0, 0, 0, 0.5f});
  });
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pts.size()));
}
BENCHMARK(BM_StrokeTranslucent)->Unit(benchmark::kMicrosecond);

// An open zigzag of state.range(0) segments of length 10 (6 across, 8 up or
// down), drawn as a path: a chart line or a long freehand stroke.
std::vector<PathCommand> Zigzag(int segments) {
  std::vector<PathCommand> cmds = {testing::Move(0, 100)};
  for (int i = 1; i <= segments; i++) {
    cmds.push_back(testing::Line(float(6 * i), i % 2 ? 108.0f : 100.0f));
  }
  return cmds;
}

// The zigzag stroked 1 wide, opaque or at half alpha, optionally dashed; its
// growth from 1,250 to 10,000 segments shows whether stroking stays linear.
void StrokeZigzag(benchmark::State& state, float alpha, bool dashed) {
  const auto cmds = Zigzag(int(state.range(0)));
  PathStyle style;
  style.Stroke = Color{0, 0, 0, alpha};
  style.StrokeWidth = 1;
  style.Dashed = dashed;
  style.Cap = StrokeCap::kButt;
  style.Join = StrokeJoin::kMiter;
  Canvas canvas;
  const float w = float(6 * state.range(0));
  MeasureCanvas(state, canvas, [&] { canvas.DrawPath(cmds, w, 200, {0, 0, w, 200}, style); });
  state.counters["triangles"] = double(canvas.Triangles().size());
}
void BM_StrokeZigzagOpaque(benchmark::State& state) { StrokeZigzag(state, 1, false); }
void BM_StrokeZigzagTranslucent(benchmark::State& state) { StrokeZigzag(state, 0.5f, false); }
void BM_StrokeZigzagTranslucentDashed(benchmark::State& state) { StrokeZigzag(state, 0.5f, true); }
BENCHMARK(BM_StrokeZigzagOpaque)->Arg(1250)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeZigzagTranslucent)->Arg(1250)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeZigzagTranslucentDashed)->Arg(1250)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ImGuiPolyline(benchmark::State& state) {
  // Dear ImGui, headless: a context with a built font atlas (the texture
  // lines read from it), one draw list refilled per iteration.
  const auto& pts = Polyline();
  std::vector<ImVec2> ipts;
  for (const Point p : pts) ipts.push_back(ImVec2(p.X, p.Y));
  ImGuiContext* ctx = support::bench::NewHeadlessImGui(2000, 2000);
  ImGuiIO& io = ImGui::GetIO();
  ImGui::NewFrame();
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  const auto draw = [&] {
    list->_ResetForNewFrame();
    list->PushClipRectFullScreen();
    list->PushTextureID(io.Fonts->TexID);
    list->Flags = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex;
    list->AddPolyline(ipts.data(), int(ipts.size()), IM_COL32(0, 0, 0, 255), ImDrawFlags_None,
                      2.0f);
  };
  measurePath(state, [&] {
    draw();
    benchmark::DoNotOptimize(list->VtxBuffer.Data);
  });
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pts.size()));
  ImGui::EndFrame();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_ImGuiPolyline)->Unit(benchmark::kMicrosecond);

void BM_DrawPathIcon(benchmark::State& state) {
  // A 24-unit icon of a dozen curves (a rounded frame with a drop inside),
  // filled and stroked at 32 logical pixels.
  using testing::Close;
  using testing::Cubic;
  using testing::Line;
  using testing::Move;
  using testing::Quad;
  const std::vector<PathCommand> cmds = {
      Move(6, 3),
      Line(18, 3),
      Quad(21, 3, 21, 6),
      Line(21, 18),
      Quad(21, 21, 18, 21),
      Line(6, 21),
      Quad(3, 21, 3, 18),
      Line(3, 6),
      Quad(3, 3, 6, 3),
      Close(),
      Move(12, 6),
      Cubic(14, 9, 17, 11, 17, 14),
      Cubic(17, 17, 15, 19, 12, 19),
      Cubic(9, 19, 7, 17, 7, 14),
      Cubic(7, 11, 10, 9, 12, 6),
      Close(),
      Move(10, 14),
      Cubic(10, 15.5f, 11, 16.5f, 12.5f, 16.5f),
      Cubic(13, 16.5f, 13.5f, 16.3f, 14, 16),
  };
  PathStyle style;
  style.Fill = Color{0.2f, 0.5f, 0.9f, 1};
  style.Stroke = Color{0.1f, 0.1f, 0.1f, 1};
  style.StrokeWidth = 1.5f;
  style.Cap = StrokeCap::kRound;
  style.Join = StrokeJoin::kRound;
  Canvas canvas;
  canvas.SetPixelScale(2);
  MeasureCanvas(state, canvas, [&] { canvas.DrawPath(cmds, 24, 24, {4, 4, 32, 32}, style); });
  state.counters["triangles"] = double(canvas.Triangles().size());
}
BENCHMARK(BM_DrawPathIcon)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nodra::gfx

// The fixture file for tools/peers/fill_bench.sh, written before any
// benchmark runs.
static const bool kFixtureWritten = (nodra::gfx::FillFixture(), true);
