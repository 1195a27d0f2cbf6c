// Ink of grid runs: how far the glyphs of a run outside printable ASCII reach
// beyond its cells, measured once by drawing the run white on black with
// margins and cached; the column planner turns the reaches into ownership.
#include <algorithm>
#include <cmath>

#include "nodra/internal/platform/labels.h"
#include "nodra/internal/platform/windows/grid.h"
#include "nodra/internal/platform/windows/textengine.h"
#include "nodra/internal/platform/windows/textservices.h"
#include "support/utf.h"

namespace nodra::windows {

using support::Err;
using support::Wrap;

// Only pieces tied to a run, at least one cell wide, without ligatures and with text beyond
// printable ASCII are measured; the rest count as staying inside their cells. A failed measurement
// is treated the same way, so the plan still comes out, just without that run's reach.
std::span<const GridSpan> ownedColumns(directRasterizer& r, std::string_view family,
                                       IDWriteFontFallback* fallback, int columns, float size,
                                       float cell_width, const platform::TextLabel& label) {
  if (label.Runs.empty()) return {};
  gridState& g = gridOf(r);
  const uint32_t generation = registryGeneration();
  textServices& services = r.engine->services();
  bool measured = false;
  for (const GridPiece& p : g.pieces) {
    if (p.index < 0 || p.run.Cells < 1 || p.run.Ligatures) continue;
    if (platform::PrintableASCII(p.text)) continue;
    const std::optional<GridInk> ink =
        inkReach(r, family, generation, fallback, services.monoWeight(p.weight), p.run.Italic,
                 p.text, size, p.span);
    // Written as a negated comparison, so a NaN reach counts as no reach too.
    if (!ink || (!(ink->Left > 0) && !(ink->Right > 0))) continue;
    // Filled on the first run that reaches out, with one zero entry per run; this also wipes what
    // an earlier label left in the shared array.
    if (!measured) g.ink.assign(label.Runs.size(), GridInk{});
    measured = true;
    g.ink[size_t(p.index)] = *ink;
  }
  // With nothing measured the planner gets an empty span, never the leftover array of another
  // label.
  return g.owner.Plan(label.Runs, label.Value, columns, cell_width,
                      measured ? std::span<const GridInk>(g.ink) : std::span<const GridInk>());
}

// A failed measurement is not stored, so the next call with the same key tries again. The registry
// generation is part of the key, which keeps reaches measured under an older generation from being
// found.
std::optional<GridInk> inkReach(directRasterizer& r, std::string_view family, uint32_t generation,
                                IDWriteFontFallback* fallback, uint32_t weight, bool italic,
                                std::string_view text, float size, float span) {
  gridState& g = gridOf(r);
  const platform::TextKeyCache<inkKey, GridInk>::View key{
      {generation, fallback, size, weight, span, italic}, family, text};
  if (const GridInk* hit = g.inkCache.Find(key)) return *hit;
  support::Result<GridInk> ink = measureInk(r, family, fallback, weight, italic, text, size, span);
  if (!ink) return std::nullopt;
  return g.inkCache.Store(key, *ink, platform::kGridInkEntries, platform::kGridNoByteLimit);
}

support::Result<GridInk> measureInk(directRasterizer& r, std::string_view family,
                                    IDWriteFontFallback* fallback, uint32_t weight, bool italic,
                                    std::string_view text, float size, float span) {
  ++gridOf(r).inkMeasured;
  ASSIGN_OR_RETURN(ComPtr<IDWriteTextFormat> format,
                   r.engine->services().formatWeight(family, weight, italic, size));
  // Must come before the layout is made, which takes its properties from the format at creation.
  setFontFallback(format.Get(), fallback);
  const std::u16string units = support::Utf8ToUtf16(text);
  ComPtr<IDWriteTextLayout> layout;
  // The huge layout box keeps a long run from wrapping onto a second line.
  if (HRESULT hr = r.engine->writeFactory()->CreateTextLayout(
          reinterpret_cast<const WCHAR*>(units.data()), UINT32(units.size()), format.Get(), 1048576,
          1048576, layout.Put());
      FAILED(hr)) {
    return Err(Wrap(hresultError(hr), "windows: lay out grid glyph"));
  }
  DWRITE_TEXT_METRICS metrics{};
  RETURN_IF_ERROR(hresult(layout->GetMetrics(&metrics)));
  const double m = std::ceil(double(size));
  // One margin of the rounded-up size on each side: size 10 and span 20 give a bitmap 40 wide and
  // 16 high, with the cells at columns 10 to 29. The test below is negated to reject NaN as well,
  // and the cap of 1e9 keeps the integer conversion in range.
  const double w = std::ceil(double(span)) + 2 * m, h = std::ceil(double(size) * 1.6);
  // A bitmap no label texture could hold is not drawn: such a run is taken
  // to stay inside its cells.
  if (!(w >= 1 && h >= 1) ||
      !platform::LabelTextureFits(int64_t(std::min(w, 1e9)), int64_t(std::min(h, 1e9)))) {
    return Err("windows: grid glyph too large to measure");
  }
  const int W = int(w), H = int(h), margin = int(m);
  directTarget& t = *r.opaque;
  ASSIGN_OR_RETURN(textBitmap * b,
                   beginPass(t, W, H, kAntialiasDefault, {0, 0, 0, 1}, {1, 1, 1, 1}));
  float x = float(margin);
  // A single character is centred in its cells: width 14 in span 20 starts 3 further right, while
  // width 24 starts 2 before the cells and can reach out on both sides.
  if (isSingleCharacter(text)) x += (span - metrics.width) / 2;
  t.drawTextLayout(layout.Get(), kDrawColorFonts, x, 0);
  RETURN_IF_ERROR(t.end());
  // Queued GDI work has to finish before the pixels are read from memory.
  GdiFlush();
  int leftmost = -1, rightmost = -1;
  for (int y = 0; y < H; ++y) {
    // The row stride comes from the bitmap's own width, which need not equal W; the scan stays
    // within W.
    const uint8_t* row = b->Pixels + size_t(y) * size_t(b->Width) * 4;
    for (int c = 0; c < W; ++c) {
      const uint8_t* px = row + size_t(c) * 4;
      // The brightest channel decides, so coloured glyphs count as ink whatever their hue, and
      // values below 4 are ignored as background.
      if (std::max({px[0], px[1], px[2]}) < 4) continue;
      if (leftmost < 0 || c < leftmost) leftmost = c;
      rightmost = std::max(rightmost, c);
    }
  }
  // Blank text is a success with zero reach, so it is cached like the others.
  if (leftmost < 0) return GridInk{};
  // With margin 10 and span 20 the cells end at column 30: ink from column 8 to column 31 reaches
  // 2 to the left and 31 + 1 - 30 = 2 to the right.
  const double cells_end = double(margin) + std::round(double(span));
  return GridInk{float(std::max(margin - leftmost, 0)),
                 float(std::max(double(rightmost) + 1 - cells_end, 0.0))};
}

}  // namespace nodra::windows
