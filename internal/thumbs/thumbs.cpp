#include "internal/thumbs/thumbs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>

#include <cerrno>
#endif

#include "support/crypto/crypto.h"
#include "support/format.h"
#include "support/fs/fs.h"
#include "support/image/image.h"
#include "support/utf.h"
#include "support/utf_path.h"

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
  std::error_code again;
  if (ec && !fs::is_directory(dir, again)) {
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

// Writes the cache file through a temporary name and a rename, so a reader
// never sees a half-written file.
Status WriteCache(std::string_view path, int side, const nodra::gfx::Bitmap& bm) {
  ASSIGN_OR_RETURN(fs::path cache, CachePath(path, side));
  RETURN_IF_ERROR(MkdirAll(cache.parent_path()));
  uint8_t header[kHeaderSize] = {};
  PutLE32(header, static_cast<uint32_t>(bm.Width));
  PutLE32(header + 4, static_cast<uint32_t>(bm.Height));
  const std::string_view parts[] = {
      std::string_view(reinterpret_cast<const char*>(header), kHeaderSize),
      std::string_view(reinterpret_cast<const char*>(bm.Pix->data()), bm.Pix->size())};
  return support::fs::WriteFileAtomic(PathToUtf8(cache), parts);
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

  // Any size: the decoder refuses what holds too many pixels. Only regular
  // files, so a path naming a device or a FIFO cannot hang the caller.
  ASSIGN_OR_RETURN(std::string data,
                   support::fs::ReadRegularFile(path, std::numeric_limits<uint64_t>::max()),
                   "thumbs: read");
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
