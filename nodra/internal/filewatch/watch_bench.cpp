// The change queue and the record parser beside a plain reference: a
// std::unordered_set<std::string> + std::vector<std::string> queue with the
// same rules (de-duplicated, bounded, wake on quiet-to-busy), and a parser
// that decodes each name with the general UTF-16 converter.
//
// Post: 1,000,000 names from the watch task, half of them repeats of a name
// already queued; the reader drains every 1,000 posts (500 distinct names).
// ns_per_name is the time per posted name, drains included, and
// allocs_per_name the heap allocations per posted name (the reader's copies
// included). PostDuplicate posts only names already queued; allocs_per_name
// must be 0 there.
//
// Parse: one full 64 KiB buffer of change records (names of 16 to 24
// characters from 300 distinct ones, as a burst of writes gives), drained
// after each buffer; bytes_per_second is the parse rate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "nodra/internal/filewatch/watch.h"
#include "support/bench/benchalloc.h"
#include "support/utf.h"

namespace {

using nodra::filewatch::Changes;
using nodra::filewatch::kMaxNames;
using nodra::filewatch::Watch;

// The reference queue.
class PlainQueue {
 public:
  explicit PlainQueue(std::function<void()> wake) : wake_(std::move(wake)) {}
  void post(const std::string& name) {
    bool wake = false;
    {
      std::scoped_lock lock(mu_);
      const bool quiet = names_.empty() && !resync_;
      if (resync_ || seen_.count(name)) return;
      if (names_.size() >= kMaxNames) {
        names_.clear();
        seen_.clear();
        resync_ = true;
      } else {
        names_.push_back(name);
        seen_.insert(name);
      }
      wake = quiet;
    }
    if (wake) wake_();
  }
  void postResync() {
    bool wake = false;
    {
      std::scoped_lock lock(mu_);
      wake = names_.empty() && !resync_;
      names_.clear();
      seen_.clear();
      resync_ = true;
    }
    if (wake) wake_();
  }
  Changes Drain() {
    std::scoped_lock lock(mu_);
    Changes c{std::exchange(names_, {}), resync_};
    seen_.clear();
    resync_ = false;
    return c;
  }

 private:
  std::function<void()> wake_;
  std::mutex mu_;
  std::vector<std::string> names_;
  std::unordered_set<std::string> seen_;
  bool resync_ = false;
};

constexpr int kPosts = 1'000'000;
constexpr int kWindow = 1000;  // posts between two drains, half repeats

// The posted names: each window holds 500 fresh names, each twice, shuffled.
const std::vector<std::string>& postedNames() {
  static const std::vector<std::string> names = [] {
    std::mt19937 rng(1);
    std::vector<std::string> all;
    all.reserve(kPosts);
    for (int w = 0; w < kPosts / kWindow; w++) {
      std::vector<std::string> window;
      for (int i = 0; i < kWindow / 2; i++) {
        std::string n = "src/module_" + std::to_string(w) + "/file_" + std::to_string(i) + ".cpp";
        window.push_back(n);
        window.push_back(n);
      }
      std::shuffle(window.begin(), window.end(), rng);
      all.insert(all.end(), window.begin(), window.end());
    }
    return all;
  }();
  return names;
}

void BM_Post_Watch(benchmark::State& state) {
  const auto& names = postedNames();
  int wakes = 0;
  Watch w([&] { wakes++; }, false, nullptr);
  Changes out;
  long allocs = 0;
  for (auto _ : state) {
    const long before = support::bench::allocations.load();
    for (int i = 0; i < kPosts; i++) {
      w.post(names[i]);
      if ((i + 1) % kWindow == 0) w.Drain(out);
    }
    allocs += support::bench::allocations.load() - before;
    benchmark::DoNotOptimize(out);
  }
  state.counters["allocs_per_name"] = double(allocs) / double(state.iterations() * kPosts);
  state.counters["ns_per_name"] =
      benchmark::Counter(double(kPosts) * state.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["wakes_per_run"] = double(wakes) / double(state.iterations());
}
BENCHMARK(BM_Post_Watch)->Unit(benchmark::kMillisecond);

void BM_Post_Reference(benchmark::State& state) {
  const auto& names = postedNames();
  int wakes = 0;
  PlainQueue q([&] { wakes++; });
  long allocs = 0;
  for (auto _ : state) {
    const long before = support::bench::allocations.load();
    for (int i = 0; i < kPosts; i++) {
      q.post(names[i]);
      if ((i + 1) % kWindow == 0) benchmark::DoNotOptimize(q.Drain());
    }
    allocs += support::bench::allocations.load() - before;
  }
  state.counters["allocs_per_name"] = double(allocs) / double(state.iterations() * kPosts);
  state.counters["ns_per_name"] =
      benchmark::Counter(double(kPosts) * state.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["wakes_per_run"] = double(wakes) / double(state.iterations());
}
BENCHMARK(BM_Post_Reference)->Unit(benchmark::kMillisecond);

// Repeats of names already queued: no allocation at all.
template <class Queue>
void postDuplicates(benchmark::State& state, Queue& q) {
  const auto& names = postedNames();
  for (int i = 0; i < kWindow; i++) q.post(names[i]);
  long allocs = 0;
  for (auto _ : state) {
    const long before = support::bench::allocations.load();
    for (int i = 0; i < kWindow; i++) q.post(names[i]);
    allocs += support::bench::allocations.load() - before;
  }
  state.counters["allocs_per_name"] = double(allocs) / double(state.iterations() * kWindow);
  state.counters["ns_per_name"] =
      benchmark::Counter(double(kWindow) * state.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PostDuplicate_Watch(benchmark::State& state) {
  Watch w([] {}, false, nullptr);
  postDuplicates(state, w);
}
BENCHMARK(BM_PostDuplicate_Watch);

void BM_PostDuplicate_Reference(benchmark::State& state) {
  PlainQueue q([] {});
  postDuplicates(state, q);
}
BENCHMARK(BM_PostDuplicate_Reference);

// ---- Parsing ----

// A full 64 KiB read buffer of records, 4-byte aligned as the system writes
// them, and the byte count the system would report.
struct Buffer {
  std::vector<uint8_t> bytes;
  size_t used = 0;
};

const Buffer& fullBuffer() {
  static const Buffer b = [] {
    Buffer out;
    out.bytes.assign(65536, 0);
    std::mt19937 rng(2);
    size_t at = 0, last = 0;
    for (;;) {
      std::u16string name = u"logs\\build_" + std::u16string(rng() % 9, u'x');
      for (char c : std::to_string(rng() % 300)) name.push_back(char16_t(c));
      name += u".txt";
      size_t end = (at + 12 + name.size() * 2 + 3) & ~size_t(3);
      if (end > out.bytes.size()) break;
      auto put = [&](size_t p, uint32_t v) {
        for (int i = 0; i < 4; i++) out.bytes[p + i] = uint8_t(v >> (8 * i));
      };
      put(at, uint32_t(end - at));
      put(at + 4, 3);
      put(at + 8, uint32_t(name.size() * 2));
      for (size_t k = 0; k < name.size(); k++) {
        out.bytes[at + 12 + 2 * k] = uint8_t(name[k]);
        out.bytes[at + 13 + 2 * k] = uint8_t(name[k] >> 8);
      }
      last = at;
      at = end;
    }
    for (int i = 0; i < 4; i++) out.bytes[last + i] = 0;
    out.used = out.bytes.size();
    return out;
  }();
  return b;
}

void BM_Parse_Watch(benchmark::State& state) {
  const Buffer& b = fullBuffer();
  Watch w([] {}, false, nullptr);
  Changes out;
  for (auto _ : state) {
    nodra::filewatch::parseNotifications(w, std::span<const uint8_t>(b.bytes.data(), b.used));
    w.Drain(out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(b.used) * state.iterations());
  state.counters["names"] = double(out.Names.size());
}
BENCHMARK(BM_Parse_Watch);

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void parsePlain(PlainQueue& q, const uint8_t* p, size_t left) {
  while (left >= 12) {
    uint32_t next = le32(p), action = le32(p + 4), size = le32(p + 8);
    if (size % 2 != 0 || size > left - 12) {
      q.postResync();
      return;
    }
    if (action >= 1 && action <= 5 && size >= 2) {
      std::u16string units(size / 2, u'\0');
      std::memcpy(units.data(), p + 12, size);
      std::string name = support::Utf16ToUtf8(units);
      std::replace(name.begin(), name.end(), '\\', '/');
      q.post(name);
    }
    if (next == 0 || next > left) return;
    p += next;
    left -= next;
  }
}

void BM_Parse_Reference(benchmark::State& state) {
  const Buffer& b = fullBuffer();
  PlainQueue q([] {});
  size_t names = 0;
  for (auto _ : state) {
    parsePlain(q, b.bytes.data(), b.used);
    Changes c = q.Drain();
    names = c.Names.size();
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(int64_t(b.used) * state.iterations());
  state.counters["names"] = double(names);
}
BENCHMARK(BM_Parse_Reference);

}  // namespace
