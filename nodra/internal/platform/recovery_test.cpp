/*
 * Checks the loss rules against a table of worked cases, then against a separate queue model over
 * random times, and the trim delay around its threshold. In both loss tests one DeviceRecovery
 * lives through a whole sequence of calls, because each answer depends on the losses it still
 * holds.
 */
#include "nodra/internal/platform/recovery.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace nodra::platform {
namespace {

TEST(DeviceRecoveryTest, StepsDownToSoftwareThenGivesUpWithinThirtySeconds) {
  struct Case {
    const char* name;
    std::vector<int64_t> losses;  // seconds
    std::vector<RecoveryAction> want;
  };
  using enum RecoveryAction;
  // In the 31 s case the loss at 0 has expired, so 10 and 20 remain and the new one makes three:
  // software again, not GiveUp.
  const Case cases[] = {
      {"three in a row", {0, 10, 20}, {Rebuild, Rebuild, RebuildSoftware}},
      {"a fourth at 25 s gives up", {0, 10, 20, 25}, {Rebuild, Rebuild, RebuildSoftware, GiveUp}},
      {"a fourth at 31 s: the first expired", {0, 10, 20, 31},
       {Rebuild, Rebuild, RebuildSoftware, RebuildSoftware}},
      {"exactly 30 s apart no longer counts", {0, 30, 60}, {Rebuild, Rebuild, Rebuild}},
      {"giving up stays given up while losses keep coming", {0, 1, 2, 3, 4, 5},
       {Rebuild, Rebuild, RebuildSoftware, GiveUp, GiveUp, GiveUp}},
      {"a quiet half minute starts over", {0, 1, 2, 3, 40}, {Rebuild, Rebuild, RebuildSoftware, GiveUp, Rebuild}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceRecovery r;
    for (size_t i = 0; i < c.losses.size(); ++i) {
      EXPECT_EQ(r.Next(c.losses[i] * 1000), c.want[i]) << "loss " << i;
    }
  }
}

// A model that keeps every recorded loss in a queue and counts those of the
// last 30 seconds; the record holds at most four.
TEST(DeviceRecoveryTest, MatchesAModelOnRandomLossTimes) {
  std::mt19937_64 rng(76);
  // Gaps average 10 s, so the window tends to hold about three losses, close to where the answer
  // changes; a gap of 0 gives equal times.
  std::uniform_int_distribution<int64_t> gap(0, 20'000);
  for (int round = 0; round < 200; ++round) {
    DeviceRecovery r;
    std::deque<int64_t> model;
    int64_t now = 0;
    for (int step = 0; step < 30; ++step) {
      now += gap(rng);
      while (!model.empty() && now - model.front() >= 30'000) model.pop_front();
      // The model has the record's cap: with four unexpired losses the new time is left out, not
      // swapped for the oldest.
      if (model.size() < 4) model.push_back(now);
      const RecoveryAction want = model.size() < 3    ? RecoveryAction::Rebuild
                                  : model.size() == 3 ? RecoveryAction::RebuildSoftware
                                                      : RecoveryAction::GiveUp;
      ASSERT_EQ(r.Next(now), want) << "round " << round << " step " << step;
      ASSERT_EQ(r.count, static_cast<int>(model.size()));
      for (int i = 0; i < r.count; ++i) ASSERT_EQ(r.losses[i], model[i]);
    }
  }
}

TEST(TrimTimerTest, TrimsAfterTwoSecondsElseArmsForTheRest) {
  const struct {
    int64_t elapsed;
    int64_t want;
  } cases[] = {{1500, 501}, {0, 2001}, {1999, 2}, {2000, 0}, {2001, 0}, {60'000, 0}};
  // For 1500 the delay is 2000 - 1500 + 1 = 501.
  for (const auto& c : cases) EXPECT_EQ(TrimRearmMillis(c.elapsed), c.want) << c.elapsed;
}

}  // namespace
}  // namespace nodra::platform
