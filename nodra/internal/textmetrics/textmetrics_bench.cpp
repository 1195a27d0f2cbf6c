#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "nodra/internal/textmetrics/textmetrics.h"
#include "support/bench/benchalloc.h"
#include "support/bench/benchtexts.h"

namespace nodra::textmetrics {
namespace {

using support::bench::allocations;

// Allocations per iteration of the measured loop.
void ReportAllocations(benchmark::State& state, long before) {
  state.counters["allocs_per_op"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}

// 1 MiB of the sample texts (English, Chinese, Arabic, emoji, code), whole
// samples in turn.
const std::string& MixedText() {
  static const std::string text = [] {
    std::string out;
    const auto& samples = support::bench::Samples();
    for (size_t i = 0; out.size() < (1u << 20); ++i) out += samples[i % samples.size()].text;
    out.resize(1u << 20);
    return out;
  }();
  return text;
}

void BM_WidthMixed1MB(benchmark::State& state) {
  const std::string& text = MixedText();
  const long before = allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(Width(text, 14, 0));
  ReportAllocations(state, before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WidthMixed1MB);

// Each sample text alone (english, chinese, arabic, emoji, code), to see which
// script the mixed figure spends its time on.
void BM_WidthSample(benchmark::State& state) {
  const support::bench::Sample& sample = support::bench::Samples()[state.range(0)];
  state.SetLabel(sample.name);
  for (auto _ : state) benchmark::DoNotOptimize(Width(sample.text, 14, 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(sample.text.size()));
}
BENCHMARK(BM_WidthSample)->DenseRange(0, 4);

// A rough peer on the same text: glibc's mbstowcs and wcswidth (its rules
// differ by design; the cost of a decode and a width per code point is what
// compares).
void BM_WcswidthMixed1MB(benchmark::State& state) {
  const std::string& text = MixedText();
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
    state.SkipWithError("no C.UTF-8 locale");
    return;
  }
  // The 1 MiB cut may split the last character, which mbstowcs refuses: the
  // peer gets the text up to it.
  std::string valid = text;
  std::vector<wchar_t> wide(text.size() + 1);
  while (!valid.empty() && std::mbstowcs(wide.data(), valid.c_str(), wide.size()) == size_t(-1)) {
    valid.pop_back();
  }
  for (auto _ : state) {
    const size_t n = std::mbstowcs(wide.data(), valid.c_str(), wide.size());
    benchmark::DoNotOptimize(wcswidth(wide.data(), n));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WcswidthMixed1MB);

// All ASCII (the code sample repeated to 1 MiB).
void BM_WidthAscii1MB(benchmark::State& state) {
  static const std::string text = [] {
    std::string out;
    while (out.size() < (1u << 20)) out += "for (int i = 0; i < n; ++i) sum += v[i] * 2;\n";
    out.resize(1u << 20);
    return out;
  }();
  for (auto _ : state) benchmark::DoNotOptimize(Width(text, 14, 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WidthAscii1MB);

// A 200-character line of Latin, Hebrew, Arabic and digits.
std::string BidiLine200() {
  const std::string parts[] = {"Copy ", "שלום ", "مرحبا ", "123 ", "text ", "עולם "};
  std::string out;
  size_t chars = 0, i = 0;
  while (chars < 200) {
    const std::string& p = parts[i++ % std::size(parts)];
    for (size_t k = 0; k < p.size(); ++k)
      chars += (static_cast<unsigned char>(p[k]) & 0xC0) != 0x80;
    out += p;
  }
  return out;
}

void BM_OffsetAtBidi200(benchmark::State& state) {
  const std::string line = BidiLine200();
  const float w = Width(line, 14, 0);
  float x = 0;
  const long before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(OffsetAt(line, 14, 0, x));
    x += 7.3f;
    if (x > w) x = 0;
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_OffsetAtBidi200);

void BM_CaretBidi200(benchmark::State& state) {
  const std::string line = BidiLine200();
  int64_t o = 0;
  const long before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Caret(line, o, 14, 0));
    o = (o + 17) % static_cast<int64_t>(line.size());
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_CaretBidi200);

}  // namespace
}  // namespace nodra::textmetrics

BENCHMARK_MAIN();
