// The grid layout cache: text formats by family, size, weight, italic flag,
// fallback and font generation, and DirectWrite layouts of grid runs by
// format, text, span, cell width and decoration. A run of printable ASCII
// without ligatures is fitted to the cell grid (ligatures, contextual
// alternates and kerning off, every advance corrected to one cell with
// character spacing); a run with ligatures is laid out as it comes, right to
// left when its text begins so, and is stretched onto its cells when drawn.
//
// Both caches are emptied at once when full (64 formats; 4096 layouts or
// 1 MiB of their texts), never evicted entry by entry. Lookups take views,
// so that a hit copies nothing.
//
// Units: sizes, spans and pitches are device pixels; text ranges are UTF-16
// units.
//
// Threading: the user-interface thread, with the label rasterizer. A found
// format or layout lives until the next store into its cache.
#pragma once

#include <windows.h>
// DirectWrite's headers need windows.h first.
#include <dwrite.h>
#include <dwrite_2.h>

#include <cstdint>
#include <string_view>

#include "nodra/gfx/primitives.h"
#include "nodra/internal/platform/gridrow.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "support/errors.h"

namespace nodra::windows {

class directRasterizer;

// A format's key apart from its family.
struct gridFormatKey {
  float size = 0;
  uint32_t weight = 0;  // DirectWrite weight after the monospace rule
  bool italic = false;
  IDWriteFontFallback* fallback = nullptr;
  uint32_t fonts = 0;  // the font registry's generation
  bool operator==(const gridFormatKey&) const = default;
  size_t Hash() const;
};

// A layout's key apart from its family and text.
struct gridLayoutKey {
  gridFormatKey format;
  float span = 0;   // the run's width
  float pitch = 0;  // the cell width
  bool ligatures = false, underline = false, strike = false;
  bool operator==(const gridLayoutKey&) const = default;
  size_t Hash() const;
};

struct gridLayout {
  ComPtr<IDWriteTextLayout> layout;
  DWRITE_TEXT_METRICS metrics{};  // before any character spacing
  DWRITE_LINE_METRICS line{};     // the first line
  uint32_t chars = 0;             // UTF-16 length
  bool bidi = false;              // laid out for bidirectional text
};

struct gridCache {
  platform::TextKeyCache<gridFormatKey, ComPtr<IDWriteTextFormat>> formats;
  platform::TextKeyCache<gridLayoutKey, gridLayout> shaped;
  ComPtr<IDWriteTypography> typography;
  // How many formats and layouts were made (tests and benchmarks).
  uint64_t formatsMade = 0, layoutsMade = 0;
  size_t shapedBytes() const { return shaped.bytes(); }
};

// A found or new format, with its key.
struct gridFormatted {
  gridFormatKey key;
  IDWriteTextFormat* format = nullptr;
};

support::Result<gridFormatted> gridFormat(directRasterizer& r, std::string_view family, bool italic,
                                          IDWriteFontFallback* fallback, float size, float weight);
support::Result<const gridLayout*> gridShaped(directRasterizer& r, const gridFormatKey& key,
                                              std::string_view family, IDWriteTextFormat* format,
                                              float span, float pitch, std::string_view text,
                                              const gfx::TextRun& run);
support::Result<gridLayout> layoutGridRun(directRasterizer& r, IDWriteTextFormat* format,
                                          std::string_view text, float pitch,
                                          const gfx::TextRun& run);
support::Result<IDWriteTypography*> cellTypography(directRasterizer& r);
// Trailing spacing on the range, through IDWriteTextLayout1 when the layout
// has it; otherwise nothing.
void setCharacterSpacing(IDWriteTextLayout* layout, DWRITE_TEXT_RANGE range, float trailing);
void releaseGridCache(gridCache& cache);

}  // namespace nodra::windows
