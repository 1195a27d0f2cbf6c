// The Windows renderer's side of the label store: one texture slot of a
// renderer (labelTexture), and the pixels of a bitmap label's texture.
//
// A slot holds a copy of its frame's label (whose Value and Runs keep their
// storage from frame to frame) and the GPU texture made from it, with the
// pixel scale and the label columns skip .. skip + width it holds. A plain
// label's texture may be a picture's from the picture cache, borrowed: then
// the texture holds only the ink box of the window. Moving,
// scrolling and re-clipping a label keep the texture; a content change marks
// it stale.
//
// Threading: the renderer's thread (the window's user-interface thread).
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <vector>

#include "nodra/gfx/geometry.h"
#include "nodra/internal/platform/labels.h"
#include "nodra/internal/platform/pictures.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/windows/rasterizer.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "support/errors.h"

namespace nodra::windows {

struct labelTexture {
  // Stores L: stale when its content differs from the stored label's.
  // Inline (below): called for every label of every frame.
  void update(const platform::TextLabel& L);
  // dropTexture, then forgets the label (keeping its storage).
  void close();
  // Releases the texture (a picture's reference); the label stays.
  void dropTexture();
  // Drops the texture, then borrows the picture's: scale and window from
  // its key, lcd from the picture; no longer stale, no colour spans.
  void usePicture(platform::labelPicture* p);
  // The label columns the texture holds for a viewport `viewport` pixels
  // wide; not ok when the label is not drawn.
  platform::LabelWindow window(int viewport, float scale) const;
  platform::DevicePoint pixelOrigin(float scale) const;
  // The rectangle the texture covers, logical pixels.
  gfx::Rect quad(float scale) const;

  platform::TextLabel label;
  platform::labelPicture* picture = nullptr;  // one of its references
  ComPtr<ID3D11Texture2D> texture;
  ComPtr<ID3D11ShaderResourceView> view;
  float scale = 0;
  int width = 0, height = 0;  // the window's, for a picture
  int skip = 0;
  bool lcd = false;
  bool stale = false;
  std::vector<colorSpan> spans;
  uint64_t lastSharedID = 0;
};

// Copies L into `into` reusing into's storage: the string and the runs keep
// their capacity, so a warm slot allocates nothing.
void copyLabel(platform::TextLabel& into, const platform::TextLabel& L);

// Copies what labelContentChanged does not compare: all that can differ
// between two labels of the same content. A new field of TextLabel must be
// added here or to the content comparison.
inline void copyPlacement(platform::TextLabel& into, const platform::TextLabel& L) {
  into.X = L.X;
  into.Y = L.Y;
  into.Width = L.Width;
  into.Height = L.Height;  // not content between two bitmaps
  into.Identity = L.Identity;
  into.OriginX = L.OriginX;
  into.OriginY = L.OriginY;
  into.Layer = L.Layer;
  into.ShapesBefore = L.ShapesBefore;
  into.Clip = L.Clip;
  into.Clipped = L.Clipped;
  into.Bitmap = L.Bitmap;  // the same bytes, perhaps another owner
  into.ImageRadius = L.ImageRadius;
  into.ImageFade = L.ImageFade;
  into.BitmapUpload = L.BitmapUpload;
  into.Quad = L.Quad;
  into.Tint = L.Tint;
  into.HasQuad = L.HasQuad;
}

inline void labelTexture::update(const platform::TextLabel& L) {
  if (L.TextureID == 0) lastSharedID = 0;
  if (platform::labelContentChanged(label, L)) {
    stale = true;
    copyLabel(label, L);
    return;
  }
  // The same content: the text and the runs are already the slot's.
  copyPlacement(label, L);
}

// The width x height BGRA texture pixels (rows width × 4 bytes) of a bitmap
// label: its rows copied when the sizes agree, else reduced with the area
// filter. Fails for a size of 0 or less, a stride shorter than a row, a
// payload shorter than its rows, or a size the filter cannot make (larger
// than the bitmap along an axis).
support::Result<std::vector<uint8_t>> bitmapPixels(int64_t width, int64_t height,
                                                   const platform::TextLabel& label);

}  // namespace nodra::windows
