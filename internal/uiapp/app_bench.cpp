// Capture to list on a history of 100,000 entries: a clipboard change of the
// headless driver until the history model's first page holds the new entry
// (the watcher's task, the pipeline, the report posted back and the page
// load; the clock stops at the model's change notice, before the repaint
// that notice asks for runs in the same turn of the queue), and until the
// main window's history page has published a frame that shows it (shown:1),
// beside the bare work of the same path in this binary on the same database:
// Pipeline::Capture plus the first page's Store::List. All report the median,
// the 99th percentile and the least of their iterations ("median_us",
// "p99_us", "min_us") and the allocations of an iteration, every thread's
// ("allocs").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/store/benchseed.h"
#include "internal/uiapp/app.h"
#include "nodra/app/driver.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/internal/platform/waker.h"
#include "support/bench/benchalloc.h"
#include "support/bench/percentiles.h"
#include "support/testutil/tempdir.h"

namespace kavri::uiapp {
namespace {

constexpr int kSeedRows = 100'000;

struct Seeded {
  Seeded() {
    auto s = store::Open(dir.File("kavri.db"));
    if (!s) std::abort();
    db = std::move(*s);
    store::SeedTextRows(*db, kSeedRows);
    store::IndexSeededRows(*db);
    // No history limit: the seeded rows stay.
    if (!db->SettingSet("app.max_history", "0")) std::abort();
  }
  support::testutil::TempDir dir;
  std::shared_ptr<store::Store> db;
};

Seeded& Shared() {
  static Seeded s;
  return s;
}

int64_t counter = 0;  // every copy is a new text, across runs too

// Copies come apart, as a user makes them: before each one the window's
// frame pacing (at most one redraw start per kFrameFloor) has let the last
// redraw through, so no copy waits for the pacing of the one before and no
// held-back redraw of that one runs inside the next one's time. The pause
// keeps this thread on its processor (it runs what is posted meanwhile), so
// that the time of a copy is not that of a thread the system put aside while
// it slept; the peer pauses alike.
void pauseBetweenCopies(nodra::app::Driver* driver) {
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::nanoseconds(2 * nodra::platform::kFrameFloor);
  while (std::chrono::steady_clock::now() < until) {
    if (driver) driver->RunUntilIdle();
  }
  if (driver) driver->RunUntilIdle();
}

// The label texts of the window's last published frame hold text.
bool Shows(const nodra::platform::HeadlessWindow& w, const std::string& text) {
  if (!w.Labels()) return false;
  for (const auto& l : *w.Labels()) {
    if (l.Value == text) return true;
  }
  return false;
}

// state.range(0): 0 until the model's first page holds the entry, 1 until
// the main window's page has shown it.
void BM_DriverChangeToFirstPage(benchmark::State& state) {
  const bool shown = state.range(0) == 1;
  Seeded& s = Shared();
  nodra::app::Driver driver;
  auto installed = nodra::app::InstallDriver(driver);
  App a;
  a.Store = s.db;
  a.DataDir = s.dir.path().string();
  a.Pipeline = std::make_shared<clipops::Pipeline>(s.db, a.DataDir);
  a.soundHook = [](int) {};
  Options o{.NoTray = true, .NoStartupCapture = true, .Version = "0.2.0"};
  auto st = driver.Start([&](nodra::app::Application& running) { return a.start(running, o); });
  if (!st) {
    state.SkipWithError(st.error().Message().c_str());
    return;
  }
  using Clock = std::chrono::steady_clock;
  std::string text;
  std::optional<Clock::time_point> loaded;
  auto notice = a.main.OnChange;
  a.main.OnChange = [&] {
    if (!loaded && !a.main.Entries.empty() && a.main.Entries.front().Content == text) {
      loaded = Clock::now();
    }
    if (notice) notice();
  };
  std::vector<double> us;
  const long allocs0 = support::bench::allocations.load();
  for (auto _ : state) {
    pauseBetweenCopies(&driver);
    text = "copied by the user " + std::to_string(++counter);
    loaded.reset();
    auto t0 = Clock::now();
    driver.SetClipboardText(text);
    // Runs the posted work as it arrives; between two rounds the watcher's
    // task gets the processor.
    while (!loaded) {
      if (driver.RunUntilIdle() == 0) std::this_thread::yield();
    }
    Clock::time_point end = *loaded;
    // The redraw the report asked for comes through the window's waker.
    if (shown) {
      while (!Shows(*driver.backend().Opened().front(), text)) {
        if (driver.RunUntilIdle() == 0) std::this_thread::yield();
      }
      end = Clock::now();
    }
    us.push_back(std::chrono::duration<double, std::micro>(end - t0).count());
  }
  state.counters["allocs"] =
      static_cast<double>(support::bench::allocations.load() - allocs0) / state.iterations();
  support::bench::SetPercentiles(state, us);
  if (!us.empty()) state.counters["min_us"] = us.front();  // sorted by SetPercentiles
  a.quit();
  driver.RunUntilIdle();
}
BENCHMARK(BM_DriverChangeToFirstPage)
    ->ArgName("shown")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);

void BM_CaptureAndFirstPage(benchmark::State& state) {
  Seeded& s = Shared();
  clipops::Pipeline pipeline(s.db, s.dir.path().string());
  std::vector<double> us;
  const long allocs0 = support::bench::allocations.load();
  for (auto _ : state) {
    pauseBetweenCopies(nullptr);
    clipops::CaptureInput in;
    in.Text = "copied by the user " + std::to_string(++counter);
    in.SourceApp = "notepad.exe";
    in.CapturedAt = 2'000'000'000'000 + counter;
    auto t0 = std::chrono::steady_clock::now();
    auto r = pipeline.Capture(std::move(in));
    auto page = s.db->List({.Limit = 100});
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                     .count());
    if (!r || !page) state.SkipWithError("capture or list failed");
    benchmark::DoNotOptimize(page);
  }
  state.counters["allocs"] =
      static_cast<double>(support::bench::allocations.load() - allocs0) / state.iterations();
  support::bench::SetPercentiles(state, us);
  if (!us.empty()) state.counters["min_us"] = us.front();  // sorted by SetPercentiles
}
BENCHMARK(BM_CaptureAndFirstPage)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
}  // namespace kavri::uiapp
