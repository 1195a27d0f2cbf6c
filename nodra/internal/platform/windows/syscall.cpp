/*
 * Turns Windows failure codes into support errors, binds system procedures at run time and
 * supplies small helpers for text fields, callbacks, the start time and a blank cursor. A lookup
 * through a Procedure entry goes to systemDLL for the shared library object, then to
 * SystemDLL::Find, which loads the module on first use and asks it for the export. The library
 * table, the cursor and the compositor error are built on first call and shared by the whole
 * process.
 */
#include "nodra/internal/platform/windows/syscall.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "nodra/internal/platform/faults.h"
#include "support/utf.h"

namespace nodra::windows {
namespace {

// On success the call returns the length without the NUL; with too small a buffer it returns the
// size it needs, and on failure 0. Hence n must be nonzero and below the buffer size before the
// string is cut to it.
std::wstring systemDirectory() {
  std::wstring dir(32768, L'\0');
  UINT n = GetSystemDirectoryW(dir.data(), UINT(dir.size()));
  NODRA_CHECK(n != 0 && n < dir.size(), "windows: cannot resolve system directory");
  dir.resize(n);
  return dir;
}

// Returns TRUE even when the load fails, which completes the one-time step with a null context. A
// missing library is therefore tried once and not searched for again through the same SystemDLL.
BOOL CALLBACK loadOnce(PINIT_ONCE, PVOID parameter, PVOID* context) {
  auto* name = static_cast<const wchar_t*>(parameter);
  // The altered search path flag needs an absolute path; the loader then looks for the library's
  // own dependencies starting in that directory.
  std::wstring path = systemDirectory() + L"\\" + name;
  *context = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return TRUE;
}

}  // namespace

support::Error hresultError(HRESULT hr) {
  // The cast keeps the sign out of the text: 0x80070005 as a signed value would print as
  // -0x7ff8fffb.
  return support::Errorf("windows: system call failed with HRESULT {:#x}", uint32_t(hr));
}

support::Status hresult(HRESULT hr) {
  if (hr < 0) return support::Err(hresultError(hr));
  return support::Ok();
}

std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  // With the allocate flag the buffer argument is really the address of a pointer that the system
  // fills, hence the cast. Inserts are ignored because no arguments are passed for them.
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (n != 0 && text) {
    std::wstring_view w(text, n);
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ')) {
      w.remove_suffix(1);
    }
    message = support::Utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
  }
  // Freed only after the conversion, since the view w points into this buffer.
  if (text) LocalFree(text);
  if (message.empty()) message = fmt::format("system error {}", code);
  return message;
}

support::Error windowsCallError(std::string_view step, DWORD code) {
  if (code == 0) return support::Errorf("windows: {} failed", step);
  return support::Wrap(support::New(systemMessage(code)), fmt::format("windows: {}", step));
}

FARPROC SystemDLL::Find(const char* procedure) {
  void* module = nullptr;
  // Concurrent first callers wait here until one of them has run loadOnce; later calls just get
  // the stored module back.
  InitOnceExecuteOnce(&once_, loadOnce, const_cast<wchar_t*>(name_), &module);
  if (!module) return nullptr;
  return GetProcAddress(static_cast<HMODULE>(module), procedure);
}

SystemDLL& systemDLL(const wchar_t* name) {
  static std::mutex mutex;
  // Never deleted, so the references handed out stay valid even while static objects are destroyed
  // at exit.
  static auto* libraries = new std::map<std::wstring, std::unique_ptr<SystemDLL>>();
  std::scoped_lock lock(mutex);
  // Libraries are matched by the text of the name, but the SystemDLL keeps the pointer from the
  // first call. The lock covers this lookup only; loading happens later, in Find.
  auto& slot = (*libraries)[name];
  if (!slot) slot = std::make_unique<SystemDLL>(name);
  return *slot;
}

// ---- The window core's part ----

namespace procs {
// The constexpr constructor lets these entries be initialized at compile time, so code in other
// static initializers can already use them. Defining one loads nothing.
Procedure<TimePeriodFunc> timeBeginPeriod{L"winmm.dll", "timeBeginPeriod"};
Procedure<SystemParametersFunc> SystemParametersInfoW{L"user32.dll", "SystemParametersInfoW"};
Procedure<TimePeriodFunc> timeEndPeriod{L"winmm.dll", "timeEndPeriod"};
Procedure<DpiForWindowFunc> GetDpiForWindow{L"user32.dll", "GetDpiForWindow"};
Procedure<AdjustForDpiFunc> AdjustWindowRectExForDpi{L"user32.dll", "AdjustWindowRectExForDpi"};
Procedure<DpiAwarenessFunc> SetProcessDpiAwarenessContext{L"user32.dll",
                                                          "SetProcessDpiAwarenessContext"};
// From the system directory, never by plain name: a shcore.dll beside the
// program must not be loaded.
Procedure<DpiForMonitorFunc> GetDpiForMonitor{L"shcore.dll", "GetDpiForMonitor"};
Procedure<AppIDFunc> SetCurrentProcessExplicitAppUserModelID{
    L"shell32.dll", "SetCurrentProcessExplicitAppUserModelID"};
Procedure<PowerCreateFunc> PowerCreateRequest{L"kernel32.dll", "PowerCreateRequest"};
Procedure<PowerRequestFunc> PowerSetRequest{L"kernel32.dll", "PowerSetRequest"};
Procedure<PowerRequestFunc> PowerClearRequest{L"kernel32.dll", "PowerClearRequest"};
Procedure<CloseHandleFunc> CloseHandle{L"kernel32.dll", "CloseHandle"};
Procedure<MetricsForDpiFunc> GetSystemMetricsForDpi{L"user32.dll", "GetSystemMetricsForDpi"};
Procedure<AppBarFunc> SHAppBarMessage{L"shell32.dll", "SHAppBarMessage"};
Procedure<ExtendFrameFunc> DwmExtendFrameIntoClientArea{L"dwmapi.dll",
                                                        "DwmExtendFrameIntoClientArea"};
}  // namespace procs

void copyUTF16(std::span<wchar_t> field, std::string_view text) {
  // Without this return, size() - 1 below would wrap around for an empty field.
  if (field.empty()) return;
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  std::u16string units = support::Utf8ToUtf16(text);
  size_t k = std::min(field.size() - 1, units.size());
  // A cut after a high surrogate steps back one unit. With 3 units of room and "a" plus U+1F600, k
  // starts at 2, units[1] is 0xD83D, so k becomes 1 and the field holds "a" and the NUL.
  if (k < units.size() && k > 0 && units[k - 1] >= 0xD800 && units[k - 1] <= 0xDBFF) --k;
  for (size_t i = 0; i < k; ++i) field[i] = wchar_t(units[i]);
  field[k] = L'\0';
}

void guardFault(const char* site, std::exception_ptr failure) {
  platform::ReportFault(site ? site : "guarded callback", std::move(failure));
}

namespace {
// Made before the program's entry, with the package.
const std::chrono::steady_clock::time_point g_start = std::chrono::steady_clock::now();
}  // namespace

// Initialization order between source files is not fixed, so static initializers elsewhere must
// not rely on this value.
std::chrono::steady_clock::time_point startInstant() { return g_start; }

support::Result<HCURSOR> hiddenCursor() {
  // A failure is kept as well: later calls return the same error without a new attempt. The handle
  // is shared, so callers must not destroy it.
  static const support::Result<HCURSOR> cursor = []() -> support::Result<HCURSOR> {
    // An AND bit of 1 with an XOR bit of 0 leaves the screen pixel as it is, which makes the
    // cursor invisible.
    const BYTE and_mask[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const BYTE xor_mask[4] = {0, 0, 0, 0};
    // Clears any stale code, so that a failure which sets none is reported as plain "failed" and
    // not with an unrelated message.
    SetLastError(0);
    HCURSOR c = CreateCursor(GetModuleHandleW(nullptr), 0, 0, 1, 1, and_mask, xor_mask);
    if (!c) return support::Err(windowsCallError("create hidden cursor", GetLastError()));
    return c;
  }();
  return cursor;
}

const support::Error& errNoCompositor() {
  // Replaces the message yet keeps the platform error as the cause, so support::Is still matches
  // it.
  static const support::Error* const err = new support::Error(
      support::WrapMessage(platform::kErrTransparentDragPreviewUnsupported,
                           platform::kErrTransparentDragPreviewUnsupported.Message() +
                               ": windows has no compositor for it"));
  return *err;
}

}  // namespace nodra::windows
