// Posting work from another thread to the user-interface thread: the
// runtime's path (Application::Post through the native host into the
// headless backend's queue, drained by its run loop) beside a plain
// mutex + condition-variable queue, libuv (uv_async_send over a locked
// queue) and Boost.Asio (io_context::post).
//
// Throughput: one thread posts 1 M small functions; the time runs until the
// last has run. Latency: single posts spaced 50 us apart (so the consumer is
// asleep, as a user-interface thread usually is); p50 and p99 of the time
// from Post to the start of the function. allocs_per_post counts heap
// allocations of the whole process per post during the throughput run.
#include <benchmark/benchmark.h>
#include <uv.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "nodra/app/app.h"
#include "nodra/internal/platform/headless.h"
#include "support/bench/benchalloc.h"

namespace {

// Readings come from the steady clock, which never steps back, so a time taken on the posting
// thread can be subtracted from one taken on the consumer.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- The four queues, each with a consumer thread ----

class RuntimeQueue {
 public:
  // The window is opened on the consumer thread, which then runs the loop. The constructor returns
  // only after OpenWindow has returned, so no Post comes before that call.
  RuntimeQueue()
      : backend_(std::make_shared<nodra::platform::HeadlessApplication>()),
        app_(std::make_shared<nodra::app::NativeHost>(backend_)) {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    thread_ = std::thread([&] {
      (void)backend_->OpenWindow(nodra::platform::Config{});
      {
        std::scoped_lock lock(mu);
        open = true;
      }
      cv.notify_all();
      backend_->Run();
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return open; });
  }
  ~RuntimeQueue() {
    app_.Quit();
    // Joining here keeps backend_ alive until Run has returned on the other thread.
    thread_.join();
  }
  void Post(std::function<void()> fn) { app_.Post(std::move(fn)); }

 private:
  // Declared before app_, whose initialiser reads it; members are initialised in declaration
  // order.
  std::shared_ptr<nodra::platform::HeadlessApplication> backend_;
  nodra::app::Application app_;
  std::thread thread_;
};

class PlainQueue {
 public:
  PlainQueue() : thread_([this] { Loop(); }) {}
  ~PlainQueue() {
    {
      std::scoped_lock lock(mu_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void Post(std::function<void()> fn) {
    {
      std::scoped_lock lock(mu_);
      queue_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }

 private:
  // Takes one function per lock. The mutex is held at the top of each round, as the wait requires,
  // and released while the function runs, so posting is not held up by it.
  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      // The wait ends with an empty queue only when stop_ is set, so functions still queued at
      // destruction run before the thread exits.
      if (queue_.empty()) return;
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  // Declared last because Loop starts at once and uses the members above, which must already be
  // constructed.
  std::thread thread_;
};

class UvQueue {
 public:
  // The loop and its async handle are set up on the consumer thread. Waiting for ready matters
  // because uv_async_send needs an initialised handle; a send that arrives before uv_run starts is
  // kept pending.
  UvQueue() {
    std::mutex mu;
    std::condition_variable cv;
    bool ready = false;
    thread_ = std::thread([&] {
      uv_loop_init(&loop_);
      async_.data = this;
      uv_async_init(&loop_, &async_, [](uv_async_t* a) { static_cast<UvQueue*>(a->data)->Drain(); });
      {
        std::scoped_lock lock(mu);
        ready = true;
      }
      cv.notify_all();
      uv_run(&loop_, UV_RUN_DEFAULT);
      uv_loop_close(&loop_);
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return ready; });
  }
  ~UvQueue() {
    {
      std::scoped_lock lock(mu_);
      stop_ = true;
    }
    uv_async_send(&async_);
    thread_.join();
  }
  void Post(std::function<void()> fn) {
    {
      std::scoped_lock lock(mu_);
      incoming_.push_back(std::move(fn));
    }
    uv_async_send(&async_);
  }

 private:
  // libuv may merge several sends into one callback, so each call takes the whole batch rather
  // than one function. Swapping the vectors keeps the lock short and lets both reuse their
  // capacity.
  void Drain() {
    bool stop;
    {
      std::scoped_lock lock(mu_);
      std::swap(incoming_, draining_);
      // Read under the same lock as the swap, so a batch taken with stop set also holds everything
      // posted before the destructor set it.
      stop = stop_;
    }
    for (auto& fn : draining_) fn();
    draining_.clear();
    // The async handle is the only one on the loop; closing it leaves nothing active, and uv_run
    // returns.
    if (stop) uv_close(reinterpret_cast<uv_handle_t*>(&async_), nullptr);
  }
  uv_loop_t loop_;
  uv_async_t async_;
  std::mutex mu_;
  std::vector<std::function<void()>> incoming_, draining_;
  bool stop_ = false;
  std::thread thread_;
};

class AsioQueue {
 public:
  AsioQueue() : guard_(io_.get_executor()), thread_([this] { io_.run(); }) {}
  ~AsioQueue() {
    // Dropping the guard lets run() return once the handlers already posted have finished.
    guard_.reset();
    thread_.join();
  }
  template <class F>
  void Post(F&& fn) {
    boost::asio::post(io_, std::forward<F>(fn));
  }

 private:
  boost::asio::io_context io_;
  // Without outstanding work run() returns at once, so the guard has to exist before thread_
  // starts.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::thread thread_;
};

// ---- Benchmarks ----

constexpr int64_t kPosts = 1'000'000;

template <class Q>
void BM_Throughput(benchmark::State& state) {
  Q q;
  std::atomic<int64_t> ran{0};
  // Warm up: capacities and caches settle.
  for (int i = 0; i < 10'000; ++i) q.Post([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
  while (ran.load() < 10'000) std::this_thread::yield();
  long allocs = 0;
  for (auto _ : state) {
    // Every function of the warm-up or the previous round has been counted by now, so none can add
    // to the new count.
    ran.store(0);
    long before = support::bench::allocations.load();
    for (int64_t i = 0; i < kPosts; ++i) {
      q.Post([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
    }
    while (ran.load(std::memory_order_acquire) < kPosts) std::this_thread::yield();
    // Read after the last function has run, so allocations made on the consumer thread are
    // included.
    allocs += support::bench::allocations.load() - before;
  }
  state.SetItemsProcessed(state.iterations() * kPosts);
  state.counters["allocs_per_post"] =
      static_cast<double>(allocs) / static_cast<double>(state.iterations() * kPosts);
}

struct Sample {
  int64_t posted = 0;
  int64_t latency = 0;
  std::atomic<bool> done{false};
};

template <class Q>
void BM_Latency(benchmark::State& state) {
  constexpr int kSamples = 20'000;
  Q q;
  // Sized once and never grown: a Sample holds an atomic and cannot be moved, and the posted
  // functions keep pointers to the elements.
  std::vector<Sample> samples(kSamples);
  std::vector<int64_t> sorted(kSamples);
  for (auto _ : state) {
    for (auto& s : samples) s.done.store(false);
    for (auto& s : samples) {
      int64_t gap_end = NowNs() + 50'000;
      // Spins instead of sleeping, so the gap does not depend on how promptly the system wakes
      // this thread.
      while (NowNs() < gap_end) {
      }
      Sample* slot = &s;
      slot->posted = NowNs();
      q.Post([slot] {
        slot->latency = NowNs() - slot->posted;
        // The release store pairs with the acquire load below and makes latency visible to the
        // posting thread. Waiting for it also keeps a single post outstanding.
        slot->done.store(true, std::memory_order_release);
      });
      while (!s.done.load(std::memory_order_acquire)) {
      }
    }
    for (int i = 0; i < kSamples; ++i) sorted[i] = samples[i].latency;
    std::sort(sorted.begin(), sorted.end());
  }
  state.counters["p50_ns"] = static_cast<double>(sorted[kSamples / 2]);
  // With 20,000 samples this is index 19,800 of the sorted list, leaving 199 larger values; the
  // median above is index 10,000.
  state.counters["p99_ns"] = static_cast<double>(sorted[kSamples * 99 / 100]);
}

// Real time is used because the functions run on another thread, whose work the main thread's CPU
// time would miss.
BENCHMARK_TEMPLATE(BM_Throughput, RuntimeQueue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Throughput, PlainQueue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Throughput, UvQueue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Throughput, AsioQueue)->Unit(benchmark::kMillisecond)->UseRealTime();
// One iteration already takes 20,000 samples, at least one second of gaps. The reported time
// includes those gaps; the result is in the p50_ns and p99_ns counters.
BENCHMARK_TEMPLATE(BM_Latency, RuntimeQueue)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Latency, PlainQueue)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Latency, UvQueue)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Latency, AsioQueue)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
