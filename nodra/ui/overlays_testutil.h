// Test fixture of the overlay painters: a page of the test's declaration in
// a headless window whose canvas runs on the manual timers' clock, with the
// key and pointer input the overlay tests send.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "nodra/app/window_testutil.h"
#include "nodra/base/input_testutil.h"
#include "nodra/base/page.h"
#include "nodra/gfx/theme.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {

class OverlayPageTest : public app::HeadlessWindowTest {
 protected:
  ~OverlayPageTest() override { Close(); }
  virtual void Declare(base::Ctx& ctx) = 0;

  void Open(int width, int height, gfx::Theme theme = gfx::LightTheme()) {
    base::PageConfig config;
    config.View = [this](base::Ctx& ctx) { Declare(ctx); };
    config.Theme = theme;
    if (configure_) configure_(config);
    page_ = ui::NewPage(std::move(config));
    app::Config window;
    window.Width = width;
    window.Height = height;
    OpenWindow(Configure(page_, std::move(window)));
    ManualCanvasClock();
    Redraw();
  }
  void Redraw() { ASSERT_TRUE(window_->CallRedraw()); }
  void Key(gfx::Key key) {
    ASSERT_TRUE(window_->CallKey({.Key = key}));
    ASSERT_TRUE(window_->CallKey({.Key = key, .Release = true}));
    Redraw();
  }
  void Pointer(gfx::PointerEventKind kind, gfx::Point p,
               gfx::PointerButton button = gfx::PointerButton::kPrimary) {
    base::SendPointer(*window_, kind, p, button);
  }
  void Move(gfx::Point p) {
    Pointer(gfx::PointerEventKind::kMove, p);
    Redraw();
  }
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

  std::shared_ptr<base::Page> page_;
  std::function<void(base::PageConfig&)> configure_;  // before the page is made
};

}  // namespace nodra::ui
