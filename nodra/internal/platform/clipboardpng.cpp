#include "nodra/internal/platform/clipboardpng.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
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

support::Result<std::vector<uint8_t>> PNGToDIB(std::span<const uint8_t> data) {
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

  uint8_t* head = dib.data();
  putLE32(head, 40);
  putLE32(head + 4, uint32_t(w));
  putLE32(head + 8, uint32_t(h));
  head[12] = 1;
  head[14] = 32;
  putLE32(head + 20, uint32_t(stride * size_t(h)));
  putLE32(head + 24, 2835);
  putLE32(head + 28, 2835);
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

}  // namespace nodra::platform
