// The Run key of the registry, through advapi32. Every path closes the key.

#include <windows.h>

#include <string>
#include <utility>

#include "nodra/internal/autostart/registry.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "support/utf.h"

namespace nodra::autostart {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// wchar_t is 16 bits wide on Windows, so each UTF-16 unit is copied into one wchar_t and surrogate
// pairs stay intact.
std::wstring wide(std::string_view s) {
  std::u16string u = support::Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

// The system's text for a registry result, under "autostart: <step>".
support::Error registryError(std::string_view step, LSTATUS code) {
  return support::Wrap(support::New(windows::systemMessage(DWORD(code))),
                       fmt::format("autostart: {}", step));
}

// The Run key opened (created when missing) with `access`; closed when it goes.
class RunKey {
 public:
  // A constructor cannot return the result, so it is kept in status_; callers check Opened before
  // they use get.
  explicit RunKey(REGSAM access) {
    status_ = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              access, nullptr, &key_, nullptr);
  }
  ~RunKey() {
    if (status_ == ERROR_SUCCESS) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  RunKey(const RunKey&) = delete;
  RunKey& operator=(const RunKey&) = delete;

  support::Status Opened() const {
    if (status_ != ERROR_SUCCESS) return support::Err(registryError("open Run key", status_));
    return support::Ok();
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
  LSTATUS status_ = ERROR_SUCCESS;
};

}  // namespace

support::Status writeRunValue(const std::string& id, std::string_view command) {
  RunKey key(KEY_SET_VALUE);
  RETURN_IF_ERROR(key.Opened());
  std::wstring data = wide(command);
  // RegSetValueExW takes the length in bytes, not characters: a command of 3 units gives (3 + 1) *
  // 2 = 8.
  DWORD bytes = DWORD((data.size() + 1) * sizeof(wchar_t));  // with the terminator
  LSTATUS rc = RegSetValueExW(key.get(), wide(id).c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(data.c_str()), bytes);
  if (rc != ERROR_SUCCESS) return support::Err(registryError("write value", rc));
  return support::Ok();
}

support::Status deleteRunValue(const std::string& id) {
  RunKey key(KEY_SET_VALUE);
  RETURN_IF_ERROR(key.Opened());
  LSTATUS rc = RegDeleteValueW(key.get(), wide(id).c_str());
  // The key was opened above, so ERROR_FILE_NOT_FOUND here means the value is absent, which is
  // already the state asked for.
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
    return support::Err(registryError("delete value", rc));
  }
  return support::Ok();
}

support::Result<bool> runValueExists(const std::string& id) {
  // RunKey creates a missing key here too, so even a query can create it, and "not found" below
  // can only refer to the value.
  RunKey key(KEY_QUERY_VALUE);
  RETURN_IF_ERROR(key.Opened());
  DWORD type = 0;
  DWORD size = 0;
  // With a null data pointer the call reports just type and size, so a value of any length is
  // found without a buffer.
  LSTATUS rc = RegQueryValueExW(key.get(), wide(id).c_str(), nullptr, &type, nullptr, &size);
  if (rc == ERROR_FILE_NOT_FOUND) return false;
  if (rc != ERROR_SUCCESS) return support::Err(registryError("query value", rc));
  return true;
}

}  // namespace nodra::autostart
