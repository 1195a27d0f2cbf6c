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
    LoadSettings(*store)->Save(*store);
    auto all = store->SettingsAll();
    if (!all) std::abort();
    for (auto& [key, value] : *all) keys.push_back(key);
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
