// Motion: easing curves, springs, animated slots and the frame clock.
//
// Painters animate a single number (an opacity, a width, a colour channel, an
// offset) with one Canvas::Animate call per frame: they name the value by a
// widget ID and a slot byte, give its target and a Motion, and get back the
// value to draw this frame. The canvas keeps the in-flight animations between
// frames in a MotionState, reads its clock once per frame, tells the window
// runtime through NextFrame whether and when another frame is needed, forgets
// the animations nobody asked for during a frame, and honours reduced motion.
//
// Units: durations and clock times are signed 64-bit nanoseconds; velocities
// are value units per second. Progress, spring state and seconds are computed
// in double precision, everything else in single; this file's sources build
// with -ffp-contract=off so that the results are the same on every compiler.
//
// Threading: user-interface thread only; the state belongs to one canvas and
// takes no lock. The clock function is called on that thread. Nothing here
// fails, blocks, or allocates per value once the slot list has grown.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "nodra/gfx/identity.h"

namespace nodra::gfx {

// One of eight named curves of a tween. Any other byte value is the identity,
// as is kEaseLinear.
enum class Easing : uint8_t {
  kEaseStandard = 0,    // cubic Bézier 0.4, 0, 0.2, 1
  kEaseDecelerate = 1,  // 0, 0, 0.2, 1
  kEaseAccelerate = 2,  // 0.4, 0, 1, 1
  kEaseLinear = 3,      // identity
  kEaseSmooth = 4,      // 0.25, 0.1, 0.25, 1
  kEaseOutQuint = 5,    // 0.22, 1, 0.36, 1
  kEaseEmphasized = 6,  // 0.34, 0.69, 0.1, 1
  kEaseOvershoot = 7,   // 0.3, 1.3, 0.3, 1: rises above 1 before settling at 1
};

// The eased progress for progress p: exactly 0 for p <= 0 and 1 for p >= 1 on
// every curve; in between the Bézier answer computed in double precision and
// rounded to float (the identity for kEaseLinear and unnamed values).
float At(Easing easing, float progress);

// How a value moves to a new target. Also the theme's default transition.
struct Motion {
  int64_t Duration = 0;  // tween length or spring period; <= 0: no animation
  gfx::Easing Easing = gfx::Easing::kEaseStandard;  // the curve; springs ignore it
  bool Spring = false;                              // a damped spring instead of a tween
  float Bounce = 0;  // spring bounciness, clamped to [0, 0.95]; 0 critical
  bool operator==(const Motion&) const = default;
};

// a when t <= 0, b when t >= 1, else a + (b - a)·t.
float Lerp(float a, float b, float t);

// The duration in seconds: whole seconds plus the remainder / 1e9.
double DurationSeconds(int64_t ns);

// A unit cubic Bézier from (0, 0) to (1, 1) with control points (x1, y1) and
// (x2, y2). solve(x) gives the curve's y at x: Newton first (8 rounds), then
// bisection from scratch (32 rounds) when Newton stalls.
struct Bezier {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  // One axis at parameter t: 3(1−t)²t·c1 + 3(1−t)t²·c2 + t³, and its slope.
  static double coordinate(double t, double c1, double c2);
  static double slope(double t, double c1, double c2);
  double solve(double x) const;
};

// Displacement from the target and velocity of a damped spring t seconds
// after it started with displacement x and velocity speed.
struct SpringSample {
  double displacement = 0;
  double velocity = 0;
};
SpringSample springAt(double x, double speed, double omega, double zeta, double t);

// One animated value, keyed by (id, slot).
struct MotionSlot {
  ID id;
  uint8_t slot = 0;
  uint32_t seen = 0;      // frame in which it was last asked for
  bool declared = false;  // that request came while the canvas was declaring
  float from = 0, to = 0;
  int64_t start = 0;     // clock time at which the current animation began
  int64_t duration = 0;  // tween length or spring period; <= 0 rests at `to`
  Easing easing = Easing::kEaseStandard;
  bool spring = false;
  double omega = 0;  // spring angular frequency, radians per second
  double zeta = 0;   // spring damping ratio
  double speed = 0;  // velocity at `start`, value units per second (springs)

  float value(int64_t now) const;
  bool settled(int64_t now) const;
  double velocity(int64_t now) const;
  // Restarts the animation at `now` from the current value plus `offset`,
  // toward `target`. Tweens start from rest; springs keep the current velocity.
  void rebase(int64_t now, int64_t duration, Easing easing, bool spring, float offset, float target,
              float bounce);
  void retarget(int64_t now, const Motion& motion, float target) {
    rebase(now, motion.Duration, motion.Easing, motion.Spring, 0, target, motion.Bounce);
  }
};

// The motion part of a canvas. Owned by its canvas; slots are plain values in
// `slots` and are never referenced from outside between calls.
struct MotionState {
  std::vector<MotionSlot> slots;   // in the order painters asked for them
  int cursor = 0;                  // index at which the next request is expected
  std::function<int64_t()> clock;  // the window's monotonic clock, or empty
  int64_t now = 0;                 // the last clock reading; never decreases
  uint32_t frame = 0;              // incremented by every BeginFrame, wrapping
  bool sampled = false;            // `now` was read from the clock this frame
  bool active = false;             // inside BeginFrame ... EndFrame with a clock
  bool animating = false;          // some motion asked for an immediate frame
  int64_t wake = 0;                // shortest timed request of the frame; 0 none
  bool reduce = false;             // reduced motion
  bool inactive = false;           // the window is not the active window

  // The slot for (id, slot): the one at `cursor` when it matches, else found
  // by a search from the front, else a new one resting at `target` inserted at
  // the cursor. Moves the cursor past the slot.
  MotionSlot& slotFor(ID id, uint8_t slot, int64_t now, float target);
  // The frame time: reads the clock on the first call of a frame.
  int64_t frameTime();
  // Drops every slot not asked for in this frame and gives storage back after
  // a peak.
  void sweep();
};

}  // namespace nodra::gfx
