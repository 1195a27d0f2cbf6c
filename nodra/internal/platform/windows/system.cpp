// The clipboard's text as the text-field key paths read and write it: Unicode
// text only, with no column-block format yet (a read never reports one, and
// a column block is written as plain text).
#include "nodra/internal/platform/windows/system.h"

#include <windows.h>

#include <cstring>

#include "nodra/internal/platform/windows/window.h"
#include "support/utf.h"

namespace nodra::windows {

namespace {

// The clipboard, open for the current window until it goes.
class openClipboard {
 public:
  support::Status open() {
    HWND owner = nullptr;
    if (windowState* s = currentWindow.load()) owner = s->window.load();
    if (!OpenClipboard(owner))
      return support::Err(windowsCallError("open clipboard", GetLastError()));
    open_ = true;
    return support::Ok();
  }
  ~openClipboard() {
    if (open_) CloseClipboard();
  }

 private:
  bool open_ = false;
};

// A locked global block, unlocked when it goes.
class lockedBlock {
 public:
  explicit lockedBlock(HGLOBAL h) : h_(h), p_(h ? GlobalLock(h) : nullptr) {}
  ~lockedBlock() {
    if (p_) GlobalUnlock(h_);
  }
  void* get() const { return p_; }

 private:
  HGLOBAL h_;
  void* p_;
};

support::Status writeText(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return support::Err("windows: clipboard text holds a NUL character");
  }
  std::u16string wide = support::Utf8ToUtf16(text);
  size_t bytes = (wide.size() + 1) * sizeof(char16_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!block) return support::Err(windowsCallError("allocate clipboard text", GetLastError()));
  {
    lockedBlock locked(block);
    if (!locked.get()) {
      DWORD code = GetLastError();
      GlobalFree(block);
      return support::Err(windowsCallError("lock clipboard text", code));
    }
    std::memcpy(locked.get(), wide.c_str(), bytes);
  }
  openClipboard clipboard;
  if (support::Status st = clipboard.open(); !st) {
    GlobalFree(block);
    return st;
  }
  if (!EmptyClipboard()) {
    DWORD code = GetLastError();
    GlobalFree(block);
    return support::Err(windowsCallError("empty clipboard", code));
  }
  if (!SetClipboardData(CF_UNICODETEXT, block)) {
    DWORD code = GetLastError();
    GlobalFree(block);
    return support::Err(windowsCallError("set clipboard data", code));
  }
  return support::Ok();  // the clipboard owns the block now
}

}  // namespace

support::Result<std::pair<std::string, bool>> ClipboardTextWithFormat() {
  openClipboard clipboard;
  RETURN_IF_ERROR(clipboard.open());
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::pair{std::string(), false};
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (!data) return support::Err(windowsCallError("get clipboard data", GetLastError()));
  lockedBlock locked(data);
  if (!locked.get()) return support::Err(windowsCallError("lock clipboard data", GetLastError()));
  // The text ends at its NUL or at the end of the block, whichever is first.
  size_t units = GlobalSize(data) / sizeof(char16_t);
  const auto* p = static_cast<const char16_t*>(locked.get());
  size_t n = 0;
  while (n < units && p[n] != 0) ++n;
  return std::pair{support::Utf16ToUtf8(std::u16string_view(p, n)), false};
}

support::Status SetClipboardText(std::string_view text) { return writeText(text); }

support::Status SetClipboardRectangularText(std::string_view text) { return writeText(text); }

}  // namespace nodra::windows
