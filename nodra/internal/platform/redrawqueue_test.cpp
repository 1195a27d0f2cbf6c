#include "nodra/internal/platform/redrawqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace nodra::platform {
namespace {

TEST(RedrawQueueTest, RequestsWhileOneIsOutstandingAreFolded) {
  RedrawQueue q;
  int posts = 0;
  auto poster = [&] {
    ++posts;
    return true;
  };
  for (int i = 0; i < 10; ++i) q.post(poster);
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(q.word(), RedrawQueue::kRunning | RedrawQueue::kAgain);
  q.take();  // the redraw runs; a request made during it posts again
  q.post(poster);
  EXPECT_EQ(posts, 2);
}

TEST(RedrawQueueTest, AFailedHandOverIsDroppedUnlessAskedAgain) {
  RedrawQueue q;
  int calls = 0;
  q.post([&] {
    ++calls;
    return false;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(q.word(), 0u) << "a dropped request leaves the queue idle";
  // A request that comes while the hand-over fails makes the poster try once
  // more, and that try succeeds.
  calls = 0;
  q.post([&] {
    if (++calls == 1) {
      q.post([] {
        ADD_FAILURE() << "a second poster ran while one was running";
        return true;
      });
      return false;
    }
    return true;
  });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(q.word(), RedrawQueue::kRunning);
}

// Threads post against a model of the window: the poster counts outstanding
// messages (never two), the user-interface loop takes them. A request made
// after a take posts anew, so with hand-overs that always work the requests
// counted by the last take are all of them; and the queue never sticks in a
// running state with no message on its way.
TEST(RedrawQueueTest, StressAgainstAModel) {
  struct Case {
    const char* name;
    int fail_percent;
  };
  for (const Case& c : {Case{"hand-overs work", 0}, Case{"half of them fail", 50}}) {
    SCOPED_TRACE(c.name);
    constexpr int kThreads = 4, kRequests = 20'000;
    RedrawQueue q;
    std::atomic<int> outstanding{0};
    std::atomic<int64_t> requested{0};
    std::atomic<bool> twice{false};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 rng(uint32_t(t + 1));
        for (int i = 0; i < kRequests; ++i) {
          requested.fetch_add(1);
          q.post([&] {
            if (int(rng() % 100) < c.fail_percent) return false;
            if (outstanding.fetch_add(1) != 0) twice = true;
            return true;
          });
        }
        finished.fetch_add(1);
      });
    }
    int64_t covered = 0, redraws = 0;
    for (;;) {
      bool done = finished.load() == kThreads;
      if (outstanding.load() == 1) {
        outstanding.store(0);
        q.take();
        covered = requested.load();
        ++redraws;
      } else if (done) {
        break;
      }
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(twice.load()) << "two messages were outstanding at once";
    EXPECT_GT(redraws, 0);
    EXPECT_EQ(q.word(), 0u);
    if (c.fail_percent == 0) {
      EXPECT_EQ(covered, int64_t(kThreads) * kRequests);
    }
  }
}

}  // namespace
}  // namespace nodra::platform
