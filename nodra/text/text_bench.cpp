// Edits at random positions in large texts, UTF-16 conversion and the cached
// string after an edit. The edit benchmarks also time every operation on its
// own and report the median and the 99th percentile as the counters
// "median_us" and "p99_us".
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <ext/rope>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nodra/text/editor.h"
#include "nodra/text/store.h"
#include "support/bench/benchalloc.h"

namespace nodra::text {
namespace {

// Lines of 79 runes and a line feed, with a two-byte letter now and then.
std::string MakeText(int64_t bytes) {
  std::string out;
  out.reserve(bytes + 100);
  int64_t col = 0;
  uint64_t x = 12345;
  while (static_cast<int64_t>(out.size()) < bytes) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    if (col == 79) {
      out += '\n';
      col = 0;
      continue;
    }
    if ((x >> 33) % 40 == 0) {
      out += "\xC3\xA9";
    } else {
      out += static_cast<char>('a' + (x >> 40) % 26);
    }
    col++;
  }
  return out;
}

const std::string& Text(int64_t mb) {
  static std::string one = MakeText(1 << 20);
  static std::string ten = MakeText(10 << 20);
  static std::string hundred;
  if (mb == 1) return one;
  if (mb == 10) return ten;
  if (hundred.empty()) hundred = MakeText(100 << 20);
  return hundred;
}

void ReportMedian(benchmark::State& state, std::vector<double>& samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["median_us"] = samples[samples.size() / 2] / 1000.0;
  state.counters["p99_us"] = samples[samples.size() * 99 / 100] / 1000.0;
}

template <class F>
double Timed(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count();
}

// One insert or delete of a single rune at a random position of the store.
void BM_StoreEdit(benchmark::State& state) {
  auto [store, valid] = RuneStore::New(Text(state.range(0)));
  std::mt19937_64 rng(1);
  std::vector<double> samples;
  const RuneList x{U'x'};
  bool insert = true;
  for (auto _ : state) {
    int64_t n = store.Len();
    int64_t i = std::uniform_int_distribution<int64_t>(0, n - 1)(rng);
    samples.push_back(Timed([&] {
      if (insert) {
        store.Replace(i, i, x);
      } else {
        store.Replace(i, i + 1, {});
      }
    }));
    insert = !insert;
  }
  ReportMedian(state, samples);
}
BENCHMARK(BM_StoreEdit)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// The same through the editor: place the caret, then type or delete backward
// (with the undo history and the cached string's bookkeeping).
void BM_EditorEdit(benchmark::State& state) {
  Editor e = NewEditor(Text(state.range(0)));
  std::mt19937_64 rng(2);
  std::vector<double> samples;
  bool insert = true;
  for (auto _ : state) {
    int64_t n = e.RuneCount();
    int64_t i = std::uniform_int_distribution<int64_t>(1, n - 1)(rng);
    samples.push_back(Timed([&] {
      e.SetSelection(i, i);
      if (insert) {
        e.Insert("x");
      } else {
        e.DeleteBackward();
      }
    }));
    insert = !insert;
  }
  ReportMedian(state, samples);
}
BENCHMARK(BM_EditorEdit)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_UTF16ToRuneIndex(benchmark::State& state) {
  Editor e = NewEditor(Text(state.range(0)));
  int64_t units = e.StoreForTest().Units();
  std::mt19937_64 rng(3);
  for (auto _ : state) {
    int64_t u = std::uniform_int_distribution<int64_t>(0, units)(rng);
    benchmark::DoNotOptimize(e.UTF16ToRuneIndex(u));
  }
}
BENCHMARK(BM_UTF16ToRuneIndex)->Arg(10)->Arg(100);

// String after one edit at a random position of a 10 MB text.
void BM_StringAfterEdit(benchmark::State& state) {
  Editor e = NewEditor(Text(10));
  std::mt19937_64 rng(4);
  bool insert = true;
  (void)e.String();
  for (auto _ : state) {
    state.PauseTiming();
    int64_t i = std::uniform_int_distribution<int64_t>(1, e.RuneCount() - 1)(rng);
    e.SetSelection(i, i);
    if (insert) {
      e.Insert("x");
    } else {
      e.DeleteBackward();
    }
    insert = !insert;
    state.ResumeTiming();
    benchmark::DoNotOptimize(e.String().data());
  }
}
BENCHMARK(BM_StringAfterEdit)->Unit(benchmark::kMicrosecond);

// Bytes the heap holds now.
int64_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
}

// 1 KB replacements at random positions of a 1, 10 or 100 MB text through the
// editor (selection, insertion over it, the undo history), beside libstdc++'s
// rope doing the same replacement. "heap_per_text_byte" is the heap the
// editor (or rope) holds after the edits, over the text's size;
// "heap_with_string" the same once the editor's String() was asked for.
const std::string& Kilobyte() {
  static const std::string k = [] {
    std::string s;
    for (int i = 0; i < 1024; ++i) s += static_cast<char>('A' + i % 26);
    return s;
  }();
  return k;
}

// 1, 10 and 100 MB, 2000 replacements each.
void ReplaceRuns(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(10)->Arg(100)->Iterations(2000)->Unit(benchmark::kMicrosecond);
}

// Times replace(i) at random positions i of a text of len() positions, with
// the same positions for every contender, and reports median and p99, and as
// "allocs_per_edit" the allocations of the second half of the edits (by then
// the editor's undo history is full and trims an entry on every edit).
template <class Len, class Replace>
void TimeReplacements(benchmark::State& state, Len len, Replace replace) {
  std::mt19937_64 rng(5);
  std::vector<double> samples;
  samples.reserve(static_cast<size_t>(state.max_iterations));
  const int64_t half = static_cast<int64_t>(state.max_iterations) / 2;
  int64_t done = 0;
  long allocs_at_half = 0;
  for (auto _ : state) {
    if (done++ == half) allocs_at_half = support::bench::allocations.load();
    int64_t i = std::uniform_int_distribution<int64_t>(0, len() - 1025)(rng);
    samples.push_back(Timed([&] { replace(i); }));
  }
  if (done > half) {
    state.counters["allocs_per_edit"] =
        static_cast<double>(support::bench::allocations.load() - allocs_at_half) /
        static_cast<double>(done - half);
  }
  ReportMedian(state, samples);
}

void BM_EditorReplace1K(benchmark::State& state) {
  const std::string& text = Text(state.range(0));
  int64_t heap0 = HeapInUse();
  auto e = std::make_unique<Editor>(NewEditor(text));
  TimeReplacements(
      state, [&] { return e->RuneCount(); },
      [&](int64_t i) {
        e->SetSelection(i, i + 1024);
        e->Insert(Kilobyte());
      });
  state.counters["heap_per_text_byte"] =
      static_cast<double>(HeapInUse() - heap0) / static_cast<double>(text.size());
  // The cached string is made on first use and then held beside the store.
  benchmark::DoNotOptimize(e->String().data());
  state.counters["heap_with_string"] =
      static_cast<double>(HeapInUse() - heap0) / static_cast<double>(text.size());
}
BENCHMARK(BM_EditorReplace1K)->Apply(ReplaceRuns);

// The store's part of the same replacement: the runes go in over 1024 runes,
// without the editor's selection, rune conversion and history.
void BM_StoreReplace1K(benchmark::State& state) {
  const std::string& text = Text(state.range(0));
  auto [store, valid] = RuneStore::New(text);
  RuneList k(Kilobyte().begin(), Kilobyte().end());
  TimeReplacements(
      state, [&] { return store.Len(); }, [&](int64_t i) { store.Replace(i, i + 1024, k); });
}
BENCHMARK(BM_StoreReplace1K)->Apply(ReplaceRuns);

void BM_RopeReplace1K(benchmark::State& state) {
  const std::string& text = Text(state.range(0));
  int64_t heap0 = HeapInUse();
  auto r = std::make_unique<__gnu_cxx::crope>(text.data(), text.size());
  TimeReplacements(
      state, [&] { return static_cast<int64_t>(r->size()); },
      [&](int64_t i) { r->replace(i, 1024, Kilobyte().data(), 1024); });
  state.counters["heap_per_text_byte"] =
      static_cast<double>(HeapInUse() - heap0) / static_cast<double>(text.size());
}
BENCHMARK(BM_RopeReplace1K)->Apply(ReplaceRuns);

}  // namespace
}  // namespace nodra::text
