/*
 * Builds immutable cursor images from raw pixel bytes. Arguments are checked in order (size,
 * hotspot, byte count, scale), and the first failure returns an error instead of an image. The
 * float formatter serves only the scale error's text.
 */
#include "nodra/gfx/cursor.h"

#include <charconv>
#include <cmath>
#include <string>

namespace nodra::gfx {

namespace {

// A 32-bit float in its shortest decimal form, the way the system's messages
// print a %v: fixed notation for exponents from -4 to 5, else d.ddde+XX;
// "NaN", "+Inf" and "-Inf" for the special values.
std::string shortestDecimal(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char sci[64];
  auto end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
  std::string s(sci, end);
  // The exponent is read from the printed digits, so it already reflects their rounding: 1.5
  // prints as 1.5e+00, giving 0 and fixed form, while 1000000 gives 6 and stays 1e+06.
  int exponent = std::stoi(s.substr(s.find('e') + 1));
  if (exponent < -4 || exponent >= 6) return s;
  char fixed[64];
  end = std::to_chars(fixed, fixed + sizeof fixed, v, std::chars_format::fixed).ptr;
  return std::string(fixed, end);
}

}  // namespace

support::Result<std::shared_ptr<const CursorImage>> NewCursorImage(
    int64_t width, int64_t height, int64_t hotX, int64_t hotY,
    std::shared_ptr<const std::vector<uint8_t>> bgra, float scale) {
  if (width < 1 || height < 1 || width > kMaxCursorImageSize || height > kMaxCursorImageSize)
    return support::Err(support::Errorf("gfx: cursor image {}x{} is outside 1..{}", width, height,
                                        kMaxCursorImageSize));
  if (hotX < 0 || hotY < 0 || hotX >= width || hotY >= height)
    return support::Err(support::Errorf("gfx: cursor hotspot {},{} is outside the {}x{} image",
                                        hotX, hotY, width, height));
  // Four bytes per pixel, so 32x32 needs 4096. The size check must come first, as it bounds both
  // factors; a null buffer counts as 0 bytes and always fails.
  const int64_t needed = width * height * 4;
  const int64_t have = bgra ? static_cast<int64_t>(bgra->size()) : 0;
  if (have != needed)
    return support::Err(support::Errorf("gfx: cursor image {}x{} needs {} bytes, has {}", width,
                                        height, needed, have));
  // Zero passes here, negative zero included, and is stored as 1 below.
  if (scale < 0 || std::isnan(scale))
    return support::Err(
        support::Errorf("gfx: cursor image scale {} is not positive", shortestDecimal(scale)));
  auto image = std::shared_ptr<CursorImage>(new CursorImage());
  image->width_ = width;
  image->height_ = height;
  image->hotX_ = hotX;
  image->hotY_ = hotY;
  image->scale_ = scale == 0 ? 1 : scale;
  image->bgra_ = std::move(bgra);
  return std::shared_ptr<const CursorImage>(std::move(image));
}

}  // namespace nodra::gfx
