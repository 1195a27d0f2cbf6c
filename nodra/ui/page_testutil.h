// The fixture of the page tests: a page the test declares, bound with
// Configure to a headless window whose canvas runs on the manual clock.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "nodra/app/window_testutil.h"
#include "nodra/base/page.h"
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
  // A press and release of key, then a frame.
  void Key(gfx::Key key) {
    ASSERT_TRUE(window_->CallKey({.Key = key}));
    ASSERT_TRUE(window_->CallKey({.Key = key, .Release = true}));
    Redraw();
  }

  std::shared_ptr<base::Page> page_;
  std::function<void(base::PageConfig&)> configure_;  // the rest of the page's configuration
};

}  // namespace nodra::ui
