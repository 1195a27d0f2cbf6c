// Text and image labels of the frame, and the content tracking that decides
// when they are rebuilt (see builder.h).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "nodra/internal/framebuild/builder.h"
#include "support/text_copy.h"

namespace nodra::framebuild {
namespace {

// Turns the frame's clipped texts and images into the list of platform labels, and remembers what
// that list was made from. sameAsLastContent compares the current input with the saved copy.
// syncLabels takes a list nobody else holds, puts backdrop images first and merges the remaining
// images with the texts by Order. Its append methods fill one label each and record in labelImage_
// which image it shows. saveContent has to follow syncLabels, because the next build's upload
// decisions look up the saved labelImage_ and images by label position.
platform::Color widen(gfx::Color c) { return {c.Red, c.Green, c.Blue, c.Alpha}; }

// These comparisons are exact, with no tolerance for floats. A NaN field never equals itself, so
// content holding one counts as changed.
bool sameRect(gfx::Rect a, gfx::Rect b) {
  return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height;
}
bool sameColor(gfx::Color a, gfx::Color b) {
  return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue && a.Alpha == b.Alpha;
}
bool equalPoint(gfx::Point a, gfx::Point b) { return a.X == b.X && a.Y == b.Y; }

bool sameRun(const gfx::TextRun& a, const gfx::TextRun& b) {
  return a.Column == b.Column && a.Bytes == b.Bytes && a.Cells == b.Cells &&
         sameColor(a.Color, b.Color) && a.Weight == b.Weight && a.Italic == b.Italic &&
         a.Underline == b.Underline && a.Strike == b.Strike && a.Ligatures == b.Ligatures;
}
bool sameRuns(std::span<const gfx::TextRun> a, std::span<const gfx::TextRun> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!sameRun(a[i], b[i])) return false;
  }
  return true;
}

bool sameStyle(const gfx::TextStyle& a, const gfx::TextStyle& b) {
  return a.Size == b.Size && a.Weight == b.Weight && a.Italic == b.Italic &&
         sameColor(a.Color, b.Color) && a.Mono == b.Mono && a.MonoFace == b.MonoFace &&
         a.Direction == b.Direction;
}

// Compares what the textures describe, not the pointers, so two objects for the same native
// texture and version match. Two nulls match too, and a null never matches a texture.
bool sameTexture(const gfx::NativeTexture* a, const gfx::NativeTexture* b) {
  if (!a || !b) return a == b;
  return a->ID == b->ID && a->Handle == b->Handle && a->Width == b->Width &&
         a->Height == b->Height && a->Version == b->Version;
}

size_t pixelBytes(const gfx::Bitmap& b) { return b.Pix ? b.Pix->size() : 0; }

bool sameBitmapRecord(const gfx::Bitmap& a, const gfx::Bitmap& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Stride == b.Stride && a.ID == b.ID &&
         a.Version == b.Version;
}

// Each word is folded into the hash so far, so the same words in another order give another
// digest.
uint64_t mix(uint64_t h, uint64_t w) {
  const uint64_t m = (h ^ w) * 0x9E3779B97F4A7C15ULL;
  return m ^ (m >> 29);
}
// The first argument fills the low 32 bits and the second the high 32, so pair(1, 2) gives
// 0x200000001 and neither value can disturb the other.
uint64_t pair(uint32_t low, uint32_t high) { return uint64_t{low} | (uint64_t{high} << 32); }

// to = from, the text copied inline (support::AssignText) and every other
// field by its bytes: they follow the text and are all plain values.
static_assert(offsetof(gfx::Text, Value) == 0 && offsetof(gfx::Text, Bounds) == sizeof(std::string));
// A field added to gfx::Text must be a plain value too (or be copied here).
static_assert(sizeof(gfx::Text) == 248 && std::is_trivially_copyable_v<gfx::Rect> &&
              std::is_trivially_copyable_v<gfx::TextStyle> &&
              std::is_trivially_copyable_v<gfx::TextIdentity> &&
              std::is_trivially_copyable_v<gfx::Point> && std::is_trivially_copyable_v<gfx::Color>);
// The text is assigned as a string because copying a std::string by its bytes would leave two
// objects owning one buffer. Assigning into the existing string also suits lastTexts_, whose
// entries are refilled at each save.
void saveText(gfx::Text& to, const gfx::Text& from) {
  support::AssignText(to.Value, from.Value);
  constexpr size_t at = offsetof(gfx::Text, Bounds);
  std::memcpy(reinterpret_cast<char*>(&to) + at, reinterpret_cast<const char*>(&from) + at,
              sizeof(gfx::Text) - at);
}

// A whole-pixel float that cannot overflow the sums below.
double wide(int32_t v) { return static_cast<double>(v); }

}  // namespace

// ---- Content comparison ----

bool SameImageBitmap(const gfx::Image& a, const gfx::Image& b) {
  // An image with a texture matches only another with the same texture, never one that has just a
  // bitmap.
  if (a.Texture || b.Texture) return sameTexture(a.Texture.get(), b.Texture.get()) && a.Texture;
  if (!sameRect(a.Source, b.Source) || !sameBitmapRecord(a.Bitmap, b.Bitmap)) return false;
  const size_t n = pixelBytes(a.Bitmap);
  // A bitmap with ID 0 has no identity to go by and never matches, even against itself.
  // bitmapUpload then asks for an upload each time.
  if (n != pixelBytes(b.Bitmap) || a.Bitmap.ID == 0) return false;
  return n == 0 || a.Bitmap.Pix == b.Bitmap.Pix;
}

// The order of the images counts as content. Unlike SameImageBitmap, this accepts two images with
// ID 0 as long as their records and Pix agree, since it asks whether the labels would change and
// not whether an upload can be left out.
bool sameImages(std::span<const gfx::Image> a, std::span<const gfx::Image> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto& x = a[i];
    const auto& y = b[i];
    if (!sameTexture(x.Texture.get(), y.Texture.get()) || !sameRect(x.Bounds, y.Bounds) ||
        !sameRect(x.Source, y.Source) || x.Layer != y.Layer || x.Order != y.Order ||
        x.Backdrop != y.Backdrop || x.Radius != y.Radius || x.Fade != y.Fade ||
        !sameBitmapRecord(x.Bitmap, y.Bitmap)) {
      return false;
    }
    // A texture label carries its image's clip and a device-pixel image gets
    // an exact box, so both change what the labels show.
    if (x.HasClip != y.HasClip || (x.HasClip && !sameRect(x.ClipOf, y.ClipOf)) ||
        x.DevicePixels != y.DevicePixels) {
      return false;
    }
    const size_t n = pixelBytes(x.Bitmap);
    if (n != pixelBytes(y.Bitmap) || (n != 0 && x.Bitmap.Pix != y.Bitmap.Pix)) return false;
  }
  return true;
}

// Floats go in by their bits, so 0.0 and -0.0 give different digests although sameRun calls them
// equal. That costs a memo miss, not a wrong hit, because find compares the runs themselves as
// well.
uint64_t runsDigest(std::span<const gfx::TextRun> runs) {
  uint64_t h = 0xCBF29CE484222325ULL;
  for (const auto& r : runs) {
    h = mix(h, pair(static_cast<uint32_t>(r.Column), static_cast<uint32_t>(r.Bytes)));
    h = mix(h, pair(static_cast<uint32_t>(r.Cells), std::bit_cast<uint32_t>(r.Weight)));
    h = mix(h, pair(std::bit_cast<uint32_t>(r.Color.Red), std::bit_cast<uint32_t>(r.Color.Green)));
    h = mix(h, pair(std::bit_cast<uint32_t>(r.Color.Blue), std::bit_cast<uint32_t>(r.Color.Alpha)));
    // The four flags take bits 0 to 3 of one word: italic with strike and nothing else gives 1 + 4
    // = 5.
    h = mix(h, uint64_t{r.Italic} | uint64_t{r.Underline} << 1 | uint64_t{r.Strike} << 2 |
                   uint64_t{r.Ligatures} << 3);
  }
  return h;
}

// ---- Memo ----

size_t cellReplaceMemo::Hash::operator()(const KeyView& k) const {
  return std::hash<std::string_view>{}(k.value) ^ static_cast<size_t>(k.runs * 0x9E3779B97F4A7C15ULL);
}

std::shared_ptr<const cellReplaceMemo::Entry> cellReplaceMemo::find(
    std::string_view value, uint64_t digest, std::span<const gfx::TextRun> runs) {
  const KeyView key{value, digest};
  // The digest can collide, so a key match counts only when the runs given are the ones the entry
  // was made from.
  if (auto it = current_.find(key); it != current_.end() && sameRuns(it->second->inRuns, runs)) {
    return it->second;
  }
  // An entry found in the older generation moves to the current one, so entries in use outlive the
  // next rotation.
  if (auto it = previous_.find(key); it != previous_.end() && sameRuns(it->second->inRuns, runs)) {
    // The node has to leave previous_ before store runs: store may swap the two maps and clear
    // one, which would destroy an entry still being read there.
    auto node = previous_.extract(it);
    auto entry = node.mapped();
    store(std::move(node.key()), entry);
    return entry;
  }
  return nullptr;
}

void cellReplaceMemo::store(Key key, std::shared_ptr<const Entry> entry) {
  // Room for a whole generation is set aside while the map is empty, so filling it does not
  // rehash.
  if (current_.bucket_count() == 0 || current_.empty()) current_.reserve(kGeneration);
  // Only a new key in a full map starts a new generation. The full map becomes previous_ and the
  // one before it is dropped, so the memo holds at most two generations. Replacing an existing key
  // rotates nothing.
  if (!current_.contains(key) && current_.size() >= kGeneration) {
    std::swap(previous_, current_);  // previous takes the full generation
    current_.clear();
  }
  current_.insert_or_assign(std::move(key), std::move(entry));
}

void cellReplaceMemo::reset() {
  current_.clear();
  previous_.clear();
}

CellReplacement Builder::replaceCellGlyphs(std::string_view value,
                                           std::span<const gfx::TextRun> runs) {
  // The memo's entry keeps the replaced text and runs alive after the local pointer is gone. A
  // later store can drop that entry, so the result has to be used before the next call;
  // appendTextLabel copies it into the label at once.
  const uint64_t digest = runsDigest(runs);
  if (auto hit = cellReplace_.find(value, digest, runs)) return {hit->outValue, hit->outRuns};
  gfx::CellGlyphReplacement out = gfx::ReplaceCellGlyphs(value, runs);
  // Input without replacements is handed back as it came and is not stored.
  if (!out.Replaced) return {value, runs};
  auto entry = std::make_shared<const cellReplaceMemo::Entry>(cellReplaceMemo::Entry{
      {runs.begin(), runs.end()}, std::move(out.Value), std::move(out.Runs)});
  cellReplace_.store({std::string(value), digest}, entry);
  return {entry->outValue, entry->outRuns};
}

// ---- Content tracking ----

bool Builder::sameAsLastContent(const Primitives& in) const {
  if (in.FontGeneration != lastFontGeneration_) return false;
  if (!sameImages(clippedImages_.span(), lastImages_.span())) return false;
  // The counts of shapes before each label are content too: they end up in ShapesBefore, so a
  // changed count changes the labels even when texts and images stay the same.
  if (!std::ranges::equal(clippedTextBefores_, lastTextBefores_) ||
      !std::ranges::equal(clippedImageBefores_, lastImageBefores_)) {
    return false;
  }
  if (clippedTexts_.size() != lastTexts_.size()) return false;
  // Texts taken over from the last build are the ones its labels hold.
  if (textsKept_) return true;
  for (size_t i = 0; i < clippedTexts_.size(); ++i) {
    // The current texts are reached through the indices in clippedTexts_, while lastTexts_ holds
    // full copies in that same order, so position i means the same label candidate on both sides.
    const auto& t = in.Texts[clippedTexts_[i]];
    const auto& u = lastTexts_[i];
    if (t.Value != u.Value || !sameStyle(t.Style, u.Style) || !(t.Identity == u.Identity) ||
        t.Layer != u.Layer || t.Order != u.Order || !sameRect(t.Bounds, u.Bounds) ||
        t.CellWidth != u.CellWidth || t.Baseline != u.Baseline || t.RunCount != u.RunCount ||
        t.HasClip != u.HasClip || (t.HasClip && !sameRect(t.ClipOf, u.ClipOf)) ||
        t.HasQuad != u.HasQuad) {
      return false;
    }
    // Quad and Tint are compared only when the text has a quad, as appendTextLabel reads them only
    // then. Leftover values in a text without one do not force a rebuild.
    if (t.HasQuad) {
      for (int k = 0; k < 4; ++k) {
        if (!equalPoint(t.Quad[k], u.Quad[k]) || !sameColor(t.Tint[k], u.Tint[k])) return false;
      }
    }
    if (t.RunCount != 0) {
      const auto runs = in.RunsOf(t);
      // RunFirst is not compared, because saveContent renumbers it to point into lastRuns_. The
      // range is checked before the subspan is taken, with the sum in 64 bits so that it cannot
      // overflow. A negative RunCount never equals a span's size and so counts as a change.
      if (std::ssize(runs) != t.RunCount || u.RunFirst < 0 || u.RunCount < 0 ||
          int64_t{u.RunFirst} + u.RunCount > std::ssize(lastRuns_)) {
        return false;
      }
      if (!sameRuns(runs, lastRuns_.span().subspan(static_cast<size_t>(u.RunFirst),
                                                   static_cast<size_t>(u.RunCount)))) {
        return false;
      }
    }
  }
  return true;
}

void Builder::saveContent() { saveContent(Primitives::Of(canvas_)); }

void Builder::saveContent(const Primitives& in) {
  lastFontGeneration_ = in.FontGeneration;
  // The copies' storage is sized by the first build's lists (ReserveFor),
  // not by doubling, and grows as they grow.
  auto copy = [](auto& to, const auto& from) {
    to.clear();
    to.ReserveFor(from.size());
    for (const auto& v : from) to.Next() = v;
  };
  copy(lastImages_, clippedImages_);
  // Saved together with the images because its entries are indices into them; bitmapUpload needs
  // both from the same build.
  copy(lastLabelImage_, labelImage_);
  lastTexts_.clear();
  lastTexts_.ReserveFor(clippedTexts_.size());
  for (const uint32_t at : clippedTexts_) {
    // A list other than the one the build read leaves the content unsaved,
    // so that the next build compares its texts as changed.
    if (at >= in.Texts.size()) [[unlikely]]
      break;
    saveText(lastTexts_.Next(), in.Texts[at]);
  }
  copy(lastTextBefores_, clippedTextBefores_);
  copy(lastImageBefores_, clippedImageBefores_);
  lastRuns_.clear();
  // The runs of all saved texts are packed one after another. Texts with 3 and 2 runs get RunFirst
  // 0 and 3. RunsOf must see the original RunFirst, so it is overwritten only after the runs are
  // copied.
  for (auto& saved : lastTexts_) {
    const auto first = static_cast<int32_t>(lastRuns_.size());
    if (saved.RunCount != 0) {
      for (const auto& r : in.RunsOf(saved)) lastRuns_.push_back(r);
    }
    saved.RunFirst = first;
  }
}

// ---- Labels ----

std::vector<platform::TextLabel>& Builder::writableLabels() {
  // A list still held by a frame or by the backend is never rewritten; ours
  // are the one in label_store_ and, for the current list, labels_.
  auto held_elsewhere = [&](const std::shared_ptr<std::vector<platform::TextLabel>>& s) {
    // One reference belongs to the store slot and one more to labels_ if this is the current list.
    // A current list that one frame also holds has a count of 3, and 3 - 1 - 1 = 1 means it may
    // not be touched.
    return s.use_count() - 1 - (s == labels_ ? 1 : 0) > 0;
  };
  // The current list is reused in place when possible, and only then another free slot.
  for (auto& s : label_store_) {
    if (s == labels_ && !held_elsewhere(s)) return *s;
  }
  for (auto& s : label_store_) {
    if (!held_elsewhere(s)) return *s;
  }
  // With every list in use, the slot that is not current gets a new one. The old list lives on
  // with whoever holds it.
  auto& slot = label_store_[label_store_[0] == labels_ ? 1 : 0];
  slot = std::make_shared<std::vector<platform::TextLabel>>();
  return *slot;
}

// The label returned may still carry the values of an earlier build, so the caller has to clear or
// assign every field. A later call can grow the vector, so the reference must not be kept beyond
// the label being filled.
inline platform::TextLabel& Builder::nextLabel() {
  auto& v = *building_;
  if (building_len_ == v.size()) [[unlikely]]
    return growLabels();
  return v[building_len_++];
}

// Reached when the list is shorter than the build needs, as with backdrops on a new list, which
// are appended before syncLabels sizes it.
platform::TextLabel& Builder::growLabels() {
  building_->emplace_back();
  return (*building_)[building_len_++];
}

void Builder::syncLabels(const Primitives& in) {
  auto& target = writableLabels();
  building_ = &target;
  building_len_ = 0;
  labelImage_.clear();
  overhangRuns_.clear();
  const uint32_t gen = in.FontGeneration;
  // Backdrops go first whatever their Order is; the merge below skips them.
  for (size_t i = 0; i < clippedImages_.size(); ++i) {
    if (clippedImages_[i].Backdrop) {
      appendImageLabel(static_cast<int32_t>(i), clippedImageBefores_[i]);
    }
  }
  size_t im = 0, tx = 0;
  const size_t ni = clippedImages_.size(), nt = clippedTexts_.size();
  // A label per image and text at most: storage of exactly that the first
  // time, at least twice the old storage when it grows later.
  if (target.capacity() < ni + nt) target.reserve(std::max(ni + nt, 2 * target.capacity()));
  // Every label the build may make stands before it starts (the end trims
  // the list to those it made), so that nextLabel only takes the next one.
  if (target.size() < ni + nt) target.resize(ni + nt);
  for (;;) {
    while (im < ni && clippedImages_[im].Backdrop) ++im;
    const bool has_image = im < ni, has_text = tx < nt;
    if (!has_image && !has_text) break;
    const gfx::Text* text = has_text ? &in.Texts[clippedTexts_[tx]] : nullptr;
    // Takes whichever comes first by Order, relying on both lists being in that order already. The
    // strict comparison puts an image before a text of equal Order: texts 3 and 5 with an image 5
    // give text 3, image 5, text 5.
    if (has_text && (!has_image || text->Order < clippedImages_[im].Order)) {
      appendTextLabel(gen, clippedTextBefores_[tx], *text, in);
      ++tx;
    } else {
      appendImageLabel(static_cast<int32_t>(im), clippedImageBefores_[im]);
      ++im;
    }
  }
  // Texts and images too small or without usable pixels made no label, so the surplus entries are
  // cut off here.
  target.resize(building_len_);
  building_ = nullptr;
  // labels_ moves to the finished list only now, found through its store slot so that both share
  // ownership.
  for (auto& s : label_store_) {
    if (&*s == &target) labels_ = s;
  }
}

namespace {
// Empties the fields a text label leaves unset: its clip, quad and every
// image field. A text label assigns all the others.
[[gnu::always_inline]] inline void clearImageFields(platform::TextLabel& l) {
  l.Clip = {};
  l.Clipped = false;
  l.Quad = {};
  l.Tint = {};
  l.HasQuad = false;
  l.Bitmap = {};
  l.BitmapWidth = l.BitmapHeight = l.BitmapStride = 0;
  l.BitmapID = 0;
  l.BitmapVersion = 0;
  l.BitmapUpload = false;
  l.TextureHandle = 0;
  l.TextureID = 0;
  l.TextureWidth = l.TextureHeight = 0;
  l.TextureVersion = 0;
  l.ImageRadius = l.ImageFade = 0;
}

// Empties every field a label kind may leave unset; strings and run lists
// keep their storage.
void clearText(platform::TextLabel& l) {
  // Cleared and not replaced, so a label that switches between text and image from one build to
  // the next need not allocate again.
  l.Value.clear();
  l.Identity = {};
  l.OriginX = l.OriginY = 0;
  l.FontSize = l.Weight = 0;
  l.Italic = false;
  l.Color = {};
  l.Mono = false;
  l.MonoFace = gfx::MonoFace::kDefault;
  l.CellWidth = l.Baseline = 0;
  l.Runs.clear();
  l.FontGeneration = 0;
  clearImageFields(l);
}

}  // namespace

void Builder::appendTextLabel(uint32_t gen, uint32_t before, const gfx::Text& text,
                              const Primitives& in) {
  const int32_t w = RoundPixel(text.Bounds.Width), h = RoundPixel(text.Bounds.Height);
  // Leaving before nextLabel keeps labelImage_ in step with the labels: a skipped text adds to
  // neither.
  if (w < 1 || h < 1) return;
  const bool overhang =
      text.Style.Mono && text.RunCount > 0 && text.CellWidth > 0 && !text.HasQuad;
  auto& l = nextLabel();
  clearImageFields(l);  // the rest is assigned below, Value and Runs included
  gfx::Rect box = text.Bounds;
  // Monospaced text with runs gets a box one cell wider on each side. The width is taken between
  // rounded edges, so the right edge stays put whichever way the left one rounds. With X 100,
  // width 80 and cells of 8, the box starts at 92 and is 80 + 100 + 8 - 92 = 96 wide.
  if (overhang) {
    const float x = text.Bounds.X - text.CellWidth;
    l.X = static_cast<float>(RoundPosition(x));
    l.Width = static_cast<float>(wide(w) + wide(RoundPosition(text.Bounds.X)) +
                                 wide(RoundPixel(text.CellWidth)) - wide(RoundPosition(x)));
    // The part lost by rounding the box is kept as the origin, so the text itself is not moved to
    // a whole pixel.
    l.OriginX = RoundingRemainder(x);
    box = {x, text.Bounds.Y, text.Bounds.Width + 2 * text.CellWidth, text.Bounds.Height};
  } else {
    l.X = static_cast<float>(RoundPosition(text.Bounds.X));
    l.Width = static_cast<float>(w);
    l.OriginX = RoundingRemainder(text.Bounds.X);
  }
  l.Y = static_cast<float>(RoundPosition(text.Bounds.Y));
  l.Height = static_cast<float>(h);
  l.OriginY = RoundingRemainder(text.Bounds.Y);
  l.Identity = text.Identity;
  l.FontSize = text.Style.Size;
  l.Weight = text.Style.Weight;
  l.Italic = text.Style.Italic;
  l.Color = widen(text.Style.Color);
  l.Mono = text.Style.Mono;
  l.MonoFace = text.Style.MonoFace;
  l.CellWidth = text.CellWidth;
  l.Baseline = text.Baseline;
  l.Layer = PlatformLayer(text.Layer);
  l.ShapesBefore = before;
  // Monospaced text and text with runs carry 0, so their labels stay equal when only the font
  // generation changes.
  l.FontGeneration = (!text.Style.Mono && text.RunCount == 0) ? gen : 0;
  std::span<const gfx::TextRun> runs = text.RunCount != 0 ? in.RunsOf(text)
                                                          : std::span<const gfx::TextRun>{};
  std::string_view value = text.Value;
  if (text.RunCount > 0) {
    // May shorten or change both text and runs, so the two are always taken over together.
    const auto out = replaceCellGlyphs(value, runs);
    value = out.value;
    runs = out.runs;
  }
  support::AssignText(l.Value, value);
  if (overhang) {
    l.Runs.clear();
    for (const auto& r : runs) {
      auto& shifted = overhangRuns_.Next();
      shifted = r;
      // The box now starts one cell earlier, so column 0 becomes column 1 and the text stays where
      // it was.
      shifted.Column = r.Column + 1;
      l.Runs.push_back(shifted);
    }
  } else if (runs.empty()) {
    l.Runs.clear();  // most labels: no call into the vector's assign
  } else {
    l.Runs.assign(runs.begin(), runs.end());
  }
  if (text.HasClip) {
    // The clip is tested against the box the label really has, with the extra cells included. If
    // it does not cut, the label stays unclipped as clearImageFields left it.
    if (textClipCuts(box, text)) {
      l.Clip = text.ClipOf;
      l.Clipped = true;
    }
  }
  if (text.HasQuad) {
    l.HasQuad = true;
    l.Quad = text.Quad;
    for (int k = 0; k < 4; ++k) l.Tint[k] = widen(text.Tint[k]);
  }
  // -1 marks a label without an image, which bitmapUpload takes as nothing to compare with.
  labelImage_.push_back(-1);
}

namespace {
// Whole source pixels, saturated (NaN gives 0).
int64_t sourcePixel(double v) {
  if (!(v == v)) return 0;
  // Converting a double outside the range of int64_t is undefined, so it is limited first. The
  // limit also leaves ample room below the largest int64_t.
  if (v >= 9.0e15) return int64_t{9'000'000'000'000'000};
  if (v <= -9.0e15) return -int64_t{9'000'000'000'000'000};
  return static_cast<int64_t>(v);
}
}  // namespace

void Builder::appendImageLabel(int32_t index, uint32_t before) {
  const gfx::Image& image = clippedImages_[static_cast<size_t>(index)];
  if (image.Texture) {
    appendTextureLabel(index, before, image);
    return;
  }
  const auto& bm = image.Bitmap;
  const double sx = image.Source.X, sy = image.Source.Y;
  // The crop grows outwards to whole pixels and is then held within the bitmap. A source X of 1.5
  // with width 2 covers pixels 1 up to, but not including, ceil(3.5) = 4.
  const int64_t x0 = std::max<int64_t>(0, sourcePixel(std::trunc(sx)));
  const int64_t y0 = std::max<int64_t>(0, sourcePixel(std::trunc(sy)));
  const int64_t x1 = std::min<int64_t>(bm.Width, sourcePixel(std::ceil(sx + image.Source.Width)));
  const int64_t y1 = std::min<int64_t>(bm.Height, sourcePixel(std::ceil(sy + image.Source.Height)));
  if (x1 <= x0 || y1 <= y0) return;
  const int64_t offset = int64_t{bm.Stride} * y0 + 4 * x0;
  // At 4 bytes a pixel, the last row counts only up to its last visible pixel, so a buffer without
  // padding after that row is accepted. With stride 40, x from 1 to 4 and y from 2 to 5, the
  // offset is 84 and the length 2 * 40 + 12 = 92, so the bitmap needs at least 176 bytes.
  const int64_t length = (y1 - y0 - 1) * int64_t{bm.Stride} + 4 * (x1 - x0);
  if (offset < 0 || length < 1 || static_cast<int64_t>(pixelBytes(bm)) < offset + length) return;
  const int32_t w = RoundPixel(image.Bounds.Width), h = RoundPixel(image.Bounds.Height);
  if (w < 1 || h < 1) return;
  // Must be asked before nextLabel, which advances building_len_: bitmapUpload takes that value as
  // the position of the label about to be made.
  const bool upload = bitmapUpload(image);
  auto& l = nextLabel();
  clearText(l);
  // A device-pixel image keeps its exact bounds; the rounded size above only decides whether it is
  // shown at all.
  if (image.DevicePixels) {
    l.X = image.Bounds.X, l.Y = image.Bounds.Y;
    l.Width = image.Bounds.Width, l.Height = image.Bounds.Height;
  } else {
    l.X = static_cast<float>(RoundPosition(image.Bounds.X));
    l.Y = static_cast<float>(RoundPosition(image.Bounds.Y));
    l.Width = static_cast<float>(w), l.Height = static_cast<float>(h);
  }
  l.Layer = image.Backdrop ? 0 : PlatformLayer(image.Layer);
  l.ShapesBefore = before;
  l.Bitmap = {bm.Pix, static_cast<size_t>(offset), static_cast<size_t>(length)};
  l.BitmapWidth = x1 - x0;
  l.BitmapHeight = y1 - y0;
  l.BitmapStride = bm.Stride;
  l.BitmapID = bm.ID;
  l.BitmapVersion = bm.Version;
  l.ImageRadius = image.Radius;
  l.ImageFade = image.Fade;
  l.BitmapUpload = upload;
  labelImage_.push_back(index);
}

void Builder::appendTextureLabel(int32_t index, uint32_t before, const gfx::Image& image) {
  const int32_t w = RoundPixel(image.Bounds.Width), h = RoundPixel(image.Bounds.Height);
  if (w < 1 || h < 1) return;
  auto& l = nextLabel();
  // Leaves the bitmap fields empty and BitmapUpload false, as the label refers to the texture by
  // handle, ID and version.
  clearText(l);
  l.X = static_cast<float>(RoundPosition(image.Bounds.X));
  l.Y = static_cast<float>(RoundPosition(image.Bounds.Y));
  l.Width = static_cast<float>(w), l.Height = static_cast<float>(h);
  l.Layer = PlatformLayer(image.Layer);
  l.ShapesBefore = before;
  const auto& tex = *image.Texture;
  l.TextureHandle = tex.Handle;
  l.TextureID = tex.ID;
  l.TextureWidth = tex.Width;
  l.TextureHeight = tex.Height;
  l.TextureVersion = tex.Version;
  l.ImageRadius = image.Radius;
  l.ImageFade = image.Fade;
  if (image.HasClip) {
    l.Clip = image.ClipOf;
    l.Clipped = true;
  }
  labelImage_.push_back(index);
}

// Compares the image with the one the label at the same position showed in the last saved build.
// An unchanged image that moves from label 2 to label 3 is therefore uploaded again, unless label
// 3 showed that same bitmap before.
bool Builder::bitmapUpload(const gfx::Image& image) const {
  if (image.Bitmap.ID == 0) return true;
  const size_t pos = building_len_;
  if (pos >= lastLabelImage_.size()) return true;
  const int32_t a = lastLabelImage_[pos];
  if (a < 0 || static_cast<size_t>(a) >= lastImages_.size()) return true;
  return !SameImageBitmap(image, lastImages_[static_cast<size_t>(a)]);
}

void Builder::MarkInitialBitmapUploads() {
  auto& v = writableLabels();
  // When the current list is held elsewhere, its labels are copied to a free list that then
  // becomes current, so the holder's flags do not change. labels_ must already point to a list.
  if (&v != labels_.get()) {
    v.assign(labels_->begin(), labels_->end());
    for (auto& s : label_store_) {
      if (&*s == &v) labels_ = s;
    }
  }
  // Sets the flag for every label with pixels, whatever the last build decided, and clears it for
  // texts and textures.
  for (auto& l : v) l.BitmapUpload = !l.Bitmap.empty();
}

}  // namespace nodra::framebuild
