/*
 * Turns a clipboard bitmap block into a PNG. DIBToPNG reads the header, settles the channel masks
 * or the palette and finds the first stored row, comparing each range with the block's size before
 * reading it. It then passes a dibRows to EncodePNGRows, which obtains converted rows through Row,
 * so no converted copy of the whole image is built here. dibRows only points into the block and
 * refers to the palette, so both must outlive the encoding. Alpha is scanned beforehand because
 * the choice between RGB and RGBA is an argument of that call.
 */
#include "nodra/internal/platform/clipboard_dib.h"

#include <array>
#include <bit>
#include <cstring>

#include "nodra/internal/platform/clipboardpng.h"
#include "nodra/internal/platform/platform.h"

namespace nodra::platform {
namespace {

// The caller must have checked that at + 4 bytes lie in the span, as indexing does not check. Each
// byte is widened before its shift, so the top one cannot reach the sign bit of an int.
uint32_t dibLE32(std::span<const uint8_t> b, uint64_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}
uint16_t dibLE16(std::span<const uint8_t> b, uint64_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

support::Error dibTruncated() { return support::New("clipboard bitmap is truncated"); }

// One channel of the general mask path: the masked value shifted down and
// scaled from its own maximum to 0..255.
struct DIBChannel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  explicit DIBChannel(uint32_t m) : mask(m) {
    // A zero mask must skip this: countr_zero would give 32, and shifting a 32-bit value by 32 is
    // undefined. For 0x7c00 the shift is 10 and the maximum 31.
    if (m != 0) {
      shift = std::countr_zero(m);
      max = m >> shift;
    }
  }
  uint8_t operator()(uint32_t px) const {
    if (max == 0) return 0;  // a zero mask reads as 0
    const uint32_t v = (px & mask) >> shift;
    if (max == 255) return static_cast<uint8_t>(v);
    // Adding half the maximum rounds to nearest: a five-bit 16 gives (16 * 255 + 15) / 31 = 132.
    // The product needs 64 bits because a wide mask can yield values near 2^32.
    return static_cast<uint8_t>((uint64_t{v} * 255 + max / 2) / max);
  }
};

// Eight contiguous bits: the byte path applies.
bool dibByteMask(uint32_t m) { return m != 0 && (m >> std::countr_zero(m)) == 0xff; }

uint32_t load32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The bitmap's rows as PNG rows, converted one at a time straight from the
// block: RGB, or RGBA when `alpha`.
struct dibRows final : PNGRows {
  const uint8_t* pixels;  // the first stored row
  // Includes the padding to a multiple of 4 bytes, so it can exceed the bytes the pixels use.
  uint64_t rowBytes;
  uint64_t h;
  bool topDown;
  size_t width;
  unsigned bits;
  // Implies 32 bits per pixel and whole-byte colour masks; the alpha mask may still be 0.
  bool bytePath;
  DIBChannel r, g, b, a;
  const std::array<std::array<uint8_t, 3>, 256>& palette;
  // Set after the alpha scan and before encoding, since Row uses it to choose three or four bytes
  // per pixel.
  bool alpha = false;

  dibRows(const uint8_t* first, uint64_t row_bytes, uint64_t rows, bool top_down, size_t w,
          unsigned bit_count, bool byte_path, DIBChannel red, DIBChannel green, DIBChannel blue,
          DIBChannel al, const std::array<std::array<uint8_t, 3>, 256>& pal)
      : pixels(first),
        rowBytes(row_bytes),
        h(rows),
        topDown(top_down),
        width(w),
        bits(bit_count),
        bytePath(byte_path),
        r(red),
        g(green),
        b(blue),
        a(al),
        palette(pal) {}

  // y counts from the top and must be below h. In a bottom-up bitmap of two rows, y = 0 gives
  // stored row 1.
  const uint8_t* stored(size_t y) const { return pixels + (topDown ? y : h - 1 - y) * rowBytes; }

  // The mask-path pixel x of a 16- or 32-bit row.
  uint32_t pixel(const uint8_t* src, size_t x) const {
    return bits == 16 ? uint32_t{src[2 * x]} | uint32_t{src[2 * x + 1]} << 8 : load32(src + 4 * x);
  }

  // The flags are only ever raised, so the caller can carry them from row to row. i is the stored
  // order, which is enough when looking for any such pixel.
  void scanAlpha(uint64_t i, bool& nonZero, bool& translucent) const {
    const uint8_t* src = pixels + i * rowBytes;
    for (size_t x = 0; x < width; ++x) {
      const uint32_t px = pixel(src, x);
      const uint8_t v = bytePath ? uint8_t(px >> a.shift) : a(px);
      nonZero |= v != 0;
      translucent |= v != 255;
    }
  }

  template <int N>
  void convert(const uint8_t* src, uint8_t* out) const {
    switch (bits) {
      case 1:
      case 4:
      case 8: {
        const unsigned mask = (1u << bits) - 1;
        for (size_t x = 0; x < width; ++x, out += N) {
          const size_t bit = x * bits;
          // The leftmost pixel sits in the high bits: with 4 bits, byte 0x15 is shifted by 4 and
          // then 0, giving indexes 1 and 5. An index is at most 255 and so always inside the
          // palette; entries the block did not supply are black.
          const auto& c = palette[(src[bit / 8] >> (8 - bits - bit % 8)) & mask];
          out[0] = c[0], out[1] = c[1], out[2] = c[2];
          if constexpr (N == 4) out[3] = 255;
        }
        break;
      }
      case 24:
        for (size_t x = 0; x < width; ++x, out += N, src += 3) {
          out[0] = src[2], out[1] = src[1], out[2] = src[0];
          if constexpr (N == 4) out[3] = 255;
        }
        break;
      default:
        if (bytePath) {
          const int rs = r.shift, gs = g.shift, bs = b.shift, as = a.shift;
          size_t x = 0;
          // The words below hold red in their low byte, which comes first in memory only on a
          // little-endian machine. Stopping at x + 1 < n keeps the fourth stored byte inside the
          // row's 3 * width bytes.
          if constexpr (N == 3 && std::endian::native == std::endian::little) {
            // Each pixel stored as one 4-byte word whose last byte the next
            // pixel overwrites; the last pixel byte by byte. (The width is
            // read once: a byte store could alias it.)
            const size_t n = width;
            if (rs == 16 && gs == 8 && bs == 0) {
              // The usual blue, green, red, unused: red, green, blue reversed.
              for (; x + 1 < n; ++x, out += 3) {
                // Bytes 10 20 30 40 load as 0x40302010, swap to 0x10203040 and shift to
                // 0x00102030, which is stored as 30 20 10 00.
                const uint32_t v = std::byteswap(load32(src + 4 * x)) >> 8;
                std::memcpy(out, &v, 4);
              }
            } else {
              for (; x + 1 < n; ++x, out += 3) {
                const uint32_t px = load32(src + 4 * x);
                const uint32_t v = uint32_t(uint8_t(px >> rs)) |
                                   uint32_t(uint8_t(px >> gs)) << 8 |
                                   uint32_t(uint8_t(px >> bs)) << 16;
                std::memcpy(out, &v, 4);
              }
            }
          }
          // Continues from wherever x stands: the last pixel after a word loop, or the whole row
          // for RGBA.
          for (; x < width; ++x, out += N) {
            const uint32_t px = load32(src + 4 * x);
            out[0] = uint8_t(px >> rs), out[1] = uint8_t(px >> gs), out[2] = uint8_t(px >> bs);
            if constexpr (N == 4) out[3] = uint8_t(px >> as);
          }
        } else {
          for (size_t x = 0; x < width; ++x, out += N) {
            const uint32_t px = pixel(src, x);
            out[0] = r(px), out[1] = g(px), out[2] = b(px);
            if constexpr (N == 4) out[3] = a(px);
          }
        }
    }
  }

  // Writes width * 3 or width * 4 bytes, so scratch must have that room. The returned pointer is
  // scratch itself and holds the row only until the buffer is reused.
  const uint8_t* Row(size_t y, uint8_t* scratch) override {
    if (alpha) {
      convert<4>(stored(y), scratch);
    } else {
      convert<3>(stored(y), scratch);
    }
    return scratch;
  }
};

}  // namespace

support::Result<std::vector<uint8_t>> DIBToPNG(std::span<const uint8_t> block) {
  const uint64_t size = block.size();
  if (size > kMaxClipboardDIBBytes) return support::Err(kErrClipboardImageTooLarge);
  // Forty bytes cover each header field read below, the last being colours used at offset 32.
  if (size < 40) return support::Err(dibTruncated());
  const uint32_t headerSize = dibLE32(block, 0);
  if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
      headerSize != 124) {
    return support::Err(
        support::Errorf("clipboard bitmap header size {} is unsupported", headerSize));
  }
  if (size < headerSize) return support::Err(dibTruncated());
  const int64_t width = static_cast<int32_t>(dibLE32(block, 4));
  const int64_t height = static_cast<int32_t>(dibLE32(block, 8));
  if (dibLE16(block, 12) != 1 || width < 1 || height == 0) {
    return support::Err("clipboard bitmap has invalid dimensions");
  }
  // In 64 bits even the lowest 32-bit height can be negated without overflow.
  const int64_t h = height < 0 ? -height : height;
  if (width > kMaxClipboardImagePixels || h > kMaxClipboardImagePixels ||
      width * h > kMaxClipboardImagePixels) {
    return support::Err(kErrClipboardImageTooLarge);
  }
  const unsigned bits = dibLE16(block, 14);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return support::Err(support::Errorf("clipboard bitmap uses {} bits per pixel", bits));
  }
  const uint32_t compression = dibLE32(block, 16);
  uint32_t rMask = 0, gMask = 0, bMask = 0, aMask = 0;
  uint64_t o = headerSize;
  switch (compression) {
    case 0:
      if (bits == 16) {
        rMask = 0x7c00, gMask = 0x03e0, bMask = 0x001f;
      } else if (bits == 32) {
        rMask = 0xff0000, gMask = 0xff00, bMask = 0xff;
      }
      break;
    case 1:
    case 2:
      return support::Err("clipboard bitmap is run-length encoded");
    case 3:
    case 6:
      if (bits != 16 && bits != 32) {
        return support::Err("clipboard bitmap masks need 16 or 32 bits per pixel");
      }
      if (headerSize >= 52) {
        rMask = dibLE32(block, 40), gMask = dibLE32(block, 44), bMask = dibLE32(block, 48);
        if (headerSize >= 56) aMask = dibLE32(block, 52);
      } else {
        // With a 40-byte header the masks follow it, so o moves to 52 or 56 and the pixels are
        // looked for after them.
        const uint64_t words = compression == 6 ? 4 : 3;
        if (size - o < words * 4) return support::Err(dibTruncated());
        rMask = dibLE32(block, o), gMask = dibLE32(block, o + 4), bMask = dibLE32(block, o + 8);
        if (compression == 6) aMask = dibLE32(block, o + 12);
        o += words * 4;
      }
      break;
    default:
      return support::Err(
          support::Errorf("clipboard bitmap compression {} is unsupported", compression));
  }
  const uint32_t colorsUsed = dibLE32(block, 32);
  std::array<std::array<uint8_t, 3>, 256> palette{};
  uint64_t t = o;
  if (bits <= 8) {
    const uint64_t full = uint64_t{1} << bits;
    // A count of 0, or one as large as the full palette, means full: with 4 bits, 2 reads two
    // entries, while 0 or 20 reads sixteen.
    const uint64_t k = colorsUsed != 0 && colorsUsed < full ? colorsUsed : full;
    if (size - o < k * 4) return support::Err(dibTruncated());
    for (uint64_t i = 0; i < k; ++i) {
      const uint64_t at = o + i * 4;
      palette[i] = {block[at + 2], block[at + 1], block[at]};
    }
    t = o + k * 4;
  } else if (colorsUsed >= 1 && colorsUsed <= 256) {
    if (size - o < uint64_t{colorsUsed} * 4) return support::Err(dibTruncated());
    t = o + uint64_t{colorsUsed} * 4;
  }
  // Rows are rounded up to 32 bits: three pixels of 24 bits are 72 bits, which gives 12 bytes
  // rather than 9.
  const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
  const uint64_t l = uint64_t(h) * rowBytes;
  if (size - t < l) return support::Err("clipboard bitmap pixels are truncated");
  uint64_t start = t;
  // When the header's image size matches and bytes are left over, the pixels are taken from the
  // end of the block. For 140 bytes with t = 124 and l = 4 the start is 136, past 12 extra bytes.
  if (dibLE32(block, 20) == l && l < size - t) start = size - l;

  const bool bytePath = bits == 32 && dibByteMask(rMask) && dibByteMask(gMask) &&
                        dibByteMask(bMask) && (aMask == 0 || dibByteMask(aMask));
  dibRows rows(block.data() + start, rowBytes, uint64_t(h), height < 0, size_t(width), bits,
               bytePath, DIBChannel(rMask), DIBChannel(gMask), DIBChannel(bMask), DIBChannel(aMask),
               palette);
  // With an alpha mask the alpha is read once ahead: all 0 is a bitmap
  // written without alpha, all 255 needs none in the PNG either.
  if (aMask != 0) {
    bool nonZero = false, translucent = false;
    // Stops as soon as both flags are up, as further rows could not change the outcome.
    for (uint64_t i = 0; i < uint64_t(h) && !(nonZero && translucent); ++i) {
      rows.scanAlpha(i, nonZero, translucent);
    }
    rows.alpha = nonZero && translucent;
  }
  return EncodePNGRows(size_t(width), size_t(h), rows.alpha, rows);
}

}  // namespace nodra::platform
