// The Windows directory backend: one overlapped ReadDirectoryChangesW kept
// outstanding on a 64 KiB buffer, and a guard that notices when the watched
// directory itself is moved, deleted or replaced (a change notification on
// its parent for directory names, then a comparison of the directory's
// identity: volume serial number and file index).
//
// The watch task waits on the stop event, the parent notification (when
// there is a guard) and the read's event. Every failure of the task becomes
// a resync mark on the watch; a read cancelled at shutdown is no failure.
// Dropped changes (a 0-byte result, or ERROR_NOTIFY_ENUM_DIR) are a resync
// too, but the watch goes on.
// On leaving, in this order: the parent notification is closed, a pending
// read is cancelled and waited for, and the task ends. close signals stop,
// joins the task and then closes the directory handle and both events.

#include <windows.h>

#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "nodra/internal/filewatch/backend.h"
#include "nodra/internal/platform/faults.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "support/utf.h"

namespace nodra::filewatch {
namespace {

constexpr DWORD kNotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                FILE_NOTIFY_CHANGE_CREATION;  // 0x5B
static_assert(kNotifyFilter == 0x5B);
constexpr size_t kBufferSize = 65536;

std::wstring wide(std::string_view s) {
  std::u16string u = support::Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

// "filewatch: <operation> <path as the caller gave it>: <system text>".
support::Error pathError(std::string_view op, std::string_view path, DWORD code) {
  return support::Errorf("filewatch: {} {}: {}", op, path, windows::systemMessage(code));
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Length of the volume part of an absolute path: "C:" or "\\server\share".
size_t volumeLength(std::wstring_view p) {
  if (p.size() >= 2 && p[1] == L':') return 2;
  if (p.size() >= 2 && isSeparator(p[0]) && isSeparator(p[1])) {
    size_t server = p.find_first_of(L"\\/", 2);
    if (server == p.npos) return p.size();
    size_t share = p.find_first_of(L"\\/", server + 1);
    return share == p.npos ? p.size() : share;
  }
  return 0;
}

// The path without separators at its end (a volume root keeps its one).
std::wstring trimmed(std::wstring p) {
  size_t keep = volumeLength(p) + 1;
  while (p.size() > keep && isSeparator(p.back())) p.pop_back();
  return p;
}

// The directory holding p (p itself for a volume root).
std::wstring parentOf(const std::wstring& p) {
  size_t vol = volumeLength(p);
  size_t cut = p.find_last_of(L"\\/");
  if (cut == p.npos || cut < vol) return p;
  if (cut == vol) return p.substr(0, vol + 1);
  return trimmed(p.substr(0, cut));
}

// The directory's identity: the same volume and both halves of the index.
bool sameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

struct rootGuard {
  HANDLE event = INVALID_HANDLE_VALUE;  // none: no guard
  std::wstring path;
  BY_HANDLE_FILE_INFORMATION info{};

  bool active() const { return event != INVALID_HANDLE_VALUE; }
  void closeEvent() {
    if (active()) FindCloseChangeNotification(std::exchange(event, INVALID_HANDLE_VALUE));
  }

  // Whether path still names the directory the watch started on.
  bool sameDirectory() const {
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION now{};
    bool same = GetFileInformationByHandle(h, &now) && sameIdentity(now, info);
    CloseHandle(h);
    return same;
  }
};

class directoryBackend final : public backend {
 public:
  directoryBackend(Watch& w, bool tree) : watch_(w), tree(tree) {}
  ~directoryBackend() override { close(); }

  support::Status open(std::string_view given, std::wstring abs);
  void close() override;

 private:
  // Starts the next read into buf; false with the system's error code in
  // GetLastError.
  bool issueRead();
  // Cancels the outstanding read and waits until the system lets go of buf.
  void cancelRead();
  void run();
  void loop();
  void closeHandles();

  Watch& watch_;
  const bool tree;
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE ioDone = nullptr;
  HANDLE stop = nullptr;
  rootGuard root;
  std::thread done;  // the task; joining it waits for its end
  std::once_flag once;
  OVERLAPPED overlapped{};
  bool pending = false;  // a read is outstanding; the task owns this once started
  alignas(8) uint8_t buf[kBufferSize];
};

bool directoryBackend::issueRead() {
  overlapped = OVERLAPPED{};
  overlapped.hEvent = ioDone;
  ResetEvent(ioDone);
  pending = ReadDirectoryChangesW(handle, buf, DWORD(sizeof(buf)), tree ? TRUE : FALSE,
                                  kNotifyFilter, nullptr, &overlapped, nullptr) != FALSE;
  return pending;
}

void directoryBackend::cancelRead() {
  if (!pending) return;
  CancelIoEx(handle, &overlapped);
  DWORD n = 0;
  GetOverlappedResult(handle, &overlapped, &n, TRUE);
  pending = false;
}

support::Status directoryBackend::open(std::string_view given, std::wstring abs) {
  handle = CreateFileW(abs.c_str(), FILE_LIST_DIRECTORY,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return support::Err(pathError("CreateFile", given, GetLastError()));
  ioDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ioDone) stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ioDone || !stop) {
    return support::Err(pathError("CreateEventW", given, GetLastError()));
  }
  if (!issueRead()) return support::Err(pathError("ReadDirectoryChangesW", given, GetLastError()));
  // Without a parent (a volume root), or when the identity or the parent's
  // notification cannot be had, the watch runs unguarded.
  std::wstring parent = parentOf(abs);
  if (parent != abs && GetFileInformationByHandle(handle, &root.info)) {
    root.path = abs;
    root.event = FindFirstChangeNotificationW(parent.c_str(), FALSE, FILE_NOTIFY_CHANGE_DIR_NAME);
  }
  try {
    done = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    return support::Err(support::Errorf("filewatch: start watch task: {}", e.what()));
  }
  return support::Ok();
}

void directoryBackend::run() {
  try {
    loop();
  } catch (...) {
    platform::ReportFault("filewatch: watch task", std::current_exception());
    try {
      watch_.postResync();
    } catch (...) {
      platform::ReportFault("filewatch: watch task", std::current_exception());
    }
  }
  root.closeEvent();
  cancelRead();
}

void directoryBackend::loop() {
  HANDLE handles[3];
  DWORD count = 0;
  handles[count++] = stop;
  if (root.active()) {
    handles[count++] = root.event;
    if (!root.sameDirectory()) {
      watch_.postResync();
      return;
    }
  }
  handles[count++] = ioDone;
  for (;;) {
    DWORD r = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    HANDLE which = r - WAIT_OBJECT_0 < count ? handles[r - WAIT_OBJECT_0] : nullptr;
    if (which == stop) return;
    if (which == ioDone) {
      pending = false;
      DWORD n = 0;
      if (!GetOverlappedResult(handle, &overlapped, &n, FALSE)) {
        const DWORD err = GetLastError();
        if (err == ERROR_OPERATION_ABORTED) return;
        // Some systems report dropped changes as this failure rather than
        // as a 0-byte result; the directory is still watched either way.
        if (err != ERROR_NOTIFY_ENUM_DIR) {
          watch_.postResync();
          return;
        }
        n = 0;
      }
      if (n == 0) {
        watch_.postResync();  // the system dropped changes
      } else {
        parseNotifications(watch_, std::span<const uint8_t>(buf, std::min<size_t>(n, sizeof(buf))));
      }
      if (!issueRead()) {
        watch_.postResync();
        return;
      }
    } else if (which != nullptr && which == root.event) {
      if (!FindNextChangeNotification(root.event) || !root.sameDirectory()) {
        watch_.postResync();
        return;
      }
    } else {
      watch_.postResync();  // the wait failed
      return;
    }
  }
}

void directoryBackend::closeHandles() {
  root.closeEvent();
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(handle, INVALID_HANDLE_VALUE));
  if (ioDone) CloseHandle(std::exchange(ioDone, nullptr));
  if (stop) CloseHandle(std::exchange(stop, nullptr));
}

void directoryBackend::close() {
  std::call_once(once, [this] {
    if (done.joinable()) {
      NODRA_CHECK(done.get_id() != std::this_thread::get_id(),
                  "filewatch: a watch cannot be closed from its own task");
      SetEvent(stop);
      done.join();
    } else {
      cancelRead();  // opening failed after the first read was issued
    }
    closeHandles();
  });
}

}  // namespace

support::Result<std::unique_ptr<backend>> openBackend(std::string_view path, Watch& w) {
  std::wstring given = wide(path.empty() ? std::string_view(".") : path);
  if (given.find(L'\0') != std::wstring::npos) {
    return support::Err(pathError("CreateFile", path, ERROR_INVALID_NAME));
  }
  DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  std::wstring abs(n, L'\0');
  if (n != 0) n = GetFullPathNameW(given.c_str(), n, abs.data(), nullptr);
  if (n == 0 || n >= abs.size()) {
    return support::Err(pathError("GetFullPathName", path, GetLastError()));
  }
  abs.resize(n);
  auto b = std::make_unique<directoryBackend>(w, w.tree());
  RETURN_IF_ERROR(b->open(path, trimmed(std::move(abs))));
  return std::unique_ptr<backend>(std::move(b));
}

}  // namespace nodra::filewatch
