// Clipboard change watching on real framework windows under Wine: every
// window listens, one change calls back once, a sequence source that answers
// 0 lets each window's notice through, and listeners come and go with the
// windows and the callback.
#include "nodra/internal/platform/windows/clipboard_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "nodra/internal/platform/windows/system.h"
#include "nodra/internal/platform/windows/window.h"
#include "nodra/internal/platform/windows/window_testutil.h"

namespace nodra::windows {
namespace {

using namespace std::chrono_literals;

// The sequence source of the test: counts its readings and answers the
// system's number, or 0 while `zero` is set.
std::atomic<int> readings{0};
std::atomic<bool> zero{false};
uint32_t countingSequence() {
  ++readings;
  return zero ? 0 : GetClipboardSequenceNumber();
}

platform::Config plainWindow(const std::string& title) {
  platform::Config c;
  c.Title = title;
  c.Width = 120;
  c.Height = 80;
  return c;
}

TEST(ClipboardWatchTest, EveryWindowListensAndOneChangeCallsBackOnce) {
  clipboardSequenceSource before = setClipboardSequenceSource(&countingSequence);
  std::atomic<int> first_calls{0}, calls{0};
  std::thread worker;
  std::shared_ptr<platform::Window> a, b;
  windowsApplication* running = nullptr;

  // Runs fn on the user-interface thread and waits for it.
  auto onUI = [&](std::function<void()> fn) {
    std::promise<void> done;
    running->Post([&] {
      fn();
      done.set_value();
    });
    return done.get_future().wait_for(30s) == std::future_status::ready;
  };
  // Writes the clipboard and waits until both windows were notified, then
  // until the user-interface thread has finished with the notices.
  auto change = [&](const std::string& text) {
    int base = readings.load();
    EXPECT_TRUE(SetClipboardText(text));
    EXPECT_TRUE(waitFor([&] { return readings.load() >= base + 2; })) << "notices of " << text;
    EXPECT_TRUE(onUI([] {}));
  };

  support::Status run =
      RunApplication([&](std::shared_ptr<platform::Application> app) -> support::Status {
        running = static_cast<windowsApplication*>(app.get());
        EXPECT_TRUE(OnClipboardChange(nullptr)) << "stopping while nobody watches";
        ASSIGN_OR_RETURN(a, app->OpenWindow(plainWindow("earlier")));
        EXPECT_FALSE(clipboardListening(handleOf(a))) << "a window made before any callback";
        RETURN_IF_ERROR(OnClipboardChange([&] { ++first_calls; }));
        EXPECT_TRUE(clipboardListening(handleOf(a)));
        ASSIGN_OR_RETURN(b, app->OpenWindow(plainWindow("later")));
        EXPECT_TRUE(clipboardListening(handleOf(b))) << "a window made while watching";
        // A second registration replaces the callback and adds no window twice.
        RETURN_IF_ERROR(OnClipboardChange([&] { ++calls; }));
        const int registered = readings.load();

        worker = std::thread([&, registered] {
          change("one change");
          EXPECT_EQ(calls.load(), 1);
          EXPECT_EQ(first_calls.load(), 0);
          // Each window listens once: the change reached each once.
          EXPECT_EQ(readings.load(), registered + 2);

          zero = true;
          change("no sequence number");
          EXPECT_EQ(calls.load(), 3);
          zero = false;

          HWND hb = handleOf(b);
          b->Close();
          EXPECT_TRUE(waitFor([&] { return !clipboardListening(hb); })) << "a destroyed window";
          EXPECT_TRUE(OnClipboardChange(nullptr));
          EXPECT_FALSE(clipboardListening(handleOf(a)));
          EXPECT_TRUE(onUI([] { notifyClipboardChange(); }));
          EXPECT_EQ(calls.load(), 3) << "a notice after watching stopped";
          a->Close();
        });
        return support::Ok();
      });
  if (worker.joinable()) worker.join();
  setClipboardSequenceSource(before);
  EXPECT_TRUE(run) << run.error().Message();
}

}  // namespace
}  // namespace nodra::windows
