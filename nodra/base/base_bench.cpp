// The cost of declaring a page of 10,000 nodes (1,000 rows of nine children)
// and ending its pass, beside Dear ImGui placing as many items headless.
//
//   Arena10k   Begin, 10,000 Add, End of a frame driven without a page
//   Page10k    the same page through Page::Draw on a bare canvas: the pass
//              driver, theme resolution and the canvas's declaration brackets
//              around it
//              (these two and Keyed10k: arg 1 with End's layout and paint
//              stubbed, the declaration side alone; arg 0 the whole End)
//   ImGui10k   NewFrame, one window, 10,000 ImGui::Dummy in rows of nine,
//              End and Render (no renderer)
//   Keyed10k   10,000 keyed rows (KeyInt, Row, Hit) and 1,000 switches bound
//              to bools, through Page::Draw: the identity bookkeeping
//   ImGuiIDs10k  ImGui's counterpart: PushID, InvisibleButton, PopID per row
//   Pass10k    a whole pass through Page::Draw: 2,500 keyed rows of text,
//              button, text, small button declared, laid out and painted
//              onto the canvas, nothing clipped or culled; the button's
//              painter and measurer record what ImGui's button draws (a
//              rounded box, a centred label; node painting adds its region)
//   ImGuiPass10k  ImGui drawing the same rows (Text, Button, Text,
//              SmallButton) in 10 windows of 250 rows, NewFrame to Render
//   Paint10k   the paint step of Pass10k alone, on its laid-out frame
//   WindowPass10k  the page of Pass10k repainted by the window painter after
//              a key (a new pass each time)
//   Replay10k  the same window's hover-only repaint (a replay of the kept
//              pass), after the pointer moved onto the next button (arg 1:
//              the pointer event is timed with it) or without a move (arg 0)
//   ImGuiHover10k  ImGuiPass10k with the mouse on the next button each frame
//   PointerMoves  10,000 pointer moves through the page's OnPointer, inside
//              one element (arg 0) or across 100 buttons (arg 1); "repaints"
//              counts the moves whose result asked for a repaint
//
// Allocations per pass are counted after three warm-up passes; ImGui's
// through its own allocator functions, since it allocates with malloc.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "nodra/app/bench_window_testutil.h"
#include "nodra/base/box.h"
#include "nodra/base/frame.h"
#include "nodra/base/frame_internal.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/theme.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"

namespace {

using nodra::base::Ctx;
using nodra::base::Direction;
using nodra::base::Frame;
using nodra::base::Kind;
using support::bench::allocations;

constexpr int kRows = 1000;
constexpr int kPerRow = 9;
constexpr float kWidth = 1920, kHeight = 1080;

// 1,000 rows of nine texts: with the rows, 10,000 nodes (the root is one
// more).
void declare(Frame& f) {
  for (int r = 0; r < kRows; ++r) {
    const int32_t row = f.Add(Kind::kContainer);
    f.Nodes[static_cast<size_t>(row)].Dir = Direction::kRow;
    f.Parent = row;
    for (int c = 0; c < kPerRow; ++c) f.Add(Kind::kText);
    f.Parent = 0;
  }
}

// Layout and paint left out of End while it lives, when the benchmark's
// argument asks for it.
class stubbedSteps {
 public:
  explicit stubbedSteps(const benchmark::State& state) {
    nodra::base::thePassStubs() = {.layout = state.range(0) != 0, .paint = state.range(0) != 0};
  }
  ~stubbedSteps() { nodra::base::thePassStubs() = {}; }
};

// Runs pass three times to warm it, then measures it, counting allocations
// per pass (ImGui's too).
template <class F>
void measure(benchmark::State& state, F&& pass) {
  support::bench::MeasurePasses(state, std::forward<F>(pass));
}

// One ImGui frame of a window the size of the page around items.
template <class F>
void measureImGui(benchmark::State& state, F&& items) {
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kWidth, kHeight);
  measure(state, [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    items();
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  });
  ImGui::DestroyContext(context);
}

void Arena10k(benchmark::State& state) {
  const stubbedSteps stubs(state);
  nodra::base::View view;
  nodra::gfx::Canvas canvas;
  const nodra::gfx::Theme theme = nodra::gfx::LightTheme();
  measure(state, [&] {
    canvas.Reset();
    Frame* f = view.Begin(&canvas, 0, 0, kWidth, kHeight, theme);
    declare(*f);
    f->End();
    benchmark::DoNotOptimize(f->Nodes.size());
  });
}

void Page10k(benchmark::State& state) {
  const stubbedSteps stubs(state);
  auto page = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  const std::function<void(Ctx&)> view = [](Ctx& ctx) { declare(*ctx.f); };
  measure(state, [&] {
    canvas.Reset();
    page->Draw(canvas, view, {0, 0, kWidth, kHeight});
  });
}

void ImGui10k(benchmark::State& state) {
  measureImGui(state, [] {
    for (int i = 0; i < kRows * (kPerRow + 1); ++i) {
      ImGui::Dummy(ImVec2(10, 10));
      if (i % kPerRow != kPerRow - 1) ImGui::SameLine();
    }
  });
}

constexpr int kKeyed = 10000;
constexpr int kSwitches = 1000;

void Keyed10k(benchmark::State& state) {
  const stubbedSteps stubs(state);
  nodra::base::SetControlPainter(Kind::kSwitch,
                                 [](Frame&, nodra::base::Node&, nodra::gfx::Rect) {});
  nodra::base::SetControlMeasurer(Kind::kSwitch, [](Frame&, nodra::base::Node&) {});
  auto page = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  std::deque<bool> values(kSwitches);
  const nodra::gfx::Scope scope{9};
  const std::function<void(Ctx&)> view = [&](Ctx& ctx) {
    for (int i = 0; i < kKeyed; ++i) {
      nodra::base::Row(ctx.KeyInt(i)).Height(20).Hit(scope.At(i), "row");
    }
    for (int i = 0; i < kSwitches; ++i) nodra::base::Switch(ctx, &values[i], "");
  };
  measure(state, [&] {
    canvas.Reset();
    page->Draw(canvas, view, {0, 0, kWidth, kHeight});
  });
}

void ImGuiIDs10k(benchmark::State& state) {
  measureImGui(state, [] {
    for (int i = 0; i < kKeyed; ++i) {
      ImGui::PushID(i);
      ImGui::InvisibleButton("row", ImVec2(100, 20));
      ImGui::PopID();
    }
  });
}

constexpr int kPassRows = 2500;
constexpr int kPassWindows = 10;

// The labels of the rows, made once: both sides draw the same strings.
const std::vector<std::string>& rowTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    for (int r = 0; r < kPassRows; ++r) t.push_back("Row " + std::to_string(r));
    return t;
  }();
  return texts;
}

// A button that draws what ImGui's does: a rounded box in the button colour
// and its label centred; node painting records its hit region.
void installBenchButton() {
  nodra::base::SetControlMeasurer(Kind::kButton, [](Frame& f, nodra::base::Node& n) {
    const float size = f.Palette.Metrics.FontSizeM;
    const float w = f.Surface->TextWidth(f.TextOf(n).Label, size, 0);
    f.WorkOf(static_cast<int32_t>(&n - f.Nodes.begin())).Pref = {w + 16, size + 8};
  });
  nodra::base::SetControlPainter(
      Kind::kButton, [](Frame& f, nodra::base::Node& n, nodra::gfx::Rect r) {
        f.Surface->Rounded(r, 4, f.Palette.Primary);
        const nodra::base::nodeText& t = f.TextOf(n);
        f.Surface->LabelAligned(t.Label, {.Size = f.Palette.Metrics.FontSizeM, .Color = t.Color},
                                nodra::gfx::Alignment::kCenter, r);
      });
}

// The rows of Pass10k: text, button, text, small button.
void declareRows(Ctx& ctx) {
  const auto& texts = rowTexts();
  Frame& f = *ctx.f;
  for (int r = 0; r < kPassRows; ++r) {
    nodra::base::Row(ctx.KeyInt(r)).Gap(8).Children([&] {
      f.Text(texts[static_cast<size_t>(r)]);
      nodra::base::Button(ctx, "Button");
      f.Text("text");
      const nodra::base::Box small = nodra::base::Button(ctx, "x");
      f.TextAt(small.GetI()).ButtonSize = nodra::style::Size::kExtraSmall;
    });
  }
}

void Pass10k(benchmark::State& state) {
  installBenchButton();
  auto page = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  const std::function<void(Ctx&)> view = declareRows;
  measure(state, [&] {
    canvas.Reset();
    page->Draw(canvas, view, {0, 0, kWidth, kHeight});
    benchmark::DoNotOptimize(canvas.Texts().size());
  });
  state.counters["texts"] = static_cast<double>(canvas.Texts().size());
  state.counters["hits"] = static_cast<double>(canvas.Hits().size());
}

// The paint step of Pass10k alone: the laid-out frame of one pass painted
// again and again onto a reset canvas.
void Paint10k(benchmark::State& state) {
  installBenchButton();
  auto page = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  const std::function<void(Ctx&)> view = declareRows;
  page->Draw(canvas, view, {0, 0, kWidth, kHeight});
  Frame& f = *page->Holder().Frame;
  measure(state, [&] {
    canvas.Reset();
    f.paint();
    benchmark::DoNotOptimize(canvas.Texts().size());
  });
}

// ImGui drawing the rows of Pass10k; with hover, the mouse rests on the
// button of the next row each frame (rows are about 21 px apart).
void imguiPassRows(benchmark::State& state, bool hover) {
  support::bench::CountImGuiAllocations();
  // Windows tall enough for their 250 rows, so that ImGui clips nothing.
  constexpr float kTall = 8000;
  ImGuiContext* context = support::bench::NewHeadlessImGui(kWidth, kTall);
  const auto& texts = rowTexts();
  static const std::array<std::string, kPassWindows> names = [] {
    std::array<std::string, kPassWindows> n;
    for (int w = 0; w < kPassWindows; ++w) n[static_cast<size_t>(w)] = "rows " + std::to_string(w);
    return n;
  }();
  constexpr int kPerWindow = kPassRows / kPassWindows;
  int frame = 0;
  measure(state, [&] {
    if (hover) ImGui::GetIO().MousePos = ImVec2(120, 10 + 21.0f * static_cast<float>(frame++ % 30));
    ImGui::NewFrame();
    for (int w = 0; w < kPassWindows; ++w) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(kWidth, kTall));
      ImGui::Begin(names[static_cast<size_t>(w)].c_str(), nullptr, ImGuiWindowFlags_NoDecoration);
      for (int r = w * kPerWindow; r < (w + 1) * kPerWindow; ++r) {
        ImGui::PushID(r);
        ImGui::TextUnformatted(texts[static_cast<size_t>(r)].c_str());
        ImGui::SameLine();
        ImGui::Button("Button");
        ImGui::SameLine();
        ImGui::TextUnformatted("text");
        ImGui::SameLine();
        ImGui::SmallButton("x");
        ImGui::PopID();
      }
      ImGui::End();
    }
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  });
  state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
  ImGui::DestroyContext(context);
}

void ImGuiPass10k(benchmark::State& state) { imguiPassRows(state, false); }

// The page of Pass10k in a painting window; the button under row r's first
// button.
struct windowPage {
  std::unique_ptr<nodra::base::Page> page;
  std::unique_ptr<nodra::app::BenchWindow> window;
  nodra::gfx::Rect buttonOf(int r) const {
    const Frame& f = *page->Holder().Frame;
    int seen = 0;
    for (size_t i = 0; i < f.Nodes.size(); ++i) {
      if (f.Nodes[i].Kind == Kind::kButton && seen++ == 2 * r) return f.Nodes[i].Rect;
    }
    return {};
  }
};
windowPage openWindowPage() {
  installBenchButton();
  windowPage w;
  w.page = nodra::base::NewPage({.View = declareRows});
  nodra::base::Page* page = w.page.get();
  w.window = std::make_unique<nodra::app::BenchWindow>(
      static_cast<int64_t>(kWidth), static_cast<int64_t>(kHeight),
      [page](nodra::gfx::Canvas& c, nodra::gfx::Size size) { page->Paint(c, size); });
  if (!w.window->painter->repaint(nodra::app::kReasonOpen)) std::abort();
  return w;
}
nodra::platform::PointerEvent moveTo(nodra::gfx::Rect r) {
  nodra::platform::PointerEvent e;
  e.Kind = nodra::gfx::PointerEventKind::kMove;
  e.X = r.X + r.Width / 2;
  e.Y = r.Y + r.Height / 2;
  return e;
}

void WindowPass10k(benchmark::State& state) {
  windowPage w = openWindowPage();
  measure(state, [&] {
    if (!w.window->painter->repaint(nodra::app::kReasonKey)) std::abort();
  });
  state.counters["passes"] = w.page->Epoch();
}

void Replay10k(benchmark::State& state) {
  windowPage w = openWindowPage();
  // Rows in view, so that every move crosses onto another visible button.
  std::vector<nodra::platform::PointerEvent> moves;
  for (int r = 0; r < 30; ++r) moves.push_back(moveTo(w.buttonOf(r)));
  size_t next = 0;
  const uint32_t epoch = w.page->Epoch();
  measure(state, [&] {
    if (state.range(0) != 0 && !w.window->painter->pointerEvent(moves[next++ % moves.size()])) {
      std::abort();
    }
    if (!w.window->painter->repaint(nodra::app::kReasonPointer)) std::abort();
  });
  state.counters["passes"] = w.page->Epoch() - epoch;
  state.counters["replays"] = static_cast<double>(w.page->Kept().reused);
  // The subtrees the last replay took again instead of painting them.
  state.counters["repeated"] = static_cast<double>(w.page->Holder().Frame->repeated);
}

void ImGuiHover10k(benchmark::State& state) { imguiPassRows(state, true); }

void PointerMoves(benchmark::State& state) {
  installBenchButton();
  auto page = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  const std::function<void(Ctx&)> view = declareRows;
  page->Draw(canvas, view, {0, 0, kWidth, kHeight});
  const Frame& f = *page->Holder().Frame;
  std::vector<nodra::gfx::Rect> buttons;
  for (size_t i = 0; i < f.Nodes.size() && buttons.size() < 100; ++i) {
    if (f.Nodes[i].Kind == Kind::kButton) buttons.push_back(f.Nodes[i].Rect);
  }
  const bool across = state.range(0) != 0;
  nodra::gfx::PointerEvent e;
  e.Kind = nodra::gfx::PointerEventKind::kMove;
  long repaints = 0;
  measure(state, [&] {
    for (int k = 0; k < 10000; ++k) {
      const nodra::gfx::Rect r = buttons[across ? static_cast<size_t>(k % 100) : 0];
      e.X = r.X + 1 + static_cast<float>(k % 3);
      e.Y = r.Y + r.Height / 2;
      if (page->onPointer(e).Repaint) ++repaints;
    }
  });
  state.counters["ns/event"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 10000,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["repaints"] = static_cast<double>(repaints);
}

}  // namespace

BENCHMARK(Pass10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGuiPass10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(Paint10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(Keyed10k)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGuiIDs10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(Arena10k)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(Page10k)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGui10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(WindowPass10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(Replay10k)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGuiHover10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(PointerMoves)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
