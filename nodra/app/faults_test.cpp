/*
 * Tests the fault bridge and the watching of the system appearance. The fault tests report
 * failures and check who received them and whether the bridge is installed; the appearance tests
 * change a fake desktop and call the platform's observer as the windows would. The handler slot
 * and the desktop services outlive a test, so tests clear what they set there.
 */
#include "nodra/app/faults.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "nodra/app/appearance.h"
#include "nodra/app/driver.h"
#include "nodra/internal/diag/diag.h"
#include "nodra/internal/platform/desktop.h"
#include "nodra/internal/platform/faults.h"

namespace nodra::app {
namespace {

std::exception_ptr failure(const char* text) {
  return std::make_exception_ptr(std::runtime_error(text));
}

TEST(FaultBridgeTest, HandlerInstallsAndRemovesTheBridge) {
  attendFaults();
  // The installer has run but finds neither a handler nor a diagnostics sink, so it leaves the
  // bridge out.
  EXPECT_FALSE(faultBridgeInstalled());
  std::vector<Fault> got;
  SetFaultHandler([&](const Fault& f) { got.push_back(f); });
  EXPECT_TRUE(faultBridgeInstalled());
  platform::ReportFault("WndProc", failure("bad"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Where, "WndProc");
  EXPECT_EQ(got[0].Message, "bad");

  SetFaultHandler(nullptr);
  EXPECT_FALSE(faultBridgeInstalled());
  // With the bridge removed this failure must not reach the old handler, so the count stays at 1.
  platform::ReportFault("WndProc", failure("lost"));
  EXPECT_EQ(got.size(), 1u);

  SetFaultHandler([&](const Fault& f) { got.push_back(f); });
  ReportFault("tray", failure("again"));
  EXPECT_EQ(got.size(), 2u);
  SetFaultHandler(nullptr);
}

TEST(FaultBridgeTest, DiagnosticsSinkKeepsTheBridgeAndGetsTheEvent) {
  attendFaults();
  {
    // No handler is set yet, so only the activation hook set by attendFaults can have installed
    // the bridge.
    diag::Installation buffer = diag::InstallBuffer(4);  // activation installs the bridge
    EXPECT_TRUE(faultBridgeInstalled());
    int handled = 0;
    SetFaultHandler([&](const Fault&) {
      ++handled;
      throw std::runtime_error("the handler fails too");
    });
    // The handler's own exception must not leave the reporter; the count of 1 shows that the
    // handler did run.
    EXPECT_NO_THROW(platform::ReportFault("OnKey", failure("boom")));
    EXPECT_EQ(handled, 1);
    SetFaultHandler(nullptr);
    EXPECT_TRUE(faultBridgeInstalled());  // diagnostics still wants faults
    auto events = diag::Buffered();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Subsystem, "app");
    EXPECT_EQ(events[0].Code, "fault");
    EXPECT_EQ(events[0].Level, 3);
    EXPECT_EQ(events[0].Message, "boom");
    EXPECT_EQ(events[0].Attrs[0].Value.String(), "OnKey");
  }
  // The buffer is gone and the handler cleared, so nothing wants faults now and this call may
  // remove the bridge.
  removeFaultBridgeIfUnused();
  EXPECT_FALSE(faultBridgeInstalled());
  // Clears the hook so that a sink installed by a later test does not bring the bridge back.
  diag::SetActivate(nullptr);
}

// ---- Appearance ----

struct FakeDesktop final : platform::DesktopServices {
  std::optional<bool> dark = false;
  bool contrast = false;
  std::optional<bool> AppsUseDarkTheme() override { return dark; }
  bool HighContrast() override { return contrast; }
};

class AppearanceTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetDesktopServices(desktop); }
  void TearDown() override { platform::SetDesktopServices(nullptr); }
  // The backend calls the observer once per window.
  void notifyWindows(int windows) {
    for (int i = 0; i < windows; ++i) {
      if (auto o = platform::AppearanceObserver()) (*o)();
    }
  }
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
};

// Three windows report each change, but only the first call finds a difference. The callback b
// counts dark, contrast on and contrast off, which makes 3; a is unwatched before the last and
// stays at 2.
TEST_F(AppearanceTest, OneChangeOneNotificationAcrossWindows) {
  int a = 0, b = 0;
  auto unwatchA = WatchSystemAppearance([&] { ++a; });
  auto unwatchB = WatchSystemAppearance([&] { ++b; });
  EXPECT_EQ(SystemAppearance(), window::Appearance::kLight);
  desktop->dark = true;
  notifyWindows(3);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(SystemAppearance(), window::Appearance::kDark);

  desktop->contrast = true;  // high contrast alone
  notifyWindows(3);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(SystemAppearance(), window::Appearance::kDark);

  unwatchA();
  unwatchA();  // once only
  desktop->contrast = false;
  notifyWindows(1);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 3);
  unwatchB();
  EXPECT_FALSE(platform::AppearanceObserver());
}

TEST_F(AppearanceTest, NoCallbackAndUnreadable) {
  auto noop = WatchSystemAppearance(nullptr);
  noop();
  EXPECT_FALSE(platform::AppearanceObserver());
  desktop->dark = std::nullopt;
  EXPECT_EQ(SystemAppearance(), window::Appearance::kUnknown);
  EXPECT_EQ(window::String(SystemAppearance()), "unknown");
  platform::SetDesktopServices(nullptr);
  EXPECT_EQ(SystemAppearance(), window::Appearance::kUnknown);
  EXPECT_EQ(window::String(static_cast<window::Appearance>(7)), "unknown");
}

TEST_F(AppearanceTest, DriverHoldComesFirst) {
  // The fake desktop reports light by default, so a dark answer can only come from the hold.
  AppearanceHold hold = HoldAppearance(window::Appearance::kDark);
  EXPECT_EQ(SystemAppearance(), window::Appearance::kDark);
}

}  // namespace
}  // namespace nodra::app
