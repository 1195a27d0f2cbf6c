/*
 * Turns a grid run into a DirectWrite layout, reusing earlier work where the keys match.
 * gridFormat yields a text format together with its key, and gridShaped builds the layout key
 * around that one, so a changed size, weight or font generation also misses in the layout cache.
 * On a miss layoutGridRun does the work, borrowing one typography object that fitted runs share.
 * All of this lives in the rasterizer's gridCache, and an error returns before anything is stored,
 * so a failed request is tried afresh next time.
 */
#include "nodra/internal/platform/windows/gridcache.h"

#include <dwrite_1.h>

#include <bit>
#include <cmath>

#include "nodra/internal/bidi/bidi.h"
#include "nodra/internal/platform/windows/grid.h"
#include "nodra/internal/platform/windows/textengine.h"
#include "nodra/internal/platform/windows/textservices.h"
#include "support/utf.h"

namespace nodra::windows {
namespace {

using support::Err;
using support::Wrap;

// The box a grid run is laid out in: wide enough never to wrap.
constexpr float kGridLayoutBox = 1048576;

// The shifts of h make the result depend on the order of the calls, so two fields that swap values
// normally hash apart.
size_t mixHash(size_t h, uint64_t v) {
  return h ^ (std::hash<uint64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}
// +0 and -0 compare equal, so they hash alike.
uint64_t floatBits(float f) { return f == 0 ? 0 : std::bit_cast<uint32_t>(f); }

}  // namespace

// Must agree with the defaulted operator==: keys that compare equal need equal hashes, hence
// floatBits for the size and the address for the fallback.
size_t gridFormatKey::Hash() const {
  size_t h = mixHash(0, floatBits(size));
  h = mixHash(h, weight);
  h = mixHash(h, italic);
  h = mixHash(h, reinterpret_cast<uintptr_t>(fallback));
  return mixHash(h, fonts);
}

size_t gridLayoutKey::Hash() const {
  size_t h = mixHash(format.Hash(), floatBits(span));
  h = mixHash(h, floatBits(pitch));
  // One bit per flag: ligatures with strike gives 1 | 4 = 5.
  return mixHash(h, uint64_t(ligatures) | uint64_t(underline) << 1 | uint64_t(strike) << 2);
}

support::Result<gridFormatted> gridFormat(directRasterizer& r, std::string_view family, bool italic,
                                          IDWriteFontFallback* fallback, float size, float weight) {
  gridCache& cache = gridOf(r).cache;
  const uint32_t generation = registryGeneration();
  textServices& services = r.engine->services();
  // The key holds the resolved weight, so requested weights that resolve alike share one format.
  const gridFormatKey key{size, services.monoWeight(weight), italic, fallback, generation};
  if (ComPtr<IDWriteTextFormat>* hit = cache.formats.Find({key, family, {}})) {
    return gridFormatted{key, hit->Get()};
  }
  ASSIGN_OR_RETURN(ComPtr<IDWriteTextFormat> format,
                   services.formatWeight(family, key.weight, italic, size));
  // Set before storing, because a hit returns the format as it is.
  setFontFallback(format.Get(), fallback);
  ++cache.formatsMade;
  ComPtr<IDWriteTextFormat>& stored =
      cache.formats.Store({key, family, {}}, std::move(format), platform::kGridFormatEntries,
                          platform::kGridNoByteLimit);
  return gridFormatted{key, stored.Get()};
}

// The format must be the one made for format_key, since a hit never looks at it. Colour is neither
// in the key nor read during layout, so runs differing only in colour share an entry.
support::Result<const gridLayout*> gridShaped(directRasterizer& r, const gridFormatKey& format_key,
                                              std::string_view family, IDWriteTextFormat* format,
                                              float span, float pitch, std::string_view text,
                                              const gfx::TextRun& run) {
  gridCache& cache = gridOf(r).cache;
  const gridLayoutKey key{format_key, span, pitch, run.Ligatures, run.Underline, run.Strike};
  const platform::TextKeyCache<gridLayoutKey, gridLayout>::View view{key, family, text};
  if (const gridLayout* hit = cache.shaped.Find(view)) return hit;
  ASSIGN_OR_RETURN(gridLayout made, layoutGridRun(r, format, text, pitch, run));
  ++cache.layoutsMade;
  return &cache.shaped.Store(view, std::move(made), platform::kGridLayoutEntries,
                             platform::kGridLayoutBytes);
}

support::Result<gridLayout> layoutGridRun(directRasterizer& r, IDWriteTextFormat* format,
                                          std::string_view text, float pitch,
                                          const gfx::TextRun& run) {
  gridState& g = gridOf(r);
  const std::u16string units = support::Utf8ToUtf16(text);
  gridLayout out;
  HRESULT hr = g.failLayout && g.failLayout(text)
                   ? E_FAIL
                   : r.engine->writeFactory()->CreateTextLayout(
                         reinterpret_cast<const WCHAR*>(units.data()), UINT32(units.size()), format,
                         kGridLayoutBox, kGridLayoutBox, out.layout.Put());
  if (FAILED(hr)) return Err(Wrap(hresultError(hr), "windows: lay out grid text"));
  out.chars = uint32_t(units.size());
  const DWRITE_TEXT_RANGE all{0, out.chars};
  IDWriteTextLayout* layout = out.layout.Get();

  // Printable ASCII gives one UTF-16 unit per character, so a single correction suits the whole
  // run; the empty check also keeps the division by chars below from being by zero.
  const bool fitted =
      !run.Ligatures && pitch > 0 && !text.empty() && platform::PrintableASCII(text);
  if (fitted) {
    ASSIGN_OR_RETURN(IDWriteTypography * typography, cellTypography(r));
    if (hr = layout->SetTypography(typography, all); FAILED(hr)) {
      return Err(Wrap(hresultError(hr), "windows: set grid typography"));
    }
  }
  out.bidi = run.Ligatures && bidi::NeedsBidi(text);
  if (out.bidi && bidi::BaseDirection(text) == bidi::Direction::kRightToLeft) {
    RETURN_IF_ERROR(hresult(layout->SetReadingDirection(DWRITE_READING_DIRECTION_RIGHT_TO_LEFT)));
    // In a right-to-left paragraph the trailing edge is the left one, so the text starts at the
    // box's left side instead of its far right end.
    RETURN_IF_ERROR(hresult(layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_TRAILING)));
  }
  RETURN_IF_ERROR(hresult(layout->GetMetrics(&out.metrics)));
  UINT32 lines = 0;
  hr = layout->GetLineMetrics(&out.line, 1, &lines);
  // Text of several lines fails for want of room but still reports a line count, and is accepted;
  // only a failure without a count is an error.
  if (FAILED(hr) && lines == 0) return Err(hresultError(hr));
  if (run.Underline) layout->SetUnderline(TRUE, all);
  if (run.Strike) layout->SetStrikethrough(TRUE, all);
  if (fitted) {
    // Three characters 23.1 wide at pitch 8 give d = 7.7 - 8 = -0.3, so each gets 0.3 more and the
    // run measures 24.
    const float d = out.metrics.widthIncludingTrailingWhitespace / float(out.chars) - pitch;
    if (d != 0 || std::isnan(d)) setCharacterSpacing(layout, all, -d);
  }
  return out;
}

support::Result<IDWriteTypography*> cellTypography(directRasterizer& r) {
  gridCache& cache = gridOf(r).cache;
  if (cache.typography) return cache.typography.Get();
  ComPtr<IDWriteTypography> typography;
  if (HRESULT hr = r.engine->writeFactory()->CreateTypography(typography.Put()); FAILED(hr)) {
    return Err(Wrap(hresultError(hr), "windows: create grid typography"));
  }
  // Ligatures would merge characters and kerning would vary advances by pair, and no uniform
  // spacing could then put each character on its cell.
  for (DWRITE_FONT_FEATURE_TAG tag :
       {DWRITE_FONT_FEATURE_TAG_STANDARD_LIGATURES, DWRITE_FONT_FEATURE_TAG_CONTEXTUAL_LIGATURES,
        DWRITE_FONT_FEATURE_TAG_CONTEXTUAL_ALTERNATES, DWRITE_FONT_FEATURE_TAG_KERNING}) {
    if (HRESULT hr = typography->AddFontFeature({tag, 0}); FAILED(hr)) {
      return Err(Wrap(hresultError(hr), "windows: turn off a grid font feature"));
    }
  }
  // Kept only once every feature is off, so a partial failure leaves no half-configured object
  // behind.
  cache.typography = std::move(typography);
  return cache.typography.Get();
}

void setCharacterSpacing(IDWriteTextLayout* layout, DWRITE_TEXT_RANGE range, float trailing) {
  ComPtr<IDWriteTextLayout1> one =
      ComPtr<IDWriteTextLayout>::Share(layout).As<IDWriteTextLayout1>();
  if (!one) return;
  // With leading spacing at 0 the whole correction falls after each character, which keeps its
  // glyph at the start of its cell.
  one->SetCharacterSpacing(0, trailing, 0, range);
}

// Formats and layouts handed out earlier must not be used afterwards; the counters keep their
// values.
void releaseGridCache(gridCache& cache) {
  cache.formats.Clear();
  cache.shaped.Clear();
  cache.typography.Reset();
}

}  // namespace nodra::windows
