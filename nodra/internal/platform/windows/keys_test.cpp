// The key paths on real windows under Wine: real keys from xdotool through
// the X relay (modifier taps, a focused field's clipboard and editing keys,
// shortcut offers, terminal key-release mode, menu capture in the keyboard
// hook, system-shortcut capture) and the xclip clipboard, each step waiting
// for the event it expects; and direct window-procedure calls with a set
// keyboard state for what Xvfb's US layout cannot type (AltGr, dead keys).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "nodra/app/app.h"
#include "nodra/base/page.h"
#include "nodra/base/select.h"
#include "nodra/internal/platform/faults.h"
#include "nodra/internal/platform/keycodes.h"
#include "nodra/internal/platform/windows/pointer_testutil.h"
#include "nodra/internal/platform/windows/window.h"
#include "nodra/internal/platform/windows/window_testutil.h"
#include "nodra/internal/platform/windows/xrelay_testutil.h"
#include "nodra/ui/ui.h"

namespace nodra::windows {
namespace {

using namespace std::chrono_literals;
using gfx::Key;
using M = gfx::Modifiers;

platform::Config keyWindow(const std::string& title) {
  platform::Config c;
  c.Title = title;
  c.Width = 160;
  c.Height = 100;
  c.DynamicTextInput = true;
  return c;
}

// The field a step types into; every event it gets is recorded.
struct fieldOptions {
  bool multiline = false, secure = false, terminal = false, releases = false, placed = false;
  std::string value = "hello world";
  text::Range selection{0, 5};
};

// What the window's handlers saw, filled on the user-interface thread and
// read by the driver thread.
struct recorder {
  std::mutex mu;
  std::vector<platform::KeyEvent> keys;
  std::vector<platform::KeyEvent> shortcuts;
  std::vector<platform::TextEvent> texts;
  std::atomic<bool> handleShortcuts{false};
  std::atomic<bool> menuOpen{false};
  // Close requests (WM_CLOSE), declined: the window stays open.
  std::atomic<int> closeRequests{0};

  void clear() {
    std::scoped_lock lock(mu);
    keys.clear();
    shortcuts.clear();
    texts.clear();
  }
  template <class T>
  std::vector<T> copy(const std::vector<T>& v) {
    std::scoped_lock lock(mu);
    return v;
  }
  size_t presses(Key k) {
    std::scoped_lock lock(mu);
    size_t n = 0;
    for (const auto& e : keys) n += e.Key == k && !e.Release;
    return n;
  }
  std::shared_ptr<platform::TextInput> field(const fieldOptions& o) {
    auto in = std::make_shared<platform::TextInput>();
    in->Width = 150;
    in->Height = 20;
    in->FontSize = 12;
    in->Multiline = o.multiline;
    in->Secure = o.secure;
    in->Terminal = o.terminal;
    in->KeyReleases = o.releases;
    in->Placed = o.placed;
    in->State.Value = o.value;
    in->State.Selection = o.selection;
    platform::TextState state = in->State;
    in->OnEvent = [this,
                   state](const platform::TextEvent& e) -> support::Result<platform::LentTextState> {
      std::scoped_lock lock(mu);
      texts.push_back(e);
      return state;
    };
    return in;
  }
  void wire(platform::Config& c) {
    c.OnKey = [this](const platform::KeyEvent& e) -> support::Result<platform::Frame> {
      std::scoped_lock lock(mu);
      keys.push_back(e);
      return platform::Frame{};
    };
    c.OnShortcut =
        [this](const platform::KeyEvent& e) -> support::Result<platform::ShortcutResult> {
      std::scoped_lock lock(mu);
      shortcuts.push_back(e);
      platform::ShortcutResult r;
      r.Handled = handleShortcuts.load();
      return r;
    };
    c.CaptureMenuKeys = [this] { return menuOpen.load(); };
    c.OnCloseRequest = [this](std::function<void()>) { ++closeRequests; };
  }
};

// Drives one window from another thread: xdotool keys on the focused X
// window, xclip, and calls on the user-interface thread (the pointer tests'
// driver with the key steps added).
class keysDriver : public pointertest::driver {
 public:
  keysDriver(windowsApplication& app, std::shared_ptr<windowState> s, recorder& rec)
      : pointertest::driver(app), s_(std::move(s)), rec_(rec) {}

  bool key(const std::string& chord) { return xdo({"key", chord}); }

  // The X window of the window titled `title`, once Wine has named it (a
  // moment after the window shows); "" after 30 s.
  std::string xWindow(const std::string& title) {
    std::string id;
    waitFor([&] {
      std::optional<xrelay::Answer> a =
          xrelay::run({"xdotool", "search", "--name", "^" + title + "$"});
      if (!a || a->code != 0 || a->out.empty()) return false;
      id = a->out.substr(0, a->out.find('\n'));
      return true;
    });
    return id;
  }

  // Focuses the window's X window and waits until the window state has it.
  bool focus(const std::string& title) {
    const std::string id = xWindow(title);
    if (id.empty()) {
      fail("no X window named " + title);
      return false;
    }
    return xdo({"windowfocus", "--sync", id}) &&
           waitFor([&] { return onUi([s = s_] { return s->focused; }); });
  }

  // Sends F12 and waits for it: every key sent before has been handled.
  bool settle() {
    size_t before = rec_.presses(Key::kF12);
    if (!key("F12")) return false;
    if (!waitFor([&] { return rec_.presses(Key::kF12) > before; })) {
      fail("the settling key never arrived");
      return false;
    }
    return true;
  }

  void setField(const fieldOptions& o) {
    auto in = rec_.field(o);
    onUi([s = s_, in] { EXPECT_TRUE(s->takeTextInput({true, in})); });
  }

  std::string clipboard() {
    std::optional<xrelay::Answer> a = xrelay::run({"xclip", "-selection", "clipboard", "-o"});
    return a && a->code == 0 ? a->out : std::string("<unreadable>");
  }
  bool setClipboard(const std::string& text) {
    std::string dir = xrelay::folder();
    std::string name = "clip-" + std::to_string(clips_++) + ".txt";
    {
      std::ofstream f(dir + "/" + name, std::ios::binary);
      f << text;
    }
    std::optional<xrelay::Answer> a =
        xrelay::run({"xclip", "-selection", "clipboard", "-i", dir.substr(2) + "/" + name});
    if (!a || a->code != 0) {
      fail("xclip could not set the clipboard");
      return false;
    }
    return waitFor([&] { return clipboard() == text; });
  }
  bool clipboardBecomes(const std::string& text) {
    return waitFor([&] { return clipboard() == text; });
  }

  windowState& state() { return *s_; }
  // The window itself (Hide and Show as the application calls them).
  std::shared_ptr<platform::Window> window;

 private:
  std::shared_ptr<windowState> s_;
  recorder& rec_;
  int clips_ = 0;
};

std::string describe(const platform::KeyEvent& e) {
  return fmt::format(
      "{{key {} mods {} repeat {} release {} code {:#x} text {:?} typed {:?} vk {} u {:#x}}}",
      int(e.Key), int(e.Modifiers), e.Repeat, e.Release, e.Code, e.Text, e.Typed,
      e.Win32.VirtualKey, e.Win32.Unicode);
}
std::string describe(const std::vector<platform::KeyEvent>& v) {
  std::string out;
  for (const auto& e : v) out += describe(e) + " ";
  return out;
}

// The key events other than the settling F12 and its release.
std::vector<platform::KeyEvent> withoutSettle(std::vector<platform::KeyEvent> v) {
  std::erase_if(v, [](const platform::KeyEvent& e) { return e.Key == Key::kF12; });
  return v;
}

// Runs a window titled `title` with a recorder and a driver thread; `drive`
// runs on that thread, once the test gave the window the X focus unless
// `focus_first` is false, and the window closes after it.
void withWindow(const std::string& title, const std::function<void(platform::Config&)>& configure,
                const std::function<void(keysDriver&, recorder&)>& drive, bool focus_first = true) {
  recorder rec;
  std::thread worker;
  std::unique_ptr<keysDriver> d;
  support::Status run = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = keyWindow(title);
    rec.wire(c);
    configure(c);
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    auto s = static_cast<nativeWindow&>(*w).state();
    d = std::make_unique<keysDriver>(app, s, rec);
    d->window = w;
    worker = std::thread([&, w] {
      if (!focus_first || d->focus(title)) drive(*d, rec);
      d->window.reset();
      app.Post([w] { w->Close(); });
    });
    return support::Ok();
  });
  if (worker.joinable()) worker.join();
  EXPECT_TRUE(run) << run.error().Message();
  if (d) {
    for (const std::string& f : d->failures()) ADD_FAILURE() << f;
  }
}

#define SKIP_WITHOUT_RELAY()                                 \
  if (xrelay::folder().empty())                              \
  GTEST_SKIP() << "no X relay (run with wine-run --display " \
                  "--xinput)"

// ---- Real keys ----

TEST(KeysTest, ModifierTapsReportPressAndReleaseWithOneCode) {
  SKIP_WITHOUT_RELAY();
  // A window without a system menu: a lone Alt tap would otherwise open it.
  withWindow(
      "keys taps",
      [](platform::Config& c) {
        c.ModifierTaps = true;
        c.WindowMode = platform::WindowMode::kBorderlessPopup;
      },
      [](keysDriver& d, recorder& rec) {
        struct tc {
          const char* chord;
          Key key;
          uint8_t bit;
        };
        // Right-hand modifiers by keycode: their names press the left key too.
        const tc cases[] = {{"shift", Key::kLeftShift, 1},  {"62", Key::kRightShift, 1},
                            {"ctrl", Key::kLeftControl, 2}, {"105", Key::kRightControl, 2},
                            {"alt", Key::kLeftAlt, 4},      {"108", Key::kRightAlt, 4}};
        for (const tc& c : cases) {
          rec.clear();
          if (!d.key(c.chord) || !d.settle()) return;
          auto got = withoutSettle(rec.copy(rec.keys));
          bool ok = got.size() == 2 && got[0].Key == c.key && !got[0].Release &&
                    uint8_t(got[0].Modifiers) == c.bit && got[1].Key == c.key && got[1].Release &&
                    got[1].Modifiers == M::kNone && got[0].Code != 0 && got[0].Code == got[1].Code;
          d.expect(ok, fmt::format("{}: {}", c.chord, describe(got)));
        }
        // The codes tell the sides apart: scan code 0x36 for right Shift.
        rec.clear();
        d.key("62");
        d.settle();
        auto right = withoutSettle(rec.copy(rec.keys));
        d.expect(!right.empty() && right[0].Code == 0x36, "right Shift: " + describe(right));
      });
}

TEST(KeysTest, TheFieldCopiesPastesAndCutsThroughTheClipboard) {
  SKIP_WITHOUT_RELAY();
  int beeps = 0;
  auto saved = messageBeep;
  static int* beep_count = nullptr;
  beep_count = &beeps;
  messageBeep = [](UINT) -> BOOL {
    ++*beep_count;
    return TRUE;
  };
  withWindow(
      "keys clipboard", [](platform::Config&) {},
      [&](keysDriver& d, recorder& rec) {
        auto lastText = [&]() -> std::optional<platform::TextEvent> {
          auto t = rec.copy(rec.texts);
          if (t.empty()) return std::nullopt;
          return t.back();
        };
        d.setField({});
        // Copy: Control+C, then Control+Insert with another selection.
        if (!d.setClipboard("before")) return;
        d.key("ctrl+c");
        d.expect(d.clipboardBecomes("hello"), "Control+C left " + d.clipboard());
        d.setField({.selection = {6, 11}});
        d.key("ctrl+Insert");
        d.expect(d.clipboardBecomes("world"), "Control+Insert left " + d.clipboard());
        d.expect(rec.copy(rec.texts).empty(), "a copy changed the field");

        // Paste: Control+V and Shift+Insert.
        for (auto [chord, text] :
             {std::pair{"ctrl+v", "pasted one"}, {"shift+Insert", "pasted two"}}) {
          rec.clear();
          if (!d.setClipboard(text)) return;
          d.key(chord);
          d.settle();
          auto e = lastText();
          d.expect(
              e && e->Kind == platform::TextEventKind::kPaste && e->Text == text && !e->Rectangular,
              std::string(chord) + " gave no paste of " + text);
        }

        // Cut: Shift+Delete writes the selection and removes it.
        rec.clear();
        d.setField({});
        d.key("shift+Delete");
        d.expect(d.clipboardBecomes("hello"), "Shift+Delete left " + d.clipboard());
        d.settle();
        auto cut = lastText();
        d.expect(cut && cut->Kind == platform::TextEventKind::kPaste && cut->Text.empty(),
                 "Shift+Delete did not remove the selection");

        // A secure field: Control+X changes neither the field nor the clipboard.
        rec.clear();
        d.setField({.secure = true});
        if (!d.setClipboard("kept")) return;
        d.key("ctrl+x");
        d.settle();
        d.expect(rec.copy(rec.texts).empty(), "Control+X changed a secure field");
        d.expect(d.clipboard() == "kept", "Control+X in a secure field wrote " + d.clipboard());

        // A clipboard that another window holds open: paste beeps.
        rec.clear();
        d.setField({});
        std::promise<void> opened, release;
        std::thread holder([&] {
          HWND own = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     nullptr, nullptr);
          bool ok = OpenClipboard(own);
          opened.set_value();
          release.get_future().wait_for(30s);
          if (ok) CloseClipboard();
          DestroyWindow(own);
        });
        opened.get_future().wait();
        d.key("ctrl+v");
        d.settle();
        release.set_value();
        holder.join();
        d.expect(d.onUi([&] { return beeps; }) == 1, "a paste from a held clipboard did not beep");
        d.expect(rec.copy(rec.texts).empty(), "a failed paste changed the field");
      });
  messageBeep = saved;
}

TEST(KeysTest, FieldKeysBecomeCommandsOrReachOnKey) {
  SKIP_WITHOUT_RELAY();
  withWindow(
      "keys field", [](platform::Config&) {},
      [](keysDriver& d, recorder& rec) {
        auto commands = [&] {
          std::vector<int> out;
          for (const auto& t : rec.copy(rec.texts)) {
            if (t.Kind == platform::TextEventKind::kCommand) out.push_back(t.Command);
          }
          return out;
        };
        auto keys = [&] {
          std::vector<Key> out;
          for (const auto& e : withoutSettle(rec.copy(rec.keys))) out.push_back(e.Key);
          return out;
        };
        struct tc {
          const char* name;
          fieldOptions field;
          const char* chord;
          std::vector<int> commands;
          std::vector<Key> keys;
        };
        const tc cases[] = {
            {"Enter, single line", {}, "Return", {}, {Key::kEnter}},
            {"Enter, multi-line", {.multiline = true}, "Return", {7}, {}},
            {"Shift+Enter, multi-line", {.multiline = true}, "shift+Return", {9}, {}},
            {"Home, placed", {.placed = true}, "Home", {}, {Key::kHome}},
            {"End, placed", {.placed = true}, "End", {}, {Key::kEnd}},
            {"Home", {}, "Home", {13}, {}},
            {"Shift+Right", {}, "shift+Right", {6}, {}},
            {"Control+BackSpace", {}, "ctrl+BackSpace", {25}, {}},
            {"Control+A", {}, "ctrl+a", {12}, {}},
            {"Tab", {}, "Tab", {}, {Key::kTab}},
            {"Escape", {}, "Escape", {}, {Key::kEscape}},
            {"Up", {.multiline = true}, "Up", {}, {Key::kUp}},
        };
        for (const tc& c : cases) {
          rec.clear();
          d.setField(c.field);
          if (!d.key(c.chord) || !d.settle()) return;
          d.expect(
              commands() == c.commands && keys() == c.keys,
              fmt::format("{}: commands {} keys {}", c.name, commands().size(), keys().size()));
        }
      });
}

// A field the page focuses without any press takes the keys typed at once,
// the test giving no focus of its own: on the first show, after a docking
// tray icon took the activation, and after Hide and Show (as the global
// hotkey brings a hidden window back). Wine activates the window it makes
// for a tray icon when the icon docks and leaves the X focus where it was,
// so the keys went to the icon until a click; the stand-in for that window
// here is a hidden window of its class taking the foreground.
TEST(KeysTest, AFieldFocusedByThePageTakesTypedKeysWithoutAClick) {
  SKIP_WITHOUT_RELAY();
  const std::string title = "keys typed at once";
  withWindow(
      title, [](platform::Config&) {},
      [&](keysDriver& d, recorder& rec) {
        const std::string xid = d.xWindow(title);
        if (!d.expect(!xid.empty(), "no X window named " + title)) return;
        HWND hwnd = d.onUi([&] { return d.state().window.load(); });
        // Active with the keyboard focus, and the X focus on its X window.
        auto takesKeys = [&] {
          if (!d.onUi([hwnd] { return GetForegroundWindow() == hwnd && GetFocus() == hwnd; }))
            return false;
          std::optional<xrelay::Answer> a = xrelay::run({"xdotool", "getwindowfocus"});
          return a && a->code == 0 && a->out.substr(0, a->out.find('\n')) == xid;
        };
        auto typed = [&] {
          std::string out;
          for (const auto& t : rec.copy(rec.texts)) {
            if (t.Kind == platform::TextEventKind::kType) out += t.Text;
          }
          return out;
        };
        auto typeAndSee = [&](const std::string& text, const std::string& when) {
          rec.clear();
          if (!d.xdo({"type", "--delay", "30", text})) return;
          if (!waitFor([&] { return typed() == text; }, std::chrono::seconds(15))) {
            d.fail(fmt::format("{}: typing {:?} gave {:?}", when, text, typed()));
          }
        };

        d.setField({.value = "", .selection = {0, 0}});
        if (!d.eventually(takesKeys, "first show: the window never took the keys")) return;
        typeAndSee("ab", "first show");

        static const bool registered = [] {
          WNDCLASSEXW wc{};
          wc.cbSize = sizeof(wc);
          wc.lpfnWndProc = DefWindowProcW;
          wc.hInstance = GetModuleHandleW(nullptr);
          wc.lpszClassName = kTrayDockClass;
          return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
        }();
        d.expect(registered, "the tray icon's class could not be registered");
        HWND dock = d.onUi([] {
          return CreateWindowExW(0, kTrayDockClass, nullptr, WS_POPUP, 0, 0, 24, 24, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        });
        d.expect(
            d.onUi([dock] { return SetForegroundWindow(dock) && GetForegroundWindow() == dock; }),
            "the docking icon's stand-in did not take the activation");
        d.eventually(takesKeys, "the window never took the activation back from the tray icon");
        typeAndSee("cd", "after the tray icon docked");
        d.onUi([dock] { return DestroyWindow(dock); });

        // As Wine's desktop process docks an icon: another thread's window
        // takes the activation first (WM_ACTIVATE then names no window), and
        // the icon's window only after this window was told it lost it.
        std::atomic<int> stage{0};
        std::atomic<HWND> plain{nullptr};
        std::jthread other([&](std::stop_token stop) {
          HWND first = CreateWindowExW(0, L"STATIC", nullptr, WS_POPUP, 0, 0, 24, 24, nullptr,
                                       nullptr, GetModuleHandleW(nullptr), nullptr);
          HWND icon = CreateWindowExW(0, kTrayDockClass, nullptr, WS_POPUP, 0, 0, 24, 24, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
          SetForegroundWindow(first);
          plain = first;
          auto pumpUntil = [&](auto done) {
            MSG m;
            while (!done() && !stop.stop_requested()) {
              MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
              while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            }
          };
          pumpUntil([&] { return stage.load() == 1; });
          SetForegroundWindow(icon);
          pumpUntil([] { return false; });
          DestroyWindow(icon);
          DestroyWindow(first);
        });
        d.eventually(
            [&] {
              HWND p = plain.load();
              return p && d.onUi([hwnd, p] {
                return GetForegroundWindow() == p && GetActiveWindow() != hwnd;
              });
            },
            "another thread's window never took the activation");
        stage = 1;
        d.eventually(takesKeys,
                     "the window never took the activation back from another thread's tray icon");
        typeAndSee("xy", "after the tray icon docked from another thread");
        other.request_stop();
        other.join();

        d.window->Hide();
        d.eventually([&] { return !d.onUi([hwnd] { return IsWindowVisible(hwnd) != 0; }); },
                     "Hide left the window shown");
        d.window->Show();
        if (!d.eventually(takesKeys, "after Hide and Show: the window never took the keys")) return;
        typeAndSee("ef", "after Hide and Show");
      },
      /*focus_first=*/false);
}

TEST(KeysTest, ShortcutOffers) {
  SKIP_WITHOUT_RELAY();
  withWindow(
      "keys shortcuts", [](platform::Config&) {},
      [](keysDriver& d, recorder& rec) {
        d.setField({.value = "", .selection = {0, 0}});
        // Unhandled, "a" is typed into the field after its offer.
        rec.clear();
        d.key("a");
        d.settle();
        auto offers = rec.copy(rec.shortcuts);
        d.expect(offers.size() == 1 && offers[0].Key == Key::kNone && offers[0].Text == "a" &&
                     offers[0].Modifiers == M::kNone && !offers[0].Release,
                 "a: " + describe(offers));
        auto typed = rec.copy(rec.texts);
        d.expect(typed.size() == 1 && typed[0].Kind == platform::TextEventKind::kType &&
                     typed[0].Text == "a",
                 "an unhandled a was not typed");

        // Handled, nothing is typed.
        rec.clear();
        rec.handleShortcuts = true;
        d.key("b");
        d.settle();
        d.expect(rec.copy(rec.shortcuts).size() == 1 && rec.copy(rec.texts).empty(),
                 "a handled b still reached the field");
        rec.handleShortcuts = false;

        struct tc {
          const char* name;
          bool terminal;
          const char* chord;
          std::optional<platform::KeyEvent> offer;
        };
        auto offer = [](Key k, M m, std::string text) {
          platform::KeyEvent e;
          e.Key = k;
          e.Modifiers = m;
          e.Text = std::move(text);
          return std::optional(e);
        };
        const tc cases[] = {
            {"Control+Enter", false, "ctrl+Return", offer(Key::kEnter, M::kControl, "")},
            {"Enter", false, "Return", std::nullopt},
            {"space", false, "space", offer(Key::kNone, M::kNone, " ")},
            {"Shift+space", false, "shift+space", offer(Key::kNone, M::kShift, " ")},
            {"Control+C, plain field", false, "ctrl+c", std::nullopt},
            {"Control+Z, plain field", false, "ctrl+z", std::nullopt},
            {"Control+Left, plain field", false, "ctrl+Left", std::nullopt},
            {"Control+C, terminal field", true, "ctrl+c", offer(Key::kNone, M::kControl, "c")},
            {"Control+Z, terminal field", true, "ctrl+z", offer(Key::kNone, M::kControl, "z")},
            {"Alt+Shift+/ ", false, "alt+shift+slash", offer(Key::kNone, M::kAlt | M::kShift, "?")},
            {"Tab", false, "Tab", std::nullopt},
            {"F5", false, "F5", std::nullopt},
        };
        for (const tc& c : cases) {
          rec.clear();
          d.setField({.terminal = c.terminal});
          if (!d.key(c.chord) || !d.settle()) return;
          auto got = rec.copy(rec.shortcuts);
          bool ok = c.offer
                        ? got.size() == 1 && got[0].Key == c.offer->Key &&
                              got[0].Modifiers == c.offer->Modifiers &&
                              got[0].Text == c.offer->Text && got[0].Code == 0 && !got[0].Release
                        : got.empty();
          d.expect(ok, std::string(c.name) + ": " + describe(got));
        }
      });
}

TEST(KeysTest, TerminalKeyReleaseMode) {
  SKIP_WITHOUT_RELAY();
  withWindow(
      "keys terminal", [](platform::Config&) {},
      [](keysDriver& d, recorder& rec) {
        d.setField({.terminal = true, .releases = true});
        auto presses = [&] {
          std::vector<platform::KeyEvent> out;
          for (const auto& e : withoutSettle(rec.copy(rec.keys))) {
            if (!e.Release && !gfx::IsModifier(e.Key)) out.push_back(e);
          }
          return out;
        };
        // Shift+A: the key waits for its character and both come as one event.
        rec.clear();
        d.key("shift+a");
        d.settle();
        auto a = presses();
        d.expect(a.size() == 1 && a[0].Key == Key::kNone && a[0].Text == "a" && a[0].Typed == "A" &&
                     a[0].Modifiers == M::kShift && a[0].Win32.Unicode == 0x41 &&
                     a[0].Win32.VirtualKey == 'A' && a[0].Code == 0x1E,
                 "Shift+A: " + describe(a));
        auto all = withoutSettle(rec.copy(rec.keys));
        bool released = std::any_of(all.begin(), all.end(), [](const platform::KeyEvent& e) {
          return e.Release && e.Key == Key::kNone && e.Win32.VirtualKey == 'A';
        });
        d.expect(released, "the release of A was not reported: " + describe(all));
        d.expect(rec.copy(rec.texts).empty(), "Shift+A also reached the field as text");

        struct tc {
          const char* chord;
          Key key;
          M mods;
          const char* text;
          bool coded;  // from the terminal path: a physical code and a raw record
        };
        const tc cases[] = {
            {"ctrl+a", Key::kNone, M::kControl, "a", true},
            {"alt+1", Key::kNone, M::kAlt, "1", true},
            {"Down", Key::kDown, M::kNone, "", true},
            // Alt+F4 is left to the plain key event, then to the system.
            {"alt+F4", Key::kF4, M::kAlt, "", false},
        };
        for (const tc& c : cases) {
          rec.clear();
          if (!d.key(c.chord) || !d.settle()) return;
          auto got = presses();
          bool ok = got.size() == 1 && got[0].Key == c.key && got[0].Modifiers == c.mods &&
                    got[0].Text == c.text && got[0].Typed.empty() &&
                    (got[0].Code != 0) == c.coded && (got[0].Win32.VirtualKey != 0) == c.coded;
          d.expect(ok, std::string(c.chord) + ": " + describe(got));
        }
        d.expect(rec.closeRequests.load() == 1,
                 fmt::format("Alt+F4 asked {} times to close", rec.closeRequests.load()));
      });
}

// Outside a text field a typed character reaches OnKey as a key event with
// its text, once: not for a key the page already got by its key code, not
// for control characters, and not after OnShortcut handled the chord.
TEST(KeysTest, CharactersTypedOutsideAFieldReachOnKeyWithTheirText) {
  SKIP_WITHOUT_RELAY();
  withWindow(
      "keys typed", [](platform::Config&) {},
      [](keysDriver& d, recorder& rec) {
        auto typed = [](M m, std::string text) {
          platform::KeyEvent e;
          e.Modifiers = m;
          e.Text = text;
          e.Typed = std::move(text);
          return e;
        };
        auto named = [](Key k, M m) {
          platform::KeyEvent e;
          e.Key = k;
          e.Modifiers = m;
          return e;
        };
        struct tc {
          const char* chord;
          bool handled;  // OnShortcut handles the chord
          std::vector<platform::KeyEvent> keys;
        };
        const tc cases[] = {
            {"c", false, {typed(M::kNone, "c")}},
            {"shift+c", false, {typed(M::kShift, "C")}},
            {"shift+1", false, {typed(M::kShift, "!")}},
            {"space", false, {named(Key::kSpace, M::kNone)}},
            {"Return", false, {named(Key::kEnter, M::kNone)}},
            {"ctrl+c", false, {}},
            {"d", true, {}},
        };
        for (const tc& c : cases) {
          rec.clear();
          rec.handleShortcuts = c.handled;
          if (!d.key(c.chord) || !d.settle()) return;
          auto got = withoutSettle(rec.copy(rec.keys));
          bool same = got.size() == c.keys.size();
          for (size_t i = 0; same && i < got.size(); ++i) {
            same = got[i].Key == c.keys[i].Key && got[i].Modifiers == c.keys[i].Modifiers &&
                   got[i].Text == c.keys[i].Text && got[i].Typed == c.keys[i].Typed &&
                   !got[i].Release;
          }
          d.expect(same, std::string(c.chord) + ": " + describe(got));
        }
        rec.handleShortcuts = false;
      });
}

// A page's select in a window without a text field: with its list open, a
// typed letter moves to the option it starts (type-to-find), and Enter
// picks that option.
TEST(KeysTest, TypingMovesAnOpenSelectToTheOptionTyped) {
  SKIP_WITHOUT_RELAY();
  const std::string title = "keys select";
  const std::vector<std::string> options = {"apple", "banana", "cherry"};
  // The page's, read on the user-interface thread only.
  std::string value = "apple";
  base::SelectState* select = nullptr;
  std::shared_ptr<app::Application> running;
  std::vector<std::string> failures;
  std::thread worker;
  support::Status run = app::RunApplication([&](app::Application& a) -> support::Status {
    running = a.shared_from_this();
    ui::WindowSpec opening;
    opening.Window.Title = title;
    opening.Window.Width = 320;
    opening.Window.Height = 240;
    opening.Page.View = [&](base::Ctx& ctx) {
      ui::Select(ctx, &value, std::span<const std::string>(options));
      if (!ctx.page->selects.empty()) select = ctx.page->selects.back();
    };
    ASSIGN_OR_RETURN(std::shared_ptr<app::Window> w, ui::OpenWindow(a, std::move(opening)));
    worker = std::thread([&, w] {
      auto onUi = [&](auto fn) {
        auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::move(fn));
        auto answer = task->get_future();
        running->Post([task] { (*task)(); });
        if (answer.wait_for(20s) != std::future_status::ready) {
          throw std::runtime_error("the user-interface thread did not answer");
        }
        return answer.get();
      };
      auto key = [&](const std::string& chord) {
        std::optional<xrelay::Answer> a = xrelay::run({"xdotool", "key", chord});
        return a && a->code == 0;
      };
      auto step = [&](const std::string& chord, const std::function<bool()>& then,
                      const std::string& what) {
        if (!key(chord)) {
          failures.push_back("xdotool could not press " + chord);
          return false;
        }
        if (!waitFor(then, 15s)) {
          failures.push_back(chord + ": " + what);
          return false;
        }
        return true;
      };
      try {
        std::optional<xrelay::Answer> found =
            xrelay::run({"xdotool", "search", "--name", "^" + title + "$"});
        HWND hwnd = onUi([&] { return FindWindowW(nullptr, L"keys select"); });
        if (!found || found->code != 0 || found->out.empty() || hwnd == nullptr) {
          failures.push_back("no window named " + title);
        } else if (std::optional<xrelay::Answer> f =
                       xrelay::run({"xdotool", "windowfocus", "--sync",
                                    found->out.substr(0, found->out.find('\n'))});
                   !f || f->code != 0 ||
                   !waitFor([&] { return onUi([hwnd] { return GetFocus() == hwnd; }); }, 15s)) {
          failures.push_back("the window never took the focus");
        } else {
          // Tab focuses the trigger and Down opens the list at "apple".
          (void)(step(
                     "Tab", [] { return true; }, "") &&
                 step(
                     "Down", [&] { return onUi([&] { return select && select->Open; }); },
                     "the list did not open") &&
                 step(
                     "c",
                     [&] {
                       return onUi([&] {
                         return select->typedLen == 1 && select->typed[0] == 'c' && select->Open;
                       });
                     },
                     "the open list never saw the letter") &&
                 step(
                     "Return",
                     [&] { return onUi([&] { return value == "cherry" && !select->Open; }); },
                     "Enter did not pick the option typed"));
          if (!failures.empty()) {
            failures.push_back("the select's value: " + onUi([&] { return value; }));
          }
        }
      } catch (const std::exception& e) {
        failures.push_back(e.what());
      }
      running->Post([w] { w->Close(); });
    });
    return support::Ok();
  });
  if (worker.joinable()) worker.join();
  EXPECT_TRUE(run) << run.error().Message();
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

// Alt chords in a framed window without a field: each reaches the page as a
// plain key event; Alt+F4 then asks the window to close, the system's close
// chord; and no chord leaves the system menu's keyboard mode behind at the
// Alt release (the settling key after it would go to that unseen menu).
TEST(KeysTest, AltF4AsksToCloseAndAltChordsLeaveTheKeysWithThePage) {
  SKIP_WITHOUT_RELAY();
  withWindow(
      "keys alt", [](platform::Config&) {},
      [](keysDriver& d, recorder& rec) {
        struct tc {
          const char* chord;
          Key key;
          int closes;
        };
        const tc cases[] = {
            {"alt+F4", Key::kF4, 1}, {"alt+Left", Key::kLeft, 0}, {"alt+F5", Key::kF5, 0}};
        for (const tc& c : cases) {
          rec.clear();
          rec.closeRequests = 0;
          if (!d.key(c.chord)) return;
          if (c.closes > 0) {
            d.eventually([&] { return rec.closeRequests.load() == c.closes; },
                         std::string(c.chord) + " asked no close");
          }
          if (!d.settle()) {
            d.fail(std::string(c.chord) + ": the keys went elsewhere after it");
            return;
          }
          auto got = withoutSettle(rec.copy(rec.keys));
          d.expect(got.size() == 1 && got[0].Key == c.key && got[0].Modifiers == M::kAlt &&
                       !got[0].Release,
                   std::string(c.chord) + ": " + describe(got));
          d.expect(rec.closeRequests.load() == c.closes,
                   fmt::format("{}: {} close requests", c.chord, rec.closeRequests.load()));
        }
        d.expect(d.onUi([&] { return d.state().window.load() != nullptr; }),
                 "a declined close request closed the window");
      });
}

TEST(KeysTest, MenuCaptureInTheKeyboardHook) {
  SKIP_WITHOUT_RELAY();
  withWindow(
      "keys menu", [](platform::Config&) {},
      [](keysDriver& d, recorder& rec) {
        // A terminal field that reports releases shows which key-ups reached the
        // window procedure.
        d.setField({.terminal = true, .releases = true});
        auto setMenu = [&](bool open) {
          rec.menuOpen = open;
          d.onUi([&] { d.state().syncMenuKeyboard(); });
        };
        auto releasesOf = [&](Key k) {
          size_t n = 0;
          for (const auto& e : rec.copy(rec.keys)) n += e.Release && e.Key == k;
          return n;
        };
        d.expect(d.onUi([] { return shortcutHookHandle() == nullptr; }), "a hook before any menu");
        setMenu(true);
        d.expect(
            d.onUi([] { return shortcutHookHandle() != nullptr && shortcutHookUserCount() == 1; }),
            "no hook while the menu is open");

        // Down: one event from the menu, the release swallowed.
        rec.clear();
        d.key("Down");
        d.settle();
        auto down = withoutSettle(rec.copy(rec.keys));
        d.expect(down.size() == 1 && down[0].Key == Key::kDown && !down[0].Release &&
                     down[0].Code == 0 && down[0].Win32 == gfx::Win32Key{},
                 "Down with the menu open: " + describe(down));
        d.expect(d.onUi([&] { return d.state().menuKeys.held; }) == 0, "keys still held");

        // Held Down repeats.
        rec.clear();
        d.xdo({"keydown", "Down"});
        bool repeated = waitFor(
            [&] {
              for (const auto& e : rec.copy(rec.keys)) {
                if (e.Key == Key::kDown && e.Repeat) return true;
              }
              return false;
            },
            10s);
        d.xdo({"keyup", "Down"});
        d.settle();
        d.expect(repeated, "a held Down did not repeat: " + describe(rec.copy(rec.keys)));
        d.expect(releasesOf(Key::kDown) == 0, "the held Down's release reached the window");

        // A letter goes to OnShortcut; chords of the system are never taken.
        rec.clear();
        d.key("b");
        d.settle();
        auto b = rec.copy(rec.shortcuts);
        d.expect(b.size() == 1 && b[0].Text == "b" && b[0].Key == Key::kNone, "b: " + describe(b));
        for (auto [chord, key] : {std::pair{"alt+F4", Key::kF4},
                                  {"alt+Tab", Key::kTab},
                                  {"ctrl+Escape", Key::kEscape}}) {
          rec.clear();
          d.key(chord);
          d.settle();
          d.expect(releasesOf(key) == 1,
                   std::string(chord) + " was taken: " + describe(rec.copy(rec.keys)));
        }
        d.expect(rec.closeRequests.load() == 1, "Alt+F4 with the menu open asked no close");

        // A key pressed before the menu opened is not taken at its release.
        setMenu(false);
        rec.clear();
        d.xdo({"keydown", "Right"});
        waitFor([&] { return rec.presses(Key::kRight) > 0; });
        setMenu(true);
        d.xdo({"keyup", "Right"});
        d.settle();
        d.expect(releasesOf(Key::kRight) == 1,
                 "the release of a key held before the menu was taken");

        // A captured key of an earlier menu state is dropped.
        rec.clear();
        d.onUi([&] {
          windowState& s = d.state();
          PostMessageW(
              s.window.load(), wmAppMenuKey,
              platform::PackMenuKey({VK_DOWN, M::kNone, uint16_t(s.menuKeys.generation - 1)}),
              platform::RebuiltKeyLParam(0x50, 1, false, false));
          PostMessageW(s.window.load(), wmAppMenuKey,
                       platform::PackMenuKey({VK_UP, M::kNone, s.menuKeys.generation}),
                       platform::RebuiltKeyLParam(0x48, 1, false, false));
        });
        waitFor([&] { return rec.presses(Key::kUp) > 0; });
        d.expect(rec.presses(Key::kDown) == 0 && rec.presses(Key::kUp) == 1,
                 "stale menu key: " + describe(rec.copy(rec.keys)));

        // Focus loss ends capture and removes the hook.
        d.onUi([&] { SetFocus(nullptr); });
        d.expect(d.onUi([&] {
          return !d.state().focused && !d.state().menuKeys.open &&
                 shortcutHookHandle() == nullptr && shortcutHookUserCount() == 0;
        }),
                 "the hook outlived the focus");
      });
}

// Keys the test's own low-level hook saw; it was installed before the
// window's, so it sees only what the window's hook let pass.
std::atomic<int> keysPassed{0};
LRESULT CALLBACK countingHook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    if (k->vkCode == VK_F5 || k->vkCode == VK_F6) ++keysPassed;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST(KeysTest, SystemShortcutCaptureRepostsTakenKeys) {
  SKIP_WITHOUT_RELAY();
  withWindow(
      "keys capture", [](platform::Config&) {},
      [](keysDriver& d, recorder& rec) {
        HHOOK counter = d.onUi([] {
          return SetWindowsHookExW(WH_KEYBOARD_LL, countingHook, GetModuleHandleW(nullptr), 0);
        });
        d.expect(counter != nullptr, "no counting hook");
        d.onUi([&] { captureSystemShortcuts(d.state(), true); });
        d.expect(waitFor([&] { return d.onUi([] { return shortcutHookHandle() != nullptr; }); }),
                 "capture installed no hook");
        rec.clear();
        keysPassed = 0;
        d.key("F5");
        d.settle();
        auto got = withoutSettle(rec.copy(rec.keys));
        d.expect(got.size() == 1 && got[0].Key == Key::kF5,
                 "F5 was not re-posted: " + describe(got));
        d.expect(keysPassed == 0, "a taken key went on through the system");

        d.onUi([&] { captureSystemShortcuts(d.state(), false); });
        d.expect(waitFor([&] { return d.onUi([] { return shortcutHookHandle() == nullptr; }); }),
                 "the hook stayed after capture ended");
        keysPassed = 0;
        d.key("F6");
        d.settle();
        d.expect(keysPassed == 2, fmt::format("F6 passed {} times", keysPassed.load()));
        d.onUi([counter] { UnhookWindowsHookEx(counter); });
      });
}

// ---- Direct window-procedure calls ----

// Sets the thread's keyboard state: the given keys down, the rest up.
void keyboardState(std::initializer_list<std::pair<int, BYTE>> keys) {
  BYTE state[256] = {};
  for (auto [vk, value] : keys) state[vk] = value;
  SetKeyboardState(state);
}

TEST(KeysTest, AltGrAndDeadKeysThroughTheWindowProcedure) {
  recorder rec;
  support::Status run = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = keyWindow("keys direct");
    rec.wire(c);
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    auto s = static_cast<nativeWindow&>(*w).state();
    HWND h = s->window.load();
    app.Post([&rec, s, h, w] {
      s->focused = true;
      // AltGr: right Alt with left Control, right Control up.
      keyboardState({{VK_RMENU, 0x80}, {VK_MENU, 0x80}, {VK_LCONTROL, 0x80}, {VK_CONTROL, 0x80}});
      EXPECT_TRUE(altGrHeld());
      const LPARAM q = LPARAM(platform::RebuiltKeyLParam(0x10, 0, false, false));
      EXPECT_FALSE(s->offerShortcut('Q', q, M::kControl | M::kAlt));
      EXPECT_TRUE(rec.copy(rec.shortcuts).empty());
      rec.menuOpen = true;
      s->syncMenuKeyboard();
      EXPECT_FALSE(s->takeMenuKey('Q', q, M::kControl | M::kAlt, false));
      EXPECT_EQ(s->menuKeys.held, 0);
      rec.menuOpen = false;
      s->syncMenuKeyboard();
      EXPECT_TRUE(s->takeTextInput({true, rec.field({.terminal = true})}));
      EXPECT_FALSE(s->terminalKeyEvent('Q', q, M::kControl | M::kAlt));
      // Without AltGr the same chord with the left Alt is no AltGr either.
      keyboardState({{VK_LMENU, 0x80}, {VK_MENU, 0x80}, {VK_LCONTROL, 0x80}, {VK_CONTROL, 0x80}});
      EXPECT_FALSE(altGrHeld());

      // A dead key: the character that completes it goes to the field, not
      // to a key event.
      keyboardState({});
      rec.clear();
      EXPECT_TRUE(s->takeTextInput({true, rec.field({.terminal = true, .releases = true})}));
      windowProc(h, WM_KEYDOWN, VK_OEM_7, platform::RebuiltKeyLParam(0x28, 0, false, false));
      windowProc(h, WM_DEADCHAR, 0xB4, platform::RebuiltKeyLParam(0x28, 0, false, false));
      windowProc(h, WM_KEYDOWN, 'E', platform::RebuiltKeyLParam(0x12, 0, false, false));
      windowProc(h, WM_CHAR, 0xE9, platform::RebuiltKeyLParam(0x12, 0, false, false));
      auto texts = rec.copy(rec.texts);
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0].Kind, platform::TextEventKind::kType);
      EXPECT_EQ(texts[0].Text, "\u00e9");
      for (const auto& e : rec.copy(rec.keys)) EXPECT_TRUE(e.Typed.empty()) << describe(e);
      // Without the dead key the same character is the key's event.
      rec.clear();
      windowProc(h, WM_KEYDOWN, 'E', platform::RebuiltKeyLParam(0x12, 0, false, false));
      windowProc(h, WM_CHAR, 'e', platform::RebuiltKeyLParam(0x12, 0, false, false));
      auto keys = rec.copy(rec.keys);
      ASSERT_EQ(keys.size(), 1u);
      EXPECT_EQ(keys[0].Text, "e");
      EXPECT_EQ(keys[0].Typed, "e");
      EXPECT_TRUE(rec.copy(rec.texts).empty());

      // Modifier taps: a held key repeats.
      s->config.ModifierTaps = true;
      rec.clear();
      keyboardState({{VK_SHIFT, 0x80}, {VK_LSHIFT, 0x80}});
      windowProc(h, WM_KEYDOWN, VK_SHIFT, platform::RebuiltKeyLParam(0x2A, 0, false, false));
      windowProc(h, WM_KEYDOWN, VK_SHIFT, platform::RebuiltKeyLParam(0x2A, 0, false, true));
      EXPECT_TRUE(s->takeTextInput({true, nullptr}));
      windowProc(h, WM_KEYDOWN, VK_SHIFT, platform::RebuiltKeyLParam(0x2A, 0, false, true));
      keys = rec.copy(rec.keys);
      ASSERT_EQ(keys.size(), 3u) << describe(keys);
      // In key-release mode the terminal path reports the modifier itself.
      EXPECT_FALSE(keys[0].Repeat);
      EXPECT_TRUE(keys[1].Repeat);
      EXPECT_TRUE(keys[2].Repeat);
      EXPECT_EQ(keys[2].Key, Key::kLeftShift);
      EXPECT_EQ(keys[2].Modifiers, M::kShift);
      EXPECT_EQ(keys[2].Code, 0x2Au);
      EXPECT_EQ(keys[2].Win32, gfx::Win32Key{}) << "a tap carries no raw record";

      // The raw record: scan code from the layout when lParam has none, a
      // repeat of 0 counted as 1, and the console control state.
      keyboardState({{VK_RMENU, 0x80}, {VK_NUMLOCK, 0x01}});
      gfx::Win32Key k = win32Key(VK_RIGHT, 0, 0, 0);
      EXPECT_EQ(k.VirtualKey, VK_RIGHT);
      EXPECT_EQ(k.ScanCode, MapVirtualKeyW(VK_RIGHT, MAPVK_VK_TO_VSC) & 0xFF);
      EXPECT_NE(k.ScanCode, 0);
      EXPECT_EQ(k.Repeat, 1);
      EXPECT_EQ(k.ControlState, 0x0021);
      k = win32Key(VK_RIGHT, LPARAM(platform::kKeyExtended | (0x4D << 16)), 0, 3);
      EXPECT_EQ(k.ScanCode, 0x4D);
      EXPECT_EQ(k.Repeat, 3);
      EXPECT_EQ(k.ControlState, 0x0121);
      keyboardState({});
      w->Close();
    });
    return support::Ok();
  });
  EXPECT_TRUE(run) << run.error().Message();
}

// The loop's filter and the window procedure share one read of the key state
// for a key; a callback between them may change the state (a message loop of
// its own would), and the window procedure then reads it again.
TEST(KeysTest, TheKeyStateIsReadAgainAfterOnShortcut) {
  recorder rec;
  support::Status run = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = keyWindow("keys state");
    rec.wire(c);
    auto offered = c.OnShortcut;
    c.OnShortcut = [offered](const platform::KeyEvent& e) {
      // Control released and Alt pressed meanwhile.
      keyboardState({{VK_MENU, 0x80}, {VK_LMENU, 0x80}});
      return offered(e);
    };
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    auto s = static_cast<nativeWindow&>(*w).state();
    HWND h = s->window.load();
    app.Post([&app, &rec, s, h, w] {
      s->focused = true;
      EXPECT_TRUE(s->takeTextInput({true, rec.field({.terminal = true})}));
      keyboardState({{VK_CONTROL, 0x80}, {VK_LCONTROL, 0x80}});
      // The message as the loop hands it on, with the time of the message
      // being handled, as the window procedure sees it.
      MSG m{h,
            WM_KEYDOWN,
            'A',
            LPARAM(platform::RebuiltKeyLParam(0x1E, 0, false, false)),
            DWORD(GetMessageTime()),
            {}};
      app.dispatch(m);
      auto shortcuts = rec.copy(rec.shortcuts);
      ASSERT_EQ(shortcuts.size(), 1u);
      EXPECT_EQ(shortcuts[0].Modifiers, M::kControl) << describe(shortcuts[0]);
      auto keys = rec.copy(rec.keys);
      ASSERT_EQ(keys.size(), 1u);
      EXPECT_EQ(keys[0].Modifiers, M::kAlt) << describe(keys[0]);
      EXPECT_EQ(keys[0].Text, "a");
      keyboardState({});
      w->Close();
    });
    return support::Ok();
  });
  EXPECT_TRUE(run) << run.error().Message();
}

TEST(KeysTest, AThrowingShortcutHandlerClosesTheWindow) {
  std::vector<platform::Fault> faults;
  platform::SetFaultHandler([&](const platform::Fault& f) { faults.push_back(f); });
  support::Status run = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = keyWindow("keys throwing");
    c.OnShortcut = [](const platform::KeyEvent&) -> support::Result<platform::ShortcutResult> {
      throw std::runtime_error("boom");
    };
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    HWND h = static_cast<nativeWindow&>(*w).state()->window.load();
    // A queued key goes through the loop's filter.
    PostMessageW(h, WM_KEYDOWN, 'A', platform::RebuiltKeyLParam(0x1E, 0, false, false));
    return support::Ok();
  });
  platform::SetFaultHandler(nullptr);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().Message(), "windows: shortcut handler panicked: boom");
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].Where, "windows: shortcut handler");
}

TEST(KeysTest, AnErrorFromOnShortcutBecomesTheWindowsError) {
  recorder rec;
  support::Status run = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = keyWindow("keys failing");
    rec.wire(c);
    c.OnShortcut = [](const platform::KeyEvent&) -> support::Result<platform::ShortcutResult> {
      return support::Err("shortcut failed");
    };
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    HWND h = static_cast<nativeWindow&>(*w).state()->window.load();
    PostMessageW(h, WM_KEYDOWN, 'A', platform::RebuiltKeyLParam(0x1E, 0, false, false));
    return support::Ok();
  });
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().Message(), "shortcut failed");
}

}  // namespace
}  // namespace nodra::windows
