// Marks and spans: checkpoints of a canvas's list lengths within one pass.
//
// A Mark is a plain value taken by Canvas::Mark; it is good for rewinding only
// within the frame it was taken in. A Span (two marks of one frame) can be
// tested with Canvas::Kept during the frame right after it.
#pragma once

#include <cstdint>

#include "nodra/gfx/geometry.h"
#include "nodra/gfx/identity.h"

namespace nodra::gfx {

// The lengths of the canvas's record lists at marking, with the clip, layer
// and focus scope in force. The zero Mark (epoch 0) marks nothing.
struct Mark {
  uint32_t rectangles = 0;
  uint32_t triangles = 0;
  uint32_t shadows = 0;
  uint32_t images = 0;
  uint32_t texts = 0;
  uint32_t runs = 0;
  uint32_t hits = 0;
  uint32_t hitTexts = 0;
  uint32_t nativeViews = 0;
  uint32_t hoverHints = 0;
  uint32_t cursorImageAts = 0;
  uint32_t epoch = 0;  // the canvas's frame counter at marking
  Rect clip;
  bool clipped = false;
  uint16_t layer = 0;
  ID scope;  // top of the focus-scope stack; zero when empty
  bool operator==(const Mark&) const = default;
};

// What was recorded between two marks of one frame.
struct Span {
  gfx::Mark from;
  gfx::Mark to;
  bool Empty() const { return from.epoch == 0 || from == to; }
};

}  // namespace nodra::gfx
