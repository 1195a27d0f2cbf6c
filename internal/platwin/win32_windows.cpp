// Win32 implementation of the product's services. Every system function is
// called with its full documented parameter list (a buffer always with its
// length), and every handle, lock and open clipboard is released on every
// path through a scope guard.
#include <windows.h>
// windows.h first: tlhelp32.h needs its types.
#include <tlhelp32.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/platwin/platwin.h"
#include "support/errors.h"
#include "support/format.h"
#include "support/log.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"

namespace kavri::platwin {
namespace {

static_assert(sizeof(INPUT) == 40, "the keyboard INPUT record is 40 bytes on 64-bit Windows");
static_assert(sizeof(PROCESSENTRY32W) == 568, "PROCESSENTRY32W is 568 bytes on 64-bit Windows");

// Windows of these classes (the taskbar, its notification area and buttons,
// the start and task-switching surfaces) are never the source of a change.
constexpr std::array<std::wstring_view, 11> kShellWindowClasses = {
    L"Shell_TrayWnd",
    L"Shell_SecondaryTrayWnd",
    L"TrayNotifyWnd",
    L"NotifyIconOverflowWindow",
    L"ReBarWindow32",
    L"MSTaskSwWClass",
    L"Button",
    L"ImmersiveLauncher",
    L"ShellExperienceHost",
    L"TaskSwitcherWnd",
    L"MultitaskingViewFrame",
};

constexpr std::wstring_view kMainWindowClass = L"NodraNativeWindow";
constexpr std::wstring_view kMainWindowTitlePrefix = L"Kavri";
constexpr std::string_view kProgramImage = "kavri.exe";

template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() { f_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

std::string FromWide(std::wstring_view w) {
  return support::Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

// The system's text for an error code, like Go's Errno.Error().
std::string SystemErrorText(DWORD code) {
  wchar_t buf[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buf,
                           static_cast<DWORD>(std::size(buf)), nullptr);
  while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) n--;
  if (n == 0) return fmt::format("winapi error #{}", code);
  return FromWide(std::wstring_view(buf, n));
}

// The class name of a window (GetClassNameW into 256 units), trailing NULs
// removed; empty when the call fails.
std::wstring ClassName(HWND window) {
  wchar_t buf[256];
  int n = GetClassNameW(window, buf, static_cast<int>(std::size(buf)));
  if (n <= 0) return {};
  std::wstring_view name(buf, static_cast<size_t>(n));
  while (!name.empty() && name.back() == L'\0') name.remove_suffix(1);
  return std::wstring(name);
}

bool IsShellWindowClass(std::wstring_view name) {
  for (std::wstring_view c : kShellWindowClasses) {
    if (name == c) return true;
  }
  return false;
}

struct Image {
  std::string name;
  std::string path;
};

// The program file of a process; empty texts when it cannot be queried.
Image processImage(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return {};
  ScopeExit close([&] { CloseHandle(process); });
  wchar_t buf[1024];
  DWORD size = static_cast<DWORD>(std::size(buf));
  if (!QueryFullProcessImageNameW(process, 0, buf, &size) || size == 0) return {};
  Image image;
  image.path = FromWide(std::wstring_view(buf, size));
  size_t slash = image.path.find_last_of("\\/");
  image.name = slash == std::string::npos ? image.path : image.path.substr(slash + 1);
  return image;
}

AppSource sourceFromHWND(HWND window) {
  if (window == nullptr) return {};
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == 0 || pid == GetCurrentProcessId()) return {};
  wchar_t cls[256];
  int n = GetClassNameW(window, cls, static_cast<int>(std::size(cls)));
  if (n > 0 && IsShellWindowClass(std::wstring_view(cls, static_cast<size_t>(n)))) return {};
  Image image = processImage(pid);
  if (image.path.empty()) return {};
  return {std::move(image.name), std::move(image.path), true};
}

class winForeground : public ForegroundApp {
 public:
  AppSource Source() override {
    if (AppSource s = sourceFromHWND(GetClipboardOwner()); s.OK) return s;
    return sourceFromHWND(GetForegroundWindow());
  }
};

INPUT KeyRecord(WORD vk, DWORD flags) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = 0;
  in.ki.dwFlags = flags;
  in.ki.time = 0;
  in.ki.dwExtraInfo = 0;
  return in;
}

class winPaste : public PasteInput {
 public:
  explicit winPaste(SendInputFunc send_input) : send_input_(send_input) {}

  // Control down, V down, V up, Control up; the V alone without Control.
  // SendInput gives the number of records it put into the input stream; a
  // target it may not reach (an elevated window, a secure desktop) makes it
  // give fewer, and that is reported rather than taken for a paste.
  support::Status Paste(bool ctrl) override {
    std::array<INPUT, 4> records = {
        KeyRecord(VK_CONTROL, 0),
        KeyRecord('V', 0),
        KeyRecord('V', KEYEVENTF_KEYUP),
        KeyRecord(VK_CONTROL, KEYEVENTF_KEYUP),
    };
    INPUT* first = ctrl ? &records[0] : &records[1];
    const unsigned count = ctrl ? 4 : 2;
    SetLastError(ERROR_SUCCESS);
    unsigned sent = send_input_(count, first, static_cast<int>(sizeof(INPUT)));
    if (sent == count) return support::Ok();
    DWORD code = GetLastError();
    if (code != ERROR_SUCCESS) {
      return support::Err(
          support::Wrap(support::New(SystemErrorText(code)), "windows: SendInput failed"));
    }
    return support::Err(
        support::Errorf("windows: SendInput failed: {} of {} inputs sent", sent, count));
  }

 private:
  SendInputFunc send_input_;
};

unsigned SystemSendInput(unsigned count, void* records, int record_size) {
  return SendInput(count, static_cast<LPINPUT>(records), record_size);
}

class winMover : public WindowMover {
 public:
  void MoveTo(uintptr_t window, int x, int y) override {}
};

// The "HTML Format" identifier, registered on first use (once, even when two
// tasks ask at the same time).
UINT registeredHTMLFormat() {
  static const UINT id = RegisterClipboardFormatW(L"HTML Format");
  return id;
}

class winHTMLReader : public ClipboardHTMLReader {
 public:
  ClipboardHTML ReadHTML() override {
    if (!OpenClipboard(nullptr)) return {};
    ScopeExit close([] { CloseClipboard(); });
    UINT format = registeredHTMLFormat();
    if (format == 0 || !IsClipboardFormatAvailable(format)) return {};
    HANDLE data = GetClipboardData(format);
    if (data == nullptr) return {};
    const void* bytes = GlobalLock(data);
    if (bytes == nullptr) return {};
    ScopeExit unlock([&] { GlobalUnlock(data); });
    SIZE_T size = GlobalSize(data);
    if (size == 0) return {};
    // The memory block may be larger than the text written into it: the
    // parser sees only what comes before the terminator.
    CFHTMLResult r =
        ParseCFHTML(ClipboardBlockData(std::string_view(static_cast<const char*>(bytes), size)));
    return {std::move(r.HTML), r.Found};
  }
};

// EnumWindows over a function that gives true to go on and false to stop.
void enumWindows(const std::function<bool(HWND)>& fn) {
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        const auto& f = *reinterpret_cast<const std::function<bool(HWND)>*>(param);
        try {
          return f(window) ? TRUE : FALSE;
        } catch (...) {  // nothing may unwind through the system
          return FALSE;
        }
      },
      reinterpret_cast<LPARAM>(&fn));
}

// The preferred main window among several matching ones: the one that no
// other window owns (the running instance's dialogs and pop-ups are owned).
bool PreferredMainWindow(HWND window) { return GetWindow(window, GW_OWNER) == nullptr; }

HWND mainWindowOf(DWORD pid) {
  HWND first = nullptr, chosen = nullptr;
  enumWindows([&](HWND window) {
    if (!IsWindow(window)) return true;
    DWORD owner_pid = 0;
    GetWindowThreadProcessId(window, &owner_pid);
    if (owner_pid != pid) return true;
    if (ClassName(window) != kMainWindowClass) return true;
    wchar_t title[256];
    int n = GetWindowTextW(window, title, static_cast<int>(std::size(title)));
    if (n <= 0 ||
        !std::wstring_view(title, static_cast<size_t>(n)).starts_with(kMainWindowTitlePrefix)) {
      return true;
    }
    if (first == nullptr) first = window;
    if (PreferredMainWindow(window)) {
      chosen = window;
      return false;
    }
    return true;
  });
  return chosen != nullptr ? chosen : first;
}

struct OtherInstance {
  DWORD pid;
  HWND window;
};

std::optional<OtherInstance> otherKavriProcess(DWORD self) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE || snapshot == nullptr) return std::nullopt;
  ScopeExit close([&] { CloseHandle(snapshot); });
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) continue;
    std::wstring_view exe(entry.szExeFile, wcsnlen(entry.szExeFile, std::size(entry.szExeFile)));
    if (!support::unicode::EqualFold(FromWide(exe), kProgramImage)) continue;
    if (HWND window = mainWindowOf(entry.th32ProcessID)) {
      return OtherInstance{entry.th32ProcessID, window};
    }
  }
  return std::nullopt;
}

void wakeWindow(HWND window) {
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  ShowWindow(window, SW_SHOW);
  DWORD current = GetCurrentThreadId();
  DWORD target = GetWindowThreadProcessId(window, nullptr);
  bool attached = false;
  if (target != 0 && target != current) attached = AttachThreadInput(current, target, TRUE) != 0;
  SetForegroundWindow(window);
  BringWindowToTop(window);
  SetForegroundWindow(window);
  if (attached) AttachThreadInput(current, target, FALSE);
  // Give the woken window time to come forward before this process ends.
  Sleep(150);
}

}  // namespace

Platform Current() {
  return Platform{
      .Foreground = std::make_shared<winForeground>(),
      .Paste = std::make_shared<winPaste>(&SystemSendInput),
      .Mover = std::make_shared<winMover>(),
      .HTML = std::make_shared<winHTMLReader>(),
  };
}

std::shared_ptr<PasteInput> NewPasteInput(SendInputFunc send_input) {
  return std::make_shared<winPaste>(send_input);
}

int64_t ClipboardSequence() { return static_cast<int64_t>(GetClipboardSequenceNumber()); }

bool SingleInstance() {
  std::optional<OtherInstance> other = otherKavriProcess(GetCurrentProcessId());
  if (!other) return true;
  support::Logf("kavri: another kavri process (pid={}) owns window hwnd={}; waking it", other->pid,
                reinterpret_cast<uintptr_t>(other->window));
  wakeWindow(other->window);
  return false;
}

}  // namespace kavri::platwin
