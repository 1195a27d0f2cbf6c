// The installed tooltip painter beside Dear ImGui's tooltips: a pointer that
// moves to the next of 100 elements every frame, each element showing its
// tooltip at once (the built-in themes have no delay).
//
//   Tooltip100Follow       a page of 100 buttons with tooltips in rows of 10,
//                          through Page::Draw on a clocked canvas (so that the
//                          bubbles fade in and out), the hovered element moving
//                          on by one each frame
//   ImGuiTooltip100Follow  100 buttons in rows of 10 with SetTooltip under
//                          IsItemHovered, the mouse over the next one each
//                          frame, NewFrame to Render
//   Tooltip100Bare         the same page without its tooltips: what the page
//                          itself costs, shared with every other page
//   Tooltip100Added,       each against the same frame without tooltips, the
//   ImGuiTooltip100Added   two run in turn within every iteration: "added_us"
//                          is what the tooltips add to a frame
//
// What the tooltips add, counted by callgrind in a steady run (between two
// dumps of a long run, no warm-up pass in the count; the pass with the
// canvas's frame calls): about 32,300 instructions on a pass of about
// 298,000, the bare page about 265,700 (ImGui's frame with its tooltip about
// 284,200). Each element pays about 100 for its declaration (the next entry
// of the pass's list taken back, its text compared with the one it held in
// the last pass and not copied, found again as it paints; a copy into the
// frame's arena cost as much, without the compare) and about 100 for its
// region's hint (set while it paints, compared once more with what its hit
// slot held in the last pass: the text's bytes alone are about 16), the
// bubble about 4,000 (a one-line text is measured once, not
// wrapped), those of the last nine elements, still fading out (150 ms), about
// 7,500 (each snapshot replayed with its alphas faded, its easing worked out:
// about 830; an exit that only fades leaves its geometry as recorded, and a
// settled one no longer moves the later entries). The hints are the regions' accessible descriptions, so
// every element's text is needed every pass, not only the hovered one's.
// Timed in pairs (Tooltip100Added), the median of the iterations' own
// differences is steady within a few tenths of a microsecond where the mean
// of a run swings by more than the figure.
//
// Allocations per pass are counted after warm-up (a first round of the 100
// elements and three more passes); ImGui's through its own allocator
// functions.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nodra/base/box.h"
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

constexpr float kTipWidth = 1280, kTipHeight = 900;
constexpr int kTipElements = 100, kTipPerRow = 10;
constexpr int64_t kFrame = 16'666'667;  // ns

struct texts {
  std::vector<std::string> labels, tips;
};
texts elementTexts() {
  texts t;
  for (int i = 0; i < kTipElements; ++i) {
    t.labels.push_back("Entry " + std::to_string(i));
    t.tips.push_back("Pastes entry " + std::to_string(i) + " into the window that had the focus");
  }
  return t;
}

// A page of 100 buttons in rows of 10, with or without their tooltips, on a
// clocked canvas (so that the bubbles fade in and out), the hovered element
// moving on by one each call; each call is one pass.
class followPage {
 public:
  explicit followPage(bool tips) : tips_(tips) {
    nodra::ui::installBenchButton();
    nodra::ui::installTooltipHooks();
    canvas_.SetClock([this] { return now_; });
    view_ = [this](Ctx& ctx) {
      nodra::base::Column(ctx).Children([&] {
        for (int row = 0; row < kTipElements / kTipPerRow; ++row) {
          nodra::base::Row(ctx).Children([&] {
            for (int k = 0; k < kTipPerRow; ++k) {
              const auto i = static_cast<size_t>(row * kTipPerRow + k);
              nodra::base::Box b = nodra::base::Button(ctx, texts_.labels[i]);
              if (tips_) b = b.Tooltip(texts_.tips[i]);
              ids_[i] = ctx.f->At(b.GetI()).ID;
            }
          });
        }
      });
    };
    // A first round over every element, so that each has shown once.
    for (int i = 0; i < kTipElements; ++i) (*this)();
  }
  void operator()() {
    now_ += kFrame;
    canvas_.Reset();
    canvas_.SetInteraction(ids_[next_], {}, {}, false);
    canvas_.BeginFrame();
    page_->Draw(canvas_, view_, {0, 0, kTipWidth, kTipHeight});
    canvas_.EndFrame();
    next_ = (next_ + 1) % kTipElements;
    benchmark::DoNotOptimize(canvas_.Texts().size());
  }
  // Whether the last pass painted a tooltip.
  bool shown() const {
    const auto* s =
        static_cast<const nodra::ui::tooltipState*>(page_->Holder().Frame->GetTooltip().get());
    return s != nullptr && !s->tip.Showing().IsZero();
  }

 private:
  bool tips_;
  texts texts_ = elementTexts();
  std::vector<nodra::gfx::ID> ids_ = std::vector<nodra::gfx::ID>(kTipElements);
  std::shared_ptr<nodra::base::Page> page_ = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas_;
  int64_t now_ = 1'000'000'000;
  size_t next_ = 0;
  std::function<void(Ctx&)> view_;
};

void Tooltip100Follow(benchmark::State& state) {
  followPage pass(true);
  MeasurePasses(state, pass);
  if (!pass.shown()) state.SkipWithError("no tooltip showed");
}
// The same page without its tooltips: what the page itself costs.
void Tooltip100Bare(benchmark::State& state) {
  followPage pass(false);
  MeasurePasses(state, pass);
}
void Tooltip100Added(benchmark::State& state) {
  followPage without(false), with(true);
  support::bench::MeasurePairs(state, without, with);
  if (!with.shown()) state.SkipWithError("no tooltip showed");
}

// 100 buttons in rows of 10 in an ImGui window of a context of its own, with
// SetTooltip under IsItemHovered or without, the mouse over the next button
// each call; each call is one frame, NewFrame to Render.
class imguiFollow {
 public:
  explicit imguiFollow(bool tips) : tips_(tips) {
    for (int i = 0; i < kTipElements; ++i) (*this)();
  }

  void operator()() {
    imgui_.Use();
    ImGui::GetIO().MousePos = centres_[next_];
    support::bench::ImGuiWindowFrame("page", [&] {
      for (int i = 0; i < kTipElements; ++i) {
        if (i % kTipPerRow != 0) ImGui::SameLine();
        const auto k = static_cast<size_t>(i);
        ImGui::Button(texts_.labels[k].c_str());
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        centres_[k] = ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2);
        if (tips_ && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", texts_.tips[k].c_str());
      }
    });
    next_ = (next_ + 1) % kTipElements;
  }

 private:
  bool tips_;
  support::bench::OwnedImGui imgui_{kTipWidth, kTipHeight};
  texts texts_ = elementTexts();
  std::vector<ImVec2> centres_ = std::vector<ImVec2>(kTipElements);
  size_t next_ = 0;
};

void ImGuiTooltip100Follow(benchmark::State& state) {
  imguiFollow frame(true);
  MeasurePasses(state, frame);
}
void ImGuiTooltip100Added(benchmark::State& state) {
  imguiFollow without(false), with(true);
  support::bench::MeasurePairs(state, without, with);
}

}  // namespace

BENCHMARK(Tooltip100Follow)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGuiTooltip100Follow)->Unit(benchmark::kMicrosecond);
BENCHMARK(Tooltip100Bare)->Unit(benchmark::kMicrosecond);
BENCHMARK(Tooltip100Added)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGuiTooltip100Added)->Unit(benchmark::kMicrosecond);
