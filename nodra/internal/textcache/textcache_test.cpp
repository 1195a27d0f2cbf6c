#include "nodra/internal/textcache/textcache.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace nodra::textcache {

// Reads the queues and the sketch of a cache.
template <typename V>
class CacheTestPeer {
 public:
  explicit CacheTestPeer(Cache<V>& c) : c_(c) {}
  int64_t Window() const { return c_.window_.length; }
  int64_t Probation() const { return c_.main_.length; }
  int64_t Protected() const { return c_.protected_.length; }
  int64_t ProtectedCapacity() const { return c_.ProtectedCapacity(); }
  bool Admission() const { return c_.admission_; }
  uint32_t Epoch() const { return c_.sketch_.epoch; }
  size_t SketchBytes() const { return c_.sketch_.counters.size(); }
  int64_t Requests() const { return c_.sketch_.requests; }

  // Where key lives: 'w' window, 'm' probation, 'p' protected, 0 absent.
  char Where(const Key& k) const {
    const uint32_t s = detail::FloatBits(k.Size), w = detail::FloatBits(k.Weight);
    const int32_t slot = c_.Find(detail::HashKey(c_.seed_, k.Text, s, w), k.Text, s, w);
    if (slot == 0) return 0;
    const auto& e = c_.entries_[static_cast<size_t>(slot)];
    return e.window ? 'w' : e.is_protected ? 'p' : 'm';
  }
  int Score(const Key& k) const {
    const uint32_t s = detail::FloatBits(k.Size), w = detail::FloatBits(k.Weight);
    return c_.Score(c_.Find(detail::HashKey(c_.seed_, k.Text, s, w), k.Text, s, w));
  }
  // Keys of a queue from head to tail.
  std::vector<std::string> Order(char which) const {
    const auto& q = which == 'w' ? c_.window_ : which == 'm' ? c_.main_ : c_.protected_;
    std::vector<std::string> out;
    for (int32_t s = q.head; s != 0; s = c_.entries_[static_cast<size_t>(s)].next) {
      out.push_back(c_.entries_[static_cast<size_t>(s)].text);
    }
    return out;
  }

 private:
  Cache<V>& c_;
};

namespace {

using Peer = CacheTestPeer<int>;

std::string Name(int i) { return "line " + std::to_string(i); }

// Releases are recorded by value so each can be checked to happen once.
struct Released {
  std::vector<int> values;
  Cache<int>::Release Fn() {
    return [this](int v) { values.push_back(v); };
  }
};

TEST(Cache, SmallLimitsActAsOne) {
  for (int64_t limit : {0, -5, 1}) {
    Released rel;
    Cache<int> c(limit, rel.Fn());
    Peer peer(c);
    EXPECT_EQ(peer.ProtectedCapacity(), 0);
    for (int i = 0; i < 5; ++i) c.Put({Name(i), 12, 0}, i);
    EXPECT_EQ(c.Len(), 2);
    EXPECT_EQ(peer.Window(), 1);
    EXPECT_EQ(peer.Probation(), 1);
    EXPECT_EQ(rel.values.size(), 3u);
    // A hit on the probation entry keeps it in probation.
    const std::string in_main = peer.Order('m')[0];
    ASSERT_NE(c.Get({in_main, 12, 0}), nullptr);
    EXPECT_EQ(peer.Where({in_main, 12, 0}), 'm');
  }
}

TEST(Cache, NegativeZeroIsZero) {
  Cache<int> c(4);
  c.Put({"x", 0.0f, -0.0f}, 7);
  const int* v = c.Get({"x", -0.0f, 0.0f});
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, 7);
  c.Put({"y", -0.0f, 0.5f}, 8);
  ASSERT_NE(c.Get({"y", 0.0f, 0.5f}), nullptr);
  // Other bit patterns are other keys.
  EXPECT_EQ(c.Get({"x", 0.0f, 0.1f}), nullptr);
  EXPECT_EQ(c.Get({"x", 1e-45f, 0.0f}), nullptr);
  EXPECT_EQ(c.Get({"X", 0.0f, 0.0f}), nullptr);
}

TEST(Cache, FillsWithoutEvictingThenAdmits) {
  Released rel;
  Cache<int> c(512, rel.Fn());
  Peer peer(c);
  for (int i = 0; i < 1024; ++i) c.Put({Name(i), 14, 0}, i);
  EXPECT_TRUE(rel.values.empty());
  EXPECT_EQ(c.Len(), 1024);
  EXPECT_FALSE(peer.Admission());
  EXPECT_EQ(peer.SketchBytes(), 0u);  // made only when first needed
  c.Put({Name(1024), 14, 0}, 1024);
  EXPECT_TRUE(peer.Admission());
  EXPECT_EQ(peer.SketchBytes(), 4096u);
  // No lookups were counted: the window's oldest line (a tie at 0) goes.
  ASSERT_EQ(rel.values.size(), 1u);
  EXPECT_EQ(rel.values[0], 512);
  EXPECT_EQ(c.Len(), 1024);
  EXPECT_EQ(c.Get({Name(512), 14, 0}), nullptr);
  EXPECT_NE(c.Get({Name(0), 14, 0}), nullptr);
}

TEST(Cache, CandidateWithMoreLookupsReplacesTheVictim) {
  constexpr int kLimit = 64;
  Released rel;
  Cache<int> c(kLimit, rel.Fn());
  Peer peer(c);
  for (int i = 0; i < 2 * kLimit; ++i) c.Put({Name(i), 1, 0}, i);
  c.Put({Name(2 * kLimit), 1, 0}, 2 * kLimit);  // admission on; a tie evicts the candidate
  ASSERT_EQ(rel.values, std::vector<int>{kLimit});
  // Lookups that miss are counted too: the line is wanted before it is cached.
  const Key counted{"counted", 1, 0};
  for (int k = 0; k < 5; ++k) ASSERT_EQ(c.Get(counted), nullptr);
  c.Put(counted, -1);
  // New lines push it to the window's tail; each displaces an uncounted
  // candidate (ties evict the candidate), except the line that turned
  // admission on: its one counted lookup beats the probation tail.
  for (int i = 0; i < kLimit - 1; ++i) c.Put({"filler " + std::to_string(i), 1, 0}, 1000 + i);
  std::vector<int> want;
  for (int i = kLimit; i < 2 * kLimit; ++i) want.push_back(i);
  want.push_back(0);
  EXPECT_EQ(rel.values, want);
  EXPECT_EQ(peer.Where({Name(2 * kLimit), 1, 0}), 'm');
  ASSERT_EQ(peer.Order('w').back(), "counted");
  ASSERT_EQ(peer.Order('m').back(), Name(1));
  EXPECT_EQ(peer.Score(counted), 5);
  EXPECT_EQ(peer.Score({Name(1), 1, 0}), 0);
  rel.values.clear();
  c.Put({"last", 1, 0}, 9999);
  EXPECT_EQ(rel.values, std::vector<int>{1});  // the probation tail lost
  EXPECT_EQ(peer.Where(counted), 'm');
}

TEST(Cache, PutOfAnExistingKeyReleasesTheOldValue) {
  Released rel;
  Cache<int> c(8, rel.Fn());
  c.Put({"a", 10, 0}, 1);
  c.Put({"a", 10, 0}, 2);
  EXPECT_EQ(rel.values, std::vector<int>{1});
  EXPECT_EQ(c.Len(), 1);
  EXPECT_EQ(*c.Get({"a", 10, 0}), 2);
  // Without a callback values are dropped silently.
  Cache<int> quiet(1);
  quiet.Put({"a", 1, 0}, 1);
  quiet.Put({"a", 1, 0}, 2);
  EXPECT_EQ(*quiet.Get({"a", 1, 0}), 2);
}

TEST(Cache, PromotionAndDemotion) {
  Cache<int> c(5);  // protected capacity 4
  Peer peer(c);
  ASSERT_EQ(peer.ProtectedCapacity(), 4);
  for (int i = 0; i < 10; ++i) c.Put({Name(i), 1, 0}, i);
  ASSERT_EQ(peer.Probation(), 5);
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(c.Get({Name(i), 1, 0}), nullptr);
    EXPECT_EQ(peer.Where({Name(i), 1, 0}), 'p');
  }
  EXPECT_EQ(peer.Order('p'), (std::vector<std::string>{Name(3), Name(2), Name(1), Name(0)}));
  // A fifth promotion demotes the protected tail to the head of probation.
  ASSERT_NE(c.Get({Name(4), 1, 0}), nullptr);
  EXPECT_EQ(peer.Protected(), 4);
  EXPECT_EQ(peer.Where({Name(0), 1, 0}), 'm');
  EXPECT_EQ(peer.Order('m').front(), Name(0));
  // Hits in the window and the protected queue move to their heads.
  ASSERT_NE(c.Get({Name(5), 1, 0}), nullptr);
  EXPECT_EQ(peer.Order('w').front(), Name(5));
  ASSERT_NE(c.Get({Name(2), 1, 0}), nullptr);
  EXPECT_EQ(peer.Order('p').front(), Name(2));
  EXPECT_EQ(peer.Protected() + peer.Probation(), 5);
}

TEST(Cache, CountersHalveAndOldCountsFade) {
  const int64_t limit = 16;
  Cache<int> c(limit);
  Peer peer(c);
  for (int i = 0; i <= 2 * limit; ++i) c.Put({Name(i), 1, 0}, i);  // admission on: 1 request
  ASSERT_TRUE(peer.Admission());
  const std::string hot_text = Name(0);
  const Key hot{hot_text, 1, 0};
  ASSERT_NE(c.Get(hot), nullptr);
  ASSERT_NE(c.Get(hot), nullptr);
  EXPECT_EQ(peer.Score(hot), 2);
  EXPECT_EQ(peer.Requests(), 3);
  // Misses count as accesses too: 20 x limit accesses halve every counter.
  for (int64_t i = peer.Requests(); i < 20 * limit; ++i) c.Get({"miss", 1, 0});
  EXPECT_EQ(peer.Epoch(), 1u);
  EXPECT_EQ(peer.Requests(), 0);
  EXPECT_EQ(peer.Score(hot), 1);
  // Three more halvings without counting hot: its score is 0 from then on.
  for (int round = 0; round < 3; ++round) {
    for (int64_t i = 0; i < 20 * limit; ++i) c.Get({"other " + std::to_string(i % 3), 1, 0});
  }
  EXPECT_EQ(peer.Epoch(), 4u);
  EXPECT_EQ(peer.Score(hot), 0);
  // Counting it again brings it back.
  ASSERT_NE(c.Get(hot), nullptr);
  EXPECT_GE(peer.Score(hot), 1);
}

TEST(Cache, ClearReleasesEverythingOnce) {
  Released rel;
  Cache<int> c(4, rel.Fn());
  Peer peer(c);
  for (int i = 0; i < 9; ++i) c.Put({Name(i), 1, 0}, i);
  ASSERT_TRUE(peer.Admission());
  c.Clear();
  EXPECT_EQ(c.Len(), 0);
  EXPECT_FALSE(peer.Admission());
  std::multiset<int> got(rel.values.begin(), rel.values.end());
  std::multiset<int> want;
  for (int i = 0; i < 9; ++i) want.insert(i);
  EXPECT_EQ(got, want);
  EXPECT_EQ(c.Get({Name(0), 1, 0}), nullptr);
  rel.values.clear();
  for (int i = 0; i < 8; ++i) c.Put({Name(i), 1, 0}, i);
  EXPECT_FALSE(peer.Admission());
  EXPECT_TRUE(rel.values.empty());
  c.Put({Name(8), 1, 0}, 8);
  EXPECT_TRUE(peer.Admission());
  EXPECT_EQ(peer.Epoch(), 0u);
  EXPECT_EQ(c.Len(), 8);
}

// Random Get/Put traffic against a plain model: which values are live,
// which were released, and the bounds of every queue.
TEST(Cache, AgainstAModel) {
  for (int64_t limit : {1, 2, 5, 16, 64}) {
    SCOPED_TRACE(limit);
    std::map<int, int> released_count;  // value -> times released
    Cache<int> c(limit, [&](int v) { ++released_count[v]; });
    Peer peer(c);
    std::map<std::string, int> live;  // what the cache may still hold: key -> last value
    std::mt19937 rng(static_cast<unsigned>(limit));
    std::geometric_distribution<int> skew(0.02);
    int next_value = 0;
    for (int step = 0; step < 20000; ++step) {
      const std::string key = Name(skew(rng) % 400);
      const float size = (rng() & 1) ? 12.0f : 16.0f;
      const std::string mk = key + (size == 12 ? "/12" : "/16");
      if (rng() % 3 == 0) {
        const int v = next_value++;
        c.Put({key, size, 0}, v);
        live[mk] = v;
      } else if (const int* got = c.Get({key, size, 0}); got != nullptr) {
        ASSERT_TRUE(live.count(mk));
        ASSERT_EQ(*got, live[mk]);
      }
      ASSERT_LE(peer.Window(), limit);
      ASSERT_LE(peer.Probation() + peer.Protected(), limit);
      ASSERT_LE(peer.Protected(), 4 * limit / 5);
      ASSERT_EQ(c.Len(), peer.Window() + peer.Probation() + peer.Protected());
    }
    // Every value put is either held or was released exactly once.
    int held = 0;
    for (const auto& [mk, v] : live) {
      const auto slash = mk.rfind('/');
      const float size = mk.substr(slash + 1) == "12" ? 12.0f : 16.0f;
      if (const int* got = c.Get({mk.substr(0, slash), size, 0}); got != nullptr) {
        EXPECT_EQ(*got, v);
        EXPECT_EQ(released_count.count(v), 0u);
        ++held;
      }
    }
    EXPECT_EQ(held, c.Len());
    for (const auto& [v, n] : released_count) ASSERT_EQ(n, 1) << "value " << v;
    EXPECT_EQ(static_cast<int>(released_count.size()) + held, next_value);
    c.Clear();
    for (const auto& [v, n] : released_count) ASSERT_EQ(n, 1) << "value " << v;
    EXPECT_EQ(static_cast<int>(released_count.size()), next_value);
  }
}

TEST(Cache, FrequentLinesSurviveAScan) {
  Cache<int> c(16);
  for (int i = 0; i < 32; ++i) c.Put({Name(i), 1, 0}, i);
  for (int i = 0; i < 32; ++i) c.Put({Name(100 + i), 1, 0}, i);  // admission on
  std::vector<int> hot;
  for (int i = 0; i < 32 && hot.size() < 4; ++i) {
    if (c.Get({Name(i), 1, 0}) != nullptr) hot.push_back(i);
  }
  ASSERT_EQ(hot.size(), 4u);
  for (int r = 0; r < 5; ++r) {
    for (int h : hot) c.Get({Name(h), 1, 0});
  }
  for (int i = 0; i < 500; ++i) {
    const std::string text = "scan " + std::to_string(i);
    const Key k{text, 1, 0};
    if (c.Get(k) == nullptr) c.Put(k, i);
  }
  for (int h : hot) EXPECT_NE(c.Get({Name(h), 1, 0}), nullptr) << h;
}

TEST(Cache, MoveOnlyValues) {
  int freed = 0;
  {
    Cache<std::unique_ptr<int>> c(1, [&](std::unique_ptr<int> p) { freed += *p; });
    c.Put({"a", 1, 0}, std::make_unique<int>(1));
    c.Put({"a", 1, 0}, std::make_unique<int>(10));
    c.Put({"b", 1, 0}, std::make_unique<int>(100));
    c.Put({"c", 1, 0}, std::make_unique<int>(1000));
    EXPECT_EQ(c.Len(), 2);
    c.Clear();
  }
  EXPECT_EQ(freed, 1111);
}

}  // namespace
}  // namespace nodra::textcache
