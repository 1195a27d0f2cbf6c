/*
 * Exercises the reason checks and the outcomes behind them: no backend or one without power
 * requests, a counting backend, and an installed driver. Fixtures built with WithDesktop supply
 * the backend through backend_, so a test can set its error first and read its counter afterwards.
 * Counts are compared after the releases, which shows that repeated releases take effect once.
 */
#include "nodra/app/sleep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "nodra/app/driver.h"
#include "nodra/app/errors.h"
#include "nodra/internal/platform/desktop.h"
#include "nodra/internal/platform/desktop_testutil.h"

namespace nodra::app {
namespace {

using platform::TestDesktop;
using platform::WithDesktop;

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SleepReasonTest, Checks) {
  constexpr const char* kRequired = "app: a sleep-prevention reason is required";
  constexpr const char* kTooLong = "app: a sleep-prevention reason is at most 256 characters";
  constexpr const char* kControl = "app: a sleep-prevention reason has no control characters";
  // Lengths are in code points, and an invalid byte counts as one: 128 copies of a two-byte
  // truncated sequence give 256, and the added x makes 257, one too many. The three-byte character
  // fits 256 times although that is 768 bytes.
  struct Case {
    const char* name;
    std::string reason;
    const char* want;  // empty: accepted
  } cases[] = {
      {"plain", "Syncing history", ""},
      {"empty", "", kRequired},
      {"blank", " \t \u3000", kRequired},
      {"line feed only", "\n", kRequired},  // blank wins over the control rule
      {"256 ASCII", std::string(256, 'x'), ""},
      {"257 ASCII", std::string(257, 'x'), kTooLong},
      {"256 three-byte code points", Repeat("\u540c", 256), ""},
      {"257 three-byte code points", Repeat("\u540c", 257), kTooLong},
      {"256 invalid bytes", std::string(256, '\xff'), ""},
      {"257 invalid bytes", std::string(257, '\xff'), kTooLong},
      {"a truncated sequence counts per byte", Repeat("\xe5\x90", 128) + "x", kTooLong},
      {"too long and with a line feed", std::string(257, 'x') + "\n", kTooLong},
      {"carriage return", "sync\rnow", kControl},
      {"line feed", "sync\n", kControl},
      {"NUL", std::string("sync\0now", 8), kControl},
      {"a tab is fine", "sync\tnow", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = validateSleepReason(c.reason);
    if (*c.want == '\0') {
      EXPECT_TRUE(st.has_value()) << st.error().Message();
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().Message(), c.want);
      // No driver or backend is installed in this test, so getting the check's message rather than
      // kErrUnsupported shows that PreventSleep validates before it looks for either.
      auto held = PreventSleep(c.reason);
      ASSERT_FALSE(held.has_value());
      EXPECT_EQ(held.error().Message(), c.want);
    }
  }
}

TEST(PreventSleepTest, WithoutABackendItIsUnsupported) {
  auto held = PreventSleep("sync");
  ASSERT_FALSE(held.has_value());
  EXPECT_TRUE(held.error().SameAs(kErrUnsupported));
}

using LookOnlySleepTest = WithDesktop<TestDesktop>;

TEST_F(LookOnlySleepTest, ABackendWithoutPowerRequestsIsUnsupported) {
  auto held = PreventSleep("sync");
  ASSERT_FALSE(held.has_value());
  EXPECT_TRUE(held.error().SameAs(kErrUnsupported));
}

// A backend whose power requests are counted.
class PowerBackend final : public TestDesktop {
 public:
  support::Result<std::function<void()>> PreventSleep(const std::string& reason) override {
    if (fail) return support::Err(*fail);
    lastReason = reason;
    ++held;
    // The decrement has no guard of its own: a repeated call would take held below zero, which
    // exposes a missing once-only wrapper. It captures this, so the backend must outlive the
    // release.
    return std::function<void()>([this] { --held; });
  }
  std::optional<support::Error> fail;
  std::string lastReason;
  std::atomic<int> held{0};
};

using NativeSleepTest = WithDesktop<PowerBackend>;

TEST_F(NativeSleepTest, TheReleaseWorksOnce) {
  auto release = PreventSleep("Syncing history");
  ASSERT_TRUE(release.has_value()) << release.error().Message();
  EXPECT_EQ(backend_->lastReason, "Syncing history");
  EXPECT_EQ(backend_->held, 1);
  // Both threads get copies of one release function, and a third call follows the joins. Three
  // calls must lower held from 1 to 0, so the copies have to share their once-only state.
  std::thread a(*release), b(*release);
  a.join();
  b.join();
  (*release)();
  EXPECT_EQ(backend_->held, 0);
}

TEST_F(NativeSleepTest, BackendFailures) {
  const support::Error unavailable = support::WrapMessage(
      platform::kErrSleepInhibitionUnavailable,
      "windows: sleep inhibition is unavailable: PowerCreateRequest: Access is denied.");
  backend_->fail = unavailable;
  auto held = PreventSleep("sync");
  ASSERT_FALSE(held.has_value());
  EXPECT_EQ(held.error().Message(),
            "app: preventing system sleep is unavailable: windows: sleep inhibition is "
            "unavailable: PowerCreateRequest: Access is denied.");
  // The text joins the application's message and the backend's with a colon, but the identity is
  // the application's error, so callers can test for it with Is.
  EXPECT_TRUE(support::Is(held.error(), kErrSleepPreventionUnavailable));

  const support::Error other = support::New("windows: something else");
  backend_->fail = other;
  held = PreventSleep("sync");
  ASSERT_FALSE(held.has_value());
  EXPECT_TRUE(held.error().SameAs(other));
}

TEST(HeadlessSleepTest, HoldsCountPerReason) {
  Driver driver;
  auto installed = InstallDriver(driver);
  auto first = PreventSleep("sync");
  auto second = PreventSleep("sync");
  auto other = PreventSleep("export");
  ASSERT_TRUE(first && second && other);
  // Two holds under one reason are counted separately: releasing first twice lowers sync from 2 to
  // 1, not to 0, and export stays at 1.
  EXPECT_EQ(driver.SleepHolds("sync"), 2);
  (*first)();
  (*first)();  // a second release counts once
  EXPECT_EQ(driver.SleepHolds("sync"), 1);
  EXPECT_EQ(driver.SleepHolds("export"), 1);
  (*second)();
  (*other)();
  EXPECT_EQ(driver.SleepHolds("sync"), 0);
  EXPECT_EQ(driver.SleepHolds("export"), 0);
  // The checks still run first.
  auto blank = PreventSleep("  ");
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().Message(), "app: a sleep-prevention reason is required");
}

}  // namespace
}  // namespace nodra::app
