// Window configuration: what an application asks for when it opens a window
// (Config and its companion records), its defaults and checks (normalize),
// and the two steps that turn it into the platform's window request:
// prepareNativeWindow (checks, prepares the canvas, builds the window's
// painter) and nativeWindowConfig (the platform Config with its handlers).
//
// Units: logical pixels; colours are 64-bit channels 0 to 1; durations are
// nanoseconds.
//
// Threading: Config and its records are plain values, copied freely.
// prepareNativeWindow and nativeWindowConfig run on the user-interface thread
// inside OpenWindow of Application.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nodra/app/frametimer.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/input.h"
#include "nodra/gfx/interaction.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/window/textinput.h"
#include "support/errors.h"

namespace nodra::app {

class Invalidator;
class Painter;

// ---- Constants ----

inline constexpr const char* kDefaultTitle = "Nodra";
inline constexpr int64_t kDefaultWidth = 960;
inline constexpr int64_t kDefaultHeight = 600;
inline constexpr int64_t kMinBlurRadius = 0;
inline constexpr int64_t kMaxBlurRadius = 100;
// Frame interval and Waker spacing while a window is set up.
inline constexpr int64_t kBuildFrameInterval = 8'333'333;
inline constexpr int64_t kBuildWakerSpacing = 8'333'333;

// ---- Companion records ----

using WindowIcon = platform::WindowIcon;
using Color = platform::Color;
using BackdropKind = platform::BackdropKind;
using BackdropStyle = platform::BackdropStyle;
using WindowMode = platform::WindowMode;

inline constexpr Color kDefaultClearColor{0.055, 0.065, 0.09, 1};

struct BlurStyle {
  int64_t Radius = 0;
  bool Dark = false;
};

// A screen rectangle a panel is placed against, and whether it is given.
struct StatusAnchor {
  platform::ScreenRect Rect;
  bool Set = false;
};

// The same record as the platform's watermark.
using Watermark = platform::Watermark;

// Web-page hosting of a window. The platform host is filled when the window
// opens; repaint asks the painting window's frame timer for a frame at once
// (user-interface thread; nothing for a window that does not paint).
struct WebHost {
  std::function<void()> OnReady;
  std::shared_ptr<platform::WebHost> native;
  std::atomic<uint32_t> pages{0};
  std::function<void()> repaint;
};

struct StateSlot {
  uint64_t Key = 0;
  uint32_t Version = 0;
  std::vector<uint8_t> Data;
};

struct ReloadConfig {
  std::function<support::Result<std::vector<StateSlot>>()> Snapshot;
  std::function<support::Status(const std::vector<StateSlot>&)> Restore;
};

// The look of the app-drawn caption buttons of a custom-drawn frame. A zero
// colour (all four channels 0) or an empty name takes its default.
struct WindowControlsStyle {
  gfx::Color Foreground;       // the glyphs; (s, s, s, 1)
  gfx::Color Hover;            // a hovered button's background; (s, s, s, 0.1)
  gfx::Color Pressed;          // a pressed button's background; (s, s, s, 0.18)
  gfx::Color Close;            // a hovered or pressed close button's background
  gfx::Color CloseForeground;  // its glyph
  std::string Minimize;        // accessible names
  std::string Maximize;
  std::string Restore;
  std::string CloseName;

  // The style with every zero field given its default for a window cleared
  // with (red, green, blue): s is 0.95 on a dark clear colour (luminance
  // below 0.5), else 0.1 (windowcontrols.cpp).
  WindowControlsStyle withDefaults(double red, double green, double blue) const;
};

// ---- The window configuration ----

struct Config {
  std::string Title;
  std::string Class;
  WindowIcon Icon;
  int64_t Width = 0, Height = 0;
  int64_t MinWidth = 0, MinHeight = 0;
  std::optional<gfx::Point> Origin;
  bool Maximized = false;
  app::WindowMode WindowMode = WindowMode::kFramed;
  float TitlebarHeight = 0;
  float TrafficLightScale = 0;
  std::function<WindowControlsStyle()> WindowControls;
  StatusAnchor Anchor;
  Color ClearColor;
  bool D3D11LowMemoryUploads = false;
  bool Transparent = false;
  std::function<void(bool)> OnTransparentChange;
  std::function<Color()> WindowBorderColor;
  std::function<BackdropStyle()> WindowBackdrop;
  std::function<BlurStyle()> WindowBlur;
  app::Watermark Watermark;
  std::function<void(bool)> OnBackdropChange;
  std::function<void(gfx::Canvas&, gfx::Size)> Paint;
  std::shared_ptr<gfx::Tree> Tree;
  std::function<gfx::EventResult(const gfx::PointerEvent&)> OnPointer;
  std::function<gfx::EventResult(const gfx::KeyEvent&)> OnKey;
  std::function<gfx::EventResult(const gfx::KeyEvent&)> OnShortcut;
  std::function<bool()> CaptureMenuKeys;
  std::function<gfx::EventResult(const gfx::ModifierTapEvent&)> OnModifierTap;
  std::function<gfx::EventResult(const gfx::ScrollEvent&)> OnScroll;
  std::function<void(float dx, float dy)> ForwardWheel;
  std::function<gfx::EventResult(const gfx::FileDropEvent&)> OnFileDrop;
  std::function<void(gfx::Size)> OnResize;
  std::function<void(gfx::Rect)> OnFrameChange;
  std::function<void(bool)> OnMinimize;
  std::function<void()> OnShow;
  std::function<gfx::EventResult(const gfx::PinchEvent&)> OnPinch;
  std::function<void()> OnActivate;
  std::function<gfx::EventResult()> OnDeactivate;
  std::function<void(bool)> OnMaximize;
  std::function<void(bool)> OnFullscreen;
  window::TextInputProvider TextInput;
  std::shared_ptr<const gfx::TextMenuLabels> TextMenu;  // set: the native text menu is used
  std::function<void(std::function<void()> close)> OnCloseRequest;
  std::function<void()> OnClosed;
  std::shared_ptr<app::Invalidator> Invalidator;
  std::function<void()> OnWake;
  std::shared_ptr<app::WebHost> Web;
  ReloadConfig Reload;
  std::function<void()> onReopen;
};

// ---- Checks ----

// Fills the defaults and checks the configuration; the first failure is
// returned and no configuration.
support::Result<Config> normalize(Config config);
// Checks a window icon.
support::Status validate(const WindowIcon& icon);
// The watermark through the platform's NormalizeWatermark.
support::Result<Watermark> normalized(const Watermark& watermark);
// The blur radius in 0..100.
int64_t clampBlurRadius(int64_t radius);

// ---- Turning a configuration into the platform request ----

struct NativeWindow {
  std::shared_ptr<app::Painter> painter;
  // Stops the window's frame timer; safe to call more than once.
  std::function<void()> cleanup;
  platform::Config config;
};

// Checks the configuration, prepares the canvas (a fresh one when none is
// given: reduced motion, the process text engine, cleared text caches) and
// builds the window's painter (painter.h) with the native clipboard and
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
// Opens the invalidator's queue when the window starts opening and wraps
// OnWake (posted functions first; the application's only while still open)
// and OnClosed (the queue closes first).
void attachPosts(Config& config);
// The platform request of a normalised configuration: the painter's
// handlers, its first frame, and for a painting window the frame timer that
// paces its delayed and coalesced frames.
NativeConfig nativeWindowConfig(const Config& config, const std::shared_ptr<Painter>& painter);

}  // namespace nodra::app
