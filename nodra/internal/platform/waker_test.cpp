#include "nodra/internal/platform/waker.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace nodra::platform {
namespace {

constexpr int64_t kMs = 1'000'000;

// A Waker on a manual clock whose wake function records when it was called.
class WakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    waker.Bind([this] { wakes.push_back(timers->Now()); });
  }
  // Starts a redraw the way the backend's redraw handler does.
  Reason redraw() { return waker.Redrawing(); }

  std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>(1'000 * kMs);
  Waker waker{timers};
  std::vector<int64_t> wakes;
};

TEST_F(WakerTest, SpacingZeroWakesOnEveryCall) {
  waker.SetSpacing(0);
  for (int i = 0; i < 3; ++i) waker.WakeFor(kReasonText);
  EXPECT_EQ(wakes.size(), 3u);
  EXPECT_EQ(timers->Pending(), 0);
  EXPECT_EQ(redraw(), kReasonText);
}

TEST_F(WakerTest, EarlyWakeIsHeldAndLaterOneAbsorbed) {
  waker.SetSpacing(kFrameFloor);
  redraw();
  int64_t start = timers->Now();
  timers->Advance(2 * kMs);
  waker.WakeFor(kReasonText);
  timers->Advance(1 * kMs);
  waker.WakeFor(kReasonMenu);
  EXPECT_TRUE(wakes.empty());
  timers->Advance(kFrameFloor);
  ASSERT_EQ(wakes.size(), 1u);
  EXPECT_EQ(wakes[0], start + kFrameFloor);
  EXPECT_EQ(redraw(), kReasonText | kReasonMenu);
}

TEST_F(WakerTest, LostHandOverIsRepeatedFourTimes) {
  waker.SetSpacing(kFrameFloor);
  int64_t t0 = timers->Now();
  waker.WakeFor(kReasonText);
  timers->Advance(5'000 * kMs);
  std::vector<int64_t> want;
  for (int64_t k = 0; k <= 4; ++k) want.push_back(t0 + k * kWakeRetryPeriod);
  EXPECT_EQ(wakes, want);
  // The request stays posted; a later wake hands over afresh.
  waker.WakeFor(kReasonMenu);
  EXPECT_EQ(wakes.size(), 6u);
  EXPECT_EQ(redraw(), kReasonText | kReasonMenu);
}

TEST_F(WakerTest, WakeWhilePostedOnlyAddsReasons) {
  waker.SetSpacing(kFrameFloor);
  waker.WakeFor(kReasonText);
  timers->Advance(100 * kMs);
  waker.WakeFor(kReasonMenu);
  EXPECT_EQ(wakes.size(), 1u);
  EXPECT_EQ(redraw(), kReasonText | kReasonMenu);
  // Redrawing stopped the retry timer.
  timers->Advance(1'000 * kMs);
  EXPECT_EQ(wakes.size(), 1u);
}

TEST_F(WakerTest, UnbindDropsEverythingAndStopsTimers) {
  waker.SetSpacing(kFrameFloor);
  redraw();
  waker.WakeFor(kReasonText);  // held
  waker.Unbind();
  waker.WakeFor(kReasonMenu);
  timers->Advance(2'000 * kMs);
  EXPECT_TRUE(wakes.empty());
  EXPECT_EQ(redraw(), 0u);

  // Posted, then unbound: no retry reaches the backend.
  Waker other(timers);
  int calls = 0;
  other.Bind([&] { ++calls; });
  other.WakeFor(kReasonText);
  other.Unbind();
  timers->Advance(2'000 * kMs);
  EXPECT_EQ(calls, 1);
}

TEST_F(WakerTest, EarlyHoldFiringKeepsTheRedrawHeld) {
  waker.SetSpacing(kFrameFloor);
  redraw();
  int64_t start = timers->Now();
  waker.WakeFor(kReasonText);
  timers->Advance(1 * kMs);
  wakerFireHoldForTest(waker);  // before due by the Waker's clock
  EXPECT_TRUE(wakes.empty());
  timers->Advance(kFrameFloor);
  ASSERT_EQ(wakes.size(), 1u);
  EXPECT_EQ(wakes[0], start + kFrameFloor);
  // The Waker is not stuck: the next cycle works too.
  redraw();
  timers->Advance(10 * kMs);
  waker.WakeFor(kReasonMenu);
  EXPECT_EQ(wakes.size(), 2u);
}

TEST(WakerBindTest, WakeBeforeBindIsHandedOverAtBind) {
  auto timers = std::make_shared<ManualTimers>();
  Waker waker(timers);
  waker.WakeFor(kReasonInvalidate);
  int calls = 0;
  waker.Bind([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(waker.Redrawing(), kReasonInvalidate);

  // Nothing pending: Bind does not wake.
  Waker quiet(timers);
  int quietCalls = 0;
  quiet.Bind([&] { ++quietCalls; });
  EXPECT_EQ(quietCalls, 0);
}

TEST(WakerBindTest, DestroyedWithTimersArmed) {
  auto timers = std::make_shared<ManualTimers>();
  int calls = 0;
  {
    Waker waker(timers);
    waker.Bind([&] { ++calls; });
    waker.WakeFor(kReasonText);
  }
  timers->Advance(2'000 * kMs);
  EXPECT_EQ(calls, 1);
}

// A reusable barrier on a mutex and a condition variable (std::barrier's
// waiting is not dependable in the mingw build).
class Rendezvous {
 public:
  explicit Rendezvous(int parties) : parties_(parties) {}
  void arrive_and_wait() {
    std::unique_lock lock(mu_);
    const int64_t generation = generation_;
    if (++arrived_ == parties_) {
      arrived_ = 0;
      ++generation_;
      cv_.notify_all();
      return;
    }
    cv_.wait(lock, [&] { return generation_ != generation; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  const int parties_;
  int arrived_ = 0;
  int64_t generation_ = 0;
};

// Requests from many threads while redraws run: a request that lands while a
// redraw is held, or just as one takes the reasons, still reaches a redraw.
// Each thread owns one reason bit; in every round all threads ask at once and
// wait until a redraw carried their bit, and nobody asks again before all
// have been served, so a request that got lost leaves its thread waiting.
TEST(WakerConcurrencyTest, EveryRequestReachesARedraw) {
  constexpr int kThreads = 8;
  // As many rounds as fit in a few seconds (timers are coarse under Wine),
  // at least 50 and at most 2,000.
  constexpr int kMaxRounds = 2000;
  constexpr int kMinRounds = 50;
  const auto budget = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  Waker waker(Timers::System());
  waker.SetSpacing(20'000);  // 20 us: many requests meet a held redraw
  std::mutex mu;
  std::condition_variable cv;
  bool woken = false;
  std::array<int, kThreads> seen{};
  waker.Bind([&] {
    std::scoped_lock lock(mu);
    woken = true;
    cv.notify_all();
  });
  std::atomic<bool> done{false};
  std::thread ui([&] {
    std::unique_lock lock(mu);
    while (!done) {
      cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return woken || done.load(); });
      if (!woken) continue;
      woken = false;
      lock.unlock();
      Reason r = waker.Redrawing();
      lock.lock();
      for (int b = 0; b < kThreads; ++b)
        if (r & (Reason(1) << b)) ++seen[size_t(b)];
      cv.notify_all();
    }
  });
  std::atomic<int> stuck{0};
  Rendezvous start(kThreads), served(kThreads), decided(kThreads);
  bool going_on = true;  // written by thread 0 between two barriers
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kMaxRounds; ++round) {
        int before;
        {
          std::scoped_lock lock(mu);
          before = seen[size_t(t)];
        }
        start.arrive_and_wait();
        waker.WakeFor(Reason(1) << t);
        {
          std::unique_lock lock(mu);
          if (!cv.wait_for(lock, std::chrono::seconds(10),
                           [&] { return seen[size_t(t)] > before; })) {
            stuck.fetch_add(1);
            seen[size_t(t)] = before + 1;  // go on: count every loss
          }
        }
        // Thread 0 decides between two barriers, so that every thread
        // reads the same verdict.
        served.arrive_and_wait();
        if (t == 0) {
          going_on = round + 1 < kMinRounds || std::chrono::steady_clock::now() < budget;
        }
        decided.arrive_and_wait();
        if (!going_on) break;
      }
    });
  }
  for (auto& th : threads) th.join();
  done = true;
  cv.notify_all();
  ui.join();
  waker.Unbind();
  EXPECT_EQ(stuck.load(), 0);
}

}  // namespace
}  // namespace nodra::platform
