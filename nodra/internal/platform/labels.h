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

#include <cstdint>
#include <functional>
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
bool sameRuns(const TextLabel& a, const TextLabel& b);
bool sameBitmapStorage(const LabelPixels& a, const LabelPixels& b);
bool labelContentChanged(const TextLabel& old, const TextLabel& now);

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
  // update(slot, label) is called for each label of a frame with the slot it
  // takes; close(slot) for every slot no label took.
  LabelSlots(std::function<void(int, const TextLabel&)> update, std::function<void(int)> close);

  void Store(std::span<const TextLabel> labels);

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

  std::function<void(int, const TextLabel&)> update_;
  std::function<void(int)> close_;
  std::vector<gfx::TextIdentity> identity_;  // per slot, of its stored label
  std::vector<uint16_t> layer_;              // per slot
  std::vector<bool> used_;
  std::vector<int> frame_, next_frame_, free_, order_;
  std::vector<uint64_t> sort_keys_;
  IdentityTable ids_, next_ids_;
};

}  // namespace nodra::platform
