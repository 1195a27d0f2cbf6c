/*
 * Drives the registry through its free functions and checks what becomes of the engines registered
 * with it. The registry outlives each test, so the fixture resets it on both sides and no engine
 * or identifier carries over to the next test. The single-threaded tests cover stored values,
 * reports that take effect and reports that are ignored; the last test mixes readers, reporters
 * and a writer.
 */
#include "nodra/internal/media/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace nodra::media {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRegistryForTest(); }
  void TearDown() override { ResetRegistryForTest(); }
};

TEST_F(RegistryTest, StoresTheAdapterIdentifier) {
  EXPECT_FALSE(RendererAdapterLUID().known);
  // A low half above the signed range and a negative high half show that neither changes on the
  // way.
  SetRendererAdapterLUID(0xFFFF'FFF0u, -2);
  const AdapterLUID luid = RendererAdapterLUID();
  EXPECT_TRUE(luid.known);
  EXPECT_EQ(luid.low, 0xFFFF'FFF0u);
  EXPECT_EQ(luid.high, -2);
  SetRendererAdapterLUID(7, 1);  // a recovery onto another adapter
  EXPECT_EQ(RendererAdapterLUID().low, 7u);
  EXPECT_EQ(RendererAdapterLUID().high, 1);
}

TEST_F(RegistryTest, RetiredIdentifiers) {
  // Zero really enters the retired set here, yet the query answers false because it returns before
  // looking at the set.
  RetireSharedTextureForTest(0);
  RetireSharedTextureForTest(9);
  EXPECT_FALSE(IsSharedTextureRetired(0));
  EXPECT_TRUE(IsSharedTextureRetired(9));
  EXPECT_FALSE(IsSharedTextureRetired(10));
}

TEST_F(RegistryTest, AReportFailsALiveEngineOnceAndWakesItOnce) {
  auto engine = std::make_shared<mediaEngine>();
  int wakes = 0;
  engine->wake = [&] { ++wakes; };
  RegisterEngineForTest(5, engine);

  const support::Error cause = support::New("E_ACCESSDENIED");
  ReportSharedTextureError(5, cause);
  EXPECT_EQ(engine->state, kStateFailed);
  ASSERT_TRUE(engine->failure);
  EXPECT_EQ(engine->failure->Message(), "video: renderer could not open shared texture: E_ACCESSDENIED");
  // The wrapped error must still match its cause, not just carry its text.
  EXPECT_TRUE(support::Is(*engine->failure, cause));
  EXPECT_EQ(wakes, 1);

  // Already failed: the first failure stays and the window is not woken again.
  ReportSharedTextureError(5, support::New("later"));
  EXPECT_TRUE(support::Is(*engine->failure, cause));
  EXPECT_EQ(wakes, 1);
}

TEST_F(RegistryTest, ReportsThatChangeNothing) {
  auto closed = std::make_shared<mediaEngine>();
  closed->closed = true;
  auto failed = std::make_shared<mediaEngine>();
  failed->state = kStateFailed;
  failed->failure = support::New("decoder gone");
  auto live = std::make_shared<mediaEngine>();
  int wakes = 0;
  // The three engines share one counter, so the final zero shows that none was woken.
  for (auto* e : {closed.get(), failed.get(), live.get()}) e->wake = [&] { ++wakes; };
  RegisterEngineForTest(1, closed);
  RegisterEngineForTest(2, failed);
  RegisterEngineForTest(3, live);

  ReportSharedTextureError(1, support::New("x"));
  ReportSharedTextureError(2, support::New("x"));
  ReportSharedTextureError(3, support::Error());  // no error
  ReportSharedTextureError(0, support::New("x"));  // no identifier
  ReportSharedTextureError(4, support::New("x"));  // no engine

  EXPECT_EQ(closed->state, 0);
  EXPECT_FALSE(closed->failure);
  EXPECT_EQ(failed->failure->Message(), "decoder gone");
  EXPECT_EQ(live->state, 0);
  EXPECT_EQ(wakes, 0);
}

// The wake runs outside both locks: a callback that writes to the registry
// and reads the engine does not deadlock.
TEST_F(RegistryTest, AWakeMayUseTheRegistryAndItsEngine) {
  auto engine = std::make_shared<mediaEngine>();
  bool woke = false;
  engine->wake = [&] {
    SetRendererAdapterLUID(1, 2);
    std::scoped_lock lock(engine->mutex);
    // This is true only if the state was set before the wake ran.
    woke = engine->state == kStateFailed;
  };
  RegisterEngineForTest(8, engine);
  ReportSharedTextureError(8, support::New("x"));
  EXPECT_TRUE(woke);
  EXPECT_TRUE(RendererAdapterLUID().known);
}

// Readers and a writer on four threads (run under ThreadSanitizer too).
TEST_F(RegistryTest, StressReadersAndAWriter) {
  std::vector<std::shared_ptr<mediaEngine>> engines;
  std::atomic<int> wakes{0};
  for (uint64_t id = 1; id <= 64; ++id) {
    auto e = std::make_shared<mediaEngine>();
    e->wake = [&] { wakes.fetch_add(1, std::memory_order_relaxed); };
    RegisterEngineForTest(id, e);
    engines.push_back(e);
    if (id % 2 == 0) RetireSharedTextureForTest(id);
  }
  constexpr int kRounds = 2000;
  std::vector<std::jthread> threads;
  threads.emplace_back([] {
    for (int i = 0; i < kRounds; ++i) SetRendererAdapterLUID(static_cast<uint32_t>(i), i);
  });
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kRounds; ++i) {
        // As 3 and 64 share no factor, 64 rounds in a row reach each identifier once, so 2000
        // rounds cover all of them on each thread. For t = 1, i = 21 gives 64 % 64 + 1 = 1.
        const uint64_t id = static_cast<uint64_t>((i * 3 + t) % 64 + 1);
        EXPECT_EQ(IsSharedTextureRetired(id), id % 2 == 0);
        ReportSharedTextureError(id, support::New("busy"));
        const AdapterLUID luid = RendererAdapterLUID();
        if (luid.known) {
          // The writer stores i in both halves, so an unequal pair would mean a read that mixed
          // two writes.
          EXPECT_EQ(static_cast<int32_t>(luid.low), luid.high);
        }
      }
    });
  }
  // Destroying a std::jthread joins it, so the checks below run after all four threads have ended.
  threads.clear();
  EXPECT_EQ(wakes.load(), 64);  // each engine fails, and is woken, once
  for (const auto& e : engines) EXPECT_EQ(e->state, kStateFailed);
}

}  // namespace
}  // namespace nodra::media
