// Transforming recorded content: the open markers of poses and presence
// transitions, the affine transform that moves, scales, turns and fades
// everything recorded since a marker, the rings that replace bordered
// rectangles when content fades, and the hit motions through which the
// window runtime learns where a hit region was moved.
//
// Units: logical pixels; angles in radians. Points map as
// (p − pivot)·scale, turned by (sin, cos), then + pivot + offset.
//
// Threading: user-interface thread only; markers live from their begin to
// their end operation within one frame, hit motions for one frame, the ring
// cache as long as its canvas.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "nodra/gfx/geometry.h"
#include "nodra/gfx/motion.h"
#include "nodra/gfx/pose.h"
#include "nodra/gfx/primitives.h"

namespace nodra::gfx {

class Canvas;

// The pose part of an open marker.
struct poseTarget {
  gfx::Pose pose;
  Point pivot;
  gfx::Motion motion;
  int entry = 0;  // index + 1 of the pose entry; 0 for none
};

// One open marker: the list lengths and order counter when it was opened.
struct presenceOpen {
  int entry = -1;  // the presence entry; -1 for none
  // A presence that changes nothing at its end: no motion, or one resting
  // fully present this frame. What is painted inside it may be repeated.
  bool still = false;
  uint32_t rectangles = 0, triangles = 0, images = 0, texts = 0, runs = 0, shadows = 0,
           hits = 0, hoverHints = 0;
  uint32_t order = 0;
  poseTarget pose;
};

// How a hit region moved: p·scale + offset.
struct hitMotion {
  float scale = 1;
  Point offset;

  bool identity() const { return scale == 1 && offset == Point{}; }
};

struct hitMotionEntry {
  int64_t index = 0;  // into the canvas's hit list
  gfx::hitMotion motion;
};

struct presenceTransform {
  Point pivot;
  Point offset;
  float scale = 1;
  float opacity = 1;
  float sin = 0, cos = 1;  // sin 0: not turned, whatever cos holds
  bool scaleText = false;  // texts are warped by a scale (poses), else only move

  bool turned() const { return sin != 0; }
  // Sets the rotation; an angle of 0 leaves it.
  void turn(float angle);
  Point point(Point p) const;
  // The axis-aligned bounds of the mapped rectangle.
  Rect rect(Rect r) const;
  // The mapped centre with the scaled size placed on it (never grows with a
  // rotation).
  Rect centred(Rect r) const;
  // The transform without its rotation; a scale of exactly 0 counts as 1.
  gfx::hitMotion hitMotion() const;
  // Transforms everything recorded since the marker. fade scales alphas by
  // opacity; backings first turns bordered rectangles into rings.
  void apply(Canvas& canvas, bool fade, bool backings, const presenceOpen& marker) const;
  // apply for a transform that moves nothing: the alphas alone.
  void fadeOnly(Canvas& canvas, bool fade, bool backings, const presenceOpen& marker) const;
};

// A text given a quad from its bounds (white tints) when it has none, the
// quad mapped and the bounds centred on the mapped centre.
void warpText(gfx::Text& text, const presenceTransform& t);

// The outline of a rounded rectangle, clockwise on screen; with a radius the
// first point is repeated at the end.
void appendRoundedRectContour(std::vector<Point>& points, float x, float y, float width,
                              float height, float radius);

// The border rings of faded content, cached by the rectangles, radii and the
// innermost rounded clip that cut them.
struct ringKey {
  Rect backing;
  Rect fill;
  float backingRadius = 0;
  float fillRadius = 0;
  gfx::Clip clip;  // the rounded clip in force, all zero when none
  bool rounded = false;
  bool operator==(const ringKey& o) const {
    return backing == o.backing && fill == o.fill && backingRadius == o.backingRadius &&
           fillRadius == o.fillRadius && clip.Bounds == o.clip.Bounds &&
           clip.Radius == o.clip.Radius && rounded == o.rounded;
  }
};
struct ringTriangle {
  std::array<Point, 3> points;
  uint8_t mask = 0;
};
struct ringCacheEntry {
  ringKey key;
  std::vector<ringTriangle> triangles;
};

}  // namespace nodra::gfx
