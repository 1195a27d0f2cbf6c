/*
 * Drives Channel and Signal from real threads and checks value order, waiting on a full channel,
 * closing, stop tokens, timeouts and merged notifications. The threads are std::jthread, so
 * leaving a scope joins them, and several tests use that to order their phases. Objects shared
 * with a thread are declared before it and so outlive it. Progress made by another thread is
 * mostly observed by polling an atomic through Eventually.
 */
#include "support/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace support {
namespace {

using namespace std::chrono_literals;

// Generous bound for conditions that hold almost at once; never a fixed sleep.
constexpr auto kBound = 10s;

// Polls pred, yielding between tries, and returns false once kBound has passed, so a missing
// wake-up shows as a failed assertion at the call.
template <class Pred>
bool Eventually(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(Channel, FifoAndCloseDrainsThenReportsClosed) {
  Channel<std::unique_ptr<int>> ch;  // move-only values
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ch.Send(std::make_unique<int>(i)));
  EXPECT_EQ(ch.Size(), 3u);
  ch.Close();
  ch.Close();
  EXPECT_TRUE(ch.Closed());
  EXPECT_FALSE(ch.Send(std::make_unique<int>(9)));
  EXPECT_FALSE(ch.TrySend(std::make_unique<int>(9)));
  // The queued values leave through three different receive calls. The first * unwraps the
  // optional, the second the unique_ptr.
  EXPECT_EQ(**ch.Receive(), 0);
  EXPECT_EQ(**ch.TryReceive(), 1);
  EXPECT_EQ(**ch.ReceiveFor(1ms), 2);
  EXPECT_FALSE(ch.Receive().has_value());
  EXPECT_FALSE(ch.TryReceive().has_value());
  EXPECT_FALSE(ch.ReceiveFor(1h).has_value());  // closed: returns at once
}

TEST(Channel, ManyProducersManyConsumers) {
  constexpr int kProducers = 4, kConsumers = 4, kEach = 1000;
  for (size_t capacity : {size_t{0}, size_t{1}, size_t{16}}) {
    Channel<int> ch(capacity);
    // One output vector per consumer, sized before the threads start, so they need no lock and the
    // captured references stay valid.
    std::vector<std::vector<int>> got(kConsumers);
    {
      std::vector<std::jthread> consumers;
      for (int c = 0; c < kConsumers; ++c) {
        consumers.emplace_back([&ch, &out = got[c]] {
          while (std::optional<int> v = ch.Receive()) out.push_back(*v);
        });
      }
      {
        // The end of this inner scope joins the producers, so Close runs after the last Send; an
        // earlier Close would make some sends return false.
        std::vector<std::jthread> producers;
        for (int p = 0; p < kProducers; ++p) {
          producers.emplace_back([&ch, p] {
            // The value encodes its sender: producer 2 sends 2005 for i = 5, and 2005 / 1000 gives
            // 2 back in the check below.
            for (int i = 0; i < kEach; ++i) ASSERT_TRUE(ch.Send(p * kEach + i));
          });
        }
      }
      // Receive hands out what is still queued and then an empty optional, which ends the consumer
      // loops. The outer scope joins the consumers before got is read.
      ch.Close();
    }
    std::set<int> all;
    for (const auto& out : got) {
      // One consumer sees each producer's values in the order they were sent.
      std::vector<int> last(kProducers, -1);
      for (int v : out) {
        EXPECT_GT(v, last[v / kEach]);
        last[v / kEach] = v;
        all.insert(v);
      }
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(kProducers * kEach)) << "capacity " << capacity;
  }
}

TEST(Channel, BoundedSendWaitsForRoom) {
  Channel<int> ch(2);
  EXPECT_EQ(ch.Capacity(), 2u);
  ASSERT_TRUE(ch.TrySend(1));
  ASSERT_TRUE(ch.TrySend(2));
  EXPECT_FALSE(ch.TrySend(3));

  std::atomic<bool> sent{false};
  std::jthread sender([&] {
    EXPECT_TRUE(ch.Send(3));
    sent = true;
  });
  // Holds whether or not the sender has reached Send yet, as there is no room until the Receive
  // below.
  EXPECT_FALSE(sent.load());  // full; may only become true after a receive
  EXPECT_EQ(ch.Size(), 2u);
  EXPECT_EQ(*ch.Receive(), 1);
  ASSERT_TRUE(Eventually([&] { return sent.load(); }));
  EXPECT_EQ(*ch.Receive(), 2);
  EXPECT_EQ(*ch.Receive(), 3);
}

TEST(Channel, CloseReleasesBlockedSender) {
  Channel<int> ch(1);
  ASSERT_TRUE(ch.Send(1));
  std::atomic<int> result{-1};
  std::jthread sender([&] { result = ch.Send(2) ? 1 : 0; });
  // May run before or after the sender starts waiting; Send must return false either way.
  ch.Close();
  ASSERT_TRUE(Eventually([&] { return result.load() != -1; }));
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(*ch.Receive(), 1);
  EXPECT_FALSE(ch.Receive().has_value());
}

TEST(Channel, StopTokenEndsWaits) {
  Channel<int> ch(1);
  ASSERT_TRUE(ch.Send(0));
  std::atomic<int> done{0};
  std::stop_source stop;
  {
    Channel<int> empty;
    // The receiver is stopped through its jthread's own token, the sender through a separate
    // stop_source. ch already holds its one value, so the sender cannot end by queuing.
    std::jthread receiver([&](std::stop_token st) {
      EXPECT_FALSE(empty.Receive(st).has_value());
      // The token is already stopped here, so this must return long before the one-hour deadline.
      EXPECT_FALSE(empty.ReceiveUntil(std::chrono::steady_clock::now() + 1h, st).has_value());
      ++done;
    });
    std::jthread sender([&] {
      EXPECT_FALSE(ch.Send(1, stop.get_token()));
      ++done;
    });
    receiver.request_stop();
    stop.request_stop();
    ASSERT_TRUE(Eventually([&] { return done.load() == 2; }));
    EXPECT_FALSE(empty.Closed());
  }
  EXPECT_EQ(ch.Size(), 1u);  // the stopped send queued nothing
}

TEST(Channel, ReceiveUntilTimesOutAndWakesForValue) {
  Channel<std::string> ch;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ch.ReceiveUntil(start + 20ms).has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  EXPECT_FALSE(ch.Closed());

  std::jthread sender([&] { ch.Send("late"); });
  std::optional<std::string> v = ch.ReceiveFor(kBound);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, "late");
}

TEST(Signal, NotifyCoalescesAndNeverBlocks) {
  Signal s;
  EXPECT_FALSE(s.TryConsume());
  // With nobody waiting, a thousand notifications leave one pending, so only the first TryConsume
  // succeeds.
  for (int i = 0; i < 1000; ++i) s.Notify();
  EXPECT_TRUE(s.TryConsume());
  EXPECT_FALSE(s.TryConsume());
  s.Notify();
  s.Notify();
  EXPECT_TRUE(s.Wait());
  EXPECT_FALSE(s.WaitFor(5ms));
  s.Notify();
  EXPECT_TRUE(s.WaitUntil(std::chrono::steady_clock::now() + 1h));
}

TEST(Signal, WakesWaiterAndStopsOnRequest) {
  Signal s;
  std::atomic<int> woken{0};
  std::jthread waiter([&](std::stop_token st) {
    while (s.Wait(st)) ++woken;
  });
  s.Notify();
  // The first wake-up is awaited before notifying again, since two notifications in a row could
  // merge into one.
  ASSERT_TRUE(Eventually([&] { return woken.load() >= 1; }));
  // A notification after the waiter consumed the first is never lost.
  s.Notify();
  ASSERT_TRUE(Eventually([&] { return woken.load() >= 2; }));
  waiter.request_stop();
  waiter.join();
  EXPECT_LE(woken.load(), 2);

  std::stop_source stop;
  stop.request_stop();
  s.Notify();
  EXPECT_TRUE(s.Wait(stop.get_token()));  // a pending notification wins over stop
  EXPECT_FALSE(s.Wait(stop.get_token()));
  EXPECT_FALSE(s.WaitUntil(std::chrono::steady_clock::now() + 1h, stop.get_token()));
}

TEST(Signal, StopWakesABlockedWaiterEveryTime) {
  // Threads parked in a wait must all be released by their stop requests,
  // again and again (this once hung in the Windows build on the second round).
  for (int round = 0; round < 20; ++round) {
    Signal s;
    Channel<int> c;
    // Raised just before the waits, so a count of 2 means both threads are about to wait, not that
    // they already block. Repeated rounds let the stop land on either side.
    std::atomic<int> parked{0};
    std::jthread a([&](std::stop_token st) {
      ++parked;
      EXPECT_FALSE(s.Wait(st));
    });
    std::jthread b([&](std::stop_token st) {
      ++parked;
      EXPECT_FALSE(c.Receive(st).has_value());
    });
    ASSERT_TRUE(Eventually([&] { return parked.load() == 2; }));
    a.request_stop();
    b.request_stop();
    a.join();
    b.join();
  }
}

TEST(Signal, ManyNotifiersOneWaiter) {
  Signal s;
  std::atomic<bool> finished{false};
  std::atomic<bool> saw_finish{false};
  std::atomic<int> wakeups{0};
  std::jthread waiter([&] {
    // The timed wait turns a lost last notification into a false saw_finish instead of a hang.
    while (s.WaitFor(kBound)) {
      ++wakeups;
      if (finished.load()) {
        saw_finish = true;
        return;
      }
    }
  });
  {
    std::vector<std::jthread> notifiers;
    for (int t = 0; t < 8; ++t) {
      notifiers.emplace_back([&] {
        for (int i = 0; i < 1000; ++i) s.Notify();
      });
    }
  }
  // Stored before the last Notify, so the waiter that consumes it reads true.
  finished = true;
  s.Notify();  // this last notification must reach the waiter
  waiter.join();
  EXPECT_TRUE(saw_finish.load());
  // 8 * 1000 + 1 notifications were sent; merging can only lower the number of wake-ups.
  EXPECT_LE(wakeups.load(), 8001);
}

}  // namespace
}  // namespace support
