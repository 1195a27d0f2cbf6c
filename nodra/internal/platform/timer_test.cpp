#include "nodra/internal/platform/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace nodra::platform {
namespace {

TEST(ManualTimersTest, FiresInDeadlineOrderAtTheirTimes) {
  ManualTimers timers(1000);
  std::vector<std::pair<int, int64_t>> fired;
  auto a = timers.AfterFunc(300, [&] { fired.push_back({1, timers.Now()}); });
  auto b = timers.AfterFunc(100, [&] { fired.push_back({2, timers.Now()}); });
  auto c = timers.AfterFunc(100, [&] { fired.push_back({3, timers.Now()}); });
  auto now = timers.AfterFunc(-5, [&] { fired.push_back({4, timers.Now()}); });
  timers.Advance(99);
  ASSERT_EQ(fired.size(), 1u);  // the negative delay fires at once
  EXPECT_EQ(fired[0], (std::pair<int, int64_t>{4, 1000}));
  timers.Advance(250);
  EXPECT_EQ(fired,
            (std::vector<std::pair<int, int64_t>>{{4, 1000}, {2, 1100}, {3, 1100}, {1, 1300}}));
  EXPECT_EQ(timers.Now(), 1349);
  EXPECT_EQ(timers.Pending(), 0);
}

TEST(ManualTimersTest, StopAndReset) {
  ManualTimers timers;
  int runs = 0;
  auto t = timers.AfterFunc(100, [&] { ++runs; });
  EXPECT_TRUE(t->Stop());
  EXPECT_FALSE(t->Stop());
  timers.Advance(200);
  EXPECT_EQ(runs, 0);

  EXPECT_FALSE(t->Reset(50));  // re-armed after a stop
  EXPECT_TRUE(t->Reset(100));  // replaces the pending firing
  timers.Advance(60);
  EXPECT_EQ(runs, 0);
  timers.Advance(40);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(t->Stop());  // fired
  EXPECT_FALSE(t->Reset(10));
  timers.Advance(10);
  EXPECT_EQ(runs, 2);
}

TEST(ManualTimersTest, CallbackMayRearmItself) {
  ManualTimers timers;
  std::vector<int64_t> at;
  std::shared_ptr<Timer> t;
  t = timers.AfterFunc(10, [&] {
    at.push_back(timers.Now());
    if (at.size() < 3) t->Reset(10);
  });
  timers.Advance(100);
  EXPECT_EQ(at, (std::vector<int64_t>{10, 20, 30}));
}

constexpr int64_t kHour = 3'600'000'000'000;

// The wall clock moves with Advance and on its own with StepWall; a step
// moves neither the monotonic clock nor any timer.
TEST(ManualTimersTest, WallClockStepsApartFromTheMonotonicClock) {
  ManualTimers timers(1000, 5000);
  EXPECT_EQ(timers.WallNow(), 5000);
  std::vector<std::pair<int64_t, int64_t>> fired;  // (Now, WallNow) in the callback
  auto t = timers.AfterFunc(100, [&] { fired.push_back({timers.Now(), timers.WallNow()}); });

  struct Step {
    const char* name;
    int64_t wall_step;  // StepWall first
    int64_t advance;    // then Advance
    int64_t now, wall;  // the clocks afterwards
    size_t fired;       // firings so far
  };
  const Step steps[] = {
      {"three hours forward", 3 * kHour, 0, 1000, 5000 + 3 * kHour, 0},
      {"time passes", 0, 60, 1060, 5060 + 3 * kHour, 0},
      {"five hours back", -5 * kHour, 0, 1060, 5060 - 2 * kHour, 0},
      {"the timer's deadline, by the monotonic clock", 0, 40, 1100, 5100 - 2 * kHour, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    timers.StepWall(s.wall_step);
    timers.Advance(s.advance);
    EXPECT_EQ(timers.Now(), s.now);
    EXPECT_EQ(timers.WallNow(), s.wall);
    EXPECT_EQ(fired.size(), s.fired);
  }
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0], (std::pair<int64_t, int64_t>{1100, 5100 - 2 * kHour}));
  EXPECT_EQ(timers.Pending(), 0);
  // One read in the callback, one per step and the first.
  EXPECT_EQ(timers.WallReads(), 1 + 4 + 1);
}

TEST(SystemTimersTest, WallClockIsTheSystemClock) {
  auto unix_ns = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const int64_t reads = Timers::System()->WallReads();
  int64_t before = unix_ns();
  int64_t wall = Timers::System()->WallNow();
  int64_t after = unix_ns();
  EXPECT_LE(before, wall);
  EXPECT_LE(wall, after);
  EXPECT_EQ(Timers::System()->WallReads(), reads + 1);
}

TEST(SystemTimersTest, FiresOffTheCallingThread) {
  auto timers = Timers::System();
  std::mutex mu;
  std::condition_variable cv;
  bool fired = false;
  std::thread::id on;
  int64_t start = timers->Now();
  auto t = timers->AfterFunc(1'000'000, [&] {
    std::scoped_lock lock(mu);
    fired = true;
    on = std::this_thread::get_id();
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return fired; }));
  EXPECT_NE(on, std::this_thread::get_id());
  EXPECT_GE(timers->Now() - start, 1'000'000);
  EXPECT_FALSE(t->Stop());
}

// The service's thread is told of a timer only when it sleeps past the
// timer's deadline: a timer armed before the one the thread sleeps for, or
// one reset to an earlier time, still fires in its time; one armed behind it
// fires after it.
TEST(SystemTimersTest, TimersArmedWhileTheThreadSleepsFireInTheirTime) {
  using std::chrono::milliseconds;
  constexpr int64_t kMs = 1'000'000;
  struct Case {
    const char* name;
    int64_t sleeping;  // the timer the thread sleeps for, armed first
    int64_t armed;     // armed next (or reset to, with reset)
    bool reset;
  };
  const Case cases[] = {
      {"an earlier timer", 20'000 * kMs, 5 * kMs, false},
      {"a timer reset to an earlier time", 20'000 * kMs, 5 * kMs, true},
      {"a later timer", 20 * kMs, 40 * kMs, false},
      {"a timer reset to a later time", 20 * kMs, 40 * kMs, true},
  };
  auto timers = Timers::System();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mu;
    std::condition_variable cv;
    std::vector<int> order;
    auto note = [&](int which) {
      std::scoped_lock lock(mu);
      order.push_back(which);
      cv.notify_all();
    };
    auto first = timers->AfterFunc(c.sleeping, [&] { note(1); });
    // The thread goes to sleep for `first` (or an earlier timer of another
    // test) before the second is armed.
    std::this_thread::sleep_for(milliseconds(2));
    const int64_t start = timers->Now();
    std::shared_ptr<Timer> second;
    if (c.reset) {
      second = timers->AfterFunc(60'000 * kMs, [&] { note(2); });
      std::this_thread::sleep_for(milliseconds(2));
      second->Reset(c.armed);
    } else {
      second = timers->AfterFunc(c.armed, [&] { note(2); });
    }
    const size_t want = c.sleeping < c.armed ? 2 : 1;
    {
      std::unique_lock lock(mu);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return order.size() >= want; }));
      EXPECT_EQ(order.back(), 2);
      if (want == 2) EXPECT_EQ(order.front(), 1);
    }
    EXPECT_GE(timers->Now() - start, c.armed);
    first->Stop();
    second->Stop();
  }
}

TEST(SystemTimersTest, StoppedTimerNeverRuns) {
  auto timers = Timers::System();
  // Callbacks run one at a time, so a callback that waits on the test holds
  // the timer thread: the 2 ms timer cannot fire before Stop, however late
  // the test thread is scheduled.
  std::mutex mu;
  std::condition_variable cv;
  bool holding = false, release = false, done = false;
  auto hold = timers->AfterFunc(0, [&] {
    std::unique_lock lock(mu);
    holding = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  // Whatever fails below, the held thread is let go before the test's state goes.
  struct Release {
    std::mutex& mu;
    std::condition_variable& cv;
    bool& release;
    ~Release() {
      std::scoped_lock lock(mu);
      release = true;
      cv.notify_all();
    }
  } let_go{mu, cv, release};
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return holding; }));
  }
  std::atomic<int> runs{0};
  auto stopped = timers->AfterFunc(2'000'000, [&] { runs.fetch_add(100); });
  EXPECT_TRUE(stopped->Stop());
  // A later timer fires after the stopped one's deadline.
  auto later = timers->AfterFunc(4'000'000, [&] {
    std::scoped_lock lock(mu);
    done = true;
    cv.notify_all();
  });
  {
    std::scoped_lock lock(mu);
    release = true;
    cv.notify_all();
  }
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; }));
  EXPECT_EQ(runs.load(), 0);
}

}  // namespace
}  // namespace nodra::platform
