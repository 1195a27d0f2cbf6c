// CursorImage: a validated, immutable cursor made from pixels.
//
// Size 1..512 image pixels each way, a hotspot inside the image, and
// width*height*4 bytes of straight-alpha blue, green, red, alpha, rows top to
// bottom with no gap. The image shares the caller's bytes (no copy); they must
// not change afterwards. Immutable once made, so any thread may read it.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "support/errors.h"

namespace nodra::gfx {

class CursorImage {
 public:
  // (width, height) in image pixels.
  std::pair<int64_t, int64_t> Size() const { return {width_, height_}; }
  // The pixel that lies under the pointer position.
  std::pair<int64_t, int64_t> Hotspot() const { return {hotX_, hotY_}; }
  // The caller's bytes themselves, not a copy.
  const std::shared_ptr<const std::vector<uint8_t>>& Pixels() const { return bgra_; }
  // The pixel scale the image was drawn for (1: one image pixel a logical pixel).
  float Scale() const { return scale_; }

 private:
  friend support::Result<std::shared_ptr<const CursorImage>> NewCursorImage(
      int64_t, int64_t, int64_t, int64_t, std::shared_ptr<const std::vector<uint8_t>>, float);
  CursorImage() = default;

  int64_t width_ = 0;
  int64_t height_ = 0;
  int64_t hotX_ = 0;
  int64_t hotY_ = 0;
  float scale_ = 1;
  std::shared_ptr<const std::vector<uint8_t>> bgra_;
};

// The largest width and height of a cursor image.
inline constexpr int64_t kMaxCursorImageSize = 512;

// Checks size, hotspot, byte count and scale, in that order, and reports the
// first failure. A scale of exactly 0 is stored as 1. Null bytes count as none.
support::Result<std::shared_ptr<const CursorImage>> NewCursorImage(
    int64_t width, int64_t height, int64_t hotX, int64_t hotY,
    std::shared_ptr<const std::vector<uint8_t>> bgra, float scale);

}  // namespace nodra::gfx
