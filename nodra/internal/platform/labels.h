// Portable rules of the label store: where a label lands in device pixels,
// which texture sizes a label may have, which columns of a wide label its
// texture holds, when a label's content changed, and which texture slot each
// label of a frame takes. The Windows renderer keeps the textures; the rules
// live here so that they are tested natively.
//
// Units: positions and sizes of a label are logical pixels; a scale is device
// pixels per logical pixel; results are device pixels.
//
// Threading: the functions are pure and run on any thread; LabelSlots below
// belongs to one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "nodra/internal/platform/platform.h"

namespace nodra::platform {

// The largest label texture: at most 16384 pixels along each side and
// 16777216 pixels in all.
inline constexpr int64_t kLabelTextureMaxSide = 16384;
inline constexpr int64_t kLabelTextureMaxPixels = 16777216;

// floor(x × scale + 0.5) in 64-bit floating point. Not-a-number gives 0 and
// results beyond the 64-bit range saturate.
int64_t DevicePosition(double x, float scale);

// DevicePosition(x + w) − DevicePosition(x), the sum taken in 64-bit floating
// point: the device width of a span, so that neighbouring spans tile without
// gaps.
int64_t DeviceExtent(double x, double w, float scale);

// Both sides above 0 and at most kLabelTextureMaxSide, and the product at most
// kLabelTextureMaxPixels.
bool LabelTextureFits(int64_t width, int64_t height);


// The columns of a label that its texture holds: pixel columns skip ..
// skip + width of the label's own pixels.
struct LabelWindow {
  int64_t Skip = 0, Width = 0;
  bool Ok = false;  // false: the label is not drawn
  bool operator==(const LabelWindow&) const = default;
};

// The widest texture of `height` rows: min(kLabelTextureMaxPixels / height,
// kLabelTextureMaxSide), 0 for a height outside 1 .. kLabelTextureMaxSide.
int64_t LabelTextureWidth(int64_t height);

// The label columns u .. v (v exclusive) on screen: inside the viewport
// (when its width is above 0) and the label's clip. u >= v when none.
struct VisibleColumns {
  int64_t U = 0, V = 0;
};
VisibleColumns LabelVisibleColumns(int64_t width, int64_t viewport, float scale,
                                   const TextLabel& label);

// The window of a wide label with visible columns u .. v and textures of at
// most `widest` columns: the current window while it still covers u .. v,
// else a new one centred on them with up to their own width of margin.
LabelWindow WideLabelWindow(int64_t skip, int64_t current, int64_t u, int64_t v, int64_t widest,
                            int64_t width);

// The window of a label too large for one texture. Handled false when the
// label fits after all (then Ok tells whether it has any width).
struct WideWindow {
  LabelWindow Window;
  bool Handled = false;
};
WideWindow WideTextLabelWindow(int64_t width, int64_t height, int64_t viewport, int64_t skip,
                               int64_t current, float scale, const TextLabel& label);

// The width a monospace grid label's ink can reach: the last used column
// rounded up to 16 cells, plus one. None when the label has no runs or its
// cell width or the scale is 0 or less.
std::optional<int64_t> gridInkWidth(const TextLabel& label, float scale);

// Where the label's pixels start on the device: its X, Y for a bitmap, its
// origin plus X, Y for text.
struct DevicePoint {
  int64_t X = 0, Y = 0;
};
DevicePoint labelPixelOrigin(const TextLabel& label, float scale);

// The columns of a clipped plain label: from the clip's left edge on when the
// label starts left of it.
LabelWindow clippedLabelWindow(int64_t width, float scale, const TextLabel& label);

// Which columns of `label` the texture holds, for a viewport `viewport`
// device pixels wide. skip and current describe the texture made at this
// scale (0 and 0 when there is none).
LabelWindow labelWindow(const TextLabel& label, int64_t viewport, float scale, int64_t skip,
                        int64_t current);

// Whether a label's pixels differ from the old one's: anything but position,
// width, layer, identity and clip. Bitmaps compare by storage, not bytes.
// Inline (below): the renderer compares every label of every frame.
bool sameRuns(const TextLabel& a, const TextLabel& b);
bool sameBitmapStorage(const LabelPixels& a, const LabelPixels& b);
bool labelContentChanged(const TextLabel& old, const TextLabel& now);
// Whether two texts hold the same bytes, compared without the C runtime's
// memcmp (byte by byte under Wine).
bool sameText(std::string_view a, std::string_view b);

// True at the first code point of `text` (UTF-8) that draws as a colour
// glyph: emoji blocks, regional indicators, the variation selector U+FE0F,
// the zero-width joiner, and the symbols of U+2300-U+27BF and U+2B00-U+2BFF
// whose default presentation is emoji. Such text never gets subpixel pixels.
bool ColorGlyphs(std::string_view text);
// Whether a symbol of those blocks shows as emoji by default.
bool emojiPresentation(char32_t r);

// Matching the labels of a frame to the texture slots of the previous one,
// so that unchanged labels keep their textures. The Windows renderer owns the
// textures; this class decides which slot each label takes.
//
// A label with an identity takes the slot its identity had in the last frame;
// one without takes the slot of the label at the same position in the last
// frame when that label had no identity either; any other label takes the
// most recently freed slot or a new one. Slots are numbered from 0, keep their
// number while they exist and are never removed.
//
// Once warm nothing here allocates: every list and both identity tables keep
// their storage from frame to frame.
//
// LabelSlots runs on one thread (the window's user-interface thread).
class LabelSlots {
 public:
  // Takes a slot for each label of a frame: calls update(slot, label) for
  // each label with the slot it takes, in frame order, then close(slot) for
  // every slot no label took. The callbacks are template arguments so that
  // the renderer's update, run for every label of every frame, is inlined.
  template <class Update, class Close>
  void Store(std::span<const TextLabel> labels, Update&& update, Close&& close);

  // The slot of each label of the current frame, in frame order.
  std::span<const int> Frame() const { return frame_; }
  // The slots of the current frame in drawing order: by Layer, frame order
  // within a layer.
  std::span<const int> Order() const { return order_; }
  // The slots left empty by the last Store, ascending.
  std::span<const int> Free() const { return free_; }
  int Size() const { return static_cast<int>(identity_.size()); }

 private:
  // An open-addressing table TextIdentity -> slot; cleared by raising its
  // stamp, so clearing costs nothing.
  class IdentityTable {
   public:
    int Find(gfx::TextIdentity id) const;
    // False when the identity is already present.
    bool Insert(gfx::TextIdentity id, int slot);
    void Clear();

   private:
    struct Entry {
      gfx::TextIdentity Key;
      int Slot = 0;
      uint32_t Stamp = 0;
    };
    void Grow();
    std::vector<Entry> entries_;
    size_t count_ = 0;
    uint32_t stamp_ = 1;
  };

  int Take(const TextLabel& label, size_t position);
  // The slot the label at `position` had in the last frame when it is free
  // and Take would give it (its identity unchanged), else -1: no table
  // lookup.
  int SamePlace(const TextLabel& label, size_t position) const;
  // The first `count` labels kept the slots of their positions: their slots
  // copied into next_frame_, next_ids_ and the owners built from them.
  void LeavePlaces(std::span<const TextLabel> labels, size_t count);
  // The end of Store once the free slots are closed: the tables of the new
  // frame in place (kept as they are when every label kept its place) and
  // its drawing order.
  void Finish(bool same_places, bool layers_kept);
  std::vector<gfx::TextIdentity> identity_;  // per slot, of its stored label
  std::vector<uint16_t> layer_;              // per slot
  // Bytes, not bits: set and cleared for every slot of every frame.
  std::vector<uint8_t> used_;
  std::vector<uint8_t> owner_;  // per slot: its identity's entry in ids_ names it
  std::vector<int> frame_, next_frame_, free_, order_;
  std::vector<uint64_t> sort_keys_;
  IdentityTable ids_, next_ids_;
};

// ---- Inline definitions

inline bool sameRuns(const TextLabel& a, const TextLabel& b) {
  return std::equal(a.Runs.begin(), a.Runs.end(), b.Runs.begin(), b.Runs.end(),
                    [](const gfx::TextRun& x, const gfx::TextRun& y) {
                      return x.Column == y.Column && x.Bytes == y.Bytes && x.Cells == y.Cells &&
                             x.Color == y.Color && x.Weight == y.Weight &&
                             x.Italic == y.Italic && x.Underline == y.Underline &&
                             x.Strike == y.Strike && x.Ligatures == y.Ligatures;
                    });
}

inline bool sameBitmapStorage(const LabelPixels& a, const LabelPixels& b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return a.Bytes().data() == b.Bytes().data();
}

inline bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  const size_t n = a.size();
  if (n < 8) {
    for (size_t i = 0; i < n; ++i) {
      if (p[i] != q[i]) return false;
    }
    return true;
  }
  // Eight bytes at a time, the last word overlapping its predecessor.
  uint64_t x = 0, y = 0;
  for (size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&x, p + i, 8);
    std::memcpy(&y, q + i, 8);
    if (x != y) return false;
  }
  std::memcpy(&x, p + n - 8, 8);
  std::memcpy(&y, q + n - 8, 8);
  return x == y;
}

inline bool labelContentChanged(const TextLabel& old, const TextLabel& now) {
  // Most labels of a frame are unchanged, so every field gets compared. The
  // numbers are compared a vector at a time (floating-point lanes with IEEE
  // equality, so a not-a-number never equals itself; integers by their bits)
  // and the text and the runs come last.
  using f32x4 = float __attribute__((vector_size(16)));
  using f64x2 = double __attribute__((vector_size(16)));
  using u64x2 = uint64_t __attribute__((vector_size(16)));
  // Height counts only between two text labels: otherwise both lanes hold 0.
  const bool text = old.Bitmap.empty() && now.Bitmap.empty();
  const f32x4 f0 = {old.FontSize, old.Weight, old.CellWidth, old.Baseline};
  const f32x4 f1 = {now.FontSize, now.Weight, now.CellWidth, now.Baseline};
  const f64x2 c0 = {old.Color.Red, old.Color.Green}, c1 = {now.Color.Red, now.Color.Green};
  const f64x2 c2 = {old.Color.Blue, old.Color.Alpha}, c3 = {now.Color.Blue, now.Color.Alpha};
  const f64x2 h0 = {text ? double(old.Height) : 0.0, 0.0}, h1 = {text ? double(now.Height) : 0.0, 0.0};
  const u64x2 equal = reinterpret_cast<u64x2>(f0 == f1) & reinterpret_cast<u64x2>(c0 == c1) &
                      reinterpret_cast<u64x2>(c2 == c3) & reinterpret_cast<u64x2>(h0 == h1);
  const u64x2 t0 = {old.TextureHandle, old.TextureID}, t1 = {now.TextureHandle, now.TextureID};
  const u64x2 t2 = {uint64_t(old.TextureWidth), uint64_t(old.TextureHeight)};
  const u64x2 t3 = {uint64_t(now.TextureWidth), uint64_t(now.TextureHeight)};
  const u64x2 b0 = {uint64_t(old.BitmapWidth), uint64_t(old.BitmapHeight)};
  const u64x2 b1 = {uint64_t(now.BitmapWidth), uint64_t(now.BitmapHeight)};
  const u64x2 b2 = {uint64_t(old.BitmapStride), old.BitmapID};
  const u64x2 b3 = {uint64_t(now.BitmapStride), now.BitmapID};
  // The small fields, packed into one word per label.
  const auto small = [](const TextLabel& l) {
    return uint64_t{l.TextureVersion} ^ (uint64_t{l.FontGeneration} << 32);
  };
  const auto flags = [](const TextLabel& l) {
    return uint64_t{l.BitmapVersion} | (uint64_t{static_cast<uint16_t>(l.MonoFace)} << 32) |
           (uint64_t{l.Italic} << 48) | (uint64_t{l.Mono} << 56);
  };
  const u64x2 s0 = {small(old), flags(old)}, s1 = {small(now), flags(now)};
  const u64x2 differ = (t0 ^ t1) | (t2 ^ t3) | (b0 ^ b1) | (b2 ^ b3) | (s0 ^ s1);
  const u64x2 bad = ~equal | differ;
  if ((bad[0] | bad[1]) != 0) return true;
  return !sameBitmapStorage(old.Bitmap, now.Bitmap) || !sameText(old.Value, now.Value) ||
         !sameRuns(old, now);
}

template <class Update, class Close>
void LabelSlots::Store(std::span<const TextLabel> labels, Update&& update, Close&& close) {
  used_.assign(identity_.size(), 0);
  next_frame_.clear();
  // While every label takes the slot its position had, with the same
  // identity, the frame's slots and the identity table of the last frame
  // still hold; they are built anew (from the labels so far) only once a
  // label does not.
  bool same_places = true;
  bool layers_kept = true;
  for (size_t i = 0; i < labels.size(); ++i) {
    const TextLabel& label = labels[i];
    int slot = -1;
    if (same_places) {
      slot = SamePlace(label, i);
      if (slot < 0) {
        same_places = false;
        LeavePlaces(labels, i);
      }
    }
    if (slot < 0) slot = Take(label, i);
    const size_t s = static_cast<size_t>(slot);
    update(slot, label);
    used_[s] = 1;
    layers_kept &= layer_[s] == label.Layer;
    layer_[s] = label.Layer;
    if (same_places) continue;
    identity_[s] = label.Identity;
    next_frame_.push_back(slot);
    // The first label of an identity keeps it; a second one gets its own slot.
    owner_[s] = !label.Identity.IsZero() && next_ids_.Insert(label.Identity, slot);
  }
  // A shorter list in the same places: its table lacks the dropped labels.
  if (same_places && labels.size() != frame_.size()) {
    same_places = false;
    LeavePlaces(labels, labels.size());
  }
  free_.clear();
  // Every label took a slot of its own: when they took them all, none is
  // left to close.
  const size_t slots = labels.size() < identity_.size() ? identity_.size() : 0;
  for (size_t s = 0; s < slots; ++s) {
    if (used_[s]) continue;
    close(static_cast<int>(s));
    identity_[s] = {};
    layer_[s] = 0;
    owner_[s] = 0;
    free_.push_back(static_cast<int>(s));
  }
  Finish(same_places, layers_kept);
}

inline int LabelSlots::SamePlace(const TextLabel& label, size_t position) const {
  if (position >= frame_.size()) return -1;
  const int slot = frame_[position];
  const size_t s = static_cast<size_t>(slot);
  if (used_[s] || identity_[s] != label.Identity) return -1;
  // An identified label takes the slot its identity's table entry names: the
  // slot of the first label of that identity, which is the one that owns it.
  if (!label.Identity.IsZero() && !owner_[s]) return -1;
  return slot;
}

}  // namespace nodra::platform
