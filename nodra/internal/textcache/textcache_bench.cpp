/*
 * Measures the cost of cache lookups and inserts, and how many lookups hit on a skewed key stream
 * compared with plain LRU lists. The texts and the stream are built once on first use and shared
 * by the benchmarks, which index them by key number. Each timed benchmark snapshots the global
 * allocation counter just before its loop and reports the difference per iteration afterwards, so
 * work done before the snapshot is not counted.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <list>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "nodra/internal/textcache/textcache.h"
#include "support/bench/benchalloc.h"

namespace nodra::textcache {
namespace {

using support::bench::allocations;

// Allocations per iteration of the measured loop.
void ReportAllocations(benchmark::State& state, long before) {
  state.counters["allocs_per_op"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}

constexpr int kLimit = 512;
constexpr int kDistinct = 20000;
constexpr size_t kStream = 1 << 20;

// Label-like texts.
const std::vector<std::string>& Texts() {
  static const std::vector<std::string> t = [] {
    std::vector<std::string> out;
    for (int i = 0; i < kDistinct; ++i) out.push_back("Menu item number " + std::to_string(i));
    return out;
  }();
  return t;
}

// A Zipf-like (s = 1) stream of key numbers over kDistinct keys.
const std::vector<int>& Stream() {
  static const std::vector<int> s = [] {
    std::vector<double> w(kDistinct);
    // Key 0 weighs 1, key 1 weighs 0.5 and key 9 weighs 0.1; the distribution normalizes the
    // weights itself.
    for (int i = 0; i < kDistinct; ++i) w[i] = 1.0 / (i + 1);
    std::discrete_distribution<int> d(w.begin(), w.end());
    // The fixed seed gives the cache and both LRUs the same sequence on each run.
    std::mt19937 rng(42);
    std::vector<int> out(kStream);
    for (int& k : out) k = d(rng);
    return out;
  }();
  return s;
}

void BM_Hit(benchmark::State& state) {
  Cache<int> c(kLimit);
  // Fill past both areas so admission is on, then hit the cached keys.
  for (int i = 0; i < 3 * kLimit; ++i) c.Put({Texts()[i], 14, 0}, i);
  std::vector<int> cached;
  // Of the 1,536 lines put, 1,024 remain (512 in the window, 512 in the main area). Get never
  // evicts, so the timed loop below only hits.
  for (int i = 0; i < 3 * kLimit; ++i) {
    if (c.Get({Texts()[i], 14, 0})) cached.push_back(i);
  }
  size_t i = 0;
  const long before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.Get({Texts()[cached[i]], 14, 0}));
    if (++i == cached.size()) i = 0;
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_Hit);

void BM_MissAndPut(benchmark::State& state) {
  Cache<int> c(kLimit);
  size_t i = 0;
  const long before = allocations.load();
  for (auto _ : state) {
    const Key k{Texts()[i], 14, 0};
    // Keys come in a fixed cycle of 20,000, far more than the 1,024 entries the cache can hold.
    if (c.Get(k) == nullptr) c.Put(k, static_cast<int>(i));
    if (++i == Texts().size()) i = 0;
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_MissAndPut);

void BM_SkewedStream(benchmark::State& state) {
  Cache<int> c(kLimit);
  const auto& s = Stream();
  size_t i = 0;
  int64_t hits = 0, total = 0;
  const long before = allocations.load();
  for (auto _ : state) {
    const Key k{Texts()[s[i]], 14, 0};
    if (c.Get(k) != nullptr) {
      ++hits;
    } else {
      c.Put(k, s[i]);
    }
    ++total;
    // The cache stays warm when the stream wraps, so hit_ratio depends on the iteration count.
    if (++i == s.size()) i = 0;
  }
  ReportAllocations(state, before);
  state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(total);
}
BENCHMARK(BM_SkewedStream);

// A plain LRU of a given number of entries on the same stream.
double LruHitRatio(size_t capacity) {
  std::list<int> order;
  std::unordered_map<int, std::list<int>::iterator> where;
  int64_t hits = 0;
  for (int k : Stream()) {
    if (auto it = where.find(k); it != where.end()) {
      ++hits;
      // Splicing relinks the node without invalidating its iterator, so the map entry needs no
      // update.
      order.splice(order.begin(), order, it->second);
      continue;
    }
    order.push_front(k);
    where[k] = order.begin();
    // The new key goes in first, so the list briefly holds capacity + 1 keys. The map entry must
    // go before pop_back destroys the key it is looked up by.
    if (order.size() > capacity) {
      where.erase(order.back());
      order.pop_back();
    }
  }
  return static_cast<double>(hits) / static_cast<double>(Stream().size());
}

double CacheHitRatio() {
  Cache<int> c(kLimit);
  int64_t hits = 0;
  for (int k : Stream()) {
    const Key key{Texts()[k], 14, 0};
    if (c.Get(key) != nullptr) {
      ++hits;
    } else {
      c.Put(key, k);
    }
  }
  return static_cast<double>(hits) / static_cast<double>(Stream().size());
}

// Hit ratios over the whole stream (one pass each): the cache (up to 1,024
// entries at a limit of 512) beside LRUs of 512 and 1,024 entries.
void BM_HitRatioVersusLru(benchmark::State& state) {
  double cache = 0, lru512 = 0, lru1024 = 0;
  for (auto _ : state) {
    cache = CacheHitRatio();
    lru512 = LruHitRatio(kLimit);
    // Twice the limit matches the cache's real maximum, since window and main area hold up to 512
    // each.
    lru1024 = LruHitRatio(2 * kLimit);
  }
  state.counters["tinylfu"] = cache;
  state.counters["lru_512"] = lru512;
  state.counters["lru_1024"] = lru1024;
}
BENCHMARK(BM_HitRatioVersusLru)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nodra::textcache

BENCHMARK_MAIN();
