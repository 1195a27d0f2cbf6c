// A file's 32-pixel icon through FileIconBGRA against the plain sequence of
// system calls that reads the same icon (SHGetFileInfoW, GetIconInfo,
// GetObjectW, GetDIBits) in the same run, with the allocations of each call.
// The benchmark thread is in a single-threaded apartment, as the
// user-interface thread that asks for the history's icons is. Run under Wine
// by `make bench-windows`.
#include <objbase.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "nodra/internal/platform/windows/file_icon.h"
#include "nodra/internal/platform/windows/file_icon_testutil.h"
#include "support/bench/benchalloc.h"
#include "support/utf.h"

namespace nodra::windows {
namespace {

// A text file in the temporary folder, made once.
const std::wstring& benchFile() {
  static const std::wstring path = [] {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    std::wstring p = std::wstring(dir) + L"nodra-file-icon-bench.txt";
    std::ofstream(p.c_str()) << "text";
    return p;
  }();
  return path;
}

void countAllocations(benchmark::State& state, long before) {
  state.counters["allocs"] = benchmark::Counter(
      double(support::bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_FileIconBGRA(benchmark::State& state) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring& w = benchFile();
  const std::string path = support::Utf16ToUtf8(std::u16string(w.begin(), w.end()));
  const int size = int(state.range(0));
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    support::Result<std::vector<uint8_t>> px = FileIconBGRA(path, size);
    if (!px) state.SkipWithError(px.error().Message().c_str());
    benchmark::DoNotOptimize(px);
  }
  countAllocations(state, before);
  CoUninitialize();
}
BENCHMARK(BM_FileIconBGRA)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_RawShellIcon(benchmark::State& state) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring& path = benchFile();
  const long before = support::bench::allocations.load();
  for (auto _ : state) {
    rawShellIcon raw = readShellIcon(path.c_str(), 0, SHGFI_LARGEICON);
    if (!raw.ok) state.SkipWithError("no icon");
    benchmark::DoNotOptimize(raw);
  }
  countAllocations(state, before);
  CoUninitialize();
}
BENCHMARK(BM_RawShellIcon)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nodra::windows
