/*
 * Measures the throughput of Bytes on one repeated character, for inputs of 64 bytes, 4 KiB and 1
 * MiB.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "internal/stablehash/stablehash.h"

namespace {

void BM_Bytes(benchmark::State& state) {
  const std::string data(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(kavri::stablehash::Bytes(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Bytes)->Arg(64)->Arg(4096)->Arg(1 << 20);

}  // namespace
