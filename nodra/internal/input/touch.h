// The touch recognizer of one window: it turns the contacts of a touch screen
// into the gestures a window runs. One finger gives taps (counted 1, 2, 3 and
// round again), a press delayed by 100 ms so that a finger starting a pan
// never presses, a long press after 500 ms (the secondary click, the context
// menu gesture), drags of a pressed control, pans that scroll and flings that
// go on scrolling after the lift and slow down frame by frame. A second finger
// ends the first one's gesture and, far enough away, starts a pinch.
//
// Each call answers a TouchStep: the synthetic pointer, scroll and pinch
// events the window is to run, and whether it wants to be advanced again
// after a delay. Timed gestures (the delayed press, the long press, the
// fling) move on only through Advance, which the window calls at the start of
// every repaint while Active() holds; the step's wake asks for that repaint.
//
// Units: window logical pixels (32-bit floats); times are durations since the
// canvas clock's start; velocities pixels per second.
//
// Threads: a recognizer belongs to its window's user-interface thread; nothing
// here locks, allocates or keeps a view of the caller's data.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace nodra::input {

// The gesture's constants.
inline constexpr std::chrono::nanoseconds kTouchPressDelay = std::chrono::milliseconds(100);
inline constexpr std::chrono::nanoseconds kTouchLongPress = std::chrono::milliseconds(500);
// A pan starts, and a long press is given up, beyond this distance from the
// down.
inline constexpr float kTouchSlop = 8;
// A second contact at least this far from the first starts a pinch.
inline constexpr float kTouchPinchDistance = 24;
// A tap counts on from the previous one within this time and distance.
inline constexpr std::chrono::nanoseconds kTouchTapInterval = std::chrono::milliseconds(300);
inline constexpr float kTouchTapDistance = 24;
// The lift velocity: the newest sample no older than this at the lift, and
// the samples no more than the window older than the newest.
inline constexpr std::chrono::nanoseconds kTouchVelocityAge = std::chrono::milliseconds(50);
inline constexpr std::chrono::nanoseconds kTouchVelocityWindow = std::chrono::milliseconds(100);
// A fling starts at this speed, keeps this share of its speed every
// millisecond, and stops below the stop speed.
inline constexpr float kTouchFlingStart = 50;
inline constexpr double kTouchFlingDecay = 0.998;
inline constexpr float kTouchFlingStop = 10;
// The size of a finger's contact, for snapping to small targets.
inline constexpr float kTouchFingerSize = 44;

enum class TouchPhase : uint8_t {
  kIdle = 0,
  kDown = 1,         // down, the press not yet delivered
  kPressed = 2,      // the primary press was delivered
  kPanning = 3,      // scrolling with the finger
  kLongPressed = 4,  // the secondary click was delivered
};

enum class PinchPhase : uint8_t { kNone = 0, kBegin = 1, kChange = 2, kEnd = 3 };

// What the window is to run for one recognizer call. The pointer events run
// in the order of the fields: cancel, press, move, release, secondary click,
// exit, all at (X, Y).
struct TouchStep {
  bool Cancel = false;          // cancel the running primary press
  bool Press = false;           // primary down with Clicks
  bool Move = false;            // primary move
  bool Release = false;         // primary up with Clicks
  bool SecondaryClick = false;  // secondary down then up, count 1
  bool Exit = false;            // pointer exit
  float X = 0, Y = 0;
  int64_t Clicks = 0;
  // A scroll by this delta at the origin; both 0: no scroll.
  float ScrollDX = 0, ScrollDY = 0;
  float ScrollX = 0, ScrollY = 0;
  bool Momentum = false;  // the scroll is fling momentum
  PinchPhase Pinch = PinchPhase::kNone;
  float PinchX = 0, PinchY = 0;  // centre
  float PinchScale = 0;          // distance now / distance at the start
  float PinchDelta = 0;          // distance now / distance at the previous step
  bool ScrollEnd = false;        // end the scroll gesture at the origin
  bool Wake = false;             // advance again after `After`
  std::chrono::nanoseconds After{0};

  bool Scrolls() const { return ScrollDX != 0 || ScrollDY != 0; }
};

// One position of the tracked contact.
struct touchSample {
  float x = 0, y = 0;
  std::chrono::nanoseconds at{0};
};

class Touch {
 public:
  using Duration = std::chrono::nanoseconds;

  // A contact lands. `immediate`: the control under it takes its press at
  // once (a slider, a separator), so that its drag never becomes a pan.
  TouchStep Down(int32_t id, Duration at, bool immediate, float x, float y);
  TouchStep Move(int32_t id, Duration at, float x, float y);
  TouchStep Up(int32_t id, Duration at, float x, float y);
  // The backend's exit and cancel: the running gesture ends without a lift.
  TouchStep Cancel();
  // Moves the timed gestures on; called at every repaint while Active.
  TouchStep Advance(Duration at);
  // A gesture runs, a fling goes on or two contacts pinch.
  bool Active() const;
  void StopFling() { flinging = false; }
  // The fling found nothing to scroll: it stops.
  void FlingBlocked() { flinging = false; }

  // The recognizer's state, in the order of its record. Read by tests and
  // the window; changed only through the calls above.
  TouchPhase phase = TouchPhase::kIdle;
  int32_t id = 0;
  Duration down{0};
  float startX = 0, startY = 0;
  float lastX = 0, lastY = 0;
  std::array<touchSample, 8> samples{};  // newest first
  int64_t sampled = 0;
  Duration lastTap{0};
  float lastTapX = 0, lastTapY = 0;
  int64_t clicks = 0;
  bool pressDue = false;
  bool longPressDue = false;
  bool flinging = false;
  float flingVX = 0, flingVY = 0;
  Duration flingAt{0};
  bool pinching = false;
  int32_t pinchID = 0;
  float pinchAX = 0, pinchAY = 0, pinchBX = 0, pinchBY = 0;
  float pinchStart = 0, pinchLast = 0;

 private:
  void sample(Duration at, float x, float y);
  int64_t tapCount(Duration at, float x, float y);
  TouchStep press(Duration at);
  TouchStep pan(float x, float y);
  TouchStep pinchMove(int32_t id, float x, float y);
  TouchStep endPinch();
  // The lift velocity in pixels per second (x, y).
  std::array<float, 2> velocity(Duration at) const;
  TouchStep fling(Duration at);
};

}  // namespace nodra::input
