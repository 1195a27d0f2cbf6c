/*
 * Checks shortcuts from the text of the key down to the registration. Table tests cover
 * normalising, the order of the refusals and the Win32 codes without registering anything. The
 * fixtures then register for real against HotkeyBackend, which keeps the request in memory,
 * against a backend without hotkeys, and against a headless Driver that fires the callbacks
 * itself. Across these runs the tests require that the result callback runs only on success and
 * that a repeated unregister has no further effect.
 */
#include "nodra/app/shortcut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nodra/app/driver.h"
#include "nodra/app/errors.h"
#include "nodra/internal/platform/desktop.h"
#include "nodra/internal/platform/desktop_testutil.h"

namespace nodra::app {
namespace {

using platform::TestDesktop;
using platform::WithDesktop;

using gfx::Modifiers;
constexpr Modifiers kCtrl = Modifiers::kControl;

TEST(NormalizeGlobalShortcutTest, Keys) {
  // The less obvious rows: a sign is accepted after the F but not before it, so "F+5" is F5 and
  // "+F5" is refused. The twenty-digit number must be refused and not wrap round into the valid
  // range. Error messages show the key after trimming and upper-casing, so "fx" is reported as
  // "FX" and blanks as an empty key.
  struct Case {
    const char* key;
    const char* want;  // the normalised key, or the error message
    bool ok;
  } cases[] = {
      {"a", "A", true},
      {"  a  ", "A", true},
      {"\t7\n", "7", true},
      {"Z", "Z", true},
      {"F", "F", true},  // a lone F is the letter
      {"f1", "F1", true},
      {"f01", "F1", true},
      {"F+5", "F5", true},
      {"f24", "F24", true},
      {"F12", "F12", true},  // refused by the Windows backend, not here
      {"Tab", "TAB", true},
      {"enter", "ENTER", true},
      {" space ", "SPACE", true},
      {"Escape", "ESCAPE", true},
      {"F0", R"(app: unsupported global shortcut key "F0")", false},
      {"F25", R"(app: unsupported global shortcut key "F25")", false},
      {"F-1", R"(app: unsupported global shortcut key "F-1")", false},
      {"F+", R"(app: unsupported global shortcut key "F+")", false},
      {"fx", R"(app: unsupported global shortcut key "FX")", false},
      {"F99999999999999999999", R"(app: unsupported global shortcut key "F99999999999999999999")",
       false},
      {"+F5", R"(app: unsupported global shortcut key "+F5")", false},
      {"Esc", R"(app: unsupported global shortcut key "ESC")", false},
      {"", R"(app: unsupported global shortcut key "")", false},
      {"   ", R"(app: unsupported global shortcut key "")", false},
      {"AB", R"(app: unsupported global shortcut key "AB")", false},
      {"é", "app: unsupported global shortcut key \"\u00c9\"", false},
      {"\u0131", "I", true},  // dotless i upper-cases to I
      {"\u017Fpace", "SPACE", true},
      {"\u00DF", "app: unsupported global shortcut key \"\u00df\"", false},
      {"\"", R"(app: unsupported global shortcut key "\"")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto got = normalizeGlobalShortcut({kCtrl, c.key});
    if (c.ok) {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(got->Key, c.want);
      // Only the key is rewritten; the modifiers come back as they were given.
      EXPECT_EQ(got->Modifiers, kCtrl);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message(), c.want);
    }
  }
}

TEST(NormalizeGlobalShortcutTest, Modifiers) {
  // 15 is all four modifiers together. 16 is an unknown bit alone and 17 an unknown bit beside a
  // valid one, so a single valid bit does not excuse the rest.
  struct Case {
    uint8_t bits;
    bool ok;
  } cases[] = {{0, false}, {1, true},   {2, true},   {4, true},   {8, true},
               {15, true}, {16, false}, {17, false}, {255, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.bits));
    // An unsupported key too: the modifiers are checked first.
    auto got = normalizeGlobalShortcut({static_cast<Modifiers>(c.bits), "a"});
    EXPECT_EQ(got.has_value(), c.ok);
    // This key is bad whatever the modifiers are, so the message tells which check ran first.
    auto bad = normalizeGlobalShortcut({static_cast<Modifiers>(c.bits), "Esc"});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().Message(), c.ok ? R"(app: unsupported global shortcut key "ESC")"
                                          : "app: global shortcut requires valid modifiers");
  }
}

TEST(RegisterGlobalShortcutTest, ChecksComeBeforeTheCallbackAndTheBackend) {
  // The first three rows lack a callback, and each is expected to report an earlier or equal
  // fault: modifiers, then key, then the callback itself. Only the last row gets past all the
  // checks and finds that no backend is installed.
  struct Case {
    GlobalShortcut shortcut;
    bool callback;
    const char* want;
  } cases[] = {
      {{Modifiers::kNone, "A"}, false, "app: global shortcut requires valid modifiers"},
      {{kCtrl, "F25"}, false, R"(app: unsupported global shortcut key "F25")"},
      {{kCtrl, "A"}, false, "app: global shortcut callback is nil"},
      {{kCtrl, "A"}, true, "app: system integration is unsupported on this platform"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    bool reported = false;
    std::function<void()> pressed;
    // Without this assignment pressed stays an empty function, which is what the callback check
    // refuses.
    if (c.callback) pressed = [] {};
    auto got = RegisterGlobalShortcutWithResult(
        c.shortcut, pressed, [&](const GlobalShortcutResult&) { reported = true; });
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.want);
    // The result callback speaks only of success, so none of these failures may reach it.
    EXPECT_FALSE(reported);
  }
  auto none = RegisterGlobalShortcut({kCtrl, "A"}, [] {});
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(support::Is(none.error(), kErrUnsupported));
}

TEST(Win32MappingTest, ModifierBits) {
  // Combined sets are sums of the single bits: Control and Shift give 2 + 4 = 6, Alt and Shift 1 +
  // 4 = 5, and all four 15.
  struct Case {
    Modifiers modifiers;
    uint32_t want;
  } cases[] = {
      {Modifiers::kAlt, 1},
      {Modifiers::kControl, 2},
      {Modifiers::kShift, 4},
      {Modifiers::kWindows, 8},
      {Modifiers::kControl | Modifiers::kShift, 6},
      {Modifiers::kAlt | Modifiers::kShift, 5},
      {Modifiers::kAlt | Modifiers::kControl | Modifiers::kShift | Modifiers::kWindows, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.modifiers));
    EXPECT_EQ(win32Modifiers(c.modifiers), c.want);
  }
}

TEST(Win32MappingTest, VirtualKeys) {
  // The rows take the ends of each range. Digits and letters map to their character codes, and F12
  // is 111 + 12 = 123.
  struct Case {
    const char* key;
    uint32_t want;
  } cases[] = {{"0", 48},    {"9", 57},  {"A", 65},     {"Z", 90},     {"F1", 112},   {"F12", 123},
               {"F24", 135}, {"TAB", 9}, {"ENTER", 13}, {"SPACE", 32}, {"ESCAPE", 27}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(win32VirtualKey(c.key), c.want);
  }
}

// A desktop backend that registers in memory, recording what it was asked.
class HotkeyBackend final : public TestDesktop {
 public:
  support::Result<std::function<void()>> RegisterGlobalShortcut(
      uint32_t modifiers, uint32_t virtual_key, std::function<void()> pressed) override {
    // Tested before anything is recorded, so a refused request leaves the other fields as they
    // were.
    if (refuse) return support::Err(*refuse);
    this->modifiers = modifiers;
    this->virtualKey = virtual_key;
    this->pressed = std::move(pressed);
    // The function captures this object, so the backend has to outlive any call of it.
    return std::function<void()>([this] { ++unregisters; });
  }

  std::optional<support::Error> refuse;
  uint32_t modifiers = 0, virtualKey = 0;
  std::function<void()> pressed;
  // Atomic because a test calls the unregister function from two threads at once.
  std::atomic<int> unregisters{0};
};

using NativeShortcutTest = WithDesktop<HotkeyBackend>;

TEST_F(NativeShortcutTest, TheBackendGetsTheWin32FormAndUnregistersOnce) {
  std::vector<GlobalShortcutResult> results;
  int presses = 0;
  auto unregister = RegisterGlobalShortcutWithResult(
      {Modifiers::kControl | Modifiers::kShift, " v "}, [&] { ++presses; },
      [&](const GlobalShortcutResult& r) { results.push_back(r); });
  ASSERT_TRUE(unregister.has_value()) << unregister.error().Message();
  // Control and Shift are 2 + 4 = 6, and " v " is normalised to "V", whose code is 86.
  EXPECT_EQ(backend_->modifiers, 6u);
  EXPECT_EQ(backend_->virtualKey, 86u);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].Registered);
  // The report carries the normalised shortcut and not the text that was passed in.
  EXPECT_EQ(results[0].Shortcut, (GlobalShortcut{Modifiers::kControl | Modifiers::kShift, "V"}));

  // Calls the stored callback directly, in place of a key press.
  backend_->pressed();
  EXPECT_EQ(presses, 1);

  // Each thread gets its own copy of the function, and a third call follows after the joins. The
  // copies have to share their once-only state, or the backend would count more than one.
  std::thread a(*unregister), b(*unregister);
  a.join();
  b.join();
  (*unregister)();
  EXPECT_EQ(backend_->unregisters, 1);
}

TEST_F(NativeShortcutTest, BackendFailuresComeBackUnchanged) {
  // F12 is a valid key for the normaliser, so the request does reach the backend and this refusal
  // comes from there.
  const support::Error refused = support::New("windows: F12 is reserved for debuggers");
  backend_->refuse = refused;
  bool reported = false;
  auto got = RegisterGlobalShortcutWithResult(
      {Modifiers::kAlt, "f12"}, [] {}, [&](const GlobalShortcutResult&) { reported = true; });
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().SameAs(refused));
  EXPECT_FALSE(reported);
}

using LookOnlyShortcutTest = WithDesktop<TestDesktop>;

TEST_F(LookOnlyShortcutTest, ABackendWithoutHotkeysIsUnsupported) {
  auto got = RegisterGlobalShortcut({kCtrl, "A"}, [] {});
  ASSERT_FALSE(got.has_value());
  // SameAs is stricter than Is: the caller gets kErrUnsupported itself, just as when no backend is
  // installed at all.
  EXPECT_TRUE(got.error().SameAs(kErrUnsupported));
}

class HeadlessShortcutTest : public ::testing::Test {
 protected:
  // driver_ is declared first, so it exists when it is installed and is destroyed only after
  // installed_ has gone.
  HeadlessShortcutTest() : installed_(InstallDriver(driver_)) {}
  Driver driver_;
  DriverInstallation installed_;
};

TEST_F(HeadlessShortcutTest, TheDriverBindsNormalisedShortcutsOnce) {
  // Even with a backend installed, the driver answers.
  auto backend = std::make_shared<HotkeyBackend>();
  platform::SetDesktopServices(backend);
  int a = 0, b = 0, results = 0;
  auto ua = RegisterGlobalShortcutWithResult(
      {kCtrl, " a"}, [&] { ++a; }, [&](const GlobalShortcutResult&) { ++results; });
  ASSERT_TRUE(ua.has_value()) << ua.error().Message();
  EXPECT_EQ(results, 1);
  // The backend stores the callback of each request it accepts, so an empty one shows that it was
  // not given this shortcut.
  EXPECT_FALSE(backend->pressed);
  platform::SetDesktopServices(nullptr);

  // "A " and the earlier " a" normalise to the same Control+A, so the driver sees a duplicate and
  // refuses it. The count of results stays at 1.
  auto again = RegisterGlobalShortcutWithResult(
      {kCtrl, "A "}, [] {}, [&](const GlobalShortcutResult&) { ++results; });
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Message(), "app: global shortcut is already registered");
  EXPECT_EQ(results, 1);

  // The same key with another set of modifiers is a separate binding and does not conflict with
  // the first.
  auto ub = RegisterGlobalShortcut({kCtrl | Modifiers::kShift, "A"}, [&] { ++b; });
  ASSERT_TRUE(ub.has_value());

  EXPECT_TRUE(driver_.PressGlobalShortcut({kCtrl, "A"}));
  EXPECT_EQ(a, 1);

  // Unregistering removes exactly that binding, once.
  (*ua)();
  (*ua)();
  // False means that no binding matched. The binding with Shift still answers below, so only the
  // one that was unregistered has gone.
  EXPECT_FALSE(driver_.PressGlobalShortcut({kCtrl, "A"}));
  EXPECT_TRUE(driver_.PressGlobalShortcut({kCtrl | Modifiers::kShift, "A"}));
  EXPECT_EQ(b, 1);
  // The freed combination can be registered again. Adding 10 tells the new callback from the old
  // one: 1 + 10 = 11, where the old one would have given 2.
  auto rebound = RegisterGlobalShortcut({kCtrl, "a"}, [&] { a += 10; });
  ASSERT_TRUE(rebound.has_value());
  EXPECT_TRUE(driver_.PressGlobalShortcut({kCtrl, "A"}));
  EXPECT_EQ(a, 11);
  (*ub)();
  (*rebound)();
}

TEST_F(HeadlessShortcutTest, TheCallbackRunsOffTheCallingThreadAndMayUnregister) {
  const auto caller = std::this_thread::get_id();
  // A default id stands for no thread, so it still has that value if the callback did not run.
  std::thread::id ran;
  std::function<void()> unregister;
  auto u = RegisterGlobalShortcut({Modifiers::kAlt, "F5"}, [&] {
    ran = std::this_thread::get_id();
    unregister();  // from inside its own callback
  });
  ASSERT_TRUE(u.has_value());
  // The callback reads this variable by reference, so it must be set before the press below.
  unregister = *u;
  EXPECT_TRUE(driver_.PressGlobalShortcut({Modifiers::kAlt, "F5"}));
  // ran is a plain variable read straight after the press, so the test depends on
  // PressGlobalShortcut returning only when the callback has finished.
  EXPECT_NE(ran, std::thread::id());
  EXPECT_NE(ran, caller);
  // The callback removed its own binding during the first press, so the second finds nothing.
  EXPECT_FALSE(driver_.PressGlobalShortcut({Modifiers::kAlt, "F5"}));
}

}  // namespace
}  // namespace nodra::app
