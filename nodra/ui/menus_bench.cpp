// The installed menu painters and the overlay placement beside Dear ImGui.
//
//   PaintedContextMenu50  a page whose context menu of 50 rows is open (10
//                         check rows, key caps on 20), declared, laid out and
//                         painted by the styled menu through Page::Draw
//   ImGuiContextMenu50    BeginPopup with the same 50 MenuItems (10 checked,
//                         20 with a shortcut text), NewFrame to Render
//   Dropdown500Scrolled   a dropdown of 500 rows with icons and key caps,
//                         scrolled by one row per frame
//   ImGuiClipper500       a popup of 500 MenuItems with shortcut texts through
//                         ImGuiListClipper, scrolled by one row per frame
//   PlaceOverlay20k       20,000 placements of seeded anchors, sizes, bounds
//   ImGuiPopupPos20k      the same cases through FindBestWindowPosForPopupEx
//
// Allocations per pass are counted after three warm-up passes; ImGui's
// through its own allocator functions.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/menu.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/components/overlay.h"
#include "nodra/gfx/canvas.h"
#include "nodra/ui/bench_testutil.h"
#include "nodra/ui/menus_internal.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"

namespace {

using nodra::base::Ctx;
using nodra::base::MenuItems;
using support::bench::MeasurePasses;

// Both sides draw into this one size, so neither gains from a smaller view. It is the rectangle of
// the page and the display of the headless ImGui context.
constexpr float kMenusWidth = 1280, kMenusHeight = 900;

// Callers build the labels before the measured passes, so making the strings is not counted. The
// number keeps each label distinct, which ImGui needs because it derives an item's ID from its
// label.
std::vector<std::string> rowLabels(int n) {
  std::vector<std::string> l;
  for (int i = 0; i < n; ++i) l.push_back("Menu item " + std::to_string(i));
  return l;
}

// A string view, so substr(i, 1) gives a one-letter key without allocating inside a pass.
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";

void PaintedContextMenu50(benchmark::State& state) {
  nodra::ui::installBenchButton();
  // Called directly, not through useMenu's once-flag. It only assigns three hooks, so it may run
  // again each time the library re-enters this function, but it must come before the first Draw.
  nodra::ui::installMenuHooks();
  auto page = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  bool open = true;
  bool checked[10] = {true, false, true, false, true, false, true, false, true, false};
  const std::vector<std::string> labels = rowLabels(50);
  int clicks = 0;
  const std::function<void(Ctx&)> view = [&](Ctx& ctx) {
    const nodra::base::Box target = nodra::base::Button(ctx, "History row");
    // The menu opens from the flag, with no click needed. The point 200, 100 is also the one
    // handed to the ImGui popup.
    const nodra::base::menuOpenAt at{&open, false, {200, 100, 0, 0}};
    nodra::base::contextMenu(ctx, target, {}, &at, [&](MenuItems& m) {
      for (int i = 0; i < 50; ++i) {
        nodra::base::MenuItem it = m.Item(labels[static_cast<size_t>(i)]);
        if (i < 10) it.Checked(checked[i]);
        // Rows 10 to 29 take the letters a to t: row 10 reads index 0 and row 29 index 19. Rows 30
        // to 49 have neither check nor keys.
        if (i >= 10 && i < 30) {
          it.Keys(nodra::gfx::Modifiers::kControl, kLetters.substr(i - 10, 1));
        }
        if (it.Clicked()) ++clicks;
      }
    });
  };
  MeasurePasses(state, [&] {
    // Reset opens the pass instead of closing it, so the canvas still holds the last pass when the
    // counters below read it.
    canvas.Reset();
    page->Draw(canvas, view, {0, 0, kMenusWidth, kMenusHeight});
    benchmark::DoNotOptimize(canvas.Texts().size());
  });
  // Rows that skipItems passes over record no text, so this count follows the rows in view, not
  // the 50 declared.
  state.counters["texts"] = static_cast<double>(canvas.Texts().size());
  state.counters["hits"] = static_cast<double>(canvas.Hits().size());
}

void ImGuiContextMenu50(benchmark::State& state) {
  // Comes before the context is created, so that the context's memory is taken from and returned
  // to the same counting functions.
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kMenusWidth, kMenusHeight);
  bool checked[10] = {true, false, true, false, true, false, true, false, true, false};
  std::vector<std::string> shortcuts;
  // Subtracting 32 turns an ASCII lower-case letter into its capital: 'a' is 97 and becomes 65,
  // 'A'. MenuItem wants a whole C string, so all 20 texts are made ahead of the passes.
  for (int i = 0; i < 20; ++i) shortcuts.push_back("Ctrl+" + std::string(1, kLetters[i] - 32));
  const std::vector<std::string> labels = rowLabels(50);
  // One flag for the whole run. Declared inside the pass, it would be false again every frame.
  bool opened = false;
  MeasurePasses(state, [&] {
    support::bench::ImGuiPopupFrame("History row", "menu", opened, ImVec2(200, 100), ImVec2(), [&] {
      for (int i = 0; i < 50; ++i) {
        const char* label = labels[static_cast<size_t>(i)].c_str();
        if (i < 10) {
          // This overload reads the mark through the pointer and would flip it on activation, so
          // the array has to outlive the passes.
          ImGui::MenuItem(label, nullptr, &checked[i]);
        } else if (i < 30) {
          ImGui::MenuItem(label, shortcuts[static_cast<size_t>(i - 10)].c_str());
        } else {
          ImGui::MenuItem(label);
        }
      }
    });
  });
  ImGui::DestroyContext(context);
}

constexpr int kLongRows = 500;

// A 16-unit square outline: an icon with path commands.
constexpr nodra::gfx::PathCommand kSquare[] = {{nodra::gfx::PathCommandKind::kMove, {2, 2}},
                                               {nodra::gfx::PathCommandKind::kLine, {14, 2}},
                                               {nodra::gfx::PathCommandKind::kLine, {14, 14}},
                                               {nodra::gfx::PathCommandKind::kLine, {2, 14}},
                                               {nodra::gfx::PathCommandKind::kClose, {}}};

void Dropdown500Scrolled(benchmark::State& state) {
  nodra::ui::installBenchButton();
  nodra::ui::installMenuHooks();
  auto page = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  nodra::gfx::Icon icon;
  // Matches the path's own units: its corners run from 2 to 14 in a box of 16.
  icon.ViewBox = 16;
  icon.Commands = kSquare;
  bool open = true;
  // Lives outside the view so that the scroll offset can be set before Draw, and so that the key
  // cap list keeps its storage between frames.
  MenuItems menu;
  const std::vector<std::string> labels = rowLabels(kLongRows);
  int frame = 0;
  const std::function<void(Ctx&)> view = [&](Ctx& ctx) {
    const nodra::base::Box target = nodra::base::Button(ctx, "Choose");
    // Row i takes its ID from position i + 3 of this scope. With a zero scope skipItems would list
    // no rows for the keyboard.
    const nodra::gfx::Scope scope = ctx.page->IdentityTree()->Feature("dropdown");
    // Equal widthMin and widthMax let menuSize skip measuring the item texts. It still walks all
    // 500 rows to add up their heights.
    ctx.page->DeclareMenu(ctx, menu, scope, &open, target.GetI(), nullptr, [&](MenuItems& m) {
      // A fixed width, as the ImGui popup's.
      m.widthMin = m.widthMax = 260;
      for (int i = 0; i < kLongRows; ++i) {
        nodra::base::MenuItem it = m.Item(labels[static_cast<size_t>(i)]);
        it.row().icon = icon;
        it.Keys(nodra::gfx::Modifiers::kControl, kLetters.substr(i % 26, 1));
      }
    });
  };
  MeasurePasses(state, [&] {
    // Set before Draw so that this pass uses it. Frame 1 gives 32, frame 399 gives 12768 and frame
    // 400 is back at 0. At 32 a row the content is 16000 high, so even the last offset leaves more
    // than a page of rows below it.
    menu.Scroll.Offset = static_cast<float>(frame++ % 400) * 32;
    canvas.Reset();
    page->Draw(canvas, view, {0, 0, kMenusWidth, kMenusHeight});
    benchmark::DoNotOptimize(canvas.Texts().size());
  });
  state.counters["texts"] = static_cast<double>(canvas.Texts().size());
}

// The clipper submits only the rows near the view, while the dropdown above declares all 500 every
// frame and leaves the skipping to its painter.
void ImGuiClipper500(benchmark::State& state) {
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kMenusWidth, kMenusHeight);
  const std::vector<std::string> labels = rowLabels(kLongRows);
  std::vector<std::string> shortcuts;
  for (int i = 0; i < 26; ++i) shortcuts.push_back("Ctrl+" + std::string(1, kLetters[i] - 32));
  bool opened = false;
  int frame = 0;
  MeasurePasses(state, [&] {
    // The width is the 260 fixed for the dropdown. The height is 852, so from 40 the popup ends at
    // 892, inside the 900 of the display.
    support::bench::ImGuiPopupFrame(
        "Choose", "dropdown", opened, ImVec2(10, 40), ImVec2(260, kMenusHeight - 48), [&] {
          // ImGui applies a scroll request at the window's next Begin, so each frame shows the
          // offset asked for one frame earlier.
          ImGui::SetScrollY(static_cast<float>(frame++ % 400) *
                            ImGui::GetTextLineHeightWithSpacing());
          ImGuiListClipper clipper;
          clipper.Begin(kLongRows);
          // No row height is given to Begin, so the clipper first steps over row 0 to measure it,
          // then yields the visible range.
          while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
              ImGui::MenuItem(labels[static_cast<size_t>(i)].c_str(),
                              shortcuts[static_cast<size_t>(i % 26)].c_str());
            }
          }
        });
  });
  ImGui::DestroyContext(context);
}

// One placement problem, read by both placement benchmarks. Side 0 is below the anchor and 1 is
// above.
struct placeCase {
  uint8_t side;
  nodra::gfx::Rect anchor, bounds;
  float w, h, margin;
};

// Built on the first call and shared afterwards. Callers fetch it before measuring, so generating
// the cases is not timed.
const std::vector<placeCase>& placeCases() {
  static const std::vector<placeCase> cases = [] {
    // The fixed seed repeats the same cases on every run. Each value depends on the draws before
    // it, so adding or reordering a draw changes all later cases.
    std::mt19937 rng(0x5eed);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<placeCase> out;
    for (int i = 0; i < 20000; ++i) {
      placeCase c;
      c.side = static_cast<uint8_t>(rng() % 2);  // below or above, as a combo box
      c.bounds = {u(rng) * 20, u(rng) * 20, 200 + u(rng) * 1000, 200 + u(rng) * 700};
      // Drawn independently of the bounds, so an anchor may lie outside them: X can near 1200
      // while the bounds end near 200. A height near 600 may not fit either, which exercises the
      // fallback paths.
      c.anchor = {u(rng) * 1200, u(rng) * 900, u(rng) * 200, 10 + u(rng) * 30};
      c.w = u(rng) * 400;
      c.h = u(rng) * 600;
      c.margin = u(rng) * 8;
      out.push_back(c);
    }
    return out;
  }();
  return cases;
}

void PlaceOverlay20k(benchmark::State& state) {
  const auto& cases = placeCases();
  MeasurePasses(state, [&] {
    float sum = 0;
    for (const placeCase& c : cases) {
      const nodra::components::OverlayPlace p =
          nodra::components::PlaceOverlay(c.side, nodra::components::kAlignStart, false, c.anchor,
                                          c.w, c.h, c.bounds, 4, 0, c.margin);
      sum += p.Rect.X + p.Rect.Y;
    }
    // Using the sum of all positions keeps the compiler from dropping the placements as unused.
    benchmark::DoNotOptimize(sum);
  });
}

void ImGuiPopupPos20k(benchmark::State& state) {
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kMenusWidth, kMenusHeight);
  const auto& cases = placeCases();
  MeasurePasses(state, [&] {
    float sum = 0;
    for (const placeCase& c : cases) {
      const nodra::gfx::Rect& b = c.bounds;
      const nodra::gfx::Rect& a = c.anchor;
      // Set afresh for every case, because ImGui tries this direction first and then writes the
      // chosen one back through the pointer.
      ImGuiDir dir = c.side == 0 ? ImGuiDir_Down : ImGuiDir_Up;
      // PlaceOverlay takes the margin as an argument, but here the bounds are shrunk by hand. The
      // smallest side, 200, with a margin just under 8 still leaves over 184, so the rectangle
      // never inverts.
      const ImRect outer(b.X + c.margin, b.Y + c.margin, b.X + b.Width - c.margin,
                         b.Y + b.Height - c.margin);
      // Carries the gap of 4 given to PlaceOverlay, above and below only. An anchor at Y 100 of
      // height 20 blocks 96 to 124, so a popup below starts at 124.
      const ImRect avoid(a.X, a.Y - 4, a.X + a.Width, a.Y + a.Height + 4);
      const ImVec2 pos =
          ImGui::FindBestWindowPosForPopupEx(ImVec2(a.X, a.Y + a.Height + 4), ImVec2(c.w, c.h),
                                             &dir, outer, avoid, ImGuiPopupPositionPolicy_ComboBox);
      sum += pos.x + pos.y;
    }
    benchmark::DoNotOptimize(sum);
  });
  ImGui::DestroyContext(context);
}

}  // namespace

BENCHMARK(PaintedContextMenu50)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGuiContextMenu50)->Unit(benchmark::kMicrosecond);
BENCHMARK(Dropdown500Scrolled)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGuiClipper500)->Unit(benchmark::kMicrosecond);
// The time covers all 20,000 placements: 1000 microseconds would be 50 nanoseconds each.
BENCHMARK(PlaceOverlay20k)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGuiPopupPos20k)->Unit(benchmark::kMicrosecond);
