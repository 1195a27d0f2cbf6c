// Making a window's painter and its clipboard entry points.
#include "nodra/app/painter_internal.h"

#include <utility>

#include "nodra/app/accessibility_internal.h"
#include "nodra/app/errors.h"
#include "nodra/app/frametimer.h"
#include "nodra/app/textfield_internal.h"
#include "nodra/internal/framebuild/builder.h"
#include "nodra/internal/frametrace/trace.h"
#include "nodra/internal/input/input.h"
#include "nodra/internal/interaction/interaction.h"
#include "nodra/internal/platform/timer.h"

namespace nodra::app {

namespace {

support::Error noTextHandler() {
  return support::New("app: native text event without an active handler");
}

}  // namespace

painterHooks& thePainterHooks() {
  static painterHooks hooks = [] {
    painterHooks h;
    installTextHooks(h);
    installAccessibilityHooks(h);
    return h;
  }();
  return hooks;
}

Painter::Painter()
    : tap(std::make_unique<input::ModifierTap>()),
      keys(std::make_unique<interaction::Keys>()),
      focus(std::make_unique<interaction::Focus>()),
      pointer(std::make_unique<interaction::Pointer>()) {}

Painter::~Painter() = default;

support::Result<std::shared_ptr<Painter>> newPainter(std::shared_ptr<gfx::Canvas> canvas,
                                                     const Config& config) {
  return newPainterWithClock(std::move(canvas), config, monotonicClock(platform::Timers::System()));
}

support::Result<std::shared_ptr<Painter>> newPainterWithClock(std::shared_ptr<gfx::Canvas> canvas,
                                                              const Config& c, PainterClock clock) {
  (void)packageStartup();  // the modules' slots are filled
  if (!canvas) canvas = std::make_shared<gfx::Canvas>();
  auto p = std::make_shared<Painter>();
  Painter& w = *p;

  // 1-2: the canvas's clock and tree; the builder and the node list.
  canvas->SetClock(std::move(clock));
  if (c.Tree) canvas->SetTree(c.Tree);
  w.frame = std::make_unique<framebuild::Builder>(*canvas);
  w.accessibility.reserve(canvas->Hits().size() + 1);

  // 3: the trace exists only while tracing is on.
  if (frametrace::enabled()) w.trace = frametrace::Window::NewStderrWindow();

  // 4: the callbacks and the window's facts.
  w.paint = c.Paint;
  w.onPointer = c.OnPointer;
  w.onKey = c.OnKey;
  w.onDeactivate = c.OnDeactivate;
  w.onShortcut = c.OnShortcut;
  w.captureMenuKeys = c.CaptureMenuKeys;
  w.onScroll = c.OnScroll;
  w.onPinch = c.OnPinch;
  w.onModifierTap = c.OnModifierTap;
  w.onFileDrop = c.OnFileDrop;
  w.onResize = c.OnResize;
  w.textInput = c.TextInput;
  w.textMenu = c.TextMenu;
  w.canvas = canvas;
  w.size = {static_cast<float>(c.Width), static_cast<float>(c.Height)};

  // 5-6: the text entry and the copy hook. Both are handed to the backend
  // inside text-input descriptions, which may outlive the window: they reach
  // the painter only while it lives.
  std::weak_ptr<Painter> weak = p;
  w.self = weak;
  // The backend is lent the answer: it is kept in the handler itself (every
  // copy shares it), which the backend keeps alive while it reads it, so
  // that it outlives the painter should the event end the window.
  auto answered = std::make_shared<platform::TextState>();
  platform::TextHandler plain =
      [weak, answered](const platform::TextEvent& e) -> support::Result<platform::LentTextState> {
    auto self = weak.lock();
    auto apply = thePainterHooks().applyTextEvent;
    if (!self || !apply) return support::Err(noTextHandler());
    support::Result<platform::TextState> answer = apply(*self, e);
    if (!answer) return support::Err(std::move(answer).error());
    *answered = std::move(*answer);
    return *answered;
  };
  if (w.trace) {
    w.trace->Opened(c.Title, framebuild::RoundPixel(w.size.Width),
                    framebuild::RoundPixel(w.size.Height));
    w.onTextEvent = [weak, plain](const platform::TextEvent& e) {
      if (auto self = weak.lock(); self && self->trace) {
        self->trace->Note(frametrace::Reason::Text);
      }
      return plain(e);
    };
  } else {
    w.onTextEvent = std::move(plain);
  }
  w.clipboardText = [weak]() -> std::string {
    auto self = weak.lock();
    auto copy = thePainterHooks().copyText;
    if (!self || !copy) return {};
    return copy(*self);
  };

  // 7: a custom-drawn frame has a title-bar strip and its caption buttons.
  if (c.WindowMode == WindowMode::kCustomFrame) {
    w.customTitlebar = true;
    w.titlebarStrip = c.TitlebarHeight > 0 ? c.TitlebarHeight : kDefaultTitlebarStrip;
    if (auto make = thePainterHooks().makeWindowControls) {
      w.controls = make(c.WindowControls, c.ClearColor, w.titlebarStrip);
    }
  }

  // 8-9: the empty frame's structures, then the opening frame.
  if (auto first = w.publish(); !first) return support::Err(first.error());
  if (w.paint) {
    if (auto opened = w.repaint(kReasonOpen); !opened) return support::Err(opened.error());
  }

  // 10: the first frame goes out with the window's request.
  w.frame->MarkInitialBitmapUploads();
  w.frame->saveContent();
  return p;
}

// ---- Clipboard ----

support::Result<std::string> Painter::readClipboardText() {
  if (!clipboardReader) return support::Err(kErrUnsupported);
  return clipboardReader();
}

support::Status Painter::writeClipboardText(const std::string& text) {
  if (!setClipboardText) return support::Err(kErrUnsupported);
  return setClipboardText(text);
}

}  // namespace nodra::app
