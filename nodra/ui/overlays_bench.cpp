// The installed dialog beside Dear ImGui's modal popup: what an open dialog
// adds to a pass over 2,000 elements. Each pair is run with the dialog and
// without it; the figure to compare is the difference within each pair.
//
//   Page2000 / Page2000Dialog     a page of 2,000 buttons in rows, then the
//                                 same with a modal dialog (a title, a
//                                 description, a body button, two footer
//                                 buttons) open over it, through Page::Draw
//   ImGui2000 / ImGui2000Modal    2,000 buttons in one window, then the same
//                                 with BeginPopupModal over them holding the
//                                 same text and three buttons
//   Page2000DialogAdded,          each pair again, its two passes run in turn
//   ImGui2000ModalAdded           within every iteration: "added_us" is what
//                                 the dialog adds to a pass
//   Page2000DialogFirst           the pair with the dialog's pass first: its
//                                 "added_us" is the negative of the figure
//   Page2000PairAlone             two pages without the dialog as a pair: the
//                                 pair's own bias and noise
//
// The dialog adds well under 1 % to a pass of 2,000 elements: counted by
// callgrind in a steady pass (one measured pass after the warm-up ones), about
// 19,000 of 2.8 million instructions (ImGui's modal about 26,000 of 2.9
// million). Timed as two separate benchmarks on a loaded machine, that
// difference is smaller than the spread between runs and can come out either
// way; the pair benchmarks are the timings to compare, and of those the median
// of the iterations' own differences ("added_med_us"): a run's mean swings by
// tens of microseconds with the load, its median by a few. The second pass of a
// pair runs a few microseconds faster (Page2000PairAlone's median about -2), so
// half of Added's median minus First's is the figure free of the order: about
// 5.3 us in 23 runs (quartiles 4.7 and 6.1), where ImGui's pair gives about 5.0
// (4.4 and 6.2) in the same sessions; before the dialog was taken again, 7.7
// (7.3 and 9.0) against 5.5. That cost is cache misses more than instructions
// (a pass makes no page faults or system calls; the faults of a run are its
// start's). Callgrind's cache simulation with this machine's 1 MiB second level
// (--LL=1048576,8,64), a steady pass against one without the dialog: the dialog
// brings in about 450 instruction lines and some 350 read and 270 written data
// lines from the third level (ImGui's modal about 180 first-level instruction
// misses, all hits in the second). The page is what pushes them out: a pass
// over 2,000 elements without the dialog misses the second level on some 11,400
// read lines, most of them the measure's walk over the 2,000 elements' kept
// records, while ImGui's frame of 2,000 widgets fits in it. So the dialog keeps
// what it can out of its pass: an unchanged panel (header, body, footer and
// their buttons) is taken again whole from the canvas's slots like the page's
// rows, its presences moving nothing once settled; its own painting (the
// scrim's fill, the dismiss region, the panel with its title, description and
// close button) is taken again while it would paint the same
// (components::DialogPainted); the description's wrap is kept from pass to
// pass. What is left is spread over some 100 functions: the declaration (Modal,
// the framer's boxes), the measure and placing of its nodes, and the painter's
// comparisons.
//
// Allocations per pass are counted after three warm-up passes; ImGui's
// through its own allocator functions.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/menu.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/gfx/canvas.h"
#include "nodra/ui/bench_testutil.h"
#include "nodra/ui/overlays_internal.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"

namespace {

using nodra::base::Ctx;
using support::bench::MeasurePasses;

constexpr float kOverlaysWidth = 1280, kOverlaysHeight = 900;
constexpr int kElements = 2000;

std::vector<std::string> labels() {
  std::vector<std::string> l;
  for (int i = 0; i < kElements; ++i) l.push_back("Entry " + std::to_string(i));
  return l;
}

// A page of 2,000 buttons in rows of 20, with the dialog open over it or
// not; each call is one pass on the page's own canvas.
class dialogPage {
 public:
  explicit dialogPage(bool withDialog) : open_(withDialog) {
    nodra::ui::installBenchButton();
    nodra::ui::installDialogHooks();
    view_ = [this](Ctx& ctx) {
      nodra::base::Column(ctx).Children([&] {
        for (int row = 0; row < kElements / 20; ++row) {
          nodra::base::Row(ctx).Children([&] {
            for (int i = 0; i < 20; ++i) {
              nodra::base::Button(ctx, names_[static_cast<size_t>(row * 20 + i)]);
            }
          });
        }
      });
      nodra::base::Modal(
          ctx, &open_, "Delete entry", "The entry and its history are removed for good.", 0, 0,
          false, {}, [&] { nodra::base::Button(ctx, "Keep a copy"); },
          [&] {
            nodra::base::Button(ctx, "Cancel");
            nodra::base::Button(ctx, "Delete");
          });
    };
  }
  void operator()() {
    canvas_.Reset();
    page_->Draw(canvas_, view_, {0, 0, kOverlaysWidth, kOverlaysHeight});
    benchmark::DoNotOptimize(canvas_.Hits().size());
  }
  size_t hits() const { return canvas_.Hits().size(); }

 private:
  std::shared_ptr<nodra::base::Page> page_ = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas_;
  std::vector<std::string> names_ = labels();
  bool open_;
  std::function<void(Ctx&)> view_;
};

void Page2000(benchmark::State& state) {
  dialogPage pass(false);
  MeasurePasses(state, pass);
  state.counters["hits"] = static_cast<double>(pass.hits());
}
void Page2000Dialog(benchmark::State& state) {
  dialogPage pass(true);
  MeasurePasses(state, pass);
  state.counters["hits"] = static_cast<double>(pass.hits());
}
void Page2000DialogAdded(benchmark::State& state) {
  dialogPage without(false), with(true);
  support::bench::MeasurePairs(state, without, with);
}
// Two pages without the dialog as a pair: "added_us" is the pair's own
// order bias and noise, the floor under the dialog's figure.
void Page2000PairAlone(benchmark::State& state) {
  dialogPage first(false), second(false);
  support::bench::MeasurePairs(state, first, second);
}
// The pair in the other order, the pass with the dialog first: "added_us"
// is then what the dialog saves, so its negative is the figure; a gap
// between the two orders is the order's share of the difference.
void Page2000DialogFirst(benchmark::State& state) {
  dialogPage without(false), with(true);
  support::bench::MeasurePairs(state, with, without);
}

// 2,000 buttons in one ImGui window, with the modal popup over them or not,
// in a context of its own; each call is one frame.
class imguiPage {
 public:
  explicit imguiPage(bool withModal) : modal_(withModal) {}

  void operator()() {
    imgui_.Use();
    support::bench::ImGuiWindowFrame("page", [&] {
      for (int i = 0; i < kElements; ++i) {
        if (i % 20 != 0) ImGui::SameLine();
        ImGui::Button(names_[static_cast<size_t>(i)].c_str());
      }
      if (!modal_) return;
      if (!opened_) {
        ImGui::OpenPopup("Delete entry");
        opened_ = true;
      }
      ImGui::SetNextWindowSize(ImVec2(448, 0));
      if (ImGui::BeginPopupModal("Delete entry", nullptr)) {
        ImGui::TextWrapped("The entry and its history are removed for good.");
        ImGui::Button("Keep a copy");
        ImGui::Button("Cancel");
        ImGui::SameLine();
        ImGui::Button("Delete");
        ImGui::EndPopup();
      }
    });
  }

 private:
  support::bench::OwnedImGui imgui_{kOverlaysWidth, kOverlaysHeight};
  std::vector<std::string> names_ = labels();
  bool modal_, opened_ = false;
};

void ImGui2000(benchmark::State& state) {
  imguiPage frame(false);
  MeasurePasses(state, frame);
}
void ImGui2000Modal(benchmark::State& state) {
  imguiPage frame(true);
  MeasurePasses(state, frame);
}
void ImGui2000ModalAdded(benchmark::State& state) {
  imguiPage without(false), with(true);
  support::bench::MeasurePairs(state, without, with);
}

}  // namespace

BENCHMARK(Page2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Page2000Dialog)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGui2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGui2000Modal)->Unit(benchmark::kMicrosecond);
BENCHMARK(Page2000DialogAdded)->Unit(benchmark::kMicrosecond);
BENCHMARK(Page2000DialogFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK(Page2000PairAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGui2000ModalAdded)->Unit(benchmark::kMicrosecond);
