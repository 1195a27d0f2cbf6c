// Presence: enter and exit transitions of a widget.
//
// A painter brackets a widget with Canvas::BeginPresence and EndPresence. While
// the widget is drawn its progress runs from 0 (absent) to 1 (present) and
// its content is faded, scaled and slid accordingly; the canvas keeps a copy
// of what it recorded last (a snapshot). When a frame ends without the
// widget, the progress runs back to 0 and the snapshot is replayed above all
// content, transformed with the exit, until the exit has settled. Replayed
// content records no hit regions.
//
// Ownership: snapshots hold the bitmaps and textures of widgets that are gone
// through the images' shared pixel buffers, never borrowed views.
//
// Threading: user-interface thread only.
#pragma once

#include <vector>

#include "nodra/gfx/geometry.h"
#include "nodra/gfx/motion.h"
#include "nodra/gfx/primitives.h"
#include "nodra/gfx/transform.h"

namespace nodra::gfx {

class Canvas;

struct Presence {
  gfx::Motion Motion;  // Duration and Easing only; always a tween
  bool Fade = false;   // opacity follows the progress
  float Scale = 0;     // scale at progress 0; <= 0 and 1 mean none
  Point SlideIn;       // offset at progress 0 when entering
  Point SlideOut;      // offset at progress 0 when leaving

  // Whether the presence changes anything.
  bool moves() const {
    return Fade || (Scale > 0 && Scale != 1) || SlideIn != Point{} || SlideOut != Point{};
  }
  presenceTransform transform(float v, bool leaving, Point pivot) const;
  // Applies the transform at progress v to everything since the marker.
  void apply(Canvas& canvas, float v, bool leaving, Point pivot, const presenceOpen& marker) const;
};

// What a widget recorded last, with orders relative to its marker (1 for the
// first item) and text runs relative to the marker's run position.
struct presenceSnapshot {
  std::vector<gfx::Rectangle> rectangles;
  std::vector<gfx::Shadow> shadows;
  std::vector<gfx::Triangle> triangles;
  std::vector<gfx::Image> images;
  std::vector<gfx::Text> texts;
  std::vector<gfx::TextRun> runs;

  void capture(const Canvas& canvas, const presenceOpen& marker);
  // Appends the content to the canvas at its current order and applies the
  // leaving transform at v.
  void replay(Canvas& canvas, const Presence& presence, float v, Point pivot) const;
};

// One presence of the canvas (Canvas::presences_): entries stay where they
// were made, so that one taken again keeps its snapshot's storage.
struct presenceEntry : MotionSlot {
  gfx::Presence presence;
  Point pivot;
  presenceSnapshot snapshot;
  bool captured = false;
};

}  // namespace nodra::gfx
