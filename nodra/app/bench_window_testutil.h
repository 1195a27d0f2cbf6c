// For the runtime's benchmarks: a painting window with no backend, on a
// manual clock so that its frame timer never fires while a benchmark runs;
// the cursor is taken as applied. User-interface thread (the benchmark's).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

#include "nodra/app/config.h"
#include "nodra/app/config_internal.h"
#include "nodra/app/invalidator.h"
#include "nodra/app/painter_internal.h"
#include "nodra/internal/platform/timer.h"

namespace nodra::app {

struct BenchWindow {
  std::shared_ptr<platform::ManualTimers> timers = std::make_shared<platform::ManualTimers>();
  std::shared_ptr<Painter> painter;
  std::function<void()> cleanup;

  BenchWindow(int64_t width, int64_t height, std::function<void(gfx::Canvas&, gfx::Size)> paint) {
    Config c;
    c.Width = width;
    c.Height = height;
    c.Paint = std::move(paint);
    c.Invalidator = std::make_shared<Invalidator>(std::make_shared<platform::Waker>(timers));
    auto native = prepareNativeWindow(nullptr, c);
    if (!native) std::abort();
    painter = native->painter;
    cleanup = native->cleanup;
    painter->setCursor = [](Cursor) { return support::Ok(); };
  }
  ~BenchWindow() { cleanup(); }
  BenchWindow(const BenchWindow&) = delete;
  BenchWindow& operator=(const BenchWindow&) = delete;
};

}  // namespace nodra::app
