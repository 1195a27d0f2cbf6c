// The window side of touch gestures: contacts of a touch device go to the
// window's recognizer (nodra/internal/input/touch.h) instead of pointer
// dispatch; each step it answers runs as synthetic pointer events, scrolls
// and pinches through the ordinary paths, and timed gestures (the delayed
// press, the long press, the fling) move on at the start of every repaint.
// A finger is snapped to small targets nearby, and a slider or separator
// under it takes its press at once so that its drag never turns into a pan.
// Times come from the canvas clock.
#include "nodra/internal/input/touch.h"

#include <chrono>
#include <memory>

#include "nodra/app/painter_internal.h"
#include "nodra/internal/input/input.h"
#include "nodra/internal/interaction/interaction.h"

namespace nodra::app {

namespace {

using gfx::PointerButton;
using gfx::PointerEventKind;

// The recognizer and what the window keeps of the contact it follows.
class windowTouch final : public touchState {
 public:
  void stopFling() override { touch.StopFling(); }
  bool active() const override { return touch.Active(); }
  // A gesture of a contact runs (a fling alone follows no contact).
  bool gesture() const { return touch.phase != input::TouchPhase::kIdle || touch.pinching; }

  input::Touch touch;
  int32_t id = 0;  // the contact the window follows
  gfx::Modifiers modifiers = gfx::Modifiers::kNone;
  float screenDX = 0, screenDY = 0;  // screen position minus window position
  bool advancing = false;
  float snapDX = 0, snapDY = 0;
};

windowTouch& touchOf(Painter& p) {
  if (!p.touch) p.touch = std::make_unique<windowTouch>();
  return static_cast<windowTouch&>(*p.touch);
}

input::Touch::Duration clockOf(Painter& p) { return std::chrono::nanoseconds(p.canvas->Now()); }

// Clears the advance mark on every way out.
struct advanceMark {
  explicit advanceMark(windowTouch& t) : t(t) { t.advancing = true; }
  ~advanceMark() { t.advancing = false; }
  windowTouch& t;
};

}  // namespace

bool claimsDrag(Painter& p, float x, float y) {
  const input::Router::PointerHit hit = p.focus->Router().PointerAt(false, x, y);
  return hit.found &&
         (hit.region.Role == gfx::Role::kSlider || hit.region.Role == gfx::Role::kSeparator);
}

support::Result<platform::Frame> touchEvent(Painter& p, const platform::PointerEvent& event) {
  windowTouch& t = touchOf(p);
  // 1.
  p.canvas->SetTouched();
  const input::Touch::Duration now = clockOf(p);

  // 2: snapping to a small target nearby.
  const bool down = event.Kind == PointerEventKind::kDown;
  const bool followed = event.PointerID == t.id;
  if (down && (!t.gesture() || followed)) {
    const gfx::Point at = p.focus->Router().TouchPoint(event.X, event.Y, input::kTouchFingerSize);
    t.snapDX = at.X - event.X;
    t.snapDY = at.Y - event.Y;
  }
  float x = event.X, y = event.Y;
  if (down || followed) {
    x += t.snapDX;
    y += t.snapDY;
  }

  // 3-4.
  input::TouchStep step;
  switch (event.Kind) {
    case PointerEventKind::kDown:
      if (!t.gesture() || followed) {
        t.id = event.PointerID;
        t.modifiers = event.Modifiers;
        t.screenDX = event.ScreenX - event.X;
        t.screenDY = event.ScreenY - event.Y;
      }
      step = t.touch.Down(event.PointerID, now, claimsDrag(p, x, y), x, y);
      break;
    case PointerEventKind::kMove:
      step = t.touch.Move(event.PointerID, now, x, y);
      break;
    case PointerEventKind::kUp:
      step = t.touch.Up(event.PointerID, now, x, y);
      break;
    case PointerEventKind::kExit:
    case PointerEventKind::kCancel:
      step = t.touch.Cancel();
      break;
    case PointerEventKind::kNone:
      return platform::Frame{};
  }
  // 5.
  return carryTouch(p, step);
}

support::Result<platform::Frame> carryTouch(Painter& p, const input::TouchStep& step) {
  windowTouch& t = touchOf(p);
  platform::Frame answer;

  // 1: the pointer events, in their fixed order.
  auto run = [&](PointerEventKind kind, PointerButton button, int64_t clicks) -> support::Status {
    platform::PointerEvent e;
    e.Kind = kind;
    e.Button = button;
    e.Modifiers = t.modifiers;
    e.X = step.X;
    e.Y = step.Y;
    e.ScreenX = step.X + t.screenDX;
    e.ScreenY = step.Y + t.screenDY;
    e.ClickCount = clicks;
    e.Device = gfx::PointerDevice::kTouch;
    e.PointerID = t.id;
    ASSIGN_OR_RETURN(answer, p.pointerInput(e));
    return support::Ok();
  };
  if (step.Cancel) RETURN_IF_ERROR(run(PointerEventKind::kCancel, PointerButton::kPrimary, 0));
  if (step.Press) {
    RETURN_IF_ERROR(run(PointerEventKind::kDown, PointerButton::kPrimary, step.Clicks));
  }
  if (step.Move) RETURN_IF_ERROR(run(PointerEventKind::kMove, PointerButton::kNone, 0));
  if (step.Release) {
    RETURN_IF_ERROR(run(PointerEventKind::kUp, PointerButton::kPrimary, step.Clicks));
  }
  if (step.SecondaryClick) {
    RETURN_IF_ERROR(run(PointerEventKind::kDown, PointerButton::kSecondary, 1));
    RETURN_IF_ERROR(run(PointerEventKind::kUp, PointerButton::kSecondary, 1));
  }
  if (step.Exit) RETURN_IF_ERROR(run(PointerEventKind::kExit, PointerButton::kNone, 0));

  // 2: the scroll; a fling over nothing that scrolls stops.
  bool wake = step.Wake;
  if (step.Scrolls()) {
    platform::ScrollEvent e;
    e.Phase = step.Momentum ? gfx::ScrollPhase::kChanged : gfx::ScrollPhase::kBegan;
    e.X = step.ScrollX;
    e.Y = step.ScrollY;
    e.DeltaX = step.ScrollDX;
    e.DeltaY = step.ScrollDY;
    e.Precise = true;
    if (!p.applyScroll(e)) {
      t.touch.FlingBlocked();
      wake = false;
    } else if (!t.advancing) {
      ASSIGN_OR_RETURN(answer, p.repaintAfterInput(kReasonScroll));
    }
  }
  // 3: the end of the scroll gesture.
  if (step.ScrollEnd) {
    platform::ScrollEvent e;
    e.Phase = gfx::ScrollPhase::kEnded;
    e.X = step.ScrollX;
    e.Y = step.ScrollY;
    if (p.applyScroll(e) && !t.advancing) {
      ASSIGN_OR_RETURN(answer, p.repaintAfterInput(kReasonScroll));
    }
  }
  // 4.
  if (step.Pinch != input::PinchPhase::kNone) {
    gfx::PinchEvent e;
    e.Phase = static_cast<gfx::PinchPhase>(step.Pinch);
    e.Modifiers = t.modifiers;
    e.X = step.PinchX;
    e.Y = step.PinchY;
    e.Scale = step.PinchScale;
    e.Delta = step.PinchDelta;
    if (p.applyPinch(e) && !t.advancing) {
      ASSIGN_OR_RETURN(answer, p.repaintAfterInput(kReasonScroll));
    }
  }
  // 5-6.
  if (wake && p.scheduleFrame) p.scheduleFrame(step.After.count(), kReasonPointer);
  return answer;
}

std::optional<support::Result<platform::Frame>> advanceTouch(Painter& p, platform::Reason) {
  if (!p.touch) return std::nullopt;
  windowTouch& t = touchOf(p);
  if (t.advancing || !t.touch.Active()) return std::nullopt;
  advanceMark mark(t);
  const input::TouchStep step = t.touch.Advance(clockOf(p));
  if (step.Cancel || step.Press || step.SecondaryClick) return carryTouch(p, step);
  // Scrolls and pinches apply without repaints of their own; this repaint
  // shows them.
  auto carried = carryTouch(p, step);
  if (!carried) return carried;
  return std::nullopt;
}

void installTouch() {
  painterHooks& hooks = thePainterHooks();
  hooks.touchEvent = &touchEvent;
  hooks.advanceTouch = &advanceTouch;
}

}  // namespace nodra::app
