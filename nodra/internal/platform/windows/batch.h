// The label batcher: at the start of every drawing pass the plain labels that
// need new pixels are drawn into one shared bitmap per form (opaque for
// subpixel text, translucent otherwise) with a single Direct2D pass each; each
// label's pixels are then cut out and uploaded like a label rasterised alone.
//
// The renderer keeps one batch and reuses it, so its lists keep their storage.
//
// Threading: the renderer's thread. The drawing runs inside the text engine's
// lock (textEngine::drawStyle); its callbacks only draw.
#pragma once

#include <span>
#include <vector>

#include "nodra/internal/platform/batch.h"
#include "nodra/internal/platform/bitmap.h"
#include "nodra/internal/platform/windows/rasterizer.h"
#include "support/errors.h"

namespace nodra::windows {

class Renderer;

// One label placed in a batch bitmap.
struct labelBatchItem {
  int label = 0;  // the slot
  int width = 0, height = 0, skip = 0;
  float scale = 0;
  float baseline = 0;  // its baseline row
  int x = 0, y = 0;    // its place in the bitmap
  bool lcd = false, drawLight = false, translucent = false;
  d2dColor background, foreground;
};

// Copies the rectangle (x, y, width, height) of the bitmap into `out`
// (rows width × 4 bytes).
void copyPixelsIn(std::span<uint8_t> out, platform::PixelView bitmap, int x, int y, int width,
                  int height);

class labelBatch {
 public:
  struct Added {
    bool added = false, full = false;
  };
  // Places the slot's label in the batch of its form. Not added when it has
  // no window, does not fit a texture or is bright in some colour channels
  // and dark in others with subpixel text (it is rasterised alone); full when
  // its form's bitmap has no room left.
  support::Result<Added> add(Renderer& r, int slot, int viewport, bool lcd_allowed, float scale);
  // Draws and uploads both forms, then empties the batch.
  support::Status flush(Renderer& r);
  // One form's pass; on error nothing of it is uploaded.
  support::Status draw(Renderer& r, std::span<const labelBatchItem> items, bool translucent,
                       const platform::batchPack& pack);
  void clear();
  bool empty() const { return opaqueItems.empty() && translucentItems.empty(); }

  std::vector<labelBatchItem> opaqueItems, translucentItems;
  platform::batchPack opaquePack, translucentPack;
};

}  // namespace nodra::windows
