// The window painter's frame and dispatch costs on a page of 2 000 buttons
// (a rounded box, a centred label and a hit region each, in a 20 x 100 grid
// of 96 x 26 cells), beside Dear ImGui drawing the same grid of Buttons
// headless (NewFrame, 2 000 SetCursorPos + Button, Render; no renderer).
//
//   Unchanged       repaint + publish of a frame that changed nothing
//   Scrolled        repaint + publish of a frame in which every button moved
//                   by a pixel (every hit differs from the published one)
//   Hover           one pointer move to the next button per frame, dispatched
//                   and repainted at once (a hover-only pass)
//   MovesCoalesced  pointer moves sweeping the page in 3-pixel steps,
//                   dispatched with the frame timer taking the repaint (one
//                   event per iteration)
//   MovesCoalescedEveryButton  the same with every move on another button
//   MovesAtOnce     the sweep, each move that changes the hover repainted at
//                   once
//   ImGuiUnchanged  ImGui's frame for the same grid, the mouse still
//   ImGuiHover      the same with the mouse on the next button per frame
//
// Allocations are counted over the measured iterations after warm-up.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "nodra/app/bench_window_testutil.h"
#include "nodra/app/painter_internal.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"

namespace {

using nodra::app::Painter;
using nodra::gfx::Canvas;
using nodra::gfx::Color;
using nodra::gfx::Rect;
using support::bench::allocations;

constexpr int kButtons = 2000;
constexpr int kColumns = 20;
constexpr float kCellW = 96, kCellH = 26;
constexpr float kWidth = kColumns * kCellW;
constexpr float kHeight = (kButtons / kColumns) * kCellH;

struct Grid {
  std::vector<std::string> labels;
  std::vector<Rect> boxes;
  Grid() {
    for (int i = 0; i < kButtons; ++i) {
      labels.push_back("Button " + std::to_string(i));
      boxes.push_back({float(i % kColumns) * kCellW + 2, float(i / kColumns) * kCellH + 2,
                       kCellW - 4, kCellH - 4});
    }
  }
};
const Grid& grid() {
  static const Grid g;
  return g;
}

float g_shift = 0;  // moves the whole page down, for Scrolled

// The page: each button reads its own hover state, as styled buttons do.
void PaintPage(Canvas& c, nodra::gfx::Size) {
  const Grid& g = grid();
  const nodra::gfx::Scope scope{11};
  nodra::gfx::TextStyle style;
  style.Size = 13;
  style.Color = {1, 1, 1, 1};
  const nodra::gfx::HitOptions options;
  for (int i = 0; i < kButtons; ++i) {
    const nodra::gfx::ID id = scope.At(i);
    const bool hovered = c.StateOf(id).Hovered;
    Rect box = g.boxes[i];
    box.Y += g_shift;
    c.Rounded(box, 4, hovered ? Color{0.3f, 0.4f, 0.6f, 1} : Color{0.2f, 0.2f, 0.25f, 1});
    c.LabelCenter(g.labels[i], box, style);
    c.HitWithOptions(id, box, g.labels[i], options);
  }
}

// The benchmark's window over the page.
struct Window : nodra::app::BenchWindow {
  Window() : BenchWindow(static_cast<int64_t>(kWidth), static_cast<int64_t>(kHeight), PaintPage) {}
};

// Move k of a sweep over the page in 3-pixel steps, row by row: the hover
// changes about every 32 moves, with a gap between buttons.
nodra::platform::PointerEvent SweepTo(int k) {
  const int64_t x = (int64_t{k} * 3) % static_cast<int64_t>(kWidth);
  const int64_t row = (int64_t{k} * 3 / static_cast<int64_t>(kWidth)) % (kButtons / kColumns);
  nodra::platform::PointerEvent e;
  e.Kind = nodra::gfx::PointerEventKind::kMove;
  e.X = static_cast<float>(x);
  e.Y = static_cast<float>(row) * kCellH + kCellH / 2;
  return e;
}

// The centre of button i.
nodra::platform::PointerEvent MoveTo(int i) {
  const Rect& b = grid().boxes[static_cast<size_t>(i % kButtons)];
  nodra::platform::PointerEvent e;
  e.Kind = nodra::gfx::PointerEventKind::kMove;
  e.X = b.X + b.Width / 2;
  e.Y = b.Y + b.Height / 2;
  return e;
}

void Report(benchmark::State& state, long before) {
  state.counters["allocs/iter"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}

void Unchanged(benchmark::State& state) {
  Window w;
  for (int i = 0; i < 3; ++i) (void)w.painter->repaint(nodra::platform::kReasonInvalidate);
  const long before = allocations.load();
  for (auto _ : state) {
    auto f = w.painter->repaint(nodra::platform::kReasonInvalidate);
    benchmark::DoNotOptimize(f);
  }
  Report(state, before);
}

void Scrolled(benchmark::State& state) {
  Window w;
  for (int i = 0; i < 4; ++i) {
    g_shift = float(i % 2);
    (void)w.painter->repaint(nodra::app::kReasonScroll);
  }
  const long before = allocations.load();
  for (auto _ : state) {
    g_shift = g_shift == 0 ? 1 : 0;
    auto f = w.painter->repaint(nodra::app::kReasonScroll);
    benchmark::DoNotOptimize(f);
  }
  Report(state, before);
  g_shift = 0;
}

// Moves run through pointerEvent; at once or through the frame timer.
void Moves(benchmark::State& state, bool coalesced, nodra::platform::PointerEvent (*move)(int)) {
  Window w;
  w.painter->coalesceInput = coalesced;
  int at = 0;
  for (int i = 0; i < 2 * kButtons; ++i) (void)w.painter->pointerEvent(move(at++));
  const long before = allocations.load();
  for (auto _ : state) {
    auto f = w.painter->pointerEvent(move(at++));
    benchmark::DoNotOptimize(f);
  }
  Report(state, before);
}

void Hover(benchmark::State& state) { Moves(state, false, MoveTo); }
void MovesCoalesced(benchmark::State& state) { Moves(state, true, SweepTo); }
void MovesCoalescedEveryButton(benchmark::State& state) { Moves(state, true, MoveTo); }
void MovesAtOnce(benchmark::State& state) { Moves(state, false, SweepTo); }

void ImGuiFrame(benchmark::State& state, bool hover) {
  ImGuiContext* context = support::bench::NewHeadlessImGui(kWidth, kHeight);
  ImGuiIO& io = ImGui::GetIO();
  // 2 000 labelled buttons pass 65 536 vertices: the draw list splits by
  // vertex offset, as a renderer that supports it lets it.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  const Grid& g = grid();
  int at = 0;
  auto frame = [&] {
    if (hover) {
      const Rect& b = g.boxes[static_cast<size_t>(at++ % kButtons)];
      io.MousePos = ImVec2(b.X + b.Width / 2, b.Y + b.Height / 2);
    }
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::Begin("page", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoScrollWithMouse);
    for (int i = 0; i < kButtons; ++i) {
      ImGui::SetCursorPos(ImVec2(g.boxes[i].X, g.boxes[i].Y));
      ImGui::Button(g.labels[i].c_str(), ImVec2(g.boxes[i].Width, g.boxes[i].Height));
    }
    ImGui::End();
    ImGui::Render();
  };
  for (int i = 0; i < 3; ++i) frame();
  const long before = allocations.load();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  Report(state, before);
  ImGui::DestroyContext(context);
}
void ImGuiUnchanged(benchmark::State& state) { ImGuiFrame(state, false); }
void ImGuiHover(benchmark::State& state) { ImGuiFrame(state, true); }

BENCHMARK(Unchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(Scrolled)->Unit(benchmark::kMicrosecond);
BENCHMARK(Hover)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGuiUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGuiHover)->Unit(benchmark::kMicrosecond);
BENCHMARK(MovesCoalesced)->Iterations(100000)->Unit(benchmark::kNanosecond);
BENCHMARK(MovesCoalescedEveryButton)->Iterations(100000)->Unit(benchmark::kNanosecond);
BENCHMARK(MovesAtOnce)->Unit(benchmark::kNanosecond);

}  // namespace
