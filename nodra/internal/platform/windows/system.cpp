// The clipboard's common steps (the lock, the registered formats, the owner,
// opening with retries, global blocks, the careful sources' markers) and its
// text and file-list readers and writers.
#include "nodra/internal/platform/windows/system.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "nodra/internal/platform/clipboard_files.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "nodra/internal/platform/windows/window.h"
#include "support/utf.h"

namespace nodra::windows {

namespace {

constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;  // 0x42
constexpr SIZE_T kMaxTextBytes = SIZE_T{64} << 20;
constexpr SIZE_T kMaxFileListBytes = SIZE_T{16} << 20;

// A registered format, registered on first use; 0 when that failed.
UINT registerOnce(const wchar_t* name, std::atomic<UINT>& id, std::once_flag& once) {
  std::call_once(once, [&] { id.store(RegisterClipboardFormatW(name)); });
  return id.load();
}

std::atomic<std::shared_ptr<const std::function<void(int)>>> open_failure_hook;

thread_local bool last_read_not_for_history = false;

// Locks a global block for reading or filling; unlocked when this goes.
class lockedBlock {
 public:
  explicit lockedBlock(HGLOBAL h) : h_(h), p_(GlobalLock(h)) {}
  lockedBlock(const lockedBlock&) = delete;
  lockedBlock& operator=(const lockedBlock&) = delete;
  ~lockedBlock() {
    if (p_) GlobalUnlock(h_);
  }
  void* get() const { return p_; }

 private:
  HGLOBAL h_;
  void* p_;
};

// UTF-16 units to UTF-8 in one allocation: a pass to size, a pass to fill.
// An unpaired surrogate becomes U+FFFD.
std::string utf8Of(const char16_t* units, size_t n) {
  auto walk = [&](auto&& emit) {
    for (size_t i = 0; i < n; ++i) {
      char32_t c = units[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
          units[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
      emit(c);
    }
  };
  size_t bytes = 0;
  walk([&](char32_t c) { bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; });
  std::string out(bytes, '\0');
  char* p = out.data();
  walk([&](char32_t c) {
    if (c < 0x80) {
      *p++ = char(c);
    } else if (c < 0x800) {
      *p++ = char(0xC0 | (c >> 6));
      *p++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *p++ = char(0xE0 | (c >> 12));
      *p++ = char(0x80 | ((c >> 6) & 0x3F));
      *p++ = char(0x80 | (c & 0x3F));
    } else {
      *p++ = char(0xF0 | (c >> 18));
      *p++ = char(0x80 | ((c >> 12) & 0x3F));
      *p++ = char(0x80 | ((c >> 6) & 0x3F));
      *p++ = char(0x80 | (c & 0x3F));
    }
  });
  return out;
}

// Whether the format holds a block of at least four bytes whose first 32-bit
// value is 0.
bool valueZero(UINT format) {
  if (format == 0 || !IsClipboardFormatAvailable(format)) return false;
  HANDLE h = GetClipboardData(format);
  if (!h || GlobalSize(h) < 4) return false;
  lockedBlock lock(h);
  if (!lock.get()) return false;
  uint32_t v;
  std::memcpy(&v, lock.get(), 4);
  return v == 0;
}

// The last element of a Windows or slash path ("C:\a\b.txt" -> "b.txt"),
// trailing separators ignored.
std::string_view baseName(std::string_view path) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  while (path.size() > 1 && sep(path.back())) path.remove_suffix(1);
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::mutex& clipboardMutex() {
  static std::mutex mu;
  return mu;
}

#define NODRA_REGISTERED_FORMAT(fn, name)        \
  UINT fn() {                                    \
    static std::atomic<UINT> id{0};              \
    static std::once_flag once;                  \
    return registerOnce(name, id, once);         \
  }
NODRA_REGISTERED_FORMAT(registeredPNGFormat, L"PNG")
NODRA_REGISTERED_FORMAT(registeredHTMLFormat, L"HTML Format")
NODRA_REGISTERED_FORMAT(registeredDropEffectFormat, L"Preferred DropEffect")
NODRA_REGISTERED_FORMAT(registeredExcludeFormat, L"ExcludeClipboardContentFromMonitorProcessing")
NODRA_REGISTERED_FORMAT(registeredHistoryFormat, L"CanIncludeInClipboardHistory")
NODRA_REGISTERED_FORMAT(registeredCloudFormat, L"CanUploadToCloudClipboard")
#undef NODRA_REGISTERED_FORMAT

HWND activeOwnerWindow() {
  windowState* s = currentWindow.load();
  if (!s) return nullptr;
  HWND h = s->window.load();
  return h && IsWindow(h) ? h : nullptr;
}

void setOpenFailureHook(std::function<void(int)> hook) {
  open_failure_hook.store(hook ? std::make_shared<const std::function<void(int)>>(std::move(hook))
                               : nullptr);
}

support::Result<openClipboard> openClipboard::open(HWND owner, int attempts) {
  DWORD code = 0;
  for (int i = 1; i <= attempts; ++i) {
    if (OpenClipboard(owner)) {
      openClipboard c;
      c.open_ = true;
      return c;
    }
    code = GetLastError();
    if (auto hook = open_failure_hook.load()) (*hook)(i);
    // Every failure, the last included, is followed by the pause.
    if (attempts > 1) Sleep(10);
  }
  return support::Err(windowsCallError("open clipboard", code));
}

support::Result<openClipboard> openClipboardForWrite(HWND owner) {
  return openClipboard::open(owner, kClipboardOpenAttempts);
}

support::Result<globalBlock> filledBlock(std::span<const uint8_t> bytes, std::string_view alloc,
                                         std::string_view lock) {
  globalBlock block(GlobalAlloc(kBlockFlags, bytes.size()));
  if (!block.get()) return support::Err(windowsCallError(alloc, GetLastError()));
  lockedBlock locked(block.get());
  if (!locked.get()) return support::Err(windowsCallError(lock, GetLastError()));
  if (!bytes.empty()) std::memcpy(locked.get(), bytes.data(), bytes.size());
  return block;
}

support::Status setClipboardBlock(UINT format, std::span<const uint8_t> bytes) {
  ASSIGN_OR_RETURN(globalBlock block,
                   filledBlock(bytes, "allocate clipboard data", "lock clipboard data"));
  if (!SetClipboardData(format, block.get())) {
    return support::Err(windowsCallError("write clipboard data", GetLastError()));
  }
  block.release();
  return support::Ok();
}

support::Result<std::vector<uint8_t>> utf16Block(std::string_view text, std::string_view what) {
  if (text.find('\0') != std::string_view::npos) {
    return support::Err(
        support::Wrap(support::New("invalid argument"), std::string("windows: ") + std::string(what)));
  }
  std::u16string wide = support::Utf8ToUtf16(text);
  std::vector<uint8_t> bytes((wide.size() + 1) * 2, 0);
  for (size_t i = 0; i < wide.size(); ++i) {
    bytes[2 * i] = uint8_t(wide[i]);
    bytes[2 * i + 1] = uint8_t(wide[i] >> 8);
  }
  return bytes;
}

bool notForHistoryOpen() {
  UINT exclude = registeredExcludeFormat();
  if (exclude != 0 && IsClipboardFormatAvailable(exclude)) return true;
  return valueZero(registeredHistoryFormat()) || valueZero(registeredCloudFormat());
}

void setLastReadNotForHistory(bool marked) { last_read_not_for_history = marked; }
bool lastClipboardReadNotForHistory() { return last_read_not_for_history; }

// ---- Text ----

support::Result<std::string> clipboardTextOpen() {
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  if (!h) return support::Err(windowsCallError("read clipboard", GetLastError()));
  SIZE_T size = GlobalSize(h);
  if (size == 0 || size % 2 != 0 || size > kMaxTextBytes) {
    return support::Err(support::Errorf("windows: invalid clipboard text size {}", size));
  }
  lockedBlock lock(h);
  if (!lock.get()) return support::Err(windowsCallError("lock clipboard text", GetLastError()));
  const auto* units = static_cast<const char16_t*>(lock.get());
  size_t n = size / 2;
  size_t end = 0;
  while (end < n && units[end] != 0) ++end;
  return utf8Of(units, end);
}

support::Result<std::string> ClipboardText() {
  setLastReadNotForHistory(false);
  std::scoped_lock lock(clipboardMutex());
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::string();
  ASSIGN_OR_RETURN(openClipboard open, openClipboard::open(nullptr, kClipboardOpenAttempts));
  setLastReadNotForHistory(notForHistoryOpen());
  return clipboardTextOpen();
}

support::Status setClipboardText(std::string_view text, bool column) {
  ASSIGN_OR_RETURN(std::vector<uint8_t> units, utf16Block(text, "encode clipboard text"));
  std::scoped_lock lock(clipboardMutex());
  columnFormats formats;
  globalBlock column_marker, borland_marker;
  if (column) {
    ASSIGN_OR_RETURN(formats, rectangularClipboardFormats());
    ASSIGN_OR_RETURN(column_marker, allocateColumnClipboardMarker(0));
    ASSIGN_OR_RETURN(borland_marker, allocateColumnClipboardMarker(2));
  }
  ASSIGN_OR_RETURN(globalBlock block,
                   filledBlock(units, "allocate clipboard text", "lock clipboard text"));
  ASSIGN_OR_RETURN(openClipboard open, openClipboard::open(activeOwnerWindow(), 1));
  if (!EmptyClipboard()) return support::Err(windowsCallError("empty clipboard", GetLastError()));
  if (!SetClipboardData(CF_UNICODETEXT, block.get())) {
    return support::Err(windowsCallError("write clipboard", GetLastError()));
  }
  block.release();
  if (column) {
    if (!SetClipboardData(formats.column, column_marker.get())) {
      return support::Err(windowsCallError("write column clipboard marker", GetLastError()));
    }
    column_marker.release();
    if (!SetClipboardData(formats.borland, borland_marker.get())) {
      return support::Err(windowsCallError("write Borland clipboard marker", GetLastError()));
    }
    borland_marker.release();
  }
  return support::Ok();
}

support::Status SetClipboardText(std::string_view text) { return setClipboardText(text, false); }

// ---- Files ----

support::Result<std::vector<std::string>> ClipboardFiles() {
  setLastReadNotForHistory(false);
  std::scoped_lock lock(clipboardMutex());
  if (!IsClipboardFormatAvailable(CF_HDROP)) return support::Err(platform::kErrNoClipboardFiles);
  ASSIGN_OR_RETURN(openClipboard open, openClipboard::open(nullptr, kClipboardOpenAttempts));
  setLastReadNotForHistory(notForHistoryOpen());
  HANDLE h = GetClipboardData(CF_HDROP);
  if (!h) return support::Err(windowsCallError("read clipboard files", GetLastError()));
  SIZE_T size = GlobalSize(h);
  if (size == 0 || size > kMaxFileListBytes) {
    return support::Err(support::Errorf("windows: invalid clipboard file list size {}", size));
  }
  lockedBlock block(h);
  if (!block.get()) return support::Err(windowsCallError("lock clipboard files", GetLastError()));
  std::vector<std::string> files =
      platform::FilesFromDropFiles({static_cast<const uint8_t*>(block.get()), size});
  if (files.empty()) return support::Err(platform::kErrNoClipboardFiles);
  return files;
}

support::Status SetClipboardFiles(std::span<const std::string> paths) {
  std::vector<uint8_t> drop = platform::DropFilesBytes(paths);
  std::string names;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) names += "\r\n";
    names += baseName(paths[i]);
  }
  ASSIGN_OR_RETURN(std::vector<uint8_t> name_units, utf16Block(names, "encode clipboard file names"));
  std::scoped_lock lock(clipboardMutex());
  ASSIGN_OR_RETURN(openClipboard open, openClipboard::open(activeOwnerWindow(), 1));
  if (!EmptyClipboard()) return support::Err(windowsCallError("empty clipboard", GetLastError()));
  RETURN_IF_ERROR(setClipboardBlock(CF_HDROP, drop));
  // The side formats are best effort.
  (void)setClipboardBlock(CF_UNICODETEXT, name_units);
  if (UINT effect = registeredDropEffectFormat()) {
    const uint8_t copy[4] = {1, 0, 0, 0};
    (void)setClipboardBlock(effect, copy);
  }
  return support::Ok();
}

}  // namespace nodra::windows
