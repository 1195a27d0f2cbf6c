// For tests only: a page in a headless window on the manual clock, whose
// declare function the test sets, with the events the scroll and splitter
// tests send. User-interface thread (the test's) only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "nodra/app/window_testutil.h"
#include "nodra/base/box.h"
#include "nodra/base/page.h"
#include "nodra/base/paint_testing.h"

namespace nodra::base {

class PaneWindowTest : public app::HeadlessWindowTest {
 protected:
  ~PaneWindowTest() override {
    Close();
    ResetControlSlots();
  }

  // Opens a width x height window showing the page, the canvas on the
  // manual clock, and runs the first pass.
  void Open(int64_t width, int64_t height) {
    page_ = NewPage({.View = [this](Ctx& ctx) {
      if (declare) declare(ctx);
    }});
    app::Config window;
    window.Width = width;
    window.Height = height;
    page_->Attach(window);
    OpenWindow(std::move(window));
    ManualCanvasClock();
    Redraw();
  }
  Frame& F() { return *page_->Holder().Frame; }
  // A redraw now, its frame presented as a display would.
  void Redraw() {
    ASSERT_TRUE(window_->CallRedraw());
    Present();
  }
  void Present() {
    if (Handlers().FramePresented) Handlers().FramePresented();
  }

  // Moves the manual clock by ms and runs what falls due: frame timers and
  // the redraws they ask for, each presented.
  void Step(int64_t ms) {
    const int before = window_->Redraws();
    timers_->Advance(ms * app::kMs);
    driver_.backend().RunUntilIdle();
    if (window_->Redraws() > before) Present();
    driver_.backend().RunUntilIdle();
  }
  // Step by step, one millisecond at a time, as a display that presents
  // every frame at once.
  void Run(int64_t ms) {
    for (int64_t i = 0; i < ms; ++i) Step(1);
  }

  void Pointer(gfx::PointerEventKind kind, float x, float y,
               gfx::PointerButton button = gfx::PointerButton::kPrimary) {
    platform::PointerEvent e;
    e.Kind = kind;
    e.X = x;
    e.Y = y;
    e.Button = kind == gfx::PointerEventKind::kMove ? gfx::PointerButton::kNone : button;
    e.ClickCount = 1;
    ASSERT_TRUE(window_->CallPointer(e));
  }

  std::unique_ptr<Page> page_;
  std::function<void(Ctx&)> declare;
};

}  // namespace nodra::base
