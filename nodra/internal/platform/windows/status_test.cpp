// The tray on real windows under Wine: tray items on the status window and
// the shell's callbacks (sent to the status window as the shell sends them),
// an icon docked in a real tray manager (wmdocker, started by the test through
// the X relay) and clicked, its menu driven by the mouse and the keyboard,
// native menus read back and clicked through the X relay, panels placed on
// the work area, and balloons at the shell seam and through the shell.
#include "nodra/internal/platform/windows/status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nodra/internal/platform/panel.h"
#include "nodra/internal/platform/windows/monitors_testutil.h"
#include "nodra/internal/platform/windows/window_testutil.h"
#include "nodra/internal/platform/windows/xrelay_testutil.h"

namespace nodra::windows {
namespace {

using namespace std::chrono_literals;

platform::Config smallWindow(const std::string& title) {
  platform::Config c;
  c.Title = title;
  c.Width = 160;
  c.Height = 100;
  return c;
}

platform::StatusIcon icon16() {
  platform::StatusIcon icon;
  icon.Size = 16;
  icon.RGBA.assign(16 * 16 * 4, 0xC0);
  return icon;
}

// Sends a version-4 shell event for item `id` with the click point (x, y).
void shellEvent(HWND status, UINT id, UINT event, int x = 100, int y = 200) {
  SendMessageW(status, wmAppStatusNotify, MAKEWPARAM(WORD(int16_t(x)), WORD(int16_t(y))), MAKELPARAM(event, id));
}

// The record each balloon call hands the shell.
struct ShellCall {
  DWORD message;
  notifyIconData data;
};
std::vector<ShellCall> shellCalls;
int failModifies = 0;
support::Status recordShell(DWORD message, notifyIconData* data) {
  shellCalls.push_back({message, *data});
  if (message == NIM_MODIFY && failModifies > 0) {
    --failModifies;
    return support::Err(support::New("refused"));
  }
  return support::Ok();
}

struct SeamGuard {
  SeamGuard() {
    shellCalls.clear();
    failModifies = 0;
    shellNotifyIcon = recordShell;
  }
  ~SeamGuard() {
    invalidateNotificationIcon();
    shellNotifyIcon = previous;
  }
  support::Status (*previous)(DWORD, notifyIconData*) = shellNotifyIcon;
};

std::vector<DWORD> messages() {
  std::vector<DWORD> out;
  for (const ShellCall& c : shellCalls) out.push_back(c.message);
  return out;
}

// A visible popup menu window (class "#32768"), or null.
HWND visiblePopup() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND w, LPARAM out) -> BOOL {
        wchar_t cls[16] = {};
        if (IsWindowVisible(w) && GetClassNameW(w, cls, 16) && std::wstring(cls) == L"#32768") {
          *reinterpret_cast<HWND*>(out) = w;
          return FALSE;
        }
        return TRUE;
      },
      LPARAM(&found));
  return found;
}

// The menu of a visible popup menu window other than `other`, or null when
// none opened.
HMENU openPopupMenu(HMENU other = nullptr) {
  HMENU menu = nullptr;
  waitFor(
      [&] {
        HWND popup = visiblePopup();
        menu = popup ? HMENU(SendMessageW(popup, MN_GETHMENU, 0, 0)) : nullptr;
        return menu != nullptr && menu != other;
      },
      10s);
  return menu != other ? menu : nullptr;
}

// Waits until no popup menu shows.
bool menusClosed() {
  return waitFor([] { return visiblePopup() == nullptr; }, 10s);
}

// Ends the menu that a failed step left open (its modal loop would keep the
// test's run from ending): WM_CANCELMODE to the menus' owners, which the
// default window procedure answers by ending menu tracking.
void endMenus(std::initializer_list<HWND> owners) {
  waitFor(
      [&] {
        if (!visiblePopup()) return true;
        for (HWND owner : owners) PostMessageW(owner, WM_CANCELMODE, 0, 0);
        std::this_thread::sleep_for(50ms);
        return false;
      },
      10s);
}

// A tray menu of two rows, "First" and "Second", that counts its openings
// and notes the row chosen (1 or 2).
std::function<std::vector<platform::MenuItem>()> twoRowMenu(std::atomic<int>& opened, std::atomic<int>& selected) {
  return [&opened, &selected] {
    ++opened;
    platform::MenuItem first{.Title = "First"};
    first.OnSelect = [&selected] { selected = 1; };
    platform::MenuItem second{.Title = "Second"};
    second.OnSelect = [&selected] { selected = 2; };
    return std::vector<platform::MenuItem>{first, second};
  };
}

// Clicks row `index` of the open popup menu through the X relay.
bool clickMenuRow(HMENU menu, int index) {
  RECT r{};
  if (!GetMenuItemRect(nullptr, menu, UINT(index), &r)) return false;
  auto a = xrelay::run({"xdotool", "mousemove", std::to_string((r.left + r.right) / 2),
                        std::to_string((r.top + r.bottom) / 2), "click", "1"});
  return a && a->code == 0;
}

struct MenuRow {
  std::wstring text;
  UINT id = 0, type = 0, state = 0;
  HMENU sub = nullptr;
};
MenuRow menuRow(HMENU menu, int index) {
  wchar_t text[128] = {};
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING;
  info.dwTypeData = text;
  info.cch = 127;
  if (!GetMenuItemInfoW(menu, UINT(index), TRUE, &info)) return {};
  return {text, info.wID, info.fType, info.fState, info.hSubMenu};
}

std::chrono::steady_clock::time_point fakeNow;
std::chrono::steady_clock::time_point fakeClock() { return fakeNow; }

TEST(StatusTest, RefusesIconsThatDoNotMatchTheirSize) {
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    struct Case {
      int64_t size;
      size_t bytes;
    };
    for (Case c : {Case{0, 0}, Case{1025, 1025 * 1025 * 4}, Case{16, 16 * 16 * 4 - 1}}) {
      platform::StatusItemConfig cfg;
      cfg.Icon.Size = c.size;
      cfg.Icon.RGBA.assign(c.bytes, 0);
      auto item = app.AddStatusItem(cfg);
      EXPECT_FALSE(item);
      if (!item) {
        EXPECT_EQ(item.error().Message(), "windows: status icon pixels do not match its size");
      }
    }
    EXPECT_EQ(app.status, nullptr);
    EXPECT_EQ(statusWindow.load(), nullptr);
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
}

TEST(StatusTest, ItemsIdentifiersTooltipsAndClicks) {
  std::vector<platform::StatusClick> clicks;
  int menus = 0;
  HWND status_window = nullptr;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    RETURN_IF_ERROR(app.OpenWindow(smallWindow("status keeper")));
    platform::StatusItemConfig cfg;
    cfg.Icon = icon16();
    cfg.Tooltip = std::string(200, 'x');
    cfg.OnClick = [&](const platform::StatusClick& c) { clicks.push_back(c); };
    ASSIGN_OR_RETURN(auto first, app.AddStatusItem(cfg));
    auto& a = static_cast<statusItem&>(*first);
    EXPECT_EQ(a.id, 2u);
    EXPECT_TRUE(a.version4);
    status_window = app.status->window;
    EXPECT_EQ(statusWindow.load(), status_window);
    wchar_t cls[64] = {};
    GetClassNameW(status_window, cls, 64);
    EXPECT_STREQ(cls, L"NodraStatusWindow");

    // The record: tip cut to 127 units; with a hover callback no tip at all.
    notifyIconData d = a.data(status_window);
    EXPECT_EQ(d.cbSize, 976u);
    EXPECT_EQ(d.uFlags, 0x87u);
    EXPECT_EQ(d.uCallbackMessage, 0x8010u);
    EXPECT_EQ(std::wstring(d.szTip), std::wstring(127, L'x'));

    // An icon step that fails still uses its identifier.
    auto saved = makeStatusHandle;
    makeStatusHandle = [](const platform::StatusIcon&) -> support::Result<HICON> {
      return support::Err(support::New("no icon"));
    };
    auto failed = app.AddStatusItem(cfg);
    makeStatusHandle = saved;
    EXPECT_FALSE(failed);
    if (!failed) {
      EXPECT_EQ(failed.error().Message(), "no icon");
    }

    platform::StatusItemConfig menu_only;
    menu_only.Icon = icon16();
    menu_only.Menu = [&menus] {
      ++menus;
      return std::vector<platform::MenuItem>{};  // an empty menu opens nothing
    };
    ASSIGN_OR_RETURN(auto third, app.AddStatusItem(menu_only));
    EXPECT_EQ(static_cast<statusItem&>(*third).id, 4u);

    EXPECT_TRUE(first->SetHover([](const platform::StatusHover&) {}));
    d = a.data(status_window);
    EXPECT_EQ(d.uFlags, 0x07u);
    EXPECT_EQ(d.szTip[0], L'\0');
    first->SetHover(nullptr);

    app.Post([&, status_window] {
      auto saved_clock = monotonicNow;
      monotonicNow = fakeClock;
      panelDeactivatedAt.store(0);
      fakeNow = backendStart() + 349ms;
      // A double click: select, double click, select.
      shellEvent(status_window, 2, NIN_SELECT, 10, -20);
      shellEvent(status_window, 2, WM_LBUTTONDBLCLK);
      fakeNow = backendStart() + 351ms;
      shellEvent(status_window, 2, NIN_SELECT);
      shellEvent(status_window, 2, WM_CONTEXTMENU);  // no menu: a click of button 2
      shellEvent(status_window, 2, WM_MOUSEMOVE);    // ignored
      shellEvent(status_window, 9, NIN_SELECT);      // no such item
      shellEvent(status_window, 3, NIN_SELECT);      // the failed item
      shellEvent(status_window, 4, NIN_SELECT);      // menu only: the menu is asked
      monotonicNow = saved_clock;
      EXPECT_EQ(SendMessageW(status_window, WM_QUERYENDSESSION, 0, 0), 1);
      SendMessageW(status_window, WM_ENDSESSION, 0, 0);  // cancelled: nothing closes
      EXPECT_EQ(allWindowStates().size(), 1u);
      SendMessageW(status_window, WM_ENDSESSION, 1, 0);  // closes every window
    });
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  using B = gfx::PointerButton;
  ASSERT_EQ(clicks.size(), 4u);
  const B buttons[] = {B::kPrimary, B::kPrimary, B::kPrimary, B::kSecondary};
  const bool dismissed[] = {true, true, false, false};
  for (size_t i = 0; i < clicks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(clicks[i].Button, buttons[i]);
    EXPECT_EQ(clicks[i].PanelDismissed, dismissed[i]);
  }
  // No icon rectangle under Wine: the click point, signed.
  EXPECT_EQ(clicks[0].Anchor, (platform::ScreenRect{10, -20, 0, 0}));
  EXPECT_EQ(clicks[1].Anchor, (platform::ScreenRect{100, 200, 0, 0}));
  EXPECT_EQ(menus, 1);
  // The run's end took the status window with it.
  EXPECT_EQ(statusWindow.load(), nullptr);
  EXPECT_FALSE(IsWindow(status_window));
}

// A press on an icon docked in a tray manager reaches the item as Wine's tray
// relays it (seen with wmdocker): the raw button messages first, then the
// version-4 event. Only the event counts, so a left press toggles a window
// once (a click per button message would toggle it back) and a right press
// opens the menu once.
TEST(StatusTest, APressOnADockedIconIsOneClickOrOneMenu) {
  struct Case {
    const char* name;
    std::vector<UINT> relayed;
    size_t clicks;
    int menus;
  };
  const Case cases[] = {
      {"left", {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT}, 1, 0},
      {"right", {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}, 0, 1},
  };
  std::vector<platform::StatusClick> clicks;
  int menus = 0;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(smallWindow("docked")));
    platform::StatusItemConfig cfg;
    cfg.Icon = icon16();
    cfg.OnClick = [&](const platform::StatusClick& c) { clicks.push_back(c); };
    cfg.Menu = [&menus] {
      ++menus;
      return std::vector<platform::MenuItem>{};  // counted, nothing opens
    };
    RETURN_IF_ERROR(app.AddStatusItem(cfg));
    HWND status_window = app.status->window;
    app.Post([&, status_window, w] {
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clicks.clear();
        menus = 0;
        for (UINT event : c.relayed) shellEvent(status_window, 2, event, 13, 13);
        EXPECT_EQ(clicks.size(), c.clicks);
        EXPECT_EQ(menus, c.menus);
        for (const platform::StatusClick& click : clicks) {
          EXPECT_EQ(click.Button, gfx::PointerButton::kPrimary);
          EXPECT_EQ(click.Anchor, (platform::ScreenRect{13, 13, 0, 0}));
        }
      }
      w->Close();
    });
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
}

// wmdocker on the test's display, started through the X relay and stopped by
// its process id. Wine docks a notification icon into it as a child X window
// of its tray. That tray is the icon window of a 1x1 main window, which a
// window manager would map; the display has none, so the fixture maps it
// (in an unmapped tray a click on a docked icon lands on the root window).
class TrayManager {
 public:
  struct Icon {
    std::string window;  // X window id, as xwininfo prints it
    int x = 0, y = 0, width = 0, height = 0;  // on the screen
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
  };

  TrayManager() {
    pid_ = xrelay::spawn({"wmdocker"});
    if (!pid_) {
      error_ = "wmdocker did not start";
      return;
    }
    if (!waitFor([&] { return !(tray_ = dockerWindow()).empty(); }, 10s)) {
      error_ = "no wmdocker window";
      return;
    }
    auto mapped = xrelay::run({"xdotool", "windowmap", tray_});
    if (!mapped || mapped->code != 0) {
      error_ = "could not map wmdocker's window";
      return;
    }
    if (!waitFor([&] { return viewable(tray_); }, 10s)) error_ = "wmdocker's window stays unmapped";
  }
  ~TrayManager() {
    if (pid_) xrelay::stop(*pid_);
  }
  TrayManager(const TrayManager&) = delete;
  TrayManager& operator=(const TrayManager&) = delete;

  // Why the tray could not be set up; empty when it runs.
  const std::string& error() const { return error_; }

  // The tray window's width (0 when unknown): wmdocker's empty tray is 2
  // pixels wide and widens by each icon it docks.
  int width() const {
    auto a = xrelay::run({"xwininfo", "-id", tray_});
    if (!a || a->code != 0) return 0;
    const size_t at = a->out.find("Width:");
    if (at == std::string::npos) return 0;
    int w = 0;
    std::istringstream(a->out.substr(at + 6)) >> w;
    return w;
  }

  // The icons docked in the tray that are mapped, in the tray's order.
  std::vector<Icon> icons() const {
    std::vector<Icon> out;
    auto tree = xrelay::run({"xwininfo", "-children", "-id", tray_});
    if (!tree || tree->code != 0) return out;
    std::istringstream lines(tree->out);
    for (std::string line; std::getline(lines, line);) {
      // "     0x1a00005 "name": ("class" "Class")  24x24+0+0  +1016+4"
      const size_t start = line.find_first_not_of(' ');
      if (start == std::string::npos || line.compare(start, 2, "0x") != 0) continue;
      Icon icon;
      icon.window = line.substr(start, line.find(' ', start) - start);
      const size_t abs = line.rfind(" +");
      if (abs == std::string::npos || abs == 0) continue;
      const size_t geometry = line.rfind(' ', abs - 1);
      if (geometry == std::string::npos) continue;
      char sep = 0;
      std::istringstream(line.substr(geometry + 1)) >> icon.width >> sep >> icon.height;
      std::istringstream(line.substr(abs + 1)) >> icon.x >> icon.y;  // "+X+Y": the signs parse
      if (viewable(icon.window)) out.push_back(icon);
    }
    return out;
  }

 private:
  static std::string dockerWindow() {
    auto a = xrelay::run({"xdotool", "search", "--name", "^Docker$"});
    if (!a || a->code != 0) return {};
    std::istringstream ids(a->out);
    std::string id;
    ids >> id;
    return id;
  }
  static bool viewable(const std::string& window) {
    auto a = xrelay::run({"xwininfo", "-id", window});
    return a && a->code == 0 && a->out.find("IsViewable") != std::string::npos;
  }

  std::optional<int> pid_;
  std::string tray_;
  std::string error_;
};

// Clicks `button` at a point of the screen through the X relay.
bool clickAt(int x, int y, int button) {
  auto a = xrelay::run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
  return a && a->code == 0;
}

// Types keys (xdotool key names) to the window with the X focus.
bool pressKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args{"xdotool", "key"};
  args.insert(args.end(), keys.begin(), keys.end());
  auto a = xrelay::run(args);
  return a && a->code == 0;
}

// Real presses on an icon docked in a real tray manager: a left click is one
// click of the primary button at the click point, a right click opens the
// menu, whose rows take a mouse click or the keyboard, and Escape closes it
// with nothing chosen. "TaskbarCreated" adds the item again where it is, and
// the hidden balloon icon docks nothing.
TEST(StatusTest, ClicksKeysAndMenusOnAnIconDockedInATrayManager) {
  if (xrelay::folder().empty()) GTEST_SKIP() << "no X relay (run with wine-run --display --xinput)";
  TrayManager tray;
  ASSERT_EQ(tray.error(), "");
  const int empty_width = tray.width();
  int docked_width = 0;
  std::mutex mu;
  std::vector<platform::StatusClick> clicks;  // under mu
  std::atomic<int> opened{0}, selected{0};
  platform::ScreenRect clicked_at;
  std::string failure;
  std::thread driver;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto keeper, app.OpenWindow(smallWindow("tray keeper")));
    platform::StatusItemConfig cfg;
    cfg.Icon = icon16();
    cfg.Tooltip = "docked";
    cfg.OnClick = [&](const platform::StatusClick& c) {
      std::lock_guard lock(mu);
      clicks.push_back(c);
    };
    cfg.Menu = twoRowMenu(opened, selected);
    RETURN_IF_ERROR(app.AddStatusItem(cfg));
    HWND status_window = app.status->window;
    auto click_count = [&] {
      std::lock_guard lock(mu);
      return clicks.size();
    };
    // Every step waits for what it needs; the first failure ends the drive.
    windowsApplication* application = &app;
    auto drive = [&, status_window, click_count, application] {
      windowsApplication& app = *application;
      auto fail = [&failure](const std::string& why) { failure = why; };
      std::vector<TrayManager::Icon> icons;
      if (!waitFor([&] { return !(icons = tray.icons()).empty(); }, 30s)) return fail("the icon never docked");
      docked_width = tray.width();
      const TrayManager::Icon icon = icons[0];
      const int x = icon.centreX(), y = icon.centreY();
      clicked_at = {float(x), float(y), 0, 0};

      if (!clickAt(x, y, 1)) return fail("could not click the icon");
      if (!waitFor([&] { return click_count() == 1; }, 10s)) return fail("the left click did not arrive");

      // The menu by the mouse: its second row.
      if (!clickAt(x, y, 3)) return fail("could not right-click the icon");
      HMENU m = openPopupMenu();
      if (!m) return fail("the menu did not open");
      if (!clickMenuRow(m, 1)) return fail("could not click the menu's row");
      if (!waitFor([&] { return selected == 2; }, 10s)) return fail("the clicked row did not run");
      if (!menusClosed()) return fail("the clicked menu stayed open");

      // Escape: closed, nothing chosen.
      selected = 0;
      if (!clickAt(x, y, 3)) return fail("could not right-click the icon again");
      if (!openPopupMenu()) return fail("the menu did not open again");
      if (!pressKeys({"Escape"})) return fail("could not press Escape");
      if (!menusClosed()) return fail("Escape left the menu open");
      if (selected != 0) return fail("Escape chose a row");

      // The keyboard: Down to the first row, Enter chooses it.
      if (!clickAt(x, y, 3)) return fail("could not right-click the icon a third time");
      if (!openPopupMenu()) return fail("the menu did not open a third time");
      if (!pressKeys({"Down", "Return"})) return fail("could not press Down and Enter");
      if (!waitFor([&] { return selected == 1; }, 10s)) return fail("Enter did not choose the first row");
      if (!menusClosed()) return fail("the menu stayed open");

      // The tray restarted, as far as the item knows: added again, it stays
      // docked where it was and takes clicks.
      onUiThread(
          app, [&] { SendMessageW(status_window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0); },
          [&] { fail("TaskbarCreated was not handled"); });
      if (!clickAt(x, y, 1)) return fail("could not click the icon after TaskbarCreated");
      if (!waitFor([&] { return click_count() == 2; }, 10s)) return fail("no click after TaskbarCreated");

      // Two real balloons: the hidden balloon icon is added, then modified,
      // and nothing more docks.
      const bool sent = onUiThread(
          app, [] { return bool(SendNotification("one", "body")) && bool(SendNotification("two", "body")); },
          [&] { fail("the balloons were not sent"); });
      if (!sent) return fail("a balloon failed");
      if (tray.icons().size() != 1) fail("the balloon icon docked");
    };
    driver = std::thread([drive, keeper, application, status_window] {
      drive();
      endMenus({status_window});
      application->Post([keeper] { keeper->Close(); });
    });
    return support::Ok();
  });
  if (driver.joinable()) driver.join();
  EXPECT_TRUE(s) << s.error().Message();
  EXPECT_EQ(failure, "");
  EXPECT_GT(docked_width, empty_width) << "the tray did not widen for the icon";
  EXPECT_EQ(opened.load(), 3);
  ASSERT_EQ(clicks.size(), 2u);
  // Wine's tray knows no icon rectangle: the anchor is the click point.
  for (const platform::StatusClick& c : clicks) {
    EXPECT_EQ(c.Button, gfx::PointerButton::kPrimary);
    EXPECT_EQ(c.Anchor, clicked_at);
  }
}

std::wstring trayClass;
std::wstring fakeRootClass(POINT) { return trayClass; }
HRESULT WINAPI fakeIconRect(const notifyIconIdentifier* ident, RECT* r) {
  if (ident->Size != 40 || ident->ID != 2) return E_INVALIDARG;
  *r = {10, 20, 34, 44};
  return S_OK;
}

TEST(StatusTest, HoverOnAVisibleTaskbarIconAndClicksAtItsRectangle) {
  std::vector<platform::StatusHover> hovers;
  std::vector<platform::StatusClick> clicks;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(smallWindow("hover")));
    platform::StatusItemConfig cfg;
    cfg.Icon = icon16();
    cfg.OnClick = [&](const platform::StatusClick& c) { clicks.push_back(c); };
    ASSIGN_OR_RETURN(auto item, app.AddStatusItem(cfg));
    item->SetHover([&](const platform::StatusHover& h) { hovers.push_back(h); });
    HWND status_window = app.status->window;
    app.Post([&, status_window, w] {
      auto saved_class = rootClassAt;
      rootClassAt = fakeRootClass;
      auto saved_rect = ReplaceProcedure(notifyIconGetRect, GetRectFunc(fakeIconRect));
      trayClass = L"NotifyIconOverflowWindow";  // in the overflow area: nothing
      shellEvent(status_window, 2, NIN_POPUPOPEN);
      trayClass = L"Shell_TrayWnd";
      shellEvent(status_window, 2, NIN_POPUPOPEN);
      shellEvent(status_window, 2, NIN_POPUPOPEN);  // already hovering
      shellEvent(status_window, 2, NIN_POPUPCLOSE);
      shellEvent(status_window, 2, NIN_POPUPCLOSE);  // no longer owed
      shellEvent(status_window, 2, NIN_SELECT);
      ReplaceProcedure(notifyIconGetRect, saved_rect);
      rootClassAt = saved_class;
      w->Close();
    });
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  const platform::ScreenRect rect{10, 20, 24, 24};
  ASSERT_EQ(hovers.size(), 2u);
  EXPECT_TRUE(hovers[0].Entered);
  EXPECT_EQ(hovers[0].Anchor, rect);
  EXPECT_FALSE(hovers[1].Entered);
  EXPECT_EQ(hovers[1].Anchor, platform::ScreenRect{});
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].Anchor, rect);
}

TEST(StatusTest, TaskbarCreatedAddsItemsAgainAndForgetsTheBalloon) {
  SeamGuard seam;
  int ended = 0;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(smallWindow("taskbar")));
    platform::StatusItemConfig cfg;
    cfg.Icon = icon16();
    cfg.Tooltip = "tip";
    ASSIGN_OR_RETURN(auto item, app.AddStatusItem(cfg));
    auto& it = static_cast<statusItem&>(*item);
    it.hover = [&ended](const platform::StatusHover& h) { ended += !h.Entered; };
    it.hovering = true;
    HWND status_window = app.status->window;
    app.Post([&, status_window, w] {
      ASSERT_TRUE(SendNotification("one", "body"));
      shellCalls.clear();
      SendMessageW(status_window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
      EXPECT_EQ(messages(), (std::vector<DWORD>{NIM_DELETE}));
      EXPECT_EQ(ended, 1);
      EXPECT_FALSE(it.hovering);
      EXPECT_TRUE(it.version4);
      shellCalls.clear();
      ASSERT_TRUE(SendNotification("two", "body"));
      EXPECT_EQ(messages(), (std::vector<DWORD>{NIM_ADD}));
      w->Close();
    });
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
}

TEST(StatusTest, BalloonsAtTheShellSeam) {
  SeamGuard seam;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto main, app.OpenWindow(smallWindow("balloon main")));
    ASSIGN_OR_RETURN(auto other, app.OpenWindow(smallWindow("balloon other")));
    HWND mh = static_cast<nativeWindow&>(*main).state()->window.load();
    HWND oh = static_cast<nativeWindow&>(*other).state()->window.load();
    app.Post([&, mh, oh] {
      SendMessageW(mh, WM_NULL, 0, 0);  // the main window is current
      const std::string title(100, 't'), body(300, 'b');
      ASSERT_TRUE(SendNotification(title, body));
      ASSERT_TRUE(SendNotification("again", "body"));
      ASSERT_EQ(messages(), (std::vector<DWORD>{NIM_ADD, NIM_MODIFY}));
      const notifyIconData& d = shellCalls[0].data;
      EXPECT_EQ(d.hWnd, mh);
      EXPECT_EQ(d.uID, 1u);
      EXPECT_EQ(d.uFlags, 0x1Eu);
      EXPECT_EQ(d.uCallbackMessage, 0u);
      EXPECT_EQ(d.dwState, 1u);
      EXPECT_EQ(d.dwStateMask, 1u);
      EXPECT_EQ(d.dwInfoFlags, 1u);
      EXPECT_EQ(d.hIcon, LoadIconW(nullptr, IDI_APPLICATION));
      EXPECT_EQ(std::wstring(d.szTip), std::wstring(100, L't'));
      EXPECT_EQ(std::wstring(d.szInfoTitle), std::wstring(63, L't'));
      EXPECT_EQ(std::wstring(d.szInfo), std::wstring(255, L'b'));

      // Another host: delete on the old one, add on the new.
      shellCalls.clear();
      SendMessageW(oh, WM_NULL, 0, 0);
      ASSERT_TRUE(SendNotification("moved", ""));
      ASSERT_EQ(messages(), (std::vector<DWORD>{NIM_DELETE, NIM_ADD}));
      EXPECT_EQ(shellCalls[0].data.hWnd, mh);
      EXPECT_EQ(shellCalls[1].data.hWnd, oh);

      // A refused modify: delete and add once more.
      shellCalls.clear();
      failModifies = 1;
      ASSERT_TRUE(SendNotification("retry", ""));
      EXPECT_EQ(messages(), (std::vector<DWORD>{NIM_MODIFY, NIM_DELETE, NIM_ADD}));

      // Both refused: the error; the next send adds (after a delete on the
      // host it tried).
      shellCalls.clear();
      shellNotifyIcon = [](DWORD, notifyIconData*) -> support::Status { return support::Err(support::New("no")); };
      support::Status failed = SendNotification("fails", "");
      shellNotifyIcon = recordShell;
      ASSERT_FALSE(failed);
      EXPECT_EQ(failed.error().Message(), "windows: send notification failed");
      ASSERT_TRUE(SendNotification("after", ""));
      EXPECT_EQ(messages(), (std::vector<DWORD>{NIM_DELETE, NIM_ADD}));

      // The host destroyed: its icon goes.
      shellCalls.clear();
      DestroyWindow(oh);
      ASSERT_EQ(messages(), (std::vector<DWORD>{NIM_DELETE}));
      EXPECT_EQ(shellCalls[0].data.hWnd, oh);
      DestroyWindow(mh);
    });
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();

  // No window and no tray.
  support::Status none = SendNotification("t", "b");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "windows: notification requires a running window or status item");
}

TEST(StatusTest, TheStatusWindowHostsABalloonWithoutWindowsAndInteractiveClicksRunOnce) {
  SeamGuard seam;
  int activated = 0;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(smallWindow("interactive")));
    platform::StatusItemConfig cfg;
    cfg.Icon = icon16();
    RETURN_IF_ERROR(app.AddStatusItem(cfg));
    HWND status_window = app.status->window;
    HWND wh = static_cast<nativeWindow&>(*w).state()->window.load();
    app.Post([&, status_window, wh, w] {
      // Hide the window's record from the host choice by asking with the
      // record gone: only the status window is left.
      forgetWindowHandle(wh);
      windowState* saved = currentWindow.exchange(nullptr);
      ASSERT_TRUE(SendNotification("tray only", ""));
      rememberWindow(wh, static_cast<nativeWindow&>(*w).state());
      currentWindow.store(saved);
      ASSERT_EQ(shellCalls.size(), 1u);
      EXPECT_EQ(shellCalls[0].data.hWnd, status_window);
      EXPECT_EQ(shellCalls[0].data.hIcon, LoadIconW(nullptr, IDI_APPLICATION));

      shellCalls.clear();
      rememberInteractiveNotification(7, wh, [&activated] { ++activated; });
      activateSystemNotification(wh, 7, NIN_BALLOONSHOW);        // another event
      activateSystemNotification(status_window, 7, 0x405);       // another host
      EXPECT_EQ(activated, 0);
      EXPECT_TRUE(shellCalls.empty());
      activateSystemNotification(wh, 7, 0x405);
      activateSystemNotification(wh, 7, 0x405);  // forgotten: once
      EXPECT_EQ(activated, 1);
      ASSERT_EQ(messages(), (std::vector<DWORD>{NIM_DELETE}));
      EXPECT_EQ(shellCalls[0].data.uID, 7u);

      shellCalls.clear();
      rememberInteractiveNotification(8, wh, [&activated] { ++activated; });
      rememberInteractiveNotification(9, status_window, [&activated] { ++activated; });
      removeInteractiveNotifications(wh);
      EXPECT_EQ(messages(), (std::vector<DWORD>{NIM_DELETE}));
      activateSystemNotification(wh, 8, 0x405);
      EXPECT_EQ(activated, 1);
      removeInteractiveNotifications(status_window);
      w->Close();
    });
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
}

// ---- Native menus ----

TEST(MenuTest, BuildMenuReadBack) {
  platform::MenuItem save{.Title = "Save & Quit", .Checked = true};
  platform::MenuItem sub{.Title = "Sub"};
  sub.Submenu = {platform::MenuItem{.Title = "a"}, platform::MenuItem{.Title = "b", .Disabled = true}};
  platform::MenuItem separator{.Title = "line", .Separator = true};
  separator.Submenu = {platform::MenuItem{.Title = "hidden"}};
  platform::MenuItem nul{.Title = std::string("nul\0byte", 8)};
  const platform::MenuList list = platform::NumberMenu({save, sub, separator, nul});
  const std::vector<platform::MenuEntry>& entries = list.Entries;
  HMENU menu = CreatePopupMenu();
  ASSERT_NE(menu, nullptr);
  size_t cursor = 0;
  buildMenu(menu, entries, cursor, platform::TopLevel(entries));
  EXPECT_EQ(cursor, entries.size());
  ASSERT_EQ(GetMenuItemCount(menu), 4);
  MenuRow r = menuRow(menu, 0);
  EXPECT_EQ(r.text, L"Save && Quit");
  EXPECT_EQ(r.id, 1u);
  EXPECT_TRUE(r.state & MFS_CHECKED);
  r = menuRow(menu, 1);
  EXPECT_EQ(r.text, L"Sub");
  ASSERT_NE(r.sub, nullptr);
  ASSERT_EQ(GetMenuItemCount(r.sub), 2);
  EXPECT_EQ(menuRow(r.sub, 0).id, 3u);
  MenuRow b = menuRow(r.sub, 1);
  EXPECT_EQ(b.id, 4u);
  EXPECT_TRUE(b.state & MFS_GRAYED);
  EXPECT_TRUE(menuRow(menu, 2).type & MFT_SEPARATOR);
  r = menuRow(menu, 3);
  EXPECT_EQ(r.text, L"nulbyte");
  EXPECT_EQ(r.id, 6u);  // the separator is 5
  DestroyMenu(menu);
}

TEST(MenuTest, TheTrayMenuAndTheTextMenuThroughRealClicksAndEscape) {
  if (xrelay::folder().empty()) GTEST_SKIP() << "no X relay (run with wine-run --display --xinput)";
  std::atomic<int> opened{0}, selected{0};
  std::vector<uint8_t> performed;
  std::string failure;
  std::thread clicker;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = smallWindow("text menu");
    c.TakeTextMenu = [&]() -> std::optional<platform::TextMenuRequest> {
      platform::TextMenuRequest r;
      using C = platform::TextMenuCommand;
      r.Items = {{C::kCut, "Cut", true}, {C::kCopy, "Copy", false}, {C::kSeparator, "", false},
                 {C::kSelectAll, "Select All", false}};
      r.Perform = [&](C command) -> support::Result<platform::Frame> {
        performed.push_back(uint8_t(command));
        return platform::Frame{};
      };
      return r;
    };
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    HWND h = static_cast<nativeWindow&>(*w).state()->window.load();
    platform::StatusItemConfig cfg;
    cfg.Icon = icon16();
    cfg.OnClick = [](const platform::StatusClick&) { ADD_FAILURE() << "a context click with a menu clicked"; };
    cfg.Menu = twoRowMenu(opened, selected);
    RETURN_IF_ERROR(app.AddStatusItem(cfg));
    HWND status_window = app.status->window;
    windowsApplication* application = &app;
    // Each menu is opened by the clicker once the one before it has closed,
    // so every step knows which menu shows.
    clicker = std::thread([&failure, application, status_window, h, w] {
      [&] {
        // The tray menu: its second row.
        application->Post([status_window] { shellEvent(status_window, 2, WM_CONTEXTMENU, 300, 300); });
        HMENU m = openPopupMenu();
        if (!m) return void(failure = "the tray menu did not open");
        if (menuRow(m, 1).text != L"Second") failure = "the tray menu's rows";
        if (!clickMenuRow(m, 1)) return void(failure = "could not click the tray menu");
        if (!menusClosed()) return void(failure = "the tray menu stayed open");
        // The text menu: Cut greyed, Copy with its accelerator, Select All clicked.
        application->Post([h] { SendMessageW(h, WM_RBUTTONUP, 0, MAKELPARAM(20, 20)); });
        m = openPopupMenu();
        if (!m) return void(failure = "the text menu did not open");
        if (!(menuRow(m, 0).state & MFS_GRAYED)) failure = "Cut is not greyed";
        if (menuRow(m, 1).text != L"Copy\tCtrl+C") failure = "Copy's text";
        if (!clickMenuRow(m, 3)) return void(failure = "could not click the text menu");
        if (!menusClosed()) return void(failure = "the text menu stayed open");
        // Escape on the text menu (its window has the focus): nothing performed.
        application->Post([h] { SendMessageW(h, WM_RBUTTONUP, 0, MAKELPARAM(20, 20)); });
        if (!openPopupMenu()) return void(failure = "the text menu did not open again");
        if (!pressKeys({"Escape"})) return void(failure = "could not press Escape");
        if (!menusClosed()) return void(failure = "Escape left the text menu open");
      }();
      endMenus({status_window, h});
      application->Post([w] { w->Close(); });
    });
    return support::Ok();
  });
  if (clicker.joinable()) clicker.join();
  EXPECT_TRUE(s) << s.error().Message();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(opened.load(), 1);
  EXPECT_EQ(selected.load(), 2);
  EXPECT_EQ(performed, (std::vector<uint8_t>{4}));
}

// ---- Panels ----

// Without an anchor a panel is centred in the work area of the monitor under
// the cursor (A of the faked two, the left half above its taskbar, at the
// window's own scale); with no monitor information to read it stays where
// the window core put it.
TEST(PanelTest, WithoutAnAnchorCentredOnTheCursorsMonitor) {
  monitortest::fakeMonitors monitors;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    EXPECT_TRUE(SetCursorPos(100, 500));
    EXPECT_EQ(cursorMonitor(), monitortest::kMonitorA.handle);
    platform::Config p = smallWindow("panel without anchor");
    p.WindowMode = platform::WindowMode::kPanel;
    ASSIGN_OR_RETURN(auto panel, app.OpenWindow(p));
    HWND ph = handleOf(panel);
    RECT r{};
    EXPECT_TRUE(GetWindowRect(ph, &r));
    const POINT want = monitortest::centredOn(monitortest::kMonitorA.work, r.right - r.left, r.bottom - r.top);
    EXPECT_EQ(r.left, want.x);
    EXPECT_EQ(r.top, want.y);
    EXPECT_TRUE(GetWindowLongW(ph, GWL_EXSTYLE) & WS_EX_TOPMOST);
    panel->Close();

    monitors.takeAway();
    platform::Config q = smallWindow("panel without monitors");
    q.WindowMode = platform::WindowMode::kPanel;
    ASSIGN_OR_RETURN(auto stays, app.OpenWindow(q));
    HWND qh = handleOf(stays);
    RECT before{};
    EXPECT_TRUE(GetWindowRect(qh, &before));
    // Placed once, when first shown: nothing moves it later either.
    EXPECT_NE(before.left, want.x);
    stays->Close();
    monitors.takeAway(false);
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
}

TEST(PanelTest, PlacedAtTheAnchorTopmostAndClosedWhenDeactivated) {
  bool panel_closed = false;
  support::Status s = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto normal, app.OpenWindow(smallWindow("normal")));
    platform::Config p = smallWindow("panel");
    p.WindowMode = platform::WindowMode::kPanel;
    p.HasAnchor = true;
    p.Anchor = {1200, 990, 24, 30};
    p.OnClosed = [&] { panel_closed = true; };
    ASSIGN_OR_RETURN(auto panel, app.OpenWindow(p));
    HWND ph = static_cast<nativeWindow&>(*panel).state()->window.load();
    HWND nh = static_cast<nativeWindow&>(*normal).state()->window.load();
    RECT r{};
    EXPECT_TRUE(GetWindowRect(ph, &r));
    MONITORINFO info{};
    info.cbSize = sizeof info;
    EXPECT_TRUE(GetMonitorInfoW(MonitorFromPoint({1212, 1005}, MONITOR_DEFAULTTONEAREST), &info));
    const RECT& wk = info.rcWork;
    const platform::PanelPosition want = platform::PlacePanel(
        p.Anchor, float(r.right - r.left), float(r.bottom - r.top),
        {float(wk.left), float(wk.top), float(wk.right - wk.left), float(wk.bottom - wk.top)});
    EXPECT_EQ(r.left, LONG(want.X));
    EXPECT_EQ(r.top, LONG(want.Y));
    EXPECT_TRUE(GetWindowLongW(ph, GWL_EXSTYLE) & WS_EX_TOPMOST);
    app.Post([&, ph, nh, normal] {
      auto saved = monotonicNow;
      monotonicNow = fakeClock;
      fakeNow = backendStart() + 5s;
      panelDeactivatedAt.store(7);
      SendMessageW(nh, WM_ACTIVATE, WA_INACTIVE, 0);  // a normal window: nothing
      EXPECT_EQ(panelDeactivatedAt.load(), 7);
      SendMessageW(ph, WM_ACTIVATE, WA_INACTIVE, 0);
      EXPECT_EQ(panelDeactivatedAt.load(), 5'000'000'000);
      monotonicNow = saved;
      panelDeactivatedAt.store(0);
      normal->Close();
    });
    return support::Ok();
  });
  EXPECT_TRUE(s) << s.error().Message();
  EXPECT_TRUE(panel_closed);
}

}  // namespace
}  // namespace nodra::windows
