// Placement, visibility, geometry and the minimum size of real windows under
// Wine (one 1280 x 1024 screen at 96 dots per inch, no window manager), and
// Quit while a modal loop runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "nodra/internal/platform/windows/d3dtest.h"
#include "nodra/internal/platform/windows/window.h"
#include "nodra/internal/platform/windows/window_testutil.h"

namespace nodra::windows {
namespace {

using namespace std::chrono_literals;

platform::Config placedWindow(const std::string& title, int64_t width = 160, int64_t height = 100) {
  platform::Config c;
  c.Title = title;
  c.Width = width;
  c.Height = height;
  c.ClearColor = kTargetClear;
  return c;
}

HWND handleOf(const std::shared_ptr<platform::Window>& w) {
  return static_cast<nativeWindow&>(*w).state()->window.load();
}

RECT primaryWorkArea() {
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
  return mi.rcWork;
}

TEST(PlacementTest, NewWindowsAreCentredOrPutAtTheirOriginOnTheWorkArea) {
  const RECT work = primaryWorkArea();
  const LONG ww = work.right - work.left, wh = work.bottom - work.top;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    std::vector<std::shared_ptr<platform::Window>> all;
    {
      SCOPED_TRACE("centred");
      ASSIGN_OR_RETURN(auto w, app.OpenWindow(placedWindow("centred")));
      RECT r{};
      GetWindowRect(handleOf(w), &r);
      EXPECT_EQ(r.left, work.left + (ww - (r.right - r.left)) / 2);
      EXPECT_EQ(r.top, work.top + (wh - (r.bottom - r.top)) / 2);
      all.push_back(w);
    }
    {
      SCOPED_TRACE("larger than the work area");
      ASSIGN_OR_RETURN(auto w, app.OpenWindow(placedWindow("too large", 4000, 3000)));
      RECT r{};
      GetWindowRect(handleOf(w), &r);
      EXPECT_EQ(r.left, work.left);
      EXPECT_EQ(r.top, work.top);
      EXPECT_EQ(r.right, work.right);
      EXPECT_EQ(r.bottom, work.bottom);
      all.push_back(w);
    }
    {
      SCOPED_TRACE("at an origin");
      platform::Config c = placedWindow("origin");
      c.HasOrigin = true;
      c.Origin = {100, 80};
      ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
      POINT p{0, 0};
      ClientToScreen(handleOf(w), &p);
      EXPECT_EQ(p.x, 100);
      EXPECT_EQ(p.y, 80);
      all.push_back(w);
    }
    {
      SCOPED_TRACE("an origin off the work area re-centres");
      platform::Config c = placedWindow("origin off");
      c.HasOrigin = true;
      c.Origin = {1250, 1000};
      ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
      RECT r{};
      GetWindowRect(handleOf(w), &r);
      EXPECT_EQ(r.left, work.left + (ww - (r.right - r.left)) / 2);
      EXPECT_EQ(r.top, work.top + (wh - (r.bottom - r.top)) / 2);
      all.push_back(w);
    }
    for (auto& w : all) w->Close();
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
}

TEST(PlacementTest, ANotificationGoesToTheBottomRightAndReportsItsPositionInPixels) {
  ScopedEnv scale(L"NODRA_SCALE", L"1.5");
  RECT r{};
  std::pair<gfx::Rect, bool> frame, closed_frame;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = placedWindow("notification", 300, 200);
    c.WindowMode = platform::WindowMode::kNotification;
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    GetWindowRect(handleOf(w), &r);
    frame = w->Frame();
    w->Close();
    closed_frame = w->Frame();
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  const RECT work = primaryWorkArea();
  EXPECT_EQ(r.left, work.right - 450 - 18);
  EXPECT_EQ(r.top, work.bottom - 300 - 18);
  EXPECT_EQ(r.right - r.left, 450);
  EXPECT_EQ(r.bottom - r.top, 300);
  ASSERT_TRUE(frame.second);
  EXPECT_EQ(frame.first.X, float(r.left)) << "a notification's position is in pixels";
  EXPECT_EQ(frame.first.Y, float(r.top));
  EXPECT_FALSE(closed_frame.second);
}

TEST(PlacementTest, FrameShowAndHide) {
  std::pair<gfx::Rect, bool> frame;
  POINT origin{0, 0};
  RECT client{};
  bool hidden_visible = true, shown_visible = false;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(placedWindow("frame")));
    HWND h = handleOf(w);
    frame = w->Frame();
    ClientToScreen(h, &origin);
    GetClientRect(h, &client);
    // Each request is a posted message: taken here from the queue, in turn.
    auto handle = [h](UINT msg) {
      MSG m;
      bool got = false;
      while (PeekMessageW(&m, h, msg, msg, PM_REMOVE)) {
        DispatchMessageW(&m);
        got = true;
      }
      return got;
    };
    w->Hide();
    EXPECT_TRUE(handle(wmAppHide));
    hidden_visible = IsWindowVisible(h);
    w->Show();
    EXPECT_TRUE(handle(wmAppShow));
    shown_visible = IsWindowVisible(h);
    w->Close();
    w->Show();
    EXPECT_FALSE(handle(wmAppShow)) << "a closed window was asked to show";
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  ASSERT_TRUE(frame.second);
  EXPECT_EQ(frame.first.X, float(origin.x));
  EXPECT_EQ(frame.first.Y, float(origin.y));
  EXPECT_EQ(frame.first.Width, 160);
  EXPECT_EQ(frame.first.Height, 100);
  EXPECT_FALSE(hidden_visible);
  EXPECT_TRUE(shown_visible);
}

// The tracking minimum holds the configured client minimum plus the frame,
// and a client resize below it stops there; a custom frame adds nothing.
TEST(PlacementTest, TheMinimumContentSizeBoundsTrackingAndResizes) {
  struct Case {
    const char* name;
    platform::WindowMode mode;
    int64_t min_width, min_height;
  };
  for (const Case& c : {Case{"framed", platform::WindowMode::kFramed, 400, 300},
                        Case{"custom frame", platform::WindowMode::kCustomFrame, 400, 300},
                        Case{"height only", platform::WindowMode::kFramed, 0, 300}}) {
    SCOPED_TRACE(c.name);
    MINMAXINFO system{}, ours{};
    RECT frame{0, 0, 0, 0}, client{};
    support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
      platform::Config cfg = placedWindow(c.name, 500, 400);
      cfg.WindowMode = c.mode;
      cfg.MinWidth = c.min_width;
      cfg.MinHeight = c.min_height;
      ASSIGN_OR_RETURN(auto w, app.OpenWindow(cfg));
      HWND h = handleOf(w);
      DefWindowProcW(h, WM_GETMINMAXINFO, 0, LPARAM(&system));
      SendMessageW(h, WM_GETMINMAXINFO, 0, LPARAM(&ours));
      if (c.mode == platform::WindowMode::kFramed) {
        AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
      }
      SendMessageW(h, wmAppResizeClient, MAKEWPARAM(50, 50), 0);
      GetClientRect(h, &client);
      w->Close();
      return support::Ok();
    });
    EXPECT_TRUE(s) << s.error().Message();
    const LONG fw = frame.right - frame.left, fh = frame.bottom - frame.top;
    if (c.min_width > 0) {
      EXPECT_EQ(ours.ptMinTrackSize.x, std::max<LONG>(system.ptMinTrackSize.x, 400 + fw));
      EXPECT_EQ(client.right, 400);
    } else {
      EXPECT_EQ(ours.ptMinTrackSize.x, system.ptMinTrackSize.x);
    }
    EXPECT_EQ(ours.ptMinTrackSize.y, std::max<LONG>(system.ptMinTrackSize.y, 300 + fh));
    EXPECT_EQ(client.bottom, 300);
  }
}

// Quit from another thread while the user-interface thread shows a message
// box: the box's loop drops thread messages, so the close-all must come as a
// window message. Every framework window goes before the box does; the run
// then ends with the error a window kept.
TEST(PlacementTest, QuitDuringAMessageBoxClosesEveryWindow) {
  std::atomic<int> closed{0};
  bool closed_under_the_box = false;
  std::string failure;
  std::thread other;
  std::vector<std::shared_ptr<platform::Window>> all;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    for (const char* name : {"quit one", "quit two"}) {
      platform::Config c = placedWindow(name);
      c.OnClosed = [&closed] { ++closed; };
      ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
      all.push_back(w);
    }
    static_cast<nativeWindow&>(*all[0]).state()->err = support::New("kept");
    app.Post([&] {
      other = std::thread([&] {
        HWND box = nullptr;
        if (!waitFor([&] { return (box = FindWindowW(nullptr, L"quit box")) != nullptr; })) {
          failure = "the message box never showed";
          return;
        }
        app.Quit();
        closed_under_the_box = waitFor([&] { return closed.load() == 2; }) && IsWindow(box);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        // A lost close-all would leave the run going: end it here.
        if (!closed_under_the_box) {
          for (auto& w : all) w->Close();
        }
      });
      MessageBoxW(nullptr, L"waiting", L"quit box", MB_OK);
    });
    return support::Ok();
  });
  if (other.joinable()) other.join();
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(closed_under_the_box) << "the windows outlived the message box";
  EXPECT_EQ(closed.load(), 2);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "kept");
}

// A custom-frame window: all client; edges, caption and the page's maximize
// button by the hit test; the window actions; a press on a region below a
// control that drags only past 3 pixels, cancelling the page's press.
TEST(CustomFrameTest, HitTestActionsAndCaptionPress) {
  std::vector<gfx::PointerEventKind> kinds;
  LRESULT left = 0, caption = 0, maxbutton = 0, client = 0, outside = 0;
  RECT outer{}, inner{}, zoomed_outer{}, zoomed_inner{};
  bool maximized = false, restored = false, minimized = false, closed = false;
  size_t cancels_at_3 = 0, cancels_at_4 = 0;
  auto actions = std::make_shared<platform::WindowActions>();
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = placedWindow("custom frame", 400, 300);
    c.WindowMode = platform::WindowMode::kCustomFrame;
    c.Actions = actions;
    c.PressAt = [](float x, float y) {
      if (y >= 28) return platform::PressKind::kNothing;
      if (x >= 308 && x < 354) return platform::PressKind::kTarget;  // the maximize button
      if (x < 150) return platform::PressKind::kMovesBelowBackdrop;
      return platform::PressKind::kMovesWindow;
    };
    c.OnPointer = [&](const platform::PointerEvent& e) -> support::Result<platform::Frame> {
      kinds.push_back(e.Kind);
      return platform::Frame{};
    };
    c.OnClosed = [&] { closed = true; };
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    HWND h = handleOf(w);
    GetWindowRect(h, &outer);
    GetClientRect(h, &inner);
    auto hit = [&](int x, int y) {
      return SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(outer.left + x, outer.top + y));
    };
    left = hit(2, 150);
    caption = hit(200, 10);
    maxbutton = hit(320, 10);
    client = hit(200, 150);
    outside = hit(-5, 150);
    auto settle = [h] {
      MSG m;
      while (PeekMessageW(&m, h, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    };
    actions->ToggleMaximize();
    settle();
    maximized = actions->Maximized();
    GetWindowRect(h, &zoomed_outer);
    GetClientRect(h, &zoomed_inner);
    actions->ToggleMaximize();
    settle();
    restored = !actions->Maximized() && !IsZoomed(h);
    // The press: 3 pixels is no drag, 4 is.
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 10));
    SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(103, 13));
    cancels_at_3 = std::count(kinds.begin(), kinds.end(), gfx::PointerEventKind::kCancel);
    // Whatever the move loop waits for, a release ends it.
    PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(104, 10));
    SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(104, 10));
    cancels_at_4 = std::count(kinds.begin(), kinds.end(), gfx::PointerEventKind::kCancel);
    settle();
    actions->Minimize();
    settle();
    minimized = IsIconic(h);
    actions->RequestClose();
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  EXPECT_EQ(inner.right, outer.right - outer.left) << "a custom frame is all client";
  EXPECT_EQ(inner.bottom, outer.bottom - outer.top);
  EXPECT_EQ(left, HTLEFT);
  EXPECT_EQ(caption, HTCAPTION);
  EXPECT_EQ(maxbutton, HTMAXBUTTON);
  EXPECT_EQ(client, HTCLIENT);
  EXPECT_NE(outside, HTCLIENT);
  EXPECT_TRUE(maximized);
  // Maximized, the frame past the monitor is cut off the client area.
  const int fx = GetSystemMetrics(SM_CXPADDEDBORDER) + GetSystemMetrics(SM_CXSIZEFRAME);
  const int fy = GetSystemMetrics(SM_CXPADDEDBORDER) + GetSystemMetrics(SM_CYSIZEFRAME);
  EXPECT_EQ(zoomed_inner.right, zoomed_outer.right - zoomed_outer.left - 2 * fx);
  EXPECT_EQ(zoomed_inner.bottom, zoomed_outer.bottom - zoomed_outer.top - 2 * fy);
  EXPECT_TRUE(restored);
  EXPECT_EQ(cancels_at_3, 0u) << "a 3-pixel move dragged";
  EXPECT_EQ(cancels_at_4, 1u) << "a 4-pixel move did not drag";
  EXPECT_TRUE(minimized);
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace nodra::windows
