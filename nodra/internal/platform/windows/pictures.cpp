// The label picture cache: plain labels with the same text, style, size and
// window share one immutable texture of their ink box, and pictures released
// lately stay idle (up to platform::kIdlePictureBytes) for labels that come
// back.
#include "nodra/internal/platform/windows/pictures.h"

#include <cmath>
#include <memory>

#include "nodra/internal/platform/textservices.h"
#include "nodra/internal/platform/windows/renderer.h"
#include "nodra/internal/platform/windows/textengine.h"

namespace nodra::windows {
namespace {

// The layout box of every line the text engine shapes.
constexpr float kLineLayoutBox = 1048576;

// Rounds up so that a partly covered pixel row is kept: a height of 17 at scale 1.5 is 25.5,
// giving 26. Reuse and change checks both use it, so their keys agree.
int labelHeight(const platform::TextLabel& L, float scale) {
  return int(std::ceil(double(L.Height * scale)));
}

}  // namespace

std::optional<platform::labelPictureKeyView> Renderer::pictureKey(int slot, int skip, int width,
                                                                  int height, float scale) const {
  const platform::TextLabel& L = labels_[size_t(slot)].label;
  // Mono, runs and bitmaps have no field in the key, so such a label would match a plain one with
  // the same text; it gets no key and shares nothing.
  if (noLabelPictures_ || L.Value.empty() || L.Mono || !L.Runs.empty() || !L.Bitmap.empty()) {
    return std::nullopt;
  }
  auto engine = theTextEngine();
  if (!engine) return std::nullopt;
  platform::labelPictureKeyView k;
  k.value = L.Value;
  platform::pictureKeyFields& f = k.fields;
  f.color[0] = L.Color.Red;
  f.color[1] = L.Color.Green;
  f.color[2] = L.Color.Blue;
  f.color[3] = L.Color.Alpha;
  // The size is in pixels, and the scale is also a field of its own: 12 at scale 1.5 and 18 at
  // scale 1 both give 18 here but do not share a picture.
  f.size = L.FontSize * scale;
  f.weight = L.Weight;
  f.scale = scale;
  f.width = width;
  f.height = height;
  f.skip = skip;
  f.baseline = platform::TextBaseline(height, scale, L);
  // A change in any of these three generations makes earlier keys stop matching; invalidateText
  // advances the last one.
  f.fontGeneration = L.FontGeneration;
  f.nativeGeneration = (*engine)->FontGeneration();
  f.renderingGeneration = textGeneration_;
  f.italic = L.Italic;
  f.allowLCD = lcdAllowed();
  if (!k.usable()) return std::nullopt;
  return k;
}

// False means that the label has no window, may not share, or has no cached picture yet; it then
// still needs its pixels from elsewhere.
bool Renderer::reuseLabelPicture(int slot, int viewport, float scale) {
  labelTexture& t = labels_[size_t(slot)];
  const platform::LabelWindow w = t.window(viewport, scale);
  if (!w.Ok) return false;
  const auto key =
      pictureKey(slot, int(w.Skip), int(w.Width), labelHeight(t.label, scale), scale);
  if (!key) return false;
  platform::labelPicture* p = labelPictures_.acquire(*key);
  if (!p) return false;
  t.usePicture(p);
  return true;
}

support::Status Renderer::uploadLabelPicture(int slot, std::span<const uint8_t> pixels, int width,
                                             int height,
                                             const platform::labelPictureKeyView& key) {
  labelTexture& t = labels_[size_t(slot)];
  // Another label may have stored the same key already; its picture is taken and the pixels are
  // not even checked.
  if (platform::labelPicture* known = labelPictures_.acquire(key)) {
    t.usePicture(known);
    return support::Ok();
  }
  // The product is formed in 64 bits so that large sizes cannot overflow int. At four bytes a
  // pixel, 100 x 20 needs 8000 bytes.
  if (width <= 0 || height <= 0 || int64_t(pixels.size()) < int64_t(width) * height * 4) {
    return support::Err(support::Errorf("windows: label pixels hold {} bytes, {} x {} needs {}",
                                        pixels.size(), width, height,
                                        int64_t(width) * height * 4));
  }
  const platform::InkBox box = platform::picturePixelBounds(pixels, width, height);
  auto picture = std::make_unique<platform::labelPicture>();
  picture->x = box.X0;
  picture->y = box.Y0;
  picture->width = box.X1 - box.X0;
  picture->height = box.Y1 - box.Y0;
  picture->lcd = t.lcd;
  picture->complete = pictureHasCompleteInk(slot, key.fields.skip, width, key.fields.scale);

  auto gpu = std::make_shared<pictureTexture>();
  D3D11_TEXTURE2D_DESC d =
      labelTextureDesc(picture->width, picture->height, {D3D11_USAGE_IMMUTABLE, 0});
  // The data starts at the ink box's corner, but the pitch stays that of the full label row. With
  // width 100 and a corner at (3, 2) the offset is (2 * 100 + 3) * 4 = 812 bytes and the pitch
  // 400. An immutable texture must get its contents at creation.
  const D3D11_SUBRESOURCE_DATA data{
      pixels.data() + (size_t(box.Y0) * size_t(width) + size_t(box.X0)) * 4, UINT(width) * 4, 0};
  // A failure code from fault skips the device call and takes the same error return as a real
  // failure.
  HRESULT hr = fault("create label picture texture");
  if (SUCCEEDED(hr)) hr = device_->CreateTexture2D(&d, &data, gpu->texture.Put());
  if (FAILED(hr)) return support::Err(support::Wrap(hresultError(hr), "create label picture"));
  hr = fault("create label picture view");
  if (SUCCEEDED(hr)) {
    hr = device_->CreateShaderResourceView(gpu->texture.Get(), nullptr, gpu->view.Put());
  }
  if (FAILED(hr)) {
    return support::Err(support::Wrap(hresultError(hr), "create label picture view"));
  }
  // Reached only once texture and view both exist, so a failed creation stores nothing and leaves
  // the label's picture as it was. The cache takes ownership; the label gets a plain pointer.
  picture->texture = std::move(gpu);
  ++labelTexturesMade_;
  platform::labelPicture* p = labelPictures_.store(key, std::move(picture));
  t.usePicture(p);
  return support::Ok();
}

// Tells whether the window cut off none of the line's ink. A skipped left part rules that out at
// once, and without a rasterizer or on a drawing error the answer is false, which only costs later
// reuse.
bool Renderer::pictureHasCompleteInk(int slot, int skip, int width, float scale) {
  if (skip != 0) return false;
  windows::directRasterizer* r = madeRasterizer();
  if (!r || !r->engine) return false;
  const platform::TextLabel& L = labels_[size_t(slot)].label;
  struct Ink {
    int width;
    bool complete;
  } ink{width, false};
  support::Status s = r->engine->drawStyle(
      L.Value, L.Italic, L.FontSize * scale, L.Weight,
      [ctx = &ink](const shapedLine& line) -> support::Status {
        DWRITE_OVERHANG_METRICS m{};
        if (!line.layout) return support::Err("windows: no text layout");
        RETURN_IF_ERROR(hresult(line.layout->GetOverhangMetrics(&m)));
        // The right overhang is measured from the layout box's edge and is negative for ink inside
        // it. Ink ending at 100 gives m.right = 100 - 1048576, so with line.left 0 the edge is 100
        // and the width must be at least 102.
        const float edge = kLineLayoutBox + m.right - line.left;
        ctx->complete = edge >= 0 && float(ctx->width) >= 2 + edge;
        return support::Ok();
      });
  return s && ink.complete;
}

// Compares the key the label would have now with the one its picture was stored under. For a
// complete picture keyed at width 120 with x 2 and width 90, a window of 95 still uses 120 and
// matches; one of 91 would cut the ink at 92, uses 91 and counts as changed.
bool Renderer::pictureChanged(int slot, int skip, int width, float scale) {
  const labelTexture& t = labels_[size_t(slot)];
  const platform::labelPicture* p = t.picture;
  if (!p) return false;
  const int height = labelHeight(t.label, scale);
  // A complete picture holds all of the line's ink: a wider window shows
  // the same pixels.
  const int key_width =
      p->complete && skip == 0 && width >= p->x + p->width ? p->key.fields.width : width;
  const auto key = pictureKey(slot, skip, key_width, height, scale);
  // No key means that the label may no longer share, so its picture must go too.
  return !key || !(*key == p->key.view());
}

void Renderer::invalidateText() {
  // The generation is part of each key, so a picture that a label still holds cannot match a key
  // made from now on.
  ++textGeneration_;
  for (labelTexture& t : labels_) t.stale = true;
  labelPictures_.evict(0);
  forgetRasterizer();
}

}  // namespace nodra::windows
