// The shell services under Wine: ShellExecuteW hands an https address to
// winebrowser, which runs the first xdg-open on the Unix PATH (the package's
// test puts testdata/xdg-open there, a recorder); the reveal's item lists
// are real, the reveal itself (which Wine refuses) is replaced to see what
// it is handed; the cursors, the beep and the two settings are the system's.
#include "nodra/internal/platform/windows/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "nodra/internal/platform/windows/cursors.h"
#include "nodra/internal/platform/windows/desktop.h"
#include "nodra/internal/platform/windows/utf16.h"
#include "nodra/internal/platform/windows/window.h"
#include "nodra/internal/platform/windows/window_testutil.h"
#include "support/testutil/tempdir.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace nodra::windows {
namespace {

using namespace std::chrono_literals;

// wchar_t is 16 bits wide on Windows, so the same units can be viewed as char16_t without
// conversion.
std::string utf8Path(std::wstring_view w) {
  return support::Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

// Folds a status into one string, so that an unexpected failure prints its message in the
// comparison.
std::string statusText(const support::Status& s) { return s ? "ok" : s.error().Message(); }

// ---- Opening ----

std::string fileText(const std::string& path) {
  // A file that does not exist yet reads as empty text, which lets callers poll for it. Binary
  // mode keeps line ends as they were written.
  std::ifstream f(support::PathFromUtf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(OpenURLTest, TheDesktopsOpenerReceivesTheAddress) {
  // The variable holds an absolute Unix path; anything else means the recorder is not set up, and
  // the test is skipped.
  const char* log_unix = std::getenv("KAVRI_XDG_OPEN_LOG");
  if (!log_unix || log_unix[0] != '/') {
    GTEST_SKIP() << "the recording xdg-open is not first on PATH (run through ctest)";
  }
  // Wine maps drive Z: to the Unix root, so the prefix makes the recorder's path usable from here.
  const std::string log = std::string("Z:") + log_unix;
  // A log left by an earlier run would satisfy the wait below at once.
  std::filesystem::remove(support::PathFromUtf8(log));
  // Never beyond this machine, should the recorder not be found.
  const std::string address = "https://127.0.0.1:9/kavri?a=1&b=%22x%22";
  ASSERT_EQ(statusText(OpenURL(address)), "ok");
  // The opener runs as a process of its own, so its line may arrive after OpenURL has returned.
  // The quotes, ampersand and percent signs in the address must come through unchanged.
  EXPECT_TRUE(waitFor([&] { return fileText(log) == address + "\n"; })) << fileText(log);
}

TEST(OpenURLTest, FailuresCarryTheShellsCode) {
  support::testutil::TempDir dir;
  // Code 2 is the shell's answer for a file that was not found.
  EXPECT_EQ(statusText(OpenURL(dir.File("missing.txt"))),
            "windows: open external URL (code 2) failed");
  // The length is given because the literal would otherwise end at its NUL: 9 characters, the NUL
  // and "b" make 11.
  EXPECT_EQ(statusText(OpenURL(std::string("https://a\0b", 11))), "invalid argument");
}

// ---- Revealing ----

TEST(PathDirectoryTest, EverythingBeforeTheLastSeparatorAndTheRootsOwn) {
  // The cases pair each kind of volume with a path directly below it, where the root's separator
  // stays. The longer paths lose it: "\\srv\share\d\f.txt" is cut at index 13, before the last
  // separator.
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"C:\\", "C:\\"},
      {"C:\\a.txt", "C:\\"},
      {"C:\\a\\b.txt", "C:\\a"},
      {"C:\\a\\b\\c", "C:\\a\\b"},
      {"\\\\srv\\share", "\\\\srv\\share"},
      {"\\\\srv\\share\\f.txt", "\\\\srv\\share\\"},
      {"\\\\srv\\share\\d\\f.txt", "\\\\srv\\share\\d"},
      {"\\\\?\\C:\\", "\\\\?\\C:\\"},
      {"\\\\?\\C:\\d\\f", "\\\\?\\C:\\d"},
      {"\\\\?\\UNC\\srv\\share\\f", "\\\\?\\UNC\\srv\\share\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pathDirectory(c.path), c.want);
  }
}

// What the replaced reveal was handed: the folder's path and each selected
// item's full path.
struct revealCall {
  std::string folder;
  std::vector<std::string> selected;
  int calls = 0;
};
// The replacements are plain function pointers and cannot carry state, so what they record and
// what they answer live in globals that the tests reset.
revealCall g_reveal;
HRESULT g_reveal_answer = S_OK;
std::wstring g_lost_folder;  // the path the replaced lookup does not find

// A list without a file system path gives a marker text, which then shows up as a mismatch instead
// of an empty string.
std::string pathOfItem(PCIDLIST_ABSOLUTE list) {
  wchar_t buf[MAX_PATH] = {};
  return SHGetPathFromIDListW(list, buf) ? utf8Path(buf) : "<no path>";
}

// Stands in for SHOpenFolderAndSelectItems. The paths are taken during the call because RevealPath
// frees its lists soon after. The children are relative to the folder, so each is joined to it
// first, and the joined list is this function's own to free.
HRESULT WINAPI recordReveal(PCIDLIST_ABSOLUTE folder, UINT count, PCUITEMID_CHILD_ARRAY children,
                            DWORD) {
  ++g_reveal.calls;
  g_reveal.folder = pathOfItem(folder);
  for (UINT i = 0; i < count; ++i) {
    PIDLIST_ABSOLUTE full = ILCombine(folder, children[i]);
    g_reveal.selected.push_back(pathOfItem(full));
    ILFree(full);
  }
  return g_reveal_answer;
}

PIDLIST_ABSOLUTE WINAPI loseFolder(const wchar_t* path) {
  if (g_lost_folder == path) return nullptr;
  // This unqualified name is the system's function. The entry in procs points at loseFolder while
  // the test runs, so going through that would recurse.
  return ILCreateFromPathW(path);
}

// Gives each test a folder of its own with a file and a subfolder in it, and puts the recorder in
// place of the system's reveal. Tests that need other replacements install them on top.
class RevealPathTest : public testing::Test {
 protected:
  void SetUp() override {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test looks it up.
    std::ofstream(support::PathFromUtf8(dir_.File("a.txt"))) << "a";
    std::filesystem::create_directory(support::PathFromUtf8(dir_.File("sub")));
    g_reveal = {};
    g_reveal_answer = S_OK;
    ReplaceProcedure<procs::OpenFolderFunc>(procs::SHOpenFolderAndSelectItems, recordReveal);
  }
  void TearDown() override {
    // Replacing with null brings the system's function back. Both entries are restored here, even
    // if the test did not touch them, so that a test which stops early leaves nothing behind.
    ReplaceProcedure<procs::OpenFolderFunc>(procs::SHOpenFolderAndSelectItems, nullptr);
    ReplaceProcedure<procs::ItemFromPathFunc>(procs::ILCreateFromPathW, nullptr);
  }
  support::testutil::TempDir dir_;
};

TEST_F(RevealPathTest, ARootOpensItselfAndAnythingElseItsFolderWithItSelected) {
  // The subfolder is selected within its parent and not opened itself; only the root is handed
  // over with no selection.
  struct Case {
    std::string path;
    std::string folder;
    std::vector<std::string> selected;
  } cases[] = {
      {"C:\\", "C:\\", {}},
      {dir_.File("a.txt"), dir_.str(), {dir_.File("a.txt")}},
      {dir_.File("sub"), dir_.str(), {dir_.File("sub")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Reset for each case, since the recorder adds to the selection and the call count.
    g_reveal = {};
    EXPECT_EQ(statusText(RevealPath(c.path)), "ok");
    EXPECT_EQ(g_reveal.calls, 1);
    EXPECT_EQ(g_reveal.folder, c.folder);
    EXPECT_EQ(g_reveal.selected, c.selected);
  }
}

TEST_F(RevealPathTest, EachStepsFailureIsNamed) {
  // One answer serves both branches: the root fails in the volume step and the file in the item
  // step, each under its own name. E_FAIL is 0x80004005.
  g_reveal_answer = E_FAIL;
  EXPECT_EQ(statusText(RevealPath("C:\\")),
            "windows: reveal volume: windows: system call failed with HRESULT 0x80004005");
  EXPECT_EQ(statusText(RevealPath(dir_.File("a.txt"))),
            "windows: reveal item: windows: system call failed with HRESULT 0x80004005");
  // Neither of the next two failures may reach the reveal, so the count is cleared here and
  // checked once at the end.
  g_reveal = {};
  EXPECT_EQ(statusText(RevealPath(dir_.File("missing.txt"))),
            "windows: find item to reveal failed");
  // Only the lookup of exactly this folder fails. The file's own lookup passes a longer path and
  // succeeds, which takes RevealPath on to its second lookup.
  g_lost_folder = *utf16z(dir_.str());
  ReplaceProcedure<procs::ItemFromPathFunc>(procs::ILCreateFromPathW, loseFolder);
  EXPECT_EQ(statusText(RevealPath(dir_.File("a.txt"))), "windows: find containing folder failed");
  EXPECT_EQ(g_reveal.calls, 0);
}

// The system's reveal: a refusal comes back wrapped. Wine's opens an
// explorer window on the folder, which is closed again: left open, it kept
// the X focus, and later tests' windows never got it without a click.
TEST_F(RevealPathTest, TheSystemsRevealIsCalled) {
  // SetUp has installed the recorder, so it is taken out again here.
  ReplaceProcedure<procs::OpenFolderFunc>(procs::SHOpenFolderAndSelectItems, nullptr);
  support::Status s = RevealPath(dir_.File("a.txt"));
  // Either outcome is accepted: a refusal has to carry the step's name and an HRESULT, and a
  // success goes on to the window check.
  if (!s) {
    EXPECT_TRUE(s.error().Message().starts_with(
        "windows: reveal item: windows: system call failed with HRESULT 0x"))
        << s.error().Message();
    return;
  }
  // The window is found by its title, which is expected to be the last part of the folder's path.
  const std::wstring folder =
      support::PathFromUtf8(dir_.File("a.txt")).parent_path().filename().wstring();
  HWND shown = nullptr;
  // The predicate keeps the handle it finds, so shown is the window itself once the wait succeeds
  // and null if it times out.
  EXPECT_TRUE(waitFor([&] { return (shown = FindWindowW(nullptr, folder.c_str())) != nullptr; },
                      std::chrono::seconds(10)))
      << "the reveal showed no window on its folder";
  if (shown) {
    // Posting returns at once, so the wait below is what makes sure the window is gone before the
    // next test starts.
    PostMessageW(shown, WM_CLOSE, 0, 0);
    EXPECT_TRUE(waitFor([&] { return !IsWindow(shown); }, std::chrono::seconds(10)))
        << "the folder's window stayed open";
  }
}

// ---- Sounds ----

std::vector<UINT> g_beeps;
BOOL g_beep_answer = TRUE;
// Stands in for the beep: it records the type and answers g_beep_answer without setting a last
// error.
BOOL WINAPI recordBeep(UINT type) {
  g_beeps.push_back(type);
  return g_beep_answer;
}

TEST(PlaySystemSoundTest, EachSoundItsTypeAndFiveOrMoreRefused) {
  // messageBeep is a plain variable, restored by hand below. The checks in between are all EXPECT,
  // so a failed one does not skip the restoring.
  auto saved = messageBeep;
  messageBeep = recordBeep;
  g_beeps.clear();
  for (uint8_t sound = 0; sound <= 4; ++sound) EXPECT_EQ(statusText(PlaySystemSound(sound)), "ok");
  // Comparing the whole list checks the order as well, which ties each sound's number to its type.
  EXPECT_EQ(g_beeps, (std::vector<UINT>{MB_OK, MB_ICONINFORMATION, MB_ICONWARNING, MB_ICONERROR,
                                        MB_ICONQUESTION}));
  // Emptied so that the check below shows the refused sounds did not reach the beep at all.
  g_beeps.clear();
  EXPECT_EQ(statusText(PlaySystemSound(5)), "windows: invalid system sound 5");
  EXPECT_EQ(statusText(PlaySystemSound(255)), "windows: invalid system sound 255");
  EXPECT_TRUE(g_beeps.empty());
  g_beep_answer = FALSE;
  // The recorder sets no error code and PlaySystemSound cleared the old one, so the message ends
  // in a bare "failed" with no system text.
  EXPECT_EQ(statusText(PlaySystemSound(0)), "windows: play system sound failed");
  g_beep_answer = TRUE;
  messageBeep = saved;
  // The system's own beep takes every type (there is no sound device).
  for (uint8_t sound = 0; sound <= 4; ++sound) EXPECT_EQ(statusText(PlaySystemSound(sound)), "ok");
}

// ---- Cursors ----

TEST(CursorTest, TheStandardShapesAreTheSystemsCursors) {
  // The position in this list is the shape's number. Loading a system cursor again gives the same
  // shared handle, so handles can be compared directly.
  const wchar_t* want[] = {IDC_ARROW,  IDC_IBEAM,  IDC_HAND,     IDC_CROSS,    IDC_WAIT,
                           IDC_SIZEWE, IDC_SIZENS, IDC_SIZENWSE, IDC_SIZENESW, IDC_NO};
  for (uint8_t shape = 0; shape < 10; ++shape) {
    SCOPED_TRACE(int(shape));
    support::Result<HCURSOR> got = cursorHandle(shape);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, LoadCursorW(nullptr, want[shape]));
  }
  support::Result<HCURSOR> hand = cursorHandle(10);
  ASSERT_TRUE(hand.has_value()) << hand.error().Message();
  EXPECT_EQ(*hand, grabbingCursorHandle()->get());
  // 12 is the first number past the hidden cursor's 11, and 255 is the largest a uint8_t holds.
  for (int shape : {12, 13, 255}) {
    SCOPED_TRACE(shape);
    support::Result<HCURSOR> got = cursorHandle(uint8_t(shape));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), "windows: invalid cursor " + std::to_string(shape));
  }
}

// Shape 11 is one transparent pixel: its AND plane lets the screen through
// and its XOR plane changes nothing. It is made once.
TEST(CursorTest, TheHiddenCursorIsOneTransparentPixel) {
  support::Result<HCURSOR> got = cursorHandle(11);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  support::Result<HCURSOR> again = cursorHandle(11);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *got);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(*got, &info));
  // False marks a cursor rather than an icon, and a missing colour bitmap means it is monochrome.
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.hbmColor, nullptr);
  ASSERT_NE(info.hbmMask, nullptr);
  BITMAP bm{};
  ASSERT_NE(GetObjectW(info.hbmMask, sizeof(bm), &bm), 0);
  // A monochrome cursor's mask holds both planes, AND above XOR.
  EXPECT_EQ(bm.bmWidth, 1);
  // One row of AND mask and one row of XOR mask for a cursor that is one pixel high.
  EXPECT_EQ(bm.bmHeight, 2);
  BYTE bits[4] = {};  // two rows of one 16-bit word each
  ASSERT_EQ(GetBitmapBits(info.hbmMask, sizeof(bits), bits), LONG(sizeof(bits)));
  // The leftmost pixel is the top bit of a row. The AND row starts at byte 0 and has its bit set,
  // which keeps the screen; the XOR row starts at byte 2 and has it clear, which inverts nothing.
  EXPECT_EQ(bits[0] & 0x80, 0x80);
  EXPECT_EQ(bits[2] & 0x80, 0);
  // GetIconInfo makes copies of the bitmaps that the caller has to delete; the colour one is null
  // here, which leaves the mask.
  DeleteObject(info.hbmMask);
}

TEST(CursorTest, WithoutAWindowNothingIsSet) {
  // Takes away the current window for the length of the test and keeps the old pointer to put back
  // at the end.
  windowState* saved = currentWindow.exchange(nullptr);
  EXPECT_EQ(statusText(SetCursorShape(2)), "windows: cursor requires a running window");
  // The shape is checked first.
  EXPECT_EQ(statusText(SetCursorShape(13)), "windows: invalid cursor 13");
  currentWindow.store(saved);
}

TEST(CursorTest, TheCurrentWindowHoldsAndAppliesTheCursor) {
  // Filled in while the backend runs and checked after it has ended. They are declared out here
  // because the posted task still writes to them once the setup lambda has returned.
  HCURSOR stored = nullptr, shown = nullptr, via_desktop = nullptr;
  sharedCursor hand;
  support::Result<sharedCursor> drawn = support::Err(support::New("not run"));
  support::Status set, set_desktop;
  support::Status run = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c;
    c.Title = "cursor shapes";
    c.Width = 120;
    c.Height = 80;
    c.OnRedraw = [] { return support::Result<platform::Frame>(platform::Frame{}); };
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    std::shared_ptr<windowState> s = static_cast<nativeWindow&>(*w).state();
    // Makes this window the current one directly, so SetCursorShape finds it without a message
    // having been handled first.
    currentWindow.store(s.get());
    set = SetCursorShape(2);
    // Can be read straight away, since the record is updated before SetCursorShape returns and
    // does not wait for the message.
    stored = s->cursor.load().get();
    // Posted after wmAppSetCursor, so it runs once the window applied it.
    app.Post([&, s, w] {
      // The window and its record are captured by value, because the setup lambda's own variables
      // are gone when this runs.
      shown = GetCursor();
      // The same path through the desktop services, with a different shape so that the stored
      // handle has to change.
      set_desktop = NewDesktopServices()->SetCursorShape(gfx::PointerCursor::kCrosshair);
      via_desktop = s->cursor.load().get();
      (void)SetCursorShape(10);
      // Copying the shared cursor keeps the handle alive past the window's end, for the comparison
      // after the run.
      hand = s->cursor.load();
      drawn = grabbingCursorHandle();
      w->Close();
    });
    return support::Ok();
  });
  ASSERT_EQ(statusText(run), "ok");
  EXPECT_EQ(statusText(set), "ok");
  EXPECT_EQ(stored, LoadCursorW(nullptr, IDC_HAND));
  EXPECT_EQ(shown, LoadCursorW(nullptr, IDC_HAND));
  EXPECT_EQ(statusText(set_desktop), "ok");
  EXPECT_EQ(via_desktop, LoadCursorW(nullptr, IDC_CROSS));
  // The closed hand is the drawn one, and the window holds a share of it.
  ASSERT_TRUE(drawn.has_value()) << drawn.error().Message();
  EXPECT_EQ(hand.get(), drawn->get());
}

// ---- Settings ----

class ClientAreaAnimation {
 public:
  // Remembers the user's setting and puts it back on destruction, so an ASSERT that leaves the
  // test early restores it too.
  ClientAreaAnimation() { SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &saved_, 0); }
  ~ClientAreaAnimation() { set(saved_); }
  bool set(BOOL on) {
    // For this action the value travels in the pointer argument itself and not behind it. The last
    // argument of 0 neither saves the change to the user's profile nor announces it.
    return SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0,
                                 reinterpret_cast<void*>(intptr_t(on)), 0);
  }

 private:
  BOOL saved_ = TRUE;
};

BOOL WINAPI failingSystemParameters(UINT, UINT, void*, UINT) { return FALSE; }

TEST(ReduceMotionTest, FollowsClientAreaAnimation) {
  ClientAreaAnimation animation;
  ASSERT_TRUE(animation.set(FALSE));
  EXPECT_TRUE(ReduceMotion());
  EXPECT_TRUE(NewDesktopServices()->ReduceMotion());
  // Animation is still off here, so a working query would answer true; the false below can only
  // come from the failed call.
  ReplaceProcedure<procs::SystemParametersFunc>(procs::SystemParametersInfoW,
                                                failingSystemParameters);
  EXPECT_FALSE(ReduceMotion());
  ReplaceProcedure<procs::SystemParametersFunc>(procs::SystemParametersInfoW, nullptr);
  ASSERT_TRUE(animation.set(TRUE));
  EXPECT_FALSE(ReduceMotion());
}

// Sets "AppsUseLightTheme" for the test and puts back what was there.
class LightThemeValue {
 public:
  LightThemeValue() {
    DWORD size = sizeof(saved_);
    // Reads through the system's function and not the entry in procs, with the same type filter as
    // DarkAppearance.
    had_ = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme, RRF_RT_REG_DWORD,
                        nullptr, &saved_, &size) == ERROR_SUCCESS;
  }
  ~LightThemeValue() {
    // Without an earlier value the right state to return to is no value, not a zero, because zero
    // would mean dark.
    if (had_) {
      setDWORD(saved_);
    } else {
      remove();
    }
  }
  void setDWORD(DWORD v) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme, REG_DWORD, &v,
                    sizeof(v));
  }
  void setText(const wchar_t* v) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme, REG_SZ, v,
                    DWORD((wcslen(v) + 1) * sizeof(wchar_t)));
  }
  void remove() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme); }

 private:
  bool had_ = false;
  DWORD saved_ = 0;
};

TEST(DarkAppearanceTest, OnlyADWORDOfZeroIsDark) {
  LightThemeValue value;
  // Each case pairs the raw reading with what the desktop services make of it: an unread setting
  // becomes no answer, not false. The text case holds the character "0" to show that the type
  // matters and not just the content.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    darkAppearance want;
    std::optional<bool> desktop;
  } cases[] = {
      {"missing", [&] { value.remove(); }, {false, false}, std::nullopt},
      {"0", [&] { value.setDWORD(0); }, {true, true}, true},
      {"1", [&] { value.setDWORD(1); }, {false, true}, false},
      {"text", [&] { value.setText(L"0"); }, {false, false}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(DarkAppearance(), c.want);
    EXPECT_EQ(NewDesktopServices()->AppsUseDarkTheme(), c.desktop);
  }
}

}  // namespace
}  // namespace nodra::windows
