/*
 * Draws text labels into a reusable pixel buffer by letting Direct2D paint onto GDI bitmaps and
 * then copying the bytes out. rasterize clears the buffer, answers empty or invisible labels at
 * once, and sends plain labels to wholeLine and the rest to rasterizeGrid. wholeLine has the text
 * engine shape the line and, inside its callback, runs one or two passes, each of which binds a
 * scratch bitmap, draws and flushes before the bytes are read. The targets come from one Direct2D
 * factory and keep their scratch between labels, so a repeated size costs no new bitmap.
 * rasterizeCoverage wraps the same path with its own rasterizer and lock for callers on other
 * threads.
 */
#include "nodra/internal/platform/windows/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "nodra/gfx/textengine.h"
#include "nodra/internal/platform/labels.h"
#include "nodra/internal/platform/textservices.h"
#include "nodra/internal/platform/windows/grid.h"
#include "nodra/internal/platform/windows/textengine.h"
#include "nodra/internal/platform/windows/textservices.h"
#include "support/utf.h"

namespace nodra::windows {
namespace {

using support::Err;
using support::Status;
using support::Wrap;

using CreateD2DFactoryFunc = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID,
                                              const D2D1_FACTORY_OPTIONS*, void**);

support::Error stepError(HRESULT hr, std::string_view step) { return Wrap(hresultError(hr), step); }

// One whole-line pass: bind, fill the background, draw the layout at
// (−left − skip, baseline − ascent), end.
support::Result<textBitmap*> pass(directTarget& target, int width, int height,
                                  const d2dColor& background, uint32_t mode, const d2dColor& text,
                                  uint32_t options, const shapedLine& line, int skip,
                                  int baseline) {
  ASSIGN_OR_RETURN(textBitmap * bitmap, target.bind(width, height));
  platform::fillIn(bitmap->view(), 0, 0, width, height, background.R, background.G, background.B,
                   background.A);
  target.begin(mode, text.R, text.G, text.B, text.A);
  // Not every Direct2D starts a DC target's drawing from the section's
  // content (Wine's does not), so the background is cleared in as well.
  const D2D1_COLOR_F clear{background.R, background.G, background.B, background.A};
  target.target->Clear(&clear);
  // The layout is placed by its top-left corner, not its baseline. With left 2, skip 10, baseline
  // 18 and ascent 15 it goes to (-12, 3), which puts the baseline on row 18 and column 10 of the
  // line at x = 0.
  target.drawTextLayout(line.layout.Get(), options, -line.left - float(skip),
                        float(baseline) - line.ascent);
  RETURN_IF_ERROR(target.end());
  // Direct2D hands the drawing to GDI, which may still hold it in its batch.
  GdiFlush();
  return bitmap;
}

}  // namespace

// ---- Bitmaps ----

void textBitmap::close() {
  // GDI does not delete a bitmap that is still selected into a context, so the old object goes
  // back first, then the bitmap goes, then the context. The checks let this run on an object that
  // was never filled.
  if (dc && previous) SelectObject(dc, previous);
  if (bitmap) DeleteObject(bitmap);
  if (dc) DeleteDC(dc);
  dc = nullptr;
  bitmap = nullptr;
  previous = nullptr;
  Pixels = nullptr;
  Width = Height = 0;
}

support::Result<std::unique_ptr<textBitmap>> newTextBitmap(int width, int height) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc)
    return Err(Wrap(windowsCallError("CreateCompatibleDC", GetLastError()),
                    "windows: create text device context"));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows top-down
  info.bmiHeader.biPlanes = 1;
  // At 32 bits a row is exactly width * 4 bytes with no padding, which the stride in view() relies
  // on.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!section || !bits) {
    // The error code is taken before the cleanup calls, which may overwrite it.
    const DWORD code = GetLastError();
    if (section) DeleteObject(section);
    DeleteDC(dc);
    return Err(Wrap(windowsCallError("CreateDIBSection", code), "windows: create text bitmap"));
  }
  HGDIOBJ previous = SelectObject(dc, section);
  if (!previous || previous == HGDI_ERROR) {
    const DWORD code = GetLastError();
    DeleteObject(section);
    DeleteDC(dc);
    return Err(Wrap(windowsCallError("SelectObject", code), "windows: select text bitmap"));
  }
  // From here the textBitmap owns the context and the section; the failure paths above have to
  // free them by hand. Pixels points into the section's memory and is valid only until close
  // deletes it.
  auto b = std::make_unique<textBitmap>();
  b->dc = dc;
  b->bitmap = section;
  b->previous = previous;
  b->Width = width;
  b->Height = height;
  b->Pixels = static_cast<uint8_t*>(bits);
  return b;
}

// ---- Targets ----

support::Result<std::unique_ptr<directTarget>> newDirectTarget(ID2D1Factory* factory,
                                                               uint32_t alpha_mode) {
  D2D1_RENDER_TARGET_PROPERTIES p{};
  p.type = D2D1_RENDER_TARGET_TYPE_SOFTWARE;
  p.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE(alpha_mode)};
  // At 96 DPI one Direct2D unit is one pixel, so the coordinates given to the target are device
  // pixels.
  p.dpiX = p.dpiY = 96;
  p.usage = D2D1_RENDER_TARGET_USAGE_NONE;
  p.minLevel = D2D1_FEATURE_LEVEL_DEFAULT;
  auto t = std::make_unique<directTarget>();
  HRESULT hr = factory->CreateDCRenderTarget(&p, t->target.Put());
  if (FAILED(hr)) return Err(stepError(hr, "windows: create Direct2D target"));
  const D2D1_COLOR_F white{1, 1, 1, 1};
  hr = t->target->CreateSolidColorBrush(&white, nullptr, t->brush.Put());
  if (FAILED(hr)) {
    t->close();
    return Err(stepError(hr, "windows: create Direct2D brush"));
  }
  return t;
}

support::Result<textBitmap*> directTarget::bind(int w, int h) {
  // Starting without a scratch, 100 x 20 gives a 256 x 32 bitmap; 300 x 10 then replaces it with
  // 300 x 32, and 200 x 30 reuses that one. The returned bitmap can therefore be larger than
  // asked, and readers must step by its own Width.
  const platform::ScratchSize size =
      platform::BindSize(scratch ? width : 0, scratch ? height : 0, w, h);
  if (scratch && size.Reuse) return scratch.get();
  ASSIGN_OR_RETURN(std::unique_ptr<textBitmap> fresh,
                   newTextBitmap(int(size.Width), int(size.Height)));
  const RECT r{0, 0, LONG(size.Width), LONG(size.Height)};
  // The new bitmap is bound before the old one is let go. On failure the fresh bitmap frees
  // itself, and the scratch and the recorded size stay as they were.
  if (HRESULT hr = target->BindDC(fresh->dc, &r); FAILED(hr)) {
    return Err(stepError(hr, "windows: bind Direct2D target"));
  }
  scratch = std::move(fresh);  // the old section closes here
  width = int(size.Width);
  height = int(size.Height);
  ++bindings;
  return scratch.get();
}

void directTarget::setColor(float r, float g, float b, float a) {
  color = {r, g, b, a};
  const D2D1_COLOR_F c{r, g, b, a};
  brush->SetColor(&c);
}

// begin leaves the transform alone, so one set here stays in force for later passes until it is
// set again.
void directTarget::setTransform(const d2dMatrix& m) {
  matrix = m;
  const D2D1_MATRIX_3X2_F t{m.M11, m.M12, m.M21, m.M22, m.DX, m.DY};
  target->SetTransform(&t);
}

void directTarget::begin(uint32_t mode, float r, float g, float b, float a) {
  setColor(r, g, b, a);
  ++draws;
  // The antialias mode is state of the target, so each pass sets it rather than inheriting that of
  // the pass before.
  target->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE(mode));
  target->BeginDraw();
}

Status directTarget::end() {
  // The Direct2D calls between begin and end return no status; a failure in any of them comes out
  // here. The pixels count as drawn only once this has succeeded.
  if (HRESULT hr = target->EndDraw(nullptr, nullptr); FAILED(hr)) {
    return Err(stepError(hr, "windows: end Direct2D drawing"));
  }
  return support::Ok();
}

void directTarget::pushClip(int left, int right, int bottom) {
  pushClipRect(left, 0, right, bottom);
}

// The aliased mode cuts at whole pixels without blending the edge. Each push needs its popClip
// before end, because Direct2D reports unbalanced clips as an error there.
void directTarget::pushClipRect(int left, int top, int right, int bottom) {
  clip = {float(left), float(top), float(right), float(bottom)};
  target->PushAxisAlignedClip(&clip, D2D1_ANTIALIAS_MODE_ALIASED);
}

void directTarget::popClip() { target->PopAxisAlignedClip(); }

void directTarget::drawTextLayout(IDWriteTextLayout* layout, uint32_t options, float x, float y) {
  target->DrawTextLayout({x, y}, layout, brush.Get(), D2D1_DRAW_TEXT_OPTIONS(options));
}

// The target has no bitmap to draw into after this, so bind has to come before the next begin. The
// zero size makes that bind allocate again.
void directTarget::releaseScratch() {
  scratch.reset();
  width = height = 0;
}

// The target is released before the scratch, whose device context it is bound to.
void directTarget::close() {
  brush.Reset();
  target.Reset();
  releaseScratch();
}

// ---- The rasterizer ----

support::Result<std::unique_ptr<directRasterizer>> newDirectRasterizer() {
  ASSIGN_OR_RETURN(textEngine * engine, theTextEngine());
  auto r = std::make_unique<directRasterizer>();
  r->engine = engine;
  auto create = systemDLL(L"d2d1.dll").FindAs<CreateD2DFactoryFunc>("D2D1CreateFactory");
  D2D1_FACTORY_OPTIONS options{D2D1_DEBUG_LEVEL_NONE};
  // A missing entry point is turned into an HRESULT, so that it takes the same error path as a
  // failed creation.
  HRESULT hr = create ? create(D2D1_FACTORY_TYPE_MULTI_THREADED, __uuidof(ID2D1Factory), &options,
                               r->factory.PutVoid())
                      : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  if (FAILED(hr)) return Err(stepError(hr, "windows: create Direct2D factory"));
  ASSIGN_OR_RETURN(r->opaque, newDirectTarget(r->factory.Get(), kAlphaIgnore));
  ASSIGN_OR_RETURN(r->translucent, newDirectTarget(r->factory.Get(), kAlphaPremultiplied));
  return r;
}

// Also runs from the destructor, including when newDirectRasterizer gave up halfway, hence the
// null checks. What was made from the factory is released before the factory itself.
void directRasterizer::close() {
  if (opaque) opaque->close();
  if (translucent) translucent->close();
  batchOpaque.reset();
  batchTranslucent.reset();
  closeGrid(*this);
  releaseFontFallbacks();
  factory.Reset();
}

void directRasterizer::releaseScratch() {
  for (directTarget* t :
       {opaque.get(), translucent.get(), batchOpaque.get(), batchTranslucent.get()}) {
    if (t) t->releaseScratch();
  }
  releaseGridScratch(*this);
  // Swapping with an empty vector frees the memory, where clear would keep the capacity. Pixels
  // handed out by an earlier rasterize are invalid from here on.
  std::vector<uint8_t>().swap(output);
}

support::Result<directTarget*> directRasterizer::batchTarget(bool translucent_target) {
  // The slot is a reference to the member, so a target made below is kept for later calls; a
  // failed creation leaves it empty and the next call tries again.
  std::unique_ptr<directTarget>& slot = translucent_target ? batchTranslucent : batchOpaque;
  if (!slot) {
    ASSIGN_OR_RETURN(slot, newDirectTarget(factory.Get(), translucent_target ? kAlphaPremultiplied
                                                                             : kAlphaIgnore));
  }
  return slot.get();
}

// The returned pointer is borrowed from the cache entry and lives until releaseFontFallbacks.
// Faces that are unregistered or have no fallback families return before the cache is touched.
IDWriteFontFallback* directRasterizer::fontFallback(gfx::MonoFace face) {
  if (!gfx::MonoRegistered(face)) return nullptr;
  const std::span<const std::string> families = gfx::MonoFallbacks(face);
  if (families.empty()) return nullptr;
  uint32_t generation = 0;
  {
    // The lock ends with this block because buildFontFallback locks the same mutex, which one
    // thread must not do twice. If the registry moves from generation 4 to 5 in between, the entry
    // is stored under 4, and the next call looks for 5 and builds anew.
    fontRegistryState& reg = fontRegistry();
    std::shared_lock lock(reg.mu);
    generation = reg.generation;
  }
  for (const faceFallback& f : fallbacks) {
    if (f.face == face && f.fonts == generation) return f.fallback.Get();
  }
  // A failed build is remembered as none until the generation changes.
  fallbacks.push_back({face, generation, buildFontFallback(families)});
  return fallbacks.back().fallback.Get();
}

// Returns null when any required step fails, for instance when the system has no IDWriteFactory2.
ComPtr<IDWriteFontFallback> directRasterizer::buildFontFallback(
    std::span<const std::string> families) {
  if (!engine || !engine->writeFactory()) return nullptr;
  ComPtr<IDWriteFactory2> factory2 =
      ComPtr<IDWriteFactory>::Share(engine->writeFactory()).As<IDWriteFactory2>();
  if (!factory2) return nullptr;
  ComPtr<IDWriteFontFallbackBuilder> builder;
  if (FAILED(factory2->CreateFontFallbackBuilder(builder.Put())) || !builder) return nullptr;
  std::vector<std::wstring> names;
  for (const std::string& f : families) {
    if (!support::ValidUTF8(f)) continue;
    std::u16string u = support::Utf8ToUtf16(f);
    names.emplace_back(u.begin(), u.end());
  }
  if (names.empty()) return nullptr;
  // The pointers are taken only after names is complete: growing that vector moves its strings,
  // and a short string keeps its characters inside itself, so earlier pointers would dangle.
  std::vector<const WCHAR*> pointers;
  for (const std::wstring& n : names) pointers.push_back(n.c_str());
  {
    fontRegistryState& reg = fontRegistry();
    // Held across AddMapping, which is given the registry's collection.
    std::shared_lock lock(reg.mu);
    const DWRITE_UNICODE_RANGE all{0, 0x10FFFF};
    if (FAILED(builder->AddMapping(&all, 1, pointers.data(), UINT32(pointers.size()),
                                   reg.collection, nullptr, nullptr, 1.0f))) {
      return nullptr;
    }
  }
  // Appended after the families' own mapping, so the families come first and the system's choices
  // follow.
  if (IDWriteFontFallback* system = engine->fontFallback()) builder->AddMappings(system);
  ComPtr<IDWriteFontFallback> out;
  if (FAILED(builder->CreateFontFallback(out.Put()))) return nullptr;
  return out;
}

void directRasterizer::releaseFontFallbacks() { fallbacks.clear(); }

Status directRasterizer::rasterize(int width, int height, bool lcd_allowed, int skip, float scale,
                                   const platform::TextLabel& label,
                                   std::span<const uint8_t>& pixels, bool& lcd) {
  lcd = false;
  ++rasterizations_;
  // Negative sizes count as zero. A 120 x 24 label needs 11520 bytes; the buffer grows to that but
  // does not shrink, so the fill below has to wipe the ink of earlier labels.
  const size_t n = size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 4;
  if (output.size() < n) output.resize(n);
  std::fill_n(output.begin(), n, uint8_t{0});
  pixels = std::span<const uint8_t>(output.data(), n);
  if (label.Value.empty()) return support::Ok();
  const float size = label.FontSize * scale;
  // Written as a negation so that NaN, for which every comparison is false, is rejected along with
  // zero and negative sizes.
  if (!(size > 0) || !std::isfinite(size)) return Err("windows: invalid label font size");
  spans.clear();
  if (label.Color.Alpha <= 0 && label.Runs.empty()) return support::Ok();
  if (!label.Mono && label.Runs.empty()) {
    // Colour glyphs force the grayscale form, since coverage has no place for colours of their
    // own. The caller's lcd is set only after the drawing succeeded.
    const bool want_lcd = lcd_allowed && !platform::ColorGlyphs(label.Value);
    Status s = wholeLine(width, height, want_lcd, skip, scale, label);
    if (s) lcd = want_lcd;
    return s;
  }
  return rasterizeGrid(*this, width, height, lcd_allowed && !platform::ColorGlyphs(label.Value),
                       skip, scale, label, std::span<uint8_t>(output.data(), n), lcd);
}

Status directRasterizer::wholeLine(int width, int height, bool lcd, int skip, float scale,
                                   const platform::TextLabel& label) {
  // The callback captures one pointer, so that wrapping it allocates nothing.
  struct Pass {
    directRasterizer& r;
    int width, height, skip, baseline;
    bool lcd;
    size_t row;
    uint8_t* out;
    std::span<uint8_t> pixels;
    d2dColor color;
  };
  const size_t row = size_t(width) * 4;
  Pass p{*this,
         width,
         height,
         skip,
         platform::TextBaseline(height, scale, label),
         lcd,
         row,
         output.data(),
         std::span<uint8_t>(output.data(), row * size_t(height)),
         {float(label.Color.Red), float(label.Color.Green), float(label.Color.Blue),
          float(label.Color.Alpha)}};
  return engine->drawStyle(
      label.Value, label.Italic, label.FontSize * scale, label.Weight,
      [ctx = &p](const shapedLine& line) -> Status {
        auto& [r, width, height, skip, baseline, lcd, row, out, pixels, color] = *ctx;
        directTarget& translucent = *r.translucent;
        directTarget& opaque = *r.opaque;
        if (!lcd) {
          ASSIGN_OR_RETURN(textBitmap * b,
                           pass(translucent, width, height, {0, 0, 0, 0}, kAntialiasGrayscale,
                                color, kDrawColorFonts, line, skip, baseline));
          // Copied row by row because the scratch may be wider than the label: a 120-pixel row is
          // 480 bytes, while a 256-pixel scratch has rows 1024 bytes apart.
          for (int y = 0; y < height; ++y) {
            std::memcpy(out + size_t(y) * row, b->Pixels + size_t(y) * size_t(b->Width) * 4, row);
          }
          return support::Ok();
        }
        // Each channel counts as bright above one half, and exactly 0.5 is dark. White needs just
        // the white-on-black pass, black just the black-on-white pass; pure red has one bright and
        // two dark channels and needs both.
        const bool blue = color.B > 0.5f, green = color.G > 0.5f, red = color.R > 0.5f;
        const bool some_bright = blue || green || red;
        const bool some_dark = !blue || !green || !red;
        if (some_bright) {
          ASSIGN_OR_RETURN(textBitmap * b,
                           pass(opaque, width, height, {0, 0, 0, 1}, kAntialiasDefault,
                                {1, 1, 1, 1}, kDrawNoOptions, line, skip, baseline));
          if (some_dark) {
            platform::coverageOfChannels(pixels, b->view(), width, height, true, blue, green, red);
          } else {
            platform::coverageOfPixelsIn(pixels, b->view(), 0, 0, width, height, true);
          }
        }
        if (some_dark) {
          ASSIGN_OR_RETURN(textBitmap * b,
                           pass(opaque, width, height, {1, 1, 1, 1}, kAntialiasDefault,
                                {0, 0, 0, 1}, kDrawNoOptions, line, skip, baseline));
          // This pass reuses the opaque target's scratch, so the coverage of the bright pass must
          // already have been taken out of it.
          if (some_bright) {
            platform::coverageOfChannels(pixels, b->view(), width, height, false, blue, green, red);
          } else {
            platform::coverageOfPixelsIn(pixels, b->view(), 0, 0, width, height, false);
          }
        }
        if (some_bright && some_dark) {
          // With two passes neither sees all three channels, so alpha is computed once both are
          // in. The weights add up to 256 and 128 rounds: full coverage gives (255 * 256 + 128) >>
          // 8 = 255, and red alone at 255 gives 77.
          for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i + 3] =
                uint8_t((77 * pixels[i + 2] + 151 * pixels[i + 1] + 28 * pixels[i] + 128) >> 8);
          }
        }
        return support::Ok();
      });
}

// ---- The shared rasterizer ----

sharedRasterizerState& sharedRasterizer() {
  // Never deleted, so no destructor releases its COM objects while the process is exiting.
  static auto* state = new sharedRasterizerState();  // lives for the process
  return *state;
}

// ---- Coverage for the engine's contract ----

support::Status rasterizeCoverage(std::string_view text, float size, float weight,
                                  std::span<uint8_t> coverage, int width, int height, int stride) {
  static std::mutex mu;
  static std::unique_ptr<directRasterizer>* own = new std::unique_ptr<directRasterizer>();
  // Held until the copy at the end is done, because pixels points into the rasterizer's own
  // buffer.
  std::scoped_lock lock(mu);
  if (!*own) {
    ASSIGN_OR_RETURN(*own, newDirectRasterizer());
  }
  platform::TextLabel label;
  label.Value = std::string(text);
  label.FontSize = size;
  label.Weight = weight;
  label.Width = float(width);
  label.Height = float(height);
  label.Color = {1, 1, 1, 1};
  std::span<const uint8_t> pixels;
  bool lcd = false;
  RETURN_IF_ERROR((*own)->rasterize(width, height, false, 0, 1, label, pixels, lcd));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // For white premultiplied text the alpha byte is the coverage. With width 50 and stride 64,
      // x = 3, y = 2 reads byte 415 and writes byte 131. The caller's span must reach the last
      // pixel of the last row; bytes between width and stride are left untouched.
      coverage[size_t(y) * size_t(stride) + size_t(x)] =
          pixels[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3];
    }
  }
  // The scratch of a call that nobody repeats is not kept.
  (*own)->releaseScratch();
  return support::Ok();
}

}  // namespace nodra::windows
