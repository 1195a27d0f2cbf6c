// The framework's bitmap record: pixels handed to the renderer.
//
// A plain value that shares its pixels: Pix is immutable once shared, and the
// renderer tells pictures apart by the identity of that buffer together with
// ID and Version (it uploads the pixels again when one of them changes), never
// by comparing pixel contents. A producer that changes a picture makes a new
// buffer and raises Version.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace nodra::gfx {

struct Bitmap {
  // Four bytes a pixel in the order blue, green, red, alpha, with colour
  // premultiplied by alpha (the Windows renderer uploads them as a B8G8R8A8
  // texture and blends premultiplied); rows from top to bottom, Stride bytes
  // apart. Null for no pixels.
  std::shared_ptr<const std::vector<uint8_t>> Pix;
  int Width = 0;
  int Height = 0;
  int Stride = 0;        // bytes from one row to the next
  uint64_t ID = 0;       // identity of the picture; 0 for none
  uint32_t Version = 0;  // raised by the owner when the pixels change
};

}  // namespace nodra::gfx
