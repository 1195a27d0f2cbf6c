#include "nodra/app/frametimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "nodra/app/config.h"
#include "nodra/app/invalidator.h"
#include "nodra/app/window_testutil.h"
#include "nodra/internal/platform/headless.h"

namespace nodra::app {
namespace {

using platform::kFrameFloor;
using platform::kSetupSpacing;

// A frame timer on a manual clock that records when it woke the window.
struct TimerRig {
  std::shared_ptr<platform::ManualTimers> timers = std::make_shared<platform::ManualTimers>(0);
  std::vector<int64_t> wakes;
  std::shared_ptr<FrameTimer> timer =
      std::make_shared<FrameTimer>(timers, [this] { wakes.push_back(timers->Now()); });
};

TEST(FrameTimerTest, PacingCases) {
  struct Case {
    const char* name;
    int64_t interval;
    // Requests (delay) made while the frame that starts at 0 is painting;
    // presentation after `present_at` (negative: never presented).
    std::vector<int64_t> delays;
    int64_t present_at;
    int64_t want;  // when the wake comes
  };
  const Case cases[] = {
      {"painting, interval 0: armed from presentation", 0, {10 * kMs}, 3 * kMs, 10 * kMs},
      {"presented after the delay passed: the floor from presentation",
       0,
       {5 * kMs},
       8 * kMs,
       8 * kMs + kFrameFloor},
      {"presented at the frame's start: the delay unchanged", 0, {10 * kMs}, 0, 10 * kMs},
      {"two requests while painting keep the shorter", 0, {20 * kMs, 5 * kMs}, 0, 5 * kMs},
      {"interval 0, delay 0: floor after the start", 0, {0}, 0, kFrameFloor},
      {"set-up interval, delay 0", kSetupSpacing, {0}, -1, kSetupSpacing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimerRig r;
    r.timer->setInterval(c.interval);
    r.timer->redrawing();
    for (int64_t d : c.delays) r.timer->request(d, platform::kReasonMenu);
    if (c.present_at >= 0) {
      r.timers->Advance(c.present_at);
      r.timer->presented();
    }
    r.timers->Advance(c.want - r.timers->Now() - 1);
    EXPECT_TRUE(r.wakes.empty());
    r.timers->Advance(100 * kMs);
    ASSERT_EQ(r.wakes.size(), 1u);
    EXPECT_EQ(r.wakes[0], c.want);
  }
}

TEST(FrameTimerTest, PulledInButNeverPushedBack) {
  TimerRig r;
  r.timer->setInterval(0);
  r.timer->request(8 * kMs, 0);
  r.timer->request(5 * kMs, 0);
  r.timer->request(20 * kMs, 0);
  r.timers->Advance(100 * kMs);
  EXPECT_EQ(r.wakes, std::vector<int64_t>{5 * kMs});
}

TEST(FrameTimerTest, StopSilencesAFiringTimer) {
  TimerRig r;
  r.timer->request(10 * kMs, 0);
  r.timer->stop();
  r.timer->request(10 * kMs, 0);
  r.timers->Advance(100 * kMs);
  EXPECT_TRUE(r.wakes.empty());
}

constexpr int64_t kHour = 3'600'000'000'000;

// A window's pacing loop on a manual clock, as the backend and the painter
// drive it: the frame timer wakes the Waker; each wake starts a redraw at the
// end of the millisecond it came in (Redrawing, the timer's frame start) and
// the frame is presented a millisecond later. The painter asks for its next
// frame while painting, or (`after_present`) once the frame is shown, as an
// input event or a caret blink outside a frame does. Before every
// millisecond's work the wall clock is stepped by the next of `steps`.
struct PacedWindow {
  std::shared_ptr<platform::ManualTimers> timers =
      std::make_shared<platform::ManualTimers>(0, 1'800'000'000 * int64_t{1'000'000'000});
  std::shared_ptr<platform::Waker> waker = std::make_shared<platform::Waker>(timers);
  std::shared_ptr<FrameTimer> timer =
      std::make_shared<FrameTimer>(timers, [w = waker] { w->Wake(); });
  bool woken = false;
  std::vector<int64_t> redraws;  // monotonic start of every redraw
  int64_t shift = 0;             // the wall clock steps made, summed

  void Run(int64_t interval, int64_t delay, bool after_present, int64_t duration,
           const std::vector<int64_t>& steps) {
    waker->Bind([this] { woken = true; });
    waker->SetSpacing(std::max(interval, kFrameFloor));
    timer->setInterval(interval);
    timer->request(0, kReasonAnimation);
    bool presenting = false;
    for (size_t i = 0; timers->Now() < duration; ++i) {
      timers->Advance(kMs);
      if (!steps.empty()) {
        timers->StepWall(steps[i % steps.size()]);
        shift += steps[i % steps.size()];
      }
      if (std::exchange(presenting, false)) {
        timer->presented();
        if (after_present) timer->request(delay, kReasonAnimation);
      }
      if (!std::exchange(woken, false)) continue;
      redraws.push_back(timers->Now());
      waker->Redrawing();
      timer->redrawing();
      if (!after_present) timer->request(delay, kReasonAnimation);
      presenting = true;
    }
  }
};

// The wall clock stepped by hours, forwards and back, while frames and caret
// blinks are paced: the redraws come at the same monotonic times as on a
// clock that never steps, each at least one pace after the last and none
// late, and nothing on the way reads the wall clock.
TEST(FrameTimerTest, WallClockStepsChangeNoPace) {
  struct Case {
    const char* name;
    int64_t interval;    // as the backend set it
    int64_t delay;       // what the painter asks for
    bool after_present;  // asked once the frame is shown, else while painting
    int64_t duration;
    int64_t pace;  // the least gap between redraw starts
  };
  const Case cases[] = {
      // Paced from the presentation: a frame start, a millisecond to show it,
      // then the floor.
      {"animation at the floor", 0, 0, false, 200 * kMs, kMs + kFrameFloor},
      {"caret blink while painting", 0, 530 * kMs, false, 3'000 * kMs, 530 * kMs},
      // Paced from the frame start.
      {"animation at the set-up pace", kSetupSpacing, 0, true, 200 * kMs, kSetupSpacing},
      {"caret blink between frames", 0, 530 * kMs, true, 3'000 * kMs, 530 * kMs},
  };
  const std::vector<int64_t> steps = {3 * kHour, -5 * kHour, 24 * kHour, -kHour / 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacedWindow steady, stepped;
    steady.Run(c.interval, c.delay, c.after_present, c.duration, {});
    stepped.Run(c.interval, c.delay, c.after_present, c.duration, steps);
    EXPECT_EQ(stepped.timers->WallNow() - steady.timers->WallNow(), stepped.shift);
    EXPECT_EQ(stepped.redraws, steady.redraws);
    ASSERT_GE(stepped.redraws.size(), 4u);
    for (size_t i = 1; i < stepped.redraws.size(); ++i) {
      int64_t gap = stepped.redraws[i] - stepped.redraws[i - 1];
      EXPECT_GE(gap, c.pace) << "burst at " << stepped.redraws[i];
      EXPECT_LE(gap, c.pace + kMs) << "stall at " << stepped.redraws[i];
    }
    EXPECT_EQ(stepped.timers->WallReads(), 1);  // the check above, nothing else
    EXPECT_EQ(steady.timers->WallReads(), 1);
  }
}

// The whole frame path of a painting window (the painter's frame requests,
// the frame timer, the Waker, invalidations, presentation, text redraws,
// hiding and showing) on the headless backend, with the wall clock stepped
// by hours while it animates.
class FramePathClockTest : public HeadlessWindowTest {
 protected:
  // Opens an animating window, runs it for 200 ms with an invalidation every
  // 3 ms (and the wall clock stepped every millisecond) and closes it; the
  // redraw starts relative to the opening.
  std::vector<int64_t> Animate(bool step_wall) {
    Config c;
    c.Paint = [](gfx::Canvas& canvas, gfx::Size) { canvas.RequestFrame(); };
    auto inv = std::make_shared<Invalidator>(std::make_shared<platform::Waker>(timers_));
    c.Invalidator = inv;
    OpenWindow(c);
    std::vector<int64_t> redraws;
    if (!window_) return redraws;
    Handlers().SetFrameInterval(0);  // the backend, once the window is ready
    const int64_t start = timers_->Now();
    const int64_t steps[] = {3 * kHour, -5 * kHour, 24 * kHour, -kHour / 2};
    bool presenting = false;
    for (int i = 1; i <= 200; ++i) {
      timers_->Advance(kMs);
      if (step_wall) timers_->StepWall(steps[i % 4]);
      // Shown a millisecond after it started.
      if (std::exchange(presenting, false)) Handlers().FramePresented();
      if (i % 3 == 0) inv->Invalidate();
      const int before = window_->Redraws();
      driver_.backend().RunUntilIdle();
      if (window_->Redraws() > before) {
        redraws.push_back(timers_->Now() - start);
        presenting = true;
      }
    }
    Close();
    return redraws;
  }
};

TEST_F(FramePathClockTest, WallClockStepsChangeNoPaceAndAreNeverRead) {
  // The painter's animation clock runs on the process-wide service.
  const int64_t system_reads = platform::Timers::System()->WallReads();
  const std::vector<int64_t> steady = Animate(false);
  const std::vector<int64_t> stepped = Animate(true);
  EXPECT_EQ(stepped, steady);
  ASSERT_GE(stepped.size(), 30u);  // about one frame per 6 ms
  for (size_t i = 1; i < stepped.size(); ++i) {
    const int64_t gap = stepped[i] - stepped[i - 1];
    // The invalidations come at the Waker's spacing from the frame start,
    // the animation at the floor from the presentation.
    EXPECT_GE(gap, kFrameFloor) << "burst at " << stepped[i];
    EXPECT_LE(gap, 2 * kMs + kFrameFloor) << "stall at " << stepped[i];
  }

  // Text redraws, hiding and showing, posted work and an idle spell.
  Config c;
  c.Paint = [](gfx::Canvas&, gfx::Size) {};
  auto inv = std::make_shared<Invalidator>(std::make_shared<platform::Waker>(timers_));
  c.Invalidator = inv;
  attachPosts(c);  // as the application's OpenWindow does
  OpenWindow(c);
  ASSERT_TRUE(window_);
  Handlers().SetFrameInterval(0);
  ASSERT_TRUE(Handlers().OnTextRedraw().has_value());
  window_->Hide();
  inv->Invalidate();
  EXPECT_TRUE(RedrawsBy(1));
  window_->Show();
  timers_->StepWall(-3 * kHour);
  EXPECT_TRUE(RedrawsBy(1));  // the catch-up wake
  bool ran = false;
  ASSERT_TRUE(inv->Post([&] { ran = true; }));
  timers_->StepWall(5 * kHour);
  EXPECT_TRUE(RedrawsBy(1));
  EXPECT_TRUE(ran);
  timers_->Advance(2'000 * kMs);
  driver_.backend().RunUntilIdle();

  EXPECT_EQ(timers_->WallReads(), 0) << "the frame path read the wall clock";
  EXPECT_EQ(platform::Timers::System()->WallReads(), system_reads)
      << "the frame path read the wall clock";
}

TEST(FrameTimerTest, AnimationClockIsMonotonic) {
  auto timers = std::make_shared<platform::ManualTimers>(5'000 * kMs);
  auto clock = monotonicClock(timers);
  EXPECT_EQ(clock(), 0);
  timers->Advance(16 * kMs);
  EXPECT_EQ(clock(), 16 * kMs);
}

TEST(VisibilityGateTest, OneCatchUpWakeWhenShown) {
  auto timers = std::make_shared<platform::ManualTimers>();
  auto waker = std::make_shared<platform::Waker>(timers);
  waker->SetSpacing(0);
  int wakes = 0;
  waker->Bind([&] { ++wakes; });
  VisibilityGate gate(waker);

  gate.changed(false);
  EXPECT_TRUE(gate.skipPaint());
  gate.changed(true);
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(waker->Redrawing(), platform::kReasonVisibility);
  EXPECT_FALSE(gate.skipPaint());

  // Shown without having missed a paint: nothing.
  gate.changed(false);
  gate.changed(true);
  EXPECT_EQ(wakes, 1);
}

// ---- Invalidator ----

struct QueueRig {
  std::shared_ptr<platform::ManualTimers> timers = std::make_shared<platform::ManualTimers>();
  std::shared_ptr<Invalidator> inv =
      std::make_shared<Invalidator>(std::make_shared<platform::Waker>(timers));
};

TEST(InvalidatorTest, RefusesMissingClosedAndFull) {
  QueueRig r;
  EXPECT_FALSE(r.inv->Post([] {}));  // closed until attached
  r.inv->open();
  EXPECT_FALSE(r.inv->Post(nullptr));
  int ran = 0;
  for (size_t i = 0; i < Invalidator::kMaxPending; ++i) ASSERT_TRUE(r.inv->Post([&] { ++ran; }));
  EXPECT_FALSE(r.inv->Post([&] { ++ran; }));  // the 257th
  EXPECT_TRUE(r.inv->runPosted());
  EXPECT_EQ(ran, 256);
  EXPECT_TRUE(r.inv->Post([&] { ++ran; }));
  r.inv->closePosts();
  EXPECT_FALSE(r.inv->Post([&] { ++ran; }));
  EXPECT_FALSE(r.inv->runPosted());
  EXPECT_EQ(ran, 256);
  r.inv->open();  // closed for good
  EXPECT_FALSE(r.inv->Post([] {}));
}

TEST(InvalidatorTest, BatchStopsWhereTheQueueClosed) {
  QueueRig r;
  r.inv->open();
  std::vector<int> ran;
  r.inv->Post([&] { ran.push_back(1); });
  r.inv->Post([&] {
    ran.push_back(2);
    r.inv->closePosts();
  });
  r.inv->Post([&] { ran.push_back(3); });
  EXPECT_FALSE(r.inv->runPosted());
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(InvalidatorTest, PostBeforeBindIsWoken) {
  QueueRig r;
  Config c;
  c.Invalidator = r.inv;
  attachPosts(c);
  ASSERT_TRUE(r.inv->Post([] {}));
  int wakes = 0;
  r.inv->Waker()->Bind([&] { ++wakes; });
  EXPECT_EQ(wakes, 1);
}

// Eight threads post and invalidate against a headless window for a while;
// every accepted function runs once, on the window's thread, in per-thread
// order, and wakes never pile up between redraws.
TEST(InvalidatorTest, ManyThreadsAgainstAHeadlessWindow) {
  platform::HeadlessApplication app;
  auto inv = std::make_shared<Invalidator>();
  inv->open();
  auto waker = inv->Waker();
  std::atomic<int> wakesSinceRedraw{0};
  std::atomic<bool> doubled{false};
  platform::Config c;
  c.Waker = waker;
  std::thread::id ui = std::this_thread::get_id();
  std::atomic<bool> offThread{false};
  c.OnRedraw = [&]() -> support::Result<platform::Frame> {
    // The count restarts before the waker may wake again: a wake between
    // Redrawing and a later reset would be counted against the old redraw.
    wakesSinceRedraw.store(0);
    waker->Redrawing();
    if (std::this_thread::get_id() != ui) offThread.store(true);
    inv->runPosted();
    return platform::Frame{};
  };
  auto window = app.OpenWindow(c);
  ASSERT_TRUE(window.has_value());
  // Stand in for the backend's wake function to count its calls: it posts
  // the redraw to the headless loop, as the backend's does. A second call
  // before the redraw started is a fault unless it is a retry (250 ms on).
  std::atomic<int64_t> lastWake{0};
  waker->Bind([&] {
    int64_t now = waker->Now();
    if (wakesSinceRedraw.fetch_add(1) >= 1 && now - lastWake.load() < platform::kWakeRetryPeriod)
      doubled.store(true);
    lastWake.store(now);
    app.Post([&] { (void)c.OnRedraw(); });
  });
  constexpr int kThreads = 8;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<int> accepted(kThreads, 0);
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      int n = 0;
      while (std::chrono::steady_clock::now() < end) {
        inv->Invalidate();
        if (inv->Post([&seen, t, n] { seen[t].push_back(n); })) {
          ++accepted[t];
          ++n;
        }
      }
    });
  }
  std::thread joiner([&] {
    for (auto& th : threads) th.join();
    done.store(true);
    app.Post([] {});
  });
  while (!done.load()) {
    app.RunUntilIdle();
    std::this_thread::yield();
  }
  joiner.join();
  // Drain what is left: one more wake after the spacing.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto total = [&] {
    size_t s = 0;
    for (auto& v : seen) s += v.size();
    return s;
  };
  size_t want = 0;
  for (int a : accepted) want += a;
  while (total() < want && std::chrono::steady_clock::now() < deadline) {
    inv->Invalidate();
    app.RunUntilIdle();
    std::this_thread::yield();
  }
  EXPECT_FALSE(offThread.load());
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(static_cast<int>(seen[t].size()), accepted[t]);
    for (int i = 0; i < accepted[t]; ++i) ASSERT_EQ(seen[t][i], i);
  }
  EXPECT_FALSE(doubled.load());
  app.Quit();
  app.RunUntilIdle();
}

}  // namespace
}  // namespace nodra::app
