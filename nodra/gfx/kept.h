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

// Where the painting of a frame stood (Canvas::Stamp): the marks of the
// lists and what else a subtree's painting is judged by when the next frame
// would take its records as they are (Canvas::RepeatPainted).
struct PaintStamp {
  gfx::Mark mark;
  uint32_t order = 0;   // the last paint-order number drawn
  uint32_t reads = 0;   // the elements whose state was read (StateOf), logged
  uint32_t rests = 0;   // the animated values read at rest (Animate), logged
  uint32_t icons = 0;   // the cached icons recorded by reference, logged
  uint32_t plainTriangles = 0;  // the triangles recorded otherwise, counted
  uint32_t taints = 0;  // reads and requests that rule a repeat out, counted
  uint32_t slots = 0;   // the generation of the lists' slots (raised by a rewind, ...)
  gfx::Scope hintOwner;
  uint8_t hintSide = 0;
  // The motion markers open (Canvas::markers_): their count, and in the
  // upper half the count of those that move content (a pose, a glide, a
  // presence on its way).
  uint32_t markers = 0;
  bool plainTexts = true;   // every text so far was a plain label
  // Set by StampAfter only: the painting since its `from` may be repeated
  // as far as what it did itself goes (no taint, no triangles but cached
  // icons', balanced stacks, no motion marker, no rewind or hand-over in
  // between).
  bool closes = false;
};

}  // namespace nodra::gfx
