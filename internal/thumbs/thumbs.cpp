#include "internal/thumbs/thumbs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <process.h>
#endif

#include "support/crypto/crypto.h"
#include "support/format.h"
#include "support/image/image.h"
#include "support/utf.h"

namespace kavri::thumbs {
namespace {

namespace fs = std::filesystem;
using support::Err;
using support::PathFromUtf8;
using support::PathToUtf8;
using support::Result;
using support::Status;

constexpr size_t kHeaderSize = 16;

// The absolute, cleaned form of the path.
Result<fs::path> AbsoluteClean(std::string_view path) {
  std::error_code ec;
  fs::path abs = fs::absolute(PathFromUtf8(path), ec);
  if (ec) return Err(support::Errorf("thumbs: abs {}: {}", path, ec.message()));
  abs = abs.lexically_normal();
  // A trailing separator is no part of the cleaned form.
  if (!abs.has_filename() && abs.has_relative_path()) abs = abs.parent_path();
  return abs;
}

Result<fs::path> CachePath(std::string_view path, int side) {
  ASSIGN_OR_RETURN(fs::path abs, AbsoluteClean(path));
  const support::crypto::Digest digest = support::crypto::Sha256(PathToUtf8(abs));
  const std::string name = fmt::format(
      "{}-{}.png", support::crypto::HexLower(std::span<const uint8_t>(digest.data(), 8)), side);
  return abs.parent_path() / ".thumbs" / PathFromUtf8(name);
}

// The whole file, or "open <path>: <reason>" / "read <path>: <reason>".
Result<std::string> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    return Err(
        support::Errorf("open {}: {}", PathToUtf8(p), std::generic_category().message(errno)));
  }
  std::string data;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size > 0) data.resize(static_cast<size_t>(size));
  if (size > 0 && !in.read(data.data(), size)) {
    return Err(support::Errorf("read {}: input/output error", PathToUtf8(p)));
  }
  if (!in.eof()) {
    // Pick up anything written after the size was taken.
    char buf[4096];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) data.append(buf, in.gcount());
  }
  return data;
}

uint32_t LE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The cached bitmap, or why there is none. The header is checked against the
// file's size before the pixels are read, so a damaged header never makes us
// read (or allocate for) a large file.
Result<nodra::gfx::Bitmap> ReadCache(std::string_view path, int side) {
  ASSIGN_OR_RETURN(fs::path cache, CachePath(path, side));
  std::ifstream in(cache, std::ios::binary);
  if (!in) return Err(support::Errorf("open {}: not readable", PathToUtf8(cache)));
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < static_cast<std::streamoff>(kHeaderSize)) return Err("thumbs: short cache");
  uint8_t header[kHeaderSize];
  if (!in.read(reinterpret_cast<char*>(header), kHeaderSize)) return Err("thumbs: short cache");
  const uint64_t w = LE32(header);
  const uint64_t h = LE32(header + 4);
  // w × h fits 64 bits; the pixel byte count is compared by division so that
  // 4 × w × h cannot wrap.
  const uint64_t pix_bytes = static_cast<uint64_t>(size) - kHeaderSize;
  if (pix_bytes % 4 != 0 || pix_bytes / 4 != w * h) return Err("thumbs: cache size mismatch");
  // Thumbnails are never empty; a 0 × n header is no thumbnail of ours.
  if (w == 0 || h == 0) return Err("thumbs: cache size mismatch");
  auto pix = std::make_shared<std::vector<uint8_t>>(pix_bytes);
  if (!in.read(reinterpret_cast<char*>(pix->data()), static_cast<std::streamsize>(pix_bytes))) {
    return Err("thumbs: short cache");
  }
  nodra::gfx::Bitmap bm;
  bm.Width = static_cast<int>(w);
  bm.Height = static_cast<int>(h);
  bm.Stride = 4 * bm.Width;
  bm.Pix = std::move(pix);
  return bm;
}

Status MkdirAll(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return support::Ok();
  const fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) RETURN_IF_ERROR(MkdirAll(parent));
#ifdef _WIN32
  fs::create_directory(dir, ec);
  if (ec && !fs::is_directory(dir)) {
    return Err(support::Errorf("mkdir {}: {}", PathToUtf8(dir), ec.message()));
  }
#else
  if (::mkdir(dir.c_str(), 0755) != 0 && !(errno == EEXIST && fs::is_directory(dir, ec))) {
    return Err(
        support::Errorf("mkdir {}: {}", PathToUtf8(dir), std::generic_category().message(errno)));
  }
#endif
  return support::Ok();
}

int ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

// Writes the bytes to a new file with permissions 0644.
Status WriteNewFile(const fs::path& p, std::string_view a, std::span<const uint8_t> b) {
#ifdef _WIN32
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out) return Err(support::Errorf("open {}: cannot create", PathToUtf8(p)));
  out.write(a.data(), static_cast<std::streamsize>(a.size()));
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  out.close();
  if (!out) return Err(support::Errorf("write {}: failed", PathToUtf8(p)));
  return support::Ok();
#else
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return Err(
        support::Errorf("open {}: {}", PathToUtf8(p), std::generic_category().message(errno)));
  }
  auto write_all = [fd](const char* data, size_t n) {
    while (n > 0) {
      const ssize_t k = ::write(fd, data, n);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return false;
      data += k;
      n -= static_cast<size_t>(k);
    }
    return true;
  };
  const bool ok =
      write_all(a.data(), a.size()) && write_all(reinterpret_cast<const char*>(b.data()), b.size());
  const int err = errno;
  if (::close(fd) != 0 || !ok) {
    return Err(support::Errorf("write {}: {}", PathToUtf8(p),
                               std::generic_category().message(ok ? errno : err)));
  }
  return support::Ok();
#endif
}

// Writes the cache file through a temporary name and a rename, so a reader
// never sees a half-written file.
Status WriteCache(std::string_view path, int side, const nodra::gfx::Bitmap& bm) {
  static std::atomic<uint64_t> counter{0};
  ASSIGN_OR_RETURN(fs::path cache, CachePath(path, side));
  RETURN_IF_ERROR(MkdirAll(cache.parent_path()));
  uint8_t header[kHeaderSize] = {};
  PutLE32(header, static_cast<uint32_t>(bm.Width));
  PutLE32(header + 4, static_cast<uint32_t>(bm.Height));
  fs::path temp = cache;
  temp += PathFromUtf8(fmt::format(".{}.{}.tmp", ProcessId(), counter.fetch_add(1) + 1));
  Status written = WriteNewFile(
      temp, std::string_view(reinterpret_cast<const char*>(header), kHeaderSize), *bm.Pix);
  std::error_code ec;
  if (written) fs::rename(temp, cache, ec);
  if (!written || ec) {
    fs::remove(temp, ec);
    if (!written) return written;
    return Err(support::Errorf("rename {}: failed", PathToUtf8(cache)));
  }
  return support::Ok();
}

// The part of the file name from its last "." on, in ASCII lower case; empty
// when no "." follows the last "/" or "\".
std::string Extension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  std::string ext(path.substr(dot));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

// Decodes by content, then by extension, straight to the thumbnail's size
// (nearest neighbour; a JPEG is first reduced in its DCT as far as the size
// allows). The image module's decoders are chosen by content only, and each
// of the BMP, GIF and WebP decoders accepts exactly the data whose signature
// selects it; so for those extensions the second decoding fails as the first
// did, and its failure is that one. An image above the pixel bound is refused
// at once, whatever its name.
Result<support::image::Image> DecodeImage(std::string_view path, std::string_view data, int side) {
  Result<support::image::Image> img =
      support::image::DecodeNearest(data, [side](int w, int h) {
        const auto [fw, fh] = FitWithin(w, h, side);
        return support::image::Size{fw, fh};
      });
  if (img) return img;
  const support::Error& first = img.error();
  if (support::Is(first, support::image::kErrTooLarge)) {
    return Err(support::Wrap(first, fmt::format("thumbs: decode {}", path)));
  }
  const std::string ext = Extension(path);
  if (ext == ".bmp" || ext == ".gif" || ext == ".webp") {
    return Err(support::Wrap(first, fmt::format("thumbs: decode {}", path)));
  }
  return Err(
      support::Wrap(support::New("unsupported image"), fmt::format("thumbs: decode {}", path)));
}

// Straight RGBA into premultiplied BGRA, in place.
std::shared_ptr<std::vector<uint8_t>> ToBitmapPixels(std::vector<uint8_t>&& rgba) {
  auto out = std::make_shared<std::vector<uint8_t>>(std::move(rgba));
  for (uint8_t* p = out->data(); p != out->data() + out->size(); p += 4) {
    const uint32_t a = p[3];
    const uint8_t r = p[0];
    if (a == 255) {
      p[0] = p[2];
      p[2] = r;
    } else {
      p[0] = static_cast<uint8_t>((p[2] * a + 127) / 255);
      p[1] = static_cast<uint8_t>((p[1] * a + 127) / 255);
      p[2] = static_cast<uint8_t>((r * a + 127) / 255);
    }
  }
  return out;
}

}  // namespace

std::pair<int, int> FitWithin(int w, int h, int max_side) {
  if (w < 1 || h < 1) return {std::max(w, 1), std::max(h, 1)};
  const int longest = std::max(w, h);
  if (max_side >= longest) return {w, h};
  const double f = static_cast<double>(max_side) / static_cast<double>(longest);
  const int nw = static_cast<int>(static_cast<double>(w) * f);
  const int nh = static_cast<int>(static_cast<double>(h) * f);
  return {std::max(nw, 1), std::max(nh, 1)};
}

support::Result<nodra::gfx::Bitmap> Thumbnail(std::string_view path, int side) {
  if (side <= 0) side = kDefaultSide;
  if (auto cached = ReadCache(path, side)) return cached;

  ASSIGN_OR_RETURN(std::string data, ReadFile(PathFromUtf8(path)), "thumbs: read");
  ASSIGN_OR_RETURN(support::image::Image img, DecodeImage(path, data, side));
  data.clear();
  data.shrink_to_fit();

  nodra::gfx::Bitmap bm;
  bm.Width = img.width;
  bm.Height = img.height;
  bm.Stride = 4 * img.width;
  bm.Pix = ToBitmapPixels(std::move(img.rgba));
  (void)WriteCache(path, side, bm);  // a cache that cannot be written is only slower
  return bm;
}

void RemoveCached(std::string_view path) {
  auto cache = CachePath(path, kDefaultSide);
  if (!cache) return;
  std::error_code ec;
  fs::remove(*cache, ec);
}

}  // namespace kavri::thumbs
