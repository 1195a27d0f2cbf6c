// The label rasterizer: turns one text label into BGRA pixels for its
// texture. Direct2D DC render targets draw into GDI DIB sections whose memory
// is read directly; nothing is read back from the GPU.
//
// A plain label (not monospace, no runs) is drawn as one line that the text
// engine shapes and caches. The pixels come in one of two forms: premultiplied
// BGRA (grayscale antialiasing, colour glyphs allowed), or per-channel
// coverage for subpixel text, whose alpha is the luminance-weighted coverage
// (77 R + 151 G + 28 B + 128) >> 8 and which the renderer colours when it
// draws. Monospace and run labels take the grid road (grid.cpp).
//
// One rasterizer is shared by every renderer that has a window, counted by
// the renderers that joined it (Renderer::directRasterizer); a renderer
// without a window owns a private one. Scratch memory (the targets' sections
// and the output buffer) only grows and is given back by releaseScratch.
//
// Units: pixel sizes and columns are device pixels; a scale is device pixels
// per logical pixel; label positions are logical pixels.
//
// Threading: the user-interface thread, where all renderers run; nothing
// here takes a lock of its own. The whole-line pass runs inside the text
// engine's lock (textEngine::drawStyle). The Direct2D factory is made
// multi-threaded.
#pragma once

#include <windows.h>
// Direct2D's and DirectWrite's headers need windows.h first.
#include <d2d1.h>
#include <dwrite.h>
#include <dwrite_2.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "nodra/gfx/identity.h"
#include "nodra/internal/platform/bitmap.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "support/errors.h"

namespace nodra::windows {

class textEngine;
struct gridState;
// Deletes the grid state (grid.cpp), where its type is complete.
struct gridStateDeleter {
  void operator()(gridState* g) const;
};

struct d2dColor {
  float R = 0, G = 0, B = 0, A = 0;
  bool operator==(const d2dColor&) const = default;
};

struct d2dMatrix {
  float M11 = 1, M12 = 0, M21 = 0, M22 = 1, DX = 0, DY = 0;
};

// Pixel columns left .. right (exclusive) of an LCD grid label drawn in their
// own colour.
struct colorSpan {
  int left = 0, right = 0;
  d2dColor color;
};

// Text antialias modes and draw options of Direct2D used here.
inline constexpr uint32_t kAntialiasDefault = 0;
inline constexpr uint32_t kAntialiasGrayscale = 2;
inline constexpr uint32_t kDrawNoOptions = 0;
inline constexpr uint32_t kDrawColorFonts = 4;
// Alpha modes of a target: premultiplied, ignore.
inline constexpr uint32_t kAlphaPremultiplied = 1;
inline constexpr uint32_t kAlphaIgnore = 3;

// A DIB section selected into a memory device context: Width × Height
// pixels, rows top-down Width × 4 bytes apart, bytes blue, green, red, alpha.
class textBitmap {
 public:
  textBitmap() = default;
  ~textBitmap() { close(); }
  textBitmap(const textBitmap&) = delete;
  textBitmap& operator=(const textBitmap&) = delete;

  // Selects the previous object back and deletes the section and the
  // context; a second call does nothing.
  void close();
  platform::PixelView view() const { return {Pixels, Width, Height, int64_t{Width} * 4}; }

  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  int Width = 0, Height = 0;
  uint8_t* Pixels = nullptr;
};

support::Result<std::unique_ptr<textBitmap>> newTextBitmap(int width, int height);

// A Direct2D DC target with its brush and the scratch bitmap it is bound to.
class directTarget {
 public:
  directTarget() = default;
  ~directTarget() { close(); }
  directTarget(const directTarget&) = delete;
  directTarget& operator=(const directTarget&) = delete;

  // The scratch, bound for drawing at least width × height: kept when large
  // enough, else made anew (per side the larger of the old and the asked
  // size, at least 256 × 32) and bound. A failed bind keeps the old scratch.
  support::Result<textBitmap*> bind(int width, int height);
  // Sets the brush colour and the antialias mode and begins drawing; every
  // begin is matched by an end.
  void begin(uint32_t mode, float r, float g, float b, float a);
  support::Status end();
  void pushClip(int left, int right, int bottom);
  void pushClipRect(int left, int top, int right, int bottom);
  void popClip();
  void drawTextLayout(IDWriteTextLayout* layout, uint32_t options, float x, float y);
  void setColor(float r, float g, float b, float a);
  void setTransform(const d2dMatrix& m);
  // Closes the scratch: the next bind makes and binds a new one.
  void releaseScratch();
  void close();

  ComPtr<ID2D1DCRenderTarget> target;
  ComPtr<ID2D1SolidColorBrush> brush;
  std::unique_ptr<textBitmap> scratch;
  int width = 0, height = 0;
  D2D1_RECT_F clip{};
  d2dColor color{1, 1, 1, 1};
  d2dMatrix matrix;
  // How many times the target was bound to a new bitmap, and how many
  // passes it drew (for tests).
  int bindings = 0;
  int draws = 0;
};

support::Result<std::unique_ptr<directTarget>> newDirectTarget(ID2D1Factory* factory,
                                                               uint32_t alpha_mode);

class directRasterizer {
 public:
  directRasterizer() = default;
  ~directRasterizer() { close(); }
  directRasterizer(const directRasterizer&) = delete;
  directRasterizer& operator=(const directRasterizer&) = delete;

  // Draws the label into width × height pixels (rows width × 4 bytes), its
  // columns from `skip` on. The pixels are this rasterizer's buffer, valid
  // until its next call; lcd tells their form. lcd_allowed is the caller's
  // leave to use subpixel text.
  support::Status rasterize(int width, int height, bool lcd_allowed, int skip, float scale,
                            const platform::TextLabel& label, std::span<const uint8_t>& pixels,
                            bool& lcd);
  // The label batcher's targets, made on first use.
  support::Result<directTarget*> batchTarget(bool translucent);
  // The font fallback of a registered monospace face, built once per face
  // and registry generation; none for faces 0 and 1 and unknown faces.
  IDWriteFontFallback* fontFallback(gfx::MonoFace face);
  ComPtr<IDWriteFontFallback> buildFontFallback(std::span<const std::string> families);
  void releaseFontFallbacks();
  // Gives back every scratch section and the output buffer.
  void releaseScratch();
  void close();

  // The colour spans of the last LCD grid label.
  std::span<const colorSpan> colorSpans() const { return spans; }
  // For tests and benchmarks: the targets, and how many labels were drawn.
  directTarget* opaqueTarget() const { return opaque.get(); }
  directTarget* translucentTarget() const { return translucent.get(); }
  uint64_t rasterizations() const { return rasterizations_; }
  size_t outputCapacity() const { return output.capacity(); }
  size_t fallbackCount() const { return fallbacks.size(); }

  textEngine* engine = nullptr;  // borrowed: the process engine
  ComPtr<ID2D1Factory> factory;
  std::unique_ptr<directTarget> opaque;       // alpha ignored: LCD passes
  std::unique_ptr<directTarget> translucent;  // premultiplied: grayscale passes
  std::unique_ptr<directTarget> batchOpaque, batchTranslucent;
  std::vector<uint8_t> output;
  std::vector<colorSpan> spans;
  struct faceFallback {
    gfx::MonoFace face{};
    uint32_t fonts = 0;
    ComPtr<IDWriteFontFallback> fallback;
  };
  std::vector<faceFallback> fallbacks;
  // When set, the GDI grid road is never taken (tests and benchmarks).
  bool directOnly = false;
  // The grid road's pieces, planner, caches and GDI rasterizer (grid.h),
  // made on first use.
  std::unique_ptr<gridState, gridStateDeleter> grid;

 private:
  support::Status wholeLine(int width, int height, bool lcd, int skip, float scale,
                            const platform::TextLabel& label);
  uint64_t rasterizations_ = 0;
};

support::Result<std::unique_ptr<directRasterizer>> newDirectRasterizer();

// A grid label (monospace, or with runs) drawn into `out`, in the LCD form
// when `want_lcd` and the road can (lcd tells); grid.cpp.
support::Status rasterizeGrid(directRasterizer& r, int width, int height, bool want_lcd, int skip,
                              float scale, const platform::TextLabel& label, std::span<uint8_t> out,
                              bool& lcd);

// The rasterizer shared by the window renderers: the rasterizer or null, how
// many renderers joined it, and when it was last handed out (Unix ms).
struct sharedRasterizerState {
  std::unique_ptr<directRasterizer> rasterizer;
  int users = 0;
  int64_t used = 0;
};
// User-interface thread only.
sharedRasterizerState& sharedRasterizer();

// How long the shared rasterizer keeps its scratch after its last hand-out.
inline constexpr int64_t kRasterizerIdleMillis = 2000;

// One line of text at size (pixels) and relative weight, drawn white on
// transparent with grayscale antialiasing into 8-bit coverage (height rows
// `stride` bytes apart). Any thread: a private rasterizer under its own lock.
support::Status rasterizeCoverage(std::string_view text, float size, float weight,
                                  std::span<uint8_t> coverage, int width, int height, int stride);

}  // namespace nodra::windows
