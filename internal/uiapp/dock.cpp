// Edge docking and the wide layout of the main window.
#include <optional>
#include <vector>

#include "internal/uiapp/app.h"

namespace kavri::uiapp {

dockEdge edgeTuck(nodra::gfx::Rect frame, const nodra::app::Monitor& monitor, float margin) {
  const float left = static_cast<float>(monitor.X);
  const float right = static_cast<float>(monitor.X + monitor.Width);
  const float top = static_cast<float>(monitor.Y);
  const bool at_left = frame.X <= left + margin;
  const bool at_right = frame.X + frame.Width >= right - margin;
  const bool at_top = frame.Y + frame.Height <= top + margin;
  // A frame that reaches both sides docks nowhere, and this test outranks the top edge. On a
  // 1920-wide monitor at X 0 with margin 8, X 5 and width 1910 meet both.
  if (at_left && at_right) return dockEdge::kNone;
  if (at_top) return dockEdge::kTop;
  if (at_left) return dockEdge::kLeft;
  if (at_right) return dockEdge::kRight;
  return dockEdge::kNone;
}

// With no window or no readable frame this yields a default point, which callers can't tell from a
// real centre.
nodra::gfx::Point App::frameCenter() {
  if (!window) return {};
  const auto [frame, ok] = window->Frame();
  if (!ok) return {};
  return {frame.X + frame.Width / 2, frame.Y + frame.Height / 2};
}

std::optional<nodra::app::Monitor> App::currentMonitor(const nodra::app::Window& w) {
  auto monitors = w.Monitors();
  if (!monitors || monitors->empty()) return std::nullopt;
  const nodra::gfx::Point c = frameCenter();
  for (const nodra::app::Monitor& m : *monitors) {
    const float x = static_cast<float>(m.X), y = static_cast<float>(m.Y);
    // Right and bottom bounds are exclusive, so between two side-by-side 1920-wide monitors a
    // centre at X 1920 belongs to the second alone.
    if (c.X >= x && c.X < x + static_cast<float>(m.Width) && c.Y >= y &&
        c.Y < y + static_cast<float>(m.Height)) {
      return m;
    }
  }
  for (const nodra::app::Monitor& m : *monitors) {
    if (m.Primary) return m;
  }
  return monitors->front();
}

void App::onFrameChanged(float x, float y, float width, float height) {
  const bool wide = width >= kWideLayoutWidth;
  // Runs ahead of the docking checks, so the layout follows the width even with docking off, and
  // redraws only when the threshold is crossed.
  if (wide != main.WindowWide) {
    main.WindowWide = wide;
    invalidate();
  }
  if (!settings || !settings->EdgeDocking || !window) return;
  // Returning here leaves docked and the window's visibility as they were.
  if (window->Maximized() || window->Minimized()) return;
  const std::optional<nodra::app::Monitor> monitor = currentMonitor(*window);
  if (!monitor) return;
  const dockEdge edge = edgeTuck({x, y, width, height}, *monitor, kDockMargin);
  if (edge != dockEdge::kNone) {
    docked = edge;
    if (!window->Hidden()) window->Hide();
    return;
  }
  // A hidden window is shown again once its frame leaves the edges, even if docked is already
  // kNone.
  if (docked != dockEdge::kNone || window->Hidden()) {
    docked = dockEdge::kNone;
    if (window->Hidden()) window->Show();
  }
}

}  // namespace kavri::uiapp
