// Key and modifier operations and the scroll-step rules of every scrolling
// control.
#include "nodra/gfx/input.h"

#include <algorithm>
#include <cmath>

namespace nodra::gfx {

namespace {

// A coarse wheel notch moves at least one line.
float WheelStep(float delta, float step, bool precise) {
  if (precise || delta == 0 || !(step > 0)) return delta;
  return delta > 0 ? std::max(delta, step) : std::min(delta, -step);
}

// A whole number of steps of the view's page (at least one) when the system
// scrolls by pages, else the wheel step. The step count stays a float: a huge
// page count or a tiny step gives a count beyond every integer type.
float StepIn(float delta, float pages, float step, float viewport, bool precise) {
  if (pages != 0 && step > 0 && delta != 0) {
    float n = std::trunc(std::abs(pages) * ScrollPage(viewport) / step);
    if (n < 1) n = 1;
    return delta < 0 ? -(n * step) : n * step;
  }
  return WheelStep(delta, step, precise);
}

}  // namespace

bool IsModifier(Key key) {
  const auto k = static_cast<uint16_t>(key);
  return k >= 28 && k <= 35;
}

Modifiers Modifier(Key key) {
  if (!IsModifier(key)) return Modifiers::kNone;
  return static_cast<Modifiers>(1u << ((static_cast<uint16_t>(key) - 28) / 2));
}

std::string_view String(PointerEventKind kind) {
  switch (kind) {
    case PointerEventKind::kDown:
      return "down";
    case PointerEventKind::kMove:
      return "move";
    case PointerEventKind::kUp:
      return "up";
    case PointerEventKind::kExit:
      return "exit";
    case PointerEventKind::kCancel:
      return "cancel";
    default:
      return "";
  }
}

float ScrollPage(float viewport) { return 0.125f * (7.0f * std::max(viewport, 0.0f)); }

float ScrollEvent::StepY(float step) const { return WheelStep(DeltaY, step, Precise); }
float ScrollEvent::StepX(float step) const { return WheelStep(DeltaX, step, Precise); }

float ScrollEvent::StepYIn(float step, float viewport) const {
  return StepIn(DeltaY, Pages, step, viewport, Precise);
}
float ScrollEvent::StepXIn(float step, float viewport) const {
  return StepIn(DeltaX, Pages, step, viewport, Precise);
}

}  // namespace nodra::gfx
