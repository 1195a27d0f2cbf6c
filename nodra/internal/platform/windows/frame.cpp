// Frames: applying a handler's frame, cross-thread redraw requests, WM_PAINT
// and presenting, and the visibility report.
#include <utility>

#include "nodra/internal/platform/windows/uia.h"
#include "nodra/internal/platform/windows/web_host.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {

namespace {

// Sets a flag back and runs the follow-up on every way out of a pass.
struct passGuard {
  windowState& s;
  bool& flag;
  ~passGuard() {
    flag = false;
    s.invalidatePendingFrame();
  }
};

}  // namespace

bool windowState::iconic() const {
  HWND h = window.load();
  return h != nullptr && IsIconic(h);
}

void windowState::fail(const support::Error& e) {
  if (!err) err = e;
  if (HWND h = window.load()) PostMessageW(h, wmAppClose, 0, 0);
}

support::Status windowState::frameWithTextAndCancel(const support::Result<platform::Frame>& result,
                                                    bool force_text,
                                                    const std::function<void()>* cancel) {
  if (!result) {
    fail(result.error());
    return support::Err(result.error());
  }
  if (!window.load()) return support::Ok();
  // The text overlay merges its instances behind the page's and takes the
  // frame's text input.
  support::Result<platform::TextFrameResult> prepared = text.prepareFrameWithCancel(
      force_text, cancel && *cancel ? *cancel : cancelComposition, *result);
  if (!prepared) {
    // Overtaken while cancelling the system's composition: nothing to draw.
    if (support::Is(prepared.error(), platform::kErrTextFrameSuperseded)) return support::Ok();
    fail(prepared.error());
    return support::Err(prepared.error());
  }
  if (!window.load()) return support::Ok();
  const platform::Frame& frame = prepared->Frame;
  const bool paint = prepared->Draw;
  if (support::Status s = applyFrame(frame); !s) {
    fail(s.error());
    return s;
  }
  if (paint) {
    invalidateFrame();
  } else if (!paintPending && !sizing && !resizePending) {
    // Nothing new is shown: the frame counts as presented.
    if (config.FramePresented) config.FramePresented();
  }
  // A changed answer of WindowBackdrop or WindowBorderColor takes effect.
  applyBackdrop();
  applyBorderColor();
  // The page may have opened or closed a menu.
  syncMenuKeyboard();
  if (frame.Accessibility) (void)accessibility->update(*frame.Accessibility);
  // The pages follow their native views (the overlay's frame does not carry
  // them).
  if (ready && web && window.load()) web->frame(result->NativeViews);
  return support::Ok();
}

bool windowState::runRedraw() {
  redrawRequested = false;
  redraws.take();
  if (config.OnRedraw) {
    if (!applyHandlerFrame(config.OnRedraw())) return false;
  }
  return window.load() != nullptr;
}

void windowState::redrawMessage() {
  redrawRequested = true;
  if (hiddenByShow || minimized || iconic()) {
    // Nothing is shown: the redraw runs now so that the page keeps going,
    // and no paint follows.
    runRedraw();
    return;
  }
  InvalidateRect(window.load(), nullptr, FALSE);
}

void windowState::paint() {
  HWND hwnd = window.load();
  if (!sizingMove && !sizing && resizePending && !minimized && !iconic()) {
    serviceResize();
    // A pass that ended early (an empty client) leaves the region invalid:
    // it would be sent again at once.
    ValidateRect(hwnd, nullptr);
    return;
  }
  PAINTSTRUCT ps;
  if (sizingMove || sizing) {
    BeginPaint(hwnd, &ps);
    if (!IsRectEmpty(&ps.rcPaint)) paintPending = true;
    EndPaint(hwnd, &ps);
    return;
  }
  sizing = true;
  passGuard guard{*this, sizing};
  if (redrawRequested && !runRedraw()) {
    // Without a paint the region would be sent again at once.
    if (window.load()) ValidateRect(hwnd, nullptr);
    return;
  }
  BeginPaint(hwnd, &ps);
  if ((IsRectEmpty(&ps.rcPaint) && !paintPending) || minimized || iconic()) {
    EndPaint(hwnd, &ps);
    paintPending = false;
    if (config.FramePresented) config.FramePresented();
    return;
  }
  RECT client{};
  GetClientRect(hwnd, &client);
  support::Status s = presentWithSync(client.right - client.left, client.bottom - client.top, 1);
  if (s) scheduleTrim();
  EndPaint(hwnd, &ps);
  if (!s) fail(s.error());
}

void windowState::invalidateFrame() {
  HWND h = window.load();
  if (!h) return;
  // Only a frame that nothing else is about to paint waits: one already
  // invalidated, or a pass or a resize under way, paints as before.
  const bool waits = keyFramePending || (!paintPending && !sizing && !sizingMove &&
                                         !resizePending && keyMessageHandledFor(h));
  paintPending = true;
  if (waits) {
    keyFramePending = true;
    return;
  }
  InvalidateRect(h, nullptr, FALSE);
}

void windowState::presentKeyFrame() {
  if (!std::exchange(keyFramePending, false)) return;
  HWND h = window.load();
  // Presented meanwhile (a pass of a nested message loop), or gone.
  if (!h || !paintPending) return;
  // What paint() would not present at once goes to it.
  if (sizing || sizingMove || resizePending || redrawRequested || minimized ||
      !IsWindowVisible(h) || IsIconic(h)) {
    InvalidateRect(h, nullptr, FALSE);
    return;
  }
  sizing = true;
  passGuard guard{*this, sizing};
  RECT client{};
  GetClientRect(h, &client);
  support::Status s = presentWithSync(client.right - client.left, client.bottom - client.top, 1);
  if (s) scheduleTrim();
  if (!s) fail(s.error());
}

void windowState::paintKeyFrameLater() {
  if (!std::exchange(keyFramePending, false) || !paintPending) return;
  if (HWND h = window.load()) InvalidateRect(h, nullptr, FALSE);
}

void windowState::invalidatePendingFrame() {
  HWND h = window.load();
  if (!h || sizingMove) return;
  if (!(redrawRequested || paintPending || resizePending)) return;
  if (minimized || IsIconic(h)) return;
  InvalidateRect(h, nullptr, FALSE);
}

void windowState::reportVisibility() {
  if (!config.OnVisibility || !ready) return;
  bool visible = !hiddenByShow && !minimized;
  if (shownKnown && shownVisible == visible) return;
  shownKnown = true;
  shownVisible = visible;
  config.OnVisibility(visible);
}

}  // namespace nodra::windows
