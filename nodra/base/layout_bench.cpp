// The cost of layout, against the two flexbox peers (tools/peers/layout_bench.sh
// runs these beside yoga and taffy on the same page):
//
//   LayoutPass10k   Begin, the declaration of a 10,001-node page (a column of
//                   1,000 rows; each row padding 4, gap 8, eight fixed leaves
//                   40-48 x 16-18 that may shrink and one growing leaf) and
//                   End: measureLayout and solve on both axes, and the rest of End
//   LayoutOnly10k   the four layout steps alone on the declared page
//   Wrap3000Steady  a pass of 3,000 wrapping paragraphs that did not change:
//                   every one is a hit of the wrap cache
//   Wrap3000OneChange  the same with one paragraph changed in each pass
//
// Allocations per pass are counted after three warm-up passes; "widths" are
// the text engine's width calls per pass (a text that did not change is
// neither measured nor wrapped again: the rest are a changed paragraph's).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/textengine.h"
#include "nodra/gfx/theme.h"
#include "support/bench/benchalloc.h"

namespace {

using nodra::base::Axis;
using nodra::base::DimKind;
using nodra::base::Direction;
using nodra::base::Frame;
using nodra::base::Kind;
using support::bench::allocations;

constexpr int kLayoutRows = 1000;
constexpr float kLayoutWidth = 1920, kLayoutHeight = 1080;

void declarePage(Frame& f) {
  for (int r = 0; r < kLayoutRows; ++r) {
    const int32_t row = f.Add(Kind::kContainer);
    f.Nodes[static_cast<size_t>(row)].Dir = Direction::kRow;
    nodra::base::nodeFlex& flex = f.FlexAt(row);
    flex.Pad = {4, 4, 4, 4};
    flex.Gap = 8;
    flex.Items = nodra::base::Align::kStart;
    f.Parent = row;
    for (int k = 0; k < 8; ++k) {
      const int32_t at = f.Add(Kind::kContainer);
      nodra::base::Node& leaf = f.Nodes[static_cast<size_t>(at)];
      leaf.Size = {nodra::base::Dimension{DimKind::kPixels, static_cast<float>(40 + (r + k) % 9)},
                   nodra::base::Dimension{DimKind::kPixels, static_cast<float>(16 + (r + k) % 3)}};
      leaf.Flags |= nodra::base::kFlagShrinkSet;
      f.FlexAt(at).Shrink = 1;
    }
    const int32_t at = f.Add(Kind::kContainer);
    nodra::base::Node& grow = f.Nodes[static_cast<size_t>(at)];
    grow.Size[1] = {DimKind::kPixels, 16};
    grow.Flags |= nodra::base::kFlagGrowSet | nodra::base::kFlagShrinkSet;
    nodra::base::nodeFlex& grown = f.FlexAt(at);
    grown.Grow = 1;
    grown.Shrink = 1;
    f.Parent = 0;
  }
}

// Warms pass three times, then measures it, counting allocations per pass.
template <class F>
void measureLayout(benchmark::State& state, F&& pass) {
  for (int i = 0; i < 3; ++i) pass();
  const long before = allocations.load();
  for (auto _ : state) pass();
  state.counters["allocs/pass"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}

void LayoutPass10k(benchmark::State& state) {
  nodra::base::View view;
  nodra::gfx::Canvas canvas;
  const nodra::gfx::Theme theme = nodra::gfx::LightTheme();
  measureLayout(state, [&] {
    Frame* f = view.Begin(&canvas, 0, 0, kLayoutWidth, kLayoutHeight, theme);
    declarePage(*f);
    f->End();
    benchmark::DoNotOptimize(f->Nodes[f->Nodes.size() - 1].Rect);
  });
}

void LayoutOnly10k(benchmark::State& state) {
  nodra::base::View view;
  nodra::gfx::Canvas canvas;
  Frame* f = view.Begin(&canvas, 0, 0, kLayoutWidth, kLayoutHeight, nodra::gfx::LightTheme());
  declarePage(*f);
  f->End();
  measureLayout(state, [&] {
    f->measure(Axis::kX);
    f->solve(0, Axis::kX);
    f->measure(Axis::kY);
    f->solve(0, Axis::kY);
    benchmark::DoNotOptimize(f->Nodes[f->Nodes.size() - 1].Rect);
  });
}

constexpr int kParagraphs = 3000;

std::vector<std::string> paragraphs() {
  static const char* const kWords[] = {"clipboard", "history", "entry",  "a",
                                       "copied",    "text",    "of",     "the",
                                       "items",     "pasted",  "window", "search"};
  std::vector<std::string> out;
  for (int p = 0; p < kParagraphs; ++p) {
    std::string s;
    for (int w = 0; w < 14 + p % 9; ++w) {
      if (!s.empty()) s += ' ';
      s += kWords[(p * 7 + w * 5) % 12];
    }
    out.push_back(s);
  }
  return out;
}

// 6 px a byte, counting its calls; allocates nothing.
class advanceEngine final : public nodra::gfx::TextEngine {
 public:
  float Width(std::string_view text, float, float) override {
    ++widthCalls;
    return 6 * static_cast<float>(text.size());
  }
  float Caret(std::string_view, float, float, int64_t index) override {
    return 6 * static_cast<float>(index);
  }
  int64_t OffsetAt(std::string_view, float, float, float x) override {
    return static_cast<int64_t>(x / 6);
  }
  std::vector<nodra::gfx::TextSpan>& Selection(std::vector<nodra::gfx::TextSpan>& buffer,
                                               std::string_view, float, float, int64_t from,
                                               int64_t to) override {
    buffer.push_back({6 * static_cast<float>(from), 6 * static_cast<float>(to - from)});
    return buffer;
  }
  long widthCalls = 0;
};

// One pass of the paragraphs in a 400-wide column; with change, paragraph
// `pass % 3000` has its first letter upper-cased.
void wrapPasses(benchmark::State& state, bool change) {
  auto engine = std::make_shared<advanceEngine>();
  nodra::gfx::Canvas canvas;
  canvas.SetTextEngine(engine);
  nodra::base::View view;
  const nodra::gfx::Theme theme = nodra::gfx::LightTheme();
  std::vector<std::string> texts = paragraphs();
  long pass = 0;
  const auto run = [&] {
    const size_t changed = static_cast<size_t>(pass % kParagraphs);
    if (change) texts[changed][0] = static_cast<char>(texts[changed][0] - 'a' + 'A');
    canvas.Reset();  // each pass paints onto an empty canvas, as a window's does
    Frame* f = view.Begin(&canvas, 0, 0, 400, kLayoutHeight, theme);
    for (const std::string& t : texts) f->Paragraph(t, 0);
    f->End();
    if (change) texts[changed][0] = static_cast<char>(texts[changed][0] - 'A' + 'a');
    ++pass;
  };
  for (int i = 0; i < 3; ++i) run();
  const long widths = engine->widthCalls;
  const long passes = pass;
  measureLayout(state, run);
  state.counters["widths/pass"] =
      static_cast<double>(engine->widthCalls - widths) / static_cast<double>(pass - passes);
}

void Wrap3000Steady(benchmark::State& state) { wrapPasses(state, false); }
void Wrap3000OneChange(benchmark::State& state) { wrapPasses(state, true); }

}  // namespace

BENCHMARK(LayoutPass10k)->Unit(benchmark::kMillisecond);
BENCHMARK(LayoutOnly10k)->Unit(benchmark::kMillisecond);
BENCHMARK(Wrap3000Steady)->Unit(benchmark::kMillisecond);
BENCHMARK(Wrap3000OneChange)->Unit(benchmark::kMillisecond);
