// The fixture of the page tests: a page the test declares, bound with
// Configure to a headless window whose canvas runs on the manual clock; and
// one for the painters' pages that the pointer drives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

#include "nodra/app/window_testutil.h"
#include "nodra/base/page.h"
#include "nodra/gfx/hit.h"
#include "nodra/gfx/theme.h"
#include "nodra/ui/ui.h"

namespace nodra::ui {

class PageWindowTest : public app::HeadlessWindowTest {
 protected:
  ~PageWindowTest() override { Close(); }
  virtual void Declare(base::Ctx& ctx) = 0;

  // Opens the window and paints the first frame.
  void Open(int width, int height, gfx::Theme theme = gfx::LightTheme(),
            std::optional<base::Styles> styles = {}) {
    base::PageConfig config;
    config.View = [this](base::Ctx& ctx) { Declare(ctx); };
    config.Theme = theme;
    config.Styles = std::move(styles);
    page_ = ui::NewPage(std::move(config));
    app::Config window;
    window.Width = width;
    window.Height = height;
    OpenWindow(Configure(page_, std::move(window)));
    ManualCanvasClock();
    Redraw();
  }
  void Redraw() { ASSERT_TRUE(window_->CallRedraw()); }
  // A press and release of key, then a frame.
  void Key(gfx::Key key) {
    ASSERT_TRUE(window_->CallKey({.Key = key}));
    ASSERT_TRUE(window_->CallKey({.Key = key, .Release = true}));
    Redraw();
  }

  std::shared_ptr<base::Page> page_;
};

// A 400 × 400 window on a page of a configuration the test gives, with the
// pointer events and region look-ups the painters' tests use.
class StyledPageTest : public PageWindowTest {
 protected:
  // Opens the window on the page (its View is Declare) and paints the first
  // frame, the manual clock moved past what the canvas's own clock read
  // before it went manual.
  void OpenPage(base::PageConfig config = {}) {
    config.View = [this](base::Ctx& ctx) { Declare(ctx); };
    page_ = ui::NewPage(std::move(config));
    app::Config window;
    window.Width = 400;
    window.Height = 400;
    OpenWindow(Configure(page_, std::move(window)));
    ManualCanvasClock();
    timers_->Advance(1000 * app::kMs);
    Redraw();
  }
  // A pointer event with the primary button (none for a move), then a frame.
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
};

}  // namespace nodra::ui
