// T over the 924 keys against std::unordered_map<std::string_view,
// std::string_view>::find of the same keys in the same binary, single-threaded
// and with 8 threads while another switches the language every millisecond.
// The machine is shared: compare figures of one run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "internal/i18n/i18n.h"
#include "support/bench/benchalloc.h"

namespace kavri::i18n {
namespace {

// The keys as separate strings, so no lookup can pass by pointer.
const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const Row& row : Rows()) out.emplace_back(row.key);
    return out;
  }();
  return keys;
}

void BM_T(benchmark::State& state) {
  const auto& keys = Keys();
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    for (const std::string& key : keys) benchmark::DoNotOptimize(T(key));
  }
  state.counters["allocs"] = static_cast<double>(support::bench::allocations.load() - before);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_T);

void BM_UnorderedMapFind(benchmark::State& state) {
  const auto& keys = Keys();
  std::unordered_map<std::string_view, std::string_view> map;
  for (const Row& row : Rows()) map.emplace(row.key, row.zh);
  for (auto _ : state) {
    for (const std::string& key : keys) benchmark::DoNotOptimize(map.find(key)->second);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_UnorderedMapFind);

// 8 threads calling T while one more calls Set every millisecond.
std::atomic<bool> switching{false};
std::thread switcher;

void BM_T_ThreadsWhileSwitching(benchmark::State& state) {
  if (state.thread_index() == 0) {
    switching = true;
    switcher = std::thread([] {
      const Locale order[] = {kEn, kTw, kZh};
      for (int i = 0; switching.load(); ++i) {
        Set(order[i % 3]);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  const auto& keys = Keys();
  for (auto _ : state) {
    for (const std::string& key : keys) benchmark::DoNotOptimize(T(key));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
  if (state.thread_index() == 0) {
    switching = false;
    switcher.join();
    Set(kZh);
  }
}
BENCHMARK(BM_T_ThreadsWhileSwitching)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace kavri::i18n
