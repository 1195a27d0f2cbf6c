// Helpers of the page benchmarks: passes measured with their allocations, and
// a page driven through a window of the runtime with no backend, on a manual
// clock (the published frame of a repaint, typed text through the window's
// text input).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "nodra/app/config.h"
#include "nodra/app/config_internal.h"
#include "nodra/app/invalidator.h"
#include "nodra/app/painter_internal.h"
#include "nodra/base/page.h"
#include "nodra/internal/platform/timer.h"
#include "nodra/internal/platform/waker.h"
#include "nodra/ui/ui.h"
#include "support/bench/benchalloc.h"

namespace kavri::uiapp::bench {

// Runs pass three times to warm it, then measures it, reporting the
// allocations per pass.
template <class F>
void measure(benchmark::State& state, F&& pass) {
  for (int i = 0; i < 3; ++i) pass();
  const long before = support::bench::allocations.load();
  for (auto _ : state) pass();
  state.counters["allocs/pass"] = static_cast<double>(support::bench::allocations.load() - before) /
                                  static_cast<double>(state.iterations());
}

struct PageWindow {
  std::shared_ptr<nodra::platform::ManualTimers> timers =
      std::make_shared<nodra::platform::ManualTimers>();
  std::shared_ptr<nodra::base::Page> page;
  nodra::app::NativeWindow native;

  // The window of width × height on a page with the view; open() paints
  // it.
  PageWindow(std::function<void(nodra::base::Ctx&)> view, float width, float height) {
    nodra::base::PageConfig config;
    config.View = std::move(view);
    page = nodra::ui::NewPage(std::move(config));
    nodra::app::Config c;
    c.Width = static_cast<int64_t>(width);
    c.Height = static_cast<int64_t>(height);
    c.Invalidator =
        std::make_shared<nodra::app::Invalidator>(std::make_shared<nodra::platform::Waker>(timers));
    auto made = nodra::app::prepareNativeWindow(nullptr, nodra::ui::Configure(page, std::move(c)));
    if (!made) std::abort();
    native = std::move(*made);
    native.painter->setCursor = [](nodra::app::Cursor) { return support::Ok(); };
    native.painter->canvas->SetClock([t = timers] { return t->Now(); });
  }
  // The two passes of the opening.
  void open() {
    repaint(nodra::app::kReasonOpen);
    repaint(nodra::app::kReasonOpen);
  }
  ~PageWindow() {
    if (native.cleanup) native.cleanup();
  }
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  // A repaint and its published frame; a failure stops the benchmark.
  void repaint(nodra::platform::Reason reason) {
    auto frame = native.painter->repaint(reason);
    if (!frame) {
      std::fprintf(stderr, "bench: repaint: %s\n", frame.error().Message().c_str());
      std::abort();
    }
    benchmark::DoNotOptimize(frame);
  }
  // The text typed into the focused field, and the repaint of its pass.
  void type(std::string_view text) {
    nodra::platform::TextEvent e;
    e.Kind = nodra::platform::TextEventKind::kType;
    e.Text = std::string(text);
    if (auto typed = native.painter->onTextEvent(e); !typed) {
      std::fprintf(stderr, "bench: type: %s\n", typed.error().Message().c_str());
      std::abort();
    }
    repaint(nodra::platform::kReasonText);
  }
};

}  // namespace kavri::uiapp::bench
