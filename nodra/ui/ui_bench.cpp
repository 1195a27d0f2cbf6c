// The cost of declaring through the facade: a page pass of 10,000 elements
// (2,500 rows of row, text, button and badge) declared through the
// constructors of ui, against the same pass declared through the page
// runtime's own declarations. The two differ only by the installed-check of
// the styled constructors, which should cost nothing measurable (ratio of the
// two at most 1.02), and neither allocates once warm.
//
//   UiConstructors10k    the pass through ui::Row, ui::Text, ui::Button,
//                        ui::Badge
//   BaseConstructors10k  the same through base::Row, Frame::Text,
//                        base::Button, Frame::Badge
//
// Both paint the button and badge with the same stand-in painter (a filled
// box), so that the pass runs whole. Allocations per pass are counted after
// three warm-up passes.
#include <benchmark/benchmark.h>

#include <memory>

#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/gfx/canvas.h"
#include "nodra/ui/ui.h"
#include "support/bench/benchalloc.h"

namespace {

using nodra::base::Ctx;
using nodra::base::Frame;
using nodra::base::Kind;
using nodra::base::Node;

constexpr int kRows = 2500;
constexpr float kWidth = 1280, kHeight = 2500 * 24;

// The installers first, so that both passes see the same hooks.
void installStandIns() {
  nodra::ui::useButton();
  nodra::ui::useBadge();
  for (Kind k : {Kind::kButton, Kind::kBadge}) {
    nodra::base::SetControlMeasurer(k, [](Frame& f, Node& n) {
      f.WorkOf(f.IndexOf(n)).Pref = {64, 20};
    });
    nodra::base::SetControlPainter(k, [](Frame& f, Node&, nodra::gfx::Rect r) {
      f.Surface->Rounded(r, 4, f.Palette.Primary);
    });
  }
}

template <class Declare>
void measure(benchmark::State& state, Declare declare) {
  installStandIns();
  auto page = nodra::base::NewPage({.View = declare});
  nodra::gfx::Canvas canvas;
  const auto pass = [&] {
    canvas.Reset();
    page->Draw(canvas, declare, {0, 0, kWidth, kHeight});
  };
  for (int i = 0; i < 3; ++i) pass();
  const long before = support::bench::allocations.load();
  for (auto _ : state) pass();
  state.counters["allocs/pass"] = static_cast<double>(support::bench::allocations.load() - before) /
                                  static_cast<double>(state.iterations());
}

void UiConstructors10k(benchmark::State& state) {
  measure(state, [](Ctx& ctx) {
    for (int r = 0; r < kRows; ++r) {
      nodra::ui::Row(ctx).Children([&] {
        nodra::ui::Text(ctx, "entry");
        nodra::ui::Button(ctx, "Copy");
        nodra::ui::Badge(ctx, "new");
      });
    }
  });
}

void BaseConstructors10k(benchmark::State& state) {
  measure(state, [](Ctx& ctx) {
    for (int r = 0; r < kRows; ++r) {
      nodra::base::Row(ctx).Children([&] {
        ctx.f->Text("entry");
        nodra::base::Button(ctx, "Copy");
        ctx.f->Badge("new");
      });
    }
  });
}

BENCHMARK(UiConstructors10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BaseConstructors10k)->Unit(benchmark::kMicrosecond);

}  // namespace
