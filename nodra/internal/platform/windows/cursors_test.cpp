// Custom cursors on real windows under Wine: the cache and its sharing with
// the windows that show a cursor (every made handle destroyed once, never
// while a window names it), the cursor WM_SETCURSOR applies when the pointer
// moves over the window, and the closed hand read back from its bitmaps.
#include "nodra/internal/platform/windows/cursors.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <vector>

#include "nodra/internal/platform/cursorpixels.h"
#include "nodra/internal/platform/windows/pointer_testutil.h"

namespace nodra::windows {
namespace {

using pointertest::driver;

// Every handle given to DestroyIcon, counted.
std::mutex g_destroyedMu;
std::map<HICON, int> g_destroyed;
BOOL WINAPI countingDestroyIcon(HICON h) {
  {
    std::scoped_lock lock(g_destroyedMu);
    ++g_destroyed[h];
  }
  return ::DestroyIcon(h);
}
int destroyedCount(HICON h) {
  std::scoped_lock lock(g_destroyedMu);
  auto it = g_destroyed.find(h);
  return it == g_destroyed.end() ? 0 : it->second;
}

// Replaces DestroyIcon for the life of the value.
class countDestroyedIcons {
 public:
  countDestroyedIcons() : was_(ReplaceProcedure(procs::DestroyIcon, &countingDestroyIcon)) {
    std::scoped_lock lock(g_destroyedMu);
    g_destroyed.clear();
  }
  ~countDestroyedIcons() { ReplaceProcedure(procs::DestroyIcon, was_); }

 private:
  procs::DestroyIconFunc was_;
};

std::shared_ptr<const gfx::CursorImage> solidImage(
    int64_t side, uint8_t blue, std::shared_ptr<const std::vector<uint8_t>>* bytes_out = nullptr) {
  std::vector<uint8_t> px;
  for (int64_t i = 0; i < side * side; ++i) px.insert(px.end(), {blue, 20, 30, 255});
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(px));
  if (bytes_out) *bytes_out = bytes;
  return gfx::NewCursorImage(side, side, 1, 1, bytes, 1).value();
}

// The size of a cursor's colour bitmap.
SIZE cursorSize(HCURSOR c) {
  ICONINFO info{};
  if (!GetIconInfo(c, &info)) return {0, 0};
  BITMAP bm{};
  GetObjectW(info.hbmColor, sizeof(bm), &bm);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return {bm.bmWidth, bm.bmHeight};
}

TEST(CursorsTest, WithoutAWindowThereIsNoCursor) {
  auto image = solidImage(4, 1);
  support::Status s = SetCursorImage(*image);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "windows: cursor requires a running window");
}

TEST(CursorsTest, TheCacheSharesHandlesWithTheWindowsThatShowThem) {
  countDestroyedIcons counting;
  ScopedEnv scale(L"NODRA_SCALE", L"2");
  std::shared_ptr<windowState> a, b;
  std::vector<HCURSOR> made;
  pointertest::drivenRun(
      [&](windowsApplication& app) -> support::Status {
        for (auto* s : {&a, &b}) {
          platform::Config c;
          c.Title = s == &a ? "cursor A" : "cursor B";
          c.Width = 100;
          c.Height = 80;
          ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
          *s = static_cast<nativeWindow&>(*w).state();
        }
        return support::Ok();
      },
      [&](driver& d) {
        auto one = solidImage(4, 1), two = solidImage(4, 2), three = solidImage(4, 3);
        // Sets an image on a window and answers the handle it then shows.
        auto set = [&](const std::shared_ptr<windowState>& s, const gfx::CursorImage& image) {
          return d.onUi([&] {
            currentWindow.store(s.get());
            EXPECT_TRUE(SetCursorImage(image));
            return s->cursor.load().get();
          });
        };
        HCURSOR on_a = set(a, *one);
        made.push_back(on_a);
        EXPECT_EQ(cursorSize(on_a).cx, 8) << "made at the window's scale";
        EXPECT_EQ(set(a, *one), on_a) << "the same image again makes nothing new";

        std::shared_ptr<const std::vector<uint8_t>> bytes;
        auto original = solidImage(4, 9, &bytes);
        auto copy = gfx::NewCursorImage(4, 4, 1, 1, bytes, 1).value();
        HCURSOR first = set(b, *original);
        HCURSOR second = set(b, *copy);
        EXPECT_NE(first, second) << "an equal copy is another image";
        made.push_back(first);
        made.push_back(second);
        for (const auto* image : {two.get(), three.get()}) made.push_back(set(b, *image));

        // B moved on four times; A still shows the first handle.
        EXPECT_EQ(destroyedCount(on_a), 0);
        EXPECT_EQ(d.onUi([&] { return a->cursor.load().get(); }), on_a);
        EXPECT_NE(cursorSize(on_a).cx, 0) << "A's handle is alive";
        // B's first handles are gone; its last two stay in the cache.
        EXPECT_EQ(destroyedCount(first), 1);
        EXPECT_EQ(destroyedCount(second), 1);
        EXPECT_EQ(destroyedCount(made[3]), 0);
        EXPECT_EQ(destroyedCount(made[4]), 0);
      });
  // The run's end let every window and the cache go.
  for (HCURSOR h : made) EXPECT_EQ(destroyedCount(h), 1) << "handle " << h;
}

TEST(CursorsTest, MovingThePointerAppliesTheWindowsCursor) {
  SKIP_WITHOUT_X_RELAY();
  std::shared_ptr<windowState> s;
  pointertest::drivenRun(
      [&](windowsApplication& app) -> support::Status {
        platform::Config c;
        c.Title = "cursor moves";
        c.Width = 160;
        c.Height = 120;
        ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
        s = static_cast<nativeWindow&>(*w).state();
        return support::Ok();
      },
      [&](driver& d) {
        HWND h = s->window.load();
        auto image = solidImage(8, 200);
        HCURSOR mine = d.onUi([&] {
          currentWindow.store(s.get());
          EXPECT_TRUE(SetCursorImage(*image));
          return s->cursor.load().get();
        });
        if (!d.moveTo(d.onUi([h] { return pointertest::screenPoint(h, 20, 20); }))) return;
        d.eventually([&] { return d.onUi([] { return GetCursor(); }) == mine; },
                     "wmAppSetCursor never applied the cursor");
        // Another cursor meanwhile; the next move over the client applies
        // the window's again.
        d.onUi([] { SetCursor(LoadCursorW(nullptr, IDC_WAIT)); });
        if (!d.moveTo(d.onUi([h] { return pointertest::screenPoint(h, 60, 50); }))) return;
        d.eventually([&] { return d.onUi([] { return GetCursor(); }) == mine; },
                     "WM_SETCURSOR never applied the cursor");
      });
}

TEST(CursorsTest, TheClosedHandIsMadeOnceFromItsPixels) {
  countDestroyedIcons counting;
  support::Result<sharedCursor> hand = grabbingCursorHandle();
  ASSERT_TRUE(hand) << hand.error().Message();
  HCURSOR h = hand->get();
  EXPECT_EQ(grabbingCursorHandle().value().get(), h);

  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(h, &info));
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.xHotspot, 6u);
  EXPECT_EQ(info.yHotspot, 3u);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = 16;
  bi.bmiHeader.biHeight = -16;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  std::vector<uint8_t> got(16 * 16 * 4);
  HDC dc = GetDC(nullptr);
  int rows = GetDIBits(dc, info.hbmColor, 0, 16, got.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  EXPECT_EQ(rows, 16);
  auto want = platform::grabbingCursorPixels();
  EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));

  hand = support::Result<sharedCursor>(nullptr);
  closeGrabbingCursor();
  EXPECT_EQ(destroyedCount(h), 1);
  EXPECT_NE(grabbingCursorHandle().value().get(), nullptr) << "made again after the close";
  closeGrabbingCursor();
}

}  // namespace
}  // namespace nodra::windows
