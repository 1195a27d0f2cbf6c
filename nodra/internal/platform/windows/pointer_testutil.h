// For the pointer, wheel, drop and cursor tests on real windows: a run whose
// windows a start callback opens while a worker thread drives them (calls on
// the user-interface thread, xdotool through the X relay), with the
// worker's failures kept for the test thread to report.
//
// Threading: drivenRun on the thread that becomes the user-interface thread;
// the driver's methods on the worker thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "nodra/internal/platform/windows/window.h"
#include "nodra/internal/platform/windows/window_testutil.h"
#include "nodra/internal/platform/windows/xrelay_testutil.h"

namespace nodra::windows::pointertest {

class driver {
 public:
  explicit driver(windowsApplication& app) : app_(app) {}

  // Runs fn on the user-interface thread and waits up to 20 s for it.
  template <class F>
  auto onUi(F fn) -> decltype(fn()) {
    return onUiThread(app_, std::move(fn),
                      [this] { fail("the user-interface thread did not answer"); });
  }

  // xdotool with the arguments; false (and a failure) when it failed.
  bool xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    std::optional<xrelay::Answer> a = xrelay::run(args);
    if (!a || a->code != 0) {
      fail("xdotool " + args[1] + " " + (args.size() > 2 ? args[2] : "") + " failed" +
           (a ? " (exit code " + std::to_string(a->code) + ": " + a->err + ")"
              : " (no answer from the relay: " + xrelay::lastFailure() + ")"));
      return false;
    }
    return true;
  }
  // Moves the pointer to a screen point and waits until Windows sees it there.
  bool moveTo(POINT p) {
    if (!xdo({"mousemove", std::to_string(p.x), std::to_string(p.y)})) return false;
    bool there = waitFor(
        [&] {
          POINT now{};
          return GetCursorPos(&now) && now.x == p.x && now.y == p.y;
        },
        std::chrono::seconds(10));
    if (!there)
      fail("the pointer never reached " + std::to_string(p.x) + "," + std::to_string(p.y));
    return there;
  }
  // Gives the X focus to the window named `title` (no window manager).
  bool focus(const std::string& title, HWND hwnd) {
    std::optional<xrelay::Answer> a =
        xrelay::run({"xdotool", "search", "--name", "^" + title + "$"});
    if (!a || a->code != 0 || a->out.empty()) {
      fail("no X window named " + title);
      return false;
    }
    if (!xdo({"windowfocus", "--sync", a->out.substr(0, a->out.find('\n'))})) return false;
    return expect(waitFor([&] { return onUi([hwnd] { return GetFocus() == hwnd; }); },
                          std::chrono::seconds(10)),
                  "the window never took the focus");
  }

  // Waits up to 15 s for cond; a failure names `what` when it never holds.
  template <class Cond>
  bool eventually(Cond cond, const std::string& what) {
    return expect(waitFor(cond, std::chrono::seconds(15)), what);
  }
  bool expect(bool ok, const std::string& what) {
    if (!ok) fail(what);
    return ok;
  }
  void fail(const std::string& what) {
    std::scoped_lock lock(mu_);
    failures_.push_back(what);
  }
  std::vector<std::string> failures() {
    std::scoped_lock lock(mu_);
    return failures_;
  }
  windowsApplication& app() { return app_; }

 private:
  windowsApplication& app_;
  std::mutex mu_;
  std::vector<std::string> failures_;
};

// Whether a move or size loop runs on the thread.
inline bool inMoveSizeLoop(DWORD thread, HWND* loop_window = nullptr) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(thread, &info) || (info.flags & GUI_INMOVESIZE) == 0) return false;
  if (loop_window != nullptr) *loop_window = info.hwndMoveSize;
  return true;
}

// Ends a move or size loop left running on the thread and says whether one
// was left. A drive's last release may still be on its way when the drive
// returns (the window already stands where the last move put it, so nothing
// waited for the release): the loop gets 2 s to end by itself. One still
// running then never got its release; it is cancelled (Escape, as a user
// would) and gets up to 10 s to end.
inline bool endMoveSizeLoop(DWORD thread) {
  if (!inMoveSizeLoop(thread)) return false;
  if (waitFor([&] { return !inMoveSizeLoop(thread); }, std::chrono::seconds(2))) return false;
  HWND loop = nullptr;
  if (!inMoveSizeLoop(thread, &loop)) return false;
  PostMessageW(loop, WM_KEYDOWN, VK_ESCAPE, 0);
  (void)waitFor([&] { return !inMoveSizeLoop(thread); }, std::chrono::seconds(10));
  return true;
}

// Runs the backend: `open` opens the windows on the user-interface thread,
// then `drive` runs on a worker thread; every window closes when it returns.
// A small window of its own, out of the way in the screen's corner, keeps
// the run (and the application the driver posts to) alive while the drive
// closes the windows it tests. A run that does not end with `run_error`
// ("": success) and the driver's failures are reported as test failures.
inline void drivenRun(const std::function<support::Status(windowsApplication&)>& open,
                      const std::function<void(driver&)>& drive,
                      const std::string& run_error = "") {
  std::unique_ptr<driver> d;
  std::thread worker;
  support::Status run = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config keeper;
    keeper.Title = "keeps the run";
    keeper.Width = 8;
    keeper.Height = 8;
    keeper.WindowMode = platform::WindowMode::kBorderlessPopup;
    keeper.HasOrigin = true;
    keeper.Origin = {1270, 1014};
    RETURN_IF_ERROR(app.OpenWindow(keeper));
    RETURN_IF_ERROR(open(app));
    d = std::make_unique<driver>(app);
    worker = std::thread([&] {
      drive(*d);
      // A drive that stopped halfway may leave the system's move or size
      // loop running on the user-interface thread (a release that never
      // came). Under Wine that loop outlives its window's destruction and
      // then waits for ever, so it is cancelled before the windows close.
      if (endMoveSizeLoop(GetWindowThreadProcessId(app.wakeWindow.load(), nullptr)))
        d->fail("the system's move or size loop still ran when the drive ended");
      // The wake window's close-all also ends windows the drive left open.
      PostMessageW(app.wakeWindow.load(), wmAppCloseAll, 0, 0);
    });
    return support::Ok();
  });
  if (worker.joinable()) worker.join();
  EXPECT_EQ(run ? std::string() : run.error().Message(), run_error);
  if (d) {
    for (const std::string& f : d->failures()) ADD_FAILURE() << f;
  }
}

// The screen position of a client point of a window (device pixels).
inline POINT screenPoint(HWND hwnd, int x, int y) {
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  return p;
}

#define SKIP_WITHOUT_X_RELAY()                               \
  if (xrelay::folder().empty())                              \
  GTEST_SKIP() << "no X relay (run with wine-run --display " \
                  "--xinput)"

}  // namespace nodra::windows::pointertest
