#include <windows.h>

#include <string>

#include "nodra/app/autostart.h"
#include "support/utf.h"

namespace nodra::app {

support::Result<std::string> executablePath() {
  // The buffer grows until the path fits: a full buffer may hold a cut path.
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    if (n == 0) {
      return support::Err(support::Errorf("app: find executable: system error {}", GetLastError()));
    }
    if (n < buf.size()) {
      buf.resize(n);
      return support::Utf16ToUtf8(
          std::u16string_view(reinterpret_cast<const char16_t*>(buf.data()), buf.size()));
    }
    if (buf.size() >= 32768) {
      return support::Err("app: find executable: the path is longer than 32767 characters");
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace nodra::app
