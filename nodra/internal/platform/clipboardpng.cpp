#include "nodra/internal/platform/clipboardpng.h"

#include <array>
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

}  // namespace nodra::platform
