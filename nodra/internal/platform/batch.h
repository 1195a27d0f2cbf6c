// Portable half of the label batcher: how labels are packed into a batch
// bitmap (rows of at most kBatchWidth columns, at most kBatchHeight rows),
// and in which form and colours a label is drawn into it.
//
// Threading: pure functions and a value type; any thread.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "nodra/internal/platform/labels.h"
#include "nodra/internal/platform/platform.h"

namespace nodra::platform {

inline constexpr int kBatchWidth = 2048;
inline constexpr int kBatchHeight = 1024;

// Shelf packing of label rectangles into one batch bitmap.
struct batchPack {
  int x = 0;          // next free column in the current row
  int y = 0;          // top of the current row
  int rowHeight = 0;  // tallest item in the row
  int width = 0, height = 0;  // extent used so far

  // Whether an item of width × height would end below kBatchHeight.
  bool full(int w, int h) const;
  // Places the item (starting a new row when it does not fit the current
  // one) and returns its top-left corner.
  std::pair<int, int> place(int w, int h);
  void reset() { *this = {}; }
};

// How a label is drawn into a batch. Subpixel text (lcd) is used when it is
// allowed and the text has no colour glyphs. With it the opaque bitmap
// holds white on black (every colour channel above 0.5: drawLight) or black
// on white (none above); a label bright in some channels and dark in others
// is not batched (added false). Without subpixel text the label is drawn in
// its own colour on transparent (translucent).
struct batchForm {
  bool added = false;
  bool lcd = false;
  bool drawLight = false, translucent = false;
  std::array<float, 4> background{}, foreground{};  // R, G, B, A
  bool operator==(const batchForm&) const = default;
};
batchForm batchColors(bool lcd_allowed, std::string_view text, const Color& color);

}  // namespace nodra::platform
