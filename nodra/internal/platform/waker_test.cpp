#include "nodra/internal/platform/waker.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace nodra::platform
