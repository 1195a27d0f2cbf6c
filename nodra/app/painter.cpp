// Making a window's painter, its clipboard and menu entry points, and the
// focus-loss and activation handlers.
#include "nodra/app/painter.h"

#include <utility>

#include "nodra/app/errors.h"
#include "nodra/app/frametimer.h"
#include "nodra/app/textfield.h"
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
  platform::TextHandler plain =
      [weak](const platform::TextEvent& e) -> support::Result<platform::TextState> {
    auto self = weak.lock();
    auto apply = thePainterHooks().applyTextEvent;
    if (!self || !apply) return support::Err(noTextHandler());
    return apply(*self, e);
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

// ---- Clipboard and menus ----

support::Result<std::string> Painter::readClipboardText() {
  if (!clipboardReader) return support::Err(kErrUnsupported);
  return clipboardReader();
}

support::Status Painter::writeClipboardText(const std::string& text) {
  if (!setClipboardText) return support::Err(kErrUnsupported);
  return setClipboardText(text);
}

std::pair<gfx::EventResult, bool> Painter::menuShortcut(gfx::Modifiers, char32_t, gfx::Key,
                                                        gfx::PointerButton) {
  // Key chords run through keyboard dispatch, which is not part of this
  // runtime yet: nothing takes them.
  return {gfx::EventResult{}, false};
}

// ---- Focus loss and activation ----

bool Painter::releaseKeys() {
  if (keys->Len() == 0) return false;
  std::vector<input::HeldKey> held = keys->Take();
  bool changed = false;
  for (auto it = held.rbegin(); it != held.rend() && onKey; ++it) {
    gfx::KeyEvent e;
    e.Key = it->Key;
    e.Target = it->Target;
    e.Text = it->Text;
    e.Release = true;
    gfx::EventResult r = onKey(e);
    if (applyEventResult(r) || r.Repaint) changed = true;
  }
  return changed;
}

support::Result<platform::Frame> Painter::focusLost() {
  if (trace) trace->Event(frametrace::Reason::Focus, "keyboard-lost");
  tap->Cancel();
  const bool released = releaseKeys();
  const bool pressed = endPress();
  if (released || pressed) return repaint(kReasonFocus);
  return platform::Frame{};
}

support::Result<platform::Frame> Painter::deactivate() {
  if (trace) trace->Event(frametrace::Reason::Focus, "deactivate");
  canvas->SetWindowActive(false);
  tap->Cancel();
  const bool released = releaseKeys();
  const bool pressed = endPress();
  bool changed = false;
  if (onDeactivate) {
    gfx::EventResult r = onDeactivate();
    changed = applyEventResult(r) || r.Repaint;
  }
  if (released || pressed || changed) return repaint(kReasonFocus);
  return platform::Frame{};
}

void Painter::activated() {
  if (trace) trace->Event(frametrace::Reason::Focus, "activate");
  canvas->SetWindowActive(true);
  if (scheduleFrame) scheduleFrame(0, kReasonFocus);
}

}  // namespace nodra::app
