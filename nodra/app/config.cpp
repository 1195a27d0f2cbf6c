/*
 * Checks a window's Config and turns it into the request the platform backend opens.
 * prepareNativeWindow drives the work: it normalises the Config, readies the canvas, has the
 * painter made, then lets nativeWindowConfig bind platform callbacks to that painter. The painter
 * is the state those callbacks share; the Waker, the frame timer and the visibility gate are
 * shared among the redraw ones. Redraw requests reach the backend through the Waker and come back
 * through OnRedraw, which gathers the reasons and repaints. attachPosts has to be applied to a
 * Config before nativeWindowConfig copies its OnWake and OnClosed, or the wrapped callbacks are
 * not the ones used.
 */
#include "nodra/app/config.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "nodra/app/accessibility_internal.h"
#include "nodra/app/config_internal.h"
#include "nodra/app/errors.h"
#include "nodra/app/invalidator.h"
#include "nodra/app/painter_internal.h"
#include "nodra/app/services.h"
#include "nodra/app/textengine.h"
#include "nodra/app/textfield_internal.h"
#include "nodra/internal/framebuild/builder.h"
#include "nodra/internal/frametrace/trace.h"
#include "nodra/internal/platform/desktop.h"
#include "support/utf.h"
#include "support/utf_path.h"

namespace nodra::app {

namespace {

bool inUnit(double v) { return v >= 0 && v <= 1; }  // false for NaN

// The system's reduced-animation setting; false without a backend.
bool systemReduceMotion() {
  auto desktop = platform::Desktop();
  return desktop && desktop->ReduceMotion();
}

// The native clipboard writer (plain text, not a column block) and reader
// and the cursor setters: each one backend call.
void installNativeServices(Painter& p) {
  // The desktop is looked up at each call instead of being captured, so the writer follows a
  // backend that is set or removed after the window was made.
  p.setClipboardText = [](const std::string& text) -> support::Status {
    auto desktop = platform::Desktop();
    if (!desktop) return support::Err(kErrUnsupported);
    return desktop->SetClipboardText(text, /*column_block=*/false);
  };
  p.clipboardReader = [] { return nativeClipboardText(); };
  // The cast carries the number over unchanged, so Cursor and gfx::PointerCursor have to agree
  // value for value.
  p.setCursor = [](Cursor c) { return nativeSetCursor(static_cast<gfx::PointerCursor>(c)); };
  p.setCursorImage = [](const std::shared_ptr<const gfx::CursorImage>& image) {
    return nativeSetCursorImage(image);
  };
}

}  // namespace

support::Result<Watermark> normalized(const Watermark& watermark) {
  return platform::NormalizeWatermark(watermark);
}

support::Status validate(const WindowIcon& icon) {
  // The path and the pixels are checked separately: an empty path passes, and a good path does not
  // excuse bad pixels. "icons/app.ico" is refused as relative.
  if (!icon.ResourcePath.empty() && (icon.ResourcePath.find('\0') != std::string::npos ||
                                     !support::PathFromUtf8(icon.ResourcePath).is_absolute())) {
    return support::Err("app: icon resource must be an absolute path without NUL");
  }
  // No size and no pixels means no pixel icon was given, which is valid.
  if (icon.Size == 0 && icon.RGBA.empty()) return support::Ok();
  // The range is tested first, so the product stays at most 1024*1024*4 = 4194304 and cannot
  // overflow. A size of 16 needs exactly 16*16*4 = 1024 bytes.
  if (icon.Size >= 1 && icon.Size <= 1024 &&
      static_cast<int64_t>(icon.RGBA.size()) == icon.Size * icon.Size * 4) {
    return support::Ok();
  }
  return support::Err(support::Errorf(
      "app: window icon must be Size*Size*4 bytes with Size between 1 and 1024, got size {} and "
      "{} bytes",
      icon.Size, icon.RGBA.size()));
}

support::Result<Config> normalize(Config c) {
  // Checked ahead of everything else, so a Config with several mistakes reports its watermark
  // error.
  auto w = normalized(c.Watermark);
  if (!w) return support::Err(w.error());
  c.Watermark = *w;
  if (c.Title.empty()) c.Title = kDefaultTitle;
  // Only an exact 0 means "not given". A negative size stays as it is for the check below, which
  // by then prints the other side with its default: a width of -5 alone reports -5x600.
  if (c.Width == 0) c.Width = kDefaultWidth;
  if (c.Height == 0) c.Height = kDefaultHeight;
  if (c.Width <= 0 || c.Height <= 0) {
    return support::Err(
        support::Errorf("app: window dimensions must be positive, got {}x{}", c.Width, c.Height));
  }
  if (c.MinWidth < 0 || c.MinHeight < 0) {
    return support::Err("app: minimum window dimensions must not be negative");
  }
  // Runs after the defaults and the sign checks, so a minimum can raise a default too: height 0
  // with a minimum of 700 becomes 600, then 700. A minimum of 0 changes nothing.
  c.Width = std::max(c.Width, c.MinWidth);
  c.Height = std::max(c.Height, c.MinHeight);
  RETURN_IF_ERROR(validate(c.Icon));
  const Color& k = c.ClearColor;
  // Color{} counts as not given only in an opaque window. A transparent window or a click-through
  // overlay keeps it, since there it is a meaningful colour to clear with.
  if (k == Color{} && c.WindowMode != WindowMode::kClickThroughOverlay && !c.Transparent) {
    c.ClearColor = kDefaultClearColor;
    return c;
  }
  // The tests are negated "inside" checks, not "outside" checks, so a NaN channel is refused:
  // every comparison with NaN is false. Transparent windows and overlays come through here as
  // well.
  if (!inUnit(k.Red) || !inUnit(k.Green) || !inUnit(k.Blue) || !inUnit(k.Alpha)) {
    return support::Err("app: clear color components must be between 0 and 1");
  }
  return c;
}

int64_t clampBlurRadius(int64_t radius) {
  return std::clamp(radius, kMinBlurRadius, kMaxBlurRadius);
}

platform::Reason WakeTrace::orphans() const {
  // A timer that is already gone contributes 0, which adds no bits when the wake handler merges
  // it.
  auto t = timer.lock();
  return t ? t->orphans() : 0;
}

namespace {

// A redraw the visibility gate skipped, with the reasons it would have had.
void traceSkipped(Painter& painter, platform::Reason reasons) {
  // The cast keeps the bits, so platform::Reason and frametrace::Reason must number their reasons
  // alike.
  if (painter.trace) painter.trace->Skipped(static_cast<frametrace::Reason>(reasons));
}

}  // namespace

platform::RedrawHandler wakeHandler(std::shared_ptr<Painter> painter,
                                    std::weak_ptr<platform::Waker> waker,
                                    std::shared_ptr<VisibilityGate> gate,
                                    std::optional<WakeTrace> trace, std::function<void()> onWake) {
  return
      [painter = std::move(painter), waker = std::move(waker), gate = std::move(gate),
       trace = std::move(trace), onWake = std::move(onWake)]() -> support::Result<platform::Frame> {
        platform::Reason reasons = 0;
        // Read before onWake runs, so a wake raised inside onWake is not counted among this
        // redraw's reasons.
        if (auto w = waker.lock()) reasons = w->Redrawing();
        if (trace) reasons |= trace->orphans();
        // Runs ahead of the visibility gate, so the callback, and with attachPosts the posted
        // functions, still run while the window is hidden and nothing is painted.
        if (onWake) onWake();
        // Comes after both sources were merged: only a redraw that neither the Waker nor the frame
        // timer explains is put down to the system.
        if (reasons == 0) reasons = platform::kReasonSystem;
        // A skipped redraw is a success with an empty Frame, not an error.
        if (gate && gate->skipPaint()) {
          traceSkipped(*painter, reasons);
          return platform::Frame{};
        }
        return painter->repaint(reasons);
      };
}

platform::RedrawHandler textRedrawHandler(std::shared_ptr<Painter> painter,
                                          std::shared_ptr<VisibilityGate> gate) {
  return
      [painter = std::move(painter), gate = std::move(gate)]() -> support::Result<platform::Frame> {
        // The Waker is not asked for its reasons here, so whatever it has gathered stays for the
        // next OnRedraw.
        if (gate && gate->skipPaint()) {
          traceSkipped(*painter, platform::kReasonText);
          return platform::Frame{};
        }
        return painter->repaint(platform::kReasonText);
      };
}

void attachPosts(Config& c) {
  std::shared_ptr<Invalidator> inv = c.Invalidator;
  // Without an Invalidator nothing can be posted, and both callbacks stay as the application set
  // them.
  if (!inv) return;
  inv->open();
  // The old callback is moved into the lambda before the lambda replaces it. Applying attachPosts
  // twice to one Config would nest the wrappers and run the queue twice for each wake.
  c.OnWake = [inv, f = std::move(c.OnWake)] {
    // runPosted has to stay on the left: with f tested first, a window without an OnWake would not
    // run its posted functions. A false result means a posted function closed the queue, and the
    // application's callback is then left out.
    if (inv->runPosted() && f) f();
  };
  c.OnClosed = [inv, f = std::move(c.OnClosed)] {
    // Closing comes first, so a function posted from within the application's OnClosed meets a
    // closed queue.
    inv->closePosts();
    if (f) f();
  };
}

NativeConfig nativeWindowConfig(const Config& c, const std::shared_ptr<Painter>& painter) {
  NativeConfig out;
  platform::Config& p = out.config;
  // A shorthand for this call alone. The lambdas capture the shared pointer instead, since they
  // outlive the call and have to keep the painter alive.
  Painter& w = *painter;

  // The Waker: the Invalidator's, or one of its own for a painting window.
  std::shared_ptr<platform::Waker> waker;
  // The Invalidator's Waker goes first, so that the application's invalidations and the frame
  // timer's wakes gather their reasons in one place.
  if (c.Invalidator) waker = c.Invalidator->Waker();
  if (c.Paint && !waker) waker = std::make_shared<platform::Waker>();
  std::weak_ptr<platform::Waker> weak = waker;

  // A painting window's frame timer: delayed and coalesced frames.
  if (c.Paint) {
    // A frame that only a timer or an animation asked for keeps those
    // reasons, so that it may replay the last pass; one without reasons
    // counts as the system's and never does. A frame the timer brings for
    // any other reason (a touch's step) is the system's as well, as it was.
    std::function<void(platform::Reason)> note;
    // Chosen once, here: a trace put on the painter later does not switch the note. With a trace
    // the reasons pass unchanged, so that its lines show the real ones.
    if (w.trace) {
      note = [weak](platform::Reason r) {
        if (auto wk = weak.lock()) wk->Note(r);
      };
    } else {
      note = [weak](platform::Reason r) {
        constexpr platform::Reason kTimed = kReasonTimer | kReasonAnimation;
        // kReasonTimer with kReasonAnimation passes as it is; kReasonInvalidate, which lies
        // outside kTimed, gains kReasonSystem. A 0 passes as 0, and wakeHandler later turns it
        // into the system's reason if nothing else was gathered.
        if (auto wk = weak.lock()) wk->Note((r & ~kTimed) == 0 ? r : r | platform::kReasonSystem);
      };
    }
    // waker cannot be null here, because Paint is set. The timer runs on the Waker's own clock, so
    // a test that steps that clock steps both.
    out.timer = std::make_shared<FrameTimer>(
        waker->Clock(),
        [weak] {
          if (auto wk = weak.lock()) wk->Wake();
        },
        std::move(note));
    // The painter owns the timer through these callbacks, while the timer reaches back only to the
    // Waker, and weakly, so no ownership cycle arises.
    w.scheduleFrame = [timer = out.timer](int64_t delay, platform::Reason r) {
      timer->request(delay, r);
    };
    w.noteFrameStart = [timer = out.timer] { timer->redrawing(); };
    w.coalesceInput = true;
    // Has to follow the assignment of scheduleFrame: the opening frame was built before there was
    // a timer, so an animation it started could not yet ask for its next frame.
    w.scheduleIfAnimating();
  }
  if (out.timer) {
    p.FramePresented = [timer = std::weak_ptr<FrameTimer>(out.timer), self = painter] {
      if (auto t = timer.lock()) t->presented();
      if (self->trace) self->trace->Presented();
    };
    // Tied to the handler just above: presents are reported only in a window with a frame timer.
    if (w.trace) w.trace->AwaitPresent();
    p.SetFrameInterval = [timer = std::weak_ptr<FrameTimer>(out.timer), weak](int64_t d) {
      // The two limits differ. For an interval of 0 or less the timer gets 0, while the Waker's
      // spacing does not drop below kFrameFloor.
      if (auto t = timer.lock()) t->setInterval(std::max<int64_t>(d, 0));
      if (auto wk = weak.lock()) wk->SetSpacing(std::max(d, platform::kFrameFloor));
    };
  }

  if (c.Web) {
    // The WebHost is shared with the application and may outlive the window, so it must not keep
    // the painter alive. scheduleFrame is empty in a window that does not paint, hence the second
    // test below.
    std::weak_ptr<Painter> owner = painter;
    c.Web->repaint = [owner] {
      auto pw = owner.lock();
      if (pw && pw->scheduleFrame) pw->scheduleFrame(0, platform::kReasonInvalidate);
    };
  }

  // Input handlers.
  const bool painting = static_cast<bool>(c.Paint);
  // An input handler is set only where the painter has a use for the event: a painting window, or
  // a callback that depends on it. Modifier taps and text input both rely on the key handler.
  if (painting || w.controls || c.OnResize || c.OnFullscreen) {
    p.OnResize = [painter](const platform::Size& s) { return painter->resize(s); };
  }
  if (painting || c.OnPointer || c.TextInput) {
    p.OnPointer = [painter](const platform::PointerEvent& e) { return painter->pointerEvent(e); };
  }
  if (painting || c.OnScroll) {
    p.OnScroll = [painter](const platform::ScrollEvent& e) { return painter->scroll(e); };
  }
  if (painting || c.OnKey || c.OnModifierTap || c.TextInput) {
    p.OnKey = [painter](const platform::KeyEvent& e) { return painter->key(e); };
  }
  if (c.OnShortcut) {
    p.OnShortcut = [painter](const platform::KeyEvent& e) { return painter->shortcut(e); };
  }
  if (c.OnFileDrop) {
    p.OnFileDrop = [painter](const platform::FileDropEvent& e) { return painter->fileDrop(e); };
  }

  // Redraws. The painter is shared by every handler of the window.
  if (waker) {
    // The setup pace, about 120 wakes a second, holds until the backend reports a real interval
    // through SetFrameInterval, which only a painting window has.
    waker->SetSpacing(kBuildWakerSpacing);
    std::shared_ptr<VisibilityGate> gate;
    // A window that only has an Invalidator gets no gate, so its redraws go through to the painter
    // even while it is hidden.
    if (painting) {
      gate = std::make_shared<VisibilityGate>(weak);
      p.OnVisibility = [gate](bool visible) { gate->changed(visible); };
    }
    std::optional<WakeTrace> trace;
    if (w.trace && out.timer) trace = WakeTrace{out.timer};
    p.OnRedraw = wakeHandler(painter, weak, gate, std::move(trace), c.OnWake);
    p.OnTextRedraw = textRedrawHandler(painter, gate);
  } else {
    // Without a Waker there are no reasons to take and no wake to answer, so OnWake is not called
    // and both handlers count as the system's.
    p.OnRedraw = [painter] { return painter->repaint(platform::kReasonSystem); };
    p.OnTextRedraw = p.OnRedraw;
  }

  // Copied fields.
  p.Watermark = c.Watermark;
  // Copies the pixels with the rest. prepareNativeWindow empties them beforehand and puts them
  // back afterwards; a direct caller pays for the full copy.
  p.Icon = c.Icon;
  if (c.Origin) {
    // HasOrigin tells an origin of (0, 0) from none at all.
    p.Origin = *c.Origin;
    p.HasOrigin = true;
  }
  p.Title = c.Title;
  p.Class = c.Class;
  p.Width = c.Width;
  p.Height = c.Height;
  p.MinWidth = c.MinWidth;
  p.MinHeight = c.MinHeight;
  p.Maximized = c.Maximized;
  p.WindowMode = c.WindowMode;
  p.TitlebarHeight = c.TitlebarHeight;
  p.TrafficLightScale = c.TrafficLightScale;
  p.ClearColor = c.ClearColor;
  p.D3D11LowMemoryUploads = c.D3D11LowMemoryUploads;
  p.Transparent = c.Transparent;
  p.OnTransparentChange = c.OnTransparentChange;
  p.Anchor = c.Anchor.Rect;
  p.HasAnchor = c.Anchor.Set;

  // Title-bar actions, filled by the backend.
  if (w.controls) {
    p.Actions = std::make_shared<platform::WindowActions>();
    // The controls hold the same object as the request, so they see the actions once they are
    // filled in, with no second call.
    w.controls->setActions(p.Actions);
  }

  // Text input as it stands after the opening frame.
  if (w.textEnabled && w.activeText && w.nativeText) {
    // A copy, so that later changes to the painter's text state do not alter the request.
    p.TextInput = std::make_shared<const platform::TextInput>(*w.nativeText);
  }
  p.DynamicTextInput = static_cast<bool>(c.TextInput);
  if (c.TextInput) {
    p.ReadOnlyTextFocused = [painter] { return readOnlyTextFocused(*painter); };
  }
  if (w.textMenuNative) {
    p.TakeTextMenu = [painter] { return takeTextMenu(painter); };
  }

  // Materials.
  p.WindowMaterials.OnBackdropChange = c.OnBackdropChange;
  // An explicit backdrop wins over one derived from the blur; WindowBlur below is installed in
  // either case.
  if (c.WindowBackdrop) {
    p.WindowMaterials.WindowBackdrop = c.WindowBackdrop;
  } else if (c.WindowBlur) {
    p.WindowMaterials.WindowBackdrop = [blur = c.WindowBlur] {
      // Asked anew at every query, so a changed blur shows. A radius of 40 gives a transient
      // backdrop with its dark flag; -3 clamps to 0 and gives none, with dark dropped.
      BlurStyle b = blur();
      if (clampBlurRadius(b.Radius) != 0)
        return BackdropStyle{BackdropKind::kTransientWindow, b.Dark};
      return BackdropStyle{BackdropKind::kNone, false};
    };
  }
  if (c.WindowBlur) {
    p.WindowBlur = [blur = c.WindowBlur] {
      return static_cast<int>(clampBlurRadius(blur().Radius));
    };
  }
  p.WindowBorderColor = c.WindowBorderColor;

  // Web hosting.
  if (c.Web) {
    auto native = std::make_shared<platform::WebHost>();
    // Weak, because the WebHost owns this native host: a strong capture would close a cycle and
    // neither would be freed.
    native->Ready = [web = std::weak_ptr<WebHost>(c.Web)] {
      auto wh = web.lock();
      if (wh && wh->OnReady) wh->OnReady();
    };
    c.Web->native = native;
    p.Web = native;
  }

  // The first frame: what the painter built while it was made.
  p.NativeViews = w.lastViews;
  auto rectangles = w.frame->Rectangles();
  p.Rectangles.assign(rectangles.begin(), rectangles.end());
  p.TextLabels = w.frame->Labels();
  p.Accessibility.assign(w.accessibility.begin(), w.accessibility.end());

  // State changes.
  if (c.OnFrameChange) p.OnFrameChange = [f = c.OnFrameChange](const gfx::Rect& r) { f(r); };
  if (w.trace) {
    p.OnMinimize = [self = painter, f = c.OnMinimize](bool minimized) {
      self->trace->Event(frametrace::Reason::Visibility, minimized ? "minimize" : "restore");
      if (f) f(minimized);
    };
    // Has to come after the gate's handler was set above, since it takes that handler over. Both
    // wrappers use the trace without a test, so it must stay on the painter as long as they can be
    // called.
    p.OnVisibility = [self = painter, gate = std::move(p.OnVisibility)](bool visible) {
      self->trace->Event(frametrace::Reason::Visibility, visible ? "shown" : "hidden");
      if (gate) gate(visible);
    };
  } else {
    p.OnMinimize = c.OnMinimize;
  }
  p.OnMaximize = c.OnMaximize;
  p.OnFullscreen = [painter, f = c.OnFullscreen](bool on) {
    if (painter->trace) {
      painter->trace->Event(frametrace::Reason::Resize, on ? "enter" : "leave");
      painter->trace->Note(frametrace::Reason::Resize);
    }
    // This handler is set even without an application callback, because the painter's flag must
    // follow the window. The flag changes first, so the callback finds the new state.
    painter->fullscreen = on;
    if (f) f(on);
  };
  p.OnReopen = c.onReopen;

  // The backend's hit questions, focus and activation.
  p.PressAt = [painter](float x, float y) { return painter->pressAt(x, y); };
  p.EdgeClaimAt = [painter](float x, float y) { return painter->takesEdgeAt(x, y); };
  p.ModifierTaps = static_cast<bool>(c.OnModifierTap);
  p.CaptureMenuKeys = c.CaptureMenuKeys;
  if (w.onKey || w.onModifierTap) p.OnFocusLost = [painter] { return painter->focusLost(); };
  p.OnActivate = [painter, f = c.OnActivate] {
    painter->activated();
    if (f) f();
  };
  p.OnDeactivate = [painter] { return painter->deactivate(); };
  if (painting) {
    p.OnAccessibility = [painter](const platform::AccessibilityRequest& r,
                                  const platform::PublishFunc& publish) {
      return accessibilityRequest(*painter, r, publish);
    };
  }
  p.Waker = waker;
  p.OnCloseRequest = c.OnCloseRequest;
  if (w.trace) {
    p.OnClosed = [self = painter, f = c.OnClosed] {
      self->trace->Closed();
      if (f) f();
    };
  } else {
    p.OnClosed = c.OnClosed;
  }
  return out;
}

support::Result<NativeWindow> prepareNativeWindow(std::shared_ptr<gfx::Canvas> canvas,
                                                  Config config) {
  // Done before the canvas is touched, so a refused Config leaves the caller's canvas as it was.
  ASSIGN_OR_RETURN(Config c, normalize(std::move(config)));
  if (!canvas) canvas = std::make_shared<gfx::Canvas>();
  // cleanup is made before the timer exists, so it holds a shared slot that is filled at the end.
  // The once_flag cannot be copied and sits behind a pointer, so that all copies of cleanup share
  // one run.
  auto timer = std::make_shared<std::shared_ptr<FrameTimer>>();
  auto once = std::make_shared<std::once_flag>();
  auto cleanup = [timer, once] {
    std::call_once(*once, [&] {
      if (*timer) (*timer)->stop();
      timer->reset();
    });
  };

  // The canvas: reduced motion and the process text engine (none when it
  // cannot be had); setting the engine also empties the cached cell sizes
  // and text fits.
  canvas->SetReduceMotion(systemReduceMotion());
  auto engine = theTextEngine();
  canvas->SetTextEngine(engine ? *engine : nullptr);

  // The canvas has to be ready by now: the opening frame is built while the painter is made.
  auto made = newPainter(canvas, c);
  if (!made) {
    cleanup();
    return support::Err(made.error());
  }
  std::shared_ptr<Painter> painter = std::move(*made);
  installNativeServices(*painter);
  // Must be set before nativeWindowConfig, which installs TakeTextMenu only if it finds the flag.
  painter->textMenuNative = c.TextMenu != nullptr;
  canvas->SetNativeTextMenu(painter->textMenuNative);

  // The icon's pixels pass to the platform Config as they are, not copied:
  // c is spent here, and a 256-pixel icon is a quarter of a megabyte.
  std::vector<uint8_t> icon_pixels = std::move(c.Icon.RGBA);
  // A moved-from vector has no guaranteed content; clearing it makes sure that the copy in
  // nativeWindowConfig is of an empty buffer.
  c.Icon.RGBA.clear();
  NativeConfig native = nativeWindowConfig(c, painter);
  native.config.Icon.RGBA = std::move(icon_pixels);
  *timer = native.timer;
  return NativeWindow{std::move(painter), std::move(cleanup), std::move(native.config)};
}

}  // namespace nodra::app
