/*
 * Checks that a counter loses no updates made from several threads and that All lists counters in
 * creation order.
 */
#include "nodra/leaks/leaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace nodra::leaks {
namespace {

TEST(LeaksTest, CountersCountAcrossThreadsAndStayListedInOrder) {
  Counter* a = New("test widgets");
  Counter* b = New("test gadgets");
  EXPECT_EQ(a->Name(), "test widgets");
  EXPECT_EQ(a->Live(), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([a] {
      for (int i = 0; i < 1000; ++i) a->Acquire();
      for (int i = 0; i < 999; ++i) a->Release();
    });
  }
  for (auto& t : threads) t.join();
  // Each thread adds 1000 and takes away 999, so four threads leave 4.
  EXPECT_EQ(a->Live(), 4);
  auto all = All();
  // Searched for, since the process-wide list may hold other counters too.
  auto ia = std::find(all.begin(), all.end(), a);
  auto ib = std::find(all.begin(), all.end(), b);
  ASSERT_NE(ia, all.end());
  ASSERT_NE(ib, all.end());
  EXPECT_LT(ia, ib);
}

}  // namespace
}  // namespace nodra::leaks
