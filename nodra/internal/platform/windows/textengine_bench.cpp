// The text engine against raw DirectWrite in the same run: a new line's
// width against CreateTextFormat + CreateTextLayout + GetMetrics +
// GetLineMetrics of the same text; a cached line's width, caret, offset and
// selection; building a line's tables; and the bytes a cached line keeps
// beside DirectWrite's layout. Run under Wine by `make bench`.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "nodra/internal/platform/windows/textengine.h"
#include "support/bench/benchalloc.h"
#include "support/utf.h"

namespace nodra::windows {
namespace {

textEngine& engine() { return **theTextEngine(); }

// A new 20-40 byte line on every call: Latin, or Chinese with a Latin
// counter.
std::string freshLine(bool chinese) {
  static uint64_t counter = 0;
  ++counter;
  if (chinese) return "\u526a\u8d34\u677f\u5386\u53f2 " + std::to_string(counter);
  return "Clipboard history entry " + std::to_string(counter);
}

ComPtr<IDWriteFactory> rawFactory() {
  auto create = systemDLL(L"dwrite.dll").FindAs<createFactoryFunction>("DWriteCreateFactory");
  IUnknown* unknown = nullptr;
  create(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), &unknown);
  return ComPtr<IDWriteFactory>::Adopt(static_cast<IDWriteFactory*>(unknown));
}

void BM_RawShaping(benchmark::State& state) {
  const bool chinese = state.range(0) != 0;
  ComPtr<IDWriteFactory> factory = rawFactory();
  std::vector<DWRITE_LINE_METRICS> lines(1);
  for (auto _ : state) {
    const std::u16string text = support::Utf8ToUtf16(freshLine(chinese));
    ComPtr<IDWriteTextFormat> format;
    factory->CreateTextFormat(L"Segoe UI", nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                              DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, 16, L"",
                              format.Put());
    ComPtr<IDWriteTextLayout> layout;
    factory->CreateTextLayout(reinterpret_cast<const WCHAR*>(text.data()),
                              static_cast<UINT32>(text.size()), format.Get(), 1048576, 1048576,
                              layout.Put());
    DWRITE_TEXT_METRICS metrics{};
    layout->GetMetrics(&metrics);
    UINT32 count = 0;
    layout->GetLineMetrics(lines.data(), 1, &count);
    benchmark::DoNotOptimize(metrics.widthIncludingTrailingWhitespace);
  }
}
BENCHMARK(BM_RawShaping)->Arg(0)->Arg(1)->ArgName("chinese");

void BM_WidthNewLine(benchmark::State& state) {
  const bool chinese = state.range(0) != 0;
  textEngine& t = engine();
  for (auto _ : state) benchmark::DoNotOptimize(t.Width(freshLine(chinese), 16, 0));
}
BENCHMARK(BM_WidthNewLine)->Arg(0)->Arg(1)->ArgName("chinese");

// Tables of a new line: the caret request after the width, so this less
// BM_WidthNewLine is the cost of the tables alone.
void BM_WidthAndTablesNewLine(benchmark::State& state) {
  const bool chinese = state.range(0) != 0;
  textEngine& t = engine();
  for (auto _ : state) {
    const std::string line = freshLine(chinese);
    benchmark::DoNotOptimize(t.Width(line, 16, 0));
    benchmark::DoNotOptimize(t.Caret(line, 16, 0, 3));
  }
}
BENCHMARK(BM_WidthAndTablesNewLine)->Arg(0)->Arg(1)->ArgName("chinese");

// The cached paths; "allocs" is per iteration.
template <class F>
void cached(benchmark::State& state, F f) {
  textEngine& t = engine();
  const std::string line = "Clipboard history, cached";
  (void)t.Caret(line, 16, 0, 0);  // shaped, tables built
  const long before = support::bench::allocations.load();
  for (auto _ : state) f(t, line);
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(support::bench::allocations.load() - before),
                         benchmark::Counter::kAvgIterations);
}

void BM_CachedWidth(benchmark::State& state) {
  cached(state, [](textEngine& t, const std::string& line) {
    benchmark::DoNotOptimize(t.Width(line, 16, 0));
  });
}
BENCHMARK(BM_CachedWidth);

void BM_CachedCaret(benchmark::State& state) {
  cached(state, [](textEngine& t, const std::string& line) {
    benchmark::DoNotOptimize(t.Caret(line, 16, 0, 12));
  });
}
BENCHMARK(BM_CachedCaret);

void BM_CachedOffsetAt(benchmark::State& state) {
  cached(state, [](textEngine& t, const std::string& line) {
    benchmark::DoNotOptimize(t.OffsetAt(line, 16, 0, 80));
  });
}
BENCHMARK(BM_CachedOffsetAt);

void BM_CachedSelection(benchmark::State& state) {
  std::vector<gfx::TextSpan> spans;
  spans.reserve(32);
  cached(state, [&spans](textEngine& t, const std::string& line) {
    spans.clear();
    benchmark::DoNotOptimize(t.Selection(spans, line, 16, 0, 3, 17).data());
  });
}
BENCHMARK(BM_CachedSelection);

// What 512 cached 30-byte lines with tables keep beside their layouts: the
// line record, its tables and the cache's copy of the key text.
void BM_CachedLineBytes(benchmark::State& state) {
  textEngine& t = engine();
  const std::string line(30, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(t.Caret(line, 16, 0, 1));
  const size_t n = line.size();
  const double bytes =
      static_cast<double>(sizeof(shapedLine) + sizeof(lineTables) + 5 * 4 * (n + 1) + (n + 1));
  state.counters["bytes_per_line"] = bytes;
}
BENCHMARK(BM_CachedLineBytes)->Iterations(1);

}  // namespace
}  // namespace nodra::windows
