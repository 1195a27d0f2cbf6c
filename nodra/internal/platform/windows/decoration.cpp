// Removing and restoring the native frame of a shown framed window. The
// outer rectangle is recomputed around the unchanged client rectangle; the
// outcome is verified (client rectangle, style, topmost bit, focus,
// activation, visibility) and rolled back when any check fails, since the
// system does not report every way such a change goes wrong.
#include <optional>
#include <utility>

#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {

namespace {

// Appends err to a joined error that may still be empty.
void joinInto(std::optional<support::Error>& into, const support::Error& err) {
  into = into ? joinErrors(*into, err) : err;
}

}  // namespace

// Call this straight after the failing function, since another system call in between can replace
// the last error.
support::Error lastSystemError(std::string_view prefix) {
  return support::Wrap(systemError(GetLastError()), prefix);
}

// Keeps both messages, the first on top, separated by a line break.
support::Error joinErrors(const support::Error& first, const support::Error& second) {
  return support::WrapMessage(first, second, first.Message() + "\n" + second.Message());
}

// Closing and taking the pending request happen under one lock, so no request can slip in between.
// No callback runs here: the request goes to the caller, null if none was waiting.
std::shared_ptr<decorationRequest> windowDecoration::close() {
  std::scoped_lock lock(mu);
  closed = true;
  return std::exchange(pending, nullptr);
}

// Only the newest request stays pending. If removal and then restoring are asked for before the
// window handles its message, the first is answered as superseded and the second is applied; the
// extra message finds nothing pending.
void requestDecoration(windowState& s, bool decorated,
                       std::function<void(const support::Status&)> done) {
  auto request = std::make_shared<decorationRequest>(decorated, std::move(done));
  std::shared_ptr<decorationRequest> replaced;
  bool closed = false;
  {
    std::scoped_lock lock(s.decoration.mu);
    closed = s.decoration.closed;
    if (!closed) replaced = std::exchange(s.decoration.pending, request);
  }
  // Callbacks run after the lock is released, so they may ask for another change without meeting a
  // held mutex.
  if (closed) {
    if (request->done) request->done(support::Err(kErrDecorationWindowClosed));
    return;
  }
  if (replaced && replaced->done) replaced->done(support::Err(kErrDecorationSuperseded));
  if (HWND h = s.window.load()) PostMessageW(h, wmAppDecoration, 0, 0);
}

support::Result<uint32_t> readDecorationStyle(HWND h, int index) {
  // A return of 0 can be a real style value or a failure. Clearing the last error first is what
  // tells them apart.
  SetLastError(0);
  LONG value = GetWindowLongW(h, index);
  if (value == 0 && GetLastError() != 0) {
    return support::Err(lastSystemError("windows: get decoration style"));
  }
  return uint32_t(value);
}

bool decorationClientRect(HWND h, rect32& out) {
  RECT client{};
  POINT origin{0, 0};
  if (!GetClientRect(h, &client) || !ClientToScreen(h, &origin)) return false;
  // GetClientRect puts left and top at 0, so right and bottom are the size. An origin of (100, 50)
  // and a size of 320x200 give 100, 50, 420, 250.
  out = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
  return true;
}

support::Result<rect32> decorationOuterRect(HWND h, const rect32& client, uint32_t style,
                                            uint32_t ex_style) {
  // The calculation below passes FALSE for a menu, so a window with a menu bar would get too small
  // a frame.
  if (GetMenu(h) != nullptr) return support::Err(kErrLiveDecorationsUnsupported);
  RECT r{0, 0, client.right - client.left, client.bottom - client.top};
  // A DPI of 0 means it could not be determined; the plain AdjustWindowRectEx is then used, which
  // does not take the window's DPI into account.
  UINT dpi = 0;
  if (auto dpi_for = procs::GetDpiForWindow.Find()) dpi = dpi_for(h);
  BOOL ok = FALSE;
  auto for_dpi = procs::AdjustWindowRectExForDpi.Find();
  if (dpi != 0 && for_dpi) {
    ok = for_dpi(&r, style, FALSE, ex_style, dpi);
  } else {
    ok = AdjustWindowRectEx(&r, style, FALSE, ex_style);
  }
  if (!ok) return support::Err(lastSystemError("windows: calculate decorated window rectangle"));
  // r is the frame around a client area at (0, 0), moved here to the real position: a left of -8
  // with the client at 100 gives 92.
  return rect32{r.left + client.left, r.top + client.top, r.right + client.left,
                r.bottom + client.top};
}

support::Status positionDecorationFrame(HWND h, const rect32& r) {
  // SWP_FRAMECHANGED makes Windows recalculate the frame after a style change; without it the old
  // one stays cached. The other flags leave stacking order and activation alone.
  constexpr UINT kFlags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_NOOWNERZORDER;
  if (!calls::setWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, kFlags)) {
    return support::Err(lastSystemError("windows: apply decoration frame"));
  }
  return support::Ok();
}

void windowState::applyDecoration() {
  std::shared_ptr<decorationRequest> request;
  {
    std::scoped_lock lock(decoration.mu);
    if (!decoration.pending || decoration.changing) return;
    // The request stays pending during the change, so a newer one can still replace it and answer
    // it as superseded.
    request = decoration.pending;
  }
  support::Status result = changeDecoration(request->decorated);
  bool complete = false;
  {
    std::scoped_lock lock(decoration.mu);
    // If another request took its place, or close took it, this one is no longer ours to answer;
    // that keeps done from being called twice.
    if (decoration.pending == request) {
      decoration.pending = nullptr;
      complete = true;
    }
  }
  if (complete && request->done) request->done(result);
}

support::Status windowState::changeDecoration(bool decorated) {
  HWND h = window.load();
  if (!ready || !h || !IsWindowVisible(h) || minimized || IsIconic(h) || IsZoomed(h) ||
      fullscreen.load() || fullscreenChanging || sizingMove) {
    return support::Err("windows: decorations can change only on a visible normal window");
  }
  // decorated equal to removed means there is work to do; otherwise the window is already as
  // wanted.
  if (decorated != decoration.removed) return support::Ok();

  ASSIGN_OR_RETURN(uint32_t style, readDecorationStyle(h, GWL_STYLE));
  ASSIGN_OR_RETURN(uint32_t ex_style, readDecorationStyle(h, GWL_EXSTYLE));
  rect32 client;
  RECT before{};
  if (!decorationClientRect(h, client) || !GetWindowRect(h, &before)) {
    return support::Err("windows: could not read the current window rectangle");
  }
  uint32_t new_style = style & kKeepNonFrameBits;
  if (decorated) new_style |= decoration.style;
  // Calculated before anything is changed, so a failure here leaves the window untouched.
  ASSIGN_OR_RETURN(rect32 outer, decorationOuterRect(h, client, new_style, ex_style));
  HWND focus = GetFocus();
  HWND active = GetActiveWindow();

  decoration.changing = true;
  // Clears the flag on every return below, including the early ones.
  struct clearOnExit {
    bool& flag;
    ~clearOnExit() { flag = false; }
  } changing{decoration.changing};

  RETURN_IF_ERROR(setFullscreenStyle(new_style));
  // Set before positioning, because SetWindowPos sends messages before it returns and their
  // handlers then see the new state.
  decoration.removed = !decorated;
  support::Status positioned = positionDecorationFrame(h, outer);

  support::Result<uint32_t> style_after = readDecorationStyle(h, GWL_STYLE);
  support::Result<uint32_t> ex_after = readDecorationStyle(h, GWL_EXSTYLE);
  rect32 client_after;
  bool client_read = decorationClientRect(h, client_after);
  // The handle is compared first because handlers run during the change may have closed the
  // window.
  bool good = window.load() == h && positioned && style_after && ex_after && client_read &&
              client_after == client && *style_after == new_style &&
              ((*ex_after ^ ex_style) & WS_EX_TOPMOST) == 0 && GetFocus() == focus &&
              GetActiveWindow() == active && IsWindowVisible(h);
  if (good) {
    // The frame bits are remembered only after a verified removal; restoring later adds them back
    // to the style.
    if (!decorated) decoration.style = style & kFrameStyleBits;
    return support::Ok();
  }

  std::optional<support::Error> err;
  if (!positioned) joinInto(err, positioned.error());
  if (!style_after) joinInto(err, style_after.error());
  if (!ex_after) joinInto(err, ex_after.error());
  joinInto(err, kErrDecorationNotPreserved);
  // Back to the old value: the check at the top ensured that removed equalled decorated.
  decoration.removed = decorated;
  if (window.load() != h) return support::Err(*err);
  // Rolls back the style first, then the old outer rectangle. The original error is returned even
  // when the rollback succeeds.
  if (support::Status st = setFullscreenStyle(style); !st) {
    return support::Err(joinErrors(*err, st.error()));
  }
  rect32 back{before.left, before.top, before.right, before.bottom};
  if (support::Status st = positionDecorationFrame(h, back); !st) {
    return support::Err(joinErrors(*err, st.error()));
  }
  return support::Err(*err);
}

}  // namespace nodra::windows
