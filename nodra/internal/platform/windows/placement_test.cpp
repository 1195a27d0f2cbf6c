// Placement, visibility, geometry and the minimum size of real windows under
// Wine (one 1280 x 1024 screen at 96 dots per inch, no window manager; two
// monitors and their work areas faked over it), and Quit while a modal loop
// runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "nodra/internal/platform/windows/d3dtest.h"
#include "nodra/internal/platform/windows/monitors_testutil.h"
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
    {
      SCOPED_TRACE("a click-through overlay keeps an origin off the work area");
      // Without a compositor no overlay opens here (the window core's tests
      // show it failing): the rule is checked on a window that takes the
      // overlay's mode for the one call.
      ASSIGN_OR_RETURN(auto w, app.OpenWindow(placedWindow("overlay origin")));
      std::shared_ptr<windowState> st = static_cast<nativeWindow&>(*w).state();
      st->config.WindowMode = platform::WindowMode::kClickThroughOverlay;
      st->placeAtOrigin(1250, 1000);
      st->config.WindowMode = platform::WindowMode::kFramed;
      POINT p{0, 0};
      ClientToScreen(handleOf(w), &p);
      EXPECT_EQ(p.x, 1250);
      EXPECT_EQ(p.y, 1000);
      all.push_back(w);
    }
    for (auto& w : all) w->Close();
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
}

TEST(PlacementTest, ANotificationGoesToTheBottomRightAndReportsItsPositionInPixels) {
  ScopedEnv scale(L"NODRA_SCALE", L"1.5");
  RECT r{}, resized{};
  LRESULT caption = 0, below_backdrop = 0, target = 0;
  std::pair<gfx::Rect, bool> frame, closed_frame;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = placedWindow("notification", 300, 200);
    c.WindowMode = platform::WindowMode::kNotification;
    c.PressAt = [](float x, float y) {
      if (y < 20) return platform::PressKind::kMovesWindow;
      return x < 50 ? platform::PressKind::kMovesBelowBackdrop : platform::PressKind::kTarget;
    };
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    HWND h = handleOf(w);
    GetWindowRect(h, &r);
    frame = w->Frame();
    // Only a region that moves the window drags a notification (client
    // pixels 1.5 to a unit).
    auto hit = [&](int x, int y) {
      return SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(r.left + x, r.top + y));
    };
    caption = hit(300, 28);
    below_backdrop = hit(30, 150);
    target = hit(300, 150);
    // Grown, it keeps the bottom-right corner it was put in.
    SendMessageW(h, wmAppResizeClient, MAKEWPARAM(400, 300), 0);
    GetWindowRect(h, &resized);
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
  EXPECT_EQ(caption, HTCAPTION);
  EXPECT_EQ(below_backdrop, HTCLIENT);
  EXPECT_EQ(target, HTCLIENT);
  EXPECT_EQ(resized.right, r.right);
  EXPECT_EQ(resized.bottom, r.bottom);
  EXPECT_EQ(resized.right - resized.left, 600);
  EXPECT_EQ(resized.bottom - resized.top, 450);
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
    w->Hide();
    EXPECT_FALSE(handle(wmAppHide)) << "a closed window was asked to hide";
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

// The tracking minimum holds the configured client minimum at the window's
// scale plus the frame (at 96 dots per inch below scale 1), and a client
// resize below it stops there; a custom frame adds nothing.
TEST(PlacementTest, TheMinimumContentSizeBoundsTrackingAndResizes) {
  struct Case {
    const char* name;
    platform::WindowMode mode;
    int64_t min_width, min_height;
    const wchar_t* scale = nullptr;  // NODRA_SCALE
    LONG want_width = 400, want_height = 300;
    UINT frame_dpi = 96;
    // A scale below 1, which neither NODRA_SCALE nor this display gives,
    // set on the window once it is open.
    float below_one = 0;
  };
  for (const Case& c :
       {Case{"framed", platform::WindowMode::kFramed, 400, 300},
        Case{"custom frame", platform::WindowMode::kCustomFrame, 400, 300},
        Case{"height only", platform::WindowMode::kFramed, 0, 300},
        Case{"framed at 1.5", platform::WindowMode::kFramed, 400, 300, L"1.5", 600, 450, 144},
        Case{"framed at 0.5", platform::WindowMode::kFramed, 400, 300, nullptr, 200, 150, 96,
             0.5f}}) {
    SCOPED_TRACE(c.name);
    std::optional<ScopedEnv> scale;
    if (c.scale) scale.emplace(L"NODRA_SCALE", c.scale);
    MINMAXINFO system{}, ours{};
    RECT frame{0, 0, 0, 0}, client{};
    support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
      platform::Config cfg = placedWindow(c.name, 500, 400);
      cfg.WindowMode = c.mode;
      cfg.MinWidth = c.min_width;
      cfg.MinHeight = c.min_height;
      ASSIGN_OR_RETURN(auto w, app.OpenWindow(cfg));
      HWND h = handleOf(w);
      if (c.below_one > 0) static_cast<nativeWindow&>(*w).state()->scale = c.below_one;
      DefWindowProcW(h, WM_GETMINMAXINFO, 0, LPARAM(&system));
      SendMessageW(h, WM_GETMINMAXINFO, 0, LPARAM(&ours));
      if (c.mode == platform::WindowMode::kFramed) {
        auto for_dpi = procs::AdjustWindowRectExForDpi.Find();
        if (for_dpi) {
          for_dpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, c.frame_dpi);
        } else {
          AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
        }
      }
      SendMessageW(h, wmAppResizeClient, MAKEWPARAM(50, 50), 0);
      GetClientRect(h, &client);
      w->Close();
      return support::Ok();
    });
    EXPECT_TRUE(s) << s.error().Message();
    const LONG fw = frame.right - frame.left, fh = frame.bottom - frame.top;
    // Under NODRA_SCALE the limit holds the frame of the scale's DPI while
    // the system draws this display's: the client then ends a little larger.
    const bool display_frame = c.scale == nullptr;
    if (c.min_width > 0) {
      EXPECT_EQ(ours.ptMinTrackSize.x, std::max<LONG>(system.ptMinTrackSize.x, c.want_width + fw));
      if (display_frame) {
        EXPECT_EQ(client.right, c.want_width);
      }
    } else {
      EXPECT_EQ(ours.ptMinTrackSize.x, system.ptMinTrackSize.x);
    }
    EXPECT_EQ(ours.ptMinTrackSize.y, std::max<LONG>(system.ptMinTrackSize.y, c.want_height + fh));
    if (display_frame) {
      EXPECT_EQ(client.bottom, c.want_height);
    }
  }
}

// The outer size of a framed window whose client area is width x height
// pixels, with the frame of a monitor of `dpi` dots per inch.
SIZE framedSize(LONG width, LONG height, UINT dpi) {
  RECT r{0, 0, width, height};
  if (auto for_dpi = procs::AdjustWindowRectExForDpi.Find()) {
    for_dpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  } else {
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
  }
  return {r.right - r.left, r.bottom - r.top};
}

// Expects the window of that outer size centred on a work area.
void expectCentredOn(HWND h, const RECT& work, SIZE size) {
  RECT outer{};
  GetWindowRect(h, &outer);
  EXPECT_EQ(outer.right - outer.left, size.cx);
  EXPECT_EQ(outer.bottom - outer.top, size.cy);
  const POINT want = monitortest::centredOn(work, size.cx, size.cy);
  EXPECT_EQ(outer.left, want.x);
  EXPECT_EQ(outer.top, want.y);
}

POINT clientOrigin(HWND h) {
  POINT p{0, 0};
  ClientToScreen(h, &p);
  return p;
}

// With two monitors (A left at scale 1, B right at 1.5): a new window goes to
// the monitor of this application's foreground window, else to the cursor's,
// at that monitor's scale; an origin is checked against the work area of the
// monitor under the window's centre; a notification takes the work area and
// scale of the monitor of its anchor, its origin or the cursor.
TEST(PlacementTest, WithTwoMonitorsWindowsGoWhereTheUserWorks) {
  using monitortest::kMonitorA;
  using monitortest::kMonitorB;
  monitortest::fakeMonitors monitors;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    std::vector<std::shared_ptr<platform::Window>> all;
    auto open = [&](const platform::Config& c) -> support::Result<HWND> {
      ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
      all.push_back(w);
      return handleOf(w);
    };
    platform::Config first = placedWindow("on A");
    first.HasOrigin = true;
    first.Origin = {100, 100};
    ASSIGN_OR_RETURN(HWND a, open(first));
    EXPECT_TRUE(SetCursorPos(1000, 500));
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 1000) << "the cursor is not on B";
    {
      SCOPED_TRACE("the foreground window's monitor, not the cursor's");
      SetForegroundWindow(a);
      EXPECT_EQ(GetForegroundWindow(), a);
      ASSIGN_OR_RETURN(HWND h, open(placedWindow("second", 200, 100)));
      expectCentredOn(h, kMonitorA.work, framedSize(200, 100, 96));
    }
    {
      SCOPED_TRACE("the foreground window is minimized: the cursor's monitor, at its scale");
      ShowWindow(a, SW_MINIMIZE);
      SetForegroundWindow(a);
      EXPECT_EQ(GetForegroundWindow(), a);
      ASSIGN_OR_RETURN(HWND h, open(placedWindow("third", 200, 100)));
      expectCentredOn(h, kMonitorB.work, framedSize(300, 150, 144));
      ShowWindow(a, SW_RESTORE);
    }
    {
      SCOPED_TRACE("another program's window in front: the cursor's monitor");
      HWND other =
          CreateWindowExW(0, L"STATIC", L"not a framework window", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                          50, 50, 200, 100, nullptr, nullptr, nullptr, nullptr);
      SetForegroundWindow(other);
      EXPECT_EQ(GetForegroundWindow(), other);
      support::Result<HWND> h = open(placedWindow("fourth", 200, 100));
      DestroyWindow(other);
      RETURN_IF_ERROR(h);
      expectCentredOn(*h, kMonitorB.work, framedSize(300, 150, 144));
    }
    {
      SCOPED_TRACE("an origin on B: kept where the window fits B's work area, else centred on it");
      platform::Config c = placedWindow("fits B");
      c.HasOrigin = true;
      c.Origin = {700, 100};
      ASSIGN_OR_RETURN(HWND fits, open(c));
      EXPECT_EQ(clientOrigin(fits).x, 700);
      EXPECT_EQ(clientOrigin(fits).y, 100);
      c.Title = "above B's work area";
      c.Origin = {700, 10};
      ASSIGN_OR_RETURN(HWND above, open(c));
      expectCentredOn(above, kMonitorB.work, framedSize(160, 100, 96));
    }
    struct Note {
      const char* name;
      bool has_origin;
      gfx::Point origin;
      bool has_anchor;
      platform::ScreenRect anchor;
      RECT want;
    };
    for (const Note& n : {
             // 12 units (18 pixels) in from the corner of B's work area.
             Note{
                 "the cursor's monitor at its scale", false, {}, false, {}, {962, 826, 1262, 1006}},
             Note{"an origin on B far right and low",
                  true,
                  {1000, 1000},
                  false,
                  {},
                  {980, 844, 1280, 1024}},
             // Above the anchor, 8 pixels inside A's right and bottom edges.
             Note{"beside an anchor on A",
                  true,
                  {1000, 1000},
                  true,
                  {600, 990, 20, 20},
                  {432, 856, 632, 976}},
         }) {
      SCOPED_TRACE(n.name);
      platform::Config c = placedWindow(n.name, 200, 120);
      c.WindowMode = platform::WindowMode::kNotification;
      c.HasOrigin = n.has_origin;
      c.Origin = n.origin;
      c.HasAnchor = n.has_anchor;
      c.Anchor = n.anchor;
      ASSIGN_OR_RETURN(HWND h, open(c));
      RECT r{};
      GetWindowRect(h, &r);
      EXPECT_EQ(r.left, n.want.left);
      EXPECT_EQ(r.top, n.want.top);
      EXPECT_EQ(r.right, n.want.right);
      EXPECT_EQ(r.bottom, n.want.bottom);
    }
    for (auto& w : all) w->Close();
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
}

// A monitor whose handle went stale: centring and a notification's placement
// leave the window where it is, an origin is taken without the work-area
// check, and the minimum size loses its cap (which fitted A's work area).
TEST(PlacementTest, AMonitorThatIsGoneLeavesWindowsWhereTheyAre) {
  monitortest::fakeMonitors monitors;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    SetCursorPos(100, 500);  // on A, at scale 1
    platform::Config c = placedWindow("stays");
    c.MinWidth = 900;
    c.MinHeight = 1200;
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    platform::Config n = placedWindow("note stays", 200, 120);
    n.WindowMode = platform::WindowMode::kNotification;
    ASSIGN_OR_RETURN(auto note, app.OpenWindow(n));
    HWND h = handleOf(w), nh = handleOf(note);
    std::shared_ptr<windowState> st = static_cast<nativeWindow&>(*w).state();
    std::shared_ptr<windowState> nst = static_cast<nativeWindow&>(*note).state();
    // On A, away from where a centring would put it.
    SetWindowPos(h, nullptr, 3, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(st->minimumTrackSize().x, 640) << "capped to A's work area";
    EXPECT_EQ(st->minimumTrackSize().y, 984);
    const SIZE frame = framedSize(0, 0, 96);
    RECT before{}, note_before{}, after{}, note_after{};
    GetWindowRect(h, &before);
    GetWindowRect(nh, &note_before);
    monitors.takeAway();
    st->placeOnScreen(DWORD(GetWindowLongW(h, GWL_STYLE)));
    GetWindowRect(h, &after);
    nst->placeNotification();
    GetWindowRect(nh, &note_after);
    EXPECT_TRUE(EqualRect(&before, &after)) << "centred without a work area";
    EXPECT_TRUE(EqualRect(&note_before, &note_after)) << "a notification moved";
    EXPECT_EQ(st->minimumTrackSize().x, 900 + frame.cx);
    EXPECT_EQ(st->minimumTrackSize().y, 1200 + frame.cy);
    st->placeAtOrigin(1250, 1000);
    EXPECT_EQ(clientOrigin(h).x, 1250);
    EXPECT_EQ(clientOrigin(h).y, 1000);
    monitors.takeAway(false);
    w->Close();
    note->Close();
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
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

}  // namespace
}  // namespace nodra::windows
