/*
 * Rasterises many text labels in shared Direct2D passes instead of one pass per label.
 * Renderer::prepareLabels picks the frame's slots that need new pixels, and labelBatch::add gives
 * each a place in one of two packs, opaque or translucent. flush draws each pack into one bitmap,
 * then cuts out every label and uploads it to its own texture. When a pack is full, both are
 * flushed and the label is offered again. Labels passed over here are left to the draw loop.
 */
#include "nodra/internal/platform/windows/batch.h"

#include <cmath>
#include <cstring>

#include "nodra/internal/platform/labels.h"
#include "nodra/internal/platform/textservices.h"
#include "nodra/internal/platform/windows/renderer.h"
#include "nodra/internal/platform/windows/textengine.h"

namespace nodra::windows {

using support::Status;

// The source advances by Stride, while the output rows are packed tightly. With x 10, y 2 and
// width 3, the first copy takes 12 bytes from offset 2 * Stride + 40. The caller keeps the
// rectangle inside the bitmap and out at least width * height * 4 bytes long.
void copyPixelsIn(std::span<uint8_t> out, platform::PixelView bitmap, int x, int y, int width,
                  int height) {
  const size_t row = size_t(width) * 4;
  for (int i = 0; i < height; ++i) {
    std::memcpy(out.data() + size_t(i) * row,
                bitmap.Data + size_t(y + i) * size_t(bitmap.Stride) + size_t(x) * 4, row);
  }
}

void labelBatch::clear() {
  opaqueItems.clear();
  translucentItems.clear();
  opaquePack.reset();
  translucentPack.reset();
}

// Three answers besides an error: added; full, meaning flush and try again; or neither, when this
// batch can't take the label and a retry would not help.
support::Result<labelBatch::Added> labelBatch::add(Renderer& r, int slot, int viewport,
                                                   bool lcd_allowed, float scale) {
  const labelTexture& t = r.labels_[size_t(slot)];
  const platform::TextLabel& L = t.label;
  const platform::LabelWindow w = t.window(viewport, scale);
  // Rounded up so that a partial last row is kept: height 15 at scale 1.25 is 18.75 and becomes
  // 19.
  const int64_t height = int64_t(std::ceil(double(L.Height * scale)));
  if (!w.Ok || w.Width <= 0 || height <= 0 || !platform::LabelTextureFits(w.Width, height)) {
    return Added{};
  }
  const float size = L.FontSize * scale;
  // Written as a negation so that NaN is refused too; isfinite then catches infinity.
  if (!(size > 0) || !std::isfinite(size)) {
    return support::Err("windows: invalid label font size");
  }
  const int baseline = platform::TextBaseline(int(height), scale, L);
  const platform::batchForm form = platform::batchColors(lcd_allowed, L.Value, L.Color);
  if (!form.added) return Added{};
  platform::batchPack& pack = form.translucent ? translucentPack : opaquePack;
  std::vector<labelBatchItem>& items = form.translucent ? translucentItems : opaqueItems;
  // Tested before place, so a refused label leaves the pack and the item list unchanged.
  if (pack.full(int(w.Width), int(height))) return Added{false, true};
  const auto [x, y] = pack.place(int(w.Width), int(height));
  const auto color = [](const std::array<float, 4>& c) { return d2dColor{c[0], c[1], c[2], c[3]}; };
  // The item holds the slot number, not the text. draw reads the label from the renderer again, so
  // the slot must keep its label until the flush.
  items.push_back({slot, int(w.Width), int(height), int(w.Skip), scale, float(baseline), x, y,
                   form.lcd, form.drawLight, form.translucent, color(form.background),
                   color(form.foreground)});
  return Added{true, false};
}

// A failure in the opaque pass skips the translucent one. Both lists are emptied in either case,
// so a failed batch isn't drawn again.
Status labelBatch::flush(Renderer& r) {
  Status s = draw(r, opaqueItems, false, opaquePack);
  if (s) s = draw(r, translucentItems, true, translucentPack);
  clear();
  return s;
}

Status labelBatch::draw(Renderer& r, std::span<const labelBatchItem> items, bool translucent,
                        const platform::batchPack& pack) {
  if (items.empty()) return support::Ok();
  ASSIGN_OR_RETURN(windows::directRasterizer * raster, r.directRasterizer());
  ASSIGN_OR_RETURN(directTarget * target, raster->batchTarget(translucent));
  ASSIGN_OR_RETURN(textBitmap * bitmap, target->bind(pack.width, pack.height));
  // The backgrounds are written straight into the bitmap's memory, which has to happen before
  // Direct2D begins drawing on it.
  for (const labelBatchItem& item : items) {
    const d2dColor& b = item.background;
    platform::fillIn(bitmap->view(), item.x, item.y, item.width, item.height, b.R, b.G, b.B, b.A);
  }
  // Subpixel smoothing needs an opaque background, so the translucent pass asks for grayscale.
  target->begin(translucent ? kAntialiasGrayscale : kAntialiasDefault, 0, 0, 0, 0);
  // The callback captures one pointer, so that wrapping it allocates nothing.
  struct Pass {
    directTarget* target;
    const labelBatchItem* item;
    uint32_t options;
  } pass{target, nullptr, translucent ? kDrawColorFonts : kDrawNoOptions};
  Status drawn = support::Ok();
  for (const labelBatchItem& item : items) {
    const platform::TextLabel& L = r.labels_[size_t(item.label)].label;
    target->setColor(item.foreground.R, item.foreground.G, item.foreground.B,
                     item.foreground.A);
    // The clip keeps overhanging glyphs, and the Clear below, out of the neighbouring labels.
    target->pushClipRect(item.x, item.y, item.x + item.width, item.y + item.height);
    // Not every Direct2D starts a DC target's drawing from the section's
    // content (Wine's does not): the background is cleared in the clip too.
    const D2D1_COLOR_F clear{item.background.R, item.background.G, item.background.B,
                             item.background.A};
    target->target->Clear(&clear);
    pass.item = &item;
    drawn = raster->engine->drawStyle(
        L.Value, L.Italic, L.FontSize * item.scale, L.Weight,
        [ctx = &pass](const shapedLine& line) -> Status {
          // Subtracting skip moves the text left so that the visible window starts at the item's
          // x: with x 100, left 2 and skip 30 the layout starts at 68. The layout is placed by its
          // top, so y 40, baseline 15 and ascent 12 give 43.
          const labelBatchItem& it = *ctx->item;
          ctx->target->drawTextLayout(line.layout.Get(), ctx->options,
                                      float(it.x) - line.left - float(it.skip),
                                      float(it.y) + it.baseline - line.ascent);
          return support::Ok();
        });
    target->popClip();
    // Leaves the loop instead of returning, because the target's begin still has to be matched by
    // end.
    if (!drawn) break;
  }
  Status ended = target->end();
  if (ended) {
    if (HRESULT hr = r.fault("end label batch"); FAILED(hr)) {
      ended = support::Err(support::Wrap(hresultError(hr), "windows: end Direct2D drawing"));
    }
  }
  // Direct2D hands the drawing to GDI, which may still hold it in its batch.
  GdiFlush();
  // Errors are returned only after end and the flush, with the drawing error taking precedence.
  RETURN_IF_ERROR(drawn);
  RETURN_IF_ERROR(ended);
  for (const labelBatchItem& item : items) {
    const size_t n = size_t(item.width) * size_t(item.height) * 4;
    std::vector<uint8_t>& out = raster->output;
    // The buffer only grows and is shared by all labels, so the span limits each upload to its own
    // size: 50 by 20 pixels use 4000 bytes.
    if (out.size() < n) out = std::vector<uint8_t>(n);
    const std::span<uint8_t> pixels(out.data(), n);
    // Translucent pixels already carry their alpha and are copied as they are. Opaque ones are
    // first turned into coverage.
    if (translucent) {
      copyPixelsIn(pixels, bitmap->view(), item.x, item.y, item.width, item.height);
    } else {
      platform::coverageOfPixelsIn(pixels, bitmap->view(), item.x, item.y, item.width,
                                   item.height, item.drawLight);
    }
    labelTexture& t = r.labels_[size_t(item.label)];
    t.lcd = item.lcd;
    t.spans.clear();
    ++r.labelRasterizations_;
    RETURN_IF_ERROR(r.uploadLabel(item.label, pixels, item.skip, item.width, item.height,
                                  item.scale));
  }
  return support::Ok();
}

// Selects the labels for the batch and returns at once when batching is off, leaving them all to
// the draw loop.
Status Renderer::prepareLabels(int viewport, float scale) {
  if (noLabelBatch_) return support::Ok();
  const bool lcd_allowed = lcdAllowed();
  // An error from add returns without a flush, so items from an earlier call may still be waiting.
  batch_.clear();
  const std::span<const int> used = slots_ ? slots_->Frame() : std::span<const int>();
  for (int slot : used) {
    const labelTexture& t = labels_[size_t(slot)];
    const platform::TextLabel& L = t.label;
    // Only plain text in a single style is batched. Monospaced labels, styled runs, bitmaps,
    // external textures and empty labels are skipped.
    if (L.Mono || !L.Runs.empty() || !L.Bitmap.empty() || L.TextureID != 0 || L.Width <= 0 ||
        L.Height <= 0 || L.Value.empty()) {
      continue;
    }
    const platform::LabelWindow w = t.window(viewport, scale);
    // The checks run in order: a label whose texture still fits stops at needsRaster, and only one
    // that needs pixels tries to reuse an existing picture.
    if (!w.Ok || !needsRaster(slot, int(w.Skip), int(w.Width), scale) ||
        reuseLabelPicture(slot, viewport, scale)) {
      continue;
    }
    // Errors name the slot as the draw loop's do.
    auto add = [&]() -> support::Result<labelBatch::Added> {
      auto a = batch_.add(*this, slot, viewport, lcd_allowed, scale);
      if (!a) return support::Err(support::Wrap(a.error(), fmt::format("rasterize label {}", slot)));
      return a;
    };
    ASSIGN_OR_RETURN(labelBatch::Added a, add());
    if (!a.full) continue;
    RETURN_IF_ERROR(batch_.flush(*this));
    // A label that does not fit even an empty batch is left to the draw
    // loop, which rasterises it alone.
    RETURN_IF_ERROR(add());
  }
  // Draws what is left since the last full pack; empty lists return without touching Direct2D.
  return batch_.flush(*this);
}

}  // namespace nodra::windows
