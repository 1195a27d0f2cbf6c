// The history window's page over a history file of 100,000 text rows (30 %
// of them holding the word "common", one in 1,000 "rareword"), with the
// store's search index.
//
//   HistoryPass/L/M/A   one pass of the page in a 760 x 520 window through
//                       Page::Draw on a bare canvas, laid out and painted,
//                       the model holding L loaded rows (100, 1,000, 10,000,
//                       or all 100,000 through 999 "Load More" pages); M = 0
//                       still, 1 scrolled by one row per pass, 2 with the
//                       hovered row moving one row per pass, 3 (L = 100 only)
//                       with a new entry on top each pass, every row moved
//                       down by one (a copy's reload); A = 1 shows the
//                       100 rows as a history of only them (no "Load More":
//                       the list has the fully loaded page's room and
//                       declares as many rows). Goal: L = 100,000 within 10 %
//                       of L = 100; no allocations once warm. Counters: rows
//                       declared, triangles, texts and rectangles a pass.
//   ImGuiHistory/M      Dear ImGui's peer of that page (native build, when
//                       libimgui-dev is there): an InputText, nine
//                       SmallButtons and an ImGuiListClipper over 100,000
//                       rows, each a Selectable, two TextUnformatted lines,
//                       three SmallButtons and a Separator; M as above (0, 1).
//                       Goal: HistoryPass at most 1.0x this. Counter: the
//                       triangles the frame hands its renderer.
//   SplitPreviewPass    one pass of the page in split view (a 1000 x 900
//                       window, the list of 100 loaded rows beside the detail
//                       pane), still, its first row a file entry selected
//                       whose 100 KiB text preview fills the pane; counts
//                       allocations, file previews read ("reads/pass") and
//                       selection notices ("told/pass") per pass once warm.
//                       Goal: none of them.
//   ImGuiSplitPreview   Dear ImGui's peer of it: the list of ImGuiHistory
//                       through its clipper in a child window 420 wide,
//                       beside a child window with TextWrapped of the same
//                       102,400 bytes. Goal: SplitPreviewPass at most 1.0x.
//   SearchAsYouType/T   one character typed into the search field through
//                       the window's text input, the pass of that keystroke,
//                       then the debounce frame 60 ms later on the manual
//                       clock with its reload and the published frame; T = 0
//                       a common term ("common"), 1 a rare one ("rareword"),
//                       2 none ("zzzzzz"). For T = 2 the store's answer is
//                       known (the prefix matched nothing, nothing was
//                       written since): the typed pass reloads at once
//                       without the store, and the debounce frame is a
//                       repaint. For T = 0 and 1 the reload finds the rows
//                       the prefix showed: the debounce frame replays the
//                       typed pass around the store's query (no pass).
//   StoreList/T         the store's List for the same query alone, after the
//                       same two queries as SearchAsYouType makes before its
//                       keystroke (all rows, then the prefix): the peer.
//                       Goal: SearchAsYouType at most 1.25x this, and under
//                       16.7 ms for the common term.
//   SearchParts/T       SearchAsYouType's steps timed apart: the keystroke
//                       with its pass and published frame (type_us), the
//                       debounce frame with its reload (settle_us), then a
//                       repaint of the settled page (repaint_us) and the
//                       model's Refresh alone (refresh_us); the page's
//                       passes in the keystroke (type_passes) and in the
//                       debounce frame (settle_passes).
//   RepaintOnly/T       a repaint and published frame of the page settled on
//                       term T, nothing changed: what publishing costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/i18n/i18n.h"
#include "internal/store/benchseed.h"
#include "internal/store/store.h"
#include "internal/uiapp/detail_benchutil.h"
#include "internal/uiapp/model.h"
#include "internal/uiapp/window_benchutil.h"
#include "nodra/app/config.h"
#include "nodra/app/config_internal.h"
#include "nodra/app/invalidator.h"
#include "nodra/app/painter_internal.h"
#include "nodra/base/page.h"
#include "nodra/gfx/canvas.h"
#include "nodra/internal/platform/timer.h"
#include "nodra/internal/platform/waker.h"
#include "nodra/ui/ui.h"
#include "support/bench/benchalloc.h"

#ifdef KAVRI_BENCH_IMGUI
#include <imgui.h>

#include "support/bench/imguipeer.h"
#endif

namespace kavri::uiapp {
namespace {

namespace fs = std::filesystem;

constexpr float kWidth = 760, kHeight = 520;
constexpr int kEntries = 100'000;
constexpr int64_t kNow = 1'700'000'000'000 + kEntries * 1000LL;
constexpr int64_t kMs = 1'000'000;  // the manual clock counts nanoseconds

// The history file, made once per run in a temporary folder; or, with
// KAVRI_PAGE_BENCH_FILE naming a file, made there once and opened again by
// later runs (a profiler's run then spends no minutes seeding). A file is
// taken again only when the mark its seeding leaves beside it is there.
class History {
 public:
  static History& Get() {
    static History h;
    return h;
  }
  const std::shared_ptr<store::Store>& store() const { return store_; }

 private:
  History() {
    const char* named = std::getenv("KAVRI_PAGE_BENCH_FILE");
    fs::path file;
    if (named != nullptr && *named != 0) {
      file = named;
    } else {
      dir_ = fs::temp_directory_path() /
             ("kavri-page-bench-" + std::to_string(std::random_device{}()));
      fs::create_directories(dir_);
      file = dir_ / "history.db";
    }
    const fs::path mark = fs::path(file).concat(".seeded");
    const bool seeded = dir_.empty() && fs::exists(mark);
    if (!seeded && dir_.empty()) {
      for (const char* end : {"", "-wal", "-shm"}) fs::remove(fs::path(file).concat(end));
    }
    auto s = store::Open(file.string());
    if (!s) std::abort();
    store_ = std::shared_ptr<store::Store>(std::move(*s));
    if (!seeded) seed();
    // Rows written straight into the table are indexed in the background.
    store::IndexSeededRows(*store_);
    if (!seeded && dir_.empty()) std::ofstream(mark) << "seeded\n";
  }
  void seed() {
    auto tx = store_->db().Begin();
    if (!tx) std::abort();
    for (int i = 0; i < kEntries; ++i) {
      std::string text = "clipboard text number " + std::to_string(i);
      if (i % 10 < 3) text += " with a common word";
      if (i % 1000 == 7) text += " and a rareword";
      const int64_t at = kNow - int64_t{kEntries - i} * 1000;
      auto r = tx->Exec(
          "INSERT INTO clipboard_history (content_type, content, source_app, timestamp, preview, "
          "content_hash, created_at, sort_at) VALUES ('text', ?, 'notepad.exe', ?, ?, ?, ?, ?)",
          {text, at, text, store::CalcTextHash(text), at, at});
      if (!r) std::abort();
    }
    if (!tx->Commit()) std::abort();
  }
  ~History() {
    (void)store_->Close();
    if (dir_.empty()) return;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir_;  // the temporary folder; empty for a named file
  std::shared_ptr<store::Store> store_;
};

// A model over the history file with `loaded` rows in Entries.
void load(MainModel& m, int loaded) {
  i18n::Set(i18n::kEn);
  m.Store = History::Get().store();
  m.now = [] { return kNow; };
  m.Refresh();
  while (m.Loaded < loaded && m.Loaded < m.Total) m.LoadMore();
}

using bench::measure;

// A pass after the first three of a run (measure's warm-up), in a function of
// its own so that a profiler can count warm passes alone:
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='kavri::uiapp::(anonymous namespace)::warmDraw*' ...
// (The empty statement after the call keeps it from being a jump, which the
// profiler would not count as inside warmDraw.)
[[gnu::noinline]] void warmDraw(nodra::base::Page& page, nodra::gfx::Canvas& canvas,
                                const std::function<void(nodra::base::Ctx&)>& view) {
  page.Draw(canvas, view, {0, 0, kWidth, kHeight});
  asm volatile("");
}

// A copy's reload as the page meets it: every loaded row moves down by one
// under a new entry at the top (its own ID, time and text); the last row
// drops off. The strings keep their storage, so this allocates nothing.
void newAtTop(MainModel& m, int64_t n) {
  if (m.Entries.empty()) return;
  std::rotate(m.Entries.rbegin(), m.Entries.rbegin() + 1, m.Entries.rend());
  store::Entry& e = m.Entries.front();
  std::array<char, 40> text;
  const int len = std::snprintf(text.data(), text.size(), "copied by the user %05lld",
                                static_cast<long long>(n % 100000));
  e.Content.assign(text.data(), static_cast<size_t>(len));
  e.Preview = e.Content;
  e.ID = kEntries + n;
  e.SortAt = e.Timestamp = e.CreatedAt = kNow + n;
}

void HistoryPass(benchmark::State& state) {
  const auto loaded = static_cast<int>(state.range(0));
  const auto mode = state.range(1);
  const bool alone = state.range(2) != 0;
  MainModel m;
  load(m, loaded);
  if (m.Loaded < loaded) std::abort();
  // As a history of only the loaded rows shows them: no "Load More", so the
  // list has the room the fully loaded page has.
  if (alone) m.Total = m.Loaded;
  const std::function<void(nodra::base::Ctx&)> view = [&](nodra::base::Ctx& ctx) { m.Page(ctx); };
  auto page = nodra::ui::NewPage({.View = view});
  nodra::gfx::Canvas canvas;
  int hovered = 0;
  int wraps = 0;  // times scrolled back to the top
  int drawn = 0;
  int64_t copies = 0;
  const auto pass = [&] {
    nodra::base::ScrollState* scroll = m.List.list.Scroll;
    if (mode == 1 && scroll != nullptr) {
      const float step = m.List.estimate();
      const bool wrap = scroll->Offset + step > scroll->Max();
      if (wrap) ++wraps;
      scroll->Offset = wrap ? 0 : scroll->Offset + step;
    }
    if (mode == 3) newAtTop(m, ++copies);
    canvas.Reset();
    if (mode == 2) {
      const int first = m.List.list.First, last = m.List.list.Last;
      const int row = last >= first ? first + hovered++ % (last - first + 1) : 0;
      canvas.SetInteraction({m.List.list.rows, nodra::gfx::Index(row)}, {}, {}, false);
    }
    if (drawn++ < 3) {
      page->Draw(canvas, view, {0, 0, kWidth, kHeight});
    } else {
      warmDraw(*page, canvas, view);
    }
  };
  // The canvas's text and hit slots keep their strings' storage from pass to
  // pass; scrolled, a slot meets ever longer previews for a while (up to 62
  // characters here), which is warm-up too. Which label lands in which hit
  // slot follows the partly shown top row, whose phase differs from one
  // round of the list to the next: over 1,000 loaded rows the slots still
  // grew (15 times, to 31 and 61 bytes) after a first round, none after a
  // third. So the warm-up scrolls the list round three times where that
  // takes at most 4,000 passes, and 200 passes at least.
  if (mode == 1) {
    for (int i = 0; i < 4'000 && (i < 200 || wraps < 3); ++i) pass();
  }
  measure(state, pass);
  state.counters["declared"] = static_cast<double>(m.List.list.Last - m.List.list.First + 1);
  size_t tris = canvas.Triangles().size();
  for (const auto& r : canvas.TriangleRecords().Runs()) tris += r.count;
  state.counters["tris"] = static_cast<double>(tris);
  state.counters["texts"] = static_cast<double>(canvas.Texts().size());
  state.counters["rects"] = static_cast<double>(canvas.Rectangles().size());
}

#ifdef KAVRI_BENCH_IMGUI
// The history list as ImGui draws it: a child window of the given size
// (0 fills) with an ImGuiListClipper over the model's rows, scrolled by one
// row per pass when asked.
void imguiList(const MainModel& m, bool scrolls, float& rowHeight, ImVec2 size) {
  ImGui::BeginChild("list", size);
  if (scrolls && rowHeight > 0) {
    const float y = ImGui::GetScrollY() + rowHeight;
    ImGui::SetScrollY(y > ImGui::GetScrollMaxY() ? 0 : y);
  }
  // The day's midnights once a pass, as the page takes them (once a day):
  // converting civil time back to an instant reads the zone each time, which
  // a label per row would charge to ImGui.
  LocalDay day;
  day.Take(m.now());
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(m.Entries.size()));
  while (clipper.Step()) {
    rowHeight = clipper.ItemsHeight;
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const store::Entry& e = m.Entries[static_cast<size_t>(i)];
      ImGui::PushID(i);
      ImGui::Selectable("##row");
      std::array<char, 128> meta;
      std::snprintf(meta.data(), meta.size(), "%s  %s  %s", e.SourceApp.c_str(),
                    e.ContentType.c_str(), MainModel::TimeLabelOn(e, day).c_str());
      ImGui::TextUnformatted(meta.data());
      ImGui::TextUnformatted(e.Preview.data(), e.Preview.data() + e.Preview.size());
      ImGui::SmallButton("Copy");
      ImGui::SameLine();
      ImGui::SmallButton("Pin");
      ImGui::SameLine();
      ImGui::SmallButton("Delete");
      ImGui::Separator();
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
}

// One ImGui frame of the history window of the given size: the search field
// and the nine buttons, then what `body` adds.
template <class F>
void imguiWindow(float width, float height, std::array<char, 256>& search, F&& body) {
  static const char* const kChips[] = {"Settings",  "All types", "Text", "Code", "URL",
                                       "Rich Text", "Image",     "File", "Video"};
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(width, height));
  ImGui::Begin("history", nullptr, ImGuiWindowFlags_NoDecoration);
  ImGui::InputText("##search", search.data(), search.size());
  for (const char* chip : kChips) {
    ImGui::SameLine();
    ImGui::SmallButton(chip);
  }
  body();
  ImGui::End();
  ImGui::Render();
  benchmark::DoNotOptimize(ImGui::GetDrawData());
}

ImGuiContext* newImGui(float width, float height) {
  support::bench::CountImGuiAllocations();
  ImGuiContext* context = support::bench::NewHeadlessImGui(width, height);
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  return context;
}

// One frame of ImGuiHistory, in a function of its own so that a profiler
// can count the peer's passes as warmDraw counts the page's:
//   --toggle-collect='kavri::uiapp::(anonymous namespace)::imguiHistoryFrame*'
[[gnu::noinline]] void imguiHistoryFrame(const MainModel& m, bool scrolls,
                                         std::array<char, 256>& search, float& rowHeight) {
  imguiWindow(kWidth, kHeight, search, [&] { imguiList(m, scrolls, rowHeight, ImVec2(0, 0)); });
  asm volatile("");
}

void ImGuiHistory(benchmark::State& state) {
  const bool scrolls = state.range(0) != 0;
  MainModel m;
  load(m, kEntries);
  ImGuiContext* context = newImGui(kWidth, kHeight);
  std::array<char, 256> search{};
  float rowHeight = 0;
  support::bench::MeasurePasses(
      state, [&] { imguiHistoryFrame(m, scrolls, search, rowHeight); });
  // What the frame hands its renderer, beside HistoryPass's counters.
  const ImDrawData* drawn = ImGui::GetDrawData();
  state.counters["tris"] = drawn != nullptr ? drawn->TotalIdxCount / 3.0 : 0.0;
  ImGui::DestroyContext(context);
}
#endif

// ---- Split view with a file preview ----

constexpr float kSplitWidth = 1000, kSplitHeight = 900;

// The text file of the selected entry: the preview and more past it, in a
// temporary folder of its own.
class PreviewFile {
 public:
  PreviewFile()
      : dir_(fs::temp_directory_path() /
             ("kavri-split-bench-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "notes.txt", std::ios::binary)
        << bench::PreviewText() << "and more past the preview";
  }
  ~PreviewFile() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  PreviewFile(const PreviewFile&) = delete;
  PreviewFile& operator=(const PreviewFile&) = delete;
  std::string path() const { return (dir_ / "notes.txt").string(); }

 private:
  fs::path dir_;
};

void SplitPreviewPass(benchmark::State& state) {
  PreviewFile file;
  MainModel m;
  load(m, 100);
  // The first listed row becomes a file entry (the history file holds text
  // rows only); no pass reloads the list.
  store::Entry& e = m.Entries.front();
  e.ContentType = "file";
  e.Content = e.Preview = file.path();
  e.Tags = {"work", "notes"};
  // The row's file icon as the first pass leaves it on Windows (the shell's
  // icon of the path); natively FileIcon takes Windows paths only and would
  // fail, uncached, on every pass.
  m.leadCache[e.ID] = nodra::gfx::Bitmap{
      .Pix = std::make_shared<const std::vector<uint8_t>>(size_t{32} * 32 * 4, 200),
      .Width = 32,
      .Height = 32,
      .Stride = 32 * 4,
      .ID = 1};
  m.SplitView = m.WindowWide = true;
  int reads = 0, told = 0;
  m.Detail.readPreview = [&](std::string_view p) {
    ++reads;
    return ReadTextFilePreview(p);
  };
  // As the shell's selection watch does, each notice builds the path.
  std::string watched;
  m.OnSelectionChanged = [&](const store::Entry& selected) {
    ++told;
    watched = selected.Content.substr(0, selected.Content.find('\n'));
  };
  const auto noop = [](const store::Entry&) {};
  m.Detail.Copy = m.Detail.TogglePin = m.Detail.Delete = m.Detail.Open = m.Detail.Reveal = noop;
  m.Detail.SetTags = [](const store::Entry&, std::span<const std::string>) {};
  const std::function<void(nodra::base::Ctx&)> view = [&](nodra::base::Ctx& ctx) { m.Page(ctx); };
  auto page = nodra::ui::NewPage({.View = view});
  nodra::gfx::Canvas canvas;
  const auto pass = [&] {
    canvas.Reset();
    page->Draw(canvas, view, {0, 0, kSplitWidth, kSplitHeight});
  };
  pass();  // the list learns its rows: only then can one be selected
  m.List.Select(0);
  measure(state, pass);
  if (!m.Detail.Selected || reads == 0 || watched != file.path()) {
    state.SkipWithError("the pane showed no file entry");
    return;
  }
  // The first warm-up pass reads the preview and tells the selection once.
  const auto perPass = [&](int n) {
    return static_cast<double>(n - 1) / static_cast<double>(state.iterations());
  };
  state.counters["reads/pass"] = perPass(reads);
  state.counters["told/pass"] = perPass(told);
}

#ifdef KAVRI_BENCH_IMGUI
void ImGuiSplitPreview(benchmark::State& state) {
  MainModel m;
  load(m, 100);
  const std::string text = bench::PreviewText();
  ImGuiContext* context = newImGui(kSplitWidth, kSplitHeight);
  std::array<char, 256> search{};
  float rowHeight = 0;
  support::bench::MeasurePasses(state, [&] {
    imguiWindow(kSplitWidth, kSplitHeight, search, [&] {
      imguiList(m, false, rowHeight, ImVec2(420, 0));
      ImGui::SameLine();
      ImGui::BeginChild("preview", ImVec2(0, 0));
      ImGui::TextWrapped("%s", text.c_str());
      ImGui::EndChild();
    });
  });
  ImGui::DestroyContext(context);
}
#endif

// The search terms, each split before its last character.
struct Term {
  std::string_view prefix, last;
};
constexpr Term kTerms[] = {{"commo", "n"}, {"rarewor", "d"}, {"zzzzz", "z"}};

// The page in a window of the runtime with no backend, on a manual clock.
struct SearchWindow {
  MainModel m;
  int64_t passes = 0;  // the page's passes so far
  bench::PageWindow window;
  std::shared_ptr<nodra::platform::ManualTimers>& timers = window.timers;

  SearchWindow()
      : window(
            [this](nodra::base::Ctx& ctx) {
              ++passes;
              m.Page(ctx);
            },
            kWidth, kHeight) {
    load(m, 100);
    m.now = [t = timers] { return kNow + t->Now() / kMs; };
    window.open();
  }

  void repaint(nodra::platform::Reason reason) { window.repaint(reason); }
  void type(std::string_view text) { window.type(text); }
  // The debounce frame: 60 ms on, the reload and the published frame.
  void settle() {
    timers->Advance(kSearchDebounceMillis * kMs);
    repaint(nodra::app::kReasonTimer);
    if (m.searchChangedAt != 0) {
      std::fprintf(stderr, "page bench: the search did not settle (%lld, now %lld, search %s)\n",
                   static_cast<long long>(m.searchChangedAt), static_cast<long long>(m.now()),
                   m.Search.c_str());
      std::abort();
    }
  }
};

// The keystroke's two frames, each in a function of its own so that a
// profiler can count them alone (as warmDraw):
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='kavri::uiapp::(anonymous namespace)::typedFrame*' ...
// The barrier after the call keeps it a call rather than a tail jump, so that
// the profiler records the calls (cost per keystroke = collected / calls).
[[gnu::noinline]] void typedFrame(SearchWindow& w, std::string_view last) {
  w.type(last);
  benchmark::ClobberMemory();
}
[[gnu::noinline]] void settledFrame(SearchWindow& w) {
  w.settle();
  benchmark::ClobberMemory();
}

void SearchAsYouType(benchmark::State& state) {
  const Term& term = kTerms[state.range(0)];
  SearchWindow w;
  for (auto _ : state) {
    state.PauseTiming();
    w.m.ApplySearch("");
    w.repaint(nodra::platform::kReasonText);
    w.type(term.prefix);
    w.settle();
    state.ResumeTiming();
    typedFrame(w, term.last);
    settledFrame(w);
  }
  state.counters["rows"] = static_cast<double>(w.m.Total);
}

// The peer's call, in a function of its own for a profiler (as typedFrame).
[[gnu::noinline]] support::Result<store::ListPage> peerList(store::Store& s,
                                                           const store::ListQuery& q) {
  return s.List(q);
}

void StoreList(benchmark::State& state) {
  const Term& term = kTerms[state.range(0)];
  store::ListQuery q;
  q.Query = std::string(term.prefix) + std::string(term.last);
  q.Limit = kPageSize;
  // Before each call the store sees what it sees before the keystroke of
  // SearchAsYouType: the unfiltered first page, then the prefix's.
  store::ListQuery all, prefix;
  all.Limit = prefix.Limit = kPageSize;
  prefix.Query = std::string(term.prefix);
  const auto& s = History::Get().store();
  int64_t total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!s->List(all) || !s->List(prefix)) std::abort();
    state.ResumeTiming();
    auto page = peerList(*s, q);
    if (!page) std::abort();
    total = page->total;
    benchmark::DoNotOptimize(page);
  }
  state.counters["rows"] = static_cast<double>(total);
}

void passes(benchmark::internal::Benchmark* b) {
  for (int mode : {0, 1, 2}) {
    for (int loaded : {100, 1'000, 10'000, kEntries}) b->Args({loaded, mode, 0});
    b->Args({100, mode, 1});
  }
  // The copy's pass on the first page, as the shell shows it.
  b->Args({100, 3, 0});
}

}  // namespace
}  // namespace kavri::uiapp

BENCHMARK(kavri::uiapp::HistoryPass)->Apply(kavri::uiapp::passes)->Unit(benchmark::kMicrosecond);
#ifdef KAVRI_BENCH_IMGUI
BENCHMARK(kavri::uiapp::ImGuiHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(kavri::uiapp::SplitPreviewPass)->Unit(benchmark::kMicrosecond);
#ifdef KAVRI_BENCH_IMGUI
BENCHMARK(kavri::uiapp::ImGuiSplitPreview)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(kavri::uiapp::SearchAsYouType)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(kavri::uiapp::StoreList)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

namespace kavri::uiapp {
namespace {
void SearchParts(benchmark::State& state) {
  const Term& term = kTerms[state.range(0)];
  SearchWindow w;
  using clk = std::chrono::steady_clock;
  clk::duration a{}, b{}, c{}, d{};
  int64_t typePasses = 0, settlePasses = 0;
  for (auto _ : state) {
    w.m.ApplySearch("");
    w.repaint(nodra::platform::kReasonText);
    w.type(term.prefix);
    w.settle();
    const int64_t p0 = w.passes;
    auto t0 = clk::now();
    w.type(term.last);
    auto t1 = clk::now();
    const int64_t p1 = w.passes;
    w.settle();
    auto t2 = clk::now();
    typePasses += p1 - p0;
    settlePasses += w.passes - p1;
    w.repaint(nodra::app::kReasonTimer);
    auto t3 = clk::now();
    w.m.Refresh();
    auto t4 = clk::now();
    a += t1 - t0;
    b += t2 - t1;
    c += t3 - t2;
    d += t4 - t3;
  }
  const auto us = [&](clk::duration x) {
    return std::chrono::duration<double, std::micro>(x).count() / state.iterations();
  };
  state.counters["type_us"] = us(a);
  state.counters["settle_us"] = us(b);
  state.counters["repaint_us"] = us(c);
  state.counters["refresh_us"] = us(d);
  const auto perRound = [&](int64_t n) {
    return static_cast<double>(n) / static_cast<double>(state.iterations());
  };
  state.counters["type_passes"] = perRound(typePasses);
  state.counters["settle_passes"] = perRound(settlePasses);
}
}  // namespace
}  // namespace kavri::uiapp
BENCHMARK(kavri::uiapp::SearchParts)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
namespace kavri::uiapp {
namespace {
void RepaintOnly(benchmark::State& state) {
  const Term& term = kTerms[state.range(0)];
  SearchWindow w;
  w.type(term.prefix);
  w.type(term.last);
  w.settle();
  for (auto _ : state) w.repaint(nodra::app::kReasonTimer);
}
}  // namespace
}  // namespace kavri::uiapp
BENCHMARK(kavri::uiapp::RepaintOnly)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
