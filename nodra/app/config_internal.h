// The two steps inside OpenWindow of Application that turn a window's
// Config (config.h) into the platform's window request: prepareNativeWindow
// (checks, prepares the canvas, builds the window's painter) and
// nativeWindowConfig (the platform Config with its handlers, frame pacing and
// wake handling). Internal to the package: only the runtime opens native
// windows, so only it sees the platform's request.
//
// Threading: user-interface thread, inside OpenWindow of Application.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "nodra/app/config.h"
#include "nodra/app/frametimer.h"
#include "nodra/gfx/canvas.h"
#include "nodra/internal/platform/platform.h"
#include "support/errors.h"

namespace nodra::app {

// ---- Turning a configuration into the platform request ----

struct NativeWindow {
  std::shared_ptr<app::Painter> painter;
  // Stops the window's frame timer; safe to call more than once.
  std::function<void()> cleanup;
  platform::Config config;
};

// Checks the configuration, prepares the canvas (a fresh one when none is
// given: reduced motion, the process text engine, cleared text caches) and
// builds the window's painter (painter_internal.h) with the native clipboard and
// cursor services, and the platform request.
support::Result<NativeWindow> prepareNativeWindow(std::shared_ptr<gfx::Canvas> canvas,
                                                  Config config);

struct NativeConfig {
  platform::Config config;
  std::shared_ptr<FrameTimer> timer;  // a painting window's frame timer
};
// What the wake handler keeps for the frame trace; a window has one only
// while its trace is on and it has a frame timer. The trace itself is the
// painter's (Painter::trace), which the handler holds anyway.
struct WakeTrace {
  std::weak_ptr<FrameTimer> timer;
  // Reasons the frame timer gathered after its firing took its reasons, so
  // that no firing carries them; the next redraw adopts them.
  platform::Reason orphans() const;
};
// The redraw handlers of a window with a Waker: OnRedraw takes the Waker's
// reasons (and, with a WakeTrace, the frame timer's orphans), runs OnWake and
// repaints unless the window is hidden; OnTextRedraw repaints for text input
// and leaves the Waker alone. A redraw skipped while hidden is a
// "skip hidden" line of the painter's trace. gate may be none.
platform::RedrawHandler wakeHandler(std::shared_ptr<Painter> painter,
                                    std::weak_ptr<platform::Waker> waker,
                                    std::shared_ptr<VisibilityGate> gate,
                                    std::optional<WakeTrace> trace, std::function<void()> onWake);
platform::RedrawHandler textRedrawHandler(std::shared_ptr<Painter> painter,
                                          std::shared_ptr<VisibilityGate> gate);
// The platform request of a normalised configuration: the painter's
// handlers, its first frame, and for a painting window the frame timer that
// paces its delayed and coalesced frames.
NativeConfig nativeWindowConfig(const Config& config, const std::shared_ptr<Painter>& painter);

}  // namespace nodra::app
