#include "nodra/internal/input/touch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace nodra::input {
namespace {

using std::chrono::milliseconds;
using Duration = Touch::Duration;

Duration ms(double v) { return Duration(int64_t(v * 1e6)); }

TEST(TouchTest, TapsCountOneTwoThreeAndRoundAgain) {
  Touch t;
  const int64_t want[] = {1, 2, 3, 1};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    Duration at = ms(200.0 * i);
    TouchStep d = t.Down(1, at, false, 50, 50);
    EXPECT_TRUE(d.Wake);
    EXPECT_EQ(d.After, kTouchPressDelay);
    EXPECT_FALSE(d.Press);
    TouchStep up = t.Up(1, at + ms(50), 51, 50);
    EXPECT_TRUE(up.Press && up.Release && up.Exit);
    EXPECT_EQ(up.Clicks, want[i]);
    EXPECT_EQ(up.X, 51);
    EXPECT_FALSE(t.Active());
  }
  // Too late, or too far, for the next count.
  Touch late;
  late.Down(1, ms(0), false, 0, 0);
  late.Up(1, ms(10), 0, 0);
  late.Down(1, ms(320), false, 0, 0);
  EXPECT_EQ(late.Up(1, ms(330), 0, 0).Clicks, 1);
  late.Down(1, ms(400), false, 30, 0);
  EXPECT_EQ(late.Up(1, ms(410), 30, 0).Clicks, 1);
}

TEST(TouchTest, HeldStillBecomesASecondaryClick) {
  Touch t;
  t.Down(1, ms(0), false, 10, 10);
  EXPECT_FALSE(t.Advance(ms(99)).Press);  // not yet
  TouchStep press = t.Advance(ms(100));
  EXPECT_TRUE(press.Press);
  EXPECT_EQ(press.Clicks, 1);
  EXPECT_TRUE(press.Wake);
  EXPECT_EQ(press.After, ms(400));
  EXPECT_EQ(t.phase, TouchPhase::kPressed);
  TouchStep lp = t.Advance(ms(500));
  EXPECT_TRUE(lp.Cancel && lp.SecondaryClick);
  EXPECT_EQ(lp.Clicks, 1);
  EXPECT_EQ(t.phase, TouchPhase::kLongPressed);
  TouchStep up = t.Up(1, ms(700), 10, 10);
  EXPECT_TRUE(up.Exit);
  EXPECT_FALSE(up.Release || up.Press || up.SecondaryClick);
}

TEST(TouchTest, SlopDecidesBetweenPanAndDrag) {
  // 9 px before the press delay: a pan that never presses.
  Touch pan;
  pan.Down(1, ms(0), false, 100, 100);
  EXPECT_FALSE(pan.Move(1, ms(30), 104, 100).Scrolls());  // within the slop
  TouchStep s = pan.Move(1, ms(60), 109, 100);
  EXPECT_EQ(s.ScrollDX, -9);  // the first pan step includes the slop
  EXPECT_EQ(s.ScrollX, 100);
  EXPECT_EQ(pan.phase, TouchPhase::kPanning);
  TouchStep later = pan.Advance(ms(600));
  EXPECT_FALSE(later.Press || later.SecondaryClick);
  TouchStep end = pan.Up(1, ms(700), 109, 100);
  EXPECT_TRUE(end.ScrollEnd);
  EXPECT_FALSE(end.Wake);  // the newest sample is too old for a fling

  // 9 px after the press: the pressed control is dragged, no long press.
  Touch drag;
  drag.Down(1, ms(0), false, 100, 100);
  ASSERT_TRUE(drag.Advance(ms(100)).Press);
  TouchStep m = drag.Move(1, ms(150), 109, 100);
  EXPECT_TRUE(m.Move);
  EXPECT_FALSE(m.Scrolls());
  EXPECT_EQ(m.X, 109);
  EXPECT_FALSE(drag.Advance(ms(600)).SecondaryClick);
  TouchStep up = drag.Up(1, ms(650), 109, 100);
  EXPECT_TRUE(up.Release && up.Exit);
  EXPECT_EQ(up.Clicks, 1);

  // A slider takes its press at once and its drag never pans.
  Touch slider;
  TouchStep d = slider.Down(1, ms(0), true, 10, 10);
  EXPECT_TRUE(d.Press);
  EXPECT_EQ(d.After, kTouchLongPress);
  EXPECT_TRUE(slider.Move(1, ms(10), 60, 10).Move);
}

TEST(TouchTest, SecondFingerEndsTheGestureAndMayPinch) {
  struct Case {
    const char* name;
    bool pressed;  // the first finger was pressed (else it panned)
    float distance;
    bool pinch;
  } cases[] = {
      {"pan, 30 px", false, 30, true},
      {"press, 30 px", true, 30, true},
      {"pan, 20 px", false, 20, false},
      {"press, 20 px", true, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Touch t;
    t.Down(1, ms(0), false, 100, 100);
    if (c.pressed) {
      t.Advance(ms(100));
    } else {
      t.Move(1, ms(20), 100, 120);
    }
    const float ax = t.lastX, ay = t.lastY;
    TouchStep s = t.Down(2, ms(150), false, ax + c.distance, ay);
    EXPECT_EQ(s.ScrollEnd, !c.pressed);
    EXPECT_EQ(s.Cancel, c.pressed);
    EXPECT_EQ(s.Pinch, c.pinch ? PinchPhase::kBegin : PinchPhase::kNone);
    if (!c.pinch) {
      EXPECT_FALSE(t.Active());
      continue;
    }
    EXPECT_EQ(s.PinchScale, 1);
    EXPECT_EQ(s.PinchX, ax + c.distance / 2);
    // Spreading the second finger to twice the distance, then lifting it.
    TouchStep change = t.Move(2, ms(160), ax + 2 * c.distance, ay);
    EXPECT_EQ(change.Pinch, PinchPhase::kChange);
    EXPECT_FLOAT_EQ(change.PinchScale, 2);
    EXPECT_FLOAT_EQ(change.PinchDelta, 2);
    EXPECT_EQ(t.Down(3, ms(170), false, 0, 0).Pinch, PinchPhase::kNone);  // a third is ignored
    EXPECT_EQ(t.Up(3, ms(175), 0, 0).Pinch, PinchPhase::kNone);
    TouchStep end = t.Up(2, ms(180), ax + 3 * c.distance, ay);
    EXPECT_EQ(end.Pinch, PinchPhase::kEnd);
    EXPECT_FLOAT_EQ(end.PinchScale, 3);
    EXPECT_EQ(end.PinchDelta, 1);
    EXPECT_FALSE(t.Active());
  }
}

// A pan at a steady speed, sampled every 8 ms, lifted at the last sample.
Touch panAt(float speed, int samples = 10) {
  Touch t;
  t.Down(1, ms(0), false, 500, 500);
  for (int i = 1; i <= samples; ++i) t.Move(1, ms(8.0 * i), 500 - speed * 0.008f * float(i), 500);
  return t;
}

TEST(TouchTest, FlingStartsFromTheLiftVelocityAndDecays) {
  // A pan that slows to 40 px/s before the lift.
  Touch slow;
  slow.Down(1, ms(0), false, 500, 500);
  slow.Move(1, ms(8), 480, 500);
  float x = 480;
  for (int i = 2; i <= 30; ++i) slow.Move(1, ms(8.0 * i), x -= 40 * 0.008f, 500);
  ASSERT_EQ(slow.phase, TouchPhase::kPanning);
  EXPECT_FALSE(slow.Up(1, ms(240), x, 500).Wake);
  EXPECT_FALSE(slow.flinging);

  Touch fast = panAt(600);
  TouchStep up = fast.Up(1, ms(80), 500 - 600 * 0.08f, 500);
  ASSERT_TRUE(fast.flinging);
  EXPECT_TRUE(up.Wake);
  EXPECT_NEAR(fast.flingVX, -600, 0.5);
  // Ten steps of 10 ms: about 18 % slower (0.998 to the 100th).
  float scrolled = 0;
  for (int i = 1; i <= 10; ++i) {
    TouchStep s = fast.Advance(ms(80 + 10.0 * i));
    EXPECT_TRUE(s.Momentum);
    EXPECT_TRUE(s.Wake);
    scrolled += s.ScrollDX;
  }
  EXPECT_NEAR(fast.flingVX, -600 * std::pow(0.998, 100), 0.5);
  EXPECT_GT(scrolled, 0);  // the content goes on following the finger (leftwards)
  // A repaint at the same time as the last step only asks again.
  TouchStep same = fast.Advance(ms(180));
  EXPECT_TRUE(same.Wake);
  EXPECT_FALSE(same.Scrolls());

  // Nothing to scroll: the fling stops at its first step.
  Touch blocked = panAt(600);
  blocked.Up(1, ms(80), 452, 500);
  blocked.FlingBlocked();
  EXPECT_FALSE(blocked.Active());
  // A new contact stops a fling too.
  Touch caught = panAt(600);
  caught.Up(1, ms(80), 452, 500);
  caught.Down(2, ms(100), false, 10, 10);
  EXPECT_FALSE(caught.flinging);
}

// The distance a fling covers, stepped every `step_ms`, is the sum of the
// decay series v0 * q^k * dt (q = 0.998^step_ms) until the speed drops below
// the stop speed.
TEST(TouchTest, FlingDistanceIsTheSumOfTheDecaySeries) {
  for (double step_ms : {1.0, 8.0, 16.0}) {
    SCOPED_TRACE(step_ms);
    Touch t = panAt(600);
    t.Up(1, ms(80), 452, 500);
    const double v0 = t.flingVX;
    double total = 0;
    int steps = 0;
    Duration at = ms(80);
    while (t.flinging && steps < 100000) {
      at += ms(step_ms);
      total += t.Advance(at).ScrollDX;
      ++steps;
    }
    ASSERT_FALSE(t.flinging);
    const double q = std::pow(0.998, step_ms);
    const double want = -v0 * (step_ms / 1000) * (1 - std::pow(q, steps)) / (1 - q);
    EXPECT_NEAR(total, want, std::abs(want) * 1e-4);
    // The last step is the first below the stop speed.
    EXPECT_LT(std::abs(v0) * std::pow(q, steps), kTouchFlingStop + 1e-3);
    EXPECT_GE(std::abs(v0) * std::pow(q, steps - 1), kTouchFlingStop - 1e-3);
  }
}

TEST(TouchTest, CancelEndsWhatRuns) {
  Touch pressed;
  pressed.Down(1, ms(0), true, 5, 6);
  TouchStep c = pressed.Cancel();
  EXPECT_TRUE(c.Cancel && c.Exit);
  EXPECT_EQ(c.X, 5);
  EXPECT_FALSE(pressed.Active());
  Touch panning;
  panning.Down(1, ms(0), false, 0, 0);
  panning.Move(1, ms(10), 0, 20);
  EXPECT_TRUE(panning.Cancel().ScrollEnd);
  Touch waiting;
  waiting.Down(1, ms(0), false, 0, 0);
  TouchStep none = waiting.Cancel();
  EXPECT_FALSE(none.Cancel || none.Exit || none.ScrollEnd);
  EXPECT_FALSE(waiting.Advance(ms(200)).Press);  // the delayed press is gone
  // Another contact's moves and lifts are not the tracked one's.
  Touch other;
  other.Down(1, ms(0), false, 0, 0);
  EXPECT_FALSE(other.Move(7, ms(10), 50, 50).Scrolls());
  EXPECT_FALSE(other.Up(7, ms(20), 50, 50).Release);
  EXPECT_TRUE(other.Active());
}

// ---- against a reference model over random single-finger traces ----

enum class Gesture { kTap, kPress, kLongPress, kPan, kFling };

const char* name(Gesture g) {
  switch (g) {
    case Gesture::kTap: return "tap";
    case Gesture::kPress: return "press";
    case Gesture::kLongPress: return "long press";
    case Gesture::kPan: return "pan";
    case Gesture::kFling: return "fling";
  }
  return "?";
}

struct TracePoint {
  double at_ms;
  double x, y;
};

struct Trace {
  TracePoint down;
  std::vector<TracePoint> moves;
  TracePoint up;
};

// Classifies a trace from the constants alone. Timed steps run at their due
// time, before an event at that same time.
Gesture classify(const Trace& t) {
  auto far = [&](const TracePoint& p) {
    return std::hypot(p.x - t.down.x, p.y - t.down.y) > kTouchSlop;
  };
  const double press_at = 100, long_at = 500;
  std::optional<double> slop_at;
  for (const TracePoint& m : t.moves) {
    if (far(m)) {
      slop_at = m.at_ms;
      break;
    }
  }
  if (slop_at && *slop_at < press_at) {
    // A pan; the lift velocity from the newest eight samples.
    std::vector<TracePoint> samples{t.down};
    for (const TracePoint& m : t.moves) samples.push_back(m);
    if (samples.size() > 8) samples.erase(samples.begin(), samples.end() - 8);
    const TracePoint& newest = samples.back();
    if (samples.size() < 2 || t.up.at_ms - newest.at_ms > 50) return Gesture::kPan;
    const TracePoint* oldest = &newest;
    for (auto it = samples.rbegin() + 1; it != samples.rend(); ++it) {
      if (newest.at_ms - it->at_ms > 100) break;
      oldest = &*it;
    }
    const double dt = (newest.at_ms - oldest->at_ms) / 1000;
    if (dt == 0) return Gesture::kPan;
    const double speed = std::hypot(newest.x - oldest->x, newest.y - oldest->y) / dt;
    return speed >= kTouchFlingStart ? Gesture::kFling : Gesture::kPan;
  }
  if (t.up.at_ms < press_at) return Gesture::kTap;
  // Pressed: a long press unless lifted before 500 ms or dragged beyond the
  // slop before it.
  if (t.up.at_ms < long_at) return Gesture::kPress;
  for (const TracePoint& m : t.moves) {
    if (m.at_ms < long_at && far(m)) return Gesture::kPress;
  }
  return Gesture::kLongPress;
}

// Runs a trace through the recognizer the way a window does: every wake is a
// repaint at its due time that advances it, and the fling is advanced every
// 16 ms after the lift until it ends.
Gesture run(const Trace& t) {
  Touch touch;
  std::optional<Duration> due;
  bool press = false, tap = false, secondary = false, scroll = false, momentum = false;
  auto take = [&](const TouchStep& s, Duration now) {
    if (s.Press && s.Release) tap = true;
    press |= s.Press;
    secondary |= s.SecondaryClick;
    if (s.Scrolls()) (s.Momentum ? momentum : scroll) = true;
    due.reset();
    // A wake without delay is the next frame, 16 ms on.
    if (s.Wake) due = now + (s.After == Duration{0} ? Duration(milliseconds(16)) : s.After);
  };
  auto until = [&](Duration at) {
    while (due && *due <= at) {
      Duration now = *due;
      take(touch.Advance(now), now);
    }
  };
  take(touch.Down(1, ms(t.down.at_ms), false, float(t.down.x), float(t.down.y)), ms(t.down.at_ms));
  for (const TracePoint& m : t.moves) {
    until(ms(m.at_ms));
    TouchStep s = touch.Move(1, ms(m.at_ms), float(m.x), float(m.y));
    press |= s.Press;
    if (s.Scrolls()) scroll = true;
    if (s.Wake) due = ms(m.at_ms) + s.After;
  }
  until(ms(t.up.at_ms));
  take(touch.Up(1, ms(t.up.at_ms), float(t.up.x), float(t.up.y)), ms(t.up.at_ms));
  until(ms(t.up.at_ms + 100000));
  EXPECT_FALSE(touch.Active());
  if (momentum) return Gesture::kFling;
  if (scroll) return Gesture::kPan;
  if (secondary) return Gesture::kLongPress;
  if (tap) return Gesture::kTap;
  EXPECT_TRUE(press);
  return Gesture::kPress;
}

TEST(TouchTest, RandomTracesMatchTheReferenceModel) {
  std::mt19937 rng(142);
  std::uniform_real_distribution<double> unit(0, 1);
  int seen[5] = {};
  for (int round = 0; round < 1000; ++round) {
    Trace t;
    t.down = {0, 100 + 300 * unit(rng), 100 + 300 * unit(rng)};
    double at = 0, x = t.down.x, y = t.down.y;
    const int moves = int(rng() % 12);
    const bool jumpy = rng() % 2 == 0;
    for (int i = 0; i < moves; ++i) {
      at += 1 + 120 * unit(rng) * unit(rng);
      const double reach = jumpy ? 40 : 5;
      x += reach * (unit(rng) - 0.5);
      y += reach * (unit(rng) - 0.5);
      t.moves.push_back({at, x, y});
    }
    t.up = {at + 700 * unit(rng) * unit(rng), x, y};
    const Gesture want = classify(t);
    const Gesture got = run(t);
    seen[int(want)]++;
    if (got != want) {
      ADD_FAILURE() << "round " << round << ": " << name(got) << ", want " << name(want);
    }
  }
  // Every class occurs, so that the comparison means something.
  for (int g = 0; g < 5; ++g) EXPECT_GT(seen[g], 10) << name(Gesture(g));
}

}  // namespace
}  // namespace nodra::input
