// Grapheme segmentation throughput beside ICU's character break iterator, on
// the same texts, with the allocations of the steady state counted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

#include "nodra/internal/grapheme/grapheme.h"
#include "support/bench/benchicu.h"

namespace {

using support::bench::Sample;

void Nodra(benchmark::State& state, const Sample* s) {
  const std::string_view text = s->text;
  const int64_t n = static_cast<int64_t>(text.size());
  support::bench::Measure(state, *s, [&] {
    int64_t clusters = 0;
    for (int64_t i = 0; i < n; i = nodra::grapheme::Next(text, i)) ++clusters;
    return clusters;
  });
}

const int kRegistered = [] {
  support::bench::RegisterBesideIcu("Graphemes", Nodra, UBRK_CHARACTER);
  return 0;
}();

}  // namespace
