// Test helper of the styled painters' page tests: a page configured through
// ui::Configure in a 400 × 400 headless window on the manual clock, with the
// redraws, pointer events and region look-ups the tests use. User-interface
// thread (the test's) only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "nodra/app/window_testutil.h"
#include "nodra/base/page.h"
#include "nodra/gfx/hit.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {

class StyledPageTest : public app::HeadlessWindowTest {
 protected:
  ~StyledPageTest() override { Close(); }

  // Opens the window on a page of this configuration (its View set) and
  // draws the first pass, the manual clock moved past what the canvas's own
  // clock read before it went manual.
  void OpenPage(base::PageConfig config) {
    page_ = ui::NewPage(std::move(config));
    app::Config window;
    window.Width = 400;
    window.Height = 400;
    OpenWindow(Configure(page_, std::move(window)));
    ManualCanvasClock();
    timers_->Advance(1000 * app::kMs);
    Redraw();
  }
  void Redraw() { ASSERT_TRUE(window_->CallRedraw()); }
  // A pointer event with the primary button (none for a move), then a redraw.
  void Pointer(gfx::PointerEventKind kind, float x, float y) {
    platform::PointerEvent e;
    e.Kind = kind;
    e.X = x;
    e.Y = y;
    if (kind != gfx::PointerEventKind::kMove) e.Button = gfx::PointerButton::kPrimary;
    e.ClickCount = 1;
    ASSERT_TRUE(window_->CallPointer(e));
    Redraw();
  }
  // A move to the centre of r, a press and a release there.
  void Click(gfx::Rect r) {
    const float x = r.X + r.Width / 2, y = r.Y + r.Height / 2;
    Pointer(gfx::PointerEventKind::kMove, x, y);
    Pointer(gfx::PointerEventKind::kDown, x, y);
    Pointer(gfx::PointerEventKind::kUp, x, y);
  }
  // The last pass's region of id, or null.
  const gfx::Hit* Region(gfx::ID id) {
    for (const gfx::Hit& h : canvas_->Hits()) {
      if (h.ID == id) return &h;
    }
    return nullptr;
  }
  base::Frame& F() { return *page_->Holder().Frame; }

  std::shared_ptr<base::Page> page_;
};

}  // namespace nodra::ui
