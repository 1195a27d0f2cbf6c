// Fullscreen and live frame removal of real windows under Wine (one screen,
// no window manager). Requests are sent to the window on
// the user-interface thread, so each one has run when its call returns; the
// system calls that must fail or misbehave are replaced for one request.
// Messages that Wine never sends by itself (a DPI change, a display change)
// are sent to the real window procedure. What a fullscreen window shows is
// read from the display through the X relay.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nodra/internal/platform/windows/d3dtest.h"
#include "nodra/internal/platform/windows/pointer_testutil.h"
#include "nodra/internal/platform/windows/window.h"
#include "nodra/internal/platform/windows/window_testutil.h"
#include "nodra/internal/platform/windows/xrelay_testutil.h"
#include "support/format.h"

namespace nodra::windows {
namespace {

// The small size makes a change to the monitor's size easy to see. The clear colour is the one the
// screen test also gives to its reference image, so the two must stay the same.
platform::Config framedWindow(const std::string& title) {
  platform::Config c;
  c.Title = title;
  c.Width = 200;
  c.Height = 120;
  c.ClearColor = kTargetClear;
  return c;
}

std::shared_ptr<windowState> stateOf(const std::shared_ptr<platform::Window>& w) {
  return static_cast<nativeWindow&>(*w).state();
}

RECT windowRect(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

// The rectangle is in screen coordinates, so it compares directly with a window rectangle or a
// monitor rectangle; an undecorated window has both rectangles equal.
rect32 clientRect(HWND h) {
  rect32 r;
  decorationClientRect(h, r);
  return r;
}

rect32 asRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// Mode 0 leaves fullscreen, 1 covers one monitor and 2 spans all of them. SendMessageW to a window
// of the calling thread runs the window procedure directly, so the effects can be checked on the
// next line.
void fullscreen(HWND h, WPARAM mode) { SendMessageW(h, wmAppFullscreen, mode, 0); }

// These flag words also tell the SetWindowPos calls apart: the replacements below compare the
// whole word, not single bits. They must equal what the window code passes, or the replacement
// lets the call through and the failure under test never happens.
constexpr UINT kEnterFlags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
constexpr UINT kRecomputeFlags = kEnterFlags | SWP_NOSIZE | SWP_NOMOVE;
constexpr UINT kDecorationFlags = kEnterFlags | SWP_NOOWNERZORDER;

// What the replaced calls answer.
RECT fakeMonitor{};
int fakeVirtual[4] = {};  // x, y, cx, cy
// Read only by posWithFailure, so a value left over from an earlier case has no effect until that
// replacement is installed again.
UINT failingPosFlags = 0;
int styleWrites = 0;
int shiftedPositions = 0;  // decoration positions still to move one pixel right

// Fails the way the system does, with FALSE and the thread's last error set. It has the signature
// of GetWindowPlacement; failRestore takes a const placement because it stands in for
// SetWindowPlacement.
BOOL WINAPI failCall(HWND, WINDOWPLACEMENT*) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
BOOL WINAPI failRestore(HWND, const WINDOWPLACEMENT*) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
BOOL WINAPI failMonitor(HMONITOR, MONITORINFO*) {
  SetLastError(ERROR_INVALID_MONITOR_HANDLE);
  return FALSE;
}
// Ignores the monitor handle, so whichever monitor is asked about appears to have the rectangle in
// fakeMonitor, with no taskbar taken off the work area.
BOOL WINAPI fakeMonitorInfo(HMONITOR, MONITORINFO* info) {
  info->rcMonitor = info->rcWork = fakeMonitor;
  info->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
}
// Only the four virtual-screen metrics are invented. Every other index goes to the real system, so
// that frame and border sizes asked for in the meantime stay true.
int WINAPI fakeMetrics(int index) {
  switch (index) {
    case SM_XVIRTUALSCREEN:
      return fakeVirtual[0];
    case SM_YVIRTUALSCREEN:
      return fakeVirtual[1];
    case SM_CXVIRTUALSCREEN:
      return fakeVirtual[2];
    case SM_CYVIRTUALSCREEN:
      return fakeVirtual[3];
    default:
      return GetSystemMetrics(index);
  }
}
// SetWindowLongW returns the previous value, which may rightly be 0. Zero therefore means failure
// only together with a nonzero last error, and both are given here.
LONG WINAPI failStyle(HWND, int, LONG) {
  SetLastError(ERROR_ACCESS_DENIED);
  return 0;
}
LONG WINAPI countStyle(HWND h, int index, LONG value) {
  ++styleWrites;
  return SetWindowLongW(h, index, value);
}
// Fails only the call whose flags match exactly; other positioning during the same request still
// reaches the system, so one step can be broken while those around it work.
BOOL WINAPI posWithFailure(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
  if (flags == failingPosFlags) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return SetWindowPos(h, after, x, y, cx, cy, flags);
}
// The counter limits the damage. With shiftedPositions at 1, the first decoration position lands
// one pixel to the right and the next one, such as the rollback's, is passed on unchanged.
BOOL WINAPI posShifted(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
  if (flags == kDecorationFlags && shiftedPositions > 0) {
    --shiftedPositions;
    ++x;
  }
  return SetWindowPos(h, after, x, y, cx, cy, flags);
}

// The calls a page's handlers saw.
struct Seen {
  std::vector<bool> fullscreen;
  int frames = 0;
  int presented = 0;
  std::vector<std::pair<float, float>> laidOut;  // the sizes OnResize got
};

// The handlers keep a reference to seen, so it must outlive the window. OnResize returns an empty
// frame: these tests count layouts and presents and do not look at the content.
platform::Config watchedWindow(const std::string& title, Seen& seen) {
  platform::Config c = framedWindow(title);
  c.OnFullscreen = [&seen](bool on) { seen.fullscreen.push_back(on); };
  c.OnFrameChange = [&seen](const gfx::Rect&) { ++seen.frames; };
  c.FramePresented = [&seen] { ++seen.presented; };
  c.OnResize = [&seen](const platform::Size& size) -> support::Result<platform::Frame> {
    seen.laidOut.emplace_back(size.Width, size.Height);
    return platform::Frame{};
  };
  return c;
}

std::pair<float, float> sizeOf(const rect32& r) {
  return {float(r.right - r.left), float(r.bottom - r.top)};
}

// A page laid out for its window's size: a block in the top-left corner, one
// in the centre and one in the bottom-right corner, so that a frame laid out
// for another size shows them elsewhere (user-interface thread).
struct sizedPage {
  static constexpr scene::Color kCorner{0, 1, 0, 1};
  std::vector<render::Rectangle> blocks;  // what the last frame names
  std::pair<float, float> laidOut{};

  support::Result<platform::Frame> layout(const platform::Size& size) {
    laidOut = {size.Width, size.Height};
    blocks.clear();
    auto block = [&](float x, float y, float w, float h, scene::Color c) {
      render::Rectangle r;
      r.Kind = scene::Kind::RoundedRectangle;
      r.Bounds = {x, y, w, h};
      r.Color = c;
      blocks.push_back(r);
    };
    block(0, 0, 40, 30, {1, 0, 0, 1});
    // The floor keeps the centre block on whole pixels for odd sizes, so its edges stay sharp. For
    // 800 × 600 it spans 350 to 450 across and 275 to 325 down, and the corner block starts at
    // 740, 560.
    block(std::floor(size.Width / 2) - 50, std::floor(size.Height / 2) - 25, 100, 50, {1, 1, 0, 1});
    block(size.Width - 60, size.Height - 40, 60, 40, kCorner);
    platform::Frame f;
    f.Update.Rebuild = true;
    f.Update.Count = int(blocks.size());
    // The rectangles are kept in the page and not in a local, so they stay alive after layout
    // returns, until the next layout clears them.
    f.Rectangles = blocks;
    return f;
  }
};

// Channels (alpha aside) more than two levels apart; -1 when the sizes
// differ.
int channelsApart(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  // A separate negative result keeps a size mismatch from passing as zero differences.
  if (got.size() != want.size()) return -1;
  int bad = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    // Every fourth byte is alpha and is skipped. The tolerance absorbs rounding between the screen
    // and the CPU reference: 100 against 102 passes, 100 against 103 counts as apart.
    if (i % 4 != 3 && std::abs(int(got[i]) - int(want[i])) > 2) ++bad;
  }
  return bad;
}

// One window goes through all the steps in turn, and each block leaves it in the state the next
// one expects. A new step must therefore restore the window, or the later comparisons with screen,
// before and style no longer hold.
TEST(FullscreenTest, EnterRefitSpanAndLeave) {
  Seen seen;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(watchedWindow("fullscreen", seen)));
    auto st = stateOf(w);
    HWND h = st->window.load();
    // The rectangles and the style are read before the first request, because leaving fullscreen
    // is later checked against exactly these values.
    const RECT before = windowRect(h);
    const rect32 before_client = clientRect(h);
    const LONG style = GetWindowLongW(h, GWL_STYLE);
    MONITORINFO mi{};
    // GetMonitorInfoW requires the structure's size to be filled in before the call.
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
    const rect32 screen = asRect(mi.rcMonitor);
    const int width = screen.right - screen.left, height = screen.bottom - screen.top;
    {
      SCOPED_TRACE("enter");
      // Taken just before the request, since opening the window may already have presented frames;
      // only growth from here on counts.
      int presented = seen.presented;
      fullscreen(h, 1);
      EXPECT_TRUE(st->fullscreen.load());
      EXPECT_EQ(clientRect(h), screen);
      EXPECT_EQ(asRect(windowRect(h)), screen);
      EXPECT_EQ(GetWindowLongW(h, GWL_STYLE) & kFrameStyleBits, 0);
      EXPECT_EQ(seen.fullscreen, std::vector<bool>{true});
      EXPECT_GT(seen.presented, presented) << "the new size was laid out and presented";
      fullscreen(h, 1);
      EXPECT_EQ(seen.fullscreen, std::vector<bool>{true}) << "a repeated request does nothing";
    }
    // Taken after entering, so that whatever was reported up to now is left out. The same number
    // is expected through every step up to the leave, and after it.
    int frames = seen.frames;
    {
      SCOPED_TRACE("the window procedure keeps it in place");
      // Maximize and restore are both answered with 0 and change nothing here: the window is
      // fullscreen but not minimized, so neither may resize it.
      EXPECT_EQ(SendMessageW(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0), 0);
      EXPECT_FALSE(IsZoomed(h));
      EXPECT_EQ(SendMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0), 0);
      EXPECT_EQ(asRect(windowRect(h)), screen);
      // A move or size loop would wait for the mouse: the decision alone.
      EXPECT_TRUE(st->swallowsSystemCommand(SC_MOVE | 2));
      // Windows uses the low four bits of a system command itself, here for the edge being
      // dragged. The bare SC_SIZE or SC_MOVE value would not match, so the decision has to hold
      // with these bits set. Closing must still get through.
      EXPECT_TRUE(st->swallowsSystemCommand(SC_SIZE | 8));
      EXPECT_FALSE(st->swallowsSystemCommand(SC_CLOSE));
      // The point lies at the very edge of the screen, where a framed window would answer with a
      // border or caption code and let the user resize or move it.
      EXPECT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(5, 5)), HTCLIENT);
    }
    {
      SCOPED_TRACE("a minimized fullscreen window restores");
      // This is the exception to the swallowed restore command: while the window is minimized the
      // same SC_RESTORE must act, and bring it back over the whole monitor.
      ShowWindow(h, SW_MINIMIZE);
      EXPECT_TRUE(IsIconic(h));
      EXPECT_EQ(SendMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0), 0);
      EXPECT_FALSE(IsIconic(h));
      EXPECT_TRUE(st->fullscreen.load());
      EXPECT_EQ(asRect(windowRect(h)), screen);
      EXPECT_EQ(clientRect(h), screen);
    }
    {
      SCOPED_TRACE("a DPI change refits instead of taking the suggested rectangle");
      fakeMonitor = {0, 0, 800, 600};
      // The suggested rectangle differs from the pretended monitor in every edge, so the result
      // shows which of the two was used.
      RECT suggested{100, 100, 500, 400};
      {
        // The replacement lasts only for this inner scope. The comparisons after it, and the
        // second DPI message, work with the real monitor again.
        Replaced r(calls::getMonitorInfoW, &fakeMonitorInfo);
        EXPECT_EQ(SendMessageW(h, WM_DPICHANGED, MAKEWPARAM(144, 144), LPARAM(&suggested)), 0);
      }
      EXPECT_EQ(asRect(windowRect(h)), (rect32{0, 0, 800, 600}));
      EXPECT_EQ(clientRect(h), (rect32{0, 0, 800, 600}));
      suggested = {0, 0, 320, 200};
      // Returns to 96 DPI with another misleading suggestion, and also takes the window back to
      // the real screen for the next step.
      SendMessageW(h, WM_DPICHANGED, MAKEWPARAM(96, 96), LPARAM(&suggested));
      EXPECT_EQ(asRect(windowRect(h)), screen);
    }
    {
      SCOPED_TRACE("a display change refits");
      fakeMonitor = {0, 0, 800, 600};
      {
        Replaced r(calls::getMonitorInfoW, &fakeMonitorInfo);
        EXPECT_EQ(SendMessageW(h, WM_DISPLAYCHANGE, 32, MAKELPARAM(800, 600)), 0);
      }
      EXPECT_EQ(asRect(windowRect(h)), (rect32{0, 0, 800, 600}));
      // No replacement is active now, so the refit finds the real monitor and undoes the pretended
      // 800 × 600.
      SendMessageW(h, WM_DISPLAYCHANGE, 32, MAKELPARAM(width, height));
      EXPECT_EQ(asRect(windowRect(h)), screen);
    }
    {
      SCOPED_TRACE("span two monitors, then back to one without leaving");
      // Two half-width monitors side by side, left of and over the real
      // one's left half: the system still limits a window to the real
      // screen's tracking size.
      fakeVirtual[0] = -width / 2;
      fakeVirtual[1] = 0;
      fakeVirtual[2] = width;
      fakeVirtual[3] = height;
      {
        Replaced r(calls::getSystemMetrics, &fakeMetrics);
        fullscreen(h, 2);
        // On a 1024 × 768 screen the pretended desktop starts at -512 and is 1024 wide, so the
        // window must reach from -512 to 512 with the full height.
        EXPECT_EQ(asRect(windowRect(h)), (rect32{-width / 2, 0, width / 2, height}));
        // Going from the span to one monitor is a change of mode inside fullscreen. The window
        // moves, but OnFullscreen must not be called again, which the list with a single true
        // below confirms.
        fullscreen(h, 1);
      }
      EXPECT_EQ(asRect(windowRect(h)), screen);
      EXPECT_TRUE(st->fullscreen.load());
      EXPECT_EQ(seen.fullscreen, std::vector<bool>{true});
    }
    EXPECT_EQ(seen.frames, frames) << "no frame reports while fullscreen";
    {
      SCOPED_TRACE("leave");
      fullscreen(h, 0);
      EXPECT_FALSE(st->fullscreen.load());
      EXPECT_EQ(asRect(windowRect(h)), asRect(before));
      // The whole style word is compared, not only the frame bits, so any bit lost or added on the
      // way through fullscreen shows up.
      EXPECT_EQ(GetWindowLongW(h, GWL_STYLE), style);
      EXPECT_EQ(seen.fullscreen, (std::vector<bool>{true, false}));
      // The restored frame is the one last reported: nothing new to tell.
      EXPECT_EQ(seen.frames, frames);
      // The remembered frame has to be the windowed client size; a fullscreen width here would
      // mean that the monitor's size had been recorded as the window's own.
      EXPECT_EQ(st->lastFrame.Width, float(before_client.right - before_client.left));
      fullscreen(h, 0);
      EXPECT_EQ(seen.fullscreen.size(), 2u);
    }
    {
      SCOPED_TRACE("from a maximized window");
      ShowWindow(h, SW_MAXIMIZE);
      // Emptied after maximizing, so that the list holds only the layouts caused by entering
      // fullscreen.
      seen.laidOut.clear();
      fullscreen(h, 1);
      EXPECT_EQ(asRect(windowRect(h)), screen);
      // The restored rectangle passed on the way is neither laid out nor
      // presented.
      const std::vector<std::pair<float, float>> laid_out{sizeOf(screen)};
      EXPECT_EQ(seen.laidOut, laid_out);
      fullscreen(h, 0);
      // Without a window manager the rectangle differs from the first
      // maximized one; the show state comes back.
      EXPECT_TRUE(IsZoomed(h));
      // Back to a normal window, because the hidden case that follows is meant to start from one.
      ShowWindow(h, SW_RESTORE);
    }
    {
      SCOPED_TRACE("a hidden window stays hidden");
      ShowWindow(h, SW_HIDE);
      // The mode changes while the window is hidden, and neither entering nor leaving may show it
      // as a side effect.
      fullscreen(h, 1);
      EXPECT_TRUE(st->fullscreen.load());
      EXPECT_FALSE(IsWindowVisible(h));
      fullscreen(h, 0);
      EXPECT_FALSE(IsWindowVisible(h));
    }
    w->Close();
    // The call is made on the closed window through the public method, which must return an error
    // instead of sending a request to a window that is gone.
    support::Status closed = static_cast<nativeWindow&>(*w).SetFullscreenAllMonitors(true);
    EXPECT_FALSE(closed);
    if (!closed) {
      EXPECT_EQ(closed.error().Message(), "windows: window is closed");
    }
    MSG m;
    // The message range is narrowed to the fullscreen request alone, and the peek removes nothing.
    // The refused call must not have left a request in the queue.
    EXPECT_FALSE(PeekMessageW(&m, h, wmAppFullscreen, wmAppFullscreen, PM_NOREMOVE));
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
}

// While fullscreen, a notification answers HTCLIENT also over a region that
// moves it; a click-through overlay stays transparent. No overlay opens
// under Wine (there is no compositor): a borderless popup, a WS_POPUP window
// like the overlay without its transparent extended styles, takes the
// overlay's mode for its hit tests.
TEST(FullscreenTest, HitTestsOfTheOtherModes) {
  // The window is opened in one mode and answers hit tests in another; the two differ only for the
  // overlay. Each case lists the expected answer before and during fullscreen.
  struct Case {
    const char* name;
    platform::WindowMode opened, answering;
    LRESULT before, fullscreen;
  };
  const Case cases[] = {
      {"notification", platform::WindowMode::kNotification, platform::WindowMode::kNotification,
       HTCAPTION, HTCLIENT},
      {"click-through overlay", platform::WindowMode::kBorderlessPopup,
       platform::WindowMode::kClickThroughOverlay, HTTRANSPARENT, HTTRANSPARENT},
  };
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      platform::Config cfg = framedWindow(c.name);
      cfg.WindowMode = c.opened;
      // Every point claims to move the window, so the hit-test answer depends only on the mode and
      // on fullscreen, not on where the point falls.
      cfg.PressAt = [](float, float) { return platform::PressKind::kMovesWindow; };
      ASSIGN_OR_RETURN(auto w, app.OpenWindow(cfg));
      auto st = stateOf(w);
      HWND h = st->window.load();
      POINT inside{10, 10};
      // WM_NCHITTEST carries screen coordinates, so the client point is converted first. Once
      // fullscreen, the window starts at the screen's origin and 10, 10 can be sent as it is.
      ClientToScreen(h, &inside);
      st->config.WindowMode = c.answering;
      EXPECT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y)), c.before);
      fullscreen(h, 1);
      EXPECT_TRUE(st->fullscreen.load());
      EXPECT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(10, 10)), c.fullscreen);
      // The mode it was opened with is put back before closing, so that the window is torn down as
      // the kind it really is.
      st->config.WindowMode = c.opened;
      w->Close();
    }
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
}

// The display shows the frame laid out for the monitor's size over the whole
// screen: every pixel against the CPU reference of the renderer's draw list,
// and the bottom-right block where the monitor's corner is.
TEST(FullscreenTest, TheWholeScreenShowsTheFrameLaidOutForTheMonitor) {
  SKIP_WITHOUT_X_RELAY();
  // These live outside the callback because the worker goes on using them after the callback has
  // returned, up to the join below.
  sizedPage page;
  std::shared_ptr<windowState> st;
  std::thread worker;
  std::vector<std::string> failures;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = framedWindow("fullscreen screen");
    c.OnResize = [&page](const platform::Size& size) { return page.layout(size); };
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    st = stateOf(w);
    // The checks run on their own thread so that the callback can return and the user-interface
    // thread stays free to draw. The worker holds the window and its state by value, which keeps
    // both alive while it runs, and reaches them only through onUi.
    worker = std::thread([&app, &page, &failures, st, w] {
      auto onUi = [&app, &failures](auto fn) {
        return onUiThread(app, std::move(fn),
                          [&failures] { failures.push_back("the user-interface thread hung"); });
      };
      HWND h = onUi([st] { return st->window.load(); });
      const rect32 screen = onUi([h] {
        MONITORINFO mi{};
        mi.cbSize = sizeof(mi);
        GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
        fullscreen(h, 1);
        return asRect(mi.rcMonitor);
      });
      const int width = screen.right - screen.left, height = screen.bottom - screen.top;
      std::string last = "nothing compared";
      const bool shown = waitFor(
          [&] {
            // The reference is made anew on each attempt and on the user-interface thread, which
            // owns the renderer. An image taken once could belong to a frame from before the
            // resize.
            std::vector<uint8_t> want = onUi([st, width, height] {
              return reference(st->renderer, width, height, kTargetClear);
            });
            std::optional<std::vector<uint8_t>> got =
                xrelay::screenPixels(screen.left, screen.top, width, height);
            if (!got) {
              last = "no screenshot: " + xrelay::last_error();
              return false;
            }
            const int apart = channelsApart(*got, want);
            // Four bytes per pixel, rows from the top, blue first. The pixel sits 30 from the
            // right and 20 from the bottom, the middle of the 60 × 40 corner block. At 1024 × 768
            // that is column 994 of row 748, byte offset 3067784.
            const uint8_t* corner = got->data() + (size_t(height - 20) * width + width - 30) * 4;
            last = fmt::format("{} channels differ; the bottom-right block shows {},{},{}", apart,
                               corner[2], corner[1], corner[0]);
            // Matching the reference is not enough: a draw list laid out for another size would
            // agree with a screen showing the same wrong frame. The green corner pixel ties the
            // layout to the monitor's real corner.
            return apart == 0 && corner[0] == 0 && corner[1] == 255 && corner[2] == 0;
          },
          std::chrono::seconds(20));
      if (!shown) failures.push_back("the screen never showed the fullscreen frame: " + last);
      const auto laid_out = onUi([&page] { return page.laidOut; });
      // Checks the size given to the page itself, which tells a wrong layout size apart from a
      // drawing problem when the pixels do not match.
      if (laid_out != sizeOf(screen)) {
        failures.push_back(
            fmt::format("the frame was laid out for {}x{}", laid_out.first, laid_out.second));
      }
      onUi([w] { w->Close(); });
    });
    return support::Ok();
  });
  // If opening the window fails, the callback returns before the thread is started, and joining a
  // thread that never started would throw. The failures may be read only after the join.
  if (worker.joinable()) worker.join();
  EXPECT_TRUE(s) << s.error().Message();
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

// Each case breaks one system call during a request. The callback itself returns Ok, so the error
// checked afterwards can only come out of the backend's own run, carried there by the window.
TEST(FullscreenTest, EachFailureClosesTheWindowWithItsError) {
  struct Case {
    const char* name;
    const char* error;
    // Runs the failing request on the window.
    std::function<void(HWND)> run;
  };
  // The slot is held by reference and the replacement by value, since the lambda runs long after
  // this call. Replaced covers the single request, so opening the window uses the real calls.
  auto enterWith = [](auto& slot, auto with) {
    return [&slot, with](HWND h) {
      Replaced r(slot, with);
      fullscreen(h, 1);
    };
  };
  // Enters with the real calls first and installs the replacement only then; otherwise the failure
  // could strike on the way in and not in the leave.
  auto leaveWith = [](auto& slot, auto with) {
    return [&slot, with](HWND h) {
      fullscreen(h, 1);
      Replaced r(slot, with);
      fullscreen(h, 0);
    };
  };
  const Case cases[] = {
      {"placement read",
       "windows: remember fullscreen placement: ", enterWith(calls::getWindowPlacement, &failCall)},
      {"monitor read",
       "windows: get fullscreen monitor: ", enterWith(calls::getMonitorInfoW, &failMonitor)},
      {"style write",
       "windows: set fullscreen style: ", enterWith(calls::setWindowLongW, &failStyle)},
      {"enter", "windows: enter fullscreen: ",
       [](HWND h) {
         failingPosFlags = kEnterFlags;
         Replaced r(calls::setWindowPos, &posWithFailure);
         fullscreen(h, 1);
       }},
      {"restore placement", "windows: restore fullscreen placement: ",
       leaveWith(calls::setWindowPlacement, &failRestore)},
      {"restore frame", "windows: restore fullscreen frame: ",
       [](HWND h) {
         fullscreen(h, 1);
         // Armed after entering, so that only the frame recomputation during the leave can fail.
         // The placement has already been restored by a call that worked.
         failingPosFlags = kRecomputeFlags;
         Replaced r(calls::setWindowPos, &posWithFailure);
         fullscreen(h, 0);
       }},
      {"refit", "windows: resize fullscreen monitor: ",
       [](HWND h) {
         fullscreen(h, 1);
         // The refit is expected to position with the same flags as the enter. The failure is
         // therefore armed after the enter has succeeded, and the display change triggers it.
         failingPosFlags = kEnterFlags;
         Replaced r(calls::setWindowPos, &posWithFailure);
         SendMessageW(h, WM_DISPLAYCHANGE, 32, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    LONG style = 0, style_after = 0;
    RECT before{}, after{};
    support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
      ASSIGN_OR_RETURN(auto w, app.OpenWindow(watchedWindow(c.name, seen)));
      HWND h = stateOf(w)->window.load();
      style = GetWindowLongW(h, GWL_STYLE);
      before = windowRect(h);
      c.run(h);
      // Read straight after the request, while the window can still be asked, and kept outside the
      // callback to be judged once the backend has returned.
      style_after = GetWindowLongW(h, GWL_STYLE);
      after = windowRect(h);
      return support::Ok();
    });
    // An assertion rather than an expectation, because the next line reads the error, which exists
    // only if the run failed.
    ASSERT_FALSE(s);
    // Searching backwards from position 0 finds the text only at the very start, so this is a
    // prefix test; the system's own description may follow.
    EXPECT_EQ(s.error().Message().rfind(c.error, 0), 0u) << s.error().Message();
    if (std::string(c.name) == "enter") {
      // Fullscreen was already announced when the position failed, so the page must also be told
      // that it ended: true followed by false, not an empty list.
      EXPECT_EQ(seen.fullscreen, (std::vector<bool>{true, false}));
      EXPECT_EQ(style_after, style) << "the style is put back before closing";
      EXPECT_EQ(asRect(after), asRect(before));
    }
  }
}

TEST(DecorationTest, RemoveRestoreRefuseAndRollBack) {
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(framedWindow("decoration")));
    auto st = stateOf(w);
    HWND h = st->window.load();
    std::vector<std::string> outcomes;
    // Only files the request and records its outcome when it completes. The work happens in the
    // wmAppDecoration handler, which lets the later steps look at a request that is still waiting.
    auto request = [&](bool decorated) {
      requestDecoration(*st, decorated, [&outcomes](const support::Status& r) {
        outcomes.push_back(r ? "ok" : r.error().Message());
      });
    };
    // Runs a request to its end by sending the message directly. The list is emptied afterwards,
    // so each call sees its own outcome, and "none" means that the request never completed.
    auto change = [&](bool decorated) {
      request(decorated);
      SendMessageW(h, wmAppDecoration, 0, 0);
      std::string last = outcomes.empty() ? "none" : outcomes.back();
      outcomes.clear();
      return last;
    };
    const LONG style = GetWindowLongW(h, GWL_STYLE);
    const rect32 client = clientRect(h);
    const RECT framed = windowRect(h);
    {
      SCOPED_TRACE("removal keeps the client rectangle");
      EXPECT_EQ(change(false), "ok");
      EXPECT_EQ(clientRect(h), client);
      // Without a frame the outer rectangle shrinks to the client rectangle, so the content stays
      // where it was on the screen.
      EXPECT_EQ(asRect(windowRect(h)), client);
      EXPECT_EQ(GetWindowLongW(h, GWL_STYLE) & kFrameStyleBits, 0);
      EXPECT_TRUE(IsWindowVisible(h));
    }
    {
      SCOPED_TRACE("asking for the current state writes nothing");
      styleWrites = 0;
      Replaced r(calls::setWindowLongW, &countStyle);
      // The frame is already gone from the step before. The request must still complete with ok,
      // but without a style write, as the counter shows.
      EXPECT_EQ(change(false), "ok");
      EXPECT_EQ(styleWrites, 0);
    }
    {
      SCOPED_TRACE("restoration puts the same frame back");
      EXPECT_EQ(change(true), "ok");
      EXPECT_EQ(GetWindowLongW(h, GWL_STYLE), style);
      EXPECT_EQ(clientRect(h), client);
      EXPECT_EQ(asRect(windowRect(h)), asRect(framed));
    }
    {
      SCOPED_TRACE("refusals");
      const std::string refused = "windows: decorations can change only on a visible normal window";
      struct Refusal {
        const char* name;
        std::function<void()> enter, leave;
      };
      const Refusal refusals[] = {
          {"maximized", [&] { ShowWindow(h, SW_MAXIMIZE); }, [&] { ShowWindow(h, SW_RESTORE); }},
          {"minimized", [&] { ShowWindow(h, SW_MINIMIZE); }, [&] { ShowWindow(h, SW_RESTORE); }},
          {"hidden", [&] { ShowWindow(h, SW_HIDE); }, [&] { ShowWindow(h, SW_SHOW); }},
          {"fullscreen", [&] { fullscreen(h, 1); }, [&] { fullscreen(h, 0); }},
          {"in a size loop", [&] { st->sizingMove = true; }, [&] { st->sizingMove = false; }},
      };
      for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        r.enter();
        EXPECT_EQ(change(false), refused);
        r.leave();
        // Checked after leaving the state, since maximizing, minimizing, hiding and fullscreen
        // alter style bits themselves. The full style being back shows that the refused request
        // left no trace.
        EXPECT_EQ(GetWindowLongW(h, GWL_STYLE), style);
      }
    }
    {
      SCOPED_TRACE("a menu bar is refused before the style is touched");
      HMENU menu = CreateMenu();
      AppendMenuW(menu, MF_STRING, 1, L"File");
      SetMenu(h, menu);
      styleWrites = 0;
      {
        Replaced r(calls::setWindowLongW, &countStyle);
        EXPECT_EQ(change(false), "platform: live window decorations are unsupported");
      }
      EXPECT_EQ(styleWrites, 0);
      // The menu is detached before it is destroyed, so the window never refers to a menu that no
      // longer exists, and the following steps see a window without a menu bar.
      SetMenu(h, nullptr);
      DestroyMenu(menu);
    }
    {
      SCOPED_TRACE("a change that moves the client rolls back");
      const rect32 client_now = clientRect(h);
      const RECT outer_now = windowRect(h);
      // One shifted position spoils the change itself and leaves the rollback's positioning
      // intact, so the old rectangles can come back exactly.
      shiftedPositions = 1;
      request(false);
      {
        Replaced r(calls::setWindowPos, &posShifted);
        SendMessageW(h, wmAppDecoration, 0, 0);
      }
      EXPECT_EQ(outcomes.size(), 1u);
      for (const std::string& o : outcomes) {
        // The text is searched for and not compared whole, because the outcome may join several
        // errors, one message per line.
        EXPECT_NE(o.find("windows: decoration change did not preserve the window"),
                  std::string::npos)
            << o;
      }
      outcomes.clear();
      EXPECT_EQ(GetWindowLongW(h, GWL_STYLE), style);
      EXPECT_EQ(asRect(windowRect(h)), asRect(outer_now));
      EXPECT_EQ(clientRect(h), client_now);
      // The record has to agree with the window again; a stale removed mark would make the next
      // request for a frame or its removal start from the wrong state.
      EXPECT_FALSE(st->decoration.removed);
    }
    {
      SCOPED_TRACE("a superseded request completes once with its error");
      request(false);
      request(true);
      // The first request is completed inside the second call, before any message is handled, so
      // its caller is never left waiting.
      EXPECT_EQ(outcomes, std::vector<std::string>{"windows: decoration request superseded"});
      // One message serves the request that is still waiting. The first callback must not run a
      // second time, hence exactly two outcomes.
      SendMessageW(h, wmAppDecoration, 0, 0);
      EXPECT_EQ(outcomes,
                (std::vector<std::string>{"windows: decoration request superseded", "ok"}));
      outcomes.clear();
    }
    {
      SCOPED_TRACE("destroying the window completes the waiting request");
      request(false);
      // Must stay the last step, as the handle is invalid afterwards. The waiting callback runs
      // before DestroyWindow returns, so the outcome can be checked at once.
      DestroyWindow(h);
      EXPECT_EQ(outcomes, std::vector<std::string>{
                              "windows: window closed before its decoration change completed"});
    }
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
}

TEST(DecorationTest, JoinedErrorsListEachMessageAndMatchEach) {
  support::Error a = support::New("first"), b = support::New("second");
  // The nesting checks that joining an already joined error keeps its parts: the messages come out
  // flat and in order, and each of the three errors can still be matched.
  support::Error joined = joinErrors(joinErrors(a, b), kErrDecorationNotPreserved);
  EXPECT_EQ(joined.Message(),
            "first\nsecond\nwindows: decoration change did not preserve the window");
  EXPECT_TRUE(support::Is(joined, a));
  EXPECT_TRUE(support::Is(joined, b));
  EXPECT_TRUE(support::Is(joined, kErrDecorationNotPreserved));
}

}  // namespace
}  // namespace nodra::windows
