/*
 * Turns finger contacts into steps that tell the caller what to press, drag, scroll or pinch.
 * Contact events take one gesture through its phases, while Advance handles what depends on time:
 * the delayed press, the long press and the fling. A step with Wake set asks for a later Advance
 * call, and without one those timed parts do not happen. A second finger ends the running gesture
 * and may begin a pinch, which takes over until one of its fingers lifts or it is cancelled. All
 * times must come from one clock.
 */
#include "nodra/internal/input/touch.h"

#include <algorithm>
#include <cmath>

namespace nodra::input {
namespace {

using Duration = Touch::Duration;

float distance(float ax, float ay, float bx, float by) {
  const float dx = bx - ax;
  const float dy = by - ay;
  return std::sqrt(dx * dx + dy * dy);
}

double seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

// The phase alone is not enough: a fling runs after the finger has lifted, and a pinch runs while
// the phase is idle.
bool Touch::Active() const { return phase != TouchPhase::kIdle || flinging || pinching; }

// Keeps the newest sample at index 0 and drops the oldest. Entries from index sampled on are stale
// and must not be read.
void Touch::sample(Duration at, float x, float y) {
  std::move_backward(samples.begin(), samples.end() - 1, samples.end());
  samples[0] = {x, y, at};
  sampled = std::min<int64_t>(sampled + 1, int64_t(samples.size()));
}

int64_t Touch::tapCount(Duration at, float x, float y) {
  int64_t count = 1;
  if (clicks > 0 && at - lastTap <= kTouchTapInterval &&
      distance(x, y, lastTapX, lastTapY) <= kTouchTapDistance) {
    // Counts 1, 2, 3 and then 1 again. Time and distance are measured from the previous tap, not
    // from the first.
    count = clicks % 3 + 1;
  }
  clicks = count;
  lastTap = at;
  lastTapX = x;
  lastTapY = y;
  return count;
}

TouchStep Touch::press(Duration at) {
  phase = TouchPhase::kPressed;
  pressDue = false;
  TouchStep step;
  step.Press = true;
  step.X = lastX;
  step.Y = lastY;
  step.Clicks = tapCount(at, lastX, lastY);
  if (longPressDue) {
    step.Wake = true;
    // Counts from the moment the finger went down, not from the press. The limit keeps the wait
    // from going negative when Advance comes late.
    step.After = std::max(Duration{0}, down + kTouchLongPress - at);
  }
  return step;
}

TouchStep Touch::pan(float x, float y) {
  TouchStep step;
  // Scrolling runs against the finger: moving up from y = 100 to 90 gives +10. The scroll position
  // stays at the start of the touch.
  step.ScrollDX = lastX - x;
  step.ScrollDY = lastY - y;
  step.ScrollX = startX;
  step.ScrollY = startY;
  lastX = x;
  lastY = y;
  return step;
}

TouchStep Touch::pinchMove(int32_t contact, float x, float y) {
  if (contact == id) {
    pinchAX = x;
    pinchAY = y;
  } else if (contact == pinchID) {
    pinchBX = x;
    pinchBY = y;
  } else {
    return {};
  }
  const float d = distance(pinchAX, pinchAY, pinchBX, pinchBY);
  TouchStep step;
  step.Pinch = PinchPhase::kChange;
  step.PinchX = (pinchAX + pinchBX) / 2;
  step.PinchY = (pinchAY + pinchBY) / 2;
  // The scale is measured from the start and the delta from the last step: distances 100, 150, 300
  // end with scale 3 and delta 2. If the fingers met, the last distance is 0 and the delta falls
  // back to 1.
  step.PinchScale = d / pinchStart;
  step.PinchDelta = pinchLast > 0 ? d / pinchLast : 1;
  pinchLast = d;
  return step;
}

TouchStep Touch::endPinch() {
  TouchStep step;
  step.Pinch = PinchPhase::kEnd;
  step.PinchX = (pinchAX + pinchBX) / 2;
  step.PinchY = (pinchAY + pinchBY) / 2;
  step.PinchScale = pinchStart > 0 ? pinchLast / pinchStart : 1;
  step.PinchDelta = 1;
  pinching = false;
  // The finger still down is ignored from here on, until it makes a new contact.
  phase = TouchPhase::kIdle;
  return step;
}

TouchStep Touch::Down(int32_t contact, Duration at, bool immediate, float x, float y) {
  if (pinching) return {};  // a third contact is ignored
  if (phase != TouchPhase::kIdle && contact != id) {
    // A second finger: the running gesture ends, and far enough away the two
    // fingers pinch.
    const float ax = lastX, ay = lastY;
    // The returned step ends the old gesture and may also begin the pinch. If the fingers are too
    // close, both stay ignored.
    TouchStep step = Cancel();
    const float d = distance(ax, ay, x, y);
    if (d >= kTouchPinchDistance) {
      pinching = true;
      pinchID = contact;
      pinchAX = ax;
      pinchAY = ay;
      pinchBX = x;
      pinchBY = y;
      pinchStart = pinchLast = d;
      step.Pinch = PinchPhase::kBegin;
      step.PinchX = (ax + x) / 2;
      step.PinchY = (ay + y) / 2;
      step.PinchScale = 1;
      step.PinchDelta = 1;
    }
    return step;
  }
  flinging = false;
  phase = TouchPhase::kDown;
  id = contact;
  down = at;
  startX = lastX = x;
  startY = lastY = y;
  // Samples of the last gesture must not count towards the speed of this one.
  sampled = 0;
  sample(at, x, y);
  pressDue = true;
  longPressDue = true;
  if (immediate) return press(at);
  TouchStep step;
  step.Wake = true;
  step.After = kTouchPressDelay;
  return step;
}

TouchStep Touch::Move(int32_t contact, Duration at, float x, float y) {
  if (pinching) return pinchMove(contact, x, y);
  if (phase == TouchPhase::kIdle || contact != id) return {};
  sample(at, x, y);
  const bool beyondSlop = distance(startX, startY, x, y) > kTouchSlop;
  switch (phase) {
    case TouchPhase::kDown:
      if (!beyondSlop) return {};
      // Final for this touch: coming back within the slop brings back neither press nor long
      // press. The first pan covers the whole way from the start point.
      phase = TouchPhase::kPanning;
      pressDue = false;
      longPressDue = false;
      return pan(x, y);
    case TouchPhase::kPressed: {
      // The pressed control is dragged; nothing scrolls.
      if (beyondSlop) longPressDue = false;
      lastX = x;
      lastY = y;
      TouchStep step;
      step.Move = true;
      step.X = x;
      step.Y = y;
      return step;
    }
    case TouchPhase::kPanning:
      return pan(x, y);
    default:
      return {};
  }
}

TouchStep Touch::Up(int32_t contact, Duration at, float x, float y) {
  if (pinching) {
    if (contact != id && contact != pinchID) return {};
    pinchMove(contact, x, y);
    return endPinch();
  }
  if (phase == TouchPhase::kIdle || contact != id) return {};
  const TouchPhase was = phase;
  phase = TouchPhase::kIdle;
  pressDue = false;
  longPressDue = false;
  TouchStep step;
  switch (was) {
    case TouchPhase::kDown:  // lifted before the press delay: a tap
      step.Clicks = tapCount(at, x, y);
      step.Press = step.Release = step.Exit = true;
      step.X = x;
      step.Y = y;
      break;
    case TouchPhase::kPressed:
      // Reuses the count made at the press; counting again would turn one tap into two.
      step.Clicks = clicks;
      step.Release = step.Exit = true;
      step.X = x;
      step.Y = y;
      break;
    case TouchPhase::kPanning: {
      step.ScrollEnd = true;
      step.ScrollX = startX;
      step.ScrollY = startY;
      const auto [vx, vy] = velocity(at);
      if (std::sqrt(vx * vx + vy * vy) >= kTouchFlingStart) {
        flinging = true;
        flingVX = vx;
        flingVY = vy;
        flingAt = at;
        step.Wake = true;
        step.After = Duration{0};
      }
      break;
    }
    case TouchPhase::kLongPressed:
      step.Exit = true;
      step.X = x;
      step.Y = y;
      break;
    case TouchPhase::kIdle:
      break;
  }
  return step;
}

std::array<float, 2> Touch::velocity(Duration at) const {
  // No fling from a single sample, or when the finger rested too long before lifting.
  if (sampled < 2 || at - samples[0].at > kTouchVelocityAge) return {0, 0};
  int64_t oldest = 0;
  while (oldest + 1 < sampled && samples[0].at - samples[size_t(oldest + 1)].at <= kTouchVelocityWindow) {
    ++oldest;
  }
  // The speed is the slope between the newest sample and the oldest one within the window: 30
  // units in 0.05 s give 600 per second.
  const touchSample& a = samples[size_t(oldest)];
  const touchSample& b = samples[0];
  const double dt = seconds(b.at - a.at);
  if (dt == 0) return {0, 0};
  return {float((b.x - a.x) / dt), float((b.y - a.y) / dt)};
}

TouchStep Touch::Cancel() {
  if (pinching) return endPinch();
  const TouchPhase was = phase;
  phase = TouchPhase::kIdle;
  pressDue = false;
  longPressDue = false;
  flinging = false;
  TouchStep step;
  // A touch still waiting for its press returns an empty step, as the caller has seen nothing to
  // undo.
  if (was == TouchPhase::kPanning) {
    step.ScrollEnd = true;
    step.ScrollX = startX;
    step.ScrollY = startY;
  } else if (was == TouchPhase::kPressed) {
    step.Cancel = step.Exit = true;
    step.X = lastX;
    step.Y = lastY;
  }
  return step;
}

TouchStep Touch::Advance(Duration at) {
  // Goes first even if the long press is overdue too. That press then asks for a wake after zero
  // time, and the next call makes the long press.
  if (phase == TouchPhase::kDown && pressDue && at - down >= kTouchPressDelay) return press(at);
  if (phase == TouchPhase::kPressed && longPressDue && at - down >= kTouchLongPress) {
    longPressDue = false;
    phase = TouchPhase::kLongPressed;
    TouchStep step;
    // Takes back the press already sent, so the control does not fire as well.
    step.Cancel = step.SecondaryClick = true;
    step.X = lastX;
    step.Y = lastY;
    step.Clicks = 1;
    return step;
  }
  if (flinging) return fling(at);
  return {};
}

TouchStep Touch::fling(Duration at) {
  TouchStep step;
  const Duration dt = at - flingAt;
  // No time has passed, so flingAt stays and another call is requested.
  if (dt < Duration{1}) {
    step.Wake = true;
    return step;
  }
  flingAt = at;
  const double s = seconds(dt);
  step.Momentum = true;
  step.ScrollDX = float(-flingVX * s);
  step.ScrollDY = float(-flingVY * s);
  step.ScrollX = startX;
  step.ScrollY = startY;
  // The decay is per millisecond, so two steps of 8 ms slow the fling as much as one of 16.
  const double keep = std::pow(kTouchFlingDecay, std::chrono::duration<double, std::milli>(dt).count());
  flingVX = float(flingVX * keep);
  flingVY = float(flingVY * keep);
  if (std::sqrt(flingVX * flingVX + flingVY * flingVY) < kTouchFlingStop) {
    flinging = false;
  } else {
    step.Wake = true;
  }
  return step;
}

}  // namespace nodra::input
