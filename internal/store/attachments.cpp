// Attachment files: each distinct image is stored once, named by the stable
// hash of its bytes, and written through a temporary file and a rename so that
// no reader ever sees a partial file under the final name.
#include <filesystem>
#include <string>
#include <system_error>

#include "internal/stablehash/stablehash.h"
#include "internal/store/internal.h"
#include "internal/store/store.h"
#include "support/base64/base64.h"
#include "support/fs/fs.h"
#include "support/unicode/unicode.h"


namespace kavri::store {

using support::Err;
using support::Result;
using support::Status;

namespace fs = std::filesystem;

namespace {

// Whether a file (not a directory) of that size is at the path.
bool HasSize(const fs::path& path, size_t size) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st) || fs::is_directory(st)) return false;
  const auto n = fs::file_size(path, ec);
  return !ec && n == size;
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

  // Windows refuses to replace a file that another writer of the same bytes
  // is replacing at that moment. Its file, of the same name and size, is as
  // good as ours.
  const std::string final_name = detail::PathToUtf8(final_path);
  if (auto s = support::fs::WriteFileAtomic(final_name, data); !s) {
    if (HasSize(final_path, data.size())) return final_name;
    const bool renaming = s.error().Message().starts_with("rename ");
    return Err(support::Wrap(s.error(), renaming ? "attachments: rename" : "attachments: write temp"));
  }
  return final_name;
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
  auto data = support::fs::ReadRegularFile(trimmed, kMaxImageHashBytes);
  if (!data) return std::nullopt;
  return static_cast<int64_t>(stablehash::Bytes(*data));
}

Status ClearSessionRoot(std::string_view data_dir) {
  const fs::path root = detail::PathFromUtf8(data_dir) / "session";
  std::error_code ec;
  // The usual start finds the folder of the last run already empty: it is
  // kept as it is (removing and making it again costs two journal writes).
  if (fs::is_directory(fs::symlink_status(root, ec)) && fs::is_empty(root, ec) && !ec) {
    return support::Ok();
  }
  ec.clear();
  fs::remove_all(root, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return Err(
        support::Wrap(support::Errorf("unlinkat {}: {}", detail::PathToUtf8(root), ec.message()),
                      "attachments: clear session"));
  }
  return detail::MkdirAll(root, 0755);
}

}  // namespace kavri::store
