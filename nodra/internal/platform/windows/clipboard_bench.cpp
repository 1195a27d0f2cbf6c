// The clipboard readers under Wine against the least a reader can do with
// the same block: ClipboardText of a 16 MiB text block against open,
// GetClipboardData, GlobalLock, one WideCharToMultiByte into a presized
// string and close; ClipboardImagePNG of a 32 MiB "PNG" block against open,
// GetClipboardData and one memcpy into a vector. Reports allocations per
// call. Run on a display (scripts/wine-run --display).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "nodra/internal/platform/windows/system.h"
#include "support/bench/benchalloc.h"

namespace nodra::windows {
namespace {

// Replaces the clipboard with one block of the format.
bool put(UINT format, const void* data, size_t size) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(h), data, size);
  GlobalUnlock(h);
  bool ok = SetClipboardData(format, h) != nullptr;
  CloseClipboard();
  return ok;
}

// 16 MiB of UTF-16: Latin text with a Chinese word now and then, NUL-ended.
void putText() {
  std::u16string text;
  const std::u16string piece = u"clipboard history \u526A\u8D34\u677F entry, ";
  while (text.size() + piece.size() < (size_t{8} << 20) - 1) text += piece;
  text.resize((size_t{8} << 20) - 1, u'x');
  put(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * 2);
}

// A valid PNG of 32 MiB: a 1 x 1 image with a large private chunk before its
// data (the reader walks the chunks and checks only the header).
void putPNG() {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data, uint32_t crc) {
    const uint32_t n = uint32_t(data.size());
    png.insert(png.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    png.insert(png.end(),
               {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
  };
  chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}, 0x1f15c489);
  chunk("prVt", std::vector<uint8_t>((size_t{32} << 20) - 100, 7), 0);
  chunk("IDAT", {0x78, 0x9c, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x01}, 0);
  chunk("IEND", {}, 0xae426082);
  put(RegisterClipboardFormatW(L"PNG"), png.data(), png.size());
}

void allocs(benchmark::State& state, long before) {
  state.counters["allocs"] = benchmark::Counter(double(support::bench::allocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
}

void BM_ClipboardText16MiB(benchmark::State& state) {
  putText();
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    auto text = ClipboardText();
    if (!text) state.SkipWithError(text.error().Message().c_str());
    benchmark::DoNotOptimize(text);
  }
  allocs(state, before);
}
BENCHMARK(BM_ClipboardText16MiB)->Unit(benchmark::kMillisecond);

void BM_TextBaseline16MiB(benchmark::State& state) {
  putText();
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    OpenClipboard(nullptr);
    HANDLE h = GetClipboardData(CF_UNICODETEXT);
    const auto* units = static_cast<const wchar_t*>(GlobalLock(h));
    const int n = int(GlobalSize(h) / 2 - 1);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, units, n, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, units, n, out.data(), bytes, nullptr, nullptr);
    GlobalUnlock(h);
    CloseClipboard();
    benchmark::DoNotOptimize(out);
  }
  allocs(state, before);
}
BENCHMARK(BM_TextBaseline16MiB)->Unit(benchmark::kMillisecond);

void BM_ClipboardImagePNG32MiB(benchmark::State& state) {
  putPNG();
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    auto png = ClipboardImagePNG();
    if (!png) state.SkipWithError(png.error().Message().c_str());
    benchmark::DoNotOptimize(png);
  }
  allocs(state, before);
}
BENCHMARK(BM_ClipboardImagePNG32MiB)->Unit(benchmark::kMillisecond);

void BM_PNGBaseline32MiB(benchmark::State& state) {
  putPNG();
  const UINT format = RegisterClipboardFormatW(L"PNG");
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    OpenClipboard(nullptr);
    HANDLE h = GetClipboardData(format);
    const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
    std::vector<uint8_t> out(p, p + GlobalSize(h));
    GlobalUnlock(h);
    CloseClipboard();
    benchmark::DoNotOptimize(out);
  }
  allocs(state, before);
}
BENCHMARK(BM_PNGBaseline32MiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nodra::windows
