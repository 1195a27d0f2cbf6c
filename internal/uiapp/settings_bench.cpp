// The settings window saves the record after every change and the shell then
// reloads it: LoadSettings plus an unchanged Save, on a database file, beside
// the 42 bare reads of the same keys (BM_BareSettingGets).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "internal/store/store.h"
#include "internal/uiapp/settings.h"
#include "support/testutil/tempdir.h"

namespace kavri::uiapp {
namespace {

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
    if (keys.size() != kSettingsKeyCount) std::abort();
    for (const auto& key : keys) {
      if (!store->SettingSet(key, "1")) std::abort();
    }
  }
};

void BM_LoadAndUnchangedSave(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    auto s = LoadSettings(*f.store);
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

void BM_BareSettingGets(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    for (const auto& key : f.keys) benchmark::DoNotOptimize(f.store->SettingGet(key));
  }
  state.counters["keys"] = static_cast<double>(f.keys.size());
}
BENCHMARK(BM_BareSettingGets);

}  // namespace
}  // namespace kavri::uiapp
