// The cost of an open context menu and of type-to-find.
//
//   ContextMenu50  a page with one target whose context menu of 50 rows is
//                  open (10 check rows, key caps on 20): declared, laid out
//                  and painted through Page::Draw on a bare canvas; the menu
//                  hooks record what ImGui's menu draws (a panel, each row's
//                  label, a check mark, the shortcut text, hit regions)
//   ImGuiMenu50    ImGui's counterpart: BeginPopup with 50 MenuItems (10
//                  checked, 20 with a shortcut text), NewFrame to Render
//   Typeahead10k   one key per call into a typeaheadRows list of 10,000
//                  labels (the query runs, so each call searches on from the
//                  last row found)
//   LowerLoop10k   the plain loop it is measured against: the same labels
//                  lower-cased rune by rune with ToLowerRune and compared
//                  with the lower-cased query
//
// Allocations per pass are counted after three warm-up passes; ImGui's
// through its own allocator functions.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "nodra/base/box.h"
#include "nodra/base/menu.h"
#include "nodra/base/page.h"
#include "nodra/base/paint.h"
#include "nodra/gfx/canvas.h"
#include "support/bench/benchalloc.h"
#include "support/bench/imguipeer.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace {

using nodra::base::Ctx;
using nodra::base::Frame;
using nodra::base::Kind;
using nodra::base::MenuItems;
using support::bench::allocations;

constexpr int kMenuRows = 50;
constexpr float kMenuWidth = 1280, kMenuHeight = 900;
constexpr float kRowHeight = 22;

using support::bench::MeasurePasses;

const std::vector<std::string>& menuLabels() {
  static const std::vector<std::string> labels = [] {
    std::vector<std::string> l;
    for (int i = 0; i < kMenuRows; ++i) l.push_back("Menu item " + std::to_string(i));
    return l;
  }();
  return labels;
}

// The recording menu painter: the panel, then per row its label, a check
// mark on check rows, the key caps of its shortcut and its hit region.
void installBenchMenu() {
  nodra::base::SetControlPainter(Kind::kButton,
                                 [](Frame& f, nodra::base::Node& n, nodra::gfx::Rect r) {
                                   f.Surface->HitWithOptions(n.ID, r, f.TextOf(n).Label, {});
                                 });
  nodra::base::SetControlMeasurer(Kind::kButton, [](Frame& f, nodra::base::Node& n) {
    f.WorkOf(static_cast<int32_t>(&n - f.Nodes.begin())).Pref = {80, 24};
  });
  nodra::base::MenuSizeHook = [](MenuItems* m) {
    return nodra::gfx::Size{220, 8 + kRowHeight * static_cast<float>(m->Items.size())};
  };
  nodra::base::MenuRowExtentHook = [](MenuItems*, int64_t) { return kRowHeight; };
  nodra::base::PaintMenuHook = [](MenuItems* m, nodra::gfx::Canvas& c,
                                  const nodra::gfx::Theme& theme, uint16_t layer,
                                  nodra::gfx::Rect r) {
    c.PushLayer(layer);
    c.Rounded(r, 6, theme.Background);
    c.HitWithOptions(m->scope.At(1), {0, 0, kMenuWidth, kMenuHeight}, "", {});
    nodra::base::MenuScroll& s = m->Scroll;
    s.ClearItems();
    const nodra::gfx::TextStyle style{.Size = theme.Metrics.FontSizeM, .Color = theme.Foreground};
    float top = 0;
    for (size_t i = 0; i < m->Items.size(); ++i) {
      const nodra::base::MenuRow& row = m->Items[i];
      s.AddItem(m->RowID(i), row.Label, top, kRowHeight, row.disabled);
      const nodra::base::MenuScrollItem& it = s.Items.back();
      const nodra::gfx::Rect box{r.X + 4, r.Y + 4 + top, r.Width - 8, kRowHeight};
      if (row.checked == 1) c.Fill({box.X + 4, box.Y + 6, 10, 10}, theme.Foreground);
      c.Label(row.Label, {box.X + 20, box.Y, box.Width - 20, box.Height}, style);
      float x = box.X + box.Width;
      for (const std::string& cap : m->KeysSlice(row)) {
        x -= 24;
        c.Label(cap, {x, box.Y, 24, box.Height}, style);
      }
      c.HitWithOptions(it.ID, box, row.Label, {});
      top += kRowHeight;
    }
    s.View = r.Height - 8;
    s.MaxValue = std::max(top - s.View, 0.0f);
    s.Measured = true;
    c.PopLayer();
  };
}

void ContextMenu50(benchmark::State& state) {
  installBenchMenu();
  auto page = nodra::base::NewPage({});
  nodra::gfx::Canvas canvas;
  bool open = true;
  std::vector<bool> checked(kMenuRows);
  for (int i = 0; i < kMenuRows; ++i) checked[static_cast<size_t>(i)] = i % 3 == 0;
  int clicks = 0;
  const std::function<void(Ctx&)> view = [&](Ctx& ctx) {
    const nodra::base::Box target = nodra::base::Button(ctx, "History row");
    const nodra::base::menuOpenAt at{&open, false, {200, 100, 0, 0}};
    nodra::base::contextMenu(ctx, target, {}, &at, [&](MenuItems& m) {
      const auto& labels = menuLabels();
      for (int i = 0; i < kMenuRows; ++i) {
        nodra::base::MenuItem it = m.Item(labels[static_cast<size_t>(i)]);
        if (i < 10) it.Checked(checked[static_cast<size_t>(i)]);
        if (i >= 10 && i < 30)
          it.Keys(nodra::gfx::Modifiers::kControl,
                  std::string_view("abcdefghijklmnopqrst").substr(i - 10, 1));
        if (it.Clicked()) ++clicks;
      }
    });
  };
  MeasurePasses(state, [&] {
    canvas.Reset();
    page->Draw(canvas, view, {0, 0, kMenuWidth, kMenuHeight});
    benchmark::DoNotOptimize(canvas.Texts().size());
  });
  state.counters["texts"] = static_cast<double>(canvas.Texts().size());
  state.counters["hits"] = static_cast<double>(canvas.Hits().size());
  nodra::base::PaintMenuHook = nullptr;
  nodra::base::MenuSizeHook = nullptr;
  nodra::base::MenuRowExtentHook = nullptr;
}

void ImGuiMenu50(benchmark::State& state) {
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(kMenuWidth, kMenuHeight);
  bool checked[10] = {};
  static const char* shortcuts[20] = {"Ctrl+A", "Ctrl+B", "Ctrl+C", "Ctrl+D", "Ctrl+E",
                                      "Ctrl+F", "Ctrl+G", "Ctrl+H", "Ctrl+I", "Ctrl+J",
                                      "Ctrl+K", "Ctrl+L", "Ctrl+M", "Ctrl+N", "Ctrl+O",
                                      "Ctrl+P", "Ctrl+Q", "Ctrl+R", "Ctrl+S", "Ctrl+T"};
  bool opened = false;
  MeasurePasses(state, [&] {
    support::bench::ImGuiPopupFrame("History row", "menu", opened, ImVec2(200, 100), ImVec2(), [&] {
      const auto& labels = menuLabels();
      for (int i = 0; i < kMenuRows; ++i) {
        const char* label = labels[static_cast<size_t>(i)].c_str();
        if (i < 10) {
          ImGui::MenuItem(label, nullptr, &checked[i]);
        } else if (i < 30) {
          ImGui::MenuItem(label, shortcuts[i - 10]);
        } else {
          ImGui::MenuItem(label);
        }
      }
    });
  });
  ImGui::DestroyContext(context);
}

constexpr int kTypeRows = 10000;

const std::vector<std::string>& typeLabels() {
  static const std::vector<std::string> labels = [] {
    std::vector<std::string> l;
    const char* words[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf"};
    for (int i = 0; i < kTypeRows; ++i) {
      l.push_back(std::string(words[i % 7]) + " " + std::to_string(i));
    }
    return l;
  }();
  return labels;
}

// Each call types the next letter of "golf" (so the query grows to four runes
// and then starts again after its window): a walk over the rows from the last
// match each time.
void Typeahead10k(benchmark::State& state) {
  const auto& labels = typeLabels();
  const nodra::gfx::Scope scope{5};
  const std::function<nodra::gfx::ID(int)> id = [&](int i) { return scope.At(i); };
  const std::function<std::string_view(int)> label = [&](int i) -> std::string_view {
    return labels[static_cast<size_t>(i)];
  };
  const std::function<bool(int)> none;
  nodra::base::MenuTypeahead t;
  const std::string_view word = "golx";  // the last letter matches nothing: a full walk
  int64_t now = 0;
  size_t k = 0;
  MeasurePasses(state, [&] {
    now += 1'000'000;
    if (k == word.size()) {
      k = 0;
      now += 1'000'000'000;  // the window closes
    }
    benchmark::DoNotOptimize(t.TypeRows(word.substr(k++, 1), now, {}, kTypeRows, id, label, none));
  });
}

bool plainPrefix(std::string_view label, std::string_view lowerQuery) {
  while (!lowerQuery.empty()) {
    if (label.empty()) return false;
    const support::DecodedRune q = support::DecodeRune(lowerQuery);
    const support::DecodedRune l = support::DecodeRune(label);
    if (support::unicode::ToLowerRune(l.rune) != q.rune) return false;
    lowerQuery.remove_prefix(q.size);
    label.remove_prefix(l.size);
  }
  return true;
}

// The same walks as Typeahead10k as a plain loop over the labels.
void LowerLoop10k(benchmark::State& state) {
  const auto& labels = typeLabels();
  const std::string queries[] = {"g", "go", "gol", "golx"};
  size_t k = 0;
  MeasurePasses(state, [&] {
    const std::string& q = queries[k];
    k = (k + 1) % 4;
    int found = -1;
    for (int i = 0; i < kTypeRows; ++i) {
      if (plainPrefix(labels[static_cast<size_t>(i)], q)) {
        found = i;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  });
}

}  // namespace

BENCHMARK(ContextMenu50)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImGuiMenu50)->Unit(benchmark::kMicrosecond);
BENCHMARK(Typeahead10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(LowerLoop10k)->Unit(benchmark::kMicrosecond);
