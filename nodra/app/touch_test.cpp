// Touch gestures through a window on the headless backend, with the canvas
// clock driven by hand: taps, delayed and long presses, drags, pans, pinches,
// flings, snapping to small targets and the sliders that press at once.
#include "nodra/internal/input/touch.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "nodra/app/driver.h"
#include "nodra/app/errors.h"
#include "nodra/app/invalidator.h"
#include "nodra/app/painter_internal.h"
#include "nodra/app/window_testutil.h"
#include "nodra/internal/interaction/interaction.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/internal/platform/timer.h"

namespace nodra::app {
namespace {

using gfx::ID;
using gfx::PointerButton;
using gfx::PointerEventKind;

class TouchTest : public HeadlessWindowTest {
 protected:
  const ID kButton = gfx::Scope{21}.At(1);
  const ID kSlider = gfx::Scope{21}.At(2);
  const ID kSmall = gfx::Scope{21}.At(3);

  void Open() {
    Config c;
    c.Paint = [this](gfx::Canvas& canvas, gfx::Size) {
      for (ID id : {kButton, kSmall}) {
        if (canvas.Clicked(id)) clicked_.push_back(id);
      }
      canvas.HitWithOptions(kButton, {10, 10, 100, 30}, "button", {});
      gfx::HitOptions slider;
      slider.Role = gfx::Role::kSlider;
      canvas.HitWithOptions(kSlider, {10, 200, 200, 20}, "slider", slider);
      canvas.HitWithOptions(kSmall, {300, 100, 10, 10}, "small", {});
    };
    c.OnPointer = [this](const gfx::PointerEvent& e) {
      pointers_.push_back(e);
      return gfx::EventResult{};
    };
    c.OnScroll = [this](const gfx::ScrollEvent& e) {
      scrolls_.push_back(e);
      gfx::EventResult r;
      r.Handled = r.Repaint = scrollable_;
      return r;
    };
    c.OnPinch = [this](const gfx::PinchEvent& e) {
      pinches_.push_back(e);
      gfx::EventResult r;
      r.Repaint = true;
      return r;
    };
    OpenWindow(std::move(c));
    canvas_->SetClock([this] { return now_; });
  }

  // One contact event at time `ms`, as the backend sends it.
  void Touch(PointerEventKind kind, int32_t id, float x, float y, double ms) {
    now_ = int64_t(ms * kMs);
    platform::PointerEvent e;
    e.Kind = kind;
    e.X = x;
    e.Y = y;
    e.ScreenX = x + 1000;
    e.ScreenY = y + 500;
    e.Device = gfx::PointerDevice::kTouch;
    e.PointerID = id;
    ASSERT_TRUE(window_->CallPointer(e));
  }
  // A repaint at time `ms`, which advances timed gestures first.
  void Repaint(double ms) {
    now_ = int64_t(ms * kMs);
    ASSERT_TRUE(painter_->repaint(kReasonTimer).has_value());
  }
  int Count(PointerEventKind kind, PointerButton button = PointerButton::kNone) const {
    int n = 0;
    for (const gfx::PointerEvent& e : pointers_) {
      if (e.Kind == kind && (button == PointerButton::kNone || e.Button == button)) ++n;
    }
    return n;
  }
  int Scrolls(gfx::ScrollPhase phase) const {
    int n = 0;
    for (const gfx::ScrollEvent& e : scrolls_) n += e.Phase == phase;
    return n;
  }
  void Clear() {
    pointers_.clear();
    scrolls_.clear();
    pinches_.clear();
    clicked_.clear();
  }
  // A quick pan down from (200, 50) at time 0: a move of `first` px past
  // the slop, then one of `second` px, 10 ms apart, lifted at once.
  void Flick(float first, float second) {
    Touch(PointerEventKind::kDown, 1, 200, 50, 0);
    Touch(PointerEventKind::kMove, 1, 200, 50 + first, 10);
    Touch(PointerEventKind::kMove, 1, 200, 50 + first + second, 20);
    Touch(PointerEventKind::kUp, 1, 200, 50 + first + second, 20);
  }
  bool Active() const { return painter_->touch && painter_->touch->active(); }

  int64_t now_ = 0;
  bool scrollable_ = true;
  std::vector<gfx::PointerEvent> pointers_;
  std::vector<gfx::ScrollEvent> scrolls_;
  std::vector<gfx::PinchEvent> pinches_;
  std::vector<ID> clicked_;
};

TEST_F(TouchTest, InstalledByThePackageStartUp) {
  (void)packageStartup();
  EXPECT_EQ(thePainterHooks().touchEvent, &touchEvent);
  EXPECT_EQ(thePainterHooks().advanceTouch, &advanceTouch);
}

TEST_F(TouchTest, TapsClickWithTheirCount) {
  Open();
  const double starts[] = {0, 200, 400, 600};
  const int64_t counts[] = {1, 2, 3, 1};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    Clear();
    Touch(PointerEventKind::kDown, 1, 50, 25, starts[i]);
    EXPECT_TRUE(pointers_.empty());  // the press waits for the delay
    Touch(PointerEventKind::kUp, 1, 50, 25, starts[i] + 50);
    ASSERT_EQ(pointers_.size(), 3u);
    EXPECT_EQ(pointers_[0].Kind, PointerEventKind::kDown);
    EXPECT_EQ(pointers_[1].Kind, PointerEventKind::kUp);
    EXPECT_EQ(pointers_[2].Kind, PointerEventKind::kExit);
    EXPECT_EQ(pointers_[0].ClickCount, counts[i]);
    EXPECT_EQ(pointers_[0].Device, gfx::PointerDevice::kTouch);
    EXPECT_EQ(pointers_[0].PointerID, 1);
    EXPECT_EQ(pointers_[0].ScreenX, 1050);
    EXPECT_EQ(pointers_[0].Target, kButton);
    EXPECT_EQ(clicked_, std::vector<ID>{kButton});
  }
}

TEST_F(TouchTest, OneFinger) {
  struct Case {
    const char* name;
    // (kind, x, y, ms) of the finger; a kind of kNone is a repaint.
    std::vector<std::tuple<PointerEventKind, float, float, double>> trace;
    int downs, moves, secondaryDowns, exits;  // a cancel reaches onPointer as an exit
    int scrolls, scrollEnds;
  };
  const auto D = PointerEventKind::kDown, M = PointerEventKind::kMove, U = PointerEventKind::kUp,
             R = PointerEventKind::kNone;
  const Case cases[] = {
      {"9 px before the delay pans and never presses",
       {{D, 50, 25, 0}, {M, 50, 34, 50}, {R, 0, 0, 150}, {R, 0, 0, 600}, {U, 50, 34, 700}},
       0,
       0,
       0,
       0,
       1,
       1},
      {"9 px after the press drags without a long press",
       {{D, 50, 25, 0}, {R, 0, 0, 100}, {M, 50, 34, 150}, {R, 0, 0, 600}, {U, 50, 34, 700}},
       1,
       1,
       0,
       1,
       0,
       0},
      {"held still becomes a secondary click",
       {{D, 50, 25, 0}, {R, 0, 0, 100}, {R, 0, 0, 500}, {U, 50, 25, 700}},
       2,
       0,
       1,
       2,
       0,
       0},
      {"a slider presses at once and drags",
       {{D, 50, 210, 0}, {M, 80, 210, 20}, {M, 120, 210, 40}, {U, 120, 210, 60}},
       1,
       2,
       0,
       1,
       0,
       0},
  };
  Open();
  double base = 0;  // the canvas clock never goes back
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    base += 2000;
    bool first = true;
    for (const auto& [kind, x, y, ms] : c.trace) {
      if (kind == R) {
        Repaint(base + ms);
      } else {
        Touch(kind, 1, x, y, base + ms);
      }
      if (first && kind == D && std::string(c.name).find("slider") != std::string::npos) {
        EXPECT_EQ(Count(PointerEventKind::kDown), 1);  // in the down's own call
      }
      first = false;
    }
    EXPECT_EQ(Count(PointerEventKind::kDown), c.downs);
    EXPECT_EQ(Count(PointerEventKind::kMove), c.moves);
    EXPECT_EQ(Count(PointerEventKind::kDown, PointerButton::kSecondary), c.secondaryDowns);
    EXPECT_EQ(Count(PointerEventKind::kExit), c.exits);
    EXPECT_EQ(Scrolls(gfx::ScrollPhase::kBegan), c.scrolls);
    EXPECT_EQ(Scrolls(gfx::ScrollPhase::kEnded), c.scrollEnds);
    if (c.scrolls) {
      // The first pan step includes the slop and the content follows the
      // finger.
      EXPECT_EQ(scrolls_[0].DeltaY, -9);
      EXPECT_EQ(scrolls_[0].Y, 25);  // at the gesture's start
      EXPECT_TRUE(scrolls_[0].Precise);
    }
    if (c.secondaryDowns) {
      // Cancel (an exit), secondary down and up, and on the lift only an
      // exit: no primary release.
      EXPECT_EQ(Count(PointerEventKind::kUp, PointerButton::kPrimary), 0);
      EXPECT_EQ(Count(PointerEventKind::kUp, PointerButton::kSecondary), 1);
    }
    for (const gfx::PointerEvent& e : pointers_) {
      if (e.Kind == PointerEventKind::kMove) {
        EXPECT_TRUE(e.Captured);
      }
    }
    EXPECT_FALSE(Active());
  }
}

TEST_F(TouchTest, SecondFingerEndsTheGestureAndMayPinch) {
  struct Case {
    const char* name;
    bool pressed;  // the first finger's press was delivered (else it pans)
    float distance;
    bool pinch;
  };
  const Case cases[] = {
      {"pan, 30 px", false, 30, true},
      {"pan, 20 px", false, 20, false},
      {"press, 30 px", true, 30, true},
      {"press, 20 px", true, 20, false},
  };
  Open();
  double t = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    Touch(PointerEventKind::kDown, 1, 200, 100, t);
    if (c.pressed) {
      Repaint(t + 100);
      ASSERT_EQ(Count(PointerEventKind::kDown), 1);
    } else {
      Touch(PointerEventKind::kMove, 1, 200, 120, t + 20);
      ASSERT_EQ(Scrolls(gfx::ScrollPhase::kBegan), 1);
    }
    const float y = c.pressed ? 100 : 120;
    Touch(PointerEventKind::kDown, 2, 200 + c.distance, y, t + 150);
    if (c.pressed) {
      // The press is cancelled: the cancel (an exit to onPointer) and the exit.
      EXPECT_EQ(Count(PointerEventKind::kExit), 2);
      EXPECT_EQ(Count(PointerEventKind::kUp), 0);
    } else {
      EXPECT_EQ(Scrolls(gfx::ScrollPhase::kEnded), 1);
    }
    ASSERT_EQ(pinches_.size(), c.pinch ? 1u : 0u);
    if (c.pinch) {
      EXPECT_EQ(pinches_[0].Phase, gfx::PinchPhase::kBegan);
      EXPECT_EQ(pinches_[0].Scale, 1);
      EXPECT_EQ(pinches_[0].X, 200 + c.distance / 2);
      Touch(PointerEventKind::kMove, 2, 200 + 2 * c.distance, y, t + 170);
      ASSERT_EQ(pinches_.size(), 2u);
      EXPECT_EQ(pinches_[1].Phase, gfx::PinchPhase::kChanged);
      EXPECT_FLOAT_EQ(pinches_[1].Scale, 2);
      Touch(PointerEventKind::kUp, 2, 200 + 2 * c.distance, y, t + 190);
      EXPECT_EQ(pinches_.back().Phase, gfx::PinchPhase::kEnded);
    }
    Touch(PointerEventKind::kUp, 1, 200, y, t + 200);
    Touch(PointerEventKind::kUp, 2, 200 + c.distance, y, t + 200);
    EXPECT_FALSE(Active());
    t += 1000;
  }
}

TEST_F(TouchTest, FlingOnlyFromAFastLift) {
  Open();
  struct Case {
    const char* name;
    float speed;
    bool flings;
  };
  const Case cases[] = {{"40 px/s", 40, false}, {"600 px/s", 600, true}};
  double t = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    Touch(PointerEventKind::kDown, 1, 200, 50, t);
    float y = 70;
    Touch(PointerEventKind::kMove, 1, 200, y, t + 10);
    double at = t + 10;
    for (int i = 0; i < 8; ++i) {
      at += 10;
      y += c.speed / 100;
      Touch(PointerEventKind::kMove, 1, 200, y, at);
    }
    Touch(PointerEventKind::kUp, 1, 200, y, at);
    EXPECT_EQ(Active(), c.flings);
    scrolls_.clear();
    Repaint(at + 100);
    Repaint(at + 200);
    Repaint(at + 300);
    if (!c.flings) {
      EXPECT_TRUE(scrolls_.empty());
    } else {
      ASSERT_EQ(Scrolls(gfx::ScrollPhase::kChanged), 3);
      EXPECT_LT(scrolls_[0].DeltaY, 0);  // the content goes on following the finger
      EXPECT_EQ(scrolls_[0].Y, 50);      // at the gesture's start
      // About 18 % slower every 100 ms.
      EXPECT_NEAR(scrolls_[1].DeltaY / scrolls_[0].DeltaY, std::pow(0.998, 100), 1e-3);
      EXPECT_NEAR(scrolls_[2].DeltaY / scrolls_[1].DeltaY, std::pow(0.998, 100), 1e-3);
      painter_->touch->stopFling();
    }
    t = at + 1000;
  }
}

TEST_F(TouchTest, FlingOverContentThatCannotScrollStopsAtOnce) {
  Open();
  Flick(20, 10);
  ASSERT_TRUE(Active());
  scrollable_ = false;  // nothing takes the scroll, and the window is at 0
  scrolls_.clear();
  Repaint(36);
  EXPECT_EQ(scrolls_.size(), 1u);
  EXPECT_FALSE(Active());
  Repaint(52);
  EXPECT_EQ(scrolls_.size(), 1u);
}

TEST_F(TouchTest, FlingDistanceIsTheSumOfTheDecaySeries) {
  Open();
  Flick(10, 10);
  ASSERT_TRUE(Active());
  scrolls_.clear();
  constexpr double kStep = 16;  // ms between frames
  double t = 20;
  for (int i = 0; i < 2000 && Active(); ++i) Repaint(t += kStep);
  ASSERT_FALSE(Active());
  ASSERT_GT(scrolls_.size(), 2u);
  const double v0 = -scrolls_[0].DeltaY / (kStep / 1000);
  const double r = std::pow(0.998, kStep);
  // The steps run while the speed before them is at least 10 px/s.
  const auto n = static_cast<size_t>(std::ceil(std::log(10 / v0) / std::log(r)));
  EXPECT_EQ(scrolls_.size(), n);
  double sum = 0;
  for (const gfx::ScrollEvent& e : scrolls_) sum += e.DeltaY;
  const double closed = -v0 * (kStep / 1000) * (1 - std::pow(r, double(n))) / (1 - r);
  EXPECT_NEAR(sum / closed, 1, 1e-4);
}

TEST_F(TouchTest, FingerSnapsToASmallTargetNearby) {
  Open();
  Touch(PointerEventKind::kDown, 1, 318, 105, 0);  // 8 px right of the 10 px target
  Touch(PointerEventKind::kUp, 1, 318, 105, 40);
  ASSERT_EQ(pointers_.size(), 3u);
  EXPECT_EQ(pointers_[0].Target, kSmall);
  EXPECT_LT(pointers_[0].X, 310);
  EXPECT_EQ(pointers_[0].ScreenX, pointers_[0].X + 1000);  // the screen offset kept
  EXPECT_EQ(clicked_, std::vector<ID>{kSmall});
}

TEST_F(TouchTest, WheelStopsAFling) {
  Open();
  Flick(20, 10);
  ASSERT_TRUE(Active());
  platform::ScrollEvent wheel;
  wheel.DeltaY = 10;
  ASSERT_TRUE(window_->CallScroll(wheel));
  EXPECT_FALSE(Active());
}

// The gesture a single-finger trace makes, classified from what the window
// ran, against a reference that knows only the constants.
enum class Gesture { kTap, kPress, kLongPress, kPan, kFling };

// The reference's lift velocity: the newest sample at most 50 ms old, the
// samples at most 100 ms older than it (of the last 8).
double LiftSpeed(const std::vector<std::array<double, 3>>& samples, double lift) {
  const size_t first = samples.size() > 8 ? samples.size() - 8 : 0;
  if (samples.size() - first < 2) return 0;
  const auto& newest = samples.back();
  if (lift - newest[0] > 50) return 0;
  size_t oldest = samples.size() - 1;
  while (oldest > first && newest[0] - samples[oldest - 1][0] <= 100) --oldest;
  const double dt = (newest[0] - samples[oldest][0]) / 1000;
  if (dt <= 0) return 0;
  return std::hypot(newest[1] - samples[oldest][1], newest[2] - samples[oldest][2]) / dt;
}

TEST_F(TouchTest, RandomTracesMatchTheReferenceModel) {
  Open();
  std::mt19937 rng(33);
  std::uniform_int_distribution<int> moves(0, 6), stepMs(1, 40), coin(0, 1), shortHold(0, 60),
      longHold(0, 900);
  std::uniform_real_distribution<float> stepPx(-12, 12);
  double t = 0;
  int seen[5] = {};
  for (int trace = 0; trace < 1000; ++trace) {
    SCOPED_TRACE(trace);
    Clear();
    t += 2000;  // no multi-tap or fling between traces
    const float x0 = 200, y0 = 150;
    Touch(PointerEventKind::kDown, 1, x0, y0, t);
    std::vector<std::array<double, 3>> samples = {{t, x0, y0}};
    double at = t;
    float x = x0, y = y0;
    bool panned = false, pressed = false, longPressed = false, movedAway = false;
    double lastRepaint = t;
    // The window repaints every 16 ms while the finger is down.
    auto repaintsUpTo = [&](double until) {
      while (lastRepaint + 16 <= until) {
        lastRepaint += 16;
        Repaint(lastRepaint);
        if (!panned && !pressed && lastRepaint - t >= 100) pressed = true;
        if (pressed && !movedAway && !longPressed && lastRepaint - t >= 500) longPressed = true;
      }
    };
    const int n = moves(rng);
    for (int i = 0; i < n; ++i) {
      const double next = at + stepMs(rng);
      repaintsUpTo(next);
      at = next;
      x += stepPx(rng);
      y += stepPx(rng);
      Touch(PointerEventKind::kMove, 1, x, y, at);
      samples.push_back({at, x, y});
      const bool away = std::hypot(x - x0, y - y0) > 8;
      if (away && !pressed) panned = true;
      if (away && pressed) movedAway = true;
    }
    const double lift = at + (coin(rng) ? shortHold(rng) : longHold(rng));
    repaintsUpTo(lift);
    const bool downBeforeLift = Count(PointerEventKind::kDown) > 0;
    Touch(PointerEventKind::kUp, 1, x, y, lift);

    Gesture want = Gesture::kTap;
    if (panned) {
      want = LiftSpeed(samples, lift) >= 50 ? Gesture::kFling : Gesture::kPan;
    } else if (longPressed) {
      want = Gesture::kLongPress;
    } else if (pressed) {
      want = Gesture::kPress;
    }
    Gesture got = Gesture::kTap;
    if (Count(PointerEventKind::kDown, PointerButton::kSecondary) > 0) {
      got = Gesture::kLongPress;
    } else if (Scrolls(gfx::ScrollPhase::kBegan) > 0) {
      got = Active() ? Gesture::kFling : Gesture::kPan;
    } else if (downBeforeLift) {
      got = Gesture::kPress;
    }
    ++seen[int(got)];
    EXPECT_EQ(int(got), int(want)) << "moves " << n << ", lift after " << (lift - t) << " ms";
    // Every gesture ends with a released or cancelled press.
    EXPECT_EQ(Count(PointerEventKind::kDown, PointerButton::kPrimary) > 0,
              Count(PointerEventKind::kExit) > 0);
    if (painter_->touch) painter_->touch->stopFling();
  }
  for (int g = 0; g < 5; ++g) EXPECT_GT(seen[g], 20) << "gesture " << g;  // every kind was seen
}

}  // namespace
}  // namespace nodra::app
