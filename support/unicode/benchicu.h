// For benchmarks only: a text service of nodra measured beside ICU's break
// iterator of the same kind, on the sample texts of benchtexts.h, with the
// allocations of the steady state counted (support/bench). Include it from a
// benchmark binary that links ICU.
#pragma once

#include <benchmark/benchmark.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <cstdint>
#include <string>

#include "support/bench/benchalloc.h"
#include "support/unicode/benchtexts.h"

namespace support::unicode::benchicu {

using benchtexts::Sample;

// Bytes processed and "allocs/iter"; allocs: the allocations made inside the
// measured work, over all iterations.
inline void Report(benchmark::State& state, const Sample& s, long allocs) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.text.size()));
  state.counters["allocs/iter"] =
      static_cast<double>(allocs) / static_cast<double>(state.iterations());
}

// The measured loop: once per iteration, count() goes over s and returns what
// it counted (kept from the optimiser); then Report.
template <class Count>
void Measure(benchmark::State& state, const Sample& s, Count&& count) {
  long allocs = 0;
  for (auto _ : state) {
    const long before = ::support::bench::allocations.load();
    benchmark::DoNotOptimize(count());
    allocs += ::support::bench::allocations.load() - before;
  }
  Report(state, s, allocs);
}

// The boundaries ICU's break iterator of the given type finds in the sample.
inline void Icu(benchmark::State& state, const Sample* s, UBreakIteratorType type) {
  UErrorCode err = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, s->text.data(), static_cast<int64_t>(s->text.size()), &err);
  UBreakIterator* bi = ubrk_open(type, "en", nullptr, 0, &err);
  if (U_FAILURE(err)) {
    state.SkipWithError(u_errorName(err));
    return;
  }
  Measure(state, *s, [&] {
    ubrk_setUText(bi, ut, &err);
    int64_t boundaries = 0;
    while (ubrk_next(bi) != UBRK_DONE) ++boundaries;
    return boundaries;
  });
  ubrk_close(bi);
  utext_close(ut);
}

// Registers, for every sample text in turn, "<family>/nodra/<sample>" running
// nodra(state, &sample) and "<family>/icu/<sample>" running ICU's iterator of
// the given type.
inline void RegisterBesideIcu(const char* family, void (*nodra)(benchmark::State&, const Sample*),
                              UBreakIteratorType type) {
  for (const Sample& s : benchtexts::Samples()) {
    benchmark::RegisterBenchmark((std::string(family) + "/nodra/" + s.name).c_str(), nodra, &s);
    benchmark::RegisterBenchmark((std::string(family) + "/icu/" + s.name).c_str(), Icu, &s, type);
  }
}

}  // namespace support::unicode::benchicu
