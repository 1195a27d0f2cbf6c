// Wheel and touch input on real windows under Wine: real wheel notches
// from xdotool both ways, page mode and a fine delta through a replaced
// SystemParametersInfoW and SendInput, and touch contacts through direct
// calls with replaced pointer procedures (Wine sends no WM_POINTER).
#include "nodra/internal/platform/windows/wheel.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "nodra/internal/platform/windows/pointer_testutil.h"

namespace nodra::windows {
namespace {

using namespace std::chrono_literals;
using pointertest::driver;

// What a window's handlers saw (any thread).
template <class E>
struct eventLog {
  // Guards events: the handlers append while the test body polls size and reads entries.
  std::mutex mu;
  std::vector<E> events;
  void add(const E& e) {
    std::scoped_lock lock(mu);
    events.push_back(e);
  }
  size_t size() {
    std::scoped_lock lock(mu);
    return events.size();
  }
  // Answers a copy made under the lock, since a reference could dangle once a later add makes the
  // vector grow. An index past the end throws instead of reading stray memory.
  E at(size_t i) {
    std::scoped_lock lock(mu);
    return events.at(i);
  }
};

// ---- Wheel ----

// The wheel settings a replaced SystemParametersInfoW answers.
std::atomic<UINT> g_wheelLines{3};
// Stands in for the two wheel queries and reports success for any other action without touching
// out. Only the line count can be changed, through g_wheelLines; the character count stays 3, so
// page mode affects vertical notches alone.
BOOL WINAPI fakeSystemParameters(UINT action, UINT, void* out, UINT) {
  if (action == SPI_GETWHEELSCROLLLINES) *static_cast<UINT*>(out) = g_wheelLines.load();
  if (action == SPI_GETWHEELSCROLLCHARS) *static_cast<UINT*>(out) = 3;
  return TRUE;
}

// Runs three stages on one window: plain notches, page mode, then a fine delta. Each stage stores
// its line count, has the window read it again, and waits for one new log entry. The scale of 2
// makes client pixels and window units differ, so a position left unscaled fails the checks.
TEST(WheelTest, RealNotchesScrollBothWaysAtTheWindowsScale) {
  SKIP_WITHOUT_X_RELAY();
  ScopedEnv scale(L"NODRA_SCALE", L"2");
  const std::string title = "wheel notches";
  eventLog<platform::ScrollEvent> log;
  std::shared_ptr<windowState> s;
  // Replaced before the window opens, because the settings are read at that moment and the first
  // stage relies on 3 lines and 3 characters.
  auto replaced = ReplaceProcedure(procs::SystemParametersInfoW, &fakeSystemParameters);
  pointertest::drivenRun(
      [&](windowsApplication& app) -> support::Status {
        platform::Config c;
        c.Title = title;
        c.Width = 200;
        c.Height = 150;
        c.OnScroll = [&](const platform::ScrollEvent& e) -> support::Result<platform::Frame> {
          log.add(e);
          return platform::Frame{};
        };
        ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
        // The state is kept outside the setup function so that the test body can reach the window
        // handle after the local w is gone.
        s = static_cast<nativeWindow&>(*w).state();
        return support::Ok();
      },
      [&](driver& d) {
        HWND h = s->window.load();
        // Client pixel 60,40 at scale 2 is 30,20 in window units, the position expected of the
        // vertical events below.
        POINT at = d.onUi([h] { return pointertest::screenPoint(h, 60, 40); });
        if (!d.moveTo(at) || !d.focus(title, h)) return;
        // Button, expected deltas; the horizontal lParam holds client
        // coordinates under Wine, so only the vertical positions are checked.
        struct Case {
          const char* button;
          float dx, dy;
          bool vertical;
        };
        // A notch of 3 lines or characters scrolls 48 window units, that is 16 for each, and the
        // scale does not change it. Buttons 4 and 6 give the negative directions, 5 and 7 the
        // positive ones.
        const Case cases[] = {
            {"4", 0, -48, true}, {"5", 0, 48, true}, {"6", -48, 0, false}, {"7", 48, 0, false}};
        for (const Case& c : cases) {
          // Taken before the click, so that the entry at this index is the first event to arrive
          // after it.
          size_t before = log.size();
          if (!d.xdo({"click", c.button})) return;
          if (!d.eventually([&] { return log.size() > before; },
                            std::string("no scroll event for button ") + c.button)) {
            return;
          }
          platform::ScrollEvent e = log.at(before);
          d.expect(e.DeltaX == c.dx && e.DeltaY == c.dy && e.Pages == 0 && !e.Precise,
                   fmt::format("button {}: deltas {},{} pages {} precise {}", c.button, e.DeltaX,
                               e.DeltaY, e.Pages, e.Precise));
          if (c.vertical) {
            d.expect(e.X == 30 && e.Y == 20,
                     fmt::format("button {}: at {},{}, want 30,20", c.button, e.X, e.Y));
          }
        }

        // Page mode, read again on WM_SETTINGCHANGE: a notch is the client
        // height in window units.
        g_wheelLines = platform::kWheelPageScroll;
        // g_wheelLines must already hold the new value here. SendMessageW returns only after the
        // window procedure has handled the message, so the next notch meets the new setting.
        d.onUi([h] { SendMessageW(h, WM_SETTINGCHANGE, 0, 0); });
        size_t before = log.size();
        if (!d.xdo({"click", "4"})) return;
        if (!d.eventually([&] { return log.size() > before; }, "no page-mode event")) return;
        platform::ScrollEvent page = log.at(before);
        // The expected page in window units: the client height in pixels divided by the scale, so
        // 300 pixels would give 150.
        float height = d.onUi([h] {
          RECT r{};
          GetClientRect(h, &r);
          return float(r.bottom) / 2;
        });
        // Button 4 scrolls up, so both the distance and the page count are negative.
        d.expect(page.DeltaY == -height && page.Pages == -1,
                 fmt::format("page mode: delta {} pages {}, client height {}", page.DeltaY,
                             page.Pages, height));

        // A fine wheel: a quarter of a notch, precise.
        g_wheelLines = 3;
        d.onUi([h] { SendMessageW(h, WM_SETTINGCHANGE, 0, 0); });
        before = log.size();
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = MOUSEEVENTF_WHEEL;
        // A full notch is 120, so 30 is a quarter of it: 48 / 4 = 12 units. A positive value turns
        // the wheel away from the user, which gives -12.
        in.mi.mouseData = 30;
        d.expect(SendInput(1, &in, sizeof(in)) == 1, "SendInput failed");
        if (!d.eventually([&] { return log.size() > before; }, "no event for a delta of 30"))
          return;
        platform::ScrollEvent fine = log.at(before);
        d.expect(fine.DeltaY == -12 && fine.Precise && fine.Pages == 0,
                 fmt::format("delta 30: {} precise {}", fine.DeltaY, fine.Precise));
      });
  // Placed after the run, so an early return from the test body still reaches it.
  ReplaceProcedure(procs::SystemParametersInfoW, replaced);
  g_wheelLines = 3;
}

// ---- Touch ----

// What the replaced pointer procedures answer.
struct fakePointer {
  POINTER_INPUT_TYPE type = PT_TOUCH;
  bool infoFails = false;
  POINTER_FLAGS flags = POINTER_FLAG_INCONTACT;
  POINT at{0, 0};
  // Counts failing calls too. Each case assigns a whole new fakePointer, which sets the count back
  // to 0.
  int infoCalls = 0;
};
// Set and read on the window's thread inside onUi; the test body looks at it only between those
// calls.
fakePointer g_pointer;

BOOL WINAPI fakePointerType(UINT32, POINTER_INPUT_TYPE* type) {
  *type = g_pointer.type;
  return TRUE;
}
BOOL WINAPI fakePointerInfo(UINT32 id, POINTER_INFO* info) {
  ++g_pointer.infoCalls;
  if (g_pointer.infoFails) return FALSE;
  *info = POINTER_INFO{};
  info->pointerType = g_pointer.type;
  // Echoes the id asked for, so the id in an event shows which pointer the window queried.
  info->pointerId = id;
  info->pointerFlags = g_pointer.flags;
  info->ptPixelLocation = g_pointer.at;
  return TRUE;
}

// Calls touchPointer directly on a framed and a notification window, case by case, and compares
// three things: whether the message was taken, whether an event was logged, and where the focus
// went. A last message goes through the window procedure.
TEST(TouchTest, ContactsBecomePointerEventsAndOtherPointersGoOn) {
  ScopedEnv scale(L"NODRA_SCALE", L"2");
  eventLog<platform::PointerEvent> log;
  std::shared_ptr<windowState> framed, note;
  pointertest::drivenRun(
      [&](windowsApplication& app) -> support::Status {
        for (auto mode : {platform::WindowMode::kFramed, platform::WindowMode::kNotification}) {
          platform::Config c;
          c.Title = mode == platform::WindowMode::kFramed ? "touch" : "touch note";
          c.Width = 200;
          c.Height = 150;
          c.WindowMode = mode;
          c.OnPointer = [&](const platform::PointerEvent& e) -> support::Result<platform::Frame> {
            // Focus changes report the mouse's exit; only contacts count.
            if (e.Device == gfx::PointerDevice::kTouch) log.add(e);
            return platform::Frame{};
          };
          ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
          (mode == platform::WindowMode::kFramed ? framed : note) =
              static_cast<nativeWindow&>(*w).state();
        }
        return support::Ok();
      },
      [&](driver& d) {
        // Wine's own GetPointerType knows only the mouse: not taken.
        d.onUi([&] { EXPECT_FALSE(framed->touchPointer(WM_POINTERDOWN, MAKEWPARAM(7, 0))); });
        EXPECT_EQ(log.size(), 0u);

        // Replaced only now, because the check above needs the system's own answer. The previous
        // procedures are kept to be put back at the end.
        auto type = ReplaceProcedure(procs::GetPointerType, &fakePointerType);
        auto info = ReplaceProcedure(procs::GetPointerInfo, &fakePointerInfo);
        struct Case {
          const char* name;
          bool notification;
          UINT msg;
          POINTER_INPUT_TYPE type;
          POINTER_FLAGS flags;
          bool infoFails;
          // The expected answer of touchPointer, separate from event: a hover move or a contact
          // whose information fails is taken yet reports nothing, while a pen is not taken at all.
          bool taken;
          bool event;
          gfx::PointerEventKind kind;
          gfx::PointerButton button;
        };
        using K = gfx::PointerEventKind;
        using B = gfx::PointerButton;
        constexpr POINTER_FLAGS contact = POINTER_FLAG_INCONTACT;
        // The capture change has failing information on purpose: the cancel must be reported
        // without it. Contact and hover moves differ only in the flags that GetPointerInfo
        // answers.
        const Case cases[] = {
            {"press", false, WM_POINTERDOWN, PT_TOUCH, contact, false, true, true, K::kDown,
             B::kPrimary},
            {"contact move", false, WM_POINTERUPDATE, PT_TOUCH, contact, false, true, true,
             K::kMove, B::kNone},
            {"hover move", false, WM_POINTERUPDATE, PT_TOUCH, 0, false, true, false, K::kNone,
             B::kNone},
            {"release", false, WM_POINTERUP, PT_TOUCH, 0, false, true, true, K::kUp, B::kPrimary},
            {"capture change", false, WM_POINTERCAPTURECHANGED, PT_TOUCH, 0, true, true, true,
             K::kCancel, B::kNone},
            {"failing information", false, WM_POINTERDOWN, PT_TOUCH, contact, true, true, false,
             K::kNone, B::kNone},
            {"pen", false, WM_POINTERDOWN, PT_PEN, contact, false, false, false, K::kNone,
             B::kNone},
            {"press in a notification", true, WM_POINTERDOWN, PT_TOUCH, contact, false, true, true,
             K::kDown, B::kPrimary},
        };
        for (const Case& c : cases) {
          SCOPED_TRACE(c.name);
          std::shared_ptr<windowState> s = c.notification ? note : framed;
          HWND h = s->window.load();
          size_t before = log.size();
          HWND focus_before = nullptr, focus_after = nullptr;
          bool taken = d.onUi([&] {
            // Clears the focus left by an earlier case, so that a press has to set it again to
            // pass.
            SetFocus(nullptr);
            focus_before = GetFocus();
            // Client pixel 50,30 at scale 2 becomes the 25,15 expected below.
            g_pointer =
                fakePointer{c.type, c.infoFails, c.flags, pointertest::screenPoint(h, 50, 30)};
            // The low word of wParam carries the pointer id, here 9. The high word, the message's
            // own flags, stays 0 in every case.
            bool r = s->touchPointer(c.msg, MAKEWPARAM(9, 0));
            focus_after = GetFocus();
            return r;
          });
          EXPECT_EQ(taken, c.taken);
          // Checked without waiting, since the handler is expected to have run inside
          // touchPointer. Stopping here on a mismatch also keeps log.at(before) from reading a
          // missing entry.
          ASSERT_EQ(log.size(), before + (c.event ? 1 : 0));
          if (c.msg == WM_POINTERCAPTURECHANGED) {
            EXPECT_EQ(g_pointer.infoCalls, 0);
          }
          // A press gives a framed window the focus, while a notification must leave it as it was.
          if (c.msg == WM_POINTERDOWN && c.event) {
            EXPECT_EQ(focus_after, c.notification ? focus_before : h);
          }
          if (!c.event) continue;
          platform::PointerEvent e = log.at(before);
          EXPECT_EQ(e.Kind, c.kind);
          EXPECT_EQ(e.Button, c.button);
          EXPECT_EQ(e.Device, gfx::PointerDevice::kTouch);
          EXPECT_EQ(e.PointerID, 9);
          EXPECT_EQ(e.ClickCount, 0);
          // A cancel is made without asking for the pointer's information, so its position is not
          // checked.
          if (c.kind != K::kCancel) {
            POINT screen = g_pointer.at;
            EXPECT_EQ(e.X, 25);
            EXPECT_EQ(e.Y, 15);
            // Screen positions are divided by the scale as well, so screen pixel 300 is reported
            // as 150.
            EXPECT_EQ(e.ScreenX, float(screen.x) / 2);
            EXPECT_EQ(e.ScreenY, float(screen.y) / 2);
          }
        }
        // Through the window procedure: a taken contact answers 0 there.
        size_t before = log.size();
        d.onUi([&] {
          g_pointer = fakePointer{PT_TOUCH, false, POINTER_FLAG_INCONTACT,
                                  pointertest::screenPoint(framed->window.load(), 10, 10)};
          EXPECT_EQ(SendMessageW(framed->window.load(), WM_POINTERUPDATE, MAKEWPARAM(3, 0), 0), 0);
        });
        EXPECT_EQ(log.size(), before + 1);
        ReplaceProcedure(procs::GetPointerType, type);
        ReplaceProcedure(procs::GetPointerInfo, info);
      });
}

}  // namespace
}  // namespace nodra::windows
