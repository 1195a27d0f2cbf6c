// The mouse wheel: the system's lines and characters a notch, and a wheel
// message as a scroll event in window units.
#include "nodra/internal/platform/windows/wheel.h"

#include <windowsx.h>

#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {

platform::wheelSettings readWheelSettings() {
  platform::wheelSettings w;
  auto query = procs::SystemParametersInfoW.Find();
  if (!query) return w;
  UINT lines = 0, chars = 0;
  if (query(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) w.lines = lines;
  if (query(SPI_GETWHEELSCROLLCHARS, 0, &chars, 0)) w.chars = chars;
  return w;
}

float windowState::pageExtent(bool horizontal) {
  RECT client{};
  GetClientRect(window.load(), &client);
  float sc = scale > 0 ? scale : 1;
  return float(horizontal ? client.right - client.left : client.bottom - client.top) / sc;
}

platform::ScrollEvent windowState::wheelEvent(bool horizontal, WPARAM wparam, LPARAM lparam) {
  int32_t delta = GET_WHEEL_DELTA_WPARAM(wparam);
  uint32_t setting = horizontal ? wheel.chars : wheel.lines;
  // The client rectangle is asked for only when a notch scrolls a page.
  float extent = setting == platform::kWheelPageScroll ? pageExtent(horizontal) : 0;
  platform::ScrollEvent e = platform::WheelScroll(wheel, horizontal, delta, extent);
  POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ScreenToClient(window.load(), &p);
  float sc = scale > 0 ? scale : 1;
  e.X = float(p.x) / sc;
  e.Y = float(p.y) / sc;
  e.Modifiers = modifiers();
  return e;
}

}  // namespace nodra::windows
