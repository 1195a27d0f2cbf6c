// Bidi levels and visual runs, line by line, beside ICU's ubidi on the same
// texts (given to ICU already in UTF-16), with the allocations of the steady
// state counted.
#include <benchmark/benchmark.h>
#include <unicode/ubidi.h>

#include <string>
#include <vector>

#include "nodra/internal/bidi/bidi.h"
#include "support/bench/benchalloc.h"
#include "support/bench/benchtexts.h"
#include "support/utf.h"

namespace {

using support::bench::allocations;
using support::bench::Sample;

// Splits at '\n' and leaves it out of the views. Empty lines are kept, but a final newline adds
// none: "a\n\nb\n" gives "a", "" and "b". The views point into text, which must outlive them.
std::vector<std::string_view> Lines(const std::string& text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// allocs: the allocations made inside the measured work, over all iterations.
void Report(benchmark::State& state, const Sample& s, long allocs) {
  // Both benchmarks report the size of the UTF-8 sample, so their throughput compares directly
  // although ICU reads UTF-16.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.text.size()));
  state.counters["allocs/iter"] =
      static_cast<double>(allocs) / static_cast<double>(state.iterations());
}

// Treats each line as its own paragraph and reuses one Resolver and one run vector throughout, so
// the loop measures warm buffers.
void Nodra(benchmark::State& state, const Sample* s) {
  const std::vector<std::string_view> lines = Lines(s->text);
  nodra::bidi::Resolver res;
  std::vector<nodra::bidi::Run> runs;
  for (std::string_view line : lines) {  // warm up the buffers
    const nodra::bidi::Paragraph p = res.Resolve(line, nodra::bidi::Direction::kAuto);
    res.LineRuns(0, static_cast<int64_t>(line.size()), runs, p);
  }
  long allocs = 0;
  for (auto _ : state) {
    const long before = allocations.load();
    int64_t total = 0;
    for (std::string_view line : lines) {
      const nodra::bidi::Paragraph p = res.Resolve(line, nodra::bidi::Direction::kAuto);
      for (const auto& r : res.LineRuns(0, static_cast<int64_t>(line.size()), runs, p)) {
        total += r.Level;
      }
      // Empty lines have no levels, so the first one may be read only after this check.
      total += p.Levels().empty() ? 0 : p.Levels()[0];
    }
    benchmark::DoNotOptimize(total);
    allocs += allocations.load() - before;
  }
  Report(state, *s, allocs);
}

void Icu(benchmark::State& state, const Sample* s) {
  std::vector<std::u16string> lines;
  // Conversion to UTF-16 happens before the timed loop and is not charged to ICU.
  for (std::string_view line : Lines(s->text)) lines.push_back(support::Utf8ToUtf16(line));
  UBiDi* bidi = ubidi_open();
  long allocs = 0;
  for (auto _ : state) {
    const long before = allocations.load();
    int64_t total = 0;
    for (const std::u16string& line : lines) {
      // ICU calls do nothing once the status holds a failure, so one check after the last call
      // covers the whole chain. UBIDI_DEFAULT_LTR matches kAuto: first strong character, else
      // left-to-right.
      UErrorCode err = U_ZERO_ERROR;
      ubidi_setPara(bidi, reinterpret_cast<const UChar*>(line.data()),
                    static_cast<int32_t>(line.size()), UBIDI_DEFAULT_LTR, nullptr, &err);
      const UBiDiLevel* levels = ubidi_getLevels(bidi, &err);
      const int32_t count = ubidi_countRuns(bidi, &err);
      for (int32_t k = 0; k < count; ++k) {
        int32_t start = 0, length = 0;
        // The returned direction goes into the sum so that the compiler cannot discard the work.
        total += ubidi_getVisualRun(bidi, k, &start, &length);
      }
      if (U_FAILURE(err)) {
        state.SkipWithError(u_errorName(err));
        return;
      }
      total += line.empty() ? 0 : levels[0];
    }
    benchmark::DoNotOptimize(total);
    allocs += allocations.load() - before;
  }
  Report(state, *s, allocs);
  ubidi_close(bidi);
}

// Exists for the effect of its initializer, which registers a pair of benchmarks per sample during
// static initialization. Each keeps a pointer to its sample, so the samples must live until the
// benchmarks run.
const int kRegistered = [] {
  for (const Sample& s : support::bench::Samples()) {
    benchmark::RegisterBenchmark((std::string("Bidi/nodra/") + s.name).c_str(), Nodra, &s);
    benchmark::RegisterBenchmark((std::string("Bidi/icu/") + s.name).c_str(), Icu, &s);
  }
  return 0;
}();

}  // namespace
