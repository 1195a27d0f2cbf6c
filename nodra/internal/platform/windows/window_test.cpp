// The window core on real windows under Wine and Xvfb, with the real
// Direct3D 11 renderer: what a painted window shows on the X display against
// the CPU reference of the renderer's draw list, and the run's life cycle
// (windows that fail, close twice or never open, posted callbacks, the test
// variables, failures inside handlers, redraw folding, the modal size loop,
// client resizing and the sleep inhibition).
#include "nodra/internal/platform/windows/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "nodra/app/app.h"
#include "nodra/app/config.h"
#include "nodra/app/invalidator.h"
#include "nodra/gfx/canvas.h"
#include "nodra/internal/platform/desktop.h"
#include "nodra/internal/platform/faults.h"
#include "nodra/internal/platform/keycodes.h"
#include "nodra/internal/platform/windows/d3dtest.h"
#include "nodra/internal/platform/windows/pointer_testutil.h"
#include "nodra/internal/platform/windows/textengine.h"
#include "nodra/internal/platform/windows/window_testutil.h"
#include "nodra/internal/platform/windows/xrelay_testutil.h"

namespace nodra::windows {
namespace {

using namespace std::chrono_literals;

// The only window record of the run (user-interface thread).
std::shared_ptr<windowState> onlyWindow() {
  std::vector<std::shared_ptr<windowState>> all = allWindowStates();
  return all.size() == 1 ? all[0] : nullptr;
}

// ---- What the window shows ----

// About 20 opaque rectangles, placed by `variant`.
void paintScene(gfx::Canvas& c, int variant) {
  for (int i = 0; i < 20; ++i) {
    float x = float((i * 37 + variant * 53) % 280), y = float((i * 23 + variant * 31) % 170);
    gfx::Color colour{float(i % 5) / 4, float((i + variant) % 7) / 6, float(i % 3) / 2, 1};
    c.Fill({x, y, 12 + float(i % 4) * 6, 10 + float(i % 3) * 5}, colour);
  }
}

// Channels (alpha aside) more than two levels apart.
int differences(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  if (got.size() != want.size()) return -1;
  int bad = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (i % 4 == 3) continue;
    if (std::abs(int(got[i]) - int(want[i])) > 2) ++bad;
  }
  return bad;
}

TEST(WindowCoreTest, PaintShowsTheDrawListAndACrossThreadRedrawRepaintsIt) {
  if (xrelay::folder().empty()) GTEST_SKIP() << "no X relay (run with wine-run --display --xinput)";
  const std::string title = "wincore paint test";
  std::atomic<int> variant{0};
  auto invalidator = std::make_shared<app::Invalidator>();
  std::thread checker;
  std::shared_ptr<app::Application> running;
  std::string failure;

  // The reference of what the window's renderer holds, made on the
  // user-interface thread.
  std::atomic<HWND> hwnd{nullptr};
  auto referenceNow = [&]() -> std::vector<uint8_t> {
    std::promise<std::vector<uint8_t>> p;
    auto f = p.get_future();
    running->Post([&p, &hwnd] {
      std::shared_ptr<windowState> s = onlyWindow();
      if (s) hwnd = s->window.load();
      p.set_value(s ? reference(s->renderer, kTargetWidth, kTargetHeight, kTargetClear)
                    : std::vector<uint8_t>{});
    });
    if (f.wait_for(10s) != std::future_status::ready) return {};
    return f.get();
  };
  // Polls the display until it shows what the renderer holds (and, given
  // `unlike`, the renderer holds another picture than that: a redraw asked
  // from another thread may not have run yet when the reference is taken);
  // `last` says what the last attempt saw.
  std::string last;
  auto shows = [&](std::vector<uint8_t>& shown, const std::vector<uint8_t>* unlike = nullptr) {
    return waitFor([&] {
      std::vector<uint8_t> want = referenceNow();
      if (unlike != nullptr && want == *unlike) {
        last = "the renderer still holds the first picture";
        return false;
      }
      std::optional<std::vector<uint8_t>> got = xrelay::clientPixels(hwnd.load(), title);
      if (!got || want.empty()) {
        last = got ? "no reference" : "no screenshot: " + xrelay::last_error();
        return false;
      }
      if (int bad = differences(*got, want); bad != 0) {
        last = fmt::format("{} channels differ; first pixel got {} {} {}, want {} {} {}", bad,
                           (*got)[0], (*got)[1], (*got)[2], want[0], want[1], want[2]);
        return false;
      }
      shown = want;
      return true;
    });
  };

  support::Status run = app::RunApplication([&](app::Application& a) -> support::Status {
    running = a.shared_from_this();
    app::Config c;
    c.Title = title;
    c.Width = kTargetWidth;
    c.Height = kTargetHeight;
    c.ClearColor = {kTargetClear.Red, kTargetClear.Green, kTargetClear.Blue, kTargetClear.Alpha};
    c.Invalidator = invalidator;
    c.Paint = [&variant](gfx::Canvas& canvas, gfx::Size) { paintScene(canvas, variant.load()); };
    ASSIGN_OR_RETURN(std::shared_ptr<app::Window> w, a.OpenWindow(std::move(c)));
    checker = std::thread([&, w] {
      std::vector<uint8_t> first, second;
      if (!shows(first)) {
        failure = "the first frame never reached the display: " + last;
      } else {
        variant = 1;
        invalidator->Invalidate();  // from another thread
        if (!shows(second, &first)) {
          failure = "the cross-thread redraw never reached the display: " + last;
        }
      }
      running->Post([w] { w->Close(); });
    });
    return support::Ok();
  });
  if (checker.joinable()) checker.join();
  EXPECT_TRUE(run) << run.error().Message();
  EXPECT_EQ(failure, "");
}

// A framed window shows the frame the system draws for it, also one opened
// where another was just destroyed. Under Wine a present during the show
// (the WM_SIZE that ShowWindow sends) lost the frame painted just before it,
// for about every third window of this size: the title bar stayed black until
// the activation next changed.
TEST(WindowCoreTest, FramedWindowsShowTheirTitleBar) {
  SKIP_WITHOUT_X_RELAY();
  pointertest::drivenRun(
      [](windowsApplication&) { return support::Ok(); },
      [](pointertest::driver& d) {
        for (int round = 0; round < 8; ++round) {
          const std::string title = fmt::format("title bar {}", round);
          platform::Config c;
          c.Title = title;
          c.Width = 640;
          c.Height = 720;
          c.ClearColor = kTargetClear;
          auto w = d.onUi([&] { return d.app().OpenWindow(c); });
          if (!d.expect(w.has_value(), title + ": the window did not open")) return;
          HWND h = d.onUi([&] { return static_cast<nativeWindow&>(**w).state()->window.load(); });
          RECT outer{};
          POINT origin{0, 0};
          d.onUi([&] { return GetWindowRect(h, &outer) && ClientToScreen(h, &origin); });
          const int width = outer.right - outer.left, height = outer.bottom - outer.top;
          const int caption = origin.y - outer.top;
          // Black: not painted. Wine paints the caption blue, or grey when
          // the window is not active.
          std::string seen = "no screenshot";
          auto painted = [&] {
            std::optional<std::vector<uint8_t>> px = xrelay::screenshot(title, width, height);
            if (!px) return false;
            const uint8_t* p = px->data() + (size_t(caption / 2) * width + width * 3 / 5) * 4;
            seen = fmt::format("{},{},{}", p[2], p[1], p[0]);
            return p[0] != 0 || p[1] != 0 || p[2] != 0;
          };
          if (!waitFor(painted, 15s))
            d.fail(fmt::format("{}: the title bar shows {}", title, seen));
          (*w)->Close();
          d.eventually([&] { return !d.onUi([h] { return IsWindow(h) != 0; }); },
                       title + ": the window was not destroyed");
        }
      });
}

// ---- The run's life cycle, through the backend's own run ----

platform::Config smallWindow(const std::string& title) {
  platform::Config c;
  c.Title = title;
  c.Width = 160;
  c.Height = 100;
  c.ClearColor = kTargetClear;
  return c;
}

TEST(WindowCoreTest, AStartThatOpensNothingEndsTheRun) {
  support::Status s = app::RunApplication([](app::Application&) { return support::Ok(); });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "app: application opened no windows");
}

TEST(WindowCoreTest, TwoFailingWindowsGiveTheErrorOfTheOneDestroyedFirst) {
  int closed = 0;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    std::vector<HWND> handles;
    for (const char* name : {"first", "second"}) {
      platform::Config c = smallWindow(name);
      c.OnKey = [name](const platform::KeyEvent&) -> support::Result<platform::Frame> {
        return support::Err(support::Errorf("{} failed", name));
      };
      c.OnClosed = [&closed] { ++closed; };
      ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
      handles.push_back(static_cast<nativeWindow&>(*w).state()->window.load());
    }
    app.Post([handles] {
      for (HWND h : handles) SendMessageW(h, WM_KEYDOWN, VK_TAB, 0);
    });
    return support::Ok();
  });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "first failed");
  EXPECT_EQ(closed, 2);
}

// The close message is counted where it waits: two Close calls leave one.
// The start callback is no drain, so the callback it posts after closing
// waits behind the close, which ends the run.
TEST(WindowCoreTest, CloseTwicePostsOneCloseAndCallbacksAfterTheLastCloseNeverRun) {
  int closed = 0, queued_closes = 0;
  bool late_ran = false;
  std::shared_ptr<platform::Window> window;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = smallWindow("close twice");
    c.OnClosed = [&closed] { ++closed; };
    ASSIGN_OR_RETURN(window, app.OpenWindow(c));
    HWND h = static_cast<nativeWindow&>(*window).state()->window.load();
    window->Close();
    window->Close();
    MSG m;
    while (PeekMessageW(&m, h, wmAppClose, wmAppClose, PM_REMOVE)) ++queued_closes;
    PostMessageW(h, wmAppClose, 0, 0);
    app.Post([&late_ran] { late_ran = true; });
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  EXPECT_EQ(queued_closes, 1);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(late_ran) << "a callback posted after the last close ran";
  window->Close();  // after the run: nothing to post to
  auto* monitors = platform::Capability<platform::MonitorWindow>(window.get());
  ASSERT_NE(monitors, nullptr);
  support::Result<std::vector<platform::Monitor>> m = monitors->Monitors();
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Message(), "windows: window is closed");
}

TEST(WindowCoreTest, MonitorsListTheDisplay) {
  support::Result<std::vector<platform::Monitor>> m = listMonitors();
  ASSERT_TRUE(m) << m.error().Message();
  ASSERT_EQ(m->size(), 1u);
  EXPECT_TRUE((*m)[0].Primary);
  EXPECT_EQ((*m)[0].Width, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ((*m)[0].Height, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ((*m)[0].Scale, 1);
  virtualScreenRect v = virtualScreen();
  EXPECT_TRUE(v.ok);
  EXPECT_EQ(v.right - v.left, GetSystemMetrics(SM_CXSCREEN));
  // Wine reports no refresh rate: the 60 Hz fallback.
  EXPECT_EQ(monitorResizeInterval(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY)), 17u);
}

TEST(WindowCoreTest, AClickThroughOverlayFailsWithoutACompositorAndLeavesNoWindow) {
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto keep, app.OpenWindow(smallWindow("stays")));
    int before = app.windows;
    platform::Config c = smallWindow("overlay");
    c.WindowMode = platform::WindowMode::kClickThroughOverlay;
    auto w = app.OpenWindow(c);
    EXPECT_FALSE(w);
    if (!w) {
      EXPECT_TRUE(support::Is(w.error(), platform::kErrTransparentDragPreviewUnsupported));
      EXPECT_EQ(w.error().Message(),
                "platform: a transparent drag preview is unsupported: windows has no compositor "
                "for it");
    }
    EXPECT_EQ(app.windows, before);
    EXPECT_EQ(allWindowStates().size(), 1u);
    keep->Close();
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
}

TEST(WindowCoreTest, TheTestVariablesClickTypeAndClose) {
  ScopedEnv click(L"NODRA_TEST_CLICK_POINT", L"10,20");
  ScopedEnv key(L"NODRA_TEST_KEY", L"1");
  ScopedEnv autoclose(L"NODRA_TEST_AUTOCLOSE", L"1");
  std::vector<platform::PointerEvent> pointer;
  std::vector<platform::KeyEvent> keys;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = smallWindow("test variables");
    c.OnPointer = [&](const platform::PointerEvent& e) -> support::Result<platform::Frame> {
      pointer.push_back(e);
      return platform::Frame{};
    };
    c.OnKey = [&](const platform::KeyEvent& e) -> support::Result<platform::Frame> {
      keys.push_back(e);
      return platform::Frame{};
    };
    RETURN_IF_ERROR(app.OpenWindow(c));
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  std::vector<platform::PointerEvent> presses;
  for (const auto& e : pointer) {
    if (e.Kind != gfx::PointerEventKind::kMove && e.Kind != gfx::PointerEventKind::kExit) {
      presses.push_back(e);
    }
  }
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_EQ(presses[0].Kind, gfx::PointerEventKind::kDown);
  EXPECT_EQ(presses[1].Kind, gfx::PointerEventKind::kUp);
  EXPECT_EQ(presses[0].Button, gfx::PointerButton::kPrimary);
  EXPECT_EQ(presses[0].X, 10);
  EXPECT_EQ(presses[0].Y, 20);
  EXPECT_EQ(presses[0].ClickCount, 1);
  EXPECT_EQ(presses[1].ClickCount, 1);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].Key, gfx::Key::kTab);
}

TEST(WindowCoreTest, AThrowingHandlerIsReportedOnceClosesItsWindowAndEndsTheRun) {
  std::vector<platform::Fault> faults;
  platform::SetFaultHandler([&](const platform::Fault& f) { faults.push_back(f); });
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = smallWindow("throws");
    c.OnKey = [](const platform::KeyEvent&) -> support::Result<platform::Frame> {
      throw std::runtime_error("boom");
    };
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    HWND h = static_cast<nativeWindow&>(*w).state()->window.load();
    app.Post([h] { SendMessageW(h, WM_KEYDOWN, VK_TAB, 0); });
    return support::Ok();
  });
  platform::SetFaultHandler(nullptr);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "windows: event handler panicked: boom");
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].Where, "window procedure");
}

TEST(WindowCoreTest, APostedCallbackThatThrowsIsReportedAndTheRestStillRun) {
  std::vector<platform::Fault> faults;
  platform::SetFaultHandler([&](const platform::Fault& f) { faults.push_back(f); });
  bool later_ran = false;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(smallWindow("posted throw")));
    app.Post([] { throw std::runtime_error("posted boom"); });
    app.Post([&later_ran, w] {
      later_ran = true;
      w->Close();
    });
    return support::Ok();
  });
  platform::SetFaultHandler(nullptr);
  EXPECT_TRUE(s) << s.error().Message();
  EXPECT_TRUE(later_ran) << "the callback behind the failing one never ran";
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].Message, "posted boom");
}

// Messages sent straight to the procedure of a live window: clicks and their
// counts, the extra buttons, and WM_CLOSE with and without OnCloseRequest.
TEST(WindowCoreTest, TheWindowProcedureRoutesPointerAndCloseMessages) {
  std::vector<platform::PointerEvent> events;
  int close_requests = 0;
  bool panel_closed = false;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = smallWindow("procedure");
    c.OnPointer = [&](const platform::PointerEvent& e) -> support::Result<platform::Frame> {
      if (e.Kind != gfx::PointerEventKind::kMove && e.Kind != gfx::PointerEventKind::kExit) {
        events.push_back(e);
      }
      return platform::Frame{};
    };
    c.OnCloseRequest = [&](std::function<void()> close) {
      if (++close_requests == 2) close();
    };
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    platform::Config p = smallWindow("panel");
    p.WindowMode = platform::WindowMode::kPanel;
    p.OnCloseRequest = [&](std::function<void()>) { ADD_FAILURE() << "a panel asked"; };
    p.OnClosed = [&] { panel_closed = true; };
    ASSIGN_OR_RETURN(auto panel, app.OpenWindow(p));
    HWND h = static_cast<nativeWindow&>(*w).state()->window.load();
    HWND ph = static_cast<nativeWindow&>(*panel).state()->window.load();
    app.Post([h, ph] {
      LPARAM at = MAKELPARAM(30, 40);
      for (int i = 0; i < 2; ++i) {
        SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(h, WM_LBUTTONUP, 0, at);
      }
      // An extra button other than the first two is no button at all.
      EXPECT_EQ(SendMessageW(h, WM_XBUTTONDOWN, MAKEWPARAM(0, 3), at), 1);
      EXPECT_EQ(SendMessageW(h, WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON2), at), 1);
      SendMessageW(h, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), at);
      SendMessageW(ph, WM_CLOSE, 0, 0);  // a panel closes at once
      SendMessageW(h, WM_CLOSE, 0, 0);   // asked; not closed yet
      SendMessageW(h, WM_CLOSE, 0, 0);   // asked again; this time it closes
    });
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  EXPECT_TRUE(panel_closed);
  EXPECT_EQ(close_requests, 2);
  ASSERT_EQ(events.size(), 6u);
  const int64_t want_counts[] = {1, 1, 2, 2, 1, 1};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].ClickCount, want_counts[i]);
    EXPECT_EQ(events[i].X, 30);
    EXPECT_EQ(events[i].Y, 40);
  }
  EXPECT_EQ(events[4].Button, gfx::PointerButton::kForward);
  EXPECT_EQ(events[4].Kind, gfx::PointerEventKind::kDown);
  EXPECT_EQ(events[5].Kind, gfx::PointerEventKind::kUp);
}

TEST(WindowCoreTest, QuitClosesEveryWindow) {
  int closed = 0;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    for (const char* name : {"quit one", "quit two"}) {
      platform::Config c = smallWindow(name);
      c.OnClosed = [&closed] { ++closed; };
      RETURN_IF_ERROR(app.OpenWindow(c));
    }
    app.Quit();
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  EXPECT_EQ(closed, 2);
}

// Redraws folded while the user-interface thread is busy: a hidden window
// runs each redraw message at once, so one OnRedraw means one message.
TEST(WindowCoreTest, TenRedrawsWhileTheThreadIsHeldGiveOneRedraw) {
  int redraws = 0;
  auto waker = std::make_shared<platform::Waker>();
  waker->SetSpacing(0);  // every wake reaches the window's redraw queue
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = smallWindow("folded redraws");
    c.Waker = waker;
    c.OnRedraw = [&]() -> support::Result<platform::Frame> {
      ++redraws;
      waker->Redrawing();
      return platform::Frame{};
    };
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    app.Post([&app, w, waker] {
      ShowWindow(static_cast<nativeWindow&>(*w).state()->window.load(), SW_HIDE);
      std::thread t([waker] {
        for (int i = 0; i < 10; ++i) waker->Wake();
      });
      t.join();  // the thread is held until every request is made
      app.Post([w] { w->Close(); });
    });
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  EXPECT_EQ(redraws, 1);
}

// The check runs on a timer: WM_TIMER comes after the redraw message and
// after any paint that the redraw asked for.
windowState* g_minimized = nullptr;
uint64_t g_frames_after = 0;
void CALLBACK checkMinimized(HWND h, UINT, UINT_PTR id, DWORD) {
  KillTimer(h, id);
  g_frames_after = g_minimized->renderer.frameNumber();
  PostMessageW(h, wmAppClose, 0, 0);
}

TEST(WindowCoreTest, AMinimizedWindowRedrawsAtOnceAndPresentsNothing) {
  int redraws = 0;
  uint64_t frames_before = 0;
  auto waker = std::make_shared<platform::Waker>();
  waker->SetSpacing(0);
  auto kept = std::make_shared<std::vector<render::Rectangle>>(1);
  (*kept)[0].Kind = scene::Kind::RoundedRectangle;
  (*kept)[0].Bounds = {10, 10, 50, 30};
  (*kept)[0].Color = {1, 0, 0, 1};
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = smallWindow("minimized redraw");
    c.Waker = waker;
    c.OnRedraw = [&, kept]() -> support::Result<platform::Frame> {
      ++redraws;
      waker->Redrawing();
      platform::Frame f;
      f.Update.Rebuild = true;
      f.Update.Count = 1;
      f.Rectangles = *kept;
      return f;
    };
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    g_minimized = static_cast<nativeWindow&>(*w).state().get();
    app.Post([&] {
      HWND h = g_minimized->window.load();
      ShowWindow(h, SW_MINIMIZE);
      EXPECT_TRUE(g_minimized->minimized);
      frames_before = g_minimized->renderer.frameNumber();
      waker->Wake();
      SetTimer(h, 77, 20, checkMinimized);
    });
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(g_frames_after, frames_before) << "a minimized window presented";
}

// ---- A key's frame ----

// A frame that changes the page: one rectangle placed by `variant`.
platform::Frame movedFrame(int variant) {
  static std::vector<render::Rectangle> kept(1);
  kept[0].Kind = scene::Kind::RoundedRectangle;
  kept[0].Bounds = {float(10 + variant % 7 * 5), 10, 40, 20};
  kept[0].Color = {1, 0, 0, 1};
  platform::Frame f;
  f.Update.Rebuild = true;
  f.Update.Count = 1;
  f.Rectangles = kept;
  return f;
}

// A dispatched message and the frames the window's renderer had presented
// once its dispatch ended.
struct dispatched {
  UINT message = 0;
  uint64_t frames = 0;
};

// Posts a key's press to `h` and dispatches what is queued for it through the
// application's loop; the release follows as the keyboard's does, behind the
// messages posted meanwhile (the character) and before any paint message.
std::vector<dispatched> pressThrough(windowsApplication& app, HWND h, UINT vk, uint32_t scan,
                                     const windowState& s) {
  PostMessageW(h, WM_KEYDOWN, vk, LPARAM(platform::RebuiltKeyLParam(scan, 0, false, false)));
  std::vector<dispatched> out;
  bool released = false;
  for (;;) {
    MSG m;
    const UINT only_posted = released ? 0 : PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE;
    if (!PeekMessageW(&m, h, 0, 0, PM_REMOVE | only_posted)) {
      if (released) break;
      PostMessageW(h, WM_KEYUP, vk, LPARAM(platform::RebuiltKeyLParam(scan, 0, true, false)));
      released = true;
      continue;
    }
    app.dispatch(m);
    out.push_back({m.message, s.renderer.frameNumber()});
  }
  return out;
}

// Paints what is due and dispatches what is queued for `h`.
void settle(windowsApplication& app, HWND h) {
  UpdateWindow(h);
  MSG m;
  while (PeekMessageW(&m, h, 0, 0, PM_REMOVE)) app.dispatch(m);
}

// The window's handlers change the page at the case's key: OnKey, a handled
// OnShortcut, or a focused field's event (OnShortcut and OnKey then answer
// unhandled and an empty frame, as in an application's field).
enum class changedBy { kKey, kShortcut, kField };

platform::Config keyFrameWindow(const std::string& title, changedBy by, int& variant) {
  platform::Config c = smallWindow(title);
  c.OnKey = [by, &variant](const platform::KeyEvent&) -> support::Result<platform::Frame> {
    return by == changedBy::kKey ? movedFrame(++variant) : platform::Frame{};
  };
  if (by == changedBy::kKey) return c;
  c.OnShortcut =
      [by, &variant](const platform::KeyEvent&) -> support::Result<platform::ShortcutResult> {
    platform::ShortcutResult r;
    if (by == changedBy::kShortcut) {
      r.Handled = true;
      r.Frame = movedFrame(++variant);
    }
    return r;
  };
  if (by != changedBy::kField) return c;
  auto field = std::make_shared<platform::TextInput>();
  field->X = field->Y = 10;
  field->Width = 120;
  field->Height = 20;
  field->FontSize = 12;
  field->State.Value = "typed";
  field->State.Selection = {5, 5};
  auto answer = std::make_shared<platform::TextState>();
  field->OnEvent = [&variant,
                    answer](const platform::TextEvent&) -> support::Result<platform::LentTextState> {
    platform::TextState& st = *answer;
    st.Value = ++variant % 2 ? "typed!" : "typed";
    st.Selection = {int64_t(st.Value.size()), int64_t(st.Value.size())};
    return st;
  };
  c.TextInput = field;
  c.OnTextRedraw = [&variant]() -> support::Result<platform::Frame> { return movedFrame(variant); };
  return c;
}

// The frame a key's handling applies is presented as that key message's
// handling ends (by the loop's filter for a key it takes): before the
// messages behind it (the character, the release) and without a paint
// message, and only once.
TEST(WindowCoreTest, AKeysFrameIsPresentedOnceWhenItsMessageIsHandled) {
  struct Case {
    const char* name;
    changedBy by;
    UINT vk;
    uint32_t scan;
    UINT presentedAt;  // the message whose dispatch presents
  } cases[] = {
      {"a key's own frame", changedBy::kKey, VK_TAB, 0x0F, WM_KEYDOWN},
      {"a shortcut the filter takes", changedBy::kShortcut, 'A', 0x1E, WM_KEYDOWN},
      {"a letter typed into a field", changedBy::kField, 'A', 0x1E, WM_CHAR},
      {"a field's editing command", changedBy::kField, VK_LEFT, 0x4B, WM_KEYDOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int variant = 0;
    uint64_t before = 0;
    std::vector<dispatched> seen;
    BOOL invalid = TRUE;
    support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
      ASSIGN_OR_RETURN(auto w, app.OpenWindow(keyFrameWindow(c.name, c.by, variant)));
      app.Post([&, w] {
        HWND h = handleOf(w);
        const windowState& st = *static_cast<nativeWindow&>(*w).state();
        settle(app, h);
        before = st.renderer.frameNumber();
        seen = pressThrough(app, h, c.vk, c.scan, st);
        invalid = GetUpdateRect(h, nullptr, FALSE);
        w->Close();
      });
      return support::Ok();
    });
    ASSERT_TRUE(s) << s.error().Message();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().frames, before + 1);
    EXPECT_FALSE(invalid) << "the window was left to paint again";
    size_t first = 0;
    while (first < seen.size() && seen[first].frames == before) ++first;
    ASSERT_LT(first, seen.size()) << "nothing presented";
    EXPECT_EQ(seen[first].message, c.presentedAt);
    EXPECT_EQ(seen.back().message, UINT(WM_KEYUP)) << "a paint message followed";
  }
}

// A key's frame that a paint would not present at once goes to the paint
// path: a hidden window presents it when shown, and with a cross-thread
// redraw waiting one paint presents both.
TEST(WindowCoreTest, AKeysFrameThatWaitsForAPaintIsPresentedByIt) {
  int variant = 0, redraws = 0;
  uint64_t hidden = 0, shown = 0, before = 0;
  std::vector<dispatched> withRedraw;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = keyFrameWindow("key frame paint", changedBy::kKey, variant);
    c.OnRedraw = [&]() -> support::Result<platform::Frame> {
      ++redraws;
      return movedFrame(++variant);
    };
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    app.Post([&, w] {
      HWND h = handleOf(w);
      std::shared_ptr<windowState> st = static_cast<nativeWindow&>(*w).state();
      settle(app, h);
      ShowWindow(h, SW_HIDE);
      before = st->renderer.frameNumber();
      pressThrough(app, h, VK_TAB, 0x0F, *st);
      hidden = st->renderer.frameNumber() - before;
      ShowWindow(h, SW_SHOWNOACTIVATE);
      settle(app, h);
      shown = st->renderer.frameNumber() - before;
      before = st->renderer.frameNumber();
      st->redrawMessage();
      withRedraw = pressThrough(app, h, VK_TAB, 0x0F, *st);
      w->Close();
    });
    return support::Ok();
  });
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(hidden, 0u) << "a hidden window presented";
  EXPECT_GE(shown, 1u);
  EXPECT_EQ(redraws, 1);
  ASSERT_FALSE(withRedraw.empty());
  EXPECT_EQ(withRedraw.back().message, UINT(WM_PAINT));
  EXPECT_EQ(withRedraw.back().frames, before + 1);
  for (size_t i = 0; i + 1 < withRedraw.size(); ++i) {
    EXPECT_EQ(withRedraw[i].frames, before) << "presented at message " << withRedraw[i].message;
  }
}

TEST(WindowCoreTest, ResizeClientStaysInsideTheWorkAreaAndLeavesAMaximizedWindowAlone) {
  RECT after{}, work{}, maximized_before{}, maximized_after{};
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(smallWindow("resize client")));
    std::shared_ptr<windowState> st = static_cast<nativeWindow&>(*w).state();
    HWND h = st->window.load();
    app.Post([&, w, st, h] {
      SendMessageW(h, wmAppResizeClient, MAKEWPARAM(4000, 3000), 0);
      GetWindowRect(h, &after);
      MONITORINFO mi{};
      mi.cbSize = sizeof(mi);
      GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
      work = mi.rcWork;
      ShowWindow(h, SW_MAXIMIZE);
      GetWindowRect(h, &maximized_before);
      SendMessageW(h, wmAppResizeClient, MAKEWPARAM(200, 100), 0);
      GetWindowRect(h, &maximized_after);
      w->Close();
    });
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  EXPECT_EQ(after.left, work.left);
  EXPECT_EQ(after.top, work.top);
  EXPECT_EQ(after.right, work.right);
  EXPECT_EQ(after.bottom, work.bottom);
  EXPECT_TRUE(EqualRect(&maximized_before, &maximized_after)) << "a maximized window was resized";
}

// ---- The modal size loop ----

std::atomic<int> g_begins{0}, g_ends{0};
UINT WINAPI countBegin(UINT) {
  g_begins.fetch_add(1);
  return 0;
}
UINT WINAPI countEnd(UINT) {
  g_ends.fetch_add(1);
  return 0;
}

// Counts the 1 ms period requests and their ends while it lives.
struct countedTimerPeriods {
  countedTimerPeriods() {
    g_begins = 0;
    g_ends = 0;
    ReplaceProcedure(procs::timeBeginPeriod, &countBegin);
    ReplaceProcedure(procs::timeEndPeriod, &countEnd);
  }
  ~countedTimerPeriods() {
    ReplaceProcedure<procs::TimePeriodFunc>(procs::timeBeginPeriod, nullptr);
    ReplaceProcedure<procs::TimePeriodFunc>(procs::timeEndPeriod, nullptr);
  }
  int begins() const { return g_begins.load(); }
  int ends() const { return g_ends.load(); }
};

// The modal size loop as the system drives it: WM_ENTERSIZEMOVE, sizes and
// paints between resize-timer ticks, WM_EXITSIZEMOVE. The messages are sent
// here in that order, so each tick is known: at most one OnResize a tick, the
// 1 ms period asked for once and given back once (also when OnResize fails
// inside the loop, which destroys the window there), and the size the loop
// ends at laid out and presented.
TEST(WindowCoreTest, TheSizeLoopPacesResizesAndBalancesTheTimerPeriod) {
  struct Case {
    const char* name;
    bool fail;
  };
  for (const Case& c : {Case{"resizes", false}, Case{"OnResize fails", true}}) {
    SCOPED_TRACE(c.name);
    countedTimerPeriods periods;
    int resizes = 0, most_in_a_tick = 0, presents = 0;
    bool in_loop = false;
    platform::Size last_size;
    RECT final_client{};
    int buffer_width = 0, buffer_height = 0;
    bool alive_after = false;
    support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
      platform::Config cfg = smallWindow(std::string("size loop ") + c.name);
      cfg.OnResize = [&](const platform::Size& size) -> support::Result<platform::Frame> {
        ++resizes;
        last_size = size;
        if (c.fail && in_loop) return support::Err("resize failed");
        return platform::Frame{};
      };
      cfg.FramePresented = [&] { ++presents; };
      ASSIGN_OR_RETURN(auto w, app.OpenWindow(cfg));
      std::shared_ptr<windowState> st = static_cast<nativeWindow&>(*w).state();
      HWND h = st->window.load();
      app.Post([&, w, st, h] {
        in_loop = true;
        SendMessageW(h, WM_ENTERSIZEMOVE, 0, 0);
        // A failing OnResize keeps its error and posts the close: the
        // window is then destroyed inside the loop, with no end message.
        for (int tick = 0; tick < 5 && !st->err; ++tick) {
          // Several size changes between two ticks, as a fast drag makes.
          for (int step = 0; step < 3; ++step) {
            RECT r{};
            GetWindowRect(h, &r);
            SetWindowPos(h, nullptr, 0, 0, r.right - r.left + 7, r.bottom - r.top + 3,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
          }
          int before = resizes;
          SendMessageW(h, WM_TIMER, kResizeTimer, 0);
          most_in_a_tick = std::max(most_in_a_tick, resizes - before);
        }
        if (st->err) return;
        SendMessageW(h, WM_EXITSIZEMOVE, 0, 0);
        in_loop = false;
        if ((alive_after = st->window.load() != nullptr)) {
          GetClientRect(h, &final_client);
          buffer_width = st->renderer.bufferWidth();
          buffer_height = st->renderer.bufferHeight();
          w->Close();
        }
      });
      return support::Ok();
    });
    EXPECT_EQ(periods.begins(), 1);
    EXPECT_EQ(periods.ends(), 1);
    EXPECT_LE(most_in_a_tick, 1) << "more than one OnResize in a tick";
    if (c.fail) {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().Message(), "resize failed");
      EXPECT_EQ(resizes, 2) << "the opening size and the failing one";
    } else {
      EXPECT_TRUE(s) << s.error().Message();
      ASSERT_TRUE(alive_after);
      EXPECT_EQ(final_client.right, 160 + 5 * 3 * 7);
      // The opening size, one a tick, and one at the end: the buffers had
      // headroom during the loop, so the end lays out the exact size again.
      EXPECT_EQ(resizes, 1 + 5 + 1);
      EXPECT_EQ(last_size.Width, float(final_client.right));
      EXPECT_EQ(last_size.Height, float(final_client.bottom));
      EXPECT_EQ(buffer_width, final_client.right) << "the last size was presented";
      EXPECT_EQ(buffer_height, final_client.bottom);
      EXPECT_GT(presents, 0);
    }
  }
}

// The modal size loop of the system, driven by the pointer: WM_SYSCOMMAND
// SC_SIZE from the bottom-right corner starts it on the user-interface
// thread, pointer moves on the X display size the window (full-window
// dragging), a click ends it. Each step waits for what the last one caused
// (the pointer where it was sent, the loop running, the window at its new
// size): a move sent before the loop holds the pointer is lost, and a click
// sent before it leaves the loop waiting for a release that never comes.
// The 1 ms period is asked for once and given back once, also when OnResize
// fails inside the loop (the window is destroyed there); otherwise the size
// the loop ends at is laid out and presented.
TEST(WindowCoreTest, ThePointerDrivesTheSystemsSizeLoop) {
  if (xrelay::folder().empty()) GTEST_SKIP() << "no X relay (run with wine-run --display --xinput)";
  BOOL full_before = FALSE;
  SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &full_before, 0);
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
  const DWORD ui_thread = GetCurrentThreadId();
  auto in_loop = [ui_thread] {
    GUITHREADINFO gi{};
    gi.cbSize = sizeof(gi);
    return GetGUIThreadInfo(ui_thread, &gi) && (gi.flags & GUI_INMOVESIZE) != 0;
  };
  struct Case {
    const char* name;
    bool fail;
  };
  for (const Case& c : {Case{"resizes", false}, Case{"OnResize fails", true}}) {
    SCOPED_TRACE(c.name);
    countedTimerPeriods periods;
    std::atomic<int> resizes{0}, presents{0};
    std::atomic<bool> looping{false};
    std::string failure;
    std::thread driver;
    RECT start{}, final_client{};
    int buffer_width = 0, buffer_height = 0;
    support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
      platform::Config cfg = smallWindow(std::string("pointer size loop ") + c.name);
      cfg.OnResize = [&](const platform::Size&) -> support::Result<platform::Frame> {
        ++resizes;
        if (c.fail && looping) return support::Err("resize failed");
        return platform::Frame{};
      };
      cfg.FramePresented = [&] { ++presents; };
      ASSIGN_OR_RETURN(auto w, app.OpenWindow(cfg));
      std::shared_ptr<windowState> st = static_cast<nativeWindow&>(*w).state();
      HWND h = st->window.load();
      driver = std::thread([&, w, st, h] {
        auto step = [&](const std::string& what, auto cond) {
          if (failure.empty() && !waitFor(cond, 10s)) failure = what;
          return failure.empty();
        };
        auto xdotool = [&](std::vector<std::string> args) {
          if (!failure.empty()) return;
          args.insert(args.begin(), "xdotool");
          std::optional<xrelay::Answer> a = xrelay::run(args);
          if (!a || a->code != 0) failure = "xdotool " + args[1] + " failed";
        };
        step("the window never presented", [&] { return presents.load() > 0; });
        GetWindowRect(h, &start);
        const POINT corner{start.right - 2, start.bottom - 2};
        xdotool({"mousemove", std::to_string(corner.x), std::to_string(corner.y)});
        step("the pointer never reached the corner", [&] {
          POINT p{};
          return GetCursorPos(&p) && p.x == corner.x && p.y == corner.y;
        });
        if (failure.empty()) {
          looping = true;
          PostMessageW(h, WM_SYSCOMMAND, SC_SIZE | WMSZ_BOTTOMRIGHT,
                       MAKELPARAM(corner.x, corner.y));
        }
        step("the size loop never started", in_loop);
        for (int i = 1; i <= 5 && failure.empty() && IsWindow(h); ++i) {
          xdotool(
              {"mousemove", std::to_string(corner.x + i * 10), std::to_string(corner.y + i * 5)});
          step(fmt::format("move {} never sized the window", i), [&] {
            RECT now{};
            // A failing OnResize destroys the window: that ends the wait too.
            return !IsWindow(h) || (GetWindowRect(h, &now) && now.right == start.right + i * 10 &&
                                    now.bottom == start.bottom + i * 5);
          });
        }
        if (!c.fail) {
          xdotool({"click", "1"});
          step("the size loop never ended", [&] { return !in_loop(); });
        } else if (step("the failing window was not destroyed", [&] { return !IsWindow(h); })) {
          // Wine's loop outlives a window destroyed inside it (the system's
          // ends with the capture) and waits for a button release. The
          // pointer's would reach no window now; one posted to a live
          // window of the thread ends it.
          PostMessageW(app.wakeWindow.load(), WM_LBUTTONUP, 0, 0);
        }
        looping = false;
        app.Post([&, w, st, h] {
          if (!st->window.load()) return;
          GetClientRect(h, &final_client);
          buffer_width = st->renderer.bufferWidth();
          buffer_height = st->renderer.bufferHeight();
          w->Close();
        });
      });
      return support::Ok();
    });
    if (driver.joinable()) driver.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(periods.begins(), 1);
    EXPECT_EQ(periods.ends(), 1);
    if (c.fail) {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().Message(), "resize failed");
    } else {
      EXPECT_TRUE(s) << s.error().Message();
      EXPECT_GT(resizes.load(), 1);
      EXPECT_EQ(final_client.right, 160 + 50);
      EXPECT_EQ(final_client.bottom, 100 + 25);
      EXPECT_EQ(buffer_width, final_client.right) << "the last size was not presented";
      EXPECT_EQ(buffer_height, final_client.bottom);
    }
  }
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, full_before, nullptr, 0);
}

// ---- The sleep inhibition ----

std::atomic<int> g_clears{0}, g_closes{0};
HANDLE WINAPI fakeCreate(REASON_CONTEXT*) { return reinterpret_cast<HANDLE>(0x1234); }
BOOL WINAPI fakeSet(HANDLE, POWER_REQUEST_TYPE) { return TRUE; }
BOOL WINAPI fakeClear(HANDLE h, POWER_REQUEST_TYPE) {
  if (h == reinterpret_cast<HANDLE>(0x1234)) g_clears.fetch_add(1);
  return TRUE;
}
BOOL WINAPI fakeClose(HANDLE h) {
  if (h == reinterpret_cast<HANDLE>(0x1234)) g_closes.fetch_add(1);
  return TRUE;
}

TEST(WindowCoreTest, PreventSleep) {
  // Wine has no power requests: the failure wraps the fixed error.
  support::Result<std::function<void()>> real = PreventSleep("copying");
  if (real) {
    (*real)();
  } else {
    EXPECT_TRUE(support::Is(real.error(), platform::kErrSleepInhibitionUnavailable))
        << real.error().Message();
  }

  ReplaceProcedure(procs::PowerCreateRequest, &fakeCreate);
  ReplaceProcedure(procs::PowerSetRequest, &fakeSet);
  ReplaceProcedure(procs::PowerClearRequest, &fakeClear);
  ReplaceProcedure(procs::CloseHandle, &fakeClose);
  support::Result<std::function<void()>> release = PreventSleep("copying");
  ASSERT_TRUE(release) << release.error().Message();
  std::thread other([&] { (*release)(); });
  other.join();
  (*release)();
  ReplaceProcedure<procs::PowerCreateFunc>(procs::PowerCreateRequest, nullptr);
  ReplaceProcedure<procs::PowerRequestFunc>(procs::PowerSetRequest, nullptr);
  ReplaceProcedure<procs::PowerRequestFunc>(procs::PowerClearRequest, nullptr);
  ReplaceProcedure<procs::CloseHandleFunc>(procs::CloseHandle, nullptr);
  EXPECT_EQ(g_clears.load(), 1);
  EXPECT_EQ(g_closes.load(), 1);
}

// A font change and a change of font smoothing (or of every setting) redraw
// every label: the renderer's text generation rises; other settings leave it.
TEST(WindowCoreTest, FontAndSmoothingChangesInvalidateTheLabels) {
  uint32_t before = 0, after = 0, engine_before = 0, engine_after = 0;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(smallWindow("fonts")));
    auto state = static_cast<nativeWindow&>(*w).state();
    HWND h = state->window.load();
    app.Post([&, state, h, w] {
      auto engine = theTextEngine();
      before = state->renderer.textGeneration();
      engine_before = engine ? (*engine)->FontGeneration() : 0;
      SendMessageW(h, WM_FONTCHANGE, 0, 0);
      for (WPARAM setting : {WPARAM(0), WPARAM(SPI_SETFONTSMOOTHING),
                             WPARAM(SPI_SETFONTSMOOTHINGTYPE), WPARAM(SPI_SETFONTSMOOTHINGCONTRAST),
                             WPARAM(SPI_SETFONTSMOOTHINGORIENTATION), WPARAM(SPI_SETWORKAREA)}) {
        SendMessageW(h, WM_SETTINGCHANGE, setting, 0);
      }
      after = state->renderer.textGeneration();
      engine_after = engine ? (*engine)->FontGeneration() : 0;
      w->Close();
    });
    return support::Ok();
  });
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(after - before, 6u) << "the font change and five of the six settings";
  EXPECT_EQ(engine_after - engine_before, 1u) << "the text engine forgets on the font change only";
}

}  // namespace
}  // namespace nodra::windows
