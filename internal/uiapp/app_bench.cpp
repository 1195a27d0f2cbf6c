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
// ("allocs"). DriverChangeAgainstBare takes a copy of each kind in turn on
// the same database and reports the ratios of the two.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "internal/store/benchseed.h"
#include "internal/store/searchindex.h"
#include "internal/uiapp/app.h"
#include "nodra/app/driver.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/internal/platform/waker.h"
#include "support/bench/benchalloc.h"
#include "support/bench/percentiles.h"
#include "support/clock.h"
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

// Copies of a run (pairs of copies in DriverChangeAgainstBare); the
// environment's KAVRI_BENCH_SAMPLES overrides, for a quick look.
int64_t samples(int64_t n) {
  if (const char* env = std::getenv("KAVRI_BENCH_SAMPLES"); env && std::atoll(env) > 0) {
    return std::atoll(env);
  }
  return n;
}

int64_t counter = 0;  // every copy is a new text, across runs too

// Copies come apart, as a user makes them: seconds apart, each on its own.
// Before each one the store's gathering of a burst of captures has passed
// (store::detail::kSearchIndexGather), so each capture is indexed by the
// index's triggers within its own transaction, inside the copy's time, and
// none is left to the index's background build, whose step would run on
// this processor inside whichever copy came next (the other kind's, as often
// as not). The window's frame pacing (at most one redraw start per
// kFrameFloor) has let the last redraw through too, so no copy waits for the
// pacing of the one before and no held-back redraw of that one runs inside
// the next one's time. Between copies and inside one, this thread (the
// user-interface thread) sleeps until work is posted, as it does in its loop:
// a thread that spins, or yields in turn, is put behind the other programs on
// a shared processor while a woken one is not, which under load made the
// bare copies (one spinning thread) slower than the driver's (the watcher's
// task wakes from a sleep) or, with a yielding wait, the driver's slower.
std::chrono::nanoseconds copyGap() {
  return std::max<std::chrono::nanoseconds>(
      store::detail::kSearchIndexGather + std::chrono::milliseconds(5),
      std::chrono::nanoseconds(2 * nodra::platform::kFrameFloor));
}

void pauseBetweenCopies(nodra::app::Driver* driver) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + copyGap();
  if (!driver) {
    std::this_thread::sleep_until(until);
    return;
  }
  // The driver's clock is a manual one: the store check a copy leaves for
  // App::kCaptureCheckNanos after it runs as the pause starts, as the
  // system's clock would run it a few milliseconds into the pause.
  driver->Advance(App::kCaptureCheckNanos);
  for (auto now = Clock::now(); now < until; now = Clock::now()) {
    driver->WaitAndRunUntilIdle(until - now);
  }
  driver->RunUntilIdle();
}

// The label texts of the window's last published frame hold text.
bool Shows(const nodra::platform::HeadlessWindow& w, const std::string& text) {
  if (!w.Labels()) return false;
  for (const auto& l : *w.Labels()) {
    if (l.Value == text) return true;
  }
  return false;
}

// The shell on the headless driver over the shared history (no tray, no
// start-up capture), with the clock hooked to the model's change notice: a
// copy is timed from the driver's clipboard change until the first page
// holds it, or until the main window's page has shown it.
class Shell {
 public:
  explicit Shell(benchmark::State& state)
      : s_(Shared()), installed_(nodra::app::InstallDriver(driver_)) {
    a_.Store = s_.db;
    a_.DataDir = s_.dir.path().string();
    a_.Pipeline = std::make_shared<clipops::Pipeline>(s_.db, a_.DataDir);
    a_.soundHook = [](int) {};
    Options o{.NoTray = true, .NoStartupCapture = true, .Version = "0.2.0"};
    auto st = driver_.Start([&](nodra::app::Application& running) { return a_.start(running, o); });
    if (!st) {
      state.SkipWithError(st.error().Message().c_str());
      return;
    }
    started_ = true;
    auto notice = a_.main.OnChange;
    a_.main.OnChange = [this, notice] {
      if (!loaded_ && !a_.main.Entries.empty() && a_.main.Entries.front().Content == text_) {
        loaded_ = Clock::now();
      }
      if (notice) notice();
    };
  }
  ~Shell() {
    if (!started_) return;
    a_.quit();
    driver_.RunUntilIdle();
  }
  bool started() const { return started_; }
  nodra::app::Driver& driver() { return driver_; }
  clipops::Pipeline& pipeline() { return *a_.Pipeline; }

  // One copy through the driver's clipboard; microseconds.
  double copy(bool shown) {
    text_ = "copied by the user " + std::to_string(++counter);
    loaded_.reset();
    const auto t0 = Clock::now();
    driver_.SetClipboardText(text_);
    // Runs the posted work as it arrives, sleeping between rounds while the
    // watcher's task works.
    while (!loaded_) driver_.WaitAndRunUntilIdle(kWait);
    Clock::time_point end = *loaded_;
    // The redraw the report asked for comes through the window's waker.
    if (shown) {
      while (!Shows(*driver_.backend().Opened().front(), text_)) driver_.WaitAndRunUntilIdle(kWait);
      end = Clock::now();
    }
    return std::chrono::duration<double, std::micro>(end - t0).count();
  }

 private:
  using Clock = std::chrono::steady_clock;
  // A round's longest sleep; the copy's work wakes it sooner.
  static constexpr std::chrono::seconds kWait{1};
  Seeded& s_;
  nodra::app::Driver driver_;
  nodra::app::DriverInstallation installed_;
  App a_;
  bool started_ = false;
  std::string text_;
  std::optional<Clock::time_point> loaded_;
};

// The bare work of a copy: Pipeline::Capture plus the first page's List on
// the pipeline's database; microseconds, or a negative value on failure.
double bareCopy(clipops::Pipeline& pipeline, store::Store& db) {
  clipops::CaptureInput in;
  in.Text = "copied by the user " + std::to_string(++counter);
  in.SourceApp = "notepad.exe";
  // Now, as the watcher stamps a copy: later than every seeded row, and
  // never ahead of a driver copy that follows it.
  in.CapturedAt = support::NowMillis();
  auto t0 = std::chrono::steady_clock::now();
  auto r = pipeline.Capture(std::move(in));
  auto page = db.List({.Limit = 100});
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  benchmark::DoNotOptimize(page);
  return r && page ? us : -1;
}

// state.range(0): 0 until the model's first page holds the entry, 1 until
// the main window's page has shown it.
void BM_DriverChangeToFirstPage(benchmark::State& state) {
  const bool shown = state.range(0) == 1;
  Shell shell(state);
  if (!shell.started()) return;
  std::vector<double> us;
  const long allocs0 = support::bench::allocations.load();
  for (auto _ : state) {
    pauseBetweenCopies(&shell.driver());
    us.push_back(shell.copy(shown));
  }
  state.counters["allocs"] =
      static_cast<double>(support::bench::allocations.load() - allocs0) / state.iterations();
  support::bench::SetPercentiles(state, us);
  if (!us.empty()) state.counters["min_us"] = us.front();  // sorted by SetPercentiles
}
BENCHMARK(BM_DriverChangeToFirstPage)
    ->ArgName("shown")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(samples(300));

void BM_CaptureAndFirstPage(benchmark::State& state) {
  Seeded& s = Shared();
  clipops::Pipeline pipeline(s.db, s.dir.path().string());
  std::vector<double> us;
  const long allocs0 = support::bench::allocations.load();
  for (auto _ : state) {
    pauseBetweenCopies(nullptr);
    us.push_back(bareCopy(pipeline, *s.db));
    if (us.back() < 0) state.SkipWithError("capture or list failed");
  }
  state.counters["allocs"] =
      static_cast<double>(support::bench::allocations.load() - allocs0) / state.iterations();
  support::bench::SetPercentiles(state, us);
  if (!us.empty()) state.counters["min_us"] = us.front();  // sorted by SetPercentiles
}
BENCHMARK(BM_CaptureAndFirstPage)->Unit(benchmark::kMicrosecond)->Iterations(samples(300));

// The two above in one run, a driver copy and a bare one in turn on the
// same pipeline and database, so that both meet the same store (its size,
// its write-ahead log and its checkpoints, the machine's load of the moment),
// which two separate runs do not; which kind goes first swaps from pair to
// pair. Reported: the driver's copies ("median_us", "p99_us"), the bare ones
// ("bare_median_us", "bare_p99_us"), the ratios ("x_median", "x_p99"; the
// goal is at most 1.15 for both), and the copies after which the search
// index was left incomplete ("deferred": rows left to its background build,
// whose work no copy's time would hold; 0 when the copies come apart as
// meant). state.range(0) as for DriverChangeToFirstPage.
//
// The 99th percentile of a few hundred copies is their third or so slowest,
// and the store's own slow copies (a commit's sync, a checkpoint of the
// write-ahead log, every few dozen copies on either side) fall to one kind
// or the other by chance: over runs of 300 pairs the ratio of the two
// spread widely. Thousands of pairs give each kind its share of them.
void BM_DriverChangeAgainstBare(benchmark::State& state) {
  const bool shown = state.range(0) == 1;
  Shell shell(state);
  if (!shell.started()) return;
  store::Store& db = *Shared().db;
  std::vector<double> driver, bare;
  int64_t deferred = 0;
  bool driver_first = true;
  for (auto _ : state) {
    for (const bool driver_turn : {driver_first, !driver_first}) {
      pauseBetweenCopies(&shell.driver());
      if (driver_turn) {
        driver.push_back(shell.copy(shown));
      } else {
        bare.push_back(bareCopy(shell.pipeline(), db));
        if (bare.back() < 0) state.SkipWithError("capture or list failed");
      }
      if (!db.SearchIndexComplete().value_or(false)) ++deferred;
    }
    driver_first = !driver_first;
  }
  state.counters["deferred"] = static_cast<double>(deferred);
  support::bench::SetPercentiles(state, bare);
  const double bare_median = state.counters["median_us"], bare_p99 = state.counters["p99_us"];
  state.counters["bare_median_us"] = bare_median;
  state.counters["bare_p99_us"] = bare_p99;
  support::bench::SetPercentiles(state, driver);
  if (bare_median > 0 && bare_p99 > 0) {
    state.counters["x_median"] = state.counters["median_us"] / bare_median;
    state.counters["x_p99"] = state.counters["p99_us"] / bare_p99;
  }
}
BENCHMARK(BM_DriverChangeAgainstBare)
    ->ArgName("shown")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(samples(2000));

}  // namespace
}  // namespace kavri::uiapp
