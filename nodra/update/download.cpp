// The asset download: a partial file named after the digest, resumed with a
// range request, proven by length and SHA-256 before it gets its final name.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

#include "nodra/update/client.h"
#include "nodra/update/update_internal.h"
#include "support/crypto/crypto.h"
#include "support/format.h"
#include "support/http/http.h"
#include "support/unicode/unicode.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace nodra::update {
namespace http = support::http;
namespace stdfs = std::filesystem;
namespace {

constexpr size_t kChunk = 64 * 1024;

std::string ErrnoText(int err) { return std::generic_category().message(err); }

support::Error Prefixed(const support::Error& e) { return support::Wrap(e, "update"); }

}  // namespace

// Creates dir together with its missing parents. The first loop collects them from the leaf
// upwards and the second makes them in reverse: with only a present, a/b/c gives the list a/b/c,
// a/b, and a/b is made first.
support::Status MakeDirs(const stdfs::path& dir) {
  std::error_code ec;
  if (stdfs::is_directory(dir, ec)) return support::Ok();
  std::vector<stdfs::path> missing;
  for (stdfs::path p = dir; !p.empty() && !stdfs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    // The root is its own parent, so without this break the walk would not end when even the root
    // does not exist.
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
#ifdef _WIN32
    stdfs::create_directory(*it, ec);
    if (ec && !stdfs::is_directory(*it))
      return support::Err(support::Errorf("mkdir {}: {}", support::PathToUtf8(*it), ec.message()));
#else
    // EEXIST is let pass because another process may have made the folder since the walk. It also
    // comes back for a plain file of that name, which the check after the loop catches.
    if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST)
      return support::Err(support::Errorf("mkdir {}: {}", it->string(), ErrnoText(errno)));
#endif
  }
  if (!stdfs::is_directory(dir, ec))
    return support::Err(support::Errorf("mkdir {}: not a directory", support::PathToUtf8(dir)));
  return support::Ok();
}

namespace {

// Statuses that Transfer reports as kErrInterrupted, so that a caller can tell them from a final
// refusal such as 404.
bool Transient(int status) {
  return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
         status == 504;
}

}  // namespace

// ---------------------------------------------------------------------------
// Partial files

support::Result<File> File::OpenWith(std::string_view path, int flags, int mode) {
  File f;
  // Kept for the messages of Read, Truncate, Seek and Close, which have only the descriptor
  // otherwise.
  f.name_ = std::string(path);
  const stdfs::path p = support::PathFromUtf8(path);
#ifdef _WIN32
  // Windows knows only read and write here, so the owner's write bit alone decides: 0600 gives
  // both, 0 gives read only.
  const int pmode = (mode & 0200) != 0 ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  // Without _O_BINARY the runtime would translate line ends, and neither length nor digest would
  // match. _O_NOINHERIT, like O_CLOEXEC below, keeps the descriptor out of child processes.
  if (_wsopen_s(&f.fd_, p.c_str(), flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, pmode) != 0) {
    f.fd_ = -1;
    return support::Err(support::Errorf("open {}: {}", path, ErrnoText(errno)));
  }
#else
  f.fd_ = ::open(p.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  if (f.fd_ < 0) return support::Err(support::Errorf("open {}: {}", path, ErrnoText(errno)));
#endif
  return f;
}

// Opens for reading and writing without truncation, since the bytes of an earlier attempt are to
// be resumed. A new file gets 0600; DownloadFile widens that once the content is proven.
support::Result<File> File::Open(std::string_view path) {
#ifdef _WIN32
  return OpenWith(path, _O_RDWR | _O_CREAT, 0600);
#else
  return OpenWith(path, O_RDWR | O_CREAT, 0600);
#endif
}

support::Result<File> File::OpenRead(std::string_view path) {
#ifdef _WIN32
  return OpenWith(path, _O_RDONLY, 0);
#else
  // Non-blocking: a FIFO put in the file's place must not hang the open.
  return OpenWith(path, O_RDONLY | O_NONBLOCK, 0);
#endif
}

// With exclusive an existing file is an error, otherwise it is emptied. The descriptor is
// write-only, so Read fails on it.
support::Result<File> File::Create(std::string_view path, int perms, bool exclusive) {
#ifdef _WIN32
  const int flags = _O_WRONLY | _O_CREAT | (exclusive ? _O_EXCL : _O_TRUNC);
#else
  const int flags = O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
#endif
  return OpenWith(path, flags, perms);
}

// Returns 0 at the end of the file and may return fewer than n bytes before it, so callers loop
// until 0 or until they have enough. A call interrupted by a signal is repeated.
support::Result<size_t> File::Read(char* buf, size_t n) {
  for (;;) {
#ifdef _WIN32
    // _read takes an unsigned count but returns an int, so one call is capped at 1 GiB.
    const int k = _read(fd_, buf, static_cast<unsigned>(std::min<size_t>(n, 1u << 30)));
#else
    const ssize_t k = ::read(fd_, buf, n);
#endif
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return support::Err(support::Errorf("read {}: {}", name_, ErrnoText(errno)));
    return static_cast<size_t>(k);
  }
}

// Continues after short writes until all of data is taken. On an error a first part may already be
// in the file. The message has no file name; Transfer adds it.
support::Status File::Write(std::string_view data) {
  while (!data.empty()) {
#ifdef _WIN32
    const int k =
        _write(fd_, data.data(), static_cast<unsigned>(std::min<size_t>(data.size(), 1u << 30)));
#else
    const ssize_t k = ::write(fd_, data.data(), data.size());
#endif
    if (k < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so it is reported as EIO instead of looping without progress.
    if (k <= 0) return support::Err(support::New(ErrnoText(k < 0 ? errno : EIO)));
    data.remove_prefix(static_cast<size_t>(k));
  }
  return support::Ok();
}

support::Status File::Truncate() {
#ifdef _WIN32
  const int rc = _chsize_s(fd_, 0);
  // _chsize_s returns the error code itself, so rc is used and not errno.
  if (rc != 0) return support::Err(support::Errorf("truncate {}: {}", name_, ErrnoText(rc)));
#else
  if (::ftruncate(fd_, 0) != 0)
    return support::Err(support::Errorf("truncate {}: {}", name_, ErrnoText(errno)));
#endif
  // Cutting the file does not move the position. Without the seek the next write would land at the
  // old offset and leave a gap of zeros before it.
  return Seek(0);
}

support::Status File::Seek(int64_t offset) {
#ifdef _WIN32
  const bool ok = _lseeki64(fd_, offset, SEEK_SET) >= 0;
#else
  const bool ok = ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
#endif
  if (!ok) return support::Err(support::Errorf("seek {}: {}", name_, ErrnoText(errno)));
  return support::Ok();
}

support::Status File::Close() {
  if (fd_ < 0) return support::Ok();
#ifdef _WIN32
  const int rc = _close(fd_);
#else
  const int rc = ::close(fd_);
#endif
  // Cleared before rc is looked at, so a second Close does nothing even after a failed one.
  // FetchFile relies on this: it closes the file itself and its Cleanup closes again.
  fd_ = -1;
  if (rc != 0) return support::Err(support::Errorf("close {}: {}", name_, ErrnoText(errno)));
  return support::Ok();
}

// Opens the partial file and hashes what it holds, so that the digest can go on with the bytes
// Transfer appends. size must be below INT64_MAX because of size + 1; DownloadFile refuses that
// value beforehand.
support::Result<OpenedPartial> OpenPartial(std::string_view path, int64_t size) {
  const stdfs::path p = support::PathFromUtf8(path);
  std::error_code ec;
  // symlink_status does not follow a link, so a link counts as not regular and is itself removed,
  // while its target stays untouched.
  const stdfs::file_status st = stdfs::symlink_status(p, ec);
  if (!ec && stdfs::exists(st) && !stdfs::is_regular_file(st)) {
    if (!stdfs::remove(p, ec) || ec)
      return support::Err(
          support::Errorf("update: remove {}: {}", path, ec ? ec.message() : "not removed"));
  }
  ASSIGN_OR_RETURN(File file, File::Open(path), "update");
  auto digest = std::make_unique<support::crypto::Sha256Stream>();
  std::vector<char> buf(kChunk);
  int64_t have = 0;
  // One byte more than the asset is enough to tell an overlong file from a complete one without
  // reading the rest.
  const int64_t want = size + 1;
  while (have < want) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(want - have, kChunk));
    support::Result<size_t> k = file.Read(buf.data(), n);
    if (!k) return support::Err(Prefixed(k.error()));
    if (*k == 0) break;
    digest->Write(std::string_view(buf.data(), *k));
    have += static_cast<int64_t>(*k);
  }
  // Too long to be a prefix of the asset, so nothing of it is kept. With size 2 and a file holding
  // "abc", have reaches 3 and the file is emptied.
  if (have > size) {
    digest->Reset();
    RETURN_IF_ERROR(file.Truncate(), "update");
    have = 0;
  }
  // On return the file position, the offset and the digest agree: the next byte written is byte
  // number have.
  RETURN_IF_ERROR(file.Seek(have), "update");
  return OpenedPartial{std::move(file), have, std::move(digest)};
}

// Hashes at most limit bytes, or the whole file when limit is negative. The size returned is the
// count of bytes hashed, so a size equal to limit may belong to a longer file.
support::Result<FileDigest> HashFile(std::string_view path, int64_t limit) {
  ASSIGN_OR_RETURN(File file, File::OpenRead(path));
  support::crypto::Sha256Stream sha;
  std::vector<char> buf(kChunk);
  int64_t have = 0;
  while (limit < 0 || have < limit) {
    const size_t n =
        limit < 0 ? kChunk : static_cast<size_t>(std::min<int64_t>(limit - have, kChunk));
    ASSIGN_OR_RETURN(size_t k, file.Read(buf.data(), n));
    if (k == 0) break;
    sha.Write(std::string_view(buf.data(), k));
    have += static_cast<int64_t>(k);
  }
  RETURN_IF_ERROR(file.Close());
  return FileDigest{have, support::crypto::HexLower(sha.Sum())};
}

// Goes from cheap to costly: type, then length, then the hash. An error on the way counts as
// false, which makes DownloadFile fetch the file anew. The digest may be in either letter case.
bool Holds(std::string_view path, int64_t size, std::string_view digest) {
  const stdfs::path p = support::PathFromUtf8(path);
  std::error_code ec;
  const stdfs::file_status st = stdfs::symlink_status(p, ec);
  if (ec || !stdfs::is_regular_file(st)) return false;
  const uintmax_t on_disk = stdfs::file_size(p, ec);
  if (ec || on_disk != static_cast<uintmax_t>(size)) return false;
  // At most size + 1 bytes: a file that grew since is not taken.
  support::Result<FileDigest> d = HashFile(path, size + 1);
  return d && d->size == size && support::unicode::EqualFold(d->sha256, digest);
}

bool RangeFrom(std::string_view header, int64_t offset, int64_t size) {
  const std::string head = fmt::format("bytes {}-{}/", offset, size - 1);
  if (!header.starts_with(head)) return false;
  const std::string_view total = header.substr(head.size());
  return total == "*" || total == fmt::format("{}", size);
}

// Takes the last segment of the URL's path as the name inside the target folder, or a fixed name
// when that segment could leave the folder or is not allowed as a Windows file name.
std::string AssetFileName(const Asset& asset) {
  constexpr const char* kFallback = "update-archive";
  support::Result<http::URL> u = http::ParseURL(asset.URL);
  if (!u) return kFallback;
  std::string path = u->path;
  // Backslashes become separators before the last segment is cut, so a path ending in x\y.zip
  // yields y.zip on every platform.
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string name;
  if (path.empty()) {
    name = ".";
  } else if (path == "/") {
    name = "/";
  } else {
    const size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  // The length 10 is spelled out so that the NUL at the end of the list is searched for too; a
  // plain C string would stop before it.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\\:*?\"<>|\0", 10)) != std::string::npos)
    return kFallback;
  return name;
}

// ---------------------------------------------------------------------------
// The process-wide lock

KeyedLock::Held::~Held() {
  if (owner_ == nullptr) return;
  std::shared_ptr<Signal> signal;
  {
    std::scoped_lock lock(owner_->mu_);
    auto it = owner_->held_.find(key_);
    if (it != owner_->held_.end()) {
      signal = it->second;
      owner_->held_.erase(it);
      // Set under mu_, so a waiter cannot test the flag, find it false and fall asleep just after
      // the notification.
      signal->raised = true;
    }
  }
  // Notified after mu_ is released, so woken threads do not run straight into a held mutex. The
  // local shared_ptr keeps the Signal alive although its map entry is gone.
  if (signal) signal->cv.notify_all();
}

// One holder per key; others wait on that holder's Signal. A woken waiter looks the key up again,
// since another may have taken it with a new Signal, so there is no order among waiters. A thread
// that asks again for a key it holds waits for itself.
support::Result<KeyedLock::Held> KeyedLock::Lock(std::stop_token stop, std::string_view path) {
  std::string key(path);
  std::error_code ec;
  // Made absolute so that a relative and an absolute spelling of a path share a key. If that
  // fails, the path as given is the key.
  const stdfs::path absolute = stdfs::absolute(support::PathFromUtf8(path), ec);
  if (!ec) key = support::PathToUtf8(absolute);
  std::unique_lock lock(mu_);
  for (;;) {
    auto it = held_.find(key);
    if (it == held_.end()) {
      held_.emplace(key, std::make_shared<Signal>());
      return Held(this, std::move(key));
    }
    std::shared_ptr<Signal> signal = it->second;
    // False only when a stop was requested and the key is still held. A free key is handed out
    // above even if stop has already been requested.
    if (!signal->cv.wait(lock, stop, [&] { return signal->raised; }))
      return support::Err(support::WrapBoth(kErrInterrupted, kErrContextCanceled));
  }
}

// The lock lives in memory, so it orders the threads of this process, across all Client objects,
// but not other processes.
KeyedLock& ProcessKeyedLock() {
  static KeyedLock* lock = new KeyedLock();  // never destroyed: used until exit
  return *lock;
}

// ---------------------------------------------------------------------------
// Transfer

support::Status ProgressWriter::Write(std::string_view data) {
  // The file comes first: bytes that could not be written are neither hashed nor reported as
  // progress.
  RETURN_IF_ERROR(file_.Write(data));
  digest_.Write(data);
  done_ += static_cast<int64_t>(data.size());
  if (progress_) progress_(done_, total_);
  return support::Ok();
}

support::Result<Answer> RequestFrom(std::stop_token stop, const ClientConfig& config,
                                    std::string_view url, int64_t offset, http::Request req) {
  // An open range, "bytes=1000-" for offset 1000, asks for everything from that byte on. At offset
  // 0 no header is sent.
  if (offset > 0) req.headers.push_back({"Range", fmt::format("bytes={}-", offset)});
  support::Result<Answer> a = Send(stop, config.asset_http, std::string(url), std::move(req));
  if (!a) return support::Err(Prefixed(a.error()));
  if (support::Result<http::URL> u = http::ParseURL(a->url); !u || u->scheme != "https")
    return support::Err(support::WrapMessage(
        kErrNotHTTPS, fmt::format("{}: {} redirected to {}", kErrNotHTTPS.Message(), url, a->url)));
  return a;
}

// Streams the asset from offset into file and digest, both of which must already stand at offset.
// A pass of the loop is one request. Only an unsuitable answer to a resume leads to another pass,
// and that one starts at 0, where each branch returns, so there are at most two requests.
support::Result<TransferResult> Transfer(std::stop_token stop, const ClientConfig& config,
                                         std::string_view url, int64_t size, int64_t offset,
                                         File& file, const ProgressFunc& progress,
                                         support::crypto::Sha256Stream& digest) {
  using SteadyClock = std::chrono::steady_clock;
  // The download's own context: stopped by the caller's, or by the stall
  // deadline with the cause kErrStalled.
  std::stop_source child;
  // Declared after child, so it is unregistered before child is destroyed.
  std::stop_callback link(stop, [&child] { child.request_stop(); });
  bool stalled = false;
  const std::chrono::milliseconds stall = config.stall.count() > 0 ? config.stall : kDefaultStall;
  SteadyClock::time_point deadline = SteadyClock::now() + stall;
  auto alive = [&] { deadline = SteadyClock::now() + stall; };
  // Past the deadline it notes the stall before stopping child, since the error of a stopped
  // request does not tell who stopped it.
  auto poll = [&] {
    if (SteadyClock::now() < deadline) return true;
    stalled = true;
    child.request_stop();
    return false;
  };

  // Picks the cause in order: the caller's stop, then the stall, then the error itself. The first
  // two both end the request through child.
  auto interruption = [&](const support::Error& err) {
    if (stop.stop_requested()) return support::WrapBoth(kErrInterrupted, kErrContextCanceled);
    if (stalled)
      return support::WrapMessage(
          kErrInterrupted, fmt::format("{}: {}: nothing arrived for {}", kErrInterrupted.Message(),
                                       url, FormatDuration(stall)));
    return support::WrapMessage(kErrInterrupted, err,
                                fmt::format("{}: {}: {}", kErrInterrupted.Message(), url, err));
  };
  bool resumed = offset > 0;
  // Offset, digest and file go back to byte 0 together. If one stayed behind, the digest would
  // cover other bytes than the file holds.
  auto start_over = [&]() -> support::Status {
    offset = 0;
    resumed = false;
    digest.Reset();
    RETURN_IF_ERROR(file.Truncate(), "update");
    if (progress) progress(0, size);
    return support::Ok();
  };

  std::string buffer;
  buffer.reserve(kChunk);
  for (;;) {
    // What became of the answer: no usable headers, a body to store, an answer judged after the
    // request, or a local failure while starting over.
    enum class Mode { kNone, kBody, kOther, kFailed };
    Mode mode = Mode::kNone;
    support::Error failure;
    int status = 0;
    std::string status_text;
    WatchedReader reader{alive};
    std::optional<ProgressWriter> writer;
    int64_t limit = 0, taken = 0;
    bool limit_reached = false, file_failed = false;
    buffer.clear();
    auto flush = [&]() -> bool {
      if (buffer.empty()) return true;
      if (support::Status s = writer->Write(buffer); !s) {
        failure = s.error();
        file_failed = true;
        return false;
      }
      buffer.clear();
      return true;
    };

    http::Request req;
    req.on_poll = poll;
    req.on_headers = [&](const http::Response& r) {
      alive();
      status = r.status;
      status_text = r.status_text;
      const std::optional<std::string_view> range = r.HeaderValue("Content-Range");
      // A 206 is accepted only if it states exactly the range asked for; otherwise its bytes could
      // land at the wrong place. It then falls to kOther and is started over.
      if (r.status == 206 && offset > 0 && range && RangeFrom(*range, offset, size)) {
        mode = Mode::kBody;
      } else if (r.status == 200) {
        // The server ignored the range: the whole body follows.
        if (offset > 0) {
          if (support::Status s = start_over(); !s) {
            mode = Mode::kFailed;
            failure = s.error();
            return false;
          }
        }
        mode = Mode::kBody;
      } else {
        mode = Mode::kOther;
        return false;
      }
      // One byte more than is missing, so an overlong body is noticed without fetching the rest:
      // offset 1000 of 5000 gives 4001. The writer is built only here because start_over may have
      // changed offset.
      limit = size - offset + 1;
      writer.emplace(file, digest, size, offset, progress);
      return true;
    };
    req.on_body = [&](std::string_view chunk) {
      if (!chunk.empty()) reader.alive();
      if (static_cast<int64_t>(chunk.size()) >= limit - taken) {
        chunk = chunk.substr(0, static_cast<size_t>(limit - taken));
        limit_reached = true;
      }
      taken += static_cast<int64_t>(chunk.size());
      while (!chunk.empty()) {
        // Fills the buffer to exactly kChunk, so it stays within its reserved size and the file is
        // written in 64 KiB blocks.
        const size_t n = std::min(chunk.size(), kChunk - buffer.size());
        buffer.append(chunk.substr(0, n));
        chunk.remove_prefix(n);
        if (buffer.size() == kChunk && !flush()) return false;
      }
      return !limit_reached;
    };

    support::Result<Answer> answer =
        RequestFrom(child.get_token(), config, url, offset, std::move(req));
    if (mode == Mode::kFailed) return support::Err(failure);
    if (mode == Mode::kNone) {
      // No answer: the request itself failed.
      const support::Error& err = answer.error();
      if (support::Is(err, kErrNotHTTPS) || support::Is(err, http::kErrCertificate))
        return support::Err(err);
      return support::Err(interruption(err));
    }
    if (mode == Mode::kBody) {
      // Reaching the limit makes on_body stop the request, which may then report an error; that is
      // still a body received.
      const bool body_ok = answer.has_value() || limit_reached;
      // Writes the tail that is shorter than a block, even after a broken connection, so the next
      // attempt can resume from everything that arrived.
      if (!file_failed) flush();
      // Comes before the network check: a failed write ends the request too, and its own error is
      // the real cause.
      if (file_failed)
        return support::Err(support::Wrap(failure, fmt::format("update: writing {}", file.name())));
      if (!body_ok) {
        reader.failed = true;
        return support::Err(interruption(answer.error()));
      }
      // May be below size or exactly size + 1; FetchFile judges the length.
      return TransferResult{offset + taken, resumed};
    }
    // Any other answer.
    if (offset == 0 || (status != 206 && status != 416)) {
      const support::Error err = support::Errorf("update: {}: {}", url, status_text);
      if (Transient(status)) return support::Err(interruption(err));
      return support::Err(err);
    }
    RETURN_IF_ERROR(start_over());
  }
}

// One attempt: opens the partial file, fetches what is missing and proves the whole. On success
// the file stays closed under its partial name. resumed tells whether bytes of an earlier attempt
// are in the result.
support::Status FetchFile(std::stop_token stop, const ClientConfig& config, std::string_view url,
                          int64_t size, std::string_view digest, const ProgressFunc& progress,
                          std::string_view partial_path, bool& resumed) {
  resumed = false;
  ASSIGN_OR_RETURN(OpenedPartial p, OpenPartial(partial_path, size));
  resumed = p.offset > 0;
  if (progress) progress(p.offset, size);
  bool remove = false;
  // On every exit: closed, and removed when proven wrong or empty.
  struct Cleanup {
    File& file;
    std::string_view path;
    bool& remove;
    ~Cleanup() {
      (void)file.Close();
      const stdfs::path p = support::PathFromUtf8(path);
      std::error_code ec;
      // If the file is missing, file_size returns its error value, which is not 0. An empty file
      // offers nothing to resume.
      if (remove || stdfs::file_size(p, ec) == 0) stdfs::remove(p, ec);
    }
  } cleanup{p.file, partial_path, remove};

  int64_t offset = p.offset;
  // A partial file that is already complete needs no request; the digest alone decides.
  if (offset < size) {
    support::Result<TransferResult> t =
        Transfer(stop, config, url, size, offset, p.file, progress, *p.digest);
    if (!t) return support::Err(t.error());
    offset = t->offset;
    resumed = t->resumed;
  }
  if (offset == size) {
    // Closed before the comparison because a close can still report a failed write.
    RETURN_IF_ERROR(p.file.Close(), "update");
    const std::string sum = support::crypto::HexLower(p.digest->Sum());
    if (support::unicode::EqualFold(sum, digest)) return support::Ok();
    remove = true;
    return support::Err(support::WrapMessage(
        kErrChecksumMismatch, fmt::format("{}: {}", kErrChecksumMismatch.Message(), sum)));
  }
  remove = true;
  return support::Err(support::WrapMessage(
      kErrSizeMismatch,
      fmt::format("{}: got {} bytes, feed declares {}", kErrSizeMismatch.Message(), offset, size)));
}

support::Result<std::string> DownloadFile(std::stop_token stop, const ClientConfig& config,
                                          std::string_view url, int64_t size,
                                          std::string_view digest, const ProgressFunc& progress,
                                          std::string_view name, std::string_view dir) {
  // size + 1 is computed further down and would overflow.
  if (size == INT64_MAX)
    return support::Err(support::WrapMessage(
        kErrTooLarge, fmt::format("{}: file is {} bytes", kErrTooLarge.Message(), size)));
  const stdfs::path folder = support::PathFromUtf8(dir);
  RETURN_IF_ERROR(MakeDirs(folder), "update");
  // Named by digest, so bytes of an asset with another digest are not resumed. Lower case gives
  // both spellings of a digest the same file.
  const std::string partial = support::PathToUtf8(
      folder /
      support::PathFromUtf8(".nodra-update-" + support::unicode::ToLower(digest) + ".part"));
  // Held until the function returns, and taken before Holds: a second caller for the same file
  // waits here and then finds the finished one.
  ASSIGN_OR_RETURN(KeyedLock::Held held, ProcessKeyedLock().Lock(stop, partial));
  const stdfs::path final_path = folder / support::PathFromUtf8(name);
  const std::string final_name = support::PathToUtf8(final_path);
  if (Holds(final_name, size, digest)) {
    if (progress) progress(size, size);
    return final_name;
  }
  bool resumed = false;
  support::Status s = FetchFile(stop, config, url, size, digest, progress, partial, resumed);
  // Tried again only if earlier bytes were used, as these may be the wrong ones. The failed
  // attempt removed the partial file, so the second starts at 0.
  if (!s && resumed &&
      (support::Is(s.error(), kErrSizeMismatch) || support::Is(s.error(), kErrChecksumMismatch)))
    s = FetchFile(stop, config, url, size, digest, progress, partial, resumed);
  if (!s) return support::Err(s.error());
  const stdfs::path from = support::PathFromUtf8(partial);
  std::error_code ec;
  // Done before the rename, so the final name does not appear with the narrow mode.
  stdfs::permissions(from, stdfs::perms(0644), stdfs::perm_options::replace, ec);
  if (ec) return support::Err(support::Errorf("update: chmod {}: {}", partial, ec.message()));
  // Windows refuses the rename for a moment while another process has the
  // destination open (a reader, a virus scanner): try a few times.
  for (int attempt = 0;; ++attempt) {
    stdfs::rename(from, final_path, ec);
    if (!ec || attempt == 4) break;
    std::this_thread::yield();
  }
  if (ec)
    return support::Err(
        support::Errorf("update: rename {} {}: {}", partial, final_name, ec.message()));
  if (progress) progress(size, size);
  return final_name;
}

support::Result<std::string> Client::Download(std::stop_token stop, std::string_view dir,
                                              ProgressFunc progress, const Asset& asset) const {
  if (support::Status s = asset.Validate(); !s)
    return support::Err(support::WrapBoth(kErrInvalidFeed, s.error()));
  // The limit itself is allowed: 5000 bytes pass a limit of 5000 and fail one of 4999.
  if (asset.Size > config_->max_asset)
    return support::Err(support::WrapMessage(
        kErrTooLarge, fmt::format("{}: archive is {} bytes, limit is {}", kErrTooLarge.Message(),
                                  asset.Size, config_->max_asset)));
  return DownloadFile(stop, *config_, asset.URL, asset.Size, asset.SHA256, progress,
                      AssetFileName(asset), dir);
}

}  // namespace nodra::update
