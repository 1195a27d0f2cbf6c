// Grid text on Windows: monospace labels and labels with coloured runs drawn
// run by run on a cell grid, in the premultiplied form (one grayscale
// Direct2D pass) or the LCD form (up to four passes: Direct2D bright and
// dark, GDI bright and dark, each column taken from the pass of the run that
// owns it). Runs of printable ASCII in a regular or bold weight of a family
// GDI really has are drawn by GDI (gdigrid.h); the others by Direct2D over
// DirectWrite layouts from the grid layout cache (gridcache.h).
//
// The state here belongs to the label rasterizer (rasterizer.h) and is
// shared by every window that shares it: the piece list, the column planner
// and its ink, the ink cache, the format and layout caches, the cell
// typography and the GDI rasterizer.
//
// Units: device pixels; columns are texture columns unless said otherwise.
//
// Threading: the user-interface thread, with the rasterizer; the font
// registry's generation is read under its read lock.
#pragma once

#include <windows.h>
// Direct2D's and DirectWrite's headers need windows.h first.
#include <dwrite.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "nodra/internal/platform/gridowner.h"
#include "nodra/internal/platform/gridrow.h"
#include "nodra/internal/platform/windows/gdigrid.h"
#include "nodra/internal/platform/windows/gridcache.h"
#include "nodra/internal/platform/windows/rasterizer.h"

namespace nodra::windows {

using platform::GridInk;
using platform::GridPiece;
using platform::GridSpan;

// The key of the ink cache, apart from its family and text.
struct inkKey {
  uint32_t fonts = 0;  // the font registry's generation
  IDWriteFontFallback* fallback = nullptr;
  float size = 0;     // font size in pixels
  uint32_t mono = 0;  // the chosen DirectWrite weight
  float span = 0;     // the run's width in pixels
  bool italic = false;
  bool operator==(const inkKey&) const = default;
  size_t Hash() const;
};

struct gridState {
  std::vector<GridPiece> pieces;
  platform::GridOwner owner;
  std::vector<GridInk> ink;
  platform::TextKeyCache<inkKey, GridInk> inkCache;
  // The owned spans of the last LCD label, in texture columns.
  std::vector<GridSpan> owned;
  gridCache cache;
  std::unique_ptr<gdiGridRasterizer> gdi;

  // Counters for tests and benchmarks.
  uint64_t inkMeasured = 0;
  // Tests only: a layout whose text this answers true for fails.
  std::function<bool(std::string_view)> failLayout;
};

// The grid state of a rasterizer, made on first use.
gridState& gridOf(directRasterizer& r);

// The font registry's generation, read under its read lock.
uint32_t registryGeneration();

// Binds the target to width × height, fills it with the background and
// begins drawing in the text colour: every pass of the grid road starts so.
// Not every Direct2D starts a DC target from its section's content (Wine's
// does not), so the background is cleared in as well.
support::Result<textBitmap*> beginPass(directTarget& t, int width, int height, uint32_t mode,
                                       const d2dColor& background, const d2dColor& text);

// The grayscale form: every piece drawn into one premultiplied picture. An
// error of one piece still lets the others draw; then the pixels stay
// cleared and the first error is returned.
support::Status grid(directRasterizer& r, std::span<uint8_t> out, int width, int height, int skip,
                     float scale, const platform::TextLabel& label);
// The LCD form; leaves the colour spans in the rasterizer's spans. Stops at
// the first failing pass.
support::Status gridLCD(directRasterizer& r, std::span<uint8_t> out, int width, int height,
                        int skip, float scale, const platform::TextLabel& label);

// Column ownership of the label's runs in label columns (before the skip),
// one span per run; empty for a label without runs. The view lives until the
// next call.
std::span<const GridSpan> ownedColumns(directRasterizer& r, std::string_view family,
                                       IDWriteFontFallback* fallback, int columns, float size,
                                       float cell_width, const platform::TextLabel& label);
// How far a run's ink reaches past its cells, measured once per key; none
// when it could not be measured.
std::optional<GridInk> inkReach(directRasterizer& r, std::string_view family, uint32_t generation,
                                IDWriteFontFallback* fallback, uint32_t weight, bool italic,
                                std::string_view text, float size, float span);
support::Result<GridInk> measureInk(directRasterizer& r, std::string_view family,
                                    IDWriteFontFallback* fallback, uint32_t weight, bool italic,
                                    std::string_view text, float size, float span);

// Sets the GDI font of every piece GDI will draw.
support::Status useGDI(directRasterizer& r, std::span<GridPiece> pieces, std::string_view family,
                       int width, int height, float size);

// The rasterizer's close and releaseScratch reach the grid state through
// these.
void closeGrid(directRasterizer& r);
void releaseGridScratch(directRasterizer& r);

}  // namespace nodra::windows
