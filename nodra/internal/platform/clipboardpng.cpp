#include "nodra/internal/platform/clipboardpng.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "nodra/internal/platform/platform.h"

namespace nodra::platform {
namespace {

constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

uint32_t be32(std::span<const uint8_t> b) {
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

constexpr std::array<uint32_t, 256> crcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}

// The chunk checksum: CRC-32 over the type and the data.
uint32_t crc32(std::span<const uint8_t> bytes) {
  static constexpr std::array<uint32_t, 256> table = crcTable();
  uint32_t c = 0xffffffffu;
  for (uint8_t b : bytes) c = table[(c ^ b) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

support::Error notPNG(std::string_view cause) {
  return support::WrapMessage(kErrClipboardImageNotPNG,
                              kErrClipboardImageNotPNG.Message() + ": " + std::string(cause));
}

// Whether the bit depth is allowed for the colour type.
bool validDepth(uint8_t color, uint8_t depth) {
  switch (color) {
    case 0:  // grey
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:  // palette
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:  // RGB
    case 4:  // grey and alpha
    case 6:  // RGBA
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

}  // namespace

support::Status CheckClipboardPNG(std::span<const uint8_t> data) {
  if (data.empty()) return support::Err(kErrNoClipboardImage);
  if (data.size() > kMaxClipboardPNGBytes) return support::Err(kErrClipboardImageTooLarge);
  if (data.size() < kSignature.size() ||
      !std::equal(kSignature.begin(), kSignature.end(), data.begin())) {
    return support::Err(kErrClipboardImageNotPNG);
  }
  // The header chunk: length 13, type IHDR, 13 bytes, checksum.
  auto rest = data.subspan(kSignature.size());
  if (rest.size() < 8 + 13 + 4) return support::Err(notPNG("unexpected EOF"));
  auto type = rest.subspan(4, 4);
  if (std::string_view(reinterpret_cast<const char*>(type.data()), 4) != "IHDR") {
    return support::Err(notPNG("png: invalid format: chunk out of order"));
  }
  if (be32(rest) != 13) return support::Err(notPNG("png: invalid format: bad IHDR length"));
  auto ihdr = rest.subspan(8, 13);
  if (crc32(rest.subspan(4, 4 + 13)) != be32(rest.subspan(8 + 13, 4))) {
    return support::Err(notPNG("png: invalid format: invalid checksum"));
  }
  uint8_t depth = ihdr[8], color = ihdr[9];
  if (!validDepth(color, depth)) {
    return support::Err(
        notPNG(fmt::format("png: unsupported feature: bit depth {}, color type {}", depth, color)));
  }
  if (ihdr[10] != 0 || ihdr[11] != 0) {
    return support::Err(notPNG("png: unsupported feature: compression or filter method"));
  }
  if (ihdr[12] > 1) return support::Err(notPNG("png: invalid format: invalid interlace method"));
  if (color == 3) {
    // A palette image is readable only with its palette before the data.
    auto chunks = rest.subspan(8 + 13 + 4);
    for (;;) {
      if (chunks.size() < 12) return support::Err(notPNG("unexpected EOF"));
      uint32_t length = be32(chunks);
      std::string_view t(reinterpret_cast<const char*>(chunks.data() + 4), 4);
      if (t == "PLTE") break;
      if (t == "IDAT" || t == "IEND") {
        return support::Err(notPNG("png: invalid format: missing palette"));
      }
      if (length > chunks.size() - 12) return support::Err(notPNG("unexpected EOF"));
      chunks = chunks.subspan(12 + size_t{length});
    }
  }
  // The dimensions are stored unsigned but read as signed 32-bit values.
  int64_t width = static_cast<int32_t>(be32(ihdr));
  int64_t height = static_cast<int32_t>(be32(ihdr.subspan(4)));
  if (width <= 0 || height <= 0 || width * height > kMaxClipboardImagePixels) {
    return support::Err(kErrClipboardImageTooLarge);
  }
  return support::Ok();
}

support::Result<std::span<const uint8_t>> TrimClipboardPNG(std::span<const uint8_t> data) {
  if (data.size() < kSignature.size() ||
      !std::equal(kSignature.begin(), kSignature.end(), data.begin())) {
    return support::Err(kErrClipboardImageNotPNG);
  }
  // 64-bit ends, so that a length near 2^32 cannot wrap.
  uint64_t at = kSignature.size();
  while (data.size() - at >= 12) {
    const uint64_t end = at + 12 + be32(data.subspan(at));
    if (end > data.size()) break;
    if (std::memcmp(data.data() + at + 4, "IEND", 4) == 0) return data.first(end);
    at = end;
  }
  return support::Err("clipboard PNG is truncated");
}

namespace {

inline constexpr int64_t kMaxDecodedPixels = 67'108'864;
inline constexpr uint64_t kMaxDIBBytes = uint64_t{128} << 20;

// libpng reports through these: the message is kept and control jumps back.
struct PNGErrors {
  std::string message;
};
[[noreturn]] void onPNGError(png_structp png, png_const_charp msg) {
  auto* errs = static_cast<PNGErrors*>(png_get_error_ptr(png));
  errs->message = msg;
  png_longjmp(png, 1);
}
void onPNGWarning(png_structp, png_const_charp) {}

struct Reader {
  std::span<const uint8_t> data;
  size_t at = 0;
};
void readPNG(png_structp png, png_bytep out, size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (r->data.size() - r->at < n) png_error(png, "unexpected EOF");
  std::memcpy(out, r->data.data() + r->at, n);
  r->at += n;
}

void putBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

void putLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The Up filter: each byte less the one above it. Blocks of 16 bytes, so that
// the compiler's cheapest vectorisation applies.
void upFilter(uint8_t* __restrict out, const uint8_t* __restrict row,
              const uint8_t* __restrict above, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    for (size_t k = 0; k < 16; ++k) out[i + k] = uint8_t(row[i + k] - above[i + k]);
  }
  for (; i < n; ++i) out[i] = uint8_t(row[i] - above[i]);
}

// The 40-byte header of a w x h, 32-bit, bottom-up block.
void putDIBHeader(uint8_t* head, size_t w, size_t h) {
  putLE32(head, 40);
  putLE32(head + 4, uint32_t(w));
  putLE32(head + 8, uint32_t(h));
  head[12] = 1;
  head[14] = 32;
  putLE32(head + 20, uint32_t(w * 4 * h));
  putLE32(head + 24, 2835);
  putLE32(head + 28, 2835);
}

}  // namespace

support::Result<std::vector<uint8_t>> EncodePNGRows(size_t w, size_t h, bool alpha, PNGRows& rows) {
  // The file is written here and its one image-data chunk deflated straight
  // into the result: signature, IHDR, IDAT, IEND. Every row is Up-filtered
  // (the first, with no row above, unfiltered), which on both screenshots and
  // photos deflates about as small as libpng's adaptive choice, and faster.
  const size_t stride = w * (alpha ? 4 : 3);
  const uint64_t raw = uint64_t(h) * (1 + uint64_t(stride));
  if (w > 0x7fffffff || h > 0x7fffffff) return support::Err(kErrClipboardImageTooLarge);
  z_stream z{};
  if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) return support::Err("png: out of memory");
  struct deflateEnder {
    z_stream* z;
    ~deflateEnder() { deflateEnd(z); }
  } ender{&z};

  constexpr size_t kHead = 8 + 25 + 8;  // signature, IHDR chunk, IDAT length and type
  constexpr size_t kTail = 4 + 12;      // IDAT checksum, IEND chunk
  // The worst case is reserved once (up to the largest result allowed), so
  // the output never moves; only the pages written are ever touched.
  const uint64_t bound = raw > 0xffffffffu
                             ? kMaxClipboardPNGBytes
                             : kHead + uint64_t(deflateBound(&z, uLong(raw))) + kTail;
  std::vector<uint8_t> out;
  out.reserve(size_t(std::min<uint64_t>(bound, kMaxClipboardPNGBytes)));
  out.resize(kHead);
  std::memcpy(out.data(), kSignature.data(), kSignature.size());
  uint8_t* ihdr = out.data() + 8;
  putBE32(ihdr, 13);
  std::memcpy(ihdr + 4, "IHDR", 4);
  putBE32(ihdr + 8, uint32_t(w));
  putBE32(ihdr + 12, uint32_t(h));
  ihdr[16] = 8;                // bit depth
  ihdr[17] = alpha ? 6 : 2;    // RGBA or RGB
  ihdr[18] = ihdr[19] = ihdr[20] = 0;  // deflate, adaptive filtering, no interlace
  putBE32(ihdr + 21, uint32_t(::crc32(0, ihdr + 4, 17)));
  std::memcpy(out.data() + kHead - 4, "IDAT", 4);

  // Two rows for the source to fill in turn (the one above stays intact) and
  // the filtered line handed to deflate.
  std::vector<uint8_t> scratch(3 * stride + 1);
  uint8_t* line = scratch.data() + 2 * stride;
  // The deflate output grows inside the reservation a slice at a time, so
  // that no more than a slice is ever zeroed ahead of deflate.
  constexpr size_t kSlice = size_t{256} << 10;
  const size_t room = kMaxClipboardPNGBytes - kTail;
  size_t written = kHead;
  auto pump = [&](int flush) -> support::Status {
    for (;;) {
      if (z.avail_out == 0) {
        if (out.size() >= room) return support::Err(kErrClipboardImageTooLarge);
        size_t next = std::min(out.size() + kSlice, room);
        if (next > out.capacity() && out.size() < out.capacity()) next = out.capacity();
        out.resize(next);
        z.next_out = out.data() + written;
        z.avail_out = uInt(out.size() - written);
      }
      const int status = deflate(&z, flush);
      written = out.size() - z.avail_out;
      if (status == Z_STREAM_END) return support::Ok();
      if (status != Z_OK && status != Z_BUF_ERROR) return support::Err("png: deflate failed");
      if (flush == Z_NO_FLUSH && z.avail_in == 0) return support::Ok();
    }
  };
  const uint8_t* above = nullptr;
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* row = rows.Row(y, scratch.data() + (y & 1) * stride);
    if (above == nullptr) {
      line[0] = 0;  // None
      std::memcpy(line + 1, row, stride);
    } else {
      line[0] = 2;  // Up
      upFilter(line + 1, row, above, stride);
    }
    above = row;
    z.next_in = line;
    z.avail_in = uInt(stride + 1);
    RETURN_IF_ERROR(pump(y + 1 == h ? Z_FINISH : Z_NO_FLUSH));
  }

  const size_t idat = written - kHead;
  putBE32(out.data() + kHead - 8, uint32_t(idat));
  const uLong crc = ::crc32(0, out.data() + kHead - 4, uInt(idat + 4));
  out.resize(written + kTail);
  uint8_t* tail = out.data() + written;
  putBE32(tail, uint32_t(crc));
  putBE32(tail + 4, 0);
  std::memcpy(tail + 8, "IEND", 4);
  putBE32(tail + 12, 0xae426082u);
  // The reservation was the worst case: a result kept for long should not
  // hold it (one copy of the compressed bytes, small beside the deflate).
  if (out.capacity() - out.size() > out.size() / 4) out.shrink_to_fit();
  return out;
}

support::Result<std::vector<uint8_t>> EncodePNG(const support::image::Image& img) {
  if (img.width <= 0 || img.height <= 0 ||
      img.rgba.size() != size_t(img.width) * size_t(img.height) * 4) {
    return support::Err("clipboard image has no pixels");
  }
  const size_t w = size_t(img.width), h = size_t(img.height);
  bool opaque = true;
  for (size_t i = 3; i < img.rgba.size(); i += 4) {
    if (img.rgba[i] != 255) {
      opaque = false;
      break;
    }
  }
  // RGBA rows are the image's own; RGB rows drop the alpha byte.
  struct imageRows final : PNGRows {
    const support::image::Image& img;
    bool opaque;
    imageRows(const support::image::Image& i, bool o) : img(i), opaque(o) {}
    const uint8_t* Row(size_t y, uint8_t* scratch) override {
      const size_t w = size_t(img.width);
      const uint8_t* src = img.rgba.data() + y * w * 4;
      if (!opaque) return src;
      for (size_t x = 0; x < w; ++x) {
        scratch[3 * x] = src[4 * x];
        scratch[3 * x + 1] = src[4 * x + 1];
        scratch[3 * x + 2] = src[4 * x + 2];
      }
      return scratch;
    }
  } rows(img, opaque);
  return EncodePNGRows(w, h, !opaque, rows);
}

support::Result<std::vector<uint8_t>> PNGToDIBLibpng(std::span<const uint8_t> data) {
  PNGErrors errs;
  Reader reader{data};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errs, onPNGError, onPNGWarning);
  if (png == nullptr) return support::Err("png: out of memory");
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> dib;
  std::vector<png_bytep> rows;
  // Set inside the jump region, read after a jump: volatile.
  volatile int outcome = 0;  // 1 no pixels, 2 too large
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (outcome == 1) return support::Err("clipboard PNG has no pixels");
    if (outcome == 2) return support::Err(kErrClipboardImageTooLarge);
    return support::Err(
        support::Wrap(support::New(errs.message), "clipboard PNG cannot be decoded"));
  }
  if (info == nullptr) png_error(png, "out of memory");
  // The limits below are ours; libpng's own would refuse wide images first.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_read_fn(png, &reader, readPNG);
  png_read_info(png, info);
  const int64_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (w < 1 || h < 1) {
    outcome = 1;
    png_longjmp(png, 1);
  }
  if (w > kMaxDecodedPixels || h > kMaxDecodedPixels || w * h > kMaxDecodedPixels ||
      40 + uint64_t(w) * uint64_t(h) * 4 > kMaxDIBBytes) {
    outcome = 2;
    png_longjmp(png, 1);
  }
  // Every colour type to 8-bit blue, green, red, alpha: the block's order.
  // Without an alpha channel or a transparent colour every alpha is 255 and
  // the rows are final as decoded.
  const bool translucent = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                           png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t stride = size_t(w) * 4;
  // The rows are decoded straight into the block, bottom-up, then (with
  // alpha) composited on white in place.
  dib.assign(40 + stride * size_t(h), 0);
  rows.resize(size_t(h));
  for (size_t y = 0; y < size_t(h); ++y) rows[y] = dib.data() + 40 + (size_t(h) - 1 - y) * stride;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);

  putDIBHeader(dib.data(), size_t(w), size_t(h));
  if (!translucent) return dib;
  for (uint8_t* p = dib.data() + 40; p != dib.data() + dib.size(); p += 4) {
    const unsigned a = p[3];
    if (a == 255) continue;
    const unsigned white = 255 * (255 - a) + 127;
    p[0] = uint8_t((p[0] * a + white) / 255);
    p[1] = uint8_t((p[1] * a + white) / 255);
    p[2] = uint8_t((p[2] * a + white) / 255);
    p[3] = 255;
  }
  return dib;
}


namespace {

// libpng's cap on any chunk but the image data (its default allocation cap):
// a longer one is refused.
constexpr uint32_t kLibpngChunkMax = 8'000'000;

constexpr uint32_t chunkType(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
         uint32_t(uint8_t(name[2])) << 8 | uint32_t(uint8_t(name[3]));
}
constexpr uint32_t kIHDR = chunkType("IHDR"), kIDAT = chunkType("IDAT"),
                   kIEND = chunkType("IEND"), kTRNS = chunkType("tRNS");

struct pngChunk {
  uint32_t type = 0;
  uint32_t length = 0;
  const uint8_t* data = nullptr;
};

// The chunks of a file in order. Next() gives false at a chunk that does not
// fit in the bytes, whose length is above 2^31 - 1 or whose name is not four
// ASCII letters: libpng refuses all three.
class Chunks {
 public:
  explicit Chunks(std::span<const uint8_t> file) : file_(file), at_(kSignature.size()) {}
  bool Next(pngChunk& c) {
    if (file_.size() - at_ < 12) return false;
    const uint8_t* p = file_.data() + at_;
    c.length = be32({p, 4});
    if (c.length > 0x7fffffffu || c.length > file_.size() - at_ - 12) return false;
    for (int i = 4; i < 8; ++i) {
      const uint8_t l = p[i] | 0x20;
      if (l < 'a' || l > 'z') return false;
    }
    c.type = be32({p + 4, 4});
    c.data = p + 8;
    at_ += 12 + size_t(c.length);
    return true;
  }

 private:
  std::span<const uint8_t> file_;
  size_t at_;
};

bool critical(const pngChunk& c) { return (c.type & 0x20000000u) == 0; }

// Whether the checksum after the chunk's data is that of its type and data.
bool checksumOK(const pngChunk& c) {
  return ::crc32_z(0, c.data - 4, size_t(c.length) + 4) == be32({c.data + c.length, 4});
}

// The row filters undone in place: `row` is the filtered line of n bytes,
// `above` the line above it already unfiltered (zeros above the first), and
// bpp bytes a pixel. False for a filter type that does not exist.
template <size_t bpp>
bool unfilter(uint8_t type, uint8_t* __restrict row, const uint8_t* __restrict above, size_t n) {
  switch (type) {
    case 0:  // None
      return true;
    case 1:  // Sub: the byte to the left
      for (size_t i = bpp; i < n; i += bpp) {
        for (size_t k = 0; k < bpp; ++k) row[i + k] = uint8_t(row[i + k] + row[i + k - bpp]);
      }
      return true;
    case 2: {  // Up: the byte above, 16 at a time
      using Bytes16 = uint8_t __attribute__((vector_size(16)));
      size_t i = 0;
      for (; i + 16 <= n; i += 16) {
        Bytes16 r, a;
        std::memcpy(&r, row + i, 16);
        std::memcpy(&a, above + i, 16);
        r += a;
        std::memcpy(row + i, &r, 16);
      }
      for (; i < n; ++i) row[i] = uint8_t(row[i] + above[i]);
      return true;
    }
    case 3:  // Average of left and above
      for (size_t k = 0; k < bpp; ++k) row[k] = uint8_t(row[k] + (above[k] >> 1));
      for (size_t i = bpp; i < n; i += bpp) {
        for (size_t k = 0; k < bpp; ++k) {
          row[i + k] = uint8_t(row[i + k] + ((unsigned(row[i + k - bpp]) + above[i + k]) >> 1));
        }
      }
      return true;
    case 4:  // Paeth: left, above or above-left, whichever is nearest their sum less the corner
      for (size_t k = 0; k < bpp; ++k) row[k] = uint8_t(row[k] + above[k]);
      for (size_t i = bpp; i < n; i += bpp) {
        for (size_t k = 0; k < bpp; ++k) {
          const int a = row[i + k - bpp], b = above[i + k], c = above[i + k - bpp];
          const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
          const int pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          row[i + k] = uint8_t(row[i + k] + pred);
        }
      }
      return true;
    default:
      return false;
  }
}

// An unfiltered line into a row of the block: RGB as blue, green, red, 255;
// RGBA likewise composited on white. A pixel is read as four bytes, so the
// line needs one byte of room after it.
static_assert(std::endian::native == std::endian::little);
uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void rgbToBGRA(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t w) {
  for (size_t x = 0; x < w; ++x, src += 3, dst += 4) {
    // Red, green, blue, (next) in memory; reversed, blue, green, red at the bottom.
    const uint32_t v = __builtin_bswap32(load32(src)) >> 8 | 0xff000000u;
    std::memcpy(dst, &v, 4);
  }
}
void rgbaToBGRAOnWhite(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t w) {
  for (size_t x = 0; x < w; ++x, src += 4, dst += 4) {
    const uint32_t v = load32(src);
    if (v >> 24 == 255) {
      const uint32_t bgra = (v & 0xff00ff00u) | (v & 0xffu) << 16 | (v >> 16 & 0xffu);
      std::memcpy(dst, &bgra, 4);
      continue;
    }
    const unsigned a = src[3], white = 255 * (255 - a) + 127;
    dst[0] = uint8_t((src[2] * a + white) / 255);
    dst[1] = uint8_t((src[1] * a + white) / 255);
    dst[2] = uint8_t((src[0] * a + white) / 255);
    dst[3] = 255;
  }
}

// About this many bytes of filtered lines are inflated at a time: a few rows
// of a wide image, kept in the nearer caches while they are unfiltered.
constexpr size_t kBatchBytes = size_t{96} << 10;

}  // namespace

std::optional<support::Result<std::vector<uint8_t>>> PNGToDIBDirect(
    std::span<const uint8_t> data) {
  using Out = std::optional<support::Result<std::vector<uint8_t>>>;
  if (data.size() < kSignature.size() ||
      !std::equal(kSignature.begin(), kSignature.end(), data.begin())) {
    return std::nullopt;
  }
  Chunks chunks(data);
  pngChunk c;
  if (!chunks.Next(c) || c.type != kIHDR || c.length != 13 || !checksumOK(c)) return std::nullopt;
  const uint32_t w = be32({c.data, 4}), h = be32({c.data + 4, 4});
  const uint8_t depth = c.data[8], color = c.data[9];
  if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu || depth != 8 ||
      (color != 2 && color != 6) || c.data[10] != 0 || c.data[11] != 0 || c.data[12] != 0) {
    return std::nullopt;
  }
  // The size limits are the libpng road's, which gives their errors.
  if (uint64_t(w) * h > uint64_t(kMaxDecodedPixels) ||
      40 + uint64_t(w) * h * 4 > kMaxDIBBytes) {
    return std::nullopt;
  }
  const bool alpha = color == 6;
  const size_t bpp = alpha ? 4 : 3, stride = size_t(w) * bpp, pitch = stride + 1;
  // libpng's cap on an image-data chunk: about the size of the filtered lines
  // with zlib's overhead, or kLibpngChunkMax if that is more.
  uint64_t idatMax = uint64_t(h) * pitch;
  idatMax += 6 + 5 * (idatMax / std::min<size_t>(pitch, 32566) + 1);
  idatMax = std::clamp<uint64_t>(idatMax, kLibpngChunkMax, 0x7fffffffu);

  // Up to the image data: ancillary chunks only, none a transparent colour.
  for (;;) {
    if (!chunks.Next(c)) return std::nullopt;
    if (c.type == kIDAT) break;
    if (critical(c) || c.type == kTRNS || c.length > kLibpngChunkMax) return std::nullopt;
  }

  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  struct inflateEnder {
    z_stream* z;
    ~inflateEnder() { inflateEnd(z); }
  } ender{&z};
  bool inImageData = true;  // c is an image-data chunk, its bytes not yet given to zlib
  bool started = false;     // the stream's first byte has been seen
  // The next image-data bytes for zlib: false when the run of IDAT chunks
  // ends (or one is damaged), which libpng refuses as too little image data.
  // False too for a stream that declares a window below 32 KiB: libpng
  // inflates with the declared window, whose bounds it then checks line by
  // line, which no other way of feeding zlib reproduces.
  auto feed = [&]() -> bool {
    while (z.avail_in == 0) {
      if (!inImageData && (!chunks.Next(c) || c.type != kIDAT)) return false;
      inImageData = false;
      if (c.length > idatMax || !checksumOK(c)) return false;
      z.next_in = const_cast<Bytef*>(c.data);
      z.avail_in = uInt(c.length);
    }
    if (!started && z.next_in[0] >> 4 != 7) return false;
    started = true;
    return true;
  };
  // One inflate step: false for a stream libpng should judge, or one whose
  // checksum is wrong (`badChecksum`): that is refused, as libpng refuses it,
  // whichever road decodes.
  bool ended = false, badChecksum = false;
  auto step = [&]() -> bool {
    const int status = inflate(&z, Z_NO_FLUSH);
    ended = status == Z_STREAM_END;
    if (ended || status == Z_OK) return true;
    badChecksum = status == Z_DATA_ERROR && z.msg != nullptr &&
                  std::string_view(z.msg) == "incorrect data check";
    return false;
  };
  auto judged = [&]() -> Out {
    if (!badChecksum) return std::nullopt;
    return Out(support::Err(
        support::Wrap(support::New("IDAT: incorrect data check"), "clipboard PNG cannot be decoded")));
  };

  // The filtered lines are inflated a batch at a time into `lines`, after the
  // last line of the batch before (zeros above the first row); each is
  // unfiltered in place against the one before it and written to its row of
  // the block, bottom-up.
  const size_t batch = std::clamp<size_t>(kBatchBytes / pitch, 1, h);
  std::vector<uint8_t> lines((batch + 1) * pitch + 1, 0);
  std::vector<uint8_t> dib(40 + size_t(w) * 4 * h);
  putDIBHeader(dib.data(), w, h);
  const size_t dibStride = size_t(w) * 4;
  uint8_t* const bottom = dib.data() + 40 + (size_t(h) - 1) * dibStride;
  for (size_t y = 0; y < h;) {
    const size_t n = std::min<size_t>(batch, h - y);
    z.next_out = lines.data() + pitch;
    z.avail_out = uInt(n * pitch);
    while (z.avail_out > 0) {
      if (ended || !feed()) return std::nullopt;
      if (!step()) return judged();
    }
    for (size_t r = 1; r <= n; ++r, ++y) {
      uint8_t* line = lines.data() + r * pitch;
      const uint8_t* above = line - pitch + 1;
      const bool known = alpha ? unfilter<4>(line[0], line + 1, above, stride)
                               : unfilter<3>(line[0], line + 1, above, stride);
      if (!known) return std::nullopt;
      uint8_t* out = bottom - y * dibStride;
      if (alpha) {
        rgbaToBGRAOnWhite(line + 1, out, w);
      } else {
        rgbToBGRA(line + 1, out, w);
      }
    }
    std::memcpy(lines.data(), lines.data() + n * pitch, pitch);
  }
  // The stream is read to its end, so that its checksum is checked; more
  // lines than the image has are dropped, as libpng drops them.
  while (!ended) {
    z.next_out = lines.data();
    z.avail_out = uInt(std::min<size_t>(lines.size(), 0x40000000));
    if (!feed()) return std::nullopt;
    if (!step()) return judged();
  }
  // Bytes after the stream's end are dropped; the chunks after the image data
  // up to IEND must be whole, and an image-data one intact.
  for (;;) {
    if (!chunks.Next(c)) return std::nullopt;
    if (c.type == kIEND) {
      if (c.length != 0 || !checksumOK(c)) return std::nullopt;
      break;
    }
    if (c.type == kIDAT) {
      if (c.length > idatMax || !checksumOK(c)) return std::nullopt;
    } else if (critical(c) || c.length > kLibpngChunkMax) {
      return std::nullopt;
    }
  }
  return Out(std::move(dib));
}

support::Result<std::vector<uint8_t>> PNGToDIB(std::span<const uint8_t> data) {
  if (auto direct = PNGToDIBDirect(data)) return std::move(*direct);
  return PNGToDIBLibpng(data);
}

}  // namespace nodra::platform
