#include "nodra/internal/platform/clipboard_dib.h"

#include <array>
#include <bit>

#include "nodra/internal/platform/clipboardpng.h"
#include "nodra/internal/platform/platform.h"
#include "support/image/image.h"

namespace nodra::platform {
namespace {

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
    if (m != 0) {
      shift = std::countr_zero(m);
      max = m >> shift;
    }
  }
  uint8_t operator()(uint32_t px) const {
    if (max == 0) return 0;  // a zero mask reads as 0
    const uint32_t v = (px & mask) >> shift;
    if (max == 255) return static_cast<uint8_t>(v);
    return static_cast<uint8_t>((uint64_t{v} * 255 + max / 2) / max);
  }
};

// Eight contiguous bits: the byte path applies.
bool dibByteMask(uint32_t m) { return m != 0 && (m >> std::countr_zero(m)) == 0xff; }

}  // namespace

support::Result<std::vector<uint8_t>> DIBToPNG(std::span<const uint8_t> block) {
  const uint64_t size = block.size();
  if (size > kMaxClipboardDIBBytes) return support::Err(kErrClipboardImageTooLarge);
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
  const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
  const uint64_t l = uint64_t(h) * rowBytes;
  if (size - t < l) return support::Err("clipboard bitmap pixels are truncated");
  uint64_t start = t;
  if (dibLE32(block, 20) == l && l < size - t) start = size - l;

  support::image::Image img;
  img.width = static_cast<int>(width);
  img.height = static_cast<int>(h);
  img.rgba.resize(size_t(width) * size_t(h) * 4);
  const bool bytePath = bits == 32 && dibByteMask(rMask) && dibByteMask(gMask) && dibByteMask(bMask) &&
                        (aMask == 0 || dibByteMask(aMask));
  const DIBChannel rc(rMask), gc(gMask), bc(bMask), ac(aMask);
  const int rs = rc.shift, gs = gc.shift, bs = bc.shift, as = ac.shift;
  bool anyAlpha = false;
  for (uint64_t i = 0; i < uint64_t(h); ++i) {
    const uint8_t* src = block.data() + start + i * rowBytes;
    const uint64_t y = height < 0 ? i : uint64_t(h) - 1 - i;
    uint8_t* dst = img.rgba.data() + y * uint64_t(width) * 4;
    for (int64_t x = 0; x < width; ++x, dst += 4) {
      switch (bits) {
        case 1:
        case 4:
        case 8: {
          const uint64_t bit = uint64_t(x) * bits;
          const unsigned index = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
          dst[0] = palette[index][0], dst[1] = palette[index][1], dst[2] = palette[index][2];
          dst[3] = 255;
          break;
        }
        case 24:
          dst[0] = src[3 * x + 2], dst[1] = src[3 * x + 1], dst[2] = src[3 * x];
          dst[3] = 255;
          break;
        case 16:
        case 32: {
          const uint32_t px = bits == 16 ? uint32_t{dibLE16({src, size_t(width) * 2}, 2 * x)}
                                         : dibLE32({src, size_t(width) * 4}, 4 * x);
          if (bytePath) {
            dst[0] = uint8_t(px >> rs), dst[1] = uint8_t(px >> gs), dst[2] = uint8_t(px >> bs);
            dst[3] = aMask != 0 ? uint8_t(px >> as) : 255;
          } else {
            dst[0] = rc(px), dst[1] = gc(px), dst[2] = bc(px);
            dst[3] = aMask != 0 ? ac(px) : 255;
          }
          anyAlpha |= dst[3] != 0;
          break;
        }
      }
    }
  }
  // An alpha mask that is all zeros is a bitmap written without alpha.
  if (aMask != 0 && !anyAlpha) {
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
  }
  return platform::EncodePNG(img);
}

}  // namespace nodra::platform
