/*
 * Turns a bitmap label into tightly packed texture pixels, and keeps a renderer slot's texture
 * together with the scale and columns it was made for. A slot can borrow its texture from a cached
 * picture through usePicture; dropTexture gives it back, and close also empties the label. window
 * and quad then combine the stored label with those recorded values.
 */
#include "nodra/internal/platform/windows/labels.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "nodra/internal/platform/bitmap.h"
#include "nodra/internal/platform/windows/pictures.h"

namespace nodra::windows {

support::Result<std::vector<uint8_t>> bitmapPixels(int64_t width, int64_t height,
                                                   const platform::TextLabel& label) {
  const int64_t bw = label.BitmapWidth, bh = label.BitmapHeight, stride = label.BitmapStride;
  int64_t row = 0;
  if (width <= 0 || height <= 0 || __builtin_mul_overflow(bw, int64_t{4}, &row) || stride < row) {
    return support::Err("windows: invalid bitmap dimensions");
  }
  // need = row + stride × (bh − 1), in checked arithmetic: a huge stride or
  // height must not wrap into a small need.
  int64_t rows = 0, need = 0;
  const std::span<const uint8_t> bytes = label.Bitmap.Bytes();
  // The last row counts without its padding: 2 x 3 pixels with a stride of 12 need 8 + 12 × 2 = 32
  // bytes, not 36.
  if (__builtin_mul_overflow(stride, bh - 1, &rows) || __builtin_add_overflow(row, rows, &need) ||
      need < 0 || static_cast<uint64_t>(need) > bytes.size()) {
    return support::Err("windows: short bitmap payload");
  }
  if (width == bw && height == bh) {
    std::vector<uint8_t> out(static_cast<size_t>(row * bh));
    for (int64_t y = 0; y < bh; ++y) {
      std::copy_n(bytes.data() + y * stride, row, out.data() + y * row);
    }
    return out;
  }
  std::optional<std::vector<uint8_t>> out = platform::ResampleBGRA(bytes, stride, bw, bh, width, height);
  if (!out) return support::Err(support::Errorf("windows: cannot resample bitmap to {}x{}", width, height));
  return std::move(*out);
}

}  // namespace nodra::windows

namespace nodra::windows {

void copyLabel(platform::TextLabel& into, const platform::TextLabel& L) {
  // Copy assignment of the string and the vector reuses their capacity.
  into = L;
}

void labelTexture::dropTexture() {
  // The field is null before the release, so a second dropTexture has nothing to give back.
  if (picture) std::exchange(picture, nullptr)->release();
  view.Reset();
  texture.Reset();
  width = height = skip = 0;
  stale = false;
}

// Takes over one reference from the caller: none is added here, and dropTexture later releases it.
void labelTexture::usePicture(platform::labelPicture* p) {
  dropTexture();
  picture = p;
  const pictureTexture& t = pictureTextureOf(*p);
  texture = t.texture;
  view = t.view;
  scale = p->key.fields.scale;
  skip = p->key.fields.skip;
  width = p->key.fields.width;
  height = p->key.fields.height;
  lcd = p->lcd;
  stale = false;
  spans.clear();
}

void labelTexture::close() {
  dropTexture();
  // Cleared field by field so that Value and Runs keep their storage.
  label.Value.clear();
  label.Runs.clear();
  std::string value = std::move(label.Value);
  std::vector<gfx::TextRun> runs = std::move(label.Runs);
  label = {};
  label.Value = std::move(value);
  label.Runs = std::move(runs);
  spans.clear();
  scale = 0;
  width = height = skip = 0;
  lcd = false;
  stale = false;
}

platform::LabelWindow labelTexture::window(int viewport, float s) const {
  // The recorded columns count only while a texture exists that was made at this scale.
  const bool current = view && scale == s;
  return platform::labelWindow(label, viewport, s, current ? skip : 0, current ? width : 0);
}

platform::DevicePoint labelTexture::pixelOrigin(float s) const {
  return platform::labelPixelOrigin(label, s);
}

// Sums in device pixels, then divides by s to get logical ones. A picture covers only its ink box,
// so its offset is added: origin 20, skip 10 and picture x 3 at scale 2 give a left edge of 33 / 2
// = 16.5.
gfx::Rect labelTexture::quad(float s) const {
  platform::DevicePoint o = pixelOrigin(s);
  double w = width, h = height;
  if (picture) {
    o.X += picture->x;
    o.Y += picture->y;
    w = picture->width;
    h = picture->height;
  } else if (!label.Bitmap.empty()) {
    w = double(platform::DeviceExtent(label.X, label.Width, s));
    h = double(platform::DeviceExtent(label.Y, label.Height, s));
  }
  return {float((double(o.X) + skip) / s), float(double(o.Y) / s), float(w / s), float(h / s)};
}

}  // namespace nodra::windows
