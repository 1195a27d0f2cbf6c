/*
 * Turns label geometry into device pixels, chooses the columns of a label that its texture holds,
 * detects text with colour glyphs, and matches the labels of a frame to texture slots. labelWindow
 * leads the column rules: it measures the label, then passes it to the wide or the clipped rule or
 * keeps the full width. The slot half serves LabelSlots::Store, which calls Take and LeavePlaces
 * while it walks the labels and Finish once the free list is rebuilt. Until Finish, frame_ and
 * ids_ describe the previous frame and next_frame_ and next_ids_ the one being built, so lookups
 * must read the former and additions go to the latter.
 */
#include "nodra/internal/platform/labels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "support/unicode/decode.h"

namespace nodra::platform {

namespace {

// A whole number held in a double as int64_t: NaN gives 0, values beyond the
// 64-bit range saturate.
int64_t Saturate(double v) {
  // Converting a not-a-number or an out-of-range double to an integer is undefined in C++, so
  // these checks must come before the cast.
  if (std::isnan(v)) return 0;
  // 2^63 is exactly representable; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (v >= kLimit) return std::numeric_limits<int64_t>::max();
  // -2^63 itself fits in int64_t, hence the strict comparison here against >= at the upper end.
  if (v < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// The parameter is a float, so the argument is rounded to single precision before the ceiling is
// taken.
int64_t CeilDevice(float v) { return Saturate(std::ceil(static_cast<double>(v))); }
int64_t FloorDevice(double v) { return Saturate(std::floor(v)); }

bool HasBitmap(const TextLabel& l) { return !l.Bitmap.empty(); }

}  // namespace

// Halves go up on both sides of zero: at scale 2, 1.25 gives 3 and -1.25 gives -2, where
// std::round would give -3.
int64_t DevicePosition(double x, float scale) {
  return FloorDevice(x * static_cast<double>(scale) + 0.5);
}

// Spans of equal width may differ by a pixel. At scale 1, x 0.4 with w 1.2 covers pixels 0 to 2,
// and the next span from 1.6 covers 2 to 3, so the two widths 2 and 1 meet without a gap.
int64_t DeviceExtent(double x, double w, float scale) {
  const int64_t end = DevicePosition(x + w, scale);
  const int64_t start = DevicePosition(x, scale);
  int64_t out = 0;
  // Both ends may be saturated, so their difference can leave the 64-bit range; the order of the
  // ends then picks the limit.
  if (__builtin_sub_overflow(end, start, &out)) {
    return end > start ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return out;
}

bool LabelTextureFits(int64_t width, int64_t height) {
  // The side checks come first and keep the product at or below 2^28, so the multiplication cannot
  // overflow. 16384 by 1024 is exactly at the pixel limit and fits.
  return width > 0 && height > 0 && width <= kLabelTextureMaxSide &&
         height <= kLabelTextureMaxSide && width * height <= kLabelTextureMaxPixels;
}


int64_t LabelTextureWidth(int64_t height) {
  // Also keeps a zero height away from the division. Up to 1024 rows the side limit decides; 2048
  // rows allow 8192 columns.
  if (height < 1 || height > kLabelTextureMaxSide) return 0;
  return std::min(kLabelTextureMaxPixels / height, kLabelTextureMaxSide);
}

// Works in screen pixels and subtracts the label's left edge x0 at the end. With x0 -100, width
// 500, a viewport of 300 and no clip, screen pixels 0 to 300 become columns 100 to 400. The width
// must not be negative, since std::clamp needs ordered bounds.
VisibleColumns LabelVisibleColumns(int64_t width, int64_t viewport, float scale,
                                   const TextLabel& label) {
  const int64_t x0 = FloorDevice(0.5 + static_cast<double>(scale) *
                                           (static_cast<double>(label.X) + label.OriginX));
  int64_t right = viewport > 0 ? std::min(viewport, x0 + width) : x0 + width;
  int64_t left = 0;
  if (label.Clipped) {
    // The clip is rounded outwards, left down and right up, so a partly covered pixel column still
    // counts as visible.
    left = std::max<int64_t>(0, FloorDevice(static_cast<double>(label.Clip.X) * scale));
    right = std::min(right, CeilDevice((label.Clip.X + label.Clip.Width) * scale));
  }
  return {std::clamp<int64_t>(left - x0, 0, width), std::clamp<int64_t>(right - x0, 0, width)};
}

LabelWindow WideLabelWindow(int64_t skip, int64_t current, int64_t u, int64_t v, int64_t widest,
                            int64_t width) {
  // Keeping a window that still covers u to v means that small scroll steps need no new one. It
  // must also fit today's widest and width, which may have changed since it was made.
  if (current > 0 && current <= widest && skip <= u && skip + current >= v &&
      skip + current <= width) {
    return {skip, current, true};
  }
  const int64_t visible = v - u;
  if (visible >= widest) return {u, widest, true};
  // With u 5000, v 7000, widest 16384 and width 20000, the margin is min(7192, 2000), so the
  // window is 6000 columns from 3000.
  const int64_t margin = std::min((widest - visible) / 2, visible);
  const int64_t w = visible + 2 * margin;
  int64_t start = std::max<int64_t>(u - margin, 0);
  // At either end of the label the window is shifted, not shortened: for u 17000 and v 19000 in
  // the same label, 15000 + 6000 passes 20000 and the start moves back to 14000.
  if (start + w > width) start = std::max<int64_t>(width - w, 0);
  return {start, w, true};
}

WideWindow WideTextLabelWindow(int64_t width, int64_t height, int64_t viewport, int64_t skip,
                               int64_t current, float scale, const TextLabel& label) {
  const int64_t widest = LabelTextureWidth(height);
  if (widest >= width) return {{0, 0, width > 0}, false};
  // No texture can have this height, so the label counts as handled with an empty window and is
  // not drawn.
  if (widest == 0) return {{}, true};
  const VisibleColumns cols = LabelVisibleColumns(width, viewport, scale, label);
  if (cols.U >= cols.V) return {{}, true};
  return {WideLabelWindow(skip, current, cols.U, cols.V, widest, width), true};
}

std::optional<int64_t> gridInkWidth(const TextLabel& label, float scale) {
  if (label.Runs.empty() || label.CellWidth <= 0 || scale <= 0) return std::nullopt;
  int64_t cells = 0;
  for (const gfx::TextRun& r : label.Runs) {
    // The furthest run end wins, so the runs need not be in column order.
    cells = std::max<int64_t>(cells, int64_t{r.Column} + r.Cells);
  }
  // 17 to 32 cells all give 33, so text growing within a step of 16 keeps its width. At cell width
  // 8 and scale 1.5 that is 396 pixels.
  const int64_t rounded = (cells + 15) / 16 * 16 + 1;
  return CeilDevice(static_cast<float>(rounded) * scale * label.CellWidth);
}

DevicePoint labelPixelOrigin(const TextLabel& label, float scale) {
  if (HasBitmap(label)) return {DevicePosition(label.X, scale), DevicePosition(label.Y, scale)};
  // Origin and position are added before the one rounding: 0.4 + 0.4 lands on pixel 1 at scale 1,
  // while rounding each alone would give 0.
  return {DevicePosition(label.OriginX + label.X, scale),
          DevicePosition(label.OriginY + label.Y, scale)};
}

// Only a label that starts left of the clip is cut. With x0 -50, width 500 and a clip from 0 to
// 200, the window is 200 columns from column 50; with x0 10 it stays the full 500.
LabelWindow clippedLabelWindow(int64_t width, float scale, const TextLabel& label) {
  const int64_t x0 = labelPixelOrigin(label, scale).X;
  const int64_t left = std::max<int64_t>(0, FloorDevice(static_cast<double>(label.Clip.X) * scale));
  const int64_t right = std::min(CeilDevice((label.Clip.X + label.Clip.Width) * scale), x0 + width);
  if (width <= 0 || right <= left) return {};
  if (x0 >= left) return {0, width, true};
  return {left - x0, right - left, true};
}

LabelWindow labelWindow(const TextLabel& label, int64_t viewport, float scale, int64_t skip,
                        int64_t current) {
  const bool bitmap = HasBitmap(label);
  // Transparent text is skipped only without runs, because each run carries a colour of its own.
  if (label.Color.Alpha <= 0 && !bitmap && label.Runs.empty()) return {};
  int64_t width = CeilDevice(label.Width * scale);
  if (label.Mono && !label.Runs.empty()) {
    if (const std::optional<int64_t> cap = gridInkWidth(label, scale)) width = std::min(width, *cap);
  }
  // Bitmaps leave before the texture limits and the clip are looked at, so they keep their full
  // width.
  if (bitmap) return {0, width, width > 0};
  const int64_t height = CeilDevice(label.Height * scale);
  if (!LabelTextureFits(width, height)) {
    const WideWindow wide =
        WideTextLabelWindow(width, height, viewport, skip, current, scale, label);
    if (wide.Handled) return wide.Window;
  }
  // Monospace labels and labels with runs keep their full width even when clipped; only plain text
  // is cut to its clip.
  if (!label.Clipped || label.Mono || !label.Runs.empty()) return {0, width, width > 0};
  return clippedLabelWindow(width, scale, label);
}

bool emojiPresentation(char32_t r) {
  struct Range {
    char32_t lo, hi;
  };
  // Both ends of a range are included. ColorGlyphs asks only about code points in its four symbol
  // blocks, so a range added outside them would have no effect there.
  static constexpr Range kEmoji[] = {
      {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE},
      {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
      {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4},
      {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA}, {0x26FD, 0x26FD},
      {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E},
      {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
      {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
  };
  for (const Range& range : kEmoji) {
    if (r >= range.lo && r <= range.hi) return true;
  }
  return false;
}

bool ColorGlyphs(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const support::unicode::RuneAt at = support::unicode::DecodeAt(text, i);
    // The loop advances by at.len alone, so it relies on DecodeAt reporting at least one byte,
    // also for malformed input.
    i += static_cast<size_t>(at.len);
    // A negative rune has to be skipped before the cast, which would turn it into a huge code
    // point.
    if (at.rune < 0) continue;
    const char32_t r = static_cast<char32_t>(at.rune);
    if ((r >= 0x1F000 && r <= 0x1FAFF) || r == 0xFE0F || r == 0x200D) return true;
    const bool symbols = (r >= 0x2600 && r <= 0x27BF) || (r >= 0x2300 && r <= 0x23FF) ||
                         (r >= 0x25A0 && r <= 0x25FF) || (r >= 0x2B00 && r <= 0x2BFF);
    if (symbols && emojiPresentation(r)) return true;
  }
  return false;
}

namespace {

// The tables keep only the low bits of the hash, so the shifts fold the high bits, where the
// multiplications spread their effect, back down.
size_t HashIdentity(gfx::TextIdentity id) {
  uint64_t h = (uint64_t{id.Owner} * 0x9E3779B97F4A7C15ull) ^ id.Item;
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<size_t>(h ^ (h >> 29));
}

}  // namespace

// Probes linearly from the hashed place; an entry with an older stamp counts as empty and ends the
// search. Insert keeps at least half of the entries empty, so the loop terminates. The mask
// requires a power-of-two size, which Grow maintains by starting at 16 and doubling.
int LabelSlots::IdentityTable::Find(gfx::TextIdentity id) const {
  if (entries_.empty()) return -1;
  const size_t mask = entries_.size() - 1;
  for (size_t i = HashIdentity(id) & mask;; i = (i + 1) & mask) {
    const Entry& e = entries_[i];
    if (e.Stamp != stamp_) return -1;
    if (e.Key == id) return e.Slot;
  }
}

bool LabelSlots::IdentityTable::Insert(gfx::TextIdentity id, int slot) {
  // Growing before the probe keeps the table at most half full: 16 entries take 8 identities, and
  // the ninth insertion doubles the table first.
  if ((count_ + 1) * 2 > entries_.size()) Grow();
  const size_t mask = entries_.size() - 1;
  for (size_t i = HashIdentity(id) & mask;; i = (i + 1) & mask) {
    Entry& e = entries_[i];
    if (e.Stamp != stamp_) {
      e = {id, slot, stamp_};
      ++count_;
      return true;
    }
    // The slot stored first stays, which is how the first label of a repeated identity remains its
    // owner.
    if (e.Key == id) return false;
  }
}

void LabelSlots::IdentityTable::Clear() {
  count_ = 0;
  if (++stamp_ == 0) {  // the stamp wrapped: old entries would look current
    for (Entry& e : entries_) e.Stamp = 0;
    // Stamp 0 marks an entry that was never filled, so the current stamp must not be 0.
    stamp_ = 1;
  }
}

void LabelSlots::IdentityTable::Grow() {
  std::vector<Entry> old = std::move(entries_);
  entries_.assign(std::max<size_t>(16, old.size() * 2), Entry{});
  const uint32_t stamp = stamp_;
  count_ = 0;
  const size_t mask = entries_.size() - 1;
  // Places depend on the mask, so current entries are placed anew and stale ones dropped. The keys
  // are already distinct, so no comparison is needed.
  for (const Entry& e : old) {
    if (e.Stamp != stamp) continue;
    size_t i = HashIdentity(e.Key) & mask;
    while (entries_[i].Stamp == stamp) i = (i + 1) & mask;
    entries_[i] = e;
    ++count_;
  }
}

int LabelSlots::Take(const TextLabel& label, size_t position) {
  int slot = -1;
  if (!label.Identity.IsZero()) {
    slot = ids_.Find(label.Identity);
    // A repeated identity finds its slot already used in this frame and goes on to the free list
    // or a new slot instead of sharing the texture.
    if (slot >= 0 && (used_[static_cast<size_t>(slot)] ||
                      identity_[static_cast<size_t>(slot)] != label.Identity)) {
      slot = -1;
    }
  } else if (position < frame_.size()) {
    slot = frame_[position];
    if (used_[static_cast<size_t>(slot)] || !identity_[static_cast<size_t>(slot)].IsZero()) {
      slot = -1;
    }
  }
  if (slot >= 0) return slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
    return slot;
  }
  // The per-slot lists must grow together, since Store indexes them with the new slot right after
  // this returns.
  slot = static_cast<int>(identity_.size());
  identity_.emplace_back();
  layer_.push_back(0);
  used_.push_back(0);
  owner_.push_back(0);
  return slot;
}

// Store adds nothing to next_frame_ and next_ids_ while labels keep their places, so the skipped
// part is filled in here before it appends the rest. frame_ is copied, not moved, because Take
// still reads the old positions.
void LabelSlots::LeavePlaces(std::span<const TextLabel> labels, size_t count) {
  next_frame_.assign(frame_.begin(), frame_.begin() + static_cast<std::ptrdiff_t>(count));
  next_ids_.Clear();
  for (size_t i = 0; i < count; ++i) {
    if (labels[i].Identity.IsZero()) continue;
    const size_t s = static_cast<size_t>(next_frame_[i]);
    owner_[s] = next_ids_.Insert(labels[i].Identity, next_frame_[i]);
  }
}

void LabelSlots::Finish(bool same_places, bool layers_kept) {
  // The same slots in the same order on the same layers: the drawing order
  // stands as it is.
  if (same_places) {
    if (layers_kept && order_.size() == frame_.size()) return;
  } else {
    // Must be compared before the swap, after which frame_ already holds the new frame.
    const bool order_kept = layers_kept && next_frame_ == frame_ && order_.size() == frame_.size();
    std::swap(frame_, next_frame_);
    std::swap(ids_, next_ids_);
    next_ids_.Clear();
    if (order_kept) return;
  }

  // (layer, frame position) keys are distinct, so an unstable sort of them
  // is stable by layer and needs no scratch storage.
  sort_keys_.clear();
  for (size_t i = 0; i < frame_.size(); ++i) {
    // Layer 2 at position 5 becomes 0x200000005: the layer decides first, then the position, which
    // must fit in 32 bits.
    sort_keys_.push_back((uint64_t{layer_[static_cast<size_t>(frame_[i])]} << 32) | i);
  }
  std::sort(sort_keys_.begin(), sort_keys_.end());
  order_.clear();
  for (const uint64_t k : sort_keys_) order_.push_back(frame_[static_cast<size_t>(k & 0xFFFFFFFFu)]);
}

}  // namespace nodra::platform
