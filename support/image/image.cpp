#include "support/image/image.h"

#include <webp/decode.h>

#include <climits>
#include <optional>
#include <utility>

// stb is compiled into this file only, with internal linkage, so another
// package that embeds it cannot clash with these symbols.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace support::image {
namespace {

bool HasPrefix(std::string_view data, size_t at, std::string_view sig) {
  return data.size() >= at + sig.size() && data.substr(at, sig.size()) == sig;
}

const uint8_t* Bytes(std::string_view data) {
  return reinterpret_cast<const uint8_t*>(data.data());
}

uint32_t BE16(std::string_view d, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) << 8 | static_cast<uint8_t>(d[at + 1]);
}
uint32_t BE32(std::string_view d, size_t at) { return BE16(d, at) << 16 | BE16(d, at + 2); }
uint32_t LE16(std::string_view d, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8 | static_cast<uint8_t>(d[at]);
}
uint32_t LE32(std::string_view d, size_t at) { return LE16(d, at + 2) << 16 | LE16(d, at); }

using Dims = std::optional<std::pair<int64_t, int64_t>>;

// The IHDR chunk comes first: length, "IHDR", width, height (big-endian).
Dims PngDims(std::string_view d) {
  if (d.size() < 24 || d.substr(12, 4) != "IHDR") return std::nullopt;
  return {{BE32(d, 16), BE32(d, 20)}};
}

// The logical screen size follows the six-byte signature.
Dims GifDims(std::string_view d) {
  if (d.size() < 10) return std::nullopt;
  return {{LE16(d, 6), LE16(d, 8)}};
}

// BITMAPCOREHEADER (12 bytes) has 16-bit sizes; the later headers 32-bit
// signed ones, with a negative height for rows stored top down.
Dims BmpDims(std::string_view d) {
  if (d.size() < 18) return std::nullopt;
  uint32_t header = LE32(d, 14);
  if (header == 12) {
    if (d.size() < 22) return std::nullopt;
    return {{LE16(d, 18), LE16(d, 20)}};
  }
  if (d.size() < 26) return std::nullopt;
  int64_t w = static_cast<int32_t>(LE32(d, 18));
  int64_t h = static_cast<int32_t>(LE32(d, 22));
  return {{w, h < 0 ? -h : h}};
}

// Walks the markers up to the first start-of-frame segment.
Dims JpegDims(std::string_view d) {
  size_t i = 2;
  while (i < d.size()) {
    if (static_cast<uint8_t>(d[i]) != 0xff) return std::nullopt;
    while (i < d.size() && static_cast<uint8_t>(d[i]) == 0xff) ++i;  // fill bytes
    if (i >= d.size()) return std::nullopt;
    uint8_t marker = static_cast<uint8_t>(d[i++]);
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) continue;  // no length
    if (marker == 0xd9 || i + 2 > d.size()) return std::nullopt;
    uint32_t len = BE16(d, i);
    if (len < 2) return std::nullopt;
    bool sof =
        marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (sof) {
      if (i + 7 > d.size()) return std::nullopt;
      return {{BE16(d, i + 5), BE16(d, i + 3)}};
    }
    i += len;
  }
  return std::nullopt;
}

Status CheckBound(int width, int height) {
  if (width <= 0 || height <= 0) {
    return Err(Errorf("image: invalid dimensions {}x{}", width, height));
  }
  if (static_cast<int64_t>(width) * height > kMaxPixels) {
    return Err(WrapMessage(kErrTooLarge, fmt::format("image: {}x{} is above the limit of {} pixels",
                                                     width, height, kMaxPixels)));
  }
  return Ok();
}

}  // namespace

std::string_view FormatName(Format f) {
  switch (f) {
    case Format::kPNG:
      return "png";
    case Format::kJPEG:
      return "jpeg";
    case Format::kGIF:
      return "gif";
    case Format::kBMP:
      return "bmp";
    case Format::kWebP:
      return "webp";
    case Format::kUnknown:
      break;
  }
  return "unknown";
}

Format DetectFormat(std::string_view data) {
  if (HasPrefix(data, 0, "GIF8")) return Format::kGIF;
  if (HasPrefix(data, 0, "\x89PNG\r\n\x1a\n")) return Format::kPNG;
  if (HasPrefix(data, 0, "\xff\xd8\xff")) return Format::kJPEG;
  if (HasPrefix(data, 0, "RIFF") && HasPrefix(data, 8, "WEBP")) return Format::kWebP;
  if (HasPrefix(data, 0, "BM")) return Format::kBMP;
  return Format::kUnknown;
}

Result<Info> ReadInfo(std::string_view data) {
  Info info;
  info.format = DetectFormat(data);
  if (info.format == Format::kUnknown) return Err(kErrUnknownFormat);
  if (data.size() > static_cast<size_t>(INT_MAX)) return Err("image: data too long");
  std::optional<std::pair<int64_t, int64_t>> dims;
  switch (info.format) {
    case Format::kPNG:
      dims = PngDims(data);
      break;
    case Format::kGIF:
      dims = GifDims(data);
      break;
    case Format::kBMP:
      dims = BmpDims(data);
      break;
    case Format::kJPEG:
      dims = JpegDims(data);
      break;
    case Format::kWebP: {
      int w = 0, h = 0;
      if (WebPGetInfo(Bytes(data), data.size(), &w, &h)) dims = {{w, h}};
      break;
    }
    case Format::kUnknown:
      break;
  }
  if (!dims || dims->first <= 0 || dims->second <= 0 || dims->first > INT_MAX ||
      dims->second > INT_MAX) {
    return Err(Errorf("image: read header: damaged {} header", FormatName(info.format)));
  }
  info.width = static_cast<int>(dims->first);
  info.height = static_cast<int>(dims->second);
  return info;
}

Result<Image> Decode(std::string_view data) {
  ASSIGN_OR_RETURN(Info info, ReadInfo(data));
  RETURN_IF_ERROR(CheckBound(info.width, info.height));
  Image img;
  if (info.format == Format::kWebP) {
    int w = 0, h = 0;
    uint8_t* pix = WebPDecodeRGBA(Bytes(data), data.size(), &w, &h);
    if (pix == nullptr) return Err("image: decode webp: invalid data");
    img.width = w;
    img.height = h;
    img.rgba.assign(pix, pix + static_cast<size_t>(w) * h * 4);
    WebPFree(pix);
    return img;
  }
  int w = 0, h = 0, comp = 0;
  stbi_uc* pix =
      stbi_load_from_memory(Bytes(data), static_cast<int>(data.size()), &w, &h, &comp, 4);
  if (pix == nullptr) {
    return Err(Errorf("image: decode {}: {}", FormatName(info.format), stbi_failure_reason()));
  }
  img.width = w;
  img.height = h;
  img.rgba.assign(pix, pix + static_cast<size_t>(w) * h * 4);
  stbi_image_free(pix);
  return img;
}

Result<std::string> EncodePNG(const Image& img) {
  if (img.width <= 0 || img.height <= 0) return Err("image: encode png: empty image");
  if (img.rgba.size() != static_cast<size_t>(img.width) * img.height * 4) {
    return Err("image: encode png: pixel buffer does not match the dimensions");
  }
  if (static_cast<int64_t>(img.width) * 4 > INT_MAX)
    return Err("image: encode png: image too wide");
  std::string out;
  auto sink = [](void* ctx, void* bytes, int size) {
    static_cast<std::string*>(ctx)->append(static_cast<const char*>(bytes), size);
  };
  if (!stbi_write_png_to_func(sink, &out, img.width, img.height, 4, img.rgba.data(),
                              img.width * 4)) {
    return Err("image: encode png: encoder failed");
  }
  return out;
}

}  // namespace support::image
