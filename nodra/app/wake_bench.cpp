// Coalesced waking: 8 threads call WakeFor in a loop on one window's Waker
// whose wake function posts to the headless backend, while a user-interface
// thread drains the backend and starts redraws. Beside it, libuv's
// uv_async_send from 8 threads, which also coalesces. ns_per_call is the
// wall time of the run over all calls; wakes_per_s the wake-function calls
// (or async callbacks) per second; allocs_per_call counts the process's heap
// allocations per WakeFor (wake-function posts included).
//
// runPosted: 256 small functions posted and run per iteration; allocations
// per batch after warm-up.
#include <benchmark/benchmark.h>
#include <uv.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "nodra/app/invalidator.h"
#include "nodra/internal/platform/headless.h"
#include "support/bench/benchalloc.h"

namespace {

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 200'000;

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The run's time and its per-call figures.
void Record(benchmark::State& state, double seconds, int64_t wakes, int64_t allocs) {
  state.SetIterationTime(seconds);
  double calls = double(kThreads) * kCallsPerThread;
  state.counters["ns_per_call"] = seconds * 1e9 / calls;
  state.counters["wakes_per_s"] = double(wakes) / seconds;
  state.counters["allocs_per_call"] = double(allocs) / calls;
}

void BM_WakerCoalesced(benchmark::State& state) {
  const int64_t spacing = state.range(0);
  for (auto _ : state) {
    nodra::platform::HeadlessApplication app;
    auto waker = std::make_shared<nodra::platform::Waker>();
    waker->SetSpacing(spacing);
    std::atomic<int64_t> wakes{0};
    waker->Bind([&] {
      wakes.fetch_add(1, std::memory_order_relaxed);
      app.Post([&] { waker->Redrawing(); });
    });
    std::atomic<bool> done{false};
    std::thread ui([&] {
      while (!done.load()) {
        app.RunUntilIdle();
        std::this_thread::yield();
      }
      app.RunUntilIdle();
    });
    int64_t allocs0 = support::bench::allocations.load();
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kCallsPerThread; ++i)
          waker->WakeFor(nodra::platform::kReasonInvalidate);
      });
    }
    for (auto& th : threads) th.join();
    auto t1 = std::chrono::steady_clock::now();
    int64_t allocs = support::bench::allocations.load() - allocs0;
    done.store(true);
    ui.join();
    waker->Unbind();
    Record(state, Seconds(t0, t1), wakes.load(), allocs);
  }
}
BENCHMARK(BM_WakerCoalesced)->Arg(4'166'666)->Arg(0)->UseManualTime()->Iterations(3);

void BM_UvAsyncSend(benchmark::State& state) {
  for (auto _ : state) {
    uv_loop_t loop;
    uv_loop_init(&loop);
    static std::atomic<int64_t> callbacks;
    callbacks = 0;
    uv_async_t async, stop;
    uv_async_init(&loop, &async, [](uv_async_t*) { callbacks.fetch_add(1); });
    uv_async_init(&loop, &stop, [](uv_async_t* h) {
      uv_close(reinterpret_cast<uv_handle_t*>(h->data), nullptr);
      uv_close(reinterpret_cast<uv_handle_t*>(h), nullptr);
    });
    stop.data = &async;
    std::thread ui([&] { uv_run(&loop, UV_RUN_DEFAULT); });
    int64_t allocs0 = support::bench::allocations.load();
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kCallsPerThread; ++i) uv_async_send(&async);
      });
    }
    for (auto& th : threads) th.join();
    auto t1 = std::chrono::steady_clock::now();
    int64_t allocs = support::bench::allocations.load() - allocs0;
    uv_async_send(&stop);
    ui.join();
    uv_loop_close(&loop);
    Record(state, Seconds(t0, t1), callbacks.load(), allocs);
  }
}
BENCHMARK(BM_UvAsyncSend)->UseManualTime()->Iterations(3);

void BM_RunPosted256(benchmark::State& state) {
  auto timers = std::make_shared<nodra::platform::ManualTimers>();
  nodra::app::Invalidator inv(std::make_shared<nodra::platform::Waker>(timers));
  inv.open();
  int64_t sum = 0;
  auto batch = [&] {
    for (int i = 0; i < 256; ++i) inv.Post([&sum, i] { sum += i; });
    inv.runPosted();
  };
  batch();  // warm-up
  int64_t allocs0 = support::bench::allocations.load();
  for (auto _ : state) batch();
  state.counters["allocs_per_batch"] =
      double(support::bench::allocations.load() - allocs0) / double(state.iterations());
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_RunPosted256);

}  // namespace
