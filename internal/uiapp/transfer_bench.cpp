// The settings page with its QR panels, and the settings window while a Ditto
// import runs on the transfer task.
//
//   SettingsPassQR/0       one unchanged pass of the whole settings page
//                          (every panel available, none revealed) onto a
//                          canvas
//   SettingsPassQR/1       the same with all three panels revealed (goal: at
//                          most 1.05 times /0, 0 encodes and 0 allocations a
//                          pass once warm: "encodes/pass", "allocs/pass")
//   SettingsWindowDuringDittoImport
//                          the settings window of an App on the headless
//                          driver: 5,000 passes while idle, then its passes
//                          while a 20,000-row Ditto import runs on the
//                          transfer task. Reports the longest, the median
//                          and the 99th percentile of each ("idle_max_us",
//                          "busy_p99_us", ...; goal: busy at most 2 times
//                          idle; on a shared machine the longest of
//                          thousands of passes is the scheduler's, idle or
//                          not, so the percentile says more); idle passes
//                          whose import caption changes each time
//                          ("changed_*": a pass that lays out a new progress
//                          line); the pass that shows the finished import
//                          ("end_us"); the posted work run before each pass
//                          (the progress taken in, the main window's
//                          repaints, at the end the outcome and the
//                          history's reload: "queue_*"); and how long the
//                          import took ("import_ms"), the time the window
//                          would stay frozen were the import run on the
//                          user-interface thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/e2e/e2e.h"
#include "internal/i18n/i18n.h"
#include "internal/store/db.h"
#include "internal/store/store.h"
#include "internal/uiapp/app.h"
#include "internal/uiapp/settingspage.h"
#include "nodra/app/driver.h"
#include "nodra/gfx/canvas.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/ui/ui.h"
#include "support/bench/benchalloc.h"
#include "support/testutil/env.h"
#include "support/testutil/tempdir.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace kavri::uiapp {
namespace {

// The whole page is laid out and drawn.
constexpr float kTransferWidth = 640, kTransferHeight = 6000;

// A store whose settings make all three panels available, and the driver's
// credential table with the three secrets.
struct QRFixture {
  support::testutil::TempDir dir;
  std::shared_ptr<store::Store> db;
  nodra::app::Driver driver;
  nodra::app::DriverInstallation installed{nodra::app::InstallDriver(driver)};
  std::unique_ptr<SettingsModel> model;

  QRFixture() {
    auto opened = store::Open(dir.File("kavri.db"));
    if (!opened) std::abort();
    db = std::shared_ptr<store::Store>(std::move(*opened));
    i18n::Set(i18n::kEn);
    for (auto [key, value] :
         {std::pair{"cloud_sync_webdav_url", "https://dav.example.com/dav/"},
          std::pair{"cloud_sync_webdav_username", "me"},
          std::pair{"mqtt_server", "broker.example.com"}, std::pair{"mqtt_topic", "kavri/desk"}}) {
      if (!db->SettingSet(key, value)) std::abort();
    }
    if (!Secrets{"dav password", "mqtt password", e2e::Generate()}.SaveSecrets()) std::abort();
    model = NewSettingsModel(db, LoadSettings(*db));
    model->OnSave = [] {};
  }
  ~QRFixture() {
    driver.Quit();
    (void)db->Close();
    i18n::Set(i18n::kZh);
  }
};

void SettingsPassQR(benchmark::State& state) {
  QRFixture f;
  SettingsModel* m = f.model.get();
  if (state.range(0) != 0) {
    for (const char* panel : {"webdav", "mqtt", "e2e"}) m->qrRevealed[panel] = true;
  }
  const auto view = [m](nodra::base::Ctx& ctx) { m->Page(ctx); };
  auto page = nodra::ui::NewPage({.View = view, .Theme = nodra::gfx::LightTheme()});
  nodra::gfx::Canvas canvas;
  const auto pass = [&] {
    canvas.Reset();
    page->Draw(canvas, view, {0, 0, kTransferWidth, kTransferHeight});
  };
  for (int i = 0; i < 3; ++i) pass();
  const long allocs = support::bench::allocations.load();
  const int64_t encodes = m->qrEncodes;
  for (auto _ : state) pass();
  const auto per = [&](double n) { return n / static_cast<double>(state.iterations()); };
  state.counters["allocs/pass"] = per(support::bench::allocations.load() - allocs);
  state.counters["encodes/pass"] = per(static_cast<double>(m->qrEncodes - encodes));
  state.counters["encodes warming"] = static_cast<double>(encodes);
  page->Close();
}
BENCHMARK(SettingsPassQR)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- The settings window during a Ditto import ----

constexpr int kDittoRows = 20'000;
constexpr int kIdlePasses = 5000;

std::string U8(const std::filesystem::path& p) { return support::PathToUtf8(p); }

bool makeDitto(const std::filesystem::path& file, int rows) {
  std::filesystem::create_directories(file.parent_path());
  store::DBConfig c;
  c.source = U8(file);
  c.max_open = 1;
  auto db = store::DB::Open(c);
  if (!db) return false;
  const bool ok =
      (*db)
          ->Exec(
              "CREATE TABLE Main(lID INTEGER PRIMARY KEY AUTOINCREMENT, lDate INTEGER, "
              "mText TEXT, lShortCut INTEGER, lDontAutoDelete INTEGER, CRC INTEGER, "
              "bIsGroup INTEGER, lParentID INTEGER, QuickPasteText TEXT)")
          .has_value() &&
      (*db)
          ->Exec(
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
              "INSERT INTO Main (lID, lDate, mText, bIsGroup) SELECT i, 1700000000 + i, "
              "'clip ' || i, 0 FROM n",
              {store::Arg(int64_t{rows})})
          .has_value();
  return (*db)->Close().has_value() && ok;
}

struct Passes {
  std::vector<double> us;
  double max() const { return us.empty() ? 0 : *std::max_element(us.begin(), us.end()); }
  double percentile(double q) {
    if (us.empty()) return 0;
    std::sort(us.begin(), us.end());
    return us[static_cast<size_t>(q * static_cast<double>(us.size() - 1))];
  }
  double median() { return percentile(0.5); }
};

void SettingsWindowDuringDittoImport(benchmark::State& state) {
  for (auto _ : state) {
    support::testutil::TempDir dir;
    const std::filesystem::path known = dir.path() / "known";
    support::testutil::ScopedEnv env(
        {"APPDATA", "LOCALAPPDATA", "ProgramFiles", "ProgramFiles(x86)", "ChocolateyInstall"},
        U8(known));
    if (!makeDitto(known / "Ditto" / "Ditto.db", kDittoRows)) {
      state.SkipWithError("no Ditto database");
      return;
    }
    auto opened = store::Open(dir.File("kavri.db"));
    if (!opened) std::abort();
    std::shared_ptr<store::Store> db = std::move(*opened);
    (void)db->SettingSet("app.language", "en");
    (void)db->SettingSet("app.max_history", "0");
    nodra::app::Driver driver;
    auto installed = nodra::app::InstallDriver(driver);
    Passes idle, busy, changed, ending, idleQueue, busyQueue, changedQueue;
    double import_ms = 0;
    {
      App a;
      a.Store = db;
      a.DataDir = dir.path().string();
      a.Pipeline = std::make_shared<clipops::Pipeline>(db, a.DataDir);
      a.soundHook = [](int) {};
      Options o{.NoTray = true, .NoStartupCapture = true, .Version = "0.2.0"};
      auto st = driver.Start([&](nodra::app::Application& running) { return a.start(running, o); });
      if (!st) {
        state.SkipWithError(st.error().Message().c_str());
        return;
      }
      a.openSettings();
      std::shared_ptr<nodra::platform::HeadlessWindow> w;
      for (auto& each : driver.backend().Windows()) {
        if (each->config().Title == "Settings") w = each;
      }
      if (!w || !w->CallResize({.Width = kTransferWidth, .Height = kTransferHeight, .Scale = 1})) {
        state.SkipWithError("no settings window");
        return;
      }
      // The posted work (the progress taken in, the other windows' repaints)
      // and the settings window's pass, timed apart.
      // A pass whose posted work ended the import is the first of the
      // finished page ("end_us"), not one during the import.
      const auto pass = [&](Passes& into, Passes& queue) {
        const bool running = a.transferBusy();
        auto t0 = std::chrono::steady_clock::now();
        driver.RunUntilIdle();
        auto t1 = std::chrono::steady_clock::now();
        queue.us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        (void)w->CallRedraw();
        (running && !a.transferBusy() ? ending : into)
            .us.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t1)
                    .count());
      };
      for (int i = 0; i < 20; ++i) pass(idle, idleQueue);
      idle.us.clear();
      idleQueue.us.clear();
      // As many idle passes as the import's run has, about: the longest of
      // either is one of thousands.
      for (int i = 0; i < kIdlePasses; ++i) pass(idle, idleQueue);
      const auto t0 = std::chrono::steady_clock::now();
      a.openImport();
      while (a.transferBusy()) pass(busy, busyQueue);
      import_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (!a.importReport || a.importReport->Imported != kDittoRows) {
        state.SkipWithError("the import did not finish");
      }
      // Idle again, the import's caption changing on every pass as the
      // progress changes it: what a pass that lays out a new line costs.
      for (int i = 0; i < 200; ++i) {
        a.importReport->Scanned = i;
        pass(changed, changedQueue);
      }
      a.quit();
      driver.RunUntilIdle();
    }
    (void)db->Close();
    state.counters["idle_max_us"] = idle.max();
    state.counters["idle_median_us"] = idle.median();
    state.counters["busy_max_us"] = busy.max();
    state.counters["busy_median_us"] = busy.median();
    state.counters["busy_passes"] = static_cast<double>(busy.us.size());
    state.counters["busy_max/idle_max"] = idle.max() > 0 ? busy.max() / idle.max() : 0;
    state.counters["end_us"] = ending.max();
    state.counters["idle_p99_us"] = idle.percentile(0.99);
    state.counters["changed_max_us"] = changed.max();
    state.counters["changed_median_us"] = changed.median();
    state.counters["busy_p99_us"] = busy.percentile(0.99);
    state.counters["queue_idle_max_us"] = idleQueue.max();
    state.counters["queue_busy_max_us"] = busyQueue.max();
    state.counters["queue_busy_median_us"] = busyQueue.median();
    state.counters["import_ms"] = import_ms;
  }
  i18n::Set(i18n::kZh);
}
BENCHMARK(SettingsWindowDuringDittoImport)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace kavri::uiapp
