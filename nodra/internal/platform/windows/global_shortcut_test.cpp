// Global hotkeys pressed for real: keys go to the X display through the X
// tools' relay (xdotool), and Wine turns a registered chord into WM_HOTKEY
// only while one of its windows has the X keyboard focus (a window of any
// program of the same Wine server will do; Wine grabs no keys, so a chord
// pressed while a Linux program or no window has the focus never reaches it),
// so the tests open a window of their own and focus it first. Wine ignores
// MOD_NOREPEAT: a held chord repeats (about 20 times a second). The same
// chord registered twice, on any thread, is refused with 1409.
#include "nodra/internal/platform/windows/global_shortcut.h"

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <string>
#include <thread>

#include "nodra/internal/platform/windows/syscall.h"
#include "nodra/internal/platform/windows/xrelay_testutil.h"

namespace nodra::windows {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kCtrlAlt = MOD_CONTROL | MOD_ALT;
constexpr char kTitle[] = "nodra hotkey test";

template <class Cond>
bool shortcutWait(Cond cond, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The threads of this process.
int processThreads() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 e{};
  e.dwSize = sizeof(e);
  int n = 0;
  for (BOOL more = Thread32First(snap, &e); more; more = Thread32Next(snap, &e)) {
    if (e.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  }
  CloseHandle(snap);
  return n;
}

// A visible window with a message loop of its own, which holds the X focus
// for the presses.
class focusWindow {
 public:
  void open() {
    std::promise<HWND> made;
    std::future<HWND> got = made.get_future();
    thread_ = std::thread([&made] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcW(h, m, w, l);
      };
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"NodraHotkeyTestWindow";
      RegisterClassW(&wc);
      HWND h = CreateWindowExW(0, wc.lpszClassName, L"nodra hotkey test",
                               WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 240, 160, nullptr,
                               nullptr, wc.hInstance, nullptr);
      made.set_value(h);
      MSG msg;
      while (h && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    });
    hwnd_ = got.get();
  }
  void close() {
    if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    if (thread_.joinable()) thread_.join();
    hwnd_ = nullptr;
  }
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
  std::thread thread_;
};

class GlobalShortcutTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { window_.open(); }
  static void TearDownTestSuite() { window_.close(); }

  void SetUp() override {
    ASSERT_NE(window_.hwnd(), nullptr);
    baseline_ = processThreads();
    ASSERT_GT(baseline_, 0);
  }

  // Focuses the test window and runs xdotool with the key arguments. The
  // window is asked again until the X server knows it by its title: the first
  // test may come before the window opened for the suite is mapped.
  static void keys(std::vector<std::string> args) {
    ASSERT_TRUE(shortcutWait(
        [] {
          std::optional<xrelay::Answer> focus =
              xrelay::run({"xdotool", "search", "--name", kTitle, "windowfocus"});
          return focus && focus->code == 0;
        },
        10s))
        << "no focus";
    args.insert(args.begin(), "xdotool");
    std::optional<xrelay::Answer> a = xrelay::run(args);
    ASSERT_TRUE(a && a->code == 0) << "xdotool " << args[1];
    // Every key is up again once the window's thread has taken the
    // releases; a window destroyed before that would leave the system
    // believing Control and Alt are held, for every later window.
    EXPECT_TRUE(shortcutWait([] {
      for (int vk : {VK_CONTROL, VK_MENU, int('K'), int('J')}) {
        if (GetAsyncKeyState(vk) & 0x8000) return false;
      }
      return true;
    })) << "keys still down";
  }
  static bool relayed() { return !xrelay::folder().empty(); }

  static inline focusWindow window_;
  int baseline_ = 0;
};

#define NEEDS_RELAY() \
  if (!relayed()) GTEST_SKIP() << "no X relay (run with wine-run --display --xinput)"

TEST_F(GlobalShortcutTest, EachHotkeyCallsItsOwnHandlerOncePerPress) {
  NEEDS_RELAY();
  std::atomic<int> k{0}, j{0};
  support::Result<std::function<void()>> on_k = RegisterGlobalShortcut(kCtrlAlt, 'K', [&] { ++k; });
  ASSERT_TRUE(on_k.has_value()) << on_k.error().Message();
  support::Result<std::function<void()>> on_j = RegisterGlobalShortcut(kCtrlAlt, 'J', [&] { ++j; });
  ASSERT_TRUE(on_j.has_value()) << on_j.error().Message();
  keys({"key", "ctrl+alt+k"});
  EXPECT_TRUE(shortcutWait([&] { return k.load() == 1; }));
  keys({"key", "ctrl+alt+j"});
  EXPECT_TRUE(shortcutWait([&] { return j.load() == 1; }));
  (*on_k)();
  (*on_j)();
  EXPECT_EQ(k.load(), 1);
  EXPECT_EQ(j.load(), 1);
  EXPECT_TRUE(shortcutWait([&] { return processThreads() <= baseline_; }));
}

// Presses while the handler runs: one is remembered, the rest dropped.
TEST_F(GlobalShortcutTest, PressesDuringACallGiveOneFurtherCall) {
  NEEDS_RELAY();
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> calls{0}, returned{0}, sync{0};
  support::Result<std::function<void()>> on_k = RegisterGlobalShortcut(kCtrlAlt, 'K', [&] {
    if (++calls == 1) {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return open; });
    }
    ++returned;
  });
  ASSERT_TRUE(on_k.has_value()) << on_k.error().Message();
  support::Result<std::function<void()>> on_j = RegisterGlobalShortcut(kCtrlAlt, 'J', [&] { ++sync; });
  ASSERT_TRUE(on_j.has_value()) << on_j.error().Message();
  keys({"key", "ctrl+alt+k"});
  ASSERT_TRUE(shortcutWait([&] { return calls.load() == 1; }));
  // Held for a second (repeating), then three more presses; the other chord
  // after them marks that Wine has handed every press on.
  keys({"keydown", "ctrl+alt+k", "sleep", "1", "keyup", "ctrl+alt+k"});
  keys({"key", "ctrl+alt+k", "ctrl+alt+k", "ctrl+alt+k"});
  keys({"key", "ctrl+alt+j"});
  ASSERT_TRUE(shortcutWait([&] { return sync.load() == 1; }));
  EXPECT_EQ(calls.load(), 1);
  {
    std::scoped_lock lock(mu);
    open = true;
  }
  cv.notify_all();
  EXPECT_TRUE(shortcutWait([&] { return returned.load() == 2; }));
  (*on_k)();
  (*on_j)();
  EXPECT_EQ(calls.load(), 2);
}

TEST_F(GlobalShortcutTest, ARefusedChordLeavesNoThreadAndCanBeRegisteredLater) {
  support::Result<std::function<void()>> first = RegisterGlobalShortcut(kCtrlAlt, 'K', [] {});
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  const int running = processThreads();
  support::Result<std::function<void()>> again = RegisterGlobalShortcut(kCtrlAlt, 'K', [] {});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Message(), "windows: register global shortcut: " + systemMessage(1409));
  EXPECT_LE(processThreads(), running);
  (*first)();
  support::Result<std::function<void()>> later = RegisterGlobalShortcut(kCtrlAlt, 'K', [] {});
  ASSERT_TRUE(later.has_value()) << later.error().Message();
  (*later)();
  EXPECT_TRUE(shortcutWait([&] { return processThreads() <= baseline_; }));
}

TEST_F(GlobalShortcutTest, F12IsRefusedWithoutAThread) {
  for (uint32_t modifiers : {0u, kCtrlAlt, uint32_t(MOD_SHIFT)}) {
    SCOPED_TRACE(modifiers);
    const int before = processThreads();
    support::Result<std::function<void()>> f12 = RegisterGlobalShortcut(modifiers, 123, [] {});
    ASSERT_FALSE(f12.has_value());
    EXPECT_EQ(f12.error().Message(), "windows: F12 is reserved for debuggers");
    EXPECT_LE(processThreads(), before);
  }
}

TEST_F(GlobalShortcutTest, UnregisteringTwiceFromTwoThreadsIsHarmless) {
  support::Result<std::function<void()>> on_k = RegisterGlobalShortcut(kCtrlAlt, 'K', [] {});
  ASSERT_TRUE(on_k.has_value()) << on_k.error().Message();
  std::thread other(*on_k);
  (*on_k)();
  other.join();
  (*on_k)();
  support::Result<std::function<void()>> again = RegisterGlobalShortcut(kCtrlAlt, 'K', [] {});
  ASSERT_TRUE(again.has_value()) << again.error().Message();
  (*again)();
}

TEST_F(GlobalShortcutTest, TheHandlerMayUnregisterItsOwnHotkey) {
  NEEDS_RELAY();
  auto unregister = std::make_shared<std::function<void()>>();
  std::atomic<int> calls{0};
  std::atomic<bool> unregistered{false};
  support::Result<std::function<void()>> on_k = RegisterGlobalShortcut(kCtrlAlt, 'K', [=, &calls,
                                                                                       &unregistered] {
    ++calls;
    (*unregister)();
    unregistered = true;
  });
  ASSERT_TRUE(on_k.has_value()) << on_k.error().Message();
  *unregister = *on_k;
  keys({"key", "ctrl+alt+k"});
  ASSERT_TRUE(shortcutWait([&] { return unregistered.load(); }));
  // The relay ends by itself once the handler has returned.
  EXPECT_TRUE(shortcutWait([&] { return processThreads() <= baseline_; }));
  support::Result<std::function<void()>> again = RegisterGlobalShortcut(kCtrlAlt, 'K', [] {});
  ASSERT_TRUE(again.has_value()) << again.error().Message();
  (*again)();
  (*on_k)();
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace nodra::windows
