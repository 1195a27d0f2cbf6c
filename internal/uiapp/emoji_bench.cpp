// The emoji panel's emoji tab in its 560 x 480 window, every group's heading
// and all 374 emoji buttons in its scroll area (the page declares, lays out
// and paints those near the viewport).
//
//   EmojiTabPass/M      one pass through Page::Draw on a bare canvas; M = 0
//                       still, 1 with the hovered button moving to the next
//                       one each pass. Goal: no allocations once warm, and at
//                       most 1.0x ImGuiEmojiTab.
//   ImGuiEmojiTab/M     Dear ImGui's peer (native build, when libimgui-dev
//                       is there): the same ten headings and 374 Buttons of
//                       the same width wrapped into rows in a child window of
//                       the same size; M as above (the mouse over the next
//                       button each pass).
//   EmojiPointerRepaint the pointer moving over the first rows in the
//                       runtime's window with no backend: each move's
//                       repaint and published frame. Only the hover changed,
//                       so the page paints its kept declaration again
//                       (replayed: the share of repaints that did).
//   EmojiSearchKeystroke  the query goes from "c" to "ca" and the window's
//                       repaint publishes the frame that shows the matches
//                       (the runtime's window with no backend, on a manual
//                       clock); allocs/pair counts both repaints, the
//                       untimed one back to "c" included.
//   EmojiNameFind       the peer: a std::string_view::find loop over the
//                       prepared lower-case names (and the texts) of the 374
//                       entries. Goal: EmojiSearchKeystroke at most 1.2x.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/emojidata/emojidata.h"
#include "internal/i18n/i18n.h"
#include "internal/uiapp/emoji.h"
#include "internal/uiapp/window_benchutil.h"
#include "nodra/base/page.h"
#include "nodra/gfx/canvas.h"
#include "nodra/internal/platform/waker.h"
#include "nodra/ui/ui.h"
#include "support/bench/benchalloc.h"

#ifdef KAVRI_BENCH_IMGUI
#include <imgui.h>

#include "support/bench/imguipeer.h"
#endif

namespace kavri::uiapp {
namespace {

constexpr float kEmojiWidth = 560, kEmojiHeight = 480;

using bench::measure;

void EmojiTabPass(benchmark::State& state) {
  const bool moving = state.range(0) != 0;
  i18n::Set(i18n::kEn);
  EmojiPanelModel m;
  m.Paste = [](std::string_view) { return support::Ok(); };
  const std::function<void(nodra::base::Ctx&)> view = [&](nodra::base::Ctx& ctx) { m.Page(ctx); };
  auto page = nodra::ui::NewPage({.View = view});
  nodra::gfx::Canvas canvas;
  page->Draw(canvas, view, {0, 0, kEmojiWidth, kEmojiHeight});
  // The buttons the pointer moves over: those of the first pass.
  std::vector<nodra::gfx::ID> buttons;
  for (const nodra::gfx::Hit& h : canvas.Hits()) {
    if (h.Role == nodra::gfx::Role::kButton && h.ID != nodra::gfx::ID{}) buttons.push_back(h.ID);
  }
  if (buttons.empty()) std::abort();
  size_t next = 0;
  const auto pass = [&] {
    canvas.Reset();
    if (moving) canvas.SetInteraction(buttons[next++ % buttons.size()], {}, {}, false);
    page->Draw(canvas, view, {0, 0, kEmojiWidth, kEmojiHeight});
    benchmark::DoNotOptimize(canvas.Hits().size());
  };
  // Warm: the pointer has been over every button once.
  for (size_t i = 0; moving && i < buttons.size(); ++i) pass();
  measure(state, pass);
  state.counters["buttons"] = static_cast<double>(buttons.size());
}

#ifdef KAVRI_BENCH_IMGUI
void ImGuiEmojiTab(benchmark::State& state) {
  const bool moving = state.range(0) != 0;
  i18n::Set(i18n::kEn);
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kEmojiWidth, kEmojiHeight);
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  static const char* const kHeadings[] = {"Frequently Used", "Smileys", "People", "Gestures",
                                          "Animals",         "Food",    "Activities", "Travel",
                                          "Objects",         "Symbols"};
  const auto& groups = emojidata::Groups();
  std::array<char, 256> search{};
  int hovered = 0;
  support::bench::MeasurePasses(state, [&] {
    ImGuiIO& io = ImGui::GetIO();
    if (moving) {
      // Over the next button of the first rows.
      const int col = hovered % 10, row = (hovered / 10) % 6;
      ++hovered;
      io.MousePos = ImVec2(24 + static_cast<float>(col) * 52, 90 + static_cast<float>(row) * 28);
    }
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kEmojiWidth, kEmojiHeight));
    ImGui::Begin("emoji", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SmallButton("Emoji");
    ImGui::SameLine();
    ImGui::SmallButton("Favorites");
    ImGui::SameLine();
    ImGui::InputText("##search", search.data(), search.size());
    ImGui::BeginChild("groups", ImVec2(0, 0));
    const ImGuiStyle& style = ImGui::GetStyle();
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    int id = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
      ImGui::TextDisabled("%s", kHeadings[g]);
      const auto& emojis = groups[g].Emojis;
      for (size_t i = 0; i < emojis.size(); ++i) {
        ImGui::PushID(id++);
        ImGui::Button(emojis[i].c_str(), ImVec2(44, 0));
        ImGui::PopID();
        const float next = ImGui::GetItemRectMax().x + style.ItemSpacing.x + 44;
        if (i + 1 < emojis.size() && next < right) ImGui::SameLine();
      }
    }
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  });
  ImGui::DestroyContext(context);
}
#endif

void EmojiPointerRepaint(benchmark::State& state) {
  i18n::Set(i18n::kEn);
  EmojiPanelModel m;
  bench::PageWindow w([&](nodra::base::Ctx& ctx) { m.Page(ctx); }, kEmojiWidth, kEmojiHeight);
  w.open();
  int next = 0;
  const auto pass = [&] {
    // Over the next button of the first rows.
    nodra::platform::PointerEvent e;
    e.Kind = nodra::gfx::PointerEventKind::kMove;
    e.Button = nodra::gfx::PointerButton::kNone;
    e.X = 40 + static_cast<float>(next % 10) * 48;
    e.Y = 95 + static_cast<float>((next / 10) % 6) * 36;
    ++next;
    if (!w.native.painter->pointerEvent(e)) std::abort();
    w.repaint(nodra::app::kReasonPointer);
  };
  for (int i = 0; i < 60; ++i) pass();
  const uint64_t replayed = w.page->Kept().reused;
  measure(state, pass);
  state.counters["replayed"] = static_cast<double>(w.page->Kept().reused - replayed) /
                               static_cast<double>(state.iterations() + 3);
}

// A query typed and the window's repaint, in a function of its own so that a
// profiler can count the measured keystroke alone.
[[gnu::noinline]] void typeQuery(EmojiPanelModel& m, bench::PageWindow& w, const char* query) {
  m.Query = query;
  w.repaint(nodra::platform::kReasonInvalidate);
}
[[gnu::noinline]] void typeKeystroke(EmojiPanelModel& m, bench::PageWindow& w) {
  typeQuery(m, w, "ca");
}

void EmojiSearchKeystroke(benchmark::State& state) {
  i18n::Set(i18n::kEn);
  EmojiPanelModel m;
  bench::PageWindow w([&](nodra::base::Ctx& ctx) { m.Page(ctx); }, kEmojiWidth, kEmojiHeight);
  w.open();
  const auto type = [&](const char* query) { typeQuery(m, w, query); };
  // Warm: past the field's undo history cap (256 entries), so that each edit
  // takes the place of the oldest one.
  for (int i = 0; i < 600; ++i) type(i % 2 == 0 ? "c" : "ca");
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    state.PauseTiming();
    type("c");
    state.ResumeTiming();
    typeKeystroke(m, w);
  }
  state.counters["allocs/pair"] = static_cast<double>(support::bench::allocations.load() - before) /
                                  static_cast<double>(state.iterations());
}

void EmojiNameFind(benchmark::State& state) {
  struct prepared {
    std::string_view emoji;
    const std::array<std::string, 3>* names;
  };
  std::vector<prepared> entries;
  for (const emojidata::Group& g : emojidata::Groups()) {
    for (const std::string& e : g.Emojis) entries.push_back({e, emojidata::LowerNames(e)});
  }
  const std::string_view query = "ca";
  for (auto _ : state) {
    int matches = 0;
    for (const prepared& p : entries) {
      bool hit = p.emoji.find(query) != std::string_view::npos;
      for (size_t i = 0; !hit && i < 3; ++i) {
        hit = std::string_view((*p.names)[i]).find(query) != std::string_view::npos;
      }
      matches += hit ? 1 : 0;
    }
    benchmark::DoNotOptimize(matches);
  }
}

}  // namespace
}  // namespace kavri::uiapp

BENCHMARK(kavri::uiapp::EmojiTabPass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
#ifdef KAVRI_BENCH_IMGUI
BENCHMARK(kavri::uiapp::ImGuiEmojiTab)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(kavri::uiapp::EmojiPointerRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(kavri::uiapp::EmojiSearchKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(kavri::uiapp::EmojiNameFind)->Unit(benchmark::kMicrosecond);
