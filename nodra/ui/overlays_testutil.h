// Test fixture of the overlay painters: the page fixture with the pointer
// input the overlay tests send and a look-up of where an element was laid
// out.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "nodra/base/input_testutil.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/input.h"
#include "nodra/ui/page_testutil.h"

namespace nodra::ui {

class OverlayPageTest : public PageWindowTest {
 protected:
  void Pointer(gfx::PointerEventKind kind, gfx::Point p,
               gfx::PointerButton button = gfx::PointerButton::kPrimary) {
    base::SendPointer(*window_, kind, p, button);
  }
  // A pointer move, then a frame.
  void Move(gfx::Point p) {
    Pointer(gfx::PointerEventKind::kMove, p);
    Redraw();
  }
  // A click (move, press, release), then a frame.
  void Press(gfx::Point p) {
    Pointer(gfx::PointerEventKind::kMove, p);
    Pointer(gfx::PointerEventKind::kDown, p);
    Pointer(gfx::PointerEventKind::kUp, p);
    Redraw();
  }
  static gfx::Point Middle(gfx::Rect r) { return {r.X + r.Width / 2, r.Y + r.Height / 2}; }
  // Where the last pass laid out the element of that label.
  gfx::Rect RectOf(std::string_view label) {
    for (const gfx::Hit& h : canvas_->Hits()) {
      if (h.Label == label) return h.Bounds;
    }
    ADD_FAILURE() << "no region " << label;
    return {};
  }
};

}  // namespace nodra::ui
