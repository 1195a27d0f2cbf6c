#include "nodra/internal/platform/windows/syscall.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "support/utf.h"

namespace nodra::windows {
namespace {

std::wstring systemDirectory() {
  std::wstring dir(32768, L'\0');
  UINT n = GetSystemDirectoryW(dir.data(), UINT(dir.size()));
  NODRA_CHECK(n != 0 && n < dir.size(), "windows: cannot resolve system directory");
  dir.resize(n);
  return dir;
}

BOOL CALLBACK loadOnce(PINIT_ONCE, PVOID parameter, PVOID* context) {
  auto* name = static_cast<const wchar_t*>(parameter);
  std::wstring path = systemDirectory() + L"\\" + name;
  *context = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return TRUE;
}

}  // namespace

support::Error hresultError(HRESULT hr) {
  return support::Errorf("windows: system call failed with HRESULT {:#x}", uint32_t(hr));
}

support::Status hresult(HRESULT hr) {
  if (hr < 0) return support::Err(hresultError(hr));
  return support::Ok();
}

std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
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
  InitOnceExecuteOnce(&once_, loadOnce, const_cast<wchar_t*>(name_), &module);
  if (!module) return nullptr;
  return GetProcAddress(static_cast<HMODULE>(module), procedure);
}

SystemDLL& systemDLL(const wchar_t* name) {
  static std::mutex mutex;
  static auto* libraries = new std::map<std::wstring, std::unique_ptr<SystemDLL>>();
  std::scoped_lock lock(mutex);
  auto& slot = (*libraries)[name];
  if (!slot) slot = std::make_unique<SystemDLL>(name);
  return *slot;
}

}  // namespace nodra::windows
