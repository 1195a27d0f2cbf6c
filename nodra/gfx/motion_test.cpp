/*
 * Checks the motion code from two sides: curves, springs and tweens as plain functions of time,
 * and whole frames painted through a canvas. Expected curve and spring values come from slower
 * reference solvers written here, so that an error in the closed forms cannot hide in the
 * expectation. The canvas tests drive a hand-set clock through Reset, BeginFrame, paint and
 * EndFrame, then read the drawn value and NextFrame. Order matters there: a slot must have been
 * asked for in the previous frame to still be in flight, and the first request for a slot rests at
 * its target. Colour blending is covered at the end.
 */
#include "nodra/gfx/motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/gfx_testutil.h"

namespace nodra::gfx {
namespace {

// --- easing ---

struct CurveCase {
  Easing easing;
  long double x1, y1, x2, y2;
};

// The curves' control points, written out again so that the solver is checked
// against an inversion that shares nothing with it.
constexpr CurveCase kCurveCases[] = {
    {Easing::kEaseStandard, 0.4L, 0, 0.2L, 1},     {Easing::kEaseDecelerate, 0, 0, 0.2L, 1},
    {Easing::kEaseAccelerate, 0.4L, 0, 1, 1},      {Easing::kEaseSmooth, 0.25L, 0.1L, 0.25L, 1},
    {Easing::kEaseOutQuint, 0.22L, 1, 0.36L, 1},   {Easing::kEaseEmphasized, 0.34L, 0.69L, 0.1L, 1},
    {Easing::kEaseOvershoot, 0.3L, 1.3L, 0.3L, 1},
};

// The curve ends at 0 and 1, so the (1−t)³ term drops out and t³ has factor 1. The same function
// serves both axes. For the standard curve at t = 0.5, x is 0.15 + 0.075 + 0.125 = 0.35 and y is 0
// + 0.375 + 0.125 = 0.5, so progress 0.35 eases to 0.5.
long double CubicAxis(long double t, long double c1, long double c2) {
  const long double u = 1 - t;
  return 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t;
}

// y at x by bisection on x(t), which rises monotonically for every curve here.
long double ReferenceEase(const CurveCase& c, long double x) {
  long double lo = 0, hi = 1;
  // The bracket halves each round, so it takes 40 rounds to get from 1 to below 1e-12.
  while (hi - lo > 1e-12L) {
    const long double mid = (lo + hi) / 2;
    if (CubicAxis(mid, c.x1, c.x2) < x) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // The bisection looked only at x; the parameter it found is now put through the y control
  // points.
  return CubicAxis((lo + hi) / 2, c.y1, c.y2);
}

TEST(EasingTest, EndsAreExactForEveryCurve) {
  const float below[] = {0.0f, -0.0f, -1e-30f, -1.0f, -std::numeric_limits<float>::infinity()};
  const float above[] = {1.0f, 1.0f + 1e-7f, 2.0f, std::numeric_limits<float>::infinity()};
  // Runs through the whole byte range, so the unnamed values are held to the same exact ends as
  // the named curves.
  for (int e = 0; e < 256; ++e) {
    SCOPED_TRACE(e);
    for (float p : below) EXPECT_EQ(At(static_cast<Easing>(e), p), 0.0f) << p;
    for (float p : above) EXPECT_EQ(At(static_cast<Easing>(e), p), 1.0f) << p;
  }
}

TEST(EasingTest, LinearAndUnnamedValuesAreTheIdentity) {
  // 3 is kEaseLinear, 8 the first value past the named ones and 255 the largest byte.
  for (int e : {3, 8, 255}) {
    SCOPED_TRACE(e);
    for (float p : {1e-6f, 0.1f, 0.25f, 0.5f, 0.7f, 0.999999f}) {
      // Compared exactly: the identity must hand p back unrounded.
      EXPECT_EQ(At(static_cast<Easing>(e), p), p);
    }
  }
}

TEST(EasingTest, BezierCurvesMatchAnIndependentInversion) {
  for (const CurveCase& c : kCurveCases) {
    SCOPED_TRACE(static_cast<int>(c.easing));
    double worst = 0;
    for (int i = 1; i <= 1000; ++i) {
      // Dividing by 1001 keeps p strictly between 0 and 1, so neither end shortcut is taken. The
      // reference gets the same rounded float, so that rounding adds no difference.
      const float p = static_cast<float>(i) / 1001.0f;
      const double got = At(c.easing, p);
      const double want = static_cast<double>(ReferenceEase(c, p));
      worst = std::max(worst, std::abs(got - want));
    }
    EXPECT_LT(worst, 1e-5);
  }
}

TEST(EasingTest, OvershootRisesAboveOne) {
  float peak = 0;
  for (int i = 1; i < 100; ++i) peak = std::max(peak, At(Easing::kEaseOvershoot, i / 100.0f));
  EXPECT_GT(peak, 1.0f);
  // The others stay within [0, 1].
  for (Easing e : {Easing::kEaseStandard, Easing::kEaseDecelerate, Easing::kEaseOutQuint}) {
    for (int i = 1; i < 100; ++i) EXPECT_LE(At(e, i / 100.0f), 1.0f);
  }
}

TEST(EasingTest, LerpClampsItsFactor) {
  EXPECT_EQ(Lerp(2, 6, -1), 2);
  EXPECT_EQ(Lerp(2, 6, 0), 2);
  // 2 + (6 − 2)·0.25 = 3; the factors −1 and 7 are held to the ends instead of extrapolating.
  EXPECT_EQ(Lerp(2, 6, 0.25f), 3);
  EXPECT_EQ(Lerp(2, 6, 1), 6);
  EXPECT_EQ(Lerp(2, 6, 7), 6);
}

TEST(EasingTest, DurationSecondsKeepsNanosecondsOfLongDurations) {
  EXPECT_EQ(DurationSeconds(1'500'000'000), 1.5);
  // Below one second the whole part is 0 and the remainder carries the sign.
  EXPECT_EQ(DurationSeconds(-250 * kMs), -0.25);
  // 10^12 s + 1 ns: the whole seconds and the remainder are added separately.
  EXPECT_EQ(DurationSeconds(1'000'000'000'000'000'000 + 1), 1e9 + 1e-9);
}

// --- springs ---

struct SpringState {
  // Displacement from the target and velocity in units per second, the same pair that SpringSample
  // holds.
  double x, v;
};

// x'' = −ω²x − 2ζωx', fixed-step RK4.
SpringState Integrate(double x, double v, double omega, double zeta, double seconds) {
  // Step in seconds; the latest sample, 0.8 s, takes 80 000 steps.
  const double h = 1e-5;
  const auto acc = [&](double px, double pv) {
    return -omega * omega * px - 2 * zeta * omega * pv;
  };
  // Rounded rather than truncated, since the quotient may land just under a whole number and lose
  // a step.
  const int steps = static_cast<int>(std::llround(seconds / h));
  for (int i = 0; i < steps; ++i) {
    // Four slope estimates for each step: at its start, twice at its middle and at its end. The
    // slope of x is the velocity and the slope of v is the acceleration.
    const double k1x = v, k1v = acc(x, v);
    const double k2x = v + h / 2 * k1v, k2v = acc(x + h / 2 * k1x, v + h / 2 * k1v);
    const double k3x = v + h / 2 * k2v, k3v = acc(x + h / 2 * k2x, v + h / 2 * k2v);
    const double k4x = v + h * k3v, k4v = acc(x + h * k3x, v + h * k3v);
    // Weights 1, 2, 2, 1 over 6. The estimates are all taken before x changes, so updating x ahead
    // of v does no harm.
    x += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
    v += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
  }
  return {x, v};
}

// A spring slot that starts at `from` with velocity `speed` toward `to`.
MotionSlot SpringSlot(float from, float to, double speed, int64_t period, float bounce) {
  MotionSlot s;
  // Both ends are equal and the duration is still 0, so rebase finds a slot at rest at this value
  // and starts from it.
  s.from = s.to = from;
  s.rebase(0, period, Easing::kEaseStandard, true, 0, to, bounce);
  // Set after rebase, which gives a spring the slot's current velocity and would overwrite an
  // earlier value.
  s.speed = speed;
  return s;
}

TEST(SpringTest, MatchesANumericalIntegration) {
  struct Case {
    float bounce;
    double speed;
  };
  // Bounce 0 is critically damped, the others swing; 2 lies outside the range and is clamped to
  // 0.95.
  const Case cases[] = {{0, 0}, {0, 3}, {0.3f, 0}, {0.3f, -2}, {0.95f, 0}, {2, 1}};
  const int64_t period = 400 * kMs;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bounce " << c.bounce << " speed " << c.speed);
    const MotionSlot s = SpringSlot(1, 0, c.speed, period, c.bounce);
    for (double t : {0.01, 0.05, 0.13, 0.3, 0.5, 0.8}) {
      SCOPED_TRACE(t);
      // The target is 0, so value and displacement are the same number. Omega and zeta come from
      // the slot for both sides: this compares the motion only, while their derivation is checked
      // in the next test.
      const SpringSample got = springAt(1, c.speed, s.omega, s.zeta, t);
      const SpringState want = Integrate(1, c.speed, s.omega, s.zeta, t);
      EXPECT_NEAR(got.displacement, want.x, 1e-4);
      EXPECT_NEAR(got.velocity, want.v, 1e-4);
    }
  }
}

TEST(SpringTest, BounceSetsTheDampingRatio) {
  const int64_t period = 250 * kMs;
  EXPECT_EQ(SpringSlot(0, 1, 0, period, 0).zeta, 1.0);
  EXPECT_EQ(SpringSlot(0, 1, 0, period, -3).zeta, 1.0);
  // Subtracted in float and then widened, because the bounce is a float; a subtraction in double
  // would give slightly different bits.
  EXPECT_EQ(SpringSlot(0, 1, 0, period, 0.95f).zeta, static_cast<double>(1.0f - 0.95f));
  EXPECT_EQ(SpringSlot(0, 1, 0, period, 2).zeta, SpringSlot(0, 1, 0, period, 0.95f).zeta);
  // One undamped turn per period: 2π / 0.25 s, about 25.1 radians per second.
  EXPECT_DOUBLE_EQ(SpringSlot(0, 1, 0, period, 0).omega, 2 * std::numbers::pi / 0.25);
}

TEST(SpringTest, CriticalDampingNeverOvershoots) {
  const int64_t period = 300 * kMs;
  const MotionSlot s = SpringSlot(0, 100, 0, period, 0);
  // From rest the remaining distance is 100·(1 + ωt)·e^(−ωt), which never changes sign. The bound
  // also catches a rounding to float that lands above 100. ASSERT stops at the first failure
  // instead of reporting thousands of samples.
  for (int64_t t = 0; t <= 12 * period; t += kMs) ASSERT_LE(s.value(t), 100.0f) << t;
  EXPECT_EQ(s.value(12 * period), 100.0f);
}

TEST(SpringTest, SettlesByTwelvePeriodsAtTheLatest) {
  const int64_t period = 300 * kMs;
  // Bounce 0.95 still swings visibly after 12 periods; the cap ends it.
  const MotionSlot s = SpringSlot(0, 100, 0, period, 0.95f);
  // With damping 0.05 the swing has shrunk to about e^(−3.77), or 2.3 units of the 100, so one
  // nanosecond before the cap the value is still visibly off target.
  EXPECT_FALSE(s.settled(12 * period - 1));
  EXPECT_NE(s.value(12 * period - 1), 100.0f);
  EXPECT_TRUE(s.settled(12 * period));
  EXPECT_EQ(s.value(12 * period), 100.0f);
  EXPECT_EQ(s.velocity(12 * period), 0.0);
  // A period whose twelve-fold overflows the clock's range never hits the cap.
  MotionSlot huge = SpringSlot(0, 100, 0, std::numeric_limits<int64_t>::max() / 2, 0.95f);
  // Only one period has passed here, with roughly 73 percent of the swing left, so a cap computed
  // with wrapped arithmetic would show up as an early rest.
  EXPECT_FALSE(huge.settled(std::numeric_limits<int64_t>::max() / 2));
}

TEST(SpringTest, RestsOnlyWhenAtTargetWithoutSpeed) {
  MotionSlot s = SpringSlot(5, 5, 0, 100 * kMs, 0);
  EXPECT_TRUE(s.settled(0));
  // At the target but moving, the spring is about to leave it, so rest needs both zero
  // displacement and zero velocity.
  s.speed = 1;
  EXPECT_FALSE(s.settled(0));
  EXPECT_EQ(s.value(0), 5.0f);  // no time has passed yet
}

// --- tweens ---

TEST(TweenTest, ValueFollowsTheCurveAndEndsAtTheTarget) {
  MotionSlot s;
  s.from = 10;
  s.to = 20;
  s.start = 1000;
  s.duration = 100 * kMs;
  s.easing = Easing::kEaseLinear;
  // Time 0 lies 1000 ns before the start; progress is negative there and the value stays at
  // `from`.
  EXPECT_EQ(s.value(0), 10.0f);
  EXPECT_EQ(s.value(1000), 10.0f);
  EXPECT_FLOAT_EQ(s.value(1000 + 25 * kMs), 12.5f);
  EXPECT_EQ(s.value(1000 + 100 * kMs), 20.0f);
  // The end is inclusive: the last nanosecond still counts as in flight, start + duration does
  // not.
  EXPECT_FALSE(s.settled(1000 + 100 * kMs - 1));
  EXPECT_TRUE(s.settled(1000 + 100 * kMs));
  // Linear: 10 units in 0.1 s, measured inside the animation at both ends.
  EXPECT_NEAR(s.velocity(1000 + 50 * kMs), 100.0, 1e-3);
  // A slope measured across the start or the end would take in the flat stretch outside the
  // animation and come out below 100.
  EXPECT_NEAR(s.velocity(1000), 100.0, 1e-3);
  EXPECT_NEAR(s.velocity(1000 + 100 * kMs - 1), 100.0, 1e-2);
}

TEST(TweenTest, RetargetStartsFromTheCurrentValueAtRest) {
  MotionSlot s;
  s.from = s.to = 0;
  s.retarget(0, Motion{100 * kMs, Easing::kEaseLinear}, 10);
  // Halfway from 0 to 10 the value is 5, and that becomes the new start. The old rise of 100 units
  // per second is dropped, so at 100 ms the value is 5 + (0 − 5)·0.5 = 2.5.
  s.retarget(50 * kMs, Motion{100 * kMs, Easing::kEaseLinear}, 0);
  EXPECT_FLOAT_EQ(s.from, 5.0f);
  EXPECT_EQ(s.to, 0.0f);
  EXPECT_EQ(s.start, 50 * kMs);
  EXPECT_EQ(s.speed, 0.0);
  // A full duration again from the retarget.
  EXPECT_FLOAT_EQ(s.value(100 * kMs), 2.5f);
  EXPECT_EQ(s.value(150 * kMs), 0.0f);
}

// --- the canvas's slots and clock ---

// A canvas on a manual clock.
class MotionCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The canvas reads the member through `this`, so a test moves time simply by assigning clock_.
    canvas_.SetClock([this] { return clock_; });
  }
  // One frame at `at`: Reset, BeginFrame, paint, EndFrame.
  template <class Paint>
  void Frame(int64_t at, Paint paint) {
    // Set before BeginFrame, because the first reading in a frame fixes the time for all of it.
    clock_ = at;
    canvas_.Reset();
    canvas_.BeginFrame();
    paint();
    canvas_.EndFrame();
  }
  // The scope must not be 0: an ID with scope 0 and a plain index is not animated, as
  // InactiveCanvasReturnsTargets shows.
  ID Id(int i) { return ID{Scope{2}, Index(i)}; }

  Canvas canvas_;
  int64_t clock_ = 0;
};

// Linear, so the expected values follow directly from the elapsed share of 100 ms.
const Motion kTween{100 * kMs, Easing::kEaseLinear};
// Bounce 0, hence critically damped: it approaches its target without swinging.
const Motion kSpring{300 * kMs, Easing::kEaseStandard, true, 0};

TEST_F(MotionCanvasTest, FirstRequestRestsThenANewTargetAnimates) {
  float v = -1;
  Frame(0, [&] { v = canvas_.Animate(Id(1), 0, 10, kTween); });
  EXPECT_EQ(v, 10);
  EXPECT_FALSE(canvas_.NextFrame().second);
  // The new target starts at this frame's time: the old value is drawn.
  Frame(10 * kMs, [&] { v = canvas_.Animate(Id(1), 0, 20, kTween); });
  EXPECT_EQ(v, 10);
  // Delay 0 with true asks for the next frame at once; without that the animation would stop after
  // its first frame.
  EXPECT_EQ(canvas_.NextFrame(), (std::pair<int64_t, bool>{0, true}));
  Frame(60 * kMs, [&] { v = canvas_.Animate(Id(1), 0, 20, kTween); });
  // 50 of 100 ms have passed since the retarget at 10 ms: 10 + 10·0.5 = 15.
  EXPECT_FLOAT_EQ(v, 15);
  EXPECT_TRUE(canvas_.NextFrame().second);
  Frame(110 * kMs, [&] { v = canvas_.Animate(Id(1), 0, 20, kTween); });
  EXPECT_EQ(v, 20);
  EXPECT_FALSE(canvas_.NextFrame().second);
}

TEST_F(MotionCanvasTest, SlotsAreKeyedByIdAndSlotByte) {
  float a = 0, b = 0;
  Frame(0, [&] {
    canvas_.Animate(Id(1), 0, 0, kTween);
    canvas_.Animate(Id(1), 1, 100, kTween);
  });
  Frame(kMs, [&] {
    // Only slot byte 0 gets a new target. At 51 ms it is halfway from 0 to 50, while byte 1 of the
    // same ID stays at rest at 100.
    canvas_.Animate(Id(1), 0, 50, kTween);
    canvas_.Animate(Id(1), 1, 100, kTween);
  });
  Frame(51 * kMs, [&] {
    a = canvas_.Animate(Id(1), 0, 50, kTween);
    b = canvas_.Animate(Id(1), 1, 100, kTween);
  });
  EXPECT_FLOAT_EQ(a, 25);
  EXPECT_EQ(b, 100);
}

TEST_F(MotionCanvasTest, RetargetMidTweenStartsAtRestMidSpringKeepsVelocity) {
  struct Case {
    const char* name;
    Motion motion;
    bool keeps_rising;  // right after retargeting downward
  };
  const Case cases[] = {{"tween", {100 * kMs, Easing::kEaseLinear}, false},
                        {"spring", kSpring, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    int64_t now = 0;
    canvas.SetClock([&] { return now; });
    const auto frame = [&](int64_t at, float target) {
      now = at;
      canvas.Reset();
      canvas.BeginFrame();
      const float v = canvas.Animate(Id(1), 0, target, c.motion);
      canvas.EndFrame();
      return v;
    };
    frame(0, 0);
    frame(kMs, 100);
    const float before = frame(40 * kMs, 100);
    // One nanosecond after the previous frame, so the old animation has hardly moved and a jump
    // would be plain to see.
    const float at_retarget = frame(40 * kMs + 1, 0);
    const float after = frame(45 * kMs, 0);
    EXPECT_GT(before, 0);
    // No jump: the new animation starts where the old one was.
    EXPECT_NEAR(at_retarget, before, 0.01);
    // The tween falls at once, from 39 to 39·0.95 = 37.05 in 5 ms. The spring is at about 20 and
    // still rising at some 750 units per second, so it climbs a few units more before it turns.
    EXPECT_EQ(after > at_retarget, c.keeps_rising) << at_retarget << " -> " << after;
  }
}

TEST_F(MotionCanvasTest, ASlotNotAskedForIsForgotten) {
  float v = 0;
  Frame(0, [&] { canvas_.Animate(Id(1), 0, 0, kTween); });
  Frame(kMs, [&] { canvas_.Animate(Id(1), 0, 100, kTween); });
  // A frame without the request drops the slot at its end. Had it survived, the next request would
  // start from the old animation's value, 29 at 30 ms, instead of resting at 40.
  Frame(20 * kMs, [] {});
  Frame(30 * kMs, [&] { v = canvas_.Animate(Id(1), 0, 40, kTween); });
  EXPECT_EQ(v, 40);  // at rest at its new target
  EXPECT_FALSE(canvas_.NextFrame().second);
}

TEST_F(MotionCanvasTest, ReorderedRequestsFindTheirSlots) {
  // Three values in flight, asked for in one order and then the reverse;
  // a second canvas keeps the order and must see the same values.
  Canvas stable;
  stable.SetClock([this] { return clock_; });
  const float targets[] = {100, 200, 300};
  const auto ask = [&](Canvas& c, int i, bool initial) {
    return c.Animate(Id(i), 0, initial ? 0 : targets[i], kTween);
  };
  // Both canvases get the same start: three slots at rest at 0, then sent to their targets at 1
  // ms.
  for (Canvas* c : {&canvas_, &stable}) {
    clock_ = 0;
    c->Reset();
    c->BeginFrame();
    for (int i = 0; i < 3; ++i) ask(*c, i, true);
    c->EndFrame();
    clock_ = kMs;
    c->Reset();
    c->BeginFrame();
    for (int i = 0; i < 3; ++i) ask(*c, i, false);
    c->EndFrame();
  }
  for (int64_t at : {20 * kMs, 40 * kMs, 60 * kMs}) {
    clock_ = at;
    float got[3], want[3];
    canvas_.Reset();
    canvas_.BeginFrame();
    // The cursor expects the first slot but the last is asked for, so each lookup has to fall back
    // to the search.
    for (int i = 2; i >= 0; --i) got[i] = ask(canvas_, i, false);
    canvas_.EndFrame();
    stable.Reset();
    stable.BeginFrame();
    for (int i = 0; i < 3; ++i) want[i] = ask(stable, i, false);
    stable.EndFrame();
    for (int i = 0; i < 3; ++i) {
      // Exact equality holds because both canvases do the same arithmetic on the same times.
      EXPECT_EQ(got[i], want[i]) << at << " " << i;
      EXPECT_GT(got[i], 0);
      // A slot that was not found would be made anew, resting at its target, and fail this bound.
      EXPECT_LT(got[i], targets[i]);
    }
  }
}

TEST_F(MotionCanvasTest, NowIsOneTimePerFrameAndNeverGoesBack) {
  int64_t a = 0, b = 0;
  canvas_.Reset();
  clock_ = 5 * kMs;
  canvas_.BeginFrame();
  a = canvas_.Now();
  // The clock moves on inside the frame, yet the second reading must repeat the first, so that the
  // values painted in one frame belong to one moment.
  clock_ = 9 * kMs;
  b = canvas_.Now();
  canvas_.EndFrame();
  EXPECT_EQ(a, 5 * kMs);
  EXPECT_EQ(b, 5 * kMs);
  // Outside a frame the clock is read directly.
  EXPECT_EQ(canvas_.Now(), 9 * kMs);
  clock_ = 2 * kMs;  // the clock goes backwards
  EXPECT_EQ(canvas_.Now(), 9 * kMs);
  // The clamp holds inside frames as well: the clock says 3 ms, the canvas keeps 9 ms.
  Frame(3 * kMs, [&] { a = canvas_.Now(); });
  EXPECT_EQ(a, 9 * kMs);
  // Without a clock the last time stays.
  canvas_.SetClock(nullptr);
  EXPECT_FALSE(canvas_.HasClock());
  EXPECT_EQ(canvas_.Now(), 9 * kMs);
  EXPECT_EQ(Canvas().Now(), 0);
}

TEST_F(MotionCanvasTest, FrameRequests) {
  struct Case {
    const char* name;
    std::vector<int64_t> timed;  // RequestFrameIn delays, in order
    bool immediate;              // RequestFrame as well
    std::pair<int64_t, bool> want;
  };
  const Case cases[] = {
      {"none", {}, false, {0, false}},
      {"earliest timed request wins", {30 * kMs, 10 * kMs}, false, {10 * kMs, true}},
      {"a later, longer one does not replace it", {10 * kMs, 30 * kMs}, false, {10 * kMs, true}},
      {"delay 0 is immediate", {30 * kMs, 0}, false, {0, true}},
      {"negative delay is immediate", {-5}, false, {0, true}},
      {"RequestFrame wins over timed", {30 * kMs}, true, {0, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame(0, [&] {
      // In the stored wake time 0 means no request, so a delay of 0 or less cannot be kept as a
      // timed one and has to become an immediate request.
      for (int64_t d : c.timed) canvas_.RequestFrameIn(d);
      if (c.immediate) canvas_.RequestFrame();
    });
    EXPECT_EQ(canvas_.NextFrame(), c.want);
  }
  // Requests last for one frame only.
  Frame(kMs, [] {});
  EXPECT_FALSE(canvas_.NextFrame().second);
}

TEST_F(MotionCanvasTest, ReducedMotionJumps) {
  float v = 0;
  canvas_.SetReduceMotion(true);
  EXPECT_TRUE(canvas_.ReduceMotion());
  Frame(0, [&] { canvas_.Animate(Id(1), 0, 0, kSpring); });
  Frame(kMs, [&] { v = canvas_.Animate(Id(1), 0, 100, kSpring); });
  // The target is drawn in the very frame that changes it, and no further frame is asked for.
  EXPECT_EQ(v, 100);
  EXPECT_FALSE(canvas_.NextFrame().second);
  // A jump cancels a running animation too.
  canvas_.SetReduceMotion(false);
  Frame(2 * kMs, [&] { canvas_.Animate(Id(1), 0, 0, kTween); });
  canvas_.SetReduceMotion(true);
  // The target is the same as in the frame before, so it is the setting alone that ends the tween;
  // otherwise 99 would be drawn, 1 ms into the way from 100 to 0.
  Frame(3 * kMs, [&] { v = canvas_.Animate(Id(1), 0, 0, kTween); });
  EXPECT_EQ(v, 0);
  EXPECT_FALSE(canvas_.NextFrame().second);
}

TEST_F(MotionCanvasTest, InactiveCanvasReturnsTargets) {
  // Outside a frame, for a zero ID, and without a clock.
  EXPECT_EQ(canvas_.Animate(Id(1), 0, 7, kTween), 7);
  float zero = 0, clockless = 0;
  Frame(0, [&] {
    canvas_.Animate(ID{Scope{0}, Index(3)}, 0, 1, kTween);
    // A slot that was kept would still draw 1 in the frame of its retarget; getting 5 shows that
    // nothing was stored for this ID.
    zero = canvas_.Animate(ID{Scope{0}, Index(3)}, 0, 5, kTween);
  });
  EXPECT_EQ(zero, 5);
  Canvas bare;
  // Without a clock even BeginFrame does not make the canvas animate, so the second target comes
  // straight back.
  bare.BeginFrame();
  bare.Animate(Id(1), 0, 1, kTween);
  clockless = bare.Animate(Id(1), 0, 9, kTween);
  bare.EndFrame();
  EXPECT_EQ(clockless, 9);
  EXPECT_FALSE(bare.NextFrame().second);
}

TEST_F(MotionCanvasTest, NaNTargetAnimatesEveryFrame) {
  Frame(0, [&] { canvas_.Animate(Id(1), 0, 1, kTween); });
  // NaN is unequal even to itself, so each request looks like a new target and restarts the tween.
  // That is why 200 and 900 ms, well past its 100 ms, still ask for a frame.
  for (int64_t at : {kMs, 200 * kMs, 900 * kMs}) {
    Frame(at, [&] { canvas_.Animate(Id(1), 0, NAN, kTween); });
    EXPECT_TRUE(canvas_.NextFrame().second) << at;
  }
}

TEST_F(MotionCanvasTest, KeepDeclaredMotionKeepsThePreviousDeclarationOnly) {
  float declared = 0, undeclared = 0;
  Frame(0, [&] {
    canvas_.Animate(Id(1), 0, 0, kTween);
    canvas_.Animate(Id(2), 0, 0, kTween);
  });
  Frame(kMs, [&] {
    canvas_.BeginDeclaration();
    canvas_.Animate(Id(1), 0, 100, kTween);
    canvas_.EndDeclaration();
    canvas_.Animate(Id(2), 0, 100, kTween);
  });
  // Replayed: nobody asks, the declared slot survives.
  Frame(11 * kMs, [&] { canvas_.KeepDeclaredMotion(); });
  // The kept slot has been running since 1 ms, so it is halfway. The other was swept at the end of
  // the replayed frame.
  Frame(51 * kMs, [&] {
    declared = canvas_.Animate(Id(1), 0, 100, kTween);
    undeclared = canvas_.Animate(Id(2), 0, 100, kTween);
  });
  EXPECT_FLOAT_EQ(declared, 50);
  EXPECT_EQ(undeclared, 100);  // forgotten, so it starts at rest
  // The last request was not a declaration: replaying keeps nothing.
  Frame(52 * kMs, [&] { canvas_.KeepDeclaredMotion(); });
  // The request at 51 ms came outside a declaration and cleared the slot's mark, so the replay at
  // 52 ms let it go. A surviving slot would draw its old value here, not 0.
  Frame(53 * kMs, [&] { declared = canvas_.Animate(Id(1), 0, 0, kTween); });
  EXPECT_EQ(declared, 0);
}

TEST_F(MotionCanvasTest, SweepGivesStorageBackAfterAPeak) {
  Frame(0, [&] {
    for (int i = 0; i < 2000; ++i) canvas_.Animate(Id(i), 0, 0, kTween);
  });
  Frame(kMs, [&] {
    for (int i = 0; i < 10; ++i) canvas_.Animate(Id(i), 0, 1, kTween);
  });
  float v = 0;
  Frame(51 * kMs, [&] {
    // Sweeping 1990 of 2000 slots must carry the start time and the starting value of the ten
    // others along: 50 of 100 ms gives 0.5.
    for (int i = 0; i < 10; ++i) v = canvas_.Animate(Id(i), 0, 1, kTween);
  });
  EXPECT_FLOAT_EQ(v, 0.5f);  // the survivors kept their animations
}

TEST_F(MotionCanvasTest, WindowActive) {
  EXPECT_TRUE(canvas_.WindowActive());
  canvas_.SetWindowActive(false);
  EXPECT_FALSE(canvas_.WindowActive());
  canvas_.SetWindowActive(true);
  EXPECT_TRUE(canvas_.WindowActive());
}

// The sweep's storage rule on the state itself.
TEST(MotionStateTest, SweepShrinksOnlyUnderAQuarterOfALargeList) {
  struct Case {
    size_t before, after;
    bool shrinks;
  };
  // A quarter of 1000 is 250: 10 survivors fall below it, 300 do not. With 200 slots the list is
  // too small to shrink, even down to one survivor.
  const Case cases[] = {{1000, 10, true}, {1000, 300, false}, {200, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after);
    MotionState m;
    m.frame = 2;
    m.slots.resize(c.before);
    for (size_t i = 0; i < c.before; ++i) {
      m.slots[i].id = ID{Scope{2}, Index(static_cast<int64_t>(i))};
      // The frame is 2, so slots marked 2 were asked for now and stay, while those marked 1 are
      // stale.
      m.slots[i].seen = i < c.after ? 2 : 1;
    }
    const size_t capacity = m.slots.capacity();
    m.sweep();
    ASSERT_EQ(m.slots.size(), c.after);
    for (size_t i = 0; i < c.after; ++i)
      EXPECT_EQ(m.slots[i].id.name, Index(static_cast<int64_t>(i)));
    if (c.shrinks) {
      // Twice the survivors leaves room to grow, 20 places for 10 slots, so the next few new slots
      // need no allocation.
      EXPECT_EQ(m.slots.capacity(), 2 * c.after);
    } else {
      EXPECT_EQ(m.slots.capacity(), capacity);
    }
  }
}

// --- colour blending ---

TEST(ColorTest, Mix) {
  const Color red{1, 0, 0, 1}, clear_blue{0, 0, 1, 0};
  // Colours are weighted by their alpha, so the fully transparent blue adds nothing: red is 0.5 /
  // 0.5 = 1 and only the opacity drops.
  EXPECT_EQ(red.Mix(clear_blue, 0.5f), (Color{1, 0, 0, 0.5f}));
  EXPECT_EQ(red.Mix(clear_blue, 0), red);
  EXPECT_EQ(red.Mix(clear_blue, -2), red);
  EXPECT_EQ(red.Mix(clear_blue, 1), clear_blue);
  EXPECT_EQ(red.Mix(clear_blue, 3), clear_blue);
  const Color blue{0, 0, 1, 1};
  EXPECT_EQ(red.Mix(blue, 0.5f), (Color{0.5f, 0, 0.5f, 1}));
  // The resulting alpha is 0, which cannot be divided by; the answer is the all-zero colour.
  EXPECT_EQ((Color{1, 1, 1, 0}).Mix(Color{0.5f, 0, 0, 0}, 0.5f), Color{});
  // Premultiplied: a quarter-opaque white toward opaque black at 0.5.
  const Color m = (Color{1, 1, 1, 0.25f}).Mix(Color{0, 0, 0, 1}, 0.5f);
  // Alpha is 0.25 + 0.75·0.5 = 0.625. Weighted red goes from 0.25 to 0, so 0.125 at the middle,
  // and is divided by that alpha again.
  EXPECT_FLOAT_EQ(m.Alpha, 0.625f);
  EXPECT_FLOAT_EQ(m.Red, 0.125f / 0.625f);
}

TEST(ColorTest, Over) {
  const Color black{0, 0, 0, 1}, white_half{1, 1, 1, 0.5f}, green{0, 1, 0, 1};
  EXPECT_EQ((Color{1, 0, 0, 0}).Over(green), green);
  EXPECT_EQ(green.Over(black), green);
  // Half of the white and half of the black behind it give 0.5 in each channel, and an opaque
  // backdrop keeps the result opaque.
  EXPECT_EQ(white_half.Over(black), (Color{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(white_half.Over(Color{}), white_half);
  const Color o = white_half.Over(Color{0, 0, 0, 0.5f});
  // The backdrop shows through the uncovered half: 0.5 + 0.5·0.5 = 0.75. Being black it adds no
  // red, so red is the white's 0.5 over 0.75.
  EXPECT_FLOAT_EQ(o.Alpha, 0.75f);
  EXPECT_FLOAT_EQ(o.Red, 0.5f / 0.75f);
}

}  // namespace
}  // namespace nodra::gfx
