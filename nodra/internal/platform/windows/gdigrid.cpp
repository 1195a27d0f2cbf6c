/*
 * Draws grid text with GDI into a bitmap that is kept and reused. useGDI picks the pieces GDI can
 * draw and gives each a font from the cache; draw then paints one brightness at a time, first
 * trying the whole pass as one row and otherwise going piece by piece. All steps share the bitmap
 * and its device context, so bind must come before font. A piece without a font is skipped here.
 */
#include "nodra/internal/platform/windows/gdigrid.h"

#include <cwchar>

#include "nodra/internal/platform/windows/grid.h"
#include "nodra/internal/platform/windows/textengine.h"
#include "nodra/internal/platform/windows/textservices.h"
#include "support/utf.h"

namespace nodra::windows {

using platform::GridPiece;
using support::Err;
using support::Wrap;

// Height fills the upper 32 bits and weight the lower, and the three flags take one bit each:
// italic with strike gives 5.
size_t gdiFontKey::Hash() const {
  return std::hash<uint64_t>{}(uint64_t(uint32_t(height)) << 32 | uint32_t(weight)) ^
         (size_t(italic) | size_t(underline) << 1 | size_t(strike) << 2);
}

support::Result<textBitmap*> gdiGridRasterizer::bind(int width, int height) {
  // A replacement is sized from this request alone: with 600 × 32 held, asking for 200 × 40 makes
  // 256 × 40. It also ends the life of the bitmap returned earlier.
  if (bitmap && bitmap->Width >= width && bitmap->Height >= height) return bitmap.get();
  ASSIGN_OR_RETURN(std::unique_ptr<textBitmap> fresh,
                   newTextBitmap(std::max(width, 256), std::max(height, 32)));
  bitmap = std::move(fresh);
  return bitmap.get();
}

HFONT gdiGridRasterizer::font(std::string_view family, int32_t height, int32_t weight, bool italic,
                              bool underline, bool strike) {
  const gdiFontKey key{height, weight, italic, underline, strike};
  const platform::TextKeyCache<gdiFontKey, HFONT>::View view{key, family, {}};
  // A hit may hold none, which is returned as the remembered failure.
  if (HFONT* found = fonts.Find(view)) return *found;
  // Remembered as none first, so that a failure is not tried again.
  HFONT& slot = fonts.Store(view, nullptr, SIZE_MAX, platform::kGridNoByteLimit);
  if (!support::ValidUTF8(family) || !bitmap) return nullptr;
  const std::u16string name = support::Utf8ToUtf16(family);
  // LF_FACESIZE counts the terminator, so 31 UTF-16 units fit. An embedded null would cut the name
  // short and ask for another family.
  if (name.size() + 1 > LF_FACESIZE || name.find(u'\0') != std::u16string::npos) return nullptr;
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strike;
  lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  std::copy(name.begin(), name.end(), lf.lfFaceName);
  ++fontCreations;
  HFONT made = CreateFontIndirectW(&lf);
  if (!made) return nullptr;
  // CreateFontIndirectW succeeds even for a missing family, by substitution. Selecting the font
  // and reading its face name back shows what GDI really chose. The old font is selected again
  // before any delete, since a font must not be deleted while in use.
  HGDIOBJ previous = SelectObject(bitmap->dc, made);
  wchar_t face[LF_FACESIZE]{};
  int read = 0;
  if (previous && previous != HGDI_ERROR) {
    read = GetTextFaceW(bitmap->dc, LF_FACESIZE, face);
    SelectObject(bitmap->dc, previous);
  }
  if (read > 0 && _wcsicmp(face, lf.lfFaceName) == 0) {
    slot = made;
    return made;
  }
  DeleteObject(made);
  return nullptr;
}

support::Result<textBitmap*> gdiGridRasterizer::draw(std::span<const GridPiece> pieces, bool bright,
                                                     int baseline, int width, int height,
                                                     float cell_width) {
  ASSIGN_OR_RETURN(textBitmap * b, bind(width, height));
  const float v = bright ? 0 : 1;
  platform::fillIn(b->view(), 0, 0, width, height, v, v, v, 1);
  SetBkMode(b->dc, TRANSPARENT);
  SetTextColor(b->dc, bright ? RGB(255, 255, 255) : RGB(0, 0, 0));
  SetTextAlign(b->dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
  if (!noBatch && drawWhole(*b, pieces, bright, baseline, cell_width, width)) {
    ++wholeRows;
    // GDI may batch its calls; the flush completes them before the caller reads the pixels
    // directly.
    GdiFlush();
    return b;
  }
  support::Status first = support::Ok();
  HGDIOBJ previous = nullptr;
  for (const GridPiece& p : pieces) {
    if (!p.font || platform::PieceBright(p.color) != bright || p.text.empty()) continue;
    HGDIOBJ replaced = SelectObject(b->dc, HFONT(p.font));
    // Only the first selection returns the context's original font; later ones return the piece
    // before.
    if (!previous) previous = replaced;
    ++singlePieces;
    support::Status s = drawPiece(*b, p, baseline, cell_width);
    // The first error is kept and the remaining pieces are still drawn.
    if (!s && first) first = std::move(s);
  }
  if (previous && previous != HGDI_ERROR) SelectObject(b->dc, previous);
  GdiFlush();
  if (!first) return Err(first.error());
  return b;
}

bool gdiGridRasterizer::drawWhole(textBitmap& b, std::span<const GridPiece> pieces, bool bright,
                                  int baseline, float cell_width, int width) {
  pass_.clear();
  for (const GridPiece& p : pieces) {
    if (p.font && platform::PieceBright(p.color) == bright) pass_.push_back(&p);
  }
  if (!row_.Build(pass_, cell_width, width)) return false;
  // The whole row uses the first piece's font, so this relies on Build accepting only pieces that
  // can share it.
  HGDIOBJ previous = SelectObject(b.dc, HFONT(pass_.front()->font));
  const BOOL ok = ExtTextOutW(
      b.dc, row_.x, baseline, 0, nullptr, reinterpret_cast<const wchar_t*>(row_.text.data()),
      UINT(row_.text.size()), reinterpret_cast<const INT*>(row_.spacing.data()));
  if (previous && previous != HGDI_ERROR) SelectObject(b.dc, previous);
  return ok != 0;
}

support::Status gdiGridRasterizer::drawPiece(textBitmap& b, const GridPiece& p, int baseline,
                                             float cell_width) {
  text.resize(p.text.size());
  for (size_t i = 0; i < p.text.size(); ++i)
    text[i] = char16_t(static_cast<unsigned char>(p.text[i]));
  const int x0 = platform::RoundedPixel(p.left);
  const INT* advances = nullptr;
  // With no advance array, GDI spaces the characters by the font's own widths.
  if (platform::CellAdvances(cell_width)) {
    platform::PieceAdvances(spacing, text.size(), p.left, cell_width);
    advances = reinterpret_cast<const INT*>(spacing.data());
  }
  if (!ExtTextOutW(b.dc, x0, baseline, 0, nullptr, reinterpret_cast<const wchar_t*>(text.data()),
                   UINT(text.size()), advances)) {
    return Err(
        Wrap(windowsCallError("ExtTextOutW", GetLastError()), "windows: draw grid text with GDI"));
  }
  return support::Ok();
}

void gdiGridRasterizer::close() {
  fonts.ForEach([](HFONT& f) {
    if (f) DeleteObject(f);
    // Clearing each handle after its delete lets close run again, as the destructor does.
    f = nullptr;
  });
  fonts.Clear();
  bitmap.reset();
}

support::Status useGDI(directRasterizer& r, std::span<GridPiece> pieces, std::string_view family,
                       int width, int height, float size) {
  const int32_t px = platform::GdiPixelHeight(size);
  if (r.directOnly || px < 1) return support::Ok();
  gridState& g = gridOf(r);
  textServices& services = r.engine->services();
  for (GridPiece& p : pieces) {
    const uint32_t weight = services.monoWeight(p.weight);
    if (!platform::GdiDrawable(p.text, weight, p.run.Ligatures)) continue;
    if (!g.gdi) g.gdi = std::make_unique<gdiGridRasterizer>();
    // Binding comes first because font selects into this bitmap's context and would remember none
    // without it.
    RETURN_IF_ERROR(g.gdi->bind(width, height));
    p.font = g.gdi->font(family, -px, int32_t(weight), p.run.Italic, p.run.Underline, p.run.Strike);
  }
  return support::Ok();
}

}  // namespace nodra::windows
