// Attachment files: each distinct image is stored once, named by the stable
// hash of its bytes, and written through a temporary file and a rename so that
// no reader ever sees a partial file under the final name.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "internal/stablehash/stablehash.h"
#include "internal/store/internal.h"
#include "internal/store/store.h"
#include "support/base64/base64.h"
#include "support/unicode/unicode.h"

#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kavri::store {

using support::Err;
using support::Result;
using support::Status;

namespace fs = std::filesystem;

namespace {

// Numbers the writes of this process, so two writes of the same bytes at the
// same moment never share a temporary file.
std::atomic<uint64_t> temp_counter{0};

int ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

// Creates or truncates the file and writes all of data.
Status WriteFile(const fs::path& path, std::string_view data, unsigned mode) {
  const std::string name = detail::PathToUtf8(path);
#ifdef _WIN32
  (void)mode;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Err(support::Errorf("open {}: cannot create file", name));
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) return Err(support::Errorf("write {}: write failed", name));
#else
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) {
    return Err(support::Errorf("open {}: {}", name, std::generic_category().message(errno)));
  }
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Err(support::Errorf("write {}: {}", name, std::generic_category().message(err)));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    return Err(support::Errorf("close {}: {}", name, std::generic_category().message(errno)));
  }
#endif
  return support::Ok();
}

// Whether a file (not a directory) of that size is at the path.
bool HasSize(const fs::path& path, size_t size) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st) || fs::is_directory(st)) return false;
  const auto n = fs::file_size(path, ec);
  return !ec && n == size;
}

std::optional<std::string> ReadWholeFile(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st) || fs::is_directory(st)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data;
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    data.append(buf, static_cast<size_t>(in.gcount()));
    if (in.eof()) break;
  }
  if (in.bad()) return std::nullopt;
  return data;
}

}  // namespace

std::string ImageExtensionFromMagic(std::string_view data) {
  if (data.size() >= 4 && data.substr(0, 4) == "GIF8") return "gif";
  if (data.size() >= 8 && data.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
    return "png";
  }
  if (data.size() >= 3 && data.substr(0, 3) == "\xff\xd8\xff") return "jpg";
  if (data.size() >= 12 && data.substr(0, 4) == "RIFF" && data.substr(8, 4) == "WEBP") {
    return "webp";
  }
  if (data.size() >= 2 && data.substr(0, 2) == "BM") return "bmp";
  return "";
}

Result<std::string> WriteAttachment(std::string_view dir, std::string_view data,
                                    std::string_view ext) {
  const fs::path dir_path = detail::PathFromUtf8(dir);
  if (auto s = detail::MkdirAll(dir_path.empty() ? fs::path(".") : dir_path, 0755); !s) {
    return Err(support::Wrap(s.error(), "attachments: mkdir"));
  }
  // The name comes from the hash and the caller's extension only.
  const std::string name = fmt::format("img_{:x}.{}", stablehash::Bytes(data), ext);
  const fs::path final_path = (dir_path / detail::PathFromUtf8(name)).lexically_normal();

  if (HasSize(final_path, data.size())) return detail::PathToUtf8(final_path);

  const uint64_t seq = temp_counter.fetch_add(1, std::memory_order_relaxed) + 1;
  const fs::path temp_path =
      (dir_path / detail::PathFromUtf8(fmt::format(".{}.{}.{}.tmp", name, ProcessId(), seq)))
          .lexically_normal();
  if (auto s = WriteFile(temp_path, data, 0644); !s) {
    return Err(support::Wrap(s.error(), "attachments: write temp"));
  }
  // Windows refuses to replace a file that another writer of the same bytes
  // is replacing at that moment. Its file, of the same name and size, is as
  // good as ours; otherwise try again a few times.
  std::error_code ec;
  for (int attempt = 0;; ++attempt) {
    fs::rename(temp_path, final_path, ec);
    if (!ec) return detail::PathToUtf8(final_path);
    if (HasSize(final_path, data.size()) || attempt == 4) break;
    std::this_thread::yield();
  }
  std::error_code ignored;
  fs::remove(temp_path, ignored);
  if (HasSize(final_path, data.size())) return detail::PathToUtf8(final_path);
  return Err(support::Wrap(support::Errorf("rename {} {}: {}", detail::PathToUtf8(temp_path),
                                           detail::PathToUtf8(final_path), ec.message()),
                           "attachments: rename"));
}

std::optional<int64_t> ImageHashOf(std::string_view content) {
  const std::string_view trimmed = support::unicode::TrimSpace(content);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.starts_with("data:")) {
    const size_t comma = trimmed.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string payload;
    payload.reserve(trimmed.size() - comma);
    for (char c : trimmed.substr(comma + 1)) {
      if (c != '\r' && c != '\n') payload.push_back(c);
    }
    if (payload.empty()) return std::nullopt;
    auto decoded = support::base64::Decode(payload, support::base64::kStdEncoding);
    if (!decoded) return std::nullopt;
    return static_cast<int64_t>(stablehash::Bytes(*decoded));
  }
  auto data = ReadWholeFile(detail::PathFromUtf8(trimmed));
  if (!data) return std::nullopt;
  return static_cast<int64_t>(stablehash::Bytes(*data));
}

Status ClearSessionRoot(std::string_view data_dir) {
  const fs::path root = detail::PathFromUtf8(data_dir) / "session";
  std::error_code ec;
  fs::remove_all(root, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return Err(
        support::Wrap(support::Errorf("unlinkat {}: {}", detail::PathToUtf8(root), ec.message()),
                      "attachments: clear session"));
  }
  return detail::MkdirAll(root, 0755);
}

}  // namespace kavri::store
