// The settings window saves the record after every change and the shell then
// reloads it: LoadSettings plus an unchanged Save, on a database file, beside
// the 42 bare reads of the same keys (BM_BareSettingGets).
//
// BM_WindowSaveOfATypedURL: what the shell does on the user-interface thread
// for one keystroke's save in the settings window's WebDAV URL (the model's
// OnSave, after the record's Save, which is not timed), with sync and MQTT
// on towards addresses where nothing listens; per keystroke: the secrets
// read ("secret calls"), the engines and clients built ("engines",
// "clients") and the allocations of every thread ("allocs").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "internal/mqttsvc/testutil.h"
#include "internal/store/store.h"
#include "internal/uiapp/app.h"
#include "internal/uiapp/settings.h"
#include "internal/uiapp/settingspage.h"
#include "nodra/app/driver.h"
#include "support/bench/benchalloc.h"
#include "support/testutil/tempdir.h"

namespace kavri::uiapp {
namespace {

// One database file with every key of the record present, built anew for each benchmark that uses
// it. Members are destroyed from the last to the first, so the store goes before `dir`, the
// directory its file lies in.
struct Fixture {
  support::testutil::TempDir dir;
  std::unique_ptr<store::Store> store;
  std::vector<std::string> keys;

  Fixture() {
    auto opened = store::Open(dir.File("kavri.db"));
    if (!opened) std::abort();
    store = std::move(*opened);
    // A table that holds every key, as after a record's save of each field.
    keys = {"app.language",
            "app.theme",
            "app.hotkey",
            "app.search_hotkey",
            "app.autostart",
            "app.deduplication",
            "app.persistence",
            "app.max_history",
            "app.auto_paste",
            "app.split_view",
            "app.delete_after_paste",
            "app.move_to_top_after_paste",
            "app.click_copy_only",
            "app.privacy_protection",
            "app.privacy_protection_kinds",
            "app.privacy_protection_custom_rules",
            "app.sequential_mode",
            "app.sequential_hotkey",
            "app.plain_paste_hotkey",
            "app.quick_paste_modifier",
            "app.arrow_key_selection",
            "app.capture_files",
            "app.capture_rich_text",
            "app.emoji_favorites",
            "app.sound_enabled",
            "app.sound_paste_enabled",
            "app.sound_volume",
            "app.edge_docking",
            "cloud_sync_enabled",
            "cloud_sync_webdav_url",
            "cloud_sync_webdav_username",
            "cloud_sync_webdav_base_path",
            "cloud_sync_interval_sec",
            "cloud_sync_snapshot_interval_min",
            "cloud_sync_content_prefs",
            "mqtt_enabled",
            "mqtt_server",
            "mqtt_port",
            "mqtt_username",
            "mqtt_topic",
            "mqtt_notification_enabled",
            "e2e_key_fingerprint"};
    // The list is kept by hand. A key left out here would make BM_BareSettingGets read fewer
    // values than LoadSettings does, so a differing count ends the run; the check covers the
    // count, not the names.
    if (keys.size() != kSettingsKeyCount) std::abort();
    // The text "1" is true for a flag and a number for the integers, though the sync interval
    // clamps it to 5. As a theme or as the JSON of the content preferences it falls back to the
    // default.
    for (const auto& key : keys) {
      if (!store->SettingSet(key, "1")) std::abort();
    }
  }
};

void BM_LoadAndUnchangedSave(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    auto s = LoadSettings(*f.store);
    // Save compares written forms, not the raw table text: a flag stored as "1" is remembered as
    // "true". So nothing is written, and each pass finds the table as the first one did.
    s->Save(*f.store);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_LoadAndUnchangedSave);

void BM_Load(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) benchmark::DoNotOptimize(LoadSettings(*f.store));
}
BENCHMARK(BM_Load);

// The lookups alone, without parsing or a record, so the gap to BM_Load shows what building the
// record adds.
void BM_BareSettingGets(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    for (const auto& key : f.keys) benchmark::DoNotOptimize(f.store->SettingGet(key));
  }
  state.counters["keys"] = static_cast<double>(f.keys.size());
}
BENCHMARK(BM_BareSettingGets);

void BM_WindowSaveOfATypedURL(benchmark::State& state) {
  nodra::app::Driver driver;
  // Declared outside the App's block, so the installed driver outlives the App that runs on it.
  const nodra::app::DriverInstallation installed = nodra::app::InstallDriver(driver);
  support::testutil::TempDir dir;
  auto opened = store::Open(dir.File("kavri.db"));
  if (!opened) return state.SkipWithError("store");
  std::shared_ptr<store::Store> db = std::move(*opened);
  const std::string url = "http://127.0.0.1:9/dav/";
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, std::string>>{{"app.language", "en"},
                                                         {"cloud_sync_enabled", "true"},
                                                         {"cloud_sync_webdav_url", url},
                                                         {"mqtt_enabled", "true"},
                                                         {"mqtt_server", "127.0.0.1"},
                                                         {"mqtt_port", "1"},
                                                         {"mqtt_topic", "kavri/bench"}}) {
    if (!db->SettingSet(key, value)) return state.SkipWithError("setting");
  }
  {
    // The inner block destroys the App before the store is closed below.
    App a;
    a.Store = db;
    a.DataDir = dir.path().string();
    a.Pipeline = std::make_shared<clipops::Pipeline>(db, a.DataDir);
    a.soundHook = [](int) {};
    a.mqttOptions = mqttsvc::testing::FastOptions();
    a.recovery = std::make_unique<RecoveryDetector>();
    a.recovery->route = [] { return std::string("192.0.2.10"); };
    const Options o{.NoTray = true, .NoStartupCapture = true, .Version = "0.2.0"};
    // OnSave needs the settings model, and the two counters need an engine and a client to compare
    // with, so a start that lacks one of them skips the benchmark.
    if (!driver.Start([&](nodra::app::Application& running) { return a.start(running, o); }) ||
        !a.settingsModel || !a.Sync.load() || !a.MQTT.load()) {
      return state.SkipWithError("start");
    }
    int64_t engines = 0, clients = 0, secrets = 0;
    long allocs = 0;
    bool typed = false;
    for (auto _ : state) {
      state.PauseTiming();
      // The URL alternates between two texts, beginning with the one that is not stored, so the
      // field changes in each pass. The same text twice in a row would leave Save nothing to
      // write.
      a.settings->CloudSyncURL = typed ? url : url + "a";
      typed = !typed;
      a.settings->Save(*db);
      // The state just before the call. The counters are differences against it, so the work of
      // the Save above and of RunUntilIdle below stays out of them.
      const auto engine = a.Sync.load();
      const auto client = a.MQTT.load();
      const int64_t calls = nodra::app::Driver::SecretCalls();
      const long before = support::bench::allocations.load();
      state.ResumeTiming();
      a.settingsModel->OnSave();
      state.PauseTiming();
      allocs += support::bench::allocations.load() - before;
      secrets += nodra::app::Driver::SecretCalls() - calls;
      engines += a.Sync.load() != engine;
      clients += a.MQTT.load() != client;
      // Work that OnSave left to the driver runs here with the timer stopped, so it is not charged
      // to the next pass.
      driver.RunUntilIdle();
      // A pass has to end with the timer running, as the next one begins by pausing it.
      state.ResumeTiming();
    }
    // Totals become averages per keystroke: 200 engines built in 200 passes show as 1.
    const auto per = [&](double n) { return n / static_cast<double>(state.iterations()); };
    state.counters["secret calls"] = per(static_cast<double>(secrets));
    state.counters["engines"] = per(static_cast<double>(engines));
    state.counters["clients"] = per(static_cast<double>(clients));
    state.counters["allocs"] = per(static_cast<double>(allocs));
    // Quit first, then drain what that left to the driver while the App and the store still exist.
    a.quit();
    driver.RunUntilIdle();
  }
  (void)db->Close();
}
// A fixed count instead of one the library picks from the run time. Being even, it saves each of
// the two URLs 100 times.
BENCHMARK(BM_WindowSaveOfATypedURL)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
}  // namespace kavri::uiapp
