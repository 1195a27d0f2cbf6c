// Line-break opportunity throughput beside ICU's line break iterator, on the
// same texts, with the allocations of the steady state counted.
#include <benchmark/benchmark.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include "nodra/internal/linebreak/linebreak.h"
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
  nodra::linebreak::Scanner sc;
  sc.ComplexScripts = true;
  long allocs = 0;
  for (auto _ : state) {
    const long before = allocations.load();
    sc.Init(s->text);
    int64_t breaks = 0;
    while (sc.Next().found) ++breaks;
    benchmark::DoNotOptimize(breaks);
    allocs += allocations.load() - before;
  }
  Report(state, *s, allocs);
}

void Icu(benchmark::State& state, const Sample* s) {
  UErrorCode err = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, s->text.data(), static_cast<int64_t>(s->text.size()), &err);
  UBreakIterator* bi = ubrk_open(UBRK_LINE, "en", nullptr, 0, &err);
  if (U_FAILURE(err)) {
    state.SkipWithError(u_errorName(err));
    return;
  }
  long allocs = 0;
  for (auto _ : state) {
    const long before = allocations.load();
    ubrk_setUText(bi, ut, &err);
    int64_t breaks = 0;
    while (ubrk_next(bi) != UBRK_DONE) ++breaks;
    benchmark::DoNotOptimize(breaks);
    allocs += allocations.load() - before;
  }
  Report(state, *s, allocs);
  ubrk_close(bi);
  utext_close(ut);
}

const int kRegistered = [] {
  for (const Sample& s : support::unicode::benchtexts::Samples()) {
    benchmark::RegisterBenchmark((std::string("LineBreaks/nodra/") + s.name).c_str(), Nodra, &s);
    benchmark::RegisterBenchmark((std::string("LineBreaks/icu/") + s.name).c_str(), Icu, &s);
  }
  return 0;
}();

}  // namespace
