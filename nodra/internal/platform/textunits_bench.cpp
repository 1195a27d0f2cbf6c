// Text units beside ICU's break iterators on the same sample texts: every
// word boundary, every cluster, and a case-blind search for an absent pattern
// beside a case-sensitive std::search. The UTF-8 decoding into the reused
// code-point buffer is part of the measured work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "nodra/internal/platform/textunits.h"
#include "support/bench/benchicu.h"
#include "support/unicode/decode.h"

namespace nodra::platform {
namespace {

using support::bench::Sample;

// Decodes s into buf, keeping its capacity; invalid bytes read as U+FFFD.
void decodeInto(std::string_view s, std::vector<char32_t>& buf) {
  buf.clear();
  for (size_t i = 0; i < s.size();) {
    const support::unicode::RuneAt r = support::unicode::DecodeAt(s, i);
    buf.push_back(r.rune < 0 ? U'\uFFFD' : static_cast<char32_t>(r.rune));
    i += static_cast<size_t>(r.len);
  }
}

template <uint8_t Unit>
void Boundaries(benchmark::State& state, const Sample* s) {
  std::vector<char32_t> buf;
  decodeInto(s->text, buf);  // warms the buffer
  support::bench::Measure(state, *s, [&] {
    decodeInto(s->text, buf);
    const TextView text(buf);
    const int n = static_cast<int>(text.size());
    int64_t boundaries = 0;
    for (int p = 0; p < n; p = TextNextBoundary(text, p, Unit, 1).position) ++boundaries;
    return boundaries;
  });
}

// An absent pattern of 8 code points over the longest sample.
const Sample& longest() {
  const auto& all = support::bench::Samples();
  return *std::max_element(all.begin(), all.end(), [](const Sample& a, const Sample& b) {
    return a.text.size() < b.text.size();
  });
}

constexpr char32_t kAbsent[] = {U'q', U'Z', U'x', U'J', U'v', U'Q', U'k', U'W'};

void FindIgnoreCase(benchmark::State& state) {
  const Sample& s = longest();
  std::vector<char32_t> buf;
  decodeInto(s.text, buf);
  support::bench::Measure(state, s, [&] {
    decodeInto(s.text, buf);
    return TextFind(buf, kAbsent, 0, false, true).found;
  });
}

void StdSearch(benchmark::State& state) {
  const Sample& s = longest();
  std::vector<char32_t> buf;
  decodeInto(s.text, buf);
  support::bench::Measure(state, s, [&] {
    decodeInto(s.text, buf);
    return std::search(buf.begin(), buf.end(), std::begin(kAbsent), std::end(kAbsent)) != buf.end();
  });
}

const int kRegistered = [] {
  support::bench::RegisterBesideIcu("TextWords", Boundaries<kTextUnitWord>, UBRK_WORD);
  support::bench::RegisterBesideIcu("TextClusters", Boundaries<kTextUnitCluster>, UBRK_CHARACTER);
  benchmark::RegisterBenchmark("TextFind/ignoreCase", FindIgnoreCase);
  benchmark::RegisterBenchmark("TextFind/stdsearch", StdSearch);
  return 0;
}();

}  // namespace
}  // namespace nodra::platform
