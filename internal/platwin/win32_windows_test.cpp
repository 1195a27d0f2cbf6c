// The Windows services against the real system (Wine on a private display):
// a helper process ("kavri.exe", testhelper.cpp) owns windows and the
// clipboard where a test needs another program.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/platwin/platwin.h"
#include "internal/platwin/win32_windows_testutil.h"
#include "support/format.h"
#include "support/log.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace kavri::platwin {
namespace {

using namespace std::string_literals;
using wintest::OwnWindow;
using wintest::WaitFor;

// Copies unit by unit: wchar_t is 16 bits on Windows, so a surrogate pair passes through as its
// two units.
std::wstring Wide(std::string_view s) {
  std::u16string u = support::Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

std::string Narrow(std::wstring_view w) {
  return support::Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

// The helper is looked for beside the running test program: a test at C:\t\x.exe gives
// C:\t\kavri.exe. With no separator in the path, npos + 1 wraps to 0 and the bare file name is
// left.
std::wstring HelperPath() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring path(buf, n);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"kavri.exe";
}

// One helper process; it ends when this object does.
class Helper {
 public:
  // Starts the process and returns once it has signalled ready, has ended, or the wait has run
  // out. A constructor cannot stop the test, so a failure is only recorded here; tests assert
  // ready() before they use the helper.
  Helper(std::wstring_view cls, std::wstring_view title, std::vector<std::wstring> options)
      : cls_(cls) {
    // The process id keeps the event names of two test programs apart, the counter those of two
    // helpers within one.
    static std::atomic<int> counter{0};
    const std::wstring tag =
        Wide(fmt::format("platwin-test-{}-{}", GetCurrentProcessId(), counter++));
    const std::wstring ready_name = L"Local\\" + tag + L"-ready";
    const std::wstring quit_name = L"Local\\" + tag + L"-quit";
    // Both events must exist before the process starts: the helper only opens them by name and
    // exits with code 2 if it cannot. They are manual-reset, so a set event stays set however
    // often it is waited on.
    ready_ = CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str());
    quit_ = CreateEventW(nullptr, TRUE, FALSE, quit_name.c_str());
    // Class and title are quoted so that a title with a space, such as "Kavri 0.9.0-test", arrives
    // as the single argument argv[4]; the helper reads its options from argv[5] on.
    std::wstring cmd = L"\"" + HelperPath() + L"\" " + ready_name + L" " + quit_name + L" \"" +
                       std::wstring(cls) + L"\" \"" + std::wstring(title) + L"\"";
    for (const std::wstring& o : options) cmd += L" " + o;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, hence the mutable cmd.data(). With no
    // application name given, the program is the quoted first token.
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
      ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
      return;
    }
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
    // The process is waited on too, so a helper that exits early ends the wait at once instead of
    // using up the time limit. The ready event comes first because the lowest signalled index is
    // reported: had both been signalled, the result would still be WAIT_OBJECT_0.
    HANDLE both[2] = {ready_, process_};
    DWORD r = WAIT_TIMEOUT;
    WaitFor([&] {
      // A zero timeout makes this a probe that returns at once; WaitFor does the repeating.
      r = WaitForMultipleObjects(2, both, FALSE, 0);
      return r != WAIT_TIMEOUT;
    });
    ready_ok_ = r == WAIT_OBJECT_0;
    EXPECT_TRUE(ready_ok_) << "the helper did not get ready";
  }

  // Asks the helper to quit and waits for the process to end, by force if need be. Its windows
  // must be gone before the next step: a leftover "kavri.exe" with a main window would make a
  // later SingleInstance() give false.
  ~Helper() {
    if (quit_) SetEvent(quit_);
    if (process_) {
      if (!WaitFor([&] { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; })) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 5000);
      }
      CloseHandle(process_);
    }
    if (ready_) CloseHandle(ready_);
    if (quit_) CloseHandle(quit_);
  }

  bool ready() const { return ready_ok_; }
  DWORD pid() const { return pid_; }

  // The helper's top-level windows of its class (not the system's own
  // per-thread windows), in enumeration order.
  std::vector<HWND> Windows() const {
    // The callback has to convert to a plain function pointer and so cannot capture; what it needs
    // travels through the LPARAM as a pointer to this struct.
    struct Ctx {
      DWORD pid;
      const std::wstring* cls;
      std::vector<HWND> out;
    } ctx{pid_, &cls_, {}};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          auto* c = reinterpret_cast<Ctx*>(p);
          DWORD pid = 0;
          GetWindowThreadProcessId(w, &pid);
          wchar_t name[256];
          int n = GetClassNameW(w, name, 256);
          if (pid == c->pid && n > 0 && *c->cls == std::wstring_view(name, n)) c->out.push_back(w);
          // Going on after a match collects the "popup" window as well as the main one.
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&ctx));
    return ctx.out;
  }

  // Its unowned window.
  HWND MainWindow() const {
    // With the "popup" option two windows share the class; the pop-up was created with the main
    // window as its owner, so GW_OWNER tells them apart. Null when the helper has no such window.
    for (HWND w : Windows()) {
      if (GetWindow(w, GW_OWNER) == nullptr) return w;
    }
    return nullptr;
  }

 private:
  std::wstring cls_;
  HANDLE ready_ = nullptr, quit_ = nullptr, process_ = nullptr;
  DWORD pid_ = 0;
  bool ready_ok_ = false;
};

// Puts one block of the given format on the clipboard, in memory `slack`
// zero bytes larger than the block, as many programs' allocations are.
void PutOnClipboard(HWND owner, UINT format, const std::string& block, size_t slack = 0) {
  // Another program may have the clipboard open for a moment, so opening is retried. A failed
  // ASSERT leaves only this function; the calling test runs on, already marked as failed.
  ASSERT_TRUE(WaitFor([&] { return OpenClipboard(owner) != 0; }));
  // Emptying also makes `owner` the clipboard owner, which the Source tests rely on.
  EmptyClipboard();
  // GMEM_ZEROINIT is what makes the slack zero bytes, since only block.size() bytes are copied in.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, block.size() + slack);
  ASSERT_NE(mem, nullptr);
  std::memcpy(GlobalLock(mem), block.data(), block.size());
  GlobalUnlock(mem);
  // Once this succeeds the memory belongs to the system, so it is not freed here.
  EXPECT_NE(SetClipboardData(format, mem), nullptr);
  CloseClipboard();
}

// CF_UNICODETEXT needs a terminating NUL, added here as two zero bytes: "one" becomes 6 + 2 = 8
// bytes.
void PutText(HWND owner, std::wstring_view text) {
  std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  bytes.append(2, '\0');
  PutOnClipboard(owner, CF_UNICODETEXT, bytes);
}

// Registering a name again gives the identifier it already has, so this matches the one the reader
// registers for itself.
UINT HTMLFormat() { return RegisterClipboardFormatW(L"HTML Format"); }

// Letter case is ignored because Windows may report the same path in a different case.
bool SamePath(std::string_view a, std::string_view b) { return support::unicode::EqualFold(a, b); }

// ------------------------------------------------------------------ Source

TEST(Source, HelperOwningClipboardAndForegroundIsTheSource) {
  // The helper handles "fg" before "clip" whatever their order here. As it is both owner and
  // foreground window, either lookup in Source() would name it; the tests below separate the two.
  Helper helper(L"PlatwinTestWindow", L"owner", {L"fg", L"clip"});
  ASSERT_TRUE(helper.ready());
  ASSERT_EQ(GetClipboardOwner(), helper.MainWindow());
  AppSource s = Current().Foreground->Source();
  ASSERT_TRUE(s.OK);
  EXPECT_EQ(s.Name, "kavri.exe");
  EXPECT_TRUE(SamePath(s.Path, Narrow(HelperPath()))) << s.Path;
}

TEST(Source, OwnClipboardOwnerFallsBackToTheForegroundWindow) {
  OwnWindow own;
  // This process becomes the owner, which Source() refuses by process id, so only the foreground
  // lookup can still give a source.
  PutText(own.hwnd(), L"copied here");
  ASSERT_EQ(GetClipboardOwner(), own.hwnd());
  Helper helper(L"PlatwinTestWindow", L"front", {L"fg"});
  ASSERT_TRUE(helper.ready());
  // The helper signals ready even if its attempt to come forward (250 tries, 20 ms apart) ran out,
  // so the foreground is checked here.
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == helper.MainWindow(); }));
  AppSource s = Current().Foreground->Source();
  ASSERT_TRUE(s.OK);
  EXPECT_EQ(s.Name, "kavri.exe");
}

TEST(Source, OwnProcessIsNeverTheSource) {
  OwnWindow own;
  // With this process in front and owning the clipboard, both lookups in Source() end at the
  // process id check.
  ASSERT_TRUE(own.MakeForeground());
  PutText(own.hwnd(), L"own copy");
  AppSource s = Current().Foreground->Source();
  EXPECT_FALSE(s.OK);
  EXPECT_EQ(s.Name, "");
  EXPECT_EQ(s.Path, "");
}

class ShellClassTest : public testing::TestWithParam<const wchar_t*> {};

// A clipboard owner of a shell window class is refused; the foreground (this
// process) is refused too, so there is no source. The same helper with an
// ordinary class is a source: the class alone makes the difference.
TEST_P(ShellClassTest, ShellWindowClassIsRefused) {
  OwnWindow own;
  {
    Helper helper(GetParam(), L"shell", {L"clip"});
    ASSERT_TRUE(helper.ready());
    // Showing the helper may have put it in front. Taking the foreground back shuts off the
    // fallback, so the result depends on the clipboard owner alone.
    ASSERT_TRUE(own.MakeForeground());
    ASSERT_EQ(GetClipboardOwner(), helper.MainWindow());
    EXPECT_FALSE(Current().Foreground->Source().OK);
  }
  // The first helper has ended with its block, so this one takes over the clipboard as the new
  // owner.
  Helper ordinary(L"PlatwinTestWindow", L"ordinary", {L"clip"});
  ASSERT_TRUE(ordinary.ready());
  ASSERT_TRUE(own.MakeForeground());
  EXPECT_TRUE(Current().Foreground->Source().OK);
}

// These names repeat kShellWindowClasses; a class added there is tested only once it is added
// here. They also become test names, which may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllShellClasses, ShellClassTest,
                         testing::Values(L"Shell_TrayWnd", L"Shell_SecondaryTrayWnd",
                                         L"TrayNotifyWnd", L"NotifyIconOverflowWindow",
                                         L"ReBarWindow32", L"MSTaskSwWClass", L"Button",
                                         L"ImmersiveLauncher", L"ShellExperienceHost",
                                         L"TaskSwitcherWnd", L"MultitaskingViewFrame"),
                         [](const auto& info) { return Narrow(info.param); });

// ------------------------------------------------------------------ ReadHTML

std::string Utf16Block(std::string_view utf8) {
  // FF FE is the little-endian byte order mark, so the low byte of each unit goes first: "<"
  // (U+003C) becomes 3C 00. No terminator is added; a case that wants one appends it.
  std::string out = "\xFF\xFE"s;
  for (char16_t u : support::Utf8ToUtf16(utf8)) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// A block with correct offsets, as Windows programs write it.
std::string Utf8Block(std::string_view fragment) {
  const std::string before = "<html><body><!--StartFragment-->",
                    after = "<!--EndFragment--></body></html>";
  // The offsets are zero-padded to eight digits, so the header has the same length whatever they
  // are (below 100,000,000). That lets a header of zeros be measured before the real offsets are
  // known.
  auto head = [](size_t sh, size_t eh, size_t sf, size_t ef) {
    return fmt::format(
        "Version:0.9\r\nStartHTML:{:08}\r\nEndHTML:{:08}\r\nStartFragment:{:08}\r\nEndFragment:{:"
        "08}\r\n",
        sh, eh, sf, ef);
  };
  // Each offset builds on the one before. For "<p>x</p>" the header is 97 bytes, so sh = 97, sf =
  // 97 + 32 = 129, ef = 129 + 8 = 137 and eh = 137 + 32 = 169.
  size_t sh = head(0, 0, 0, 0).size(), sf = sh + before.size(), ef = sf + fragment.size(),
         eh = ef + after.size();
  return head(sh, eh, sf, ef) + before + std::string(fragment) + after;
}

TEST(ReadHTML, ReadsBothEncodingsAndIgnoresPadding) {
  OwnWindow own;
  // `slack` is the zero bytes allocated beyond the block. The offsets case expects the whole
  // StartHTML to EndHTML range, not just the fragment.
  struct Case {
    const char* name;
    std::string block;
    size_t slack;
    std::string want;
  } cases[] = {
      {"utf8_offsets", Utf8Block("<b>gr\xC3\xBC\xC3\x9F</b>"), 0,
       "<html><body><!--StartFragment--><b>gr\xC3\xBC\xC3\x9F</b><!--EndFragment--></body></html>"},
      {"utf16_markers",
       Utf16Block("Version:0.9\r\n<!--StartFragment-->i>\xE5\xAF\x86</i><!--EndFragment-->"), 0,
       "<i>\xE5\xAF\x86</i>"},
      // Memory larger than the block: no NUL may reach the text.
      {"utf8_header_only_padded", "Version:0.9\r\nSourceURL:x\r\n<p>padded</p>"s + '\0', 61,
       "<p>padded</p>"},
      {"utf16_header_only_padded", Utf16Block("Version:0.9\r\n<p>wide</p>") + "\0\0"s, 30,
       "<p>wide</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutOnClipboard(own.hwnd(), HTMLFormat(), c.block, c.slack);
    ClipboardHTML got = Current().HTML->ReadHTML();
    EXPECT_TRUE(got.Found);
    EXPECT_EQ(got.HTML, c.want);
    // The clipboard is closed again: this thread can open it.
    ASSERT_TRUE(OpenClipboard(nullptr));
    CloseClipboard();
  }
}

TEST(ReadHTML, ClipboardWithoutHTMLGivesNothingAndIsLeftClosed) {
  OwnWindow own;
  // Only text is offered, so the reader does open the clipboard and then leaves at the format
  // check; its scope guard has to close it on that path.
  PutText(own.hwnd(), L"only text");
  ClipboardHTML got = Current().HTML->ReadHTML();
  EXPECT_FALSE(got.Found);
  EXPECT_EQ(got.HTML, "");
  EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
  ASSERT_TRUE(OpenClipboard(nullptr));
  CloseClipboard();
}

TEST(ReadHTML, ClipboardHeldOpenByAnotherProgramGivesNothing) {
  OwnWindow own;
  // The block is put there first, so that a read without a result below comes from the clipboard
  // being held and not from missing HTML.
  PutOnClipboard(own.hwnd(), HTMLFormat(), Utf8Block("<p>x</p>"));
  {
    Helper holder(L"PlatwinTestWindow", L"holder", {L"holdclip"});
    ASSERT_TRUE(holder.ready());
    EXPECT_FALSE(Current().HTML->ReadHTML().Found);
  }
  // Once it is closed, the same block reads.
  ASSERT_TRUE(WaitFor([] { return GetOpenClipboardWindow() == nullptr; }));
  EXPECT_TRUE(Current().HTML->ReadHTML().Found);
}

TEST(ReadHTML, ConcurrentFirstUseRegistersTheFormatOnce) {
  OwnWindow own;
  PutOnClipboard(own.hwnd(), HTMLFormat(), Utf8Block("<p>t</p>"));
  // Counts successful reads over all threads: 4 threads of 20 reads each must reach 80. The
  // `break` counts a read once, however many tries it took.
  std::atomic<int> found{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; i++) {
    threads.emplace_back([&] {
      for (int k = 0; k < 20; k++) {
        // Other threads may hold the clipboard for a moment: retry briefly.
        for (int t = 0; t < 200; t++) {
          if (Current().HTML->ReadHTML().Found) {
            found++;
            break;
          }
          Sleep(1);
        }
      }
    });
  }
  // The threads use `found` by reference, so all are joined before it is read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(found.load(), 80);
}

// ------------------------------------------------------------------ ClipboardSequence

TEST(ClipboardSequence, AdvancesWithEachChange) {
  OwnWindow own;
  int64_t before = ClipboardSequence();
  // Zero would mean that the sequence number is not available.
  EXPECT_GT(before, 0);
  PutText(own.hwnd(), L"one");
  int64_t after = ClipboardSequence();
  // Not "before + 1": emptying the clipboard and setting the data can each advance the number.
  EXPECT_GT(after, before);
  EXPECT_EQ(after, static_cast<int64_t>(GetClipboardSequenceNumber()));
}

// ------------------------------------------------------------------ Paste

TEST(Paste, KeystrokeReachesTheFocusedWindow) {
  using Key = OwnWindow::Key;
  struct Case {
    bool ctrl;
    std::vector<Key> want;
  } cases[] = {
      {true,
       {{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'V'}, {WM_KEYUP, 'V'}, {WM_KEYUP, VK_CONTROL}}},
      {false, {{WM_KEYDOWN, 'V'}, {WM_KEYUP, 'V'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctrl ? "with Control" : "V alone");
    // A new window per case starts with an empty key list.
    OwnWindow own;
    ASSERT_TRUE(own.MakeForeground());
    ASSERT_TRUE(Current().Paste->Paste(c.ctrl).has_value());
    // Input is delivered asynchronously, so the messages are waited for. The wait ends at the
    // expected number or more, and the next check then catches surplus keys that have arrived.
    EXPECT_TRUE(WaitFor([&] { return own.keys.size() >= c.want.size(); }));
    EXPECT_EQ(own.keys.size(), c.want.size());
    // Bounded by both sizes because the size check above does not stop the test when too few keys
    // came.
    for (size_t i = 0; i < c.want.size() && i < own.keys.size(); i++) {
      EXPECT_EQ(own.keys[i].message, c.want[i].message) << i;
      EXPECT_EQ(own.keys[i].vk, c.want[i].vk) << i;
    }
    // The high bit means the key is down now. A Control left down would turn later keystrokes into
    // shortcuts.
    EXPECT_FALSE(GetAsyncKeyState(VK_CONTROL) & 0x8000) << "Control left down";
  }
}

// What the system's SendInput was given, and what it answers.
struct SendInputRecord {
  unsigned count = 0;
  int size = 0;
  std::vector<INPUT> records;
};
// SendInputFunc is a plain function pointer and cannot carry state, so the fake takes its answer
// from these globals and leaves there what it was given. A test sets g_answer and g_error before
// it calls Paste.
SendInputRecord g_sent;
unsigned g_answer = 0;
DWORD g_error = 0;

unsigned FakeSendInput(unsigned count, void* records, int size) {
  g_sent.count = count;
  g_sent.size = size;
  const auto* in = static_cast<const INPUT*>(records);
  // Copied, because the records live in an array local to Paste and are gone when it returns.
  g_sent.records.assign(in, in + count);
  // Set last, so that nothing in the fake can overwrite the code before Paste reads it.
  SetLastError(g_error);
  return g_answer;
}

TEST(Paste, RecordsAreTheFourKeyboardRecords) {
  // Paste reports success only when the answer equals the number of records given.
  g_answer = 4;
  g_error = 0;
  ASSERT_TRUE(NewPasteInput(&FakeSendInput)->Paste(true).has_value());
  ASSERT_EQ(g_sent.count, 4u);
  EXPECT_EQ(g_sent.size, 40);
  // Control must go down before V and come up after it, or the target would see a plain V.
  const WORD vks[4] = {VK_CONTROL, 'V', 'V', VK_CONTROL};
  const DWORD flags[4] = {0, 0, KEYEVENTF_KEYUP, KEYEVENTF_KEYUP};
  for (int i = 0; i < 4; i++) {
    const INPUT& r = g_sent.records[i];
    EXPECT_EQ(r.type, INPUT_KEYBOARD);
    EXPECT_EQ(r.ki.wVk, vks[i]);
    EXPECT_EQ(r.ki.dwFlags, flags[i]);
    EXPECT_EQ(r.ki.wScan, 0);
    EXPECT_EQ(r.ki.time, 0u);
    EXPECT_EQ(r.ki.dwExtraInfo, 0u);
  }
}

// SendInput puts fewer records into the input stream than it was given when
// the target may not receive them (an elevated window, a secure desktop):
// that is an error, not a paste.
TEST(Paste, InputNotSentIsReported) {
  // The system's wording depends on its language, so the expected text is fetched from it and
  // trimmed of trailing line ends and blanks just as Paste's error text is.
  wchar_t text[256];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           ERROR_ACCESS_DENIED, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
                           256, nullptr);
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) n--;
  ASSERT_GT(n, 0u);
  // A non-zero error code gives the system's text; with code 0 the message gives the counts
  // instead, so 2 records accepted out of 4 reads "2 of 4 inputs sent".
  struct Case {
    bool ctrl;
    unsigned answer;
    DWORD error;
    std::string want;
  } cases[] = {
      {true, 0, ERROR_ACCESS_DENIED, "windows: SendInput failed: " + Narrow({text, n})},
      {false, 0, ERROR_ACCESS_DENIED, "windows: SendInput failed: " + Narrow({text, n})},
      {true, 2, 0, "windows: SendInput failed: 2 of 4 inputs sent"},
      {true, 0, 0, "windows: SendInput failed: 0 of 4 inputs sent"},
  };
  for (const Case& c : cases) {
    g_answer = c.answer;
    g_error = c.error;
    support::Status st = NewPasteInput(&FakeSendInput)->Paste(c.ctrl);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Message(), c.want);
  }
}

// ------------------------------------------------------------------ SingleInstance

constexpr const wchar_t* kMainClass = L"NodraNativeWindow";

class SingleInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    // The lock guards log_ should a line be logged on another thread while a test reads it.
    support::SetLogOutput([this](std::string_view line) {
      std::scoped_lock lock(mu_);
      log_ += line;
    });
  }
  // The log function holds `this`, so it must be taken out before the fixture is destroyed.
  void TearDown() override { support::SetLogOutput({}); }
  std::string Log() {
    std::scoped_lock lock(mu_);
    return log_;
  }

  std::mutex mu_;
  std::string log_;
};

TEST_F(SingleInstanceTest, FirstInstanceWhenNoneRuns) {
  EXPECT_TRUE(SingleInstance());
  // SingleInstance() logs only when it has found another instance.
  EXPECT_EQ(Log(), "");
}

TEST_F(SingleInstanceTest, WakesTheRunningInstance) {
  // Each case needs a different part of the waking: restoring a minimised window, showing a hidden
  // one, and bringing a visible one to the front.
  struct Case {
    const char* name;
    std::vector<std::wstring> options;
  } cases[] = {
      {"minimised", {L"minimized"}},
      {"hidden", {L"hidden"}},
      {"behind", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The cases share one fixture, so the log is emptied for the check below to see only this
      // case's line.
      std::scoped_lock lock(mu_);
      log_.clear();
    }
    OwnWindow own;
    Helper running(kMainClass, L"Kavri 0.9.0-test", c.options);
    ASSERT_TRUE(running.ready());
    // With this process in front first, the helper's window being in front later shows that it was
    // woken.
    ASSERT_TRUE(own.MakeForeground());
    HWND main = running.MainWindow();
    ASSERT_NE(main, nullptr);

    EXPECT_FALSE(SingleInstance());
    // The window belongs to another process, so its state may change only some time after
    // SingleInstance() has returned.
    EXPECT_TRUE(WaitFor([&] {
      return !IsIconic(main) && IsWindowVisible(main) && GetForegroundWindow() == main;
    })) << "iconic "
        << IsIconic(main) << " visible " << IsWindowVisible(main);
    EXPECT_NE(Log().find(fmt::format(
                  "kavri: another kavri process (pid={}) owns window hwnd={}; waking it",
                  running.pid(), reinterpret_cast<uintptr_t>(main))),
              std::string::npos)
        << Log();
  }
}

// Of several matching windows the unowned one is woken, not a pop-up of it.
TEST_F(SingleInstanceTest, PrefersTheUnownedWindow) {
  OwnWindow own;
  Helper running(kMainClass, L"Kavri 0.9.0-test", {L"popup"});
  ASSERT_TRUE(running.ready());
  // Makes sure that the pop-up exists; with a single window there would be no choice to test. Both
  // match class and title, so only ownership decides.
  ASSERT_EQ(running.Windows().size(), 2u);
  ASSERT_TRUE(own.MakeForeground());
  HWND main = running.MainWindow();
  EXPECT_FALSE(SingleInstance());
  EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == main; }));
}

TEST_F(SingleInstanceTest, OtherWindowsOfAKavriProcessDoNotCount) {
  // Each case fails just one condition, the title or, in the last, the class. The program name is
  // "kavri.exe" throughout, so the window check decides.
  struct Case {
    const wchar_t* cls;
    const wchar_t* title;
  } cases[] = {
      {kMainClass, L"Settings"},          // framework window, other title
      {kMainClass, L"kavri 1.0"},         // the title test is case-sensitive
      {kMainClass, L"The Kavri window"},  // must begin with "Kavri"
      {L"PlatwinTestWindow", L"Kavri 1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.title));
    Helper running(c.cls, c.title, {});
    ASSERT_TRUE(running.ready());
    EXPECT_TRUE(SingleInstance());
  }
  EXPECT_EQ(Log(), "");
}

TEST(Current, HasAllFourServices) {
  // Platform allows null fields in general; on Windows Current() fills all four.
  Platform p = Current();
  EXPECT_NE(p.Foreground, nullptr);
  EXPECT_NE(p.Paste, nullptr);
  EXPECT_NE(p.Mover, nullptr);
  EXPECT_NE(p.HTML, nullptr);
}

}  // namespace
}  // namespace kavri::platwin
