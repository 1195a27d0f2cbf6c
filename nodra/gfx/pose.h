// Poses and glides: a widget's whole recording moved, scaled, faded and
// turned, with the change animated.
//
// A painter brackets a widget with Canvas::BeginPose and EndPose, naming it
// by ID and slot with its target Pose, a Motion and a pivot; the canvas keeps
// five animated channels per pose from frame to frame and, at EndPose,
// transforms what was recorded in between, hit regions included. A glide
// (BeginGlide) is a pose at rest whose offset channels are kicked whenever
// the widget's layout origin changes, so that it slides to its new place.
//
// Units: logical pixels; Rotate in radians; times in nanoseconds.
//
// Threading: user-interface thread only; the entries belong to one canvas.
#pragma once

#include <array>
#include <cstdint>

#include "nodra/gfx/geometry.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/motion.h"

namespace nodra::gfx {

// The five animated channels of a pose: offset x, offset y, scale (0 taken
// as 1), fade, rotation.
using PoseChannels = std::array<float, 5>;

struct Pose {
  Point Offset;     // translation, logical pixels
  float Scale = 0;  // about the pivot; 0 means 1
  float Fade = 0;   // 0 fully visible, 1 fully faded (clamped when drawn)
  float Rotate = 0;  // about the pivot, radians

  PoseChannels channels() const {
    return {Offset.X, Offset.Y, Scale == 0 ? 1.0f : Scale, Fade, Rotate};
  }
  bool operator==(const Pose&) const = default;
};

// The animated state of one pose, keyed by (id, slot).
struct poseEntry {
  ID id;
  uint8_t slot = 0;
  uint32_t seen = 0;  // frame of the last BeginPose for the key
  std::array<MotionSlot, 5> channels;
  Point origin;         // layout origin at the last glide
  bool placed = false;  // origin holds a value

  // Moves every channel toward its target and gives the values at the frame
  // time; reduced motion or a non-positive duration rests each channel at
  // its target. Sets state.animating while any channel moves.
  PoseChannels step(MotionState& state, const Motion& motion, const PoseChannels& targets);
};

}  // namespace nodra::gfx
