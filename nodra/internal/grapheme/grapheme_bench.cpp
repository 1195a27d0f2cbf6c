// Grapheme segmentation throughput beside ICU's character break iterator, on
// the same texts, with the allocations of the steady state counted.
#include <benchmark/benchmark.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include "nodra/internal/grapheme/grapheme.h"
#include "support/unicode/benchalloc.h"
#include "support/unicode/benchtexts.h"

namespace {

using support::unicode::benchalloc::allocations;
using support::unicode::benchtexts::Sample;

// allocs: the allocations made inside the measured work, over all iterations.
void Report(benchmark::State& state, const Sample& s, long allocs) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.text.size()));
  state.counters["allocs/iter"] =
      static_cast<double>(allocs) / static_cast<double>(state.iterations());
}

void Nodra(benchmark::State& state, const Sample* s) {
  const std::string_view text = s->text;
  const int64_t n = static_cast<int64_t>(text.size());
  long allocs = 0;
  for (auto _ : state) {
    const long before = allocations.load();
    int64_t clusters = 0;
    for (int64_t i = 0; i < n; i = nodra::grapheme::Next(text, i)) ++clusters;
    benchmark::DoNotOptimize(clusters);
    allocs += allocations.load() - before;
  }
  Report(state, *s, allocs);
}

void Icu(benchmark::State& state, const Sample* s) {
  UErrorCode err = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, s->text.data(), static_cast<int64_t>(s->text.size()), &err);
  UBreakIterator* bi = ubrk_open(UBRK_CHARACTER, "en", nullptr, 0, &err);
  if (U_FAILURE(err)) {
    state.SkipWithError(u_errorName(err));
    return;
  }
  long allocs = 0;
  for (auto _ : state) {
    const long before = allocations.load();
    ubrk_setUText(bi, ut, &err);
    int64_t clusters = 0;
    while (ubrk_next(bi) != UBRK_DONE) ++clusters;
    benchmark::DoNotOptimize(clusters);
    allocs += allocations.load() - before;
  }
  Report(state, *s, allocs);
  ubrk_close(bi);
  utext_close(ut);
}

const int kRegistered = [] {
  for (const Sample& s : support::unicode::benchtexts::Samples()) {
    benchmark::RegisterBenchmark((std::string("Graphemes/nodra/") + s.name).c_str(), Nodra, &s);
    benchmark::RegisterBenchmark((std::string("Graphemes/icu/") + s.name).c_str(), Icu, &s);
  }
  return 0;
}();

}  // namespace
