// The GDI road of grid text: runs of printable ASCII, without ligatures, in
// the regular or bold weight of a monospace family that GDI really has under
// that name, drawn with ExtTextOutW and an advance array that puts every
// character at its exact pixel column. One pass (bright: white on black, or
// dark: black on white) is drawn as one row of text when all its pieces fit
// one (GridRow), else piece by piece.
//
// The rasterizer owns its DIB section (given back by the idle trim), a cache
// of GDI fonts by family, height, weight and decoration (a font that failed,
// or that GDI would replace by another face, is remembered as none), and two
// reused buffers.
//
// Units: device pixels.
//
// Threading: the user-interface thread, with the label rasterizer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "nodra/internal/platform/gridrow.h"
#include "nodra/internal/platform/windows/rasterizer.h"
#include "support/errors.h"

namespace nodra::windows {

// A GDI font's key apart from its family.
struct gdiFontKey {
  int32_t height = 0;  // LOGFONT height: the negative character height in pixels
  int32_t weight = 0;
  bool italic = false, underline = false, strike = false;
  bool operator==(const gdiFontKey&) const = default;
  size_t Hash() const;
};

class gdiGridRasterizer {
 public:
  gdiGridRasterizer() = default;
  ~gdiGridRasterizer() { close(); }
  gdiGridRasterizer(const gdiGridRasterizer&) = delete;
  gdiGridRasterizer& operator=(const gdiGridRasterizer&) = delete;

  // The bitmap, made anew (at least 256 × 32) when smaller than asked; a
  // failure keeps the old one.
  support::Result<textBitmap*> bind(int width, int height);
  // The font of the family at that height and weight, or none when GDI has
  // no face of exactly that name. Needs a bound bitmap.
  HFONT font(std::string_view family, int32_t height, int32_t weight, bool italic, bool underline,
             bool strike);
  // One pass over the pieces of this brightness that have a font.
  support::Result<textBitmap*> draw(std::span<const platform::GridPiece> pieces, bool bright,
                                    int baseline, int width, int height, float cell_width);
  bool drawWhole(textBitmap& bitmap, std::span<const platform::GridPiece> pieces, bool bright,
                 int baseline, float cell_width, int width);
  support::Status drawPiece(textBitmap& bitmap, const platform::GridPiece& piece, int baseline,
                            float cell_width);
  // Deletes every font and closes the bitmap.
  void close();
  // Closes the bitmap only (the idle trim).
  void releaseBitmap() { bitmap.reset(); }

  std::unique_ptr<textBitmap> bitmap;
  platform::TextKeyCache<gdiFontKey, HFONT> fonts;
  std::vector<char16_t> text;
  std::vector<int32_t> spacing;
  bool noBatch = false;

  // Counters for tests and benchmarks: fonts asked of GDI, passes drawn as
  // one row, pieces drawn alone.
  uint64_t fontCreations = 0, wholeRows = 0, singlePieces = 0;

 private:
  platform::GridRow row_;
  std::vector<const platform::GridPiece*> pass_;
};

}  // namespace nodra::windows
