/*
 * Exercises application runs, windows, posting, timers and notifications against the headless
 * backend, with no real desktop. Most tests install their own driver, then either start one window
 * and step the run by hand with RunUntilIdle, Advance and Quit, or call RunApplication, which
 * returns when the run has ended. The test thread doubles as the user-interface thread, so posted
 * work runs just while a driver call or RunApplication is pumping it. Native() is the platform's
 * side of the window: tests act on it or read its request counters, and compare them with what
 * Window reports.
 */
#include "nodra/app/app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "nodra/app/driver.h"
#include "nodra/app/invalidator.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/internal/platform/timer.h"
#include "nodra/internal/platform/waker.h"

namespace nodra::app {
namespace {

using platform::HeadlessWindow;

// A driver installed for the test, with the window the start function opened.
class DrivenTest : public ::testing::Test {
 protected:
  DrivenTest() : installed_(InstallDriver(driver_)) {}

  // Starts the driver with one window of the given configuration.
  std::shared_ptr<Window> StartWith(Config config) {
    // Filled from inside the start function, so it stays null when OpenWindow fails there.
    std::shared_ptr<Window> window;
    auto st = driver_.Start([&](Application& app) -> support::Status {
      ASSIGN_OR_RETURN(window, app.OpenWindow(config));
      return support::Ok();
    });
    // The streamed message is evaluated only when the check fails, so error() is not asked for on
    // success.
    EXPECT_TRUE(st.has_value()) << st.error().Message();
    return window;
  }
  // Opened() still holds a window after it has closed, while Windows() drops it, so a test can
  // read the counters of a closed window. At least one window must have been opened, as back()
  // needs an element.
  HeadlessWindow& Native() { return *driver_.backend().Opened().back(); }

  Driver driver_;
  // Declared after driver_, so that the driver exists before it is installed and the installation
  // is undone before the driver is destroyed.
  DriverInstallation installed_;
};

TEST_F(DrivenTest, RunEndsWithoutAWindowOrWithTheStartError) {
  auto st = RunApplication([](Application&) { return support::Ok(); });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "app: application opened no windows");

  int closed = 0;
  // A second run on the same installed driver: the failed one before it must leave the driver
  // usable.
  st = RunApplication([&](Application& app) -> support::Status {
    Config c;
    c.OnClosed = [&] { ++closed; };
    RETURN_IF_ERROR(app.OpenWindow(c));
    return support::Err("shell: start failed");
  });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "shell: start failed");
  EXPECT_EQ(closed, 1);  // the backend closed the window the start opened
  EXPECT_EQ(openWindowCount(), 0);
}

TEST_F(DrivenTest, RunApplicationDrivesAWindowToTheEnd) {
  std::vector<std::string> events;
  auto st = RunApplication([&](Application& app) -> support::Status {
    Config c;
    c.OnClosed = [&] { events.push_back("closed"); };
    RETURN_IF_ERROR(app.OpenWindow(c));
    // Queued during the start function and run after that has returned. The local objects it
    // refers to stay alive because RunApplication blocks until the run is over.
    app.Post([&, &app = app] {
      events.push_back("posted");
      HeadlessWindow& w = *driver_.backend().Windows().at(0);
      EXPECT_TRUE(w.CallRedraw());  // the runtime's redraw handler answers a frame
      app.Quit();
    });
    return support::Ok();
  });
  EXPECT_TRUE(st.has_value()) << st.error().Message();
  // Quit leads to OnClosed before RunApplication returns, so both events are there in this order.
  EXPECT_EQ(events, (std::vector<std::string>{"posted", "closed"}));
  EXPECT_TRUE(driver_.backend().Windows().empty());
}

TEST_F(DrivenTest, TheFirstWindowErrorIsTheRunResult) {
  // Two windows are opened so that the failure of one does not leave the run without a window.
  auto st = RunApplication([&](Application& app) -> support::Status {
    Config c;
    c.Invalidator = std::make_shared<Invalidator>();
    RETURN_IF_ERROR(app.OpenWindow(c));
    RETURN_IF_ERROR(app.OpenWindow(Config{}));
    app.Post([&] {
      HeadlessWindow& w = *driver_.backend().Windows().at(0);
      w.Apply({});
      // A handler that fails ends its window; the other one stays open.
      const_cast<platform::Config&>(w.config()).OnRedraw = [] {
        return support::Result<platform::Frame>(support::Err("page: paint failed"));
      };
      w.CallRedraw();
      EXPECT_EQ(driver_.backend().Windows().size(), 1u);
      // The other window is still open, so the test ends the run itself. The earlier paint error
      // has to survive this plain quit and come back as the result.
      driver_.backend().Quit();
    });
    return support::Ok();
  });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "page: paint failed");
}

TEST(ApplicationTest, OpenWindowOutsideARun) {
  // With no platform application behind it, each call below must answer with an error or do
  // nothing.
  Application app(nullptr);
  auto w = app.OpenWindow(Config{});
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().Message(), "app: application is not running");
  auto item = app.AddStatusItem({});
  ASSERT_FALSE(item.has_value());
  EXPECT_EQ(item.error().Message(), "app: application is not running");
  // The cancel function is called at once. It answers false because no timer was started that it
  // could stop.
  EXPECT_FALSE(app.PostAfter(0, [] {})());
  app.Post([] {});  // nothing to post to
  app.Quit();
}

TEST_F(DrivenTest, HideAndShow) {
  int shows = 0;
  Config c;
  c.OnShow = [&] { ++shows; };
  auto w = StartWith(c);
  ASSERT_TRUE(w);

  w->Show();  // a visible window: no OnShow, but the backend is asked
  EXPECT_EQ(shows, 0);
  EXPECT_EQ(Native().Shows(), 1);

  // The second Hide finds the window already hidden and does not reach the backend, hence one
  // request. Hidden() changes at once, but the native window follows only when the queue runs.
  w->Hide();
  w->Hide();
  EXPECT_TRUE(w->Hidden());
  EXPECT_EQ(Native().Hides(), 1);
  driver_.RunUntilIdle();
  EXPECT_FALSE(Native().Visible());

  w->Show();
  EXPECT_FALSE(w->Hidden());
  // OnShow has been called inside Show, before the queue is pumped. The two backend requests are
  // the redundant Show above and this one.
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(Native().Shows(), 2);
  driver_.RunUntilIdle();
  EXPECT_TRUE(Native().Visible());
  EXPECT_EQ(shows, 1);  // the backend's report of the show adds no second OnShow
}

TEST_F(DrivenTest, NativeShowMakesTheWindowHideableAgain) {
  int shows = 0;
  Config c;
  c.OnShow = [&] { ++shows; };
  auto w = StartWith(c);
  w->Hide();
  driver_.RunUntilIdle();

  // A second instance raises the window: shown without Show.
  Native().NativeShow();
  // The native report is handled without pumping: it clears the hidden state and calls OnShow just
  // as Show would.
  EXPECT_FALSE(w->Hidden());
  EXPECT_EQ(shows, 1);

  // If the window still believed itself hidden, this Hide would be dropped as a repeat and the
  // count would stay at 1.
  w->Hide();
  EXPECT_EQ(Native().Hides(), 2);
  driver_.RunUntilIdle();
  EXPECT_FALSE(Native().Visible());
  w->Show();
  // One call came from the native show and one from Show.
  EXPECT_EQ(shows, 2);
}

TEST_F(DrivenTest, CloseOnceAndTheClosedWindow) {
  auto w = StartWith(Config{});
  auto monitors = w->Monitors();
  ASSERT_TRUE(monitors.has_value());
  ASSERT_EQ(monitors->size(), 1u);
  EXPECT_TRUE(monitors->at(0).Primary);

  // The second Close is absorbed while the first is still pending, so the backend sees one
  // request.
  w->Close();
  w->Close();
  EXPECT_EQ(Native().Closes(), 1);
  EXPECT_FALSE(w->Closed());  // the native window closes asynchronously
  driver_.RunUntilIdle();
  EXPECT_TRUE(w->Closed());
  // A closed window answers an empty rectangle with false instead of its last frame.
  EXPECT_EQ(w->Frame(), (std::pair<gfx::Rect, bool>{{}, false}));
  monitors = w->Monitors();
  ASSERT_FALSE(monitors.has_value());
  EXPECT_EQ(monitors.error().Message(), "app: window is closed");
  EXPECT_TRUE(driver_.application()->windows().empty());
  // Neither call may reach the native window once it is closed, so both counters stay at zero.
  w->Hide();
  w->Show();
  EXPECT_EQ(Native().Hides(), 0);
  EXPECT_EQ(Native().Shows(), 0);
}

TEST_F(DrivenTest, ClosedChainRunsInOrder) {
  auto inv = std::make_shared<Invalidator>();
  // Declared before the callback that reads it and assigned when StartWith returns. OnClosed does
  // not run until Quit, by which time it is set.
  std::shared_ptr<Window> w;
  std::vector<std::string> seen;
  Config c;
  c.Invalidator = inv;
  c.OnClosed = [&] {
    seen.push_back(inv->isOpen() ? "queue open" : "queue closed");
    seen.push_back(w->Closed() ? "window closed" : "window open");
  };
  w = StartWith(c);
  EXPECT_TRUE(inv->isOpen());
  EXPECT_TRUE(inv->Waker()->Bound());
  driver_.Quit();
  // The invalidator closes first, then OnClosed runs, and only afterwards does the window count as
  // closed. A callback can therefore no longer post to the queue but still sees an open window.
  EXPECT_EQ(seen, (std::vector<std::string>{"queue closed", "window open"}));
  EXPECT_TRUE(w->Closed());
  EXPECT_FALSE(inv->Waker()->Bound());
  EXPECT_FALSE(inv->Post([] {}));
}

TEST_F(DrivenTest, ActivationAndMinimize) {
  std::vector<bool> minimized;
  Config c;
  c.OnMinimize = [&](bool m) { minimized.push_back(m); };
  auto w = StartWith(c);
  Native().NativeActivate();
  EXPECT_TRUE(w->Active());
  EXPECT_EQ(driver_.application()->activeWindow(), w);

  Native().NativeMinimize(true);
  // Minimizing takes the activation away by itself, without a separate deactivation from the
  // native side, and leaves the application with no active window.
  EXPECT_TRUE(w->Minimized());
  EXPECT_FALSE(w->Active());
  EXPECT_EQ(driver_.application()->activeWindow(), nullptr);
  Native().NativeMinimize(false);
  EXPECT_FALSE(w->Active());  // a restore does not activate
  EXPECT_EQ(minimized, (std::vector<bool>{true, false}));
  Native().NativeActivate();
  EXPECT_TRUE(w->Active());
  Native().NativeMaximize(true);
  EXPECT_TRUE(w->Maximized());
  Native().NativeDeactivate();
  EXPECT_FALSE(w->Active());
}

TEST_F(DrivenTest, PostAfterOnTheManualClock) {
  StartWith(Config{});
  Application& app = *driver_.application();
  std::vector<std::string> ran;

  // A negative delay counts as due at once: it runs on an advance of 0.
  app.PostAfter(-5, [&] { ran.push_back("negative"); });
  auto early = app.PostAfter(100, [&] { ran.push_back("cancelled early"); });
  auto late = app.PostAfter(100, [&] { ran.push_back("cancelled late"); });
  auto done = app.PostAfter(100, [&] { ran.push_back("on time"); });
  driver_.Advance(0);
  EXPECT_EQ(ran, std::vector<std::string>{"negative"});

  EXPECT_TRUE(early());
  // Moving the clock alone fires the timers but leaves their callbacks queued, unlike
  // driver_.Advance, which also runs them. That opens the gap in which late() is called.
  driver_.clock().Advance(100);  // fired and posted, not run yet
  EXPECT_FALSE(late());          // too late to stop the timer, but the run is prevented
  driver_.RunUntilIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"negative", "on time"}));
  // Cancelling after the callback has run reports false, and the further 1000 on the clock must
  // not run anything again.
  EXPECT_FALSE(done());
  driver_.Advance(1'000);
  EXPECT_EQ(ran.size(), 2u);
}

// Order is promised within each posting thread, not between threads, so every thread gets its own
// list.
TEST_F(DrivenTest, PostFromEightThreadsKeepsEachThreadsOrder) {
  StartWith(Config{});
  Application& app = *driver_.application();
  constexpr int kThreads = 8, kEach = 2000;
  const auto ui = std::this_thread::get_id();
  std::vector<std::vector<int>> got(kThreads);
  // Plain variables are enough because the callbacks run inside RunUntilIdle on this thread;
  // off_thread checks exactly that.
  int off_thread = 0, total = 0;
  {
    // The threads are joined at the end of this block, so the last RunUntilIdle below sees
    // everything they posted.
    std::vector<std::jthread> posters;
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          app.Post([&, t, i] {
            got[t].push_back(i);
            if (std::this_thread::get_id() != ui) ++off_thread;
            ++total;
          });
        }
      });
    }
    // Posters and pump run side by side until all 8 * 2000 = 16000 callbacks have run. The
    // deadline turns a lost post into a failed check instead of an endless loop.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (total < kThreads * kEach && std::chrono::steady_clock::now() < deadline) {
      if (driver_.RunUntilIdle() == 0) std::this_thread::yield();
    }
  }
  driver_.RunUntilIdle();
  EXPECT_EQ(total, kThreads * kEach);
  EXPECT_EQ(off_thread, 0);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    // Asserted before the loop so that indexing up to kEach stays in range.
    ASSERT_EQ(got[t].size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(got[t][i], i);
  }
}

TEST_F(DrivenTest, MenuRedrawWakesTheWindow) {
  Config c;
  c.Invalidator = std::make_shared<Invalidator>();
  auto w = StartWith(c);
  // Taken as a baseline, since opening the window may already have asked for redraws.
  int before = Native().Redraws();
  w->requestRedraw();
  driver_.RunUntilIdle();
  EXPECT_EQ(Native().Redraws(), before + 1);
}

}  // namespace
}  // namespace nodra::app

namespace nodra::app {
namespace {

// Counts closes in an int owned by the test. The pointer is not owning, so the counter must
// outlive the control; several controls share one counter.
struct CountingControl final : NotificationControl {
  explicit CountingControl(int* closes) : closes(closes) {}
  void Close() override { ++*closes; }
  int* closes;
};

TEST_F(DrivenTest, NotificationsCloseOnceAndWithTheRun) {
  StartWith(Config{});
  Application& app = *driver_.application();
  int closes = 0, activated = 0;
  auto clicked =
      app.addNotification(std::make_unique<CountingControl>(&closes), [&] { ++activated; });
  auto open = app.addNotification(std::make_unique<CountingControl>(&closes), [&] { ++activated; });
  auto dismissed = app.addNotification(std::make_unique<CountingControl>(&closes), nullptr);

  // finish(true) hands the callback to the caller instead of running it, so activated rises only
  // with the explicit call below.
  auto callback = clicked->finish(true);
  ASSERT_TRUE(callback);
  callback();
  EXPECT_FALSE(clicked->finish(true));  // once only
  dismissed->Close();
  EXPECT_FALSE(dismissed->finish(true));
  // One close from the clicked notification and one from the dismissed one; the repeated finish
  // calls add none.
  EXPECT_EQ(closes, 2);

  driver_.Quit();  // closes the one still open, without its callback
  EXPECT_TRUE(open->closed());
  EXPECT_EQ(closes, 3);
  EXPECT_EQ(activated, 1);
  // After the run has ended, a new notification is closed as it is added, which brings the count
  // from 3 to 4.
  auto late = app.addNotification(std::make_unique<CountingControl>(&closes), nullptr);
  EXPECT_TRUE(late->closed());
  EXPECT_EQ(closes, 4);
}

TEST_F(DrivenTest, RunApplicationClosesNotificationsAtTheEnd) {
  int closes = 0;
  auto st = RunApplication([&](Application& app) -> support::Status {
    RETURN_IF_ERROR(app.OpenWindow(Config{}));
    app.addNotification(std::make_unique<CountingControl>(&closes), nullptr);
    driver_.backend().Quit();  // the backend ends the run without Quit of Application
    return support::Ok();
  });
  EXPECT_TRUE(st.has_value());
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace nodra::app
