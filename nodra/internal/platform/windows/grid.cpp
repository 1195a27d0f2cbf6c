/*
 * Renders a monospace label into a four-byte-per-pixel buffer, as one translucent picture or as
 * per-channel LCD coverage plus a list of coloured column spans. rasterizeGrid picks the form, and
 * both forms scale the label's inputs to device pixels and split the text into pieces kept in the
 * rasterizer's shared gridState. The LCD form then plans which columns belong to which run and
 * lets useGDI set piece fonts, in that order, because the font decides which pass draws a piece.
 * Direct2D pieces of both forms go through drawRun, between beginPass and the target's end.
 */
#include "nodra/internal/platform/windows/grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "nodra/internal/bidi/bidi.h"
#include "nodra/internal/platform/textservices.h"
#include "nodra/internal/platform/windows/textengine.h"
#include "nodra/internal/platform/windows/textservices.h"

namespace nodra::windows {
namespace {

using platform::PieceBright;

d2dColor d2dOf(const gfx::Color& c) { return {c.Red, c.Green, c.Blue, c.Alpha}; }

// The common inputs of both forms.
struct gridInputs {
  std::string_view family;
  IDWriteFontFallback* fallback = nullptr;
  float size = 0, cell = 0;
  int baseline = 0;
};

// Font size and cell width are multiplied by the scale, so size 12 at scale 1.5 becomes 18 device
// pixels.
gridInputs inputsOf(directRasterizer& r, int height, float scale,
                    const platform::TextLabel& label) {
  return {monoFamily(label.MonoFace), r.fontFallback(label.MonoFace), label.FontSize * scale,
          label.CellWidth * scale, platform::TextBaseline(height, scale, label)};
}

// Draws one piece with Direct2D, clipped to the columns [from, to) over
// clip_height rows when clip_height is above 0.
support::Status drawRun(directRasterizer& r, directTarget& t, const gridInputs& in,
                        const GridPiece& p, GridSpan clip, int clip_height) {
  const gfx::TextRun& run = p.run;
  // Italic bidi text with ligatures asks for the upright format and gets its slant from the shear
  // below.
  const bool oblique = run.Italic && run.Ligatures && bidi::NeedsBidi(p.text);
  ASSIGN_OR_RETURN(gridFormatted f, gridFormat(r, in.family, run.Italic && !oblique, in.fallback,
                                               in.size, p.weight));
  ASSIGN_OR_RETURN(const gridLayout* shaped,
                   gridShaped(r, f.key, in.family, f.format, p.span, in.cell, p.text, run));
  // Pushed after the two steps that can return early, so an error cannot leave a clip behind on
  // the target.
  if (clip_height > 0) t.pushClip(clip.From, clip.To, clip_height);
  const float baseline = float(in.baseline);
  float x = p.left;
  bool transformed = false;
  // Stretches the whole run to its span: a span of 40 with a natural width of 50 gives scale 0.8.
  // A zero span or width keeps scale 1, which avoids a division by zero.
  if (run.Ligatures && in.cell > 0) {
    const float left0 = shaped->bidi ? shaped->metrics.left : 0;
    const float natural = shaped->metrics.widthIncludingTrailingWhitespace;
    const float scale = p.span > 0 && natural > 0 ? p.span / natural : 1;
    const float shear = oblique ? -0.2f * scale : 0;
    x = p.left - left0;
    if (scale != 1 || shear != 0) {
      // The horizontal offset cancels what scale and shear do at the point (p.left, baseline), so
      // the run's left edge stays put on the baseline. With scale 1, a point 10 pixels above the
      // baseline moves 2 pixels right.
      t.setTransform({scale, 0, shear, 1, (1 - scale) * p.left - shear * baseline, 0});
      transformed = true;
    }
  } else if (run.Cells >= 1 && isSingleCharacter(p.text)) {
    // Centres a lone character in its span: a width of 14 in a span of 20 starts 3 pixels in.
    x = p.left + (p.span - shaped->metrics.width) / 2;
  }
  // The layout is placed by its top, so its own baseline is subtracted to land the text on the
  // label's baseline.
  t.drawTextLayout(shaped->layout.Get(), kDrawColorFonts, x, baseline - shaped->line.baseline);
  if (transformed) t.setTransform({});
  if (clip_height > 0) t.popClip();
  return support::Ok();
}

// One Direct2D LCD pass over the pieces of one brightness that GDI does not
// draw.
support::Result<textBitmap*> drawDirect(directRasterizer& r, std::span<const GridSpan> owned,
                                        bool bright, const gridInputs& in, int width, int height) {
  directTarget& t = *r.opaque;
  // Bright text is drawn white on black and dark text black on white; the real colour is left to
  // the spans gridLCD adds at its end.
  const d2dColor text = bright ? d2dColor{1, 1, 1, 1} : d2dColor{0, 0, 0, 1};
  const d2dColor back = bright ? d2dColor{0, 0, 0, 1} : d2dColor{1, 1, 1, 1};
  ASSIGN_OR_RETURN(textBitmap * b, beginPass(t, width, height, kAntialiasDefault, back, text));
  support::Status first = support::Ok();
  for (const GridPiece& p : gridOf(r).pieces) {
    // Pieces with a font are left to the GDI passes.
    if (p.font || PieceBright(p.color) != bright) continue;
    GridSpan clip;
    int clip_height = 0;
    // A piece with an empty owned span is skipped, while one whose index has no entry in owned is
    // drawn unclipped.
    if (p.index >= 0 && size_t(p.index) < owned.size()) {
      clip = owned[size_t(p.index)];
      if (clip.To <= clip.From) continue;
      clip_height = height;
    }
    support::Status s = drawRun(r, t, in, p, clip, clip_height);
    // Keeps the first error and goes on, so that the loop always reaches end, which closes the
    // drawing begun in beginPass.
    if (!s && first) first = std::move(s);
  }
  support::Status ended = t.end();
  // GDI may batch its work, so it is flushed before the bitmap's memory is read directly.
  GdiFlush();
  if (!first) return support::Err(first.error());
  if (!ended) return support::Err(ended.error());
  return b;
}

}  // namespace

// Defined where gridState is complete, so an owner that knows only its name can still delete it.
void gridStateDeleter::operator()(gridState* g) const { delete g; }

gridState& gridOf(directRasterizer& r) {
  if (!r.grid) r.grid.reset(new gridState());
  return *r.grid;
}

uint32_t registryGeneration() {
  fontRegistryState& reg = fontRegistry();
  std::shared_lock lock(reg.mu);
  return reg.generation;
}

support::Result<textBitmap*> beginPass(directTarget& t, int width, int height, uint32_t mode,
                                       const d2dColor& background, const d2dColor& text) {
  ASSIGN_OR_RETURN(textBitmap * b, t.bind(width, height));
  platform::fillIn(b->view(), 0, 0, width, height, background.R, background.G, background.B,
                   background.A);
  t.begin(mode, text.R, text.G, text.B, text.A);
  const D2D1_COLOR_F clear{background.R, background.G, background.B, background.A};
  t.target->Clear(&clear);
  return b;
}

size_t inkKey::Hash() const {
  gridFormatKey f{size, mono, italic, fallback, fonts};
  // Zero and minus zero compare equal, so both must give the same hash.
  return f.Hash() ^ std::hash<float>{}(span == 0 ? 0.0f : span);
}

support::Status grid(directRasterizer& r, std::span<uint8_t> out, int width, int height, int skip,
                     float scale, const platform::TextLabel& label) {
  const gridInputs in = inputsOf(r, height, scale, label);
  directTarget& t = *r.translucent;
  ASSIGN_OR_RETURN(textBitmap * b,
                   beginPass(t, width, height, kAntialiasGrayscale, {0, 0, 0, 0}, {0, 0, 0, 1}));
  gridState& g = gridOf(r);
  platform::GridPieces(g.pieces, skip, in.cell, label);
  support::Status first = support::Ok();
  for (const GridPiece& p : g.pieces) {
    t.setColor(p.color.Red, p.color.Green, p.color.Blue, p.color.Alpha);
    support::Status s = drawRun(r, t, in, p, {}, 0);
    if (!s && first) first = std::move(s);
  }
  support::Status ended = t.end();
  GdiFlush();
  // An error from a piece wins over one from end. Either one returns before the copy, leaving out
  // untouched.
  if (first && !ended) first = std::move(ended);
  if (!first) return first;
  const size_t row = size_t(width) * 4;
  // Copied row by row because the bitmap may be wider than the label: with width 100 and a bitmap
  // width of 128, each row takes 400 bytes while the source advances 512.
  for (int y = 0; y < height; ++y) {
    std::memcpy(out.data() + size_t(y) * row, b->Pixels + size_t(y) * size_t(b->Width) * 4, row);
  }
  return support::Ok();
}

support::Status gridLCD(directRasterizer& r, std::span<uint8_t> out, int width, int height,
                        int skip, float scale, const platform::TextLabel& label) {
  const gridInputs in = inputsOf(r, height, scale, label);
  gridState& g = gridOf(r);
  platform::GridPieces(g.pieces, skip, in.cell, label);
  // Planned over the skipped columns too, since ownership is in label columns; the sum is made in
  // 64 bits and capped so it cannot overflow an int.
  const std::span<const GridSpan> planned = ownedColumns(
      r, in.family, in.fallback, int(std::min<int64_t>(int64_t(width) + skip, INT32_MAX)), in.size,
      in.cell, label);
  g.owned.assign(planned.begin(), planned.end());
  // Moves the spans to texture columns. With skip 30 and width 100, 20..50 becomes 0..20, and
  // 10..25 becomes the empty 0..0, which later steps pass over.
  for (GridSpan& s : g.owned) {
    s.From = std::clamp(s.From - skip, 0, width);
    s.To = std::clamp(s.To - skip, s.From, width);
  }
  // Has to run before the passes, which sort pieces by whether their font is set.
  RETURN_IF_ERROR(useGDI(r, g.pieces, in.family, width, height, in.size));

  const bool single = g.pieces.size() == 1;
  for (const bool gdi : {false, true}) {
    for (const bool bright : {true, false}) {
      bool any = false;
      for (const GridPiece& p : g.pieces) {
        any = any || ((p.font != nullptr) == gdi && PieceBright(p.color) == bright);
      }
      // A pass without pieces is not drawn at all, so a label in one colour and one engine costs a
      // single pass.
      if (!any) continue;
      textBitmap* b = nullptr;
      if (gdi) {
        ASSIGN_OR_RETURN(b, g.gdi->draw(g.pieces, bright, in.baseline, width, height, in.cell));
      } else {
        ASSIGN_OR_RETURN(b, drawDirect(r, g.owned, bright, in, width, height));
      }
      // Joins touching or overlapping columns before converting them: 0..10, 10..20 and 25..30
      // become 0..20 and 25..30. Only the right edge of an open interval grows, so this relies on
      // a pass's pieces coming in order of their left column.
      bool open = false;
      GridSpan interval;
      for (const GridPiece& p : g.pieces) {
        if ((p.font != nullptr) != gdi || PieceBright(p.color) != bright) continue;
        const GridSpan c = platform::ColumnsOf(g.owned, width, single, p);
        if (c.To <= c.From) continue;
        if (!open) {
          interval = c;
          open = true;
        } else if (c.From > interval.To) {
          platform::CoverageOfColumns(out, b->view(), width, height, interval.From, interval.To,
                                      bright);
          interval = c;
        } else {
          interval.To = std::max(interval.To, c.To);
        }
      }
      // The last interval has no successor to trigger its conversion.
      if (open) {
        platform::CoverageOfColumns(out, b->view(), width, height, interval.From, interval.To,
                                    bright);
      }
    }
  }
  const size_t n = size_t(width) * size_t(height) * 4;
  for (size_t i = 0; i < n; i += 4) {
    // The fourth byte becomes a weighted mean of the three coverages. The weights add up to 256
    // and 128 rounds, so three times 255 gives 255 and three zeros give 0.
    out[i + 3] = uint8_t((77 * out[i + 2] + 151 * out[i + 1] + 28 * out[i] + 128) >> 8);
  }
  // Reached after all passes succeeded, so a failed label adds no colour spans.
  for (const GridPiece& p : g.pieces) {
    const GridSpan c = platform::ColumnsOf(g.owned, width, single, p);
    if (c.To > c.From) platform::AddColorSpan(r.spans, c.From, c.To, d2dOf(p.color));
  }
  return support::Ok();
}

// Empties the state but keeps the object, so gridOf returns the same one afterwards.
void closeGrid(directRasterizer& r) {
  if (!r.grid) return;
  if (r.grid->gdi) r.grid->gdi->close();
  r.grid->gdi.reset();
  r.grid->inkCache.Clear();
  releaseGridCache(r.grid->cache);
}

// Gives up the GDI bitmap alone; the caches stay, and no state is created if there is none.
void releaseGridScratch(directRasterizer& r) {
  if (r.grid && r.grid->gdi) r.grid->gdi->releaseBitmap();
}

support::Status rasterizeGrid(directRasterizer& r, int width, int height, bool want_lcd, int skip,
                              float scale, const platform::TextLabel& label, std::span<uint8_t> out,
                              bool& lcd) {
  // Set before drawing, so the caller learns the chosen form even when an error is returned.
  lcd = want_lcd;
  return want_lcd ? gridLCD(r, out, width, height, skip, scale, label)
                  : grid(r, out, width, height, skip, scale, label);
}

}  // namespace nodra::windows
