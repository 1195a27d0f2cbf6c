// The custom-drawn frame of real windows under Wine (one 1280 x 1024 screen,
// no window manager): the hit test at two scales, maximized and fullscreen,
// the maximized client inset (an auto-hide taskbar through a replaced
// SHAppBarMessage), the window actions, the caption press and what ends it,
// and, with a real pointer through xdotool, the maximize button's band,
// resizes from the right and bottom-left edges down to the minimum size and
// a drag by a region below a control.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "nodra/internal/platform/windows/d3dtest.h"
#include "nodra/internal/platform/windows/monitors_testutil.h"
#include "nodra/internal/platform/windows/pointer_testutil.h"

namespace nodra::windows {
namespace {

using pointertest::driver;

platform::Config customFrame(const std::string& title, int64_t width, int64_t height) {
  platform::Config c;
  c.Title = title;
  c.Width = width;
  c.Height = height;
  c.ClearColor = kTargetClear;
  c.WindowMode = platform::WindowMode::kCustomFrame;
  return c;
}

// The hit test of a client point of a window.
LRESULT hitClient(HWND h, int x, int y) {
  POINT p{x, y};
  ClientToScreen(h, &p);
  return SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
}

// An auto-hide taskbar along the bottom edge of every monitor, for the life
// of the value; remembers whether the window's monitor was the one asked
// about.
class autoHideBottom {
 public:
  explicit autoHideBottom(HWND h) : was_(ReplaceProcedure(procs::SHAppBarMessage, &answer)) {
    std::scoped_lock lock(mu_);
    window_ = h;
    asked_ = 0;
    wrong_ = 0;
  }
  ~autoHideBottom() { ReplaceProcedure(procs::SHAppBarMessage, was_); }
  autoHideBottom(const autoHideBottom&) = delete;
  autoHideBottom& operator=(const autoHideBottom&) = delete;

  bool askedWithTheMonitor() {
    std::scoped_lock lock(mu_);
    return asked_ > 0 && wrong_ == 0;
  }

 private:
  static UINT_PTR WINAPI answer(DWORD msg, APPBARDATA* data) {
    if (msg != ABM_GETAUTOHIDEBAREX || !data || data->cbSize != sizeof(APPBARDATA)) return 0;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(data->hWnd, MONITOR_DEFAULTTONEAREST), &info);
    std::scoped_lock lock(mu_);
    ++asked_;
    if (data->hWnd != window_ || !EqualRect(&data->rc, &info.rcMonitor)) ++wrong_;
    return data->uEdge == ABE_BOTTOM ? 1 : 0;
  }
  static inline std::mutex mu_;
  static inline HWND window_ = nullptr;
  static inline int asked_ = 0, wrong_ = 0;
  procs::AppBarFunc was_;
};

// A custom-frame window: all client; edges, caption and the page's maximize
// button by the hit test, and no edges maximized; maximized, the client area
// loses the frame past the monitor (and one pixel more by an auto-hide
// taskbar); fullscreen, all client; the window actions; a press on a region
// below a control that drags only past 3 pixels, cancelling the page's
// press.
TEST(CustomFrameTest, HitTestActionsAndCaptionPress) {
  std::vector<gfx::PointerEventKind> kinds;
  LRESULT left = 0, caption = 0, maxbutton = 0, client = 0, outside = 0;
  RECT outer{}, inner{}, zoomed_outer{}, zoomed_inner{};
  LRESULT zoomed_left = 0, zoomed_caption = 0, zoomed_maxbutton = 0;
  LRESULT fullscreen_left = 0, fullscreen_maxbutton = 0, fullscreen_calc = -1;
  RECT autohide_inner{}, fullscreen_calc_rect{};
  bool autohide_rect_ok = false;
  bool maximized = false, restored = false, minimized = false, closed = false;
  size_t cancels_at_3 = 0, cancels_at_4 = 0;
  auto actions = std::make_shared<platform::WindowActions>();
  HWND self = nullptr;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = customFrame("custom frame", 400, 300);
    c.Actions = actions;
    c.PressAt = [&self](float x, float y) {
      RECT r{};
      GetClientRect(self, &r);
      if (y >= 28) return platform::PressKind::kNothing;
      // The maximize button, 46 units ending 46 before the right edge.
      if (x >= float(r.right) - 92 && x < float(r.right) - 46) return platform::PressKind::kTarget;
      if (x < 150) return platform::PressKind::kMovesBelowBackdrop;
      return platform::PressKind::kMovesWindow;
    };
    c.OnPointer = [&](const platform::PointerEvent& e) -> support::Result<platform::Frame> {
      kinds.push_back(e.Kind);
      return platform::Frame{};
    };
    c.OnClosed = [&] { closed = true; };
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    HWND h = self = handleOf(w);
    GetWindowRect(h, &outer);
    GetClientRect(h, &inner);
    left = hitClient(h, 2, 150);
    caption = hitClient(h, 200, 10);
    maxbutton = hitClient(h, 320, 10);
    client = hitClient(h, 200, 150);
    outside = hitClient(h, -5, 150);
    auto settle = [h] {
      MSG m;
      while (PeekMessageW(&m, h, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    };
    actions->ToggleMaximize();
    settle();
    maximized = actions->Maximized();
    GetWindowRect(h, &zoomed_outer);
    GetClientRect(h, &zoomed_inner);
    zoomed_left = hitClient(h, 2, 150);
    zoomed_caption = hitClient(h, 200, 10);
    zoomed_maxbutton = hitClient(h, zoomed_inner.right - 80, 10);
    actions->ToggleMaximize();
    settle();
    restored = !actions->Maximized() && !IsZoomed(h);
    {
      // An auto-hide taskbar along the bottom keeps one more pixel free.
      autoHideBottom hidden(h);
      actions->ToggleMaximize();
      settle();
      GetClientRect(h, &autohide_inner);
      actions->ToggleMaximize();
      settle();
      autohide_rect_ok = hidden.askedWithTheMonitor();
    }
    {
      // Fullscreen: all client, whatever the point.
      SendMessageW(h, wmAppFullscreen, 1, 0);
      fullscreen_left = hitClient(h, 2, 150);
      fullscreen_maxbutton = hitClient(h, 320, 10);
      NCCALCSIZE_PARAMS p{};
      p.rgrc[0] = {10, 20, 110, 120};
      fullscreen_calc = SendMessageW(h, WM_NCCALCSIZE, TRUE, LPARAM(&p));
      fullscreen_calc_rect = p.rgrc[0];
      SendMessageW(h, wmAppFullscreen, 0, 0);
    }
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
  EXPECT_EQ(zoomed_left, HTCLIENT) << "a maximized window has no resize edges";
  EXPECT_EQ(zoomed_caption, HTCAPTION);
  EXPECT_EQ(zoomed_maxbutton, HTMAXBUTTON);
  EXPECT_EQ(autohide_inner.right, zoomed_inner.right);
  EXPECT_EQ(autohide_inner.bottom, zoomed_inner.bottom - 1);
  EXPECT_TRUE(autohide_rect_ok) << "the taskbar was not asked about the window's monitor";
  EXPECT_EQ(fullscreen_left, HTCLIENT);
  EXPECT_EQ(fullscreen_maxbutton, HTCLIENT);
  EXPECT_EQ(fullscreen_calc, 0);
  const RECT proposed{10, 20, 110, 120};
  EXPECT_TRUE(EqualRect(&fullscreen_calc_rect, &proposed)) << "the proposed rectangle changed";
  EXPECT_TRUE(restored);
  EXPECT_EQ(cancels_at_3, 0u) << "a 3-pixel move dragged";
  EXPECT_EQ(cancels_at_4, 1u) << "a 4-pixel move did not drag";
  EXPECT_TRUE(minimized);
  EXPECT_TRUE(closed);
}

// At scale 1.5 the bands and corners are 1.5 times as many pixels, the
// title bar ends at 28 units (pixel 42), a control that claims the edge keeps
// its side band, and a window without window actions has no maximize button.
TEST(CustomFrameTest, TheHitTestInUnitsAtOneAndAHalf) {
  ScopedEnv scale(L"NODRA_SCALE", L"1.5");
  struct Case {
    const char* name;
    bool actions;
    int x, y;  // client pixels of a 600 x 450 window
    LRESULT want;
  };
  const Case cases[] = {
      {"the left band is 9 pixels", true, 8, 300, HTLEFT},
      {"past it", true, 9, 300, HTCLIENT},
      {"the right band", true, 591, 300, HTRIGHT},
      {"left of the right band", true, 590, 300, HTCLIENT},
      {"the bottom-left corner reaches 24 pixels up", true, 2, 426, HTBOTTOMLEFT},
      {"above the corner", true, 2, 425, HTLEFT},
      {"the bottom band", true, 300, 441, HTBOTTOM},
      {"a control that claims the left band", true, 2, 180, HTCLIENT},
      {"a caption region", true, 300, 30, HTCAPTION},
      {"the top band over a caption region", true, 300, 8, HTTOP},
      {"the maximize button at 27.3 units", true, 480, 41, HTMAXBUTTON},
      {"below the title bar at 28", true, 480, 42, HTCLIENT},
      {"no window actions: no maximize button", false, 480, 20, HTCLIENT},
  };
  std::vector<LRESULT> got;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    HWND with = nullptr, without = nullptr;
    for (bool actions : {true, false}) {
      platform::Config c = customFrame(actions ? "with actions" : "without actions", 400, 300);
      if (actions) c.Actions = std::make_shared<platform::WindowActions>();
      c.PressAt = [](float x, float y) {
        if (y < 40) {
          if (x >= 308 && x < 354) return platform::PressKind::kTarget;  // the maximize button
          return platform::PressKind::kMovesWindow;
        }
        // A control along the left edge from 100 to 150 units down.
        if (x < 20 && y >= 100 && y < 150) return platform::PressKind::kTarget;
        return platform::PressKind::kNothing;
      };
      c.EdgeClaimAt = [](float, float y) { return y >= 100 && y < 150; };
      ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
      (actions ? with : without) = handleOf(w);
    }
    RECT client{};
    GetClientRect(with, &client);
    EXPECT_EQ(client.right, 600);
    EXPECT_EQ(client.bottom, 450);
    for (const Case& c : cases) got.push_back(hitClient(c.actions ? with : without, c.x, c.y));
    DestroyWindow(with);
    DestroyWindow(without);
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], cases[i].want) << cases[i].name;
  }
}

// A caption press that a release, a lost focus, a pointer leaving or a move
// without the button ended does not drag on a later move; a cancel request
// cancels the page's press.
TEST(CustomFrameTest, WhatEndsACaptionPressBeforeItDrags) {
  struct Case {
    const char* name;
    UINT msg;
    WPARAM wparam;
  };
  const Case cases[] = {
      {"released", WM_LBUTTONUP, 0},
      {"the focus went", WM_KILLFOCUS, 0},
      {"the pointer left", WM_MOUSELEAVE, 0},
      {"moved without the button", WM_MOUSEMOVE, 0},
  };
  std::vector<gfx::PointerEventKind> kinds;
  std::vector<std::pair<bool, size_t>> ended;  // still pending, cancels
  size_t cancels_on_request = 0;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = customFrame("caption press", 400, 300);
    c.PressAt = [](float x, float y) {
      return y < 28 && x < 150 ? platform::PressKind::kMovesBelowBackdrop
                               : platform::PressKind::kNothing;
    };
    c.OnPointer = [&](const platform::PointerEvent& e) -> support::Result<platform::Frame> {
      kinds.push_back(e.Kind);
      return platform::Frame{};
    };
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    HWND h = handleOf(w);
    std::shared_ptr<windowState> st = static_cast<nativeWindow&>(*w).state();
    auto cancels = [&] {
      return size_t(std::count(kinds.begin(), kinds.end(), gfx::PointerEventKind::kCancel));
    };
    for (const Case& k : cases) {
      SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 10));
      SendMessageW(h, k.msg, k.wparam, MAKELPARAM(101, 10));
      // Should the press still drag, a release ends the move loop.
      PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(120, 10));
      const size_t before = cancels();
      SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(120, 10));
      ended.emplace_back(st->captionPress.pending, cancels() - before);
      MSG m;
      while (PeekMessageW(&m, h, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    const size_t before = cancels();
    SendMessageW(h, wmAppCancelPress, 0, 0);
    cancels_on_request = cancels() - before;
    w->Close();
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  ASSERT_EQ(ended.size(), std::size(cases));
  for (size_t i = 0; i < ended.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_FALSE(ended[i].first) << "the press is still pending";
    EXPECT_EQ(ended[i].second, 0u) << "a later move dragged";
  }
  EXPECT_EQ(cancels_on_request, 1u);
}

// What the page of a pointer-driven custom-frame window saw (any thread).
struct pointerLog {
  std::mutex mu;
  std::vector<platform::PointerEvent> events;
  void add(const platform::PointerEvent& e) {
    std::scoped_lock lock(mu);
    events.push_back(e);
  }
  size_t count(gfx::PointerEventKind kind, float x = -1, float y = -1) {
    std::scoped_lock lock(mu);
    return size_t(std::count_if(events.begin(), events.end(), [&](const auto& e) {
      return e.Kind == kind && (x < 0 || (e.X == x && e.Y == y));
    }));
  }
};

// With a real pointer: moves and a click over the page's maximize button
// reach the page as client events at their client points while the hit test
// answers HTMAXBUTTON, and leaving the window from the button tells the page
// the pointer left; the system's size loop resizes from the right and the
// bottom-left edges and stops at the minimum size; a press on a region below
// a control drags the window once it moves more than 3 pixels.
TEST(CustomFrameTest, ThePointerUsesTheButtonBandResizesAndDrags) {
  SKIP_WITHOUT_X_RELAY();
  pointerLog log;
  std::shared_ptr<windowState> st;
  pointertest::drivenRun(
      [&](windowsApplication& app) -> support::Status {
        platform::Config c = customFrame("pointer frame", 300, 200);
        c.HasOrigin = true;
        c.Origin = {200, 200};
        c.MinWidth = 250;
        c.MinHeight = 150;
        c.Actions = std::make_shared<platform::WindowActions>();
        c.PressAt = [](float x, float y) {
          if (y >= 28) return platform::PressKind::kNothing;
          if (x >= 208 && x < 254) return platform::PressKind::kTarget;  // the maximize button
          if (x < 100) return platform::PressKind::kMovesBelowBackdrop;
          return platform::PressKind::kMovesWindow;
        };
        c.OnPointer = [&log](const platform::PointerEvent& e) -> support::Result<platform::Frame> {
          log.add(e);
          return platform::Frame{};
        };
        ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
        st = static_cast<nativeWindow&>(*w).state();
        return support::Ok();
      },
      [&](driver& d) {
        HWND h = st->window.load();
        auto rect = [&] {
          RECT r{};
          GetWindowRect(h, &r);
          return r;
        };
        auto hit = [&](POINT p) {
          return d.onUi([&] { return SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)); });
        };
        auto at = [&](int x, int y) { return pointertest::screenPoint(h, x, y); };
        using gfx::PointerEventKind;
        {
          SCOPED_TRACE("the maximize button");
          const POINT button = at(230, 10), outside{100, 100};
          auto tracking = [&] {
            return d.onUi([&] { return std::pair{st->tracking, st->ncTracking}; });
          };
          using both = std::pair<bool, bool>;  // client, non-client leave asked for
          d.expect(hit(button) == HTMAXBUTTON, "the button's band is not HTMAXBUTTON");
          // Outside, with any leave of an earlier pointer position taken.
          if (!d.moveTo(outside)) return;
          d.eventually([&] { return tracking() == both{false, false}; }, "a leave never came");
          // From outside onto the button: the page sees a move at the client
          // point, and only a leave of the non-client area is asked for.
          if (!d.moveTo(button)) return;
          d.eventually([&] { return log.count(PointerEventKind::kMove, 230, 10) > 0; },
                       "no move over the button reached the page");
          d.eventually(
              [&] {
                return tracking() == both{false, true};
              },
              "not only a leave of the non-client area was asked for");
          // Off the window from the button: Wine sends WM_NCMOUSELEAVE, and
          // the page is told the pointer left.
          size_t exits = log.count(PointerEventKind::kExit);
          if (!d.moveTo(outside)) return;
          d.eventually([&] { return log.count(PointerEventKind::kExit) == exits + 1; },
                       "leaving the window from the button did not tell the page");
          d.expect(!tracking().second, "the non-client leave was not taken");
          // From the button into the page: the leave comes, but the pointer
          // is still in. (Wine drops a move back to the point it last saw.)
          if (!d.moveTo(at(232, 12))) return;
          d.eventually([&] { return tracking().second; }, "no leave asked for on the way back");
          exits = log.count(PointerEventKind::kExit);
          if (!d.moveTo(at(150, 100))) return;
          d.eventually([&] { return !tracking().second; }, "no WM_NCMOUSELEAVE into the page");
          d.expect(log.count(PointerEventKind::kExit) == exits, "moving into the page left it");
          // A click on the button reaches the page as a press and a release.
          if (!d.moveTo(button) || !d.xdo({"click", "1"})) return;
          d.eventually(
              [&] {
                return log.count(PointerEventKind::kDown, 230, 10) == 1 &&
                       log.count(PointerEventKind::kUp, 230, 10) == 1;
              },
              "the click on the button did not reach the page");
        }
        // Presses at `from`, moves to `to` in two steps and releases.
        auto drag = [&](POINT from, POINT to) {
          if (!d.moveTo(from) || !d.xdo({"mousedown", "1"})) return false;
          const bool moved = d.moveTo({(from.x + to.x) / 2, (from.y + to.y) / 2}) && d.moveTo(to);
          return d.xdo({"mouseup", "1"}) && moved;
        };
        auto expectRect = [&](RECT want, const std::string& what) {
          const bool there = waitFor(
              [&] {
                RECT r = rect();
                return EqualRect(&r, &want) != 0;
              },
              std::chrono::seconds(10));
          if (!there) {
            const RECT r = rect();
            d.fail(what + ": the window is at " + std::to_string(r.left) + "," +
                   std::to_string(r.top) + " - " + std::to_string(r.right) + "," +
                   std::to_string(r.bottom));
          }
        };
        {
          SCOPED_TRACE("the right edge");
          RECT r = rect();
          const POINT edge{r.right - 2, r.top + 100};
          d.expect(hit(edge) == HTRIGHT, "the right edge is not HTRIGHT");
          if (!drag(edge, {edge.x + 40, edge.y})) return;
          expectRect({r.left, r.top, r.right + 40, r.bottom}, "resized from the right edge");
        }
        {
          SCOPED_TRACE("down to the minimum size");
          RECT r = rect();
          const POINT edge{r.right - 2, r.top + 100};
          if (!drag(edge, {edge.x - 200, edge.y})) return;
          expectRect({r.left, r.top, r.left + 250, r.bottom}, "shrunk past the minimum width");
        }
        {
          SCOPED_TRACE("the bottom-left corner");
          RECT r = rect();
          const POINT corner{r.left + 2, r.bottom - 2};
          d.expect(hit(corner) == HTBOTTOMLEFT, "the bottom-left corner is not HTBOTTOMLEFT");
          if (!drag(corner, {corner.x - 30, corner.y + 30})) return;
          expectRect({r.left - 30, r.top, r.right, r.bottom + 30}, "resized from the corner");
        }
        {
          SCOPED_TRACE("a drag by a region below a control");
          RECT r = rect();
          const POINT press = at(50, 10);
          d.expect(hit(press) == HTCLIENT, "the region below a control is not client");
          const size_t cancels = log.count(PointerEventKind::kCancel);
          if (!d.moveTo(press) || !d.xdo({"mousedown", "1"})) return;
          const bool small = d.moveTo({press.x + 2, press.y + 2});
          d.expect(log.count(PointerEventKind::kCancel) == cancels, "2 pixels started a drag");
          const POINT start{press.x + 20, press.y + 15}, end{press.x + 60, press.y + 45};
          const bool moved = small && d.moveTo(start) && d.moveTo(end);
          if (!d.xdo({"mouseup", "1"}) || !moved) return;
          d.expect(log.count(PointerEventKind::kCancel) == cancels + 1,
                   "the drag did not cancel the page's press");
          const LONG dx = end.x - start.x, dy = end.y - start.y;
          expectRect({r.left + dx, r.top + dy, r.right + dx, r.bottom + dy},
                     "the window did not follow the drag");
        }
      });
}

}  // namespace
}  // namespace nodra::windows
