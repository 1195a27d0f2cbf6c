// Cell glyphs of a terminal screen of 200 x 50 cells, 30 % of them box
// drawing and blocks: CellGlyphGeometry once the shapes are cached
// ("ns_per_glyph", "allocs_per_frame" after warm-up); the first draw of every
// covered code point at one cell size (all cache misses); and
// ReplaceCellGlyphs over the same screen's worth of text without any cell
// glyph ("allocs" per pass, bytes per second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/cellglyph.h"
#include "support/bench/benchalloc.h"

namespace nodra::gfx {
namespace {

constexpr int kColumns = 200, kLines = 50;

struct Screen {
  std::vector<Text> texts;
  std::vector<std::vector<TextRun>> runs;
  int glyphs = 0;
};

// Each line: four runs of 50 cells in two colours; every tenth cell of three
// is a glyph from a small set of lines, corners, blocks and shades.
Screen MakeScreen() {
  const char* const kGlyphs[] = {"\u2500", "\u2502", "\u250C", "\u2510", "\u2514",
                                 "\u2518", "\u251C", "\u2524", "\u252C", "\u2534",
                                 "\u253C", "\u2550", "\u2551", "\u2588", "\u2580",
                                 "\u2584", "\u2591", "\u2592", "\u2593", "\u258C"};
  Screen s;
  uint32_t x = 7;
  for (int line = 0; line < kLines; ++line) {
    Text t;
    t.Bounds = {4, 3 + line * 17.0f, kColumns * 8.0f, 17};
    t.CellWidth = 8;
    t.Style.Size = 14;
    t.Style.Mono = true;
    std::vector<TextRun> runs;
    for (int run = 0; run < 4; ++run) {
      TextRun r;
      r.Column = run * (kColumns / 4);
      r.Cells = kColumns / 4;
      r.Color = run % 2 ? Color{0.8f, 0.8f, 0.8f, 1} : Color{0.2f, 0.9f, 0.3f, 1};
      const size_t start = t.Value.size();
      for (int c = 0; c < kColumns / 4; ++c) {
        x = x * 1103515245u + 12345u;
        if ((x >> 16) % 10 < 3) {
          t.Value += kGlyphs[(x >> 8) % 20];
          ++s.glyphs;
        } else {
          t.Value += static_cast<char>('a' + (x >> 20) % 26);
        }
      }
      r.Bytes = static_cast<int32_t>(t.Value.size() - start);
      runs.push_back(r);
    }
    s.texts.push_back(std::move(t));
    s.runs.push_back(std::move(runs));
  }
  return s;
}

void BM_CellGlyphGeometryScreen(benchmark::State& state) {
  Canvas canvas;
  canvas.SetPixelScale(static_cast<float>(state.range(0)) / 4);
  const Screen screen = MakeScreen();
  FrameList<Rectangle> rectangles;
  FrameList<Triangle> triangles;
  const auto frame = [&] {
    size_t shapes = 0;
    for (size_t i = 0; i < screen.texts.size(); ++i) {
      rectangles.clear();
      triangles.clear();
      canvas.CellGlyphGeometry(rectangles, triangles, screen.texts[i], screen.runs[i]);
      shapes += rectangles.size() + triangles.size();
    }
    return shapes;
  };
  for (int warm = 0; warm < 3; ++warm) frame();
  const long before = support::bench::allocations.load();
  int64_t frames = 0;
  size_t shapes = 0;
  for (auto _ : state) {
    shapes += frame();
    ++frames;
  }
  benchmark::DoNotOptimize(shapes);
  state.counters["allocs_per_frame"] =
      static_cast<double>(support::bench::allocations.load() - before) /
      static_cast<double>(frames);
  state.counters["ns_per_glyph"] =
      benchmark::Counter(static_cast<double>(frames) * screen.glyphs,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["glyphs_per_frame"] = screen.glyphs;
}
// Device scale 1 and 1.5 (the argument in quarters).
BENCHMARK(BM_CellGlyphGeometryScreen)->Arg(4)->Arg(6);

void BM_CellGlyphFirstDraw(benchmark::State& state) {
  std::vector<int32_t> covered;
  for (int32_t r = 0; r <= 0x1FFFF; ++r) {
    if (IsCellGlyph(r)) covered.push_back(r);
  }
  const cellMetrics cell{9, 18, 1, 2, 2, 4};
  size_t shapes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto canvas = std::make_unique<Canvas>();
    state.ResumeTiming();
    for (const int32_t r : covered) {
      const CellGlyphShapes& s = canvas->glyphShapes(cell, r);
      shapes += s.Rectangles.size() + s.Triangles.size();
    }
    state.PauseTiming();
    canvas.reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(shapes);
  state.counters["code_points"] = static_cast<double>(covered.size());
}
BENCHMARK(BM_CellGlyphFirstDraw)->Unit(benchmark::kMillisecond);

void BM_ReplaceCellGlyphsNone(benchmark::State& state) {
  // The screen's text with every glyph turned into a letter, plus a few
  // accented letters and euro signs (high bytes that are no cell glyph).
  std::vector<std::string> values;
  std::vector<std::vector<TextRun>> runs;
  size_t bytes = 0;
  uint32_t x = 11;
  for (int line = 0; line < kLines; ++line) {
    std::string v;
    for (int c = 0; c < kColumns; ++c) {
      x = x * 1103515245u + 12345u;
      const uint32_t pick = (x >> 16) % 100;
      v += pick == 0 ? "\u00e9" : pick == 1 ? "\u20ac" : std::string(1, 'a' + (x >> 20) % 26);
    }
    TextRun r;
    r.Bytes = static_cast<int32_t>(v.size());
    r.Cells = kColumns;
    bytes += v.size();
    runs.push_back({r});
    values.push_back(std::move(v));
  }
  const long before = support::bench::allocations.load();
  size_t replaced = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < values.size(); ++i) {
      replaced += ReplaceCellGlyphs(values[i], runs[i]).Replaced;
    }
  }
  benchmark::DoNotOptimize(replaced);
  state.counters["allocs"] = static_cast<double>(support::bench::allocations.load() - before) /
                             static_cast<double>(state.iterations());
  state.counters["replaced"] = static_cast<double>(replaced);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReplaceCellGlyphsNone);

}  // namespace
}  // namespace nodra::gfx
