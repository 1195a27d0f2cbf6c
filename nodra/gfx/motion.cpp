// Easing curves, the Bézier solver, the spring model, animated slots and the
// canvas's frame clock.
#include "nodra/gfx/motion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include "nodra/gfx/canvas.h"

namespace nodra::gfx {

namespace {

// Control points of the named Bézier curves, indexed by Easing; the identity
// (kEaseLinear) has none.
constexpr Bezier kCurves[8] = {
    {0.4, 0, 0.2, 1},      // kEaseStandard
    {0, 0, 0.2, 1},        // kEaseDecelerate
    {0.4, 0, 1, 1},        // kEaseAccelerate
    {0, 0, 1, 1},          // kEaseLinear (unused)
    {0.25, 0.1, 0.25, 1},  // kEaseSmooth
    {0.22, 1, 0.36, 1},    // kEaseOutQuint
    {0.34, 0.69, 0.1, 1},  // kEaseEmphasized
    {0.3, 1.3, 0.3, 1},    // kEaseOvershoot
};

// Serves both as the tolerance on x and as the smallest slope that solve will divide by.
constexpr double kSolverEpsilon = 1e-6;
// In nanoseconds; velocity looks this far to each side of now in a tween.
constexpr int64_t kMillisecond = 1'000'000;

// a + b without signed overflow (clamped to the int64_t range).
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  // Only operands of the same sign can overflow, so the sign of b alone tells which end was
  // passed.
  if (__builtin_add_overflow(a, b, &r)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return r;
}

}  // namespace

// One coordinate of a cubic Bézier from 0 to 1; the first end point is 0, so its term drops out.
// With c1 0.4, c2 0.2 and t 0.5 the terms are 0.15 + 0.075 + 0.125 = 0.35.
double Bezier::coordinate(double t, double c1, double c2) {
  const double u = 1 - t;
  return 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t;
}

// Derivative of coordinate by t. At t = 0 it is 3 * c1, so a curve with c1 = 0 starts flat, where
// Newton's step cannot be used.
double Bezier::slope(double t, double c1, double c2) {
  const double u = 1 - t;
  return 3 * u * u * c1 + 6 * u * t * (c2 - c1) + 3 * t * t * (1 - c2);
}

// Finds the t whose x coordinate is the given x, then returns the y coordinate there. Newton's
// method comes first as it usually needs few steps; bisection takes over when it stalls. Bisection
// relies on x growing with t, which holds when x1 and x2 lie in 0..1.
double Bezier::solve(double x) const {
  double t = x;
  for (int i = 0; i < 8; ++i) {
    const double err = coordinate(t, x1, x2) - x;
    if (std::abs(err) < kSolverEpsilon) return coordinate(t, y1, y2);
    const double s = slope(t, x1, x2);
    if (std::abs(s) < kSolverEpsilon) break;
    // Clamped because a step from a shallow slope can land outside 0..1.
    t = std::min(1.0, std::max(0.0, t - err / s));
  }
  double lo = 0, hi = 1;
  t = x;
  for (int i = 0; i < 32; ++i) {
    const double err = coordinate(t, x1, x2) - x;
    if (std::abs(err) < kSolverEpsilon) break;
    // A positive error means t is too far along, so the answer lies below it.
    if (err > 0) {
      hi = t;
    } else {
      lo = t;
    }
    t = (lo + hi) / 2;
  }
  return coordinate(t, y1, y2);
}

float At(Easing easing, float progress) {
  if (progress <= 0) return 0;
  if (progress >= 1) return 1;
  const auto index = static_cast<uint8_t>(easing);
  // An index past the table is treated as linear, which also keeps the lookup below in bounds.
  if (index > 7 || easing == Easing::kEaseLinear) return progress;
  return static_cast<float>(kCurves[index].solve(progress));
}

float Lerp(float a, float b, float t) {
  // The ends come back exactly, without the rounding of a + (b - a), and t outside 0..1 is
  // clamped.
  if (t <= 0) return a;
  if (t >= 1) return b;
  return a + (b - a) * t;
}

double DurationSeconds(int64_t ns) {
  // Whole seconds and the remainder are converted apart, since a large nanosecond count would lose
  // digits in a double. 1,500,000,000 gives 1 + 0.5.
  return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
}

// Closed-form damped spring around zero: x is the displacement and speed the velocity at t = 0,
// and the result is both at t seconds. No state is stepped, so the answer does not depend on the
// frame rate.
SpringSample springAt(double x, double speed, double omega, double zeta, double t) {
  if (zeta < 0.999999999) {
    const double wd = omega * std::sqrt(1 - zeta * zeta);
    const double b = (zeta * omega * x + speed) / wd;
    const double e = std::exp(-zeta * omega * t);
    const double c = std::cos(wd * t), s = std::sin(wd * t);
    return {e * (x * c + b * s), e * (wd * b * c - x * wd * s - zeta * omega * (x * c + b * s))};
  }
  // Critical damping needs its own form: as zeta nears 1, wd goes to zero and the division by it
  // above breaks down. At t = 0 this gives back x and speed.
  const double b = omega * x + speed;
  const double e = std::exp(-omega * t);
  return {(x + b * t) * e, (b - omega * (x + b * t)) * e};
}

// --- slots ---

float MotionSlot::value(int64_t now) const {
  const int64_t elapsed = now - start;
  if (!spring) {
    // Duration is tested first, so a slot without one answers its target even at its start time.
    if (duration <= 0 || elapsed >= duration) return to;
    if (elapsed <= 0) return from;
    const auto progress =
        static_cast<float>(static_cast<double>(elapsed) / static_cast<double>(duration));
    // Not done through Lerp, which would clamp: an overshooting curve yields more than 1 and
    // carries the value past `to` for a while.
    return from + At(easing, progress) * (to - from);
  }
  if (elapsed <= 0) return from;
  // Snaps the last small displacement to exactly `to`.
  if (settled(now)) return to;
  const SpringSample s =
      springAt(static_cast<double>(from - to), speed, omega, zeta, DurationSeconds(elapsed));
  return static_cast<float>(static_cast<double>(to) + s.displacement);
}

bool MotionSlot::settled(int64_t now) const {
  const int64_t elapsed = now - start;
  if (!spring) return duration <= 0 || elapsed >= duration || from == to;
  // A spring can sit on its target and still be moving, so equal ends are not enough here.
  if (elapsed <= 0) return from == to && speed == 0;
  // 12 periods at the latest; a period so long that 12 of them overflow the
  // clock's range never ends by this rule.
  int64_t limit;
  if (duration > 0 && !__builtin_mul_overflow(duration, int64_t{12}, &limit) && elapsed >= limit) {
    return true;
  }
  const SpringSample s =
      springAt(static_cast<double>(from - to), speed, omega, zeta, DurationSeconds(elapsed));
  // Both limits are needed: a swinging spring crosses its target at full speed, and stands still
  // for an instant at each turning point.
  return std::abs(s.displacement) < 0.0005 && std::abs(s.velocity) < 0.005;
}

// Units per second. A spring's comes from the model; a tween's is the difference of two values
// around now. A linear tween from 0 to 10 over 200 ms changes by 0.1 in 2 ms, which is 50.
double MotionSlot::velocity(int64_t now) const {
  if (settled(now)) return 0;
  if (spring) {
    return springAt(static_cast<double>(from - to), speed, omega, zeta,
                    DurationSeconds(now - start))
        .velocity;
  }
  // The window is cut to the tween's own span, so near either end it is one-sided and shorter than
  // 2 ms.
  const int64_t lo = std::max(start, SaturatingAdd(now, -kMillisecond));
  const int64_t hi = std::min(SaturatingAdd(start, duration), SaturatingAdd(now, kMillisecond));
  if (lo >= hi) return 0;
  return static_cast<double>(value(hi) - value(lo)) / DurationSeconds(hi - lo);
}

void MotionSlot::rebase(int64_t now, int64_t duration_, Easing easing_, bool spring_, float offset,
                        float target, float bounce) {
  // Value and velocity are read from the old motion, so both must come before the fields below are
  // overwritten.
  const float current = value(now);
  // A tween starts from rest: only a spring carries the velocity on.
  const double moving = spring_ ? velocity(now) : 0;
  from = current + offset;
  to = target;
  start = now;
  duration = duration_;
  easing = easing_;
  spring = spring_;
  speed = 0;
  if (spring) {
    // The duration is the period of the undamped spring: 500 ms gives about 12.57 radians per
    // second. It must be above zero, or this divides by zero.
    omega = 2 * std::numbers::pi / DurationSeconds(duration);
    // Bounce 0 gives zeta 1, no swinging; the cap of 0.95 leaves zeta near 0.05, so each spring
    // still dies down.
    const float clamped = std::min(std::max(bounce, 0.0f), 0.95f);
    zeta = static_cast<double>(1.0f - clamped);
    speed = moving;
  }
}

// Finds the slot of an id and slot number, or makes one. Slots lie in the order they are asked
// for, so a frame that repeats the last one's calls hits the cursor each time and needs no search.
// The reference lasts only until the list next changes.
MotionSlot& MotionState::slotFor(ID id, uint8_t slot, int64_t now, float target) {
  const auto matches = [&](const MotionSlot& s) { return s.id == id && s.slot == slot; };
  size_t index;
  if (cursor >= 0 && static_cast<size_t>(cursor) < slots.size() && matches(slots[cursor])) {
    index = static_cast<size_t>(cursor);
  } else {
    const auto found = std::find_if(slots.begin(), slots.end(), matches);
    if (found != slots.end()) {
      index = static_cast<size_t>(found - slots.begin());
    } else {
      // Inserting at the cursor keeps the order. With A, B, C and a new X asked for after A, X
      // goes to index 1 and B is then found at the cursor, 2.
      index = std::min(static_cast<size_t>(std::max(cursor, 0)), slots.size());
      MotionSlot fresh;
      fresh.id = id;
      fresh.slot = slot;
      fresh.from = fresh.to = target;
      fresh.start = now;
      slots.insert(slots.begin() + static_cast<std::ptrdiff_t>(index), fresh);
    }
  }
  cursor = static_cast<int>(index) + 1;
  return slots[index];
}

int64_t MotionState::frameTime() {
  // The clock is read once a frame, so that all animations share one time; the max keeps that time
  // from running backwards.
  if (!sampled && clock) {
    sampled = true;
    now = std::max(now, clock());
  }
  return now;
}

void MotionState::sweep() {
  // A slot no one asked for or kept in this frame is dropped; if it comes back later it starts
  // afresh at its target.
  std::erase_if(slots, [&](const MotionSlot& s) { return s.seen != frame; });
  // Gives memory back after a large frame. Capacity 1024 with 200 slots left becomes 400, and that
  // slack keeps the next sweep from shrinking again.
  if (slots.capacity() > 256 && slots.size() < slots.capacity() / 4) {
    std::vector<MotionSlot> fresh;
    fresh.reserve(2 * slots.size());
    fresh.assign(slots.begin(), slots.end());
    slots.swap(fresh);
  }
}

// --- colour blending (the blends of Color; straight-alpha channels) ---

Color Color::Mix(Color other, float t) const {
  if (t <= 0) return *this;
  if (t >= 1) return other;
  const float alpha = Lerp(Alpha, other.Alpha, t);
  // Also keeps the channels from being divided by zero.
  if (alpha <= 0) return Color{};
  // Premultiplied, so mixing toward a transparent colour does not darken.
  const auto channel = [&](float a, float b) {
    // Opaque red mixed halfway to transparent black has alpha 0.5 and red 0.5 / 0.5 = 1: still
    // pure red, only fainter.
    return Lerp(a * Alpha, b * other.Alpha, t) / alpha;
  };
  return Color{channel(Red, other.Red), channel(Green, other.Green), channel(Blue, other.Blue),
               alpha};
}

Color Color::Over(Color lower) const {
  if (Alpha >= 1) return *this;
  if (Alpha <= 0) return lower;
  // The lower colour shows through by what this one leaves uncovered. White at alpha 0.5 over
  // opaque black gives alpha 1 and channels of 0.5.
  const float k = 1 - Alpha;
  const float alpha = lower.Alpha * k + Alpha;
  const auto channel = [&](float top, float bottom) {
    return (top * Alpha + bottom * lower.Alpha * k) / alpha;
  };
  return Color{channel(Red, lower.Red), channel(Green, lower.Green), channel(Blue, lower.Blue),
               alpha};
}

// --- the canvas's motion state and frame clock ---

void Canvas::SetClock(std::function<int64_t()> clock) { motion_.clock = std::move(clock); }
bool Canvas::HasClock() const { return static_cast<bool>(motion_.clock); }
void Canvas::SetReduceMotion(bool reduce) { motion_.reduce = reduce; }
bool Canvas::ReduceMotion() const { return motion_.reduce; }
void Canvas::SetWindowActive(bool active) { motion_.inactive = !active; }
bool Canvas::WindowActive() const {
  taint();
  return !motion_.inactive;
}

void Canvas::BeginFrame() {
  // The reads at rest of the frame before are no repeat's business now (a
  // canvas animated without Reset between frames would pile them up).
  restReads_.clear();
  // Only the current epoch's list is emptied; blinkStands still reads that of the epoch before.
  blinksOf(previous_.epoch).clear();
  // The new number makes each slot unseen until Animate or a kept repeat marks it again.
  ++motion_.frame;
  motion_.cursor = 0;
  motion_.sampled = false;
  motion_.animating = false;
  motion_.wake = 0;
  // Without a clock this stays false, and Animate then answers targets at once.
  motion_.active = static_cast<bool>(motion_.clock);
  poseAt_ = 0;
  clearMarkers();
}

void Canvas::EndFrame() {
  leave();
  motion_.active = false;
  // Must follow the frame's last Animate, since slots not marked by now are erased.
  motion_.sweep();
  sweepPoses();
}


// The delay in nanoseconds until the next frame and whether one is wanted. Running motion wants it
// at once and outranks a timed wake.
std::pair<int64_t, bool> Canvas::NextFrame() const {
  if (motion_.animating) return {0, true};
  if (motion_.wake > 0) return {motion_.wake, true};
  return {0, false};
}

int64_t Canvas::Now() {
  taint();
  noteVolatile();
  // Inside a frame the time stands still; outside, each call reads the clock but never goes back.
  if (motion_.clock && motion_.active) return motion_.frameTime();
  if (motion_.clock) motion_.now = std::max(motion_.now, motion_.clock());
  return motion_.now;
}

void Canvas::RequestFrame() {
  taint();
  noteVolatile();
  motion_.animating = true;
}

void Canvas::RequestFrameIn(int64_t delay) {
  taint();
  noteVolatile();
  if (delay <= 0) {
    motion_.animating = true;
  } else if (motion_.wake == 0 || motion_.wake > delay) {
    motion_.wake = delay;
  }
}

// The same time as Now, but without tainting: Blink logs its read instead, for blinkStands to
// check.
int64_t Canvas::blinkNow() {
  if (motion_.clock && motion_.active) return motion_.frameTime();
  if (motion_.clock) motion_.now = std::max(motion_.now, motion_.clock());
  return motion_.now;
}

// Whether the blink is lit, and the time to its next change. With period 1000, lit 600 and 1700
// elapsed, t is 700: dark, with 300 to go. A period of zero or less never changes and reports 0.
std::pair<bool, int64_t> Canvas::blinkPhase(int64_t since, int64_t period, int64_t lit) {
  const int64_t now = blinkNow();
  const int64_t t = period > 0 ? std::max<int64_t>(now - since, 0) % period : 0;
  const bool on = t < lit;
  return {on, period > 0 ? (on ? lit - t : period - t) : 0};
}

bool Canvas::Blink(int64_t& since, bool& running, int64_t period, int64_t lit) {
  noteVolatile();
  FrameList<blinkRead>& blinks = blinksOf(previous_.epoch);
  // Logged among the rests under a zero ID, which no rest has.
  restReads_.push_back({.at = static_cast<uint32_t>(blinks.size())});
  blinkRead& r = blinks.Next();
  r = blinkRead{.period = period,
                .lit = lit,
                .clock = static_cast<bool>(motion_.clock),
                .active = !motion_.inactive,
                .reduce = motion_.reduce};
  if (!r.clock) return true;
  // Clearing running makes the blink start over, lit, once the window is active again.
  if (!r.active) {
    running = false;
    return true;
  }
  if (!running) {
    since = blinkNow();
    running = true;
  }
  r.since = since;
  // Steadily lit under reduced motion, and no wake is asked for.
  if (r.reduce) return true;
  const auto [on, next] = blinkPhase(since, period, lit);
  r.answer = on;
  if (next > 0 && (motion_.wake == 0 || motion_.wake > next)) motion_.wake = next;
  return on;
}

// Whether a blink logged in the epoch before would answer the same now; `at` is its index in that
// list.
bool Canvas::blinkStands(uint32_t& at, bool keep) {
  const FrameList<blinkRead>& last = blinksOf(previous_.epoch - 1);
  if (at >= last.Slots()) return false;
  const blinkRead r = last[at];
  // The same path through Blink (a clock, an active window, reduced motion
  // as then) to the same answer.
  if (r.clock != static_cast<bool>(motion_.clock) || r.active == motion_.inactive ||
      r.reduce != motion_.reduce) {
    return false;
  }
  int64_t next = 0;
  if (r.clock && r.active && !r.reduce) {
    const auto [on, change] = blinkPhase(r.since, r.period, r.lit);
    if (on != r.answer) return false;
    next = change;
  }
  if (!keep) return true;
  FrameList<blinkRead>& now = blinksOf(previous_.epoch);
  // The repeat does not call Blink, so its log entry and its wake are carried over here, and `at`
  // now points into the current list.
  at = static_cast<uint32_t>(now.size());
  now.Next() = r;
  if (next > 0 && (motion_.wake == 0 || motion_.wake > next)) motion_.wake = next;
  return true;
}

float Canvas::Animate(ID id, uint8_t slot, float target, const gfx::Motion& motion) {
  // A zero ID cannot own a slot, as it marks the blink entries in the log.
  if (!motion_.active || id.IsZero()) {
    taint();
    return target;
  }
  const int64_t now = motion_.frameTime();
  MotionSlot& s = motion_.slotFor(id, slot, now, target);
  s.seen = motion_.frame;
  s.declared = declaring_;
  if (motion_.reduce || motion.Duration <= 0) {
    s.from = s.to = target;
    s.duration = 0;
  } else {
    // A NaN target never equals `to`, so it restarts the animation every
    // frame (and is never at rest).
    if (!(target == s.to)) s.retarget(now, motion, target);
    // A moving value is good for this instant only, so another frame is asked for at once.
    if (!s.settled(now)) {
      taint();
      motion_.animating = true;
      noteVolatile();
      return s.value(now);
    }
  }
  // At rest at the target: the answer stays the target for as long as the
  // slot rests there, which a repeat checks instead of this read tainting.
  restReads_.push_back({.id = id,
                        .target = target,
                        .at = static_cast<uint32_t>(&s - motion_.slots.data()),
                        .slot = slot});
  return target;
}

// Whether the logged reads in [from, to) would all give their old answers. With keep, slots are
// also marked seen as Animate would have done, or the sweep would erase them; a false result can
// come after some were already marked.
bool Canvas::restsStand(uint32_t from, uint32_t to, bool keep) {
  if (from == to) return true;
  // A blink's entry (a zero ID, which no rest has: Animate logs none) is
  // checked after the rests, in a loop of its own, so that this one makes
  // no call and keeps the slots' list in registers.
  bool blinks = false;
  if (motion_.active) {
    const int64_t now = motion_.frameTime();
    std::vector<MotionSlot>& slots = motion_.slots;
    for (uint32_t k = from; k < to; ++k) {
      restRead& r = restReads_[k];
      const auto matches = [&](const MotionSlot& s) { return s.id == r.id && s.slot == r.slot; };
      size_t at = r.at;
      // The logged index is only a hint, as insertions and sweeps move slots; a mismatch falls
      // back to a search.
      if (at >= slots.size() || !matches(slots[at])) {
        if (r.id.IsZero()) {
          blinks = true;
          continue;
        }
        const auto found = std::find_if(slots.begin(), slots.end(), matches);
        if (found == slots.end()) return false;
        at = static_cast<size_t>(found - slots.begin());
      }
      MotionSlot& s = slots[at];
      // Written as a negated equality so that a NaN target fails too.
      if (!(s.to == r.target) || !s.settled(now)) return false;
      if (keep) {
        s.seen = motion_.frame;
        r.at = static_cast<uint32_t>(at);
        // The painting after the repeated one asks for the slots after these.
        motion_.cursor = static_cast<int>(at) + 1;
      }
    }
  } else {
    // Outside a frame's clock only blinks can stand.
    for (uint32_t k = from; k < to; ++k) {
      if (!restReads_[k].id.IsZero()) return false;
    }
    blinks = true;
  }
  if (blinks) [[unlikely]] return blinksStand(from, to, keep);
  return true;
}

bool Canvas::blinksStand(uint32_t from, uint32_t to, bool keep) {
  for (uint32_t k = from; k < to; ++k) {
    restRead& r = restReads_[k];
    // Passed by reference, so that keep can redirect the entry to the current list.
    if (r.id.IsZero() && !blinkStands(r.at, keep)) return false;
  }
  return true;
}

void Canvas::KeepDeclaredMotion() {
  const uint32_t previous = motion_.frame - 1;
  for (MotionSlot& s : motion_.slots) {
    // Slots from a declaration that is not run again this frame survive the sweep this way. This
    // has to come between BeginFrame, which advances the frame number, and EndFrame.
    if (s.declared && s.seen == previous) s.seen = motion_.frame;
  }
}

// Opens a span in which clock reads, frame requests, blinks and moving animations are noted;
// EndDeclaration reports whether there were any. Spans do not nest, since a second call clears the
// flag.
void Canvas::BeginDeclaration() {
  declaring_ = true;
  volatile_ = false;
}

bool Canvas::EndDeclaration() {
  declaring_ = false;
  return volatile_;
}

void Canvas::noteVolatile() {
  if (declaring_) volatile_ = true;
}

}  // namespace nodra::gfx
