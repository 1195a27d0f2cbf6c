// WinVerifyTrust, CreateProcessW and GetSystemDirectoryW for the update
// package's install step.
#include "nodra/internal/platform/windows/update.h"

#include <windows.h>

#include <cstddef>
#include <string>

#include "nodra/internal/platform/windows/syscall.h"
#include "support/format.h"
#include "support/utf.h"

namespace nodra::windows {
namespace {

// The request records of WinVerifyTrust, laid out as the system reads them on
// 64-bit Windows. The data record carries the signature-settings pointer of
// current systems (88 bytes); mingw-w64's WINTRUST_DATA stops before it (80).
struct winTrustFileInfo {
  DWORD cbStruct;
  const wchar_t* pcwszFilePath;
  HANDLE hFile;
  GUID* pgKnownSubject;
};
// Four bytes of size, four of padding and three 8-byte pointers make 32.
static_assert(sizeof(winTrustFileInfo) == 32);

struct winTrustData {
  DWORD cbStruct;
  void* pPolicyCallbackData;
  void* pSIPClientData;
  DWORD dwUIChoice;
  DWORD fdwRevocationChecks;
  DWORD dwUnionChoice;
  // Stands where the system's record has a union of pointers; dwUnionChoice says which member is
  // meant, and kChoiceFile selects this one.
  winTrustFileInfo* pFile;
  DWORD dwStateAction;
  // Filled in by the verify call and read back by the close call, so both calls must get the same
  // record.
  HANDLE hWVTStateData;
  wchar_t* pwszURLReference;
  DWORD dwProvFlags;
  DWORD dwUIContext;
  void* pSignatureSettings;
};
static_assert(sizeof(winTrustData) == 88);
// The three DWORDs from offset 24 end at 36; padding to the next multiple of 8 puts the pointer at
// 40. A field added or reordered above it would make the system read the wrong memory.
static_assert(offsetof(winTrustData, pFile) == 40);
static_assert(offsetof(winTrustData, pSignatureSettings) == 80);

constexpr DWORD kUINone = 2;             // WTD_UI_NONE
constexpr DWORD kRevokeNone = 0;         // WTD_REVOKE_NONE
constexpr DWORD kChoiceFile = 1;         // WTD_CHOICE_FILE
constexpr DWORD kStateVerify = 1;        // WTD_STATEACTION_VERIFY
constexpr DWORD kStateClose = 2;         // WTD_STATEACTION_CLOSE
constexpr DWORD kNoWindow = 0x08000000;  // CREATE_NO_WINDOW

// WINTRUST_ACTION_GENERIC_VERIFY_V2, {00AAC56B-CD44-11D0-8CC2-00C04FC295EE}.
GUID genericVerifyV2() {
  return GUID{0x00AAC56B, 0xCD44, 0x11D0, {0x8C, 0xC2, 0x00, 0xC0, 0x4F, 0xC2, 0x95, 0xEE}};
}

using WinVerifyTrustFunc = LONG(WINAPI*)(HWND, GUID*, void*);
Procedure<WinVerifyTrustFunc> winVerifyTrust{L"wintrust.dll", "WinVerifyTrust"};

// Rejects an embedded NUL because the system calls stop at the first one and would act on a
// shortened path or command line. The units are copied one for one, which works because wchar_t is
// 16 bits wide on Windows.
support::Result<std::wstring> wideWithoutNul(std::string_view s) {
  if (s.find('\0') != std::string_view::npos)
    return support::Err(support::Errorf("{} holds a NUL character", support::Quote(s)));
  std::u16string u = support::Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

}  // namespace

support::Result<uint32_t> verifyFileTrust(std::string_view path) {
  ASSIGN_OR_RETURN(std::wstring file, wideWithoutNul(path));
  WinVerifyTrustFunc verify = winVerifyTrust.Find();
  if (verify == nullptr)
    return support::Err(support::Wrap(windowsCallError("find WinVerifyTrust", GetLastError()),
                                      "load wintrust.dll"));
  // data points to info and info points into file's buffer, so all three must stay alive and
  // unmoved until the close call has returned.
  winTrustFileInfo info{};
  info.cbStruct = sizeof(info);
  info.pcwszFilePath = file.c_str();
  winTrustData data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = kUINone;
  data.fdwRevocationChecks = kRevokeNone;
  data.dwUnionChoice = kChoiceFile;
  data.pFile = &info;
  data.dwStateAction = kStateVerify;
  GUID action = genericVerifyV2();
  const LONG answer = verify(nullptr, &action, &data);
  // The close runs whatever the answer was, since a rejected file leaves state to release too.
  data.dwStateAction = kStateClose;
  (void)verify(nullptr, &action, &data);
  // Success of the Result means that the check ran, not that the file passed: the system answers 0
  // for a passed file. The cast keeps the bits, so -2146762496 comes out as 0x800B0100.
  return static_cast<uint32_t>(answer);
}

support::Status startHiddenProcess(std::string_view program, std::string_view command_line) {
  ASSIGN_OR_RETURN(std::wstring app, wideWithoutNul(program));
  ASSIGN_OR_RETURN(std::wstring line, wideWithoutNul(command_line));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line: it gets its own copy.
  if (!CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, kNoWindow, nullptr,
                      nullptr, &startup, &process))
    return support::Err(windowsCallError(fmt::format("start {}", program), GetLastError()));
  // Closing the handles doesn't end the process; keeping them would leak two handles per start.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return support::Ok();
}

support::Result<std::string> systemDirectory() {
  wchar_t buf[MAX_PATH + 1];
  const UINT n = GetSystemDirectoryW(buf, MAX_PATH + 1);
  // On success n leaves out the closing NUL, so it is at most MAX_PATH here. A larger n is the
  // size the system would need; that case sets no last error, hence the 0.
  if (n == 0 || n > MAX_PATH)
    return support::Err(windowsCallError("find the system directory", n == 0 ? GetLastError() : 0));
  std::u16string_view w(reinterpret_cast<const char16_t*>(buf), n);
  while (!w.empty() && (w.back() == u'\\' || w.back() == u'/')) w.remove_suffix(1);
  return support::Utf16ToUtf8(w);
}

}  // namespace nodra::windows
