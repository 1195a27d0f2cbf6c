// Import of a 100,000-clip Ditto database (Ditto's full schema, each clip with
// its CF_UNICODETEXT and CF_TEXT data) into an empty history, and the same
// database imported again into the history that already holds it (every row a
// duplicate), with the rows' hashes as this version stores them and as older
// versions left them (0, given their hash as the import starts).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "internal/imps/imps.h"
#include "internal/store/db.h"
#include "internal/store/store.h"
#include "support/bench/cputime.h"
#include "support/format.h"
#include "support/utf.h"

namespace {

namespace fs = std::filesystem;

constexpr int kClips = 100'000;

using support::bench::ProcessCpuMs;
using support::bench::ThreadCpuMs;

std::string Utf16Blob(std::string_view utf8) {
  std::u16string u = support::Utf8ToUtf16(utf8);
  std::string out;
  for (char16_t c : u) {
    out.push_back(static_cast<char>(c & 0xff));
    out.push_back(static_cast<char>(c >> 8));
  }
  out.append(2, '\0');
  return out;
}

fs::path MakeDitto(const fs::path& dir) {
  const fs::path file = dir / "Ditto.db";
  kavri::store::DBConfig c;
  c.source = file.string();
  c.max_open = 1;
  auto db = kavri::store::DB::Open(c);
  for (std::string_view sql : {
           "CREATE TABLE Main(lID INTEGER PRIMARY KEY AUTOINCREMENT, lDate INTEGER, mText TEXT, "
           "lShortCut INTEGER, lDontAutoDelete INTEGER, CRC INTEGER, bIsGroup INTEGER, "
           "lParentID INTEGER, QuickPasteText TEXT)",
           "CREATE TABLE Data(lID INTEGER PRIMARY KEY AUTOINCREMENT, lParentID INTEGER, "
           "strClipBoardFormat TEXT, ooData BLOB)",
           "CREATE INDEX Data_ParentID on Data(lParentID DESC)",
       }) {
    (void)(*db)->Exec(sql);
  }
  auto tx = (*db)->Begin();
  for (int i = 1; i <= kClips; ++i) {
    const std::string text =
        fmt::format("clip {} {}", i, std::string(60 + i % 200, static_cast<char>('a' + i % 26)));
    (void)tx->Exec("INSERT INTO Main (lID, lDate, mText, bIsGroup) VALUES (?, ?, ?, 0)",
                   {i, 1'600'000'000 + i, text});
    (void)tx->Exec(
        "INSERT INTO Data (lParentID, strClipBoardFormat, ooData) VALUES (?, 'CF_UNICODETEXT', ?)",
        {i, kavri::store::Arg::Blob(Utf16Blob(text))});
    (void)tx->Exec(
        "INSERT INTO Data (lParentID, strClipBoardFormat, ooData) VALUES (?, 'CF_TEXT', ?)",
        {i, kavri::store::Arg::Blob(text + std::string(1, '\0'))});
  }
  (void)tx->Commit();
  (void)(*db)->Close();
  return file;
}

// Waits until the history's search index has taken every row, as the
// background build does after an import; gives the milliseconds waited.
double WaitForSearchIndex(kavri::store::Store& s) {
  const auto start = std::chrono::steady_clock::now();
  while (s.SearchIndexOn() && !s.SearchIndexComplete().value_or(true)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

kavri::store::OpenOptions WithIndex(const benchmark::State& state, int arg) {
  return kavri::store::OpenOptions{.search_index = state.range(arg) != 0};
}

// index:1 with the search index, timed until its build has taken the
// imported rows (import_ms the import itself, build_wait_ms the build after
// it returned; import_cpu_ms the importer's own CPU time, build_cpu_ms the
// rest of the process's, which is the build's); index:0 without it, beside.
void BM_ImportDitto100k(benchmark::State& state) {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / fmt::format("kavri-imps-bench-{}", rd());
  fs::create_directories(dir);
  const fs::path ditto = MakeDitto(dir);
  int round = 0;
  double waited = 0;
  double imported = 0;
  double import_cpu = 0;
  double build_cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto history =
        kavri::store::Open((dir / fmt::format("kavri{}.db", round++)).string(), WithIndex(state, 0));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = ThreadCpuMs();
    const double process0 = ProcessCpuMs();
    auto r = kavri::imps::Import(**history, dir.string(), ditto.string());
    import_cpu = ThreadCpuMs() - cpu0;
    if (r.Error || r.Report.Imported != kClips) state.SkipWithError("import failed");
    imported = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                   .count();
    waited = WaitForSearchIndex(**history);
    build_cpu = ProcessCpuMs() - process0 - import_cpu;
    state.PauseTiming();
    (void)(*history)->Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kClips);
  state.counters["build_wait_ms"] = waited;
  state.counters["import_ms"] = imported;
  state.counters["import_cpu_ms"] = import_cpu;
  state.counters["build_cpu_ms"] = build_cpu;
  fs::remove_all(dir);
}
BENCHMARK(BM_ImportDitto100k)
    ->ArgName("index")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// cleared:1 when the imported rows' hashes are cleared first, as an older
// version stored them; index as above.
void BM_ReimportDitto100k(benchmark::State& state) {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / fmt::format("kavri-imps-bench-{}", rd());
  fs::create_directories(dir);
  const fs::path ditto = MakeDitto(dir);
  auto history = kavri::store::Open((dir / "kavri.db").string(), WithIndex(state, 1));
  auto first = kavri::imps::Import(**history, dir.string(), ditto.string());
  if (first.Error || first.Report.Imported != kClips) state.SkipWithError("first import failed");
  WaitForSearchIndex(**history);
  for (auto _ : state) {
    state.PauseTiming();
    if (state.range(0) == 1) {
      (void)(*history)->db().Exec("UPDATE clipboard_history SET content_hash = 0");
    }
    state.ResumeTiming();
    auto r = kavri::imps::Import(**history, dir.string(), ditto.string());
    if (r.Error || r.Report.Duplicates != kClips) state.SkipWithError("re-import failed");
  }
  state.SetItemsProcessed(state.iterations() * kClips);
  (void)(*history)->Close();
  fs::remove_all(dir);
}
BENCHMARK(BM_ReimportDitto100k)
    ->ArgNames({"cleared", "index"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
