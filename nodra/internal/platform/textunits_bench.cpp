// Text units beside ICU's break iterators on the same sample texts: every
// word boundary, every cluster, and a case-blind search for an absent pattern
// beside a case-sensitive std::search. The UTF-8 decoding into the reused
// code-point buffer is part of the measured work, as the ranges decode a
// node's text on every call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "nodra/internal/platform/textunits.h"
#include "nodra/internal/platform/uia_rules.h"
#include "support/bench/benchicu.h"

namespace nodra::platform {
namespace {

using support::bench::Sample;

// The decoding of a node's text, as the text ranges do it.
void decodeInto(const AccessibilityNode& node, std::vector<char32_t>& buf) {
  textCodePoints(node, buf);
}

// A text field holding the sample.
AccessibilityNode fieldOf(const Sample& s) {
  AccessibilityNode node;
  node.Role = AccessibilityRole::kTextField;
  node.Value = s.text;
  return node;
}

template <uint8_t Unit>
void Boundaries(benchmark::State& state, const Sample* s) {
  const AccessibilityNode node = fieldOf(*s);
  std::vector<char32_t> buf;
  decodeInto(node, buf);  // warms the buffer
  support::bench::Measure(state, *s, [&] {
    decodeInto(node, buf);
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

// Decodes the longest sample and runs search over its code points.
template <class Search>
void MeasureSearch(benchmark::State& state, Search&& search) {
  const Sample& s = longest();
  const AccessibilityNode node = fieldOf(s);
  std::vector<char32_t> buf;
  decodeInto(node, buf);
  support::bench::Measure(state, s, [&] {
    decodeInto(node, buf);
    return search(TextView(buf));
  });
}

void FindIgnoreCase(benchmark::State& state) {
  MeasureSearch(state, [](TextView text) { return TextFind(text, kAbsent, 0, false, true).found; });
}

void StdSearch(benchmark::State& state) {
  MeasureSearch(state, [](TextView text) {
    return std::search(text.begin(), text.end(), std::begin(kAbsent), std::end(kAbsent)) !=
           text.end();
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
