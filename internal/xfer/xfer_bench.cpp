// Export and import of a 50,000-entry archive, beside the fixed cost of the
// key derivation that each of them spends once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "internal/xfer/xfer.h"
#include "support/bench/cputime.h"
#include "support/crypto/crypto.h"
#include "support/format.h"

namespace {

namespace fs = std::filesystem;
const std::string kPassword = "benchmark password";

using support::bench::ProcessCpuMs;
using support::bench::ThreadCpuMs;

fs::path BenchDir() {
  std::random_device rd;
  fs::path p = fs::temp_directory_path() / fmt::format("kavri-xfer-bench-{}", rd());
  fs::create_directories(p);
  return p;
}

// A history of n text entries of about 200 bytes each.
std::unique_ptr<kavri::store::Store> History(const fs::path& file, int n) {
  auto s = kavri::store::Open(file.string());
  if (!s) return nullptr;
  auto tx = (*s)->db().Begin();
  for (int i = 0; i < n; ++i) {
    const std::string text = fmt::format("entry {} {}", i, std::string(190, 'a' + i % 26));
    (void)tx->Exec(
        "INSERT INTO clipboard_history (content_type, content, source_app, timestamp, preview, "
        "created_at, sort_at) VALUES ('text', ?, 'bench', ?, ?, ?, ?)",
        {text, 1'700'000'000'000 + i, text.substr(0, 50), 1'700'000'000'000 + i,
         1'700'000'000'000 + i});
  }
  (void)tx->Commit();
  return std::move(*s);
}

void BM_KeyDerivation(benchmark::State& state) {
  const std::string salt(16, 's');
  for (auto _ : state) {
    auto key = support::crypto::Pbkdf2HmacSha256(kPassword, salt, kavri::xfer::kIterations, 32);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_KeyDerivation)->Unit(benchmark::kMillisecond);

void BM_Export50k(benchmark::State& state) {
  const fs::path dir = BenchDir();
  auto history = History(dir / "kavri.db", 50'000);
  for (auto _ : state) {
    auto r = kavri::xfer::Export(*history, (dir / "out.kavrifr").string(), kPassword);
    if (r.error || r.written != 50'000) state.SkipWithError("export failed");
  }
  (void)history->Close();
  fs::remove_all(dir);
}
BENCHMARK(BM_Export50k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Import50k(benchmark::State& state) {
  const fs::path dir = BenchDir();
  {
    auto history = History(dir / "kavri.db", 50'000);
    auto r = kavri::xfer::Export(*history, (dir / "in.kavrifr").string(), kPassword);
    if (r.error) state.SkipWithError("export failed");
    (void)history->Close();
  }
  int round = 0;
  double waited = 0;
  double import_cpu = 0;
  double import_ms = 0;
  double build_cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto target =
        kavri::store::Open((dir / fmt::format("target{}.db", round++)).string(),
                           kavri::store::OpenOptions{.search_index = state.range(0) != 0});
    state.ResumeTiming();
    const double cpu0 = ThreadCpuMs();
    const double process0 = ProcessCpuMs();
    const auto began = std::chrono::steady_clock::now();
    auto r = kavri::xfer::ImportXfer(**target, (dir / "in.kavrifr").string(), kPassword, true);
    import_cpu = ThreadCpuMs() - cpu0;
    import_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    if (r.error || r.imported != 50'000) state.SkipWithError("import failed");
    // With the index, until its build has taken the imported rows.
    const auto start = std::chrono::steady_clock::now();
    while ((*target)->SearchIndexOn() && !(*target)->SearchIndexComplete().value_or(true)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waited =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    build_cpu = ProcessCpuMs() - process0 - import_cpu;
    state.PauseTiming();
    (void)(*target)->Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 50'000);
  state.counters["build_wait_ms"] = waited;
  state.counters["import_cpu_ms"] = import_cpu;
  state.counters["import_ms"] = import_ms;
  state.counters["build_cpu_ms"] = build_cpu;
  fs::remove_all(dir);
}
// index:1 with the search index, index:0 without it, beside. import_cpu_ms
// is the importer's own CPU time and import_ms its wall time (of the last
// round each), build_cpu_ms the rest of the process's
// until the index has the rows (the build's).
BENCHMARK(BM_Import50k)
    ->ArgName("index")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
