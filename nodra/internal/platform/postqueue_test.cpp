#include "nodra/internal/platform/postqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace nodra::platform {
namespace {

// A queue whose wake only counts (or fails while `fail` is set); the test
// plays the user-interface thread and calls Drain itself.
struct CountingWake {
  std::atomic<int> wakes{0};
  std::atomic<bool> fail{false};
  PostQueue queue{[this] {
    wakes.fetch_add(1);
    return !fail.load();
  }};
};

TEST(PostQueueTest, ManyThreadsBeforeTheDrainSendOneWakeAndKeepEachThreadsOrder) {
  constexpr int kThreads = 8, kPosts = 10'000;
  CountingWake w;
  // Each callback appends its (thread, index) pair; only the draining thread
  // runs them, so the vector needs no lock.
  std::vector<std::pair<int, int>> ran;
  ran.reserve(kThreads * kPosts);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) w.queue.Post([&ran, t, i] { ran.emplace_back(t, i); });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(w.wakes.load(), 1);
  EXPECT_TRUE(w.queue.WakePending());
  w.queue.Drain();
  EXPECT_FALSE(w.queue.WakePending());
  ASSERT_EQ(ran.size(), size_t(kThreads) * kPosts);
  std::vector<int> next(kThreads, 0);
  for (auto [t, i] : ran) {
    ASSERT_EQ(i, next[t]) << "thread " << t << " ran out of order";
    ++next[t];
  }
}

TEST(PostQueueTest, ARepostRunsAfterEverythingAlreadyQueued) {
  CountingWake w;
  std::vector<int> ran;
  w.queue.Post([&] {
    ran.push_back(1);
    w.queue.Post([&] { ran.push_back(4); });
  });
  w.queue.Post([&] { ran.push_back(2); });
  w.queue.Post([&] { ran.push_back(3); });
  w.queue.Drain();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
  // The repost found the flag cleared by the drain and woke again; a drain
  // that then finds nothing does nothing.
  EXPECT_EQ(w.wakes.load(), 2);
  w.queue.Drain();
  EXPECT_EQ(ran.size(), 4u);
}

TEST(PostQueueTest, AFailedWakeIsRetriedByTheNextPostAndKeepsTheCallback) {
  CountingWake w;
  int ran = 0;
  w.fail = true;
  w.queue.Post([&] { ++ran; });
  EXPECT_FALSE(w.queue.WakePending());
  w.fail = false;
  w.queue.Post([&] { ++ran; });
  EXPECT_EQ(w.wakes.load(), 2);
  w.queue.Post(nullptr);  // ignored: no callback, no wake
  EXPECT_EQ(w.wakes.load(), 2);
  w.queue.Drain();
  EXPECT_EQ(ran, 2);
}

TEST(PostQueueTest, ANestedDrainKeepsThePostingOrder) {
  CountingWake w;
  std::vector<int> ran;
  // The first callback runs a nested loop, as a modal dialog would.
  w.queue.Post([&] {
    ran.push_back(1);
    w.queue.Drain();
  });
  w.queue.Post([&] { ran.push_back(2); });
  w.queue.Post([&] { ran.push_back(3); });
  w.queue.Drain();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace nodra::platform
