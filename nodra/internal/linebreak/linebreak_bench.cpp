// Line-break opportunity throughput beside ICU's line break iterator, on the
// same texts, with the allocations of the steady state counted.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "nodra/internal/linebreak/linebreak.h"
#include "support/bench/benchicu.h"

namespace {

using support::bench::Sample;

void Nodra(benchmark::State& state, const Sample* s) {
  nodra::linebreak::Scanner sc;
  sc.ComplexScripts = true;
  support::bench::Measure(state, *s, [&] {
    sc.Init(s->text);
    int64_t breaks = 0;
    while (sc.Next().found) ++breaks;
    return breaks;
  });
}

const int kRegistered = [] {
  support::bench::RegisterBesideIcu("LineBreaks", Nodra, UBRK_LINE);
  return 0;
}();

}  // namespace
