// The watermark overlay of real windows under Wine and Xvfb. Wine's X11
// driver shows a layered window unblended (its premultiplied pixels as they
// are, alpha ignored) and lets clicks through a transparent one. So the
// display tells where the overlay lies, how large it is, whether it shows
// and where clicks go; the picture itself is read from the overlay's own
// scratch bitmap and tile, as the code drew and presented it. How a real
// compositor blends it over the window cannot be seen here.
#include "nodra/internal/platform/windows/watermark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "nodra/internal/platform/faults.h"
#include "nodra/internal/platform/windows/d3dtest.h"
#include "nodra/internal/platform/windows/window.h"
#include "nodra/internal/platform/windows/window_testutil.h"
#include "nodra/internal/platform/windows/xrelay_testutil.h"

namespace nodra::windows {
namespace {

using namespace std::chrono_literals;
using pixels = std::vector<uint8_t>;

// The top-left width × height of a bitmap, BGRA rows width × 4 bytes apart.
pixels topLeft(const textBitmap& b, int width, int height) {
  pixels out(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y) {
    std::copy_n(b.Pixels + size_t(y) * size_t(b.Width) * 4, size_t(width) * 4,
                out.data() + size_t(y) * size_t(width) * 4);
  }
  return out;
}

// What a window's overlay holds and shows (read on the user-interface
// thread).
struct overlayState {
  bool exists = false;
  HWND window = nullptr;
  bool visible = false;
  RECT rect{};  // on screen
  int width = 0, height = 0, tileWidth = 0, tileHeight = 0;
  uint64_t renders = 0, tiles = 0;
  pixels picture;  // the presented picture, width × height
  pixels tile;     // the tile, tileWidth × tileHeight
};

overlayState readOverlay(const windowState& s) {
  overlayState o;
  if (!s.watermark) return o;
  const watermarkOverlay& w = *s.watermark;
  o.exists = true;
  o.window = w.window;
  o.visible = IsWindowVisible(w.window) != 0;
  GetWindowRect(w.window, &o.rect);
  o.width = w.width;
  o.height = w.height;
  o.tileWidth = w.tileWidth;
  o.tileHeight = w.tileHeight;
  o.renders = w.renders;
  o.tiles = w.tiles;
  if (w.target && w.target->scratch) o.picture = topLeft(*w.target->scratch, w.width, w.height);
  if (w.rasterizer && w.rasterizer->translucent->scratch) {
    o.tile = topLeft(*w.rasterizer->translucent->scratch, w.tileWidth, w.tileHeight);
  }
  return o;
}

// The client rectangle on screen.
RECT clientOnScreen(HWND h) {
  RECT c{};
  GetClientRect(h, &c);
  POINT origin{0, 0};
  ClientToScreen(h, &origin);
  return {origin.x, origin.y, origin.x + c.right, origin.y + c.bottom};
}

// Bytes of a and b (alpha included) further apart than `tolerance`.
int differing(const uint8_t* a, const uint8_t* b, size_t n, int tolerance) {
  int bad = 0;
  for (size_t i = 0; i < n; ++i) bad += std::abs(int(a[i]) - int(b[i])) > tolerance;
  return bad;
}

platform::Watermark draft() {
  platform::Watermark w;
  w.Text = "Draft";
  // Named: a family the prefix lacks measures 0 wide.
  w.FontFamily = "DejaVu Sans";
  return w;
}

platform::Config watermarkWindow(const std::string& title, const platform::Watermark& w) {
  platform::Config c;
  c.Title = title;
  c.Width = 520;
  c.Height = 380;
  c.ClearColor = kTargetClear;
  c.Watermark = w;
  return c;
}

// Sets the watermark as another thread would and applies it at once.
support::Status setWatermark(platform::Window& w, const platform::Watermark& m) {
  RETURN_IF_ERROR(platform::Capability<platform::WatermarkWindow>(&w)->SetWatermark(m));
  SendMessageW(static_cast<nativeWindow&>(w).state()->window.load(), wmAppWatermark, 0, 0);
  return support::Ok();
}

// The ink of a tile: the box of every pixel with some alpha, and the
// extremes of the alpha and of the colour against it.
struct tileInk {
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  int maxAlpha = 0;
  bool grey = true;           // blue, green and red equal (±1)
  bool premultiplied = true;  // no channel above alpha
  double fullColour = 0;      // the channel of the pixels at maxAlpha, over 255
};

tileInk inkOf(const pixels& p, int width, int height) {
  tileInk ink;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* px = &p[(size_t(y) * size_t(width) + size_t(x)) * 4];
      if (px[3] == 0) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x + 1);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y + 1);
      ink.maxAlpha = std::max<int>(ink.maxAlpha, px[3]);
      ink.grey = ink.grey && std::abs(px[0] - px[1]) <= 1 && std::abs(px[1] - px[2]) <= 1;
      ink.premultiplied = ink.premultiplied && std::max({px[0], px[1], px[2]}) <= px[3];
    }
  }
  for (size_t i = 0; i < p.size(); i += 4) {
    if (p[i + 3] == ink.maxAlpha) ink.fullColour = double(p[i]) / 255;
  }
  return ink;
}

// ---- The picture and the life of the overlay ----

// One window carries the default watermark at scale 1.5 and goes through
// every change the overlay follows: what it draws and when it draws again.
void checkDefaultsAndChanges(platform::Window& w, HWND& overlay_window) {
  windowState& st = *static_cast<nativeWindow&>(w).state();
  HWND h = st.window.load();
  const RECT client = clientOnScreen(h);
  const int cw = client.right - client.left, ch = client.bottom - client.top;

  overlayState o = readOverlay(st);
  ASSERT_TRUE(o.exists);
  overlay_window = o.window;
  EXPECT_TRUE(o.visible);
  EXPECT_EQ(GetWindow(o.window, GW_OWNER), h);
  EXPECT_EQ(DWORD(GetWindowLongPtrW(o.window, GWL_EXSTYLE)) & kWatermarkExStyle, kWatermarkExStyle);
  EXPECT_EQ(o.rect.left, client.left);
  EXPECT_EQ(o.rect.top, client.top);
  EXPECT_EQ(o.width, cw);
  EXPECT_EQ(o.height, ch);
  EXPECT_EQ(o.renders, 1u);
  EXPECT_EQ(o.tiles, 1u);

  // The tile: 240 × 180 at 1.5, 18-pixel text in grey 0.5 sRGB-encoded
  // (0.735) at alpha 0.12, centred.
  ASSERT_EQ(o.tileWidth, 360);
  ASSERT_EQ(o.tileHeight, 270);
  const tileInk ink = inkOf(o.tile, 360, 270);
  ASSERT_GE(ink.right, 0) << "the tile holds no text";
  EXPECT_NEAR(ink.maxAlpha, 0.12 * 255, 1.0);
  EXPECT_NEAR(ink.fullColour / (double(ink.maxAlpha) / 255), 0.735, 0.05);
  EXPECT_TRUE(ink.grey);
  EXPECT_TRUE(ink.premultiplied);
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 180, 3);
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 135, 9);
  EXPECT_GT(ink.bottom - ink.top, 9);
  EXPECT_LE(ink.bottom - ink.top, 19);

  // The picture repeats the tile from its top-left corner, 360 across and
  // 270 down.
  ASSERT_EQ(o.picture.size(), size_t(cw) * size_t(ch) * 4);
  const size_t row = size_t(cw) * 4;
  int bad = 0;
  for (int y = 0; y < 270; ++y) {
    bad += differing(&o.picture[size_t(y) * row], &o.tile[size_t(y) * 360 * 4], 360 * 4, 1);
  }
  EXPECT_EQ(bad, 0) << "the first tile of the picture is not the tile";
  bad = 0;
  for (int y = 0; y + 270 < ch; ++y) {
    const uint8_t* line = &o.picture[size_t(y) * row];
    bad += differing(line, line + 360 * 4, size_t(cw - 360) * 4, 1);
    bad += differing(line, line + 270 * row, row, 1);
  }
  EXPECT_EQ(bad, 0) << "the picture does not repeat every 360 × 270 pixels";

  // Moving the window moves the overlay and draws nothing.
  RECT outer{};
  GetWindowRect(h, &outer);
  SetWindowPos(h, nullptr, outer.left + 60, outer.top + 20, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT moved = clientOnScreen(h);
  EXPECT_EQ(moved.left, client.left + 60);
  o = readOverlay(st);
  EXPECT_EQ(o.rect.left, moved.left);
  EXPECT_EQ(o.rect.top, moved.top);
  EXPECT_EQ(o.renders, 1u);

  // Minimized it hides and gives back its picture; restored it comes back
  // in place, drawn from the tile it kept.
  ShowWindow(h, SW_MINIMIZE);
  o = readOverlay(st);
  EXPECT_FALSE(o.visible);
  EXPECT_TRUE(o.picture.empty());
  ShowWindow(h, SW_RESTORE);
  o = readOverlay(st);
  EXPECT_TRUE(o.visible);
  EXPECT_EQ(o.rect.left, clientOnScreen(h).left);
  EXPECT_EQ(o.rect.top, clientOnScreen(h).top);
  EXPECT_EQ(o.renders, 2u);
  EXPECT_EQ(o.tiles, 1u);

  // Which changes draw the tile again.
  struct change {
    const char* name;
    void (*edit)(platform::Watermark&);
    bool shown, retiled;
  };
  const change changes[] = {
      {"the angle alone", [](platform::Watermark& m) { m.Angle = 30; }, true, false},
      {"insets",
       [](platform::Watermark& m) {
         m.Insets = {10, 20, 30, 40};
       },
       true, false},
      {"the font size", [](platform::Watermark& m) { m.FontSize = 20; }, true, true},
      {"the weight", [](platform::Watermark& m) { m.FontWeight = 0.4f; }, true, true},
      {"the colour",
       [](platform::Watermark& m) {
         m.Color = {0, 0, 1, 0.5};
       },
       true, true},
      {"insets wider than the client",
       [](platform::Watermark& m) {
         m.Insets = {0, 300, 0, 300};
       },
       false, false},
      {"insets back", [](platform::Watermark& m) { m.Insets = {}; }, true, false},
  };
  platform::Watermark m = draft();
  for (const change& c : changes) {
    SCOPED_TRACE(c.name);
    const overlayState before = readOverlay(st);
    c.edit(m);
    ASSERT_TRUE(setWatermark(w, m));
    o = readOverlay(st);
    EXPECT_EQ(o.visible, c.shown);
    EXPECT_EQ(o.tiles, before.tiles + (c.retiled ? 1 : 0));
    EXPECT_EQ(o.renders, before.renders + (c.shown ? 1 : 0));
    if (c.shown && !c.retiled) {
      EXPECT_EQ(o.tile, before.tile);
    }
  }
  const RECT now = clientOnScreen(h);
  o = readOverlay(st);
  EXPECT_EQ(o.rect.left, now.left);
  EXPECT_EQ(o.width, now.right - now.left);

  // An invalid watermark is refused by the caller's thread, in the order
  // of the checks; the window keeps its own.
  platform::Watermark bad_weight = m;
  bad_weight.FontWeight = 0.5f;
  bad_weight.Insets.Left = -1;
  support::Status refused =
      platform::Capability<platform::WatermarkWindow>(&w)->SetWatermark(bad_weight);
  EXPECT_FALSE(refused);
  if (!refused) {
    EXPECT_EQ(refused.error().Message(), "watermark: dimensions must be finite and nonnegative");
  }
  EXPECT_EQ(st.config.Watermark, *platform::NormalizeWatermark(m));

  // A colour without alpha takes the overlay away.
  m.Color = {1, 1, 1, 0};
  ASSERT_TRUE(setWatermark(w, m));
  EXPECT_FALSE(st.watermark);
  EXPECT_FALSE(IsWindow(overlay_window));

  m.Color = {};
  ASSERT_TRUE(setWatermark(w, m));
  o = readOverlay(st);
  EXPECT_TRUE(o.visible);
  overlay_window = o.window;
}

TEST(WatermarkTest, TheDefaultsAtOneAndAHalfAndWhatRedrawsTheTile) {
  ScopedEnv scaled(L"NODRA_SCALE", L"1.5");
  HWND overlay_window = nullptr;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(watermarkWindow("watermark defaults", draft())));
    checkDefaultsAndChanges(*w, overlay_window);
    w->Close();
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  EXPECT_FALSE(IsWindow(overlay_window)) << "the overlay outlived its window";
}

// A render that fails while the window opens fails the opening; later it is
// reported, and the watermark before it comes back.
TEST(WatermarkTest, AFailingRenderFailsTheOpeningAndLaterOnlyReports) {
  ScopedEnv scaled(L"NODRA_SCALE", L"1.5");
  std::vector<platform::Fault> faults;
  platform::SetFaultHandler([&](const platform::Fault& f) { faults.push_back(f); });
  // 6000 logical pixels are 9000 at 1.5: no tile is that wide.
  platform::Watermark too_wide = draft();
  too_wide.TileWidth = 6000;
  std::string opened;
  support::Status late_set = support::Ok();
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    support::Result<std::shared_ptr<platform::Window>> failed =
        app.OpenWindow(watermarkWindow("watermark failing", too_wide));
    opened = failed ? "opened" : failed.error().Message();
    EXPECT_TRUE(allWindowStates().empty());
    EXPECT_EQ(FindWindowW(kWatermarkClass, nullptr), nullptr);

    ASSIGN_OR_RETURN(auto w, app.OpenWindow(watermarkWindow("watermark failing later", draft())));
    windowState& st = *static_cast<nativeWindow&>(*w).state();
    const overlayState before = readOverlay(st);
    if (support::Status set = setWatermark(*w, too_wide); !set) return set;
    EXPECT_EQ(st.config.Watermark, *platform::NormalizeWatermark(draft()));
    const overlayState after = readOverlay(st);
    EXPECT_TRUE(after.visible);
    EXPECT_EQ(after.picture, before.picture);
    EXPECT_EQ(after.tiles, before.tiles);
    w->Close();
    return support::Ok();
  });
  platform::SetFaultHandler(nullptr);
  EXPECT_TRUE(s) << s.error().Message();
  EXPECT_EQ(opened, "windows: invalid watermark tile");
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].Where, "window watermark");
  EXPECT_EQ(faults[0].Message, "windows: invalid watermark tile");
}

TEST(WatermarkTest, SetWatermarkAfterTheWindowIsGone) {
  std::shared_ptr<platform::Window> kept;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(kept, app.OpenWindow(watermarkWindow("watermark gone", draft())));
    kept->Close();
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  support::Status set =
      platform::Capability<platform::WatermarkWindow>(kept.get())->SetWatermark(draft());
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().Message(), "windows: window is closed");
}

// Whether `overlay` lies above `owner` in the z-order.
bool above(HWND overlay, HWND owner) {
  for (HWND p = GetWindow(owner, GW_HWNDPREV); p; p = GetWindow(p, GW_HWNDPREV)) {
    if (p == overlay) return true;
  }
  return false;
}
bool topmost(HWND h) { return (GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

// The overlay stays above its window and is topmost with it. Wine keeps a
// window that owns a popup out of the topmost band when it is made topmost
// (it is put after the popup, which gets the flag), and ignores HWND_NOTOPMOST
// for an owned popup above its owner: that the overlay leaves the band with
// its window is not seen here. A window created topmost (a notification)
// shows the owner's side.
TEST(WatermarkTest, TheOverlayStaysAboveItsWindowAndTopmostWithIt) {
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto framed, app.OpenWindow(watermarkWindow("watermark topmost", draft())));
    windowState& st = *static_cast<nativeWindow&>(*framed).state();
    const HWND h = st.window.load();
    if (!st.watermark) return support::Err("no overlay");
    EXPECT_FALSE(topmost(st.watermark->window));
    EXPECT_TRUE(above(st.watermark->window, h));
    for (bool on : {true, false}) {
      SCOPED_TRACE(on ? "made topmost" : "made not topmost");
      EXPECT_EQ(SendMessageW(h, wmAppAlwaysOnTop, on ? 1 : 0, 0), 1);
      if (!st.watermark) return support::Err("the overlay went away");
      if (on) {
        EXPECT_TRUE(topmost(st.watermark->window));
      }
      EXPECT_TRUE(above(st.watermark->window, h));
    }
    framed->Close();

    platform::Config c = watermarkWindow("watermark notification", draft());
    c.WindowMode = platform::WindowMode::kNotification;
    ASSIGN_OR_RETURN(auto note, app.OpenWindow(c));
    windowState& nt = *static_cast<nativeWindow&>(*note).state();
    EXPECT_TRUE(topmost(nt.window.load()));
    EXPECT_TRUE(nt.watermark && topmost(nt.watermark->window));
    EXPECT_TRUE(nt.watermark && above(nt.watermark->window, nt.window.load()));
    note->Close();
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
}

// ---- On the display ----

// Wine shows a layered window's pixels that have alpha as they are (not
// blended) and cuts out those without: bytes of the screen unlike that for
// the picture over the window's clear colour, and unlike the clear colour
// alone.
constexpr int kClear[3] = {int(kTargetClear.Blue * 255 + 0.5), int(kTargetClear.Green * 255 + 0.5),
                           int(kTargetClear.Red * 255 + 0.5)};
int unlikeOverlay(const pixels& screen, const pixels& picture) {
  int bad = 0;
  for (size_t i = 0; i < screen.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      const int want = picture[i + 3] != 0 ? picture[i + size_t(c)] : kClear[c];
      bad += std::abs(int(screen[i + size_t(c)]) - want) > 2;
    }
  }
  return bad;
}
int notClear(const pixels& screen) {
  int bad = 0;
  for (size_t i = 0; i < screen.size(); i += 4) {
    for (int c = 0; c < 3; ++c) bad += std::abs(int(screen[i + size_t(c)]) - kClear[c]) > 2;
  }
  return bad;
}

// The overlay lies over the client area less the insets, hides when they
// leave no room and lets clicks through to the window.
TEST(WatermarkTest, OnTheScreenOverTheClientLessTheInsets) {
  if (xrelay::folder().empty()) GTEST_SKIP() << "no X relay (run with wine-run --display --xinput)";
  std::atomic<int> presses{0};
  std::string failure;
  std::thread driver;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Watermark m = draft();
    m.Insets = {10, 20, 30, 40};  // at scale 1: pixels
    platform::Config c = watermarkWindow("watermark on screen", m);
    c.OnPointer = [&](const platform::PointerEvent& e) -> support::Result<platform::Frame> {
      if (e.Kind == gfx::PointerEventKind::kDown) ++presses;
      return platform::Frame{};
    };
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    std::shared_ptr<windowState> st = static_cast<nativeWindow&>(*w).state();
    driver = std::thread([&, w, st, m] {
      auto fail = [&](const std::string& what) {
        if (failure.empty()) failure = what;
      };
      auto ui = [&](auto fn) { return onUiThread(app, fn, [&] { fail("the window hung"); }); };
      const HWND h = st->window.load();
      const RECT client = ui([h] { return clientOnScreen(h); });
      const int cw = client.right - client.left, ch = client.bottom - client.top;
      // The overlay, then the client area around it.
      const overlayState o = ui([st] { return readOverlay(*st); });
      const RECT want{client.left + 40, client.top + 10, client.right - 20, client.bottom - 30};
      if (o.rect.left != want.left || o.rect.top != want.top || o.width != cw - 60 ||
          o.height != ch - 40) {
        fail("the overlay is not the client area less the insets");
      }
      // Wine loses what the window presented once the overlay maps over it
      // (Xvfb keeps no backing store) and sends no paint for it.
      ui([h] { InvalidateRect(h, nullptr, FALSE); });
      std::string last;
      auto screenShows = [&](auto check) {
        return waitFor(
            [&] {
              std::optional<pixels> got = xrelay::screenPixels(client.left, client.top, cw, ch);
              if (!got) {
                last = xrelay::last_error();
                return false;
              }
              return check(*got);
            },
            10s);
      };
      // Where the overlay lies the screen shows its picture as it is; the
      // insets show the window.
      auto overlayShown = [&](const pixels& shot) {
        pixels inside, band;
        for (int y = 0; y < ch; ++y) {
          for (int x = 0; x < cw; ++x) {
            const uint8_t* px = &shot[(size_t(y) * size_t(cw) + size_t(x)) * 4];
            const bool in = x >= 40 && x < cw - 20 && y >= 10 && y < ch - 30;
            (in ? inside : band).insert((in ? inside : band).end(), px, px + 4);
          }
        }
        const int a = unlikeOverlay(inside, o.picture), b = notClear(band);
        last = fmt::format("{} channels unlike the picture, {} unlike the window", a, b);
        return a == 0 && b == 0;
      };
      if (failure.empty() && !screenShows(overlayShown)) fail("the overlay never showed: " + last);

      // Insets wider than the client: the window alone shows.
      platform::Watermark wide = m;
      wide.Insets.Left = wide.Insets.Right = float(cw);
      ui([&] { (void)setWatermark(*w, wide); });
      if (failure.empty() &&
          !screenShows([&](const pixels& shot) { return notClear(shot) == 0; })) {
        fail("the suspended overlay still shows");
      }
      ui([&] { (void)setWatermark(*w, m); });
      if (failure.empty() && !screenShows(overlayShown))
        fail("the overlay never came back: " + last);

      // A click on the overlay reaches the window; the overlay never takes
      // the activation.
      const POINT at{o.rect.left + 30, o.rect.top + 30};
      for (const std::vector<std::string>& args :
           {std::vector<std::string>{"xdotool", "mousemove", std::to_string(at.x),
                                     std::to_string(at.y)},
            std::vector<std::string>{"xdotool", "click", "1"}}) {
        if (!failure.empty()) break;
        std::optional<xrelay::Answer> a = xrelay::run(args);
        if (!a || a->code != 0) {
          fail(args[1] + " failed" +
               (a ? " (exit code " + std::to_string(a->code) + ": " + a->err + ")" : " (no answer)"));
        }
      }
      if (failure.empty() && !waitFor([&] { return presses.load() > 0; }, 10s)) {
        fail("the click never reached the window");
      }
      if (ui([&] { return GetForegroundWindow() == o.window || GetActiveWindow() == o.window; })) {
        fail("the overlay was activated");
      }
      app.Post([w] { w->Close(); });
    });
    return support::Ok();
  });
  if (driver.joinable()) driver.join();
  EXPECT_TRUE(s) << s.error().Message();
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace nodra::windows
