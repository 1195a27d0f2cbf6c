#include "support/fs/fs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include "support/utf.h"
#include "support/utf_path.h"

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <share.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace support::fs {

namespace stdfs = std::filesystem;

namespace {

std::string ErrnoText(int err) { return std::generic_category().message(err); }

#ifdef _WIN32
using FileStat = struct _stat64;
int OpenForRead(const stdfs::path& p) {
  int fd = -1;
  if (_wsopen_s(&fd, p.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0) != 0) return -1;
  return fd;
}
int OpenForWrite(const stdfs::path& p) {
  int fd = -1;
  if (_wsopen_s(&fd, p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) {
    return -1;
  }
  return fd;
}
int StatFd(int fd, FileStat* st) { return _fstat64(fd, st); }
bool IsRegular(const FileStat& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
long long ReadFd(int fd, char* buf, size_t n) {
  return _read(fd, buf, static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n));
}
long long WriteFd(int fd, const char* buf, size_t n) {
  return _write(fd, buf, static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n));
}
int SyncFd(int fd) { return _commit(fd); }
int CloseFd(int fd) { return _close(fd); }
int ProcessId() { return _getpid(); }
#else
using FileStat = struct stat;
int OpenForRead(const stdfs::path& p) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the type check
  // below refuses it before any read.
  return ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}
int OpenForWrite(const stdfs::path& p) {
  return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}
int StatFd(int fd, FileStat* st) { return ::fstat(fd, st); }
bool IsRegular(const FileStat& st) { return S_ISREG(st.st_mode); }
long long ReadFd(int fd, char* buf, size_t n) { return ::read(fd, buf, n); }
long long WriteFd(int fd, const char* buf, size_t n) { return ::write(fd, buf, n); }
int SyncFd(int fd) { return ::fsync(fd); }
int CloseFd(int fd) { return ::close(fd); }
int ProcessId() { return static_cast<int>(::getpid()); }
#endif

Error NotRegular(std::string_view path) {
  return WrapMessage(kErrNotRegularFile, fmt::format("read {}: not a regular file", path));
}

Error TooLarge(std::string_view path, uint64_t size, uint64_t max_bytes) {
  return WrapMessage(kErrFileTooLarge, fmt::format("read {}: file too large: {} bytes, limit {}",
                                                   path, size, max_bytes));
}

// Writes all parts to a new file; the file is closed on return.
Status WriteAll(int fd, std::string_view name, std::span<const std::string_view> parts) {
  int err = 0;
  for (std::string_view part : parts) {
    const char* at = part.data();
    size_t left = part.size();
    while (left > 0 && err == 0) {
      const long long k = WriteFd(fd, at, left);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        err = k < 0 ? errno : EIO;
        break;
      }
      at += k;
      left -= static_cast<size_t>(k);
    }
  }
  if (err == 0 && SyncFd(fd) != 0) err = errno;
#ifndef _WIN32
  // Exactly 0644 whatever the umask: these files are meant to be read by the
  // user's other tools.
  if (err == 0) (void)::fchmod(fd, 0644);
#endif
  if (CloseFd(fd) != 0 && err == 0) err = errno;
  if (err != 0) return Err(Errorf("write {}: {}", name, ErrnoText(err)));
  return Ok();
}

// An open regular file, or the error that refused it.
struct regularFile {
  int fd = -1;
  uint64_t size = 0;
  ~regularFile() {
    if (fd >= 0) CloseFd(fd);
  }
};

Status OpenRegular(std::string_view path, regularFile& out) {
  const stdfs::path p = PathFromUtf8(path);
  // Look before opening: on Windows opening a device name ("CON", "\\.\pipe\x")
  // is itself an action.
  std::error_code ec;
  const stdfs::file_status before = stdfs::status(p, ec);
  if (!ec && stdfs::exists(before) && !stdfs::is_regular_file(before)) return Err(NotRegular(path));

  out.fd = OpenForRead(p);
  if (out.fd < 0) return Err(Errorf("open {}: {}", path, ErrnoText(errno)));
  FileStat st{};
  if (StatFd(out.fd, &st) != 0) return Err(Errorf("read {}: {}", path, ErrnoText(errno)));
  if (!IsRegular(st)) return Err(NotRegular(path));
  out.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
#ifndef _WIN32
  // Regular files never block; plain reads from here on.
  const int flags = ::fcntl(out.fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(out.fd, F_SETFL, flags & ~O_NONBLOCK);
#endif
  return Ok();
}

}  // namespace

Result<std::string> ReadRegularFile(std::string_view path, uint64_t max_bytes) {
  regularFile file;
  RETURN_IF_ERROR(OpenRegular(path, file));
  const int fd = file.fd;
  const uint64_t size = file.size;
  if (size > max_bytes) return Err(TooLarge(path, size, max_bytes));

  std::string data;
  data.resize(static_cast<size_t>(size));
  size_t have = 0;
  // Read until the end even past the size seen, so a file that grew meanwhile
  // is still refused above the limit rather than cut short.
  for (;;) {
    if (have == data.size()) {
      if (have > max_bytes) return Err(TooLarge(path, have, max_bytes));
      data.resize(have + std::min<uint64_t>(64 * 1024, max_bytes - have + 1));
    }
    const long long k = ReadFd(fd, data.data() + have, data.size() - have);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return Err(Errorf("read {}: {}", path, ErrnoText(errno)));
    if (k == 0) break;
    have += static_cast<size_t>(k);
  }
  if (have > max_bytes) return Err(TooLarge(path, have, max_bytes));
  data.resize(have);
  return data;
}

Result<std::string> ReadRegularFilePrefix(std::string_view path, uint64_t max_bytes) {
  regularFile file;
  RETURN_IF_ERROR(OpenRegular(path, file));
  // The size seen is only a hint: a file that shrank or grew meanwhile is
  // read up to its end or to max_bytes, whichever comes first.
  std::string data;
  data.resize(static_cast<size_t>(std::min(file.size, max_bytes)));
  size_t have = 0;
  for (;;) {
    if (have == data.size()) {
      if (have >= max_bytes) break;
      data.resize(have + static_cast<size_t>(std::min<uint64_t>(64 * 1024, max_bytes - have)));
    }
    const long long k = ReadFd(file.fd, data.data() + have, data.size() - have);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return Err(Errorf("read {}: {}", path, ErrnoText(errno)));
    if (k == 0) break;
    have += static_cast<size_t>(k);
  }
  data.resize(have);
  return data;
}

Status WriteFileAtomic(std::string_view path, std::span<const std::string_view> parts) {
  static std::atomic<uint64_t> counter{0};
  const stdfs::path dest = PathFromUtf8(path);
  stdfs::path temp = dest;
  temp += PathFromUtf8(fmt::format(".{}.{}.tmp", ProcessId(), counter.fetch_add(1) + 1));
  const std::string temp_name = PathToUtf8(temp);

  const int fd = OpenForWrite(temp);
  if (fd < 0) return Err(Errorf("write {}: {}", temp_name, ErrnoText(errno)));
  std::error_code ec;
  if (Status s = WriteAll(fd, temp_name, parts); !s) {
    stdfs::remove(temp, ec);
    return s;
  }
  // Windows refuses the rename for a moment while another process has the
  // destination open (a reader, a virus scanner): try a few times.
  for (int attempt = 0;; ++attempt) {
    stdfs::rename(temp, dest, ec);
    if (!ec || attempt == 4) break;
    std::this_thread::yield();
  }
  if (ec) {
    std::error_code ignored;
    stdfs::remove(temp, ignored);
    return Err(Errorf("rename {} {}: {}", temp_name, path, ec.message()));
  }
  return Ok();
}

Status WriteFileAtomic(std::string_view path, std::string_view bytes) {
  const std::string_view parts[] = {bytes};
  return WriteFileAtomic(path, parts);
}

Result<std::string> MakeTempDir(std::string_view prefix) {
  std::error_code ec;
  const stdfs::path root = stdfs::temp_directory_path(ec);
  const std::string pattern = PathToUtf8(root / PathFromUtf8(std::string(prefix) + "*"));
  if (ec) return Err(Errorf("mkdtemp {}: {}", pattern, ec.message()));
  static std::atomic<uint64_t> counter{0};
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const uint64_t ending = (uint64_t{rd()} << 32 | rd()) ^ counter.fetch_add(1);
    const stdfs::path dir = root / PathFromUtf8(fmt::format("{}{:016x}", prefix, ending));
#ifdef _WIN32
    if (_wmkdir(dir.c_str()) == 0) return PathToUtf8(dir);
#else
    if (::mkdir(dir.c_str(), 0700) == 0) return PathToUtf8(dir);
#endif
    if (errno != EEXIST) return Err(Errorf("mkdtemp {}: {}", pattern, ErrnoText(errno)));
  }
  return Err(Errorf("mkdtemp {}: {}", pattern, ErrnoText(EEXIST)));
}

}  // namespace support::fs
