// Test helper of the painter's module tests: a window opened through the
// native host's steps (prepareNativeWindow, then the headless backend), its
// Waker and frame timer on a manual clock, the cursor taken as applied.
// User-interface thread (the test's) only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "nodra/app/config.h"
#include "nodra/app/config_internal.h"
#include "nodra/app/driver.h"
#include "nodra/app/invalidator.h"
#include "nodra/app/painter_internal.h"
#include "nodra/internal/platform/headless.h"
#include "nodra/internal/platform/timer.h"

namespace nodra::app {

// One millisecond of the manual clock, in nanoseconds.
inline constexpr int64_t kMs = 1'000'000;

class HeadlessWindowTest : public ::testing::Test {
 protected:
  ~HeadlessWindowTest() override { Close(); }

  // Opens the window; 400 x 300 unless the configuration sizes it.
  void OpenWindow(Config c) {
    if (!c.Invalidator) {
      c.Invalidator = std::make_shared<Invalidator>(std::make_shared<platform::Waker>(timers_));
    }
    if (c.Width == 0) c.Width = 400;
    if (c.Height == 0) c.Height = 300;
    auto native = prepareNativeWindow(canvas_, std::move(c));
    ASSERT_TRUE(native.has_value()) << native.error().Message();
    painter_ = native->painter;
    cleanup_ = native->cleanup;
    auto opened = driver_.backend().OpenWindow(native->config);
    ASSERT_TRUE(opened.has_value());
    window_ = std::dynamic_pointer_cast<platform::HeadlessWindow>(*opened);
    ASSERT_TRUE(window_);
    painter_->setCursor = [](Cursor) { return support::Ok(); };
  }
  // Closes the window; the next OpenWindow starts afresh, on a fresh canvas.
  void Close() {
    if (cleanup_) cleanup_();
    cleanup_ = nullptr;
    driver_.backend().CloseAll();
    window_.reset();
    painter_.reset();
    canvas_ = std::make_shared<gfx::Canvas>();
  }
  const platform::Config& Handlers() { return window_->config(); }
  // Puts the canvas on the manual clock (after OpenWindow), so that
  // timers_->Advance moves frame timers and canvas time together.
  void ManualCanvasClock() {
    canvas_->SetClock([timers = timers_] { return timers->Now(); });
  }

  // Moves the manual clock until the window has redrawn `more` more times,
  // presenting each frame as a display would; false when it did not within
  // a second of clock time.
  bool RedrawsBy(int more) {
    const int want = window_->Redraws() + more;
    for (int i = 0; i < 200 && window_->Redraws() < want; ++i) {
      const int before = window_->Redraws();
      timers_->Advance(5 * kMs);
      driver_.backend().RunUntilIdle();
      if (window_->Redraws() > before && Handlers().FramePresented) Handlers().FramePresented();
    }
    return window_->Redraws() >= want;
  }

  Driver driver_;
  std::shared_ptr<platform::ManualTimers> timers_ = std::make_shared<platform::ManualTimers>();
  std::shared_ptr<gfx::Canvas> canvas_ = std::make_shared<gfx::Canvas>();
  std::shared_ptr<Painter> painter_;
  std::shared_ptr<platform::HeadlessWindow> window_;
  std::function<void()> cleanup_;
};

// The painter's accessibility list as a vector, and a vector put in its
// place, for tests that keep or restore it.
inline std::vector<platform::AccessibilityNode> NodesOf(const Painter& p) {
  return {p.accessibility.begin(), p.accessibility.end()};
}
inline void SetNodes(Painter& p, const std::vector<platform::AccessibilityNode>& nodes) {
  p.accessibility.clear();
  for (const platform::AccessibilityNode& n : nodes) p.accessibility.push_back(n);
}

}  // namespace nodra::app
