#include "nodra/app/config.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "nodra/app/invalidator.h"
#include "nodra/app/textengine.h"
#include "support/utf.h"

namespace nodra::app {

namespace {

bool inUnit(double v) { return v >= 0 && v <= 1; }  // false for NaN

// The system's reduced-animation setting; the portable build has none.
bool systemReduceMotion() { return false; }

}  // namespace

support::Result<Watermark> normalized(const Watermark& watermark) {
  return platform::NormalizeWatermark(watermark);
}

support::Status validate(const WindowIcon& icon) {
  if (!icon.ResourcePath.empty() && (icon.ResourcePath.find('\0') != std::string::npos ||
                                     !support::PathFromUtf8(icon.ResourcePath).is_absolute())) {
    return support::Err("app: icon resource must be an absolute path without NUL");
  }
  if (icon.Size == 0 && icon.RGBA.empty()) return support::Ok();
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
  auto w = normalized(c.Watermark);
  if (!w) return support::Err(w.error());
  c.Watermark = *w;
  if (c.Title.empty()) c.Title = kDefaultTitle;
  if (c.Width == 0) c.Width = kDefaultWidth;
  if (c.Height == 0) c.Height = kDefaultHeight;
  if (c.Width <= 0 || c.Height <= 0) {
    return support::Err(
        support::Errorf("app: window dimensions must be positive, got {}x{}", c.Width, c.Height));
  }
  if (c.MinWidth < 0 || c.MinHeight < 0) {
    return support::Err("app: minimum window dimensions must not be negative");
  }
  c.Width = std::max(c.Width, c.MinWidth);
  c.Height = std::max(c.Height, c.MinHeight);
  RETURN_IF_ERROR(validate(c.Icon));
  const Color& k = c.ClearColor;
  if (k == Color{} && c.WindowMode != WindowMode::kClickThroughOverlay && !c.Transparent) {
    c.ClearColor = kDefaultClearColor;
    return c;
  }
  if (!inUnit(k.Red) || !inUnit(k.Green) || !inUnit(k.Blue) || !inUnit(k.Alpha)) {
    return support::Err("app: clear color components must be between 0 and 1");
  }
  return c;
}

int64_t clampBlurRadius(int64_t radius) {
  return std::clamp(radius, kMinBlurRadius, kMaxBlurRadius);
}

support::Result<platform::Frame> Painter::repaint(platform::Reason reason) {
  if (timer_) timer_->redrawing();
  if (repaintHook) return repaintHook(reason);
  return platform::Frame{};
}

platform::RedrawHandler wakeHandler(std::shared_ptr<Painter> painter,
                                    std::weak_ptr<platform::Waker> waker,
                                    std::shared_ptr<VisibilityGate> gate,
                                    std::function<void()> onWake) {
  return [painter = std::move(painter), waker = std::move(waker), gate = std::move(gate),
          onWake = std::move(onWake)]() -> support::Result<platform::Frame> {
    platform::Reason reasons = 0;
    if (auto w = waker.lock()) reasons = w->Redrawing();
    if (onWake) onWake();
    if (gate && gate->skipPaint()) return platform::Frame{};
    return painter->repaint(reasons == 0 ? platform::kReasonSystem : reasons);
  };
}

platform::RedrawHandler textRedrawHandler(std::shared_ptr<Painter> painter,
                                          std::shared_ptr<VisibilityGate> gate) {
  return
      [painter = std::move(painter), gate = std::move(gate)]() -> support::Result<platform::Frame> {
        if (gate && gate->skipPaint()) return platform::Frame{};
        return painter->repaint(platform::kReasonText);
      };
}

void attachPosts(Config& c) {
  std::shared_ptr<Invalidator> inv = c.Invalidator;
  if (!inv) return;
  inv->open();
  c.OnWake = [inv, f = std::move(c.OnWake)] {
    if (inv->runPosted() && f) f();
  };
  c.OnClosed = [inv, f = std::move(c.OnClosed)] {
    inv->closePosts();
    if (f) f();
  };
}

NativeConfig nativeWindowConfig(const Config& c, const std::shared_ptr<Painter>& painter) {
  NativeConfig out;
  platform::Config& p = out.config;

  // The Waker: the Invalidator's, or one of its own for a painting window.
  std::shared_ptr<platform::Waker> waker;
  if (c.Invalidator) waker = c.Invalidator->Waker();
  if (c.Paint && !waker) waker = std::make_shared<platform::Waker>();

  if (c.Web) {
    std::weak_ptr<platform::Waker> weak = waker;
    c.Web->repaint = [weak] {
      if (auto w = weak.lock()) w->WakeFor(platform::kReasonInvalidate);
    };
  }

  // Redraws. The painter is shared by every handler of the window.
  if (waker) {
    waker->SetSpacing(kBuildWakerSpacing);
    std::weak_ptr<platform::Waker> weak = waker;
    std::shared_ptr<VisibilityGate> gate;
    if (c.Paint) {
      out.timer = std::make_shared<FrameTimer>(waker->Clock(), [weak] {
        if (auto w = weak.lock()) w->Wake();
      });
      painter->setFrameTimer(out.timer);
      gate = std::make_shared<VisibilityGate>(weak);
      p.OnVisibility = [gate](bool visible) { gate->changed(visible); };
      p.SetFrameInterval = [timer = std::weak_ptr<FrameTimer>(out.timer), weak](int64_t d) {
        if (auto t = timer.lock()) t->setInterval(std::max<int64_t>(d, 0));
        if (auto w = weak.lock()) w->SetSpacing(std::max(d, platform::kFrameFloor));
      };
      p.FramePresented = [timer = std::weak_ptr<FrameTimer>(out.timer)] {
        if (auto t = timer.lock()) t->presented();
      };
    }
    p.OnRedraw = wakeHandler(painter, weak, gate, c.OnWake);
    p.OnTextRedraw = textRedrawHandler(painter, gate);
  } else {
    p.OnRedraw = [painter] { return painter->repaint(platform::kReasonSystem); };
    p.OnTextRedraw = p.OnRedraw;
  }

  // Copied fields.
  p.Watermark = c.Watermark;
  p.Icon = c.Icon;
  if (c.Origin) {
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

  // Materials.
  p.WindowMaterials.OnBackdropChange = c.OnBackdropChange;
  if (c.WindowBackdrop) {
    p.WindowMaterials.WindowBackdrop = c.WindowBackdrop;
  } else if (c.WindowBlur) {
    p.WindowMaterials.WindowBackdrop = [blur = c.WindowBlur] {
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
    native->Ready = [web = std::weak_ptr<WebHost>(c.Web)] {
      auto w = web.lock();
      if (w && w->OnReady) w->OnReady();
    };
    c.Web->native = native;
    p.Web = native;
  }

  // State changes.
  if (c.OnFrameChange) p.OnFrameChange = [f = c.OnFrameChange](const gfx::Rect& r) { f(r); };
  p.OnMinimize = c.OnMinimize;
  p.OnMaximize = c.OnMaximize;
  p.OnFullscreen = c.OnFullscreen;
  p.OnReopen = c.onReopen;
  p.ModifierTaps = static_cast<bool>(c.OnModifierTap);
  p.CaptureMenuKeys = c.CaptureMenuKeys;
  p.OnActivate = c.OnActivate;
  p.OnDeactivate = [f = c.OnDeactivate]() -> support::Result<platform::Frame> {
    if (f) f();
    return platform::Frame{};
  };
  p.Waker = waker;
  p.OnCloseRequest = c.OnCloseRequest;
  p.OnClosed = c.OnClosed;
  return out;
}

support::Result<NativeWindow> prepareNativeWindow(std::shared_ptr<gfx::Canvas> canvas,
                                                  Config config) {
  ASSIGN_OR_RETURN(Config c, normalize(std::move(config)));
  if (!canvas) canvas = std::make_shared<gfx::Canvas>();
  auto timer = std::make_shared<std::shared_ptr<FrameTimer>>();
  auto once = std::make_shared<std::once_flag>();
  auto cleanup = [timer, once] {
    std::call_once(*once, [&] {
      if (*timer) (*timer)->stop();
      timer->reset();
    });
  };
  canvas->SetReduceMotion(systemReduceMotion());
  // The engine goes to the canvas once the canvas takes one; a missing engine
  // leaves the canvas measuring with the reference metrics.
  (void)theTextEngine();
  canvas->SetNativeTextMenu(c.TextMenu != nullptr);
  auto painter = std::make_shared<Painter>(canvas, c);
  NativeConfig native = nativeWindowConfig(c, painter);
  *timer = native.timer;
  return NativeWindow{std::move(painter), std::move(cleanup), std::move(native.config)};
}

}  // namespace nodra::app
