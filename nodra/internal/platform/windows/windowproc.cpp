// The window procedure of every framework window: finds the record, guards
// the call (a failure escaping a handler becomes the window's error and
// closes it), handles the messages any window gets (creation, destruction,
// closing, the private messages) and, once the window is ready, sizes,
// visibility, painting, pointer and keys.
#include <windowsx.h>

#include "nodra/internal/platform/windows/clipboard_watch.h"
#include "nodra/internal/platform/windows/status.h"
#include "nodra/internal/platform/windows/textengine.h"
#include "nodra/internal/platform/windows/uia.h"
#include "nodra/internal/platform/windows/web_host.h"
#include "nodra/internal/platform/windows/wheel.h"
#include "nodra/internal/platform/windows/window.h"

namespace nodra::windows {

namespace {

// windowProc compares each table's answer with this number, so no handler may return it as a real
// result. Zero cannot play the part, since 0 is the usual answer for a handled message.
constexpr LRESULT kGoesOn = -0x7ead;  // not a result: the message goes on

// Settings whose change redraws every label: all settings (0) and font
// smoothing, its type, contrast and orientation.
bool textSettingChanged(WPARAM setting) {
  return setting == 0 || setting == SPI_SETFONTSMOOTHING || setting == SPI_SETFONTSMOOTHINGTYPE ||
         setting == SPI_SETFONTSMOOTHINGCONTRAST || setting == SPI_SETFONTSMOOTHINGORIENTATION;
}

// Fonts or their smoothing changed: the labels are drawn anew and the
// window repaints.
void textChanged(windowState& s, HWND hwnd, bool fonts) {
  // Only WM_FONTCHANGE passes fonts as true. A smoothing change leaves the engine alone and merely
  // drops the renderer's text. An engine that could not be had is skipped, and the repaint still
  // happens.
  if (fonts) {
    if (auto engine = theTextEngine()) (*engine)->forget();
  }
  s.renderer.invalidateText();
  InvalidateRect(hwnd, nullptr, FALSE);
}

// Tells which button a message is about. kNone with bad false means a message without a button,
// such as a move; kNone with bad true means an extra button that is neither of the two known ones,
// and mouse then drops the message.
gfx::PointerButton buttonOf(UINT msg, WPARAM wparam, bool& bad) {
  bad = false;
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      return gfx::PointerButton::kPrimary;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return gfx::PointerButton::kSecondary;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      return gfx::PointerButton::kMiddle;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      // Both extra buttons share one pair of messages, and the high word of wparam tells them
      // apart.
      switch (GET_XBUTTON_WPARAM(wparam)) {
        case XBUTTON1:
          return gfx::PointerButton::kBack;
        case XBUTTON2:
          return gfx::PointerButton::kForward;
        default:
          bad = true;
          return gfx::PointerButton::kNone;
      }
    default:
      return gfx::PointerButton::kNone;
  }
}

bool isButtonDown(UINT msg) {
  return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN ||
         msg == WM_XBUTTONDOWN;
}
bool isButtonUp(UINT msg) {
  return msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP || msg == WM_XBUTTONUP;
}

// Common path of moves, presses and releases: builds one event, gives it to OnPointer and then to
// the text field. OnPointer may close the window, which is why the stored handle is looked at
// again before the field gets the event.
LRESULT mouse(windowState& s, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  bool extra = msg == WM_XBUTTONDOWN || msg == WM_XBUTTONUP;
  if (isButtonDown(msg)) {
    // A notification must not take the keyboard from the window the user works in, in line with
    // MA_NOACTIVATE in tableA.
    if (s.config.WindowMode != platform::WindowMode::kNotification) SetFocus(hwnd);
    // With the capture, moves and the release keep arriving while a button is held, even when the
    // pointer is outside the window.
    SetCapture(hwnd);
  }
  // A leave request is good for one WM_MOUSELEAVE only. pointerLeft clears the flag, and the next
  // mouse message asks again.
  if (!s.tracking) {
    TRACKMOUSEEVENT t{};
    t.cbSize = sizeof(t);
    t.dwFlags = TME_LEAVE;
    t.hwndTrack = hwnd;
    TrackMouseEvent(&t);
    s.tracking = true;
  }
  bool bad = false;
  gfx::PointerButton button = buttonOf(msg, wparam, bad);
  // An unknown extra button ends here as handled: no event reaches OnPointer and the default
  // procedure does not see the message.
  if (bad) return 1;
  platform::PointerEvent e;
  e.Kind = isButtonDown(msg) ? gfx::PointerEventKind::kDown
           : isButtonUp(msg) ? gfx::PointerEventKind::kUp
                             : gfx::PointerEventKind::kMove;
  e.Button = button;
  e.Modifiers = modifiers();
  // Events carry units independent of the scale. At scale 1.5, client pixel 300 becomes 200. A
  // scale not yet set counts as 1, which avoids a division by zero.
  float sc = s.scale > 0 ? s.scale : 1;
  POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  e.X = float(p.x) / sc;
  e.Y = float(p.y) / sc;
  // Converted to screen coordinates while still in pixels and divided afterwards; ClientToScreen
  // knows nothing of the scaled units.
  POINT screen = p;
  ClientToScreen(hwnd, &screen);
  e.ScreenX = float(screen.x) / sc;
  e.ScreenY = float(screen.y) / sc;
  if (e.Kind == gfx::PointerEventKind::kDown) {
    // Only a press advances the click count, judged from the time since the window's start, the
    // button and the scaled position. A release repeats the current count, and a move leaves the
    // field at its default.
    e.ClickCount = s.clicks.Press(std::chrono::steady_clock::now() - s.started, button, e.X, e.Y);
  } else if (e.Kind == gfx::PointerEventKind::kUp) {
    e.ClickCount = s.clicks.Current();
  }
  if (s.config.OnPointer) {
    ++s.pointerEvents;
    (void)s.applyHandlerFrame(s.config.OnPointer(e));
  }
  // The field's selection follows the page's own handling.
  if (s.window.load()) s.textPointer(e);
  // On a release, wparam lists the buttons still held. With left and right down, letting go of the
  // right one leaves MK_LBUTTON set and the capture stays; it ends with the last button.
  // ReleaseCapture sends WM_CAPTURECHANGED at once, so the field has to see the release before
  // this point.
  if (isButtonUp(msg) &&
      (wparam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2)) == 0) {
    ReleaseCapture();
  }
  // Windows expects TRUE for a handled extra button message, but 0 for the other mouse messages.
  return extra ? 1 : 0;
}

// Serves both WM_MOUSELEAVE and WM_KILLFOCUS. The exit event has no position, and a text selection
// being dragged ends in either case.
void pointerLeft(windowState& s, bool focus_lost) {
  s.tracking = false;
  if (focus_lost) s.keyboardFocusLost();
  if (s.config.OnPointer) {
    platform::PointerEvent e;
    e.Kind = gfx::PointerEventKind::kExit;
    (void)s.applyHandlerFrame(s.config.OnPointer(e));
  }
  s.text.stopDragging();
}

// Works through the changes in order: minimizing, coming back, maximizing, then the new size.
// OnMinimize and OnMaximize are called only when the stored flag changes, not for every WM_SIZE.
void sizeMessage(windowState& s, WPARAM wparam, LPARAM lparam) {
  if (wparam == SIZE_MINIMIZED) {
    if (!s.minimized) {
      s.minimized = true;
      if (s.watermark) s.watermark->suspend();
      s.renderer.trim();
      if (s.config.OnMinimize) s.config.OnMinimize(true);
      s.reportVisibility();
    }
    // Leaves without touching s.maximized or the size. A maximized window that is minimized and
    // brought back therefore reports OnMinimize(true) and OnMinimize(false), but no OnMaximize.
    return;
  }
  if (s.minimized) {
    s.minimized = false;
    if (s.config.OnMinimize) s.config.OnMinimize(false);
    s.reportVisibility();
  }
  bool maximized = wparam == SIZE_MAXIMIZED;
  if (maximized != s.maximized) {
    s.maximized = maximized;
    if (s.config.OnMaximize) s.config.OnMaximize(maximized);
  }
  // While a size is being changed step by step, it is only marked as pending. During a drag by the
  // user, the kResizeTimer messages in tableB call serviceResize.
  if (s.sizingMove || s.sizing) {
    s.resizePending = true;
    if (s.sizingMove) s.requestTimerPeriod();
    return;
  }
  s.presentClientSize(LOWORD(lparam), HIWORD(lparam));
}

LRESULT keyMessage(windowState& s, UINT msg, WPARAM wparam, LPARAM lparam) {
  // An empty result means the key was not used; it then reaches the default procedure, which makes
  // system keys such as Alt+F4 work.
  std::optional<LRESULT> r = s.keyMessage(msg, wparam, lparam);
  return r ? *r : kGoesOn;
}

// Messages handled whether or not the window is ready.
LRESULT tableA(windowState& s, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Sees a message before tableB does. kGoesOn hands it to tableB if the window is ready, and
  // otherwise, or if that table declines too, to the default procedure.
  switch (msg) {
    case WM_DESTROY:
      s.menuKeys.reset();
      // Cleared before syncShortcutHook, so that the hook is brought in line with a window that no
      // longer wants shortcuts. The record's own destroyed() comes last, after the steps that
      // still need the window.
      s.shortcuts.store(false);
      s.syncShortcutHook();
      removeNotificationIcon(hwnd);
      s.destroyed(hwnd);
      return 0;
    case WM_CLOSE:
      if (s.config.OnCloseRequest && s.config.WindowMode != platform::WindowMode::kPanel) {
        // The handler decides: the window stays open until it calls the function it was given.
        // That function only posts, so it may be called later and from another thread, whereas
        // DestroyWindow works only on the window's own thread. It holds the handle, not the
        // record.
        s.config.OnCloseRequest([hwnd] { PostMessageW(hwnd, wmAppClose, 0, 0); });
      } else {
        DestroyWindow(hwnd);
      }
      return 0;
    case WM_QUERYENDSESSION:
      // Agrees to the end of the session; the windows are closed only at WM_ENDSESSION.
      return 1;
    case WM_ERASEBKGND:
      // Claims the background is erased, so that the system does not fill it before WM_PAINT
      // draws, which would flicker.
      return 1;
    case WM_ENDSESSION:
      // A zero wparam means the session goes on after all, and the windows must stay.
      if (wparam) s.application->closeAll();
      return 0;
    case WM_MOUSEACTIVATE:
      if (s.config.WindowMode == platform::WindowMode::kNotification) return MA_NOACTIVATE;
      return kGoesOn;
    case WM_NCCALCSIZE:
      // An answer of 0 leaves the proposed rectangle as the client area, so a fullscreen window
      // has no frame. Tested first, because it holds for custom frames as well.
      if (s.fullscreen.load()) return 0;
      if (s.config.WindowMode == platform::WindowMode::kCustomFrame) {
        return s.calcSize(wparam, lparam);
      }
      return kGoesOn;
    case WM_GETMINMAXINFO:
      // The default handling runs first, so that constrainTracking has the last word on the
      // limits.
      DefWindowProcW(hwnd, msg, wparam, lparam);
      s.constrainTracking(*reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    case WM_DISPLAYCHANGE:
      s.resizeMonitorInterval = 0;
      s.refreshResizeTimer();
      if (s.fullscreen.load()) {
        s.fitFullscreenMonitor();
        return 0;
      }
      return kGoesOn;
    case WM_SYSCOMMAND:
      if (s.fullscreen.load() && s.swallowsSystemCommand(wparam)) return 0;
      return kGoesOn;
    case WM_DPICHANGED: {
      // 96 is the DPI of scale 1, so 144 gives 1.5. A fixed scale is kept whatever the monitor
      // says.
      UINT dpi = HIWORD(wparam);
      if (!s.scaleFixed && dpi != 0) {
        s.scale = float(dpi) / 96;
        s.configureClicks();
      }
      s.accessibility->setScale(s.scale);
      // Before the window is ready, it is only moved to the rectangle the system suggests. A ready
      // window goes on to tableB, which also reports the new size.
      if (!s.ready) {
        if (!s.suppressDPIReposition) {
          const RECT* r = reinterpret_cast<const RECT*>(lparam);
          SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return 0;
      }
      return kGoesOn;  // continues in the ready table
    }
    case wmAppClose:
      DestroyWindow(hwnd);
      return 0;
    case WM_GETOBJECT: {
      auto [result, handled] = s.accessibility->returnRawProvider(hwnd, wparam, lparam);
      return handled ? result : kGoesOn;
    }
    case wmAppSetCursor:
      if (sharedCursor c = s.cursor.load()) SetCursor(c.get());
      return 0;
    case wmAppRedraw:
      s.redrawMessage();
      return 0;
    case wmAppHide:
      ShowWindow(hwnd, SW_HIDE);
      return 0;
    case wmAppShow:
      if (s.config.WindowMode == platform::WindowMode::kNotification) {
        ShowWindow(hwnd, SW_SHOWNOACTIVATE);
      } else {
        showOrRaise(hwnd);
      }
      return 0;
    case wmAppSyncShortcutHook:
      s.syncShortcutHook();
      return 0;
    case wmAppTakeBackActivation:
      takeBackFromTrayDock(s, hwnd);
      return 0;
    case wmAppSettingsChanged:
      s.settingsChanged();
      return 0;
    case wmAppAccessibility:
      s.runAccessibility();
      return 0;
    case wmAppWebReady:
      if (s.config.Web && s.config.Web->Ready) s.config.Web->Ready();
      return 0;
    case wmAppCancelPress:
      s.cancelPress();
      return 0;
    case wmAppFullscreen:
      // wparam 0 leaves fullscreen and 1 enters it; 2 also enters it, with the second argument
      // true.
      s.setFullscreen(wparam != 0, wparam == 2);
      return 0;
    case wmAppDecoration:
      s.applyDecoration();
      return 0;
    case wmAppWatermark:
      s.applyWatermark();
      return 0;
    case wmAppAlwaysOnTop:
      return s.setAlwaysOnTop(wparam != 0) ? 1 : 0;
    case wmAppResizeClient:
      // Width and height travel as the two 16-bit halves of wparam, so neither can exceed 65535.
      s.resizeClient(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case wmAppTitle:
      s.applyTitle();
      return 0;
    case wmAppIcon:
      s.applyIcon();
      return 0;
    case wmAppMenuKey:
      if (!s.ready) return kGoesOn;
      s.deliverMenuMessage(wparam, lparam);
      return 0;
    default:
      return kGoesOn;
  }
}

// Messages of a ready window.
LRESULT tableB(windowState& s, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Stands before the switch, so that theme and composition messages still run on to the default
  // procedure. Only the power message is answered here.
  if (s.config.WindowMaterials.WindowBackdrop &&
      (msg == WM_POWERBROADCAST || msg == WM_THEMECHANGED || msg == WM_DWMCOMPOSITIONCHANGED)) {
    // The look's settings, the theme, composition or the battery saver changed.
    s.settingsChanged();
    if (msg == WM_POWERBROADCAST) return TRUE;
  }
  switch (msg) {
    case WM_MOVE:
      s.moveWatermark();
      s.refreshResizeTimer();
      s.reportFrame();
      if (s.web) s.web->moved();
      return 0;
    case WM_SIZE:
      sizeMessage(s, wparam, lparam);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        s.panelDeactivated();
        // The activation went to a docking tray icon rather than to a window
        // the user chose: taken back once this deactivation is over. A panel
        // closes instead. lParam names the window being activated, but none
        // of another thread or process: then the icon may take it a moment
        // later, so it is looked for on the take-back timer for a while.
        if (s.config.WindowMode != platform::WindowMode::kPanel) {
          const HWND to = reinterpret_cast<HWND>(lparam);
          if (!to || isTrayDock(to)) {
            s.takeBackChecks = to ? 1 : kTakeBackChecks;
            PostMessageW(hwnd, wmAppTakeBackActivation, 0, 0);
          }
        }
      }
      if (LOWORD(wparam) != 0) {
        if (s.config.OnActivate) s.config.OnActivate();
      } else if (s.config.OnDeactivate) {
        (void)s.applyHandlerFrame(s.config.OnDeactivate());
      }
      // The default procedure gives an activated window the keyboard focus, which brings
      // WM_SETFOCUS.
      return kGoesOn;
    case WM_SETFOCUS:
      s.focused = true;
      s.syncMenuKeyboard();
      s.syncShortcutHook();
      s.textFocusChanged(true);
      return 0;
    case WM_KILLFOCUS:
      s.captionPress.pending = false;
      // An open composition is ended before the field learns that the focus is gone.
      if (s.textEnabled && s.imeComposing) {
        ++s.text.imeEpoch;
        s.endIMEComposition();
      }
      pointerLeft(s, true);
      s.textFocusChanged(false);
      return 0;
    case WM_CAPTURECHANGED:
      s.text.stopDragging();
      return kGoesOn;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_REQUEST: {
      std::optional<LRESULT> r = s.imeMessage(msg, wparam, lparam);
      return r ? *r : kGoesOn;
    }
    case WM_MOUSELEAVE:
      // Over a page's cover the pointer is still the window's: the cover
      // hands its moves on, and the next one tracks the window again.
      if (s.web && s.web->pointerOverCover()) {
        s.tracking = false;
        return 0;
      }
      s.captionPress.pending = false;
      pointerLeft(s, false);
      return 0;
    case WM_PAINT:
      s.paint();
      return 0;
    case WM_SHOWWINDOW:
      // lparam is 0 when ShowWindow caused the message. Other causes, such as a parent being
      // minimized, do not count as the window being shown or hidden.
      if (lparam == 0) {
        s.hiddenByShow = wparam == 0;
        if (wparam != 0 && s.config.WindowMode == platform::WindowMode::kFramed) {
          s.frameAfterShow = true;
        }
        if (wparam == 0) s.renderer.trim();
        s.syncWatermarkReported();
        s.reportVisibility();
      }
      return kGoesOn;
    case WM_FONTCHANGE:
      textChanged(s, hwnd, true);
      return kGoesOn;
    case WM_SETTINGCHANGE:
      s.wheel = readWheelSettings();
      if (textSettingChanged(wparam)) textChanged(s, hwnd, false);
      s.settingsChanged();
      if (auto observer = platform::AppearanceObserver(); observer && *observer) (*observer)();
      return kGoesOn;
    case WM_SETCURSOR:
      // Outside the client area the default procedure picks the cursor, such as the arrows on a
      // sizing border.
      if (LOWORD(lparam) == HTCLIENT) {
        if (sharedCursor c = s.cursor.load()) {
          SetCursor(c.get());
          return 1;
        }
      }
      return kGoesOn;
    case WM_NCHITTEST:
      switch (s.config.WindowMode) {
        case platform::WindowMode::kClickThroughOverlay:
          return HTTRANSPARENT;
        case platform::WindowMode::kNotification: {
          if (s.fullscreen.load()) return HTCLIENT;
          // A hit test comes in screen pixels, while PressAt takes scaled client units. The answer
          // HTCAPTION lets the system move the window as if by its title bar.
          POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
          ScreenToClient(hwnd, &p);
          float sc = s.scale > 0 ? s.scale : 1;
          if (s.config.PressAt && s.config.PressAt(float(p.x) / sc, float(p.y) / sc) ==
                                      platform::PressKind::kMovesWindow) {
            return HTCAPTION;
          }
          return HTCLIENT;
        }
        default:
          if (s.fullscreen.load()) return HTCLIENT;
          if (s.config.WindowMode == platform::WindowMode::kCustomFrame) {
            // A zero from hitTest means it has no opinion, and the default procedure decides.
            if (LRESULT code = s.hitTest(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam))) return code;
          }
          return kGoesOn;
      }
    case WM_NCMOUSEMOVE:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCMOUSELEAVE:
      if (s.config.WindowMode == platform::WindowMode::kCustomFrame &&
          s.maximizeButtonMessage(msg, wparam, lparam)) {
        return 0;
      }
      return kGoesOn;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_DEADCHAR:
      return keyMessage(s, msg, wparam, lparam);
    case WM_TIMER:
      // The sizingMove test ignores a resize tick that was still queued when the drag ended.
      // caretTimerTick is given every timer's id, not just its own.
      if (wparam == kResizeTimer && s.sizingMove) s.serviceResize();
      if (wparam == kTrimTimer) s.handleTrimTimer();
      if (wparam == kTakeBackTimer) takeBackFromTrayDock(s, hwnd);
      s.text.caretTimerTick(wparam);
      return 0;
    case WM_MOUSEMOVE:
      if (s.captionMove(wparam, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam))) return 0;
      return mouse(s, hwnd, msg, wparam, lparam);
    case WM_LBUTTONDOWN:
      // The press is only noted, and still delivered as usual. captionMove gets first say on later
      // moves; a release, a leave or a loss of focus drops the note.
      if (s.beginsCaptionPress(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam))) {
        s.captionPress = {true, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      }
      return mouse(s, hwnd, msg, wparam, lparam);
    case WM_LBUTTONUP:
      s.captionPress.pending = false;
      return mouse(s, hwnd, msg, wparam, lparam);
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      return mouse(s, hwnd, msg, wparam, lparam);
    case WM_RBUTTONUP: {
      // The release is delivered first and the menu opens afterwards, at the pointer's place in
      // screen pixels.
      LRESULT r = mouse(s, hwnd, msg, wparam, lparam);
      if (s.config.TakeTextMenu) {
        POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        ClientToScreen(hwnd, &at);
        s.showTextMenu(hwnd, at.x, at.y);
      }
      return r;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      if (s.config.OnScroll) {
        (void)s.applyHandlerFrame(
            s.config.OnScroll(s.wheelEvent(msg == WM_MOUSEHWHEEL, wparam, lparam)));
      }
      return 0;
    case WM_POINTERUPDATE:
    case WM_POINTERDOWN:
    case WM_POINTERUP:
    case WM_POINTERCAPTURECHANGED:
      return s.touchPointer(msg, wparam) ? 0 : kGoesOn;
    case WM_DROPFILES:
      s.handleDropFiles(reinterpret_cast<HDROP>(wparam));
      return 0;
    case WM_ENTERSIZEMOVE:
      s.enterSizeMove();
      return 0;
    case WM_EXITSIZEMOVE:
      s.exitSizeMove();
      return 0;
    case WM_DPICHANGED: {
      // SetWindowPos sends WM_SIZE before it returns, so a resize may be reported inside that
      // call. The count taken here shows whether one was.
      uint64_t before = s.resizeEvents;
      const RECT* r = reinterpret_cast<const RECT*>(lparam);
      if (s.fullscreen.load()) {
        s.fitFullscreenMonitor();
      } else if (!s.suppressDPIReposition) {
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      if (s.sizingMove || s.sizing) {
        s.resizePending = true;
        return 0;
      }
      s.reportFrame();
      // No resize was reported, yet the scale differs, so OnResize is called here. A client area
      // of 1200 by 900 pixels at scale 1.5 is reported as 800 by 600.
      if (s.resizeEvents == before && s.config.OnResize) {
        RECT client{};
        GetClientRect(hwnd, &client);
        ++s.resizeEvents;
        float sc = s.scale > 0 ? s.scale : 1;
        (void)s.applyHandlerFrame(
            s.config.OnResize({float(client.right) / sc, float(client.bottom) / sc, sc}));
      }
      s.syncWatermarkReported();
      // The handle is loaded afresh, as OnResize may have closed the window.
      if (HWND h = s.window.load()) InvalidateRect(h, nullptr, FALSE);
      return 0;
    }
    default:
      return kGoesOn;
  }
}

}  // namespace

// The shared pointer keeps the record alive for the whole call, even when a handler destroys the
// window and WM_DESTROY runs nested inside it. Messages without a record get the default handling.
LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<windowState> s;
  // WM_NCCREATE arrives while the window is still being created, so the record cannot be looked up
  // by handle yet and is taken from windowUnderCreation. Once rememberWindow has run, stateOf
  // finds it for later messages.
  if (msg == WM_NCCREATE) {
    if (windowState* creating = windowUnderCreation.load()) {
      // The record was made by OpenWindow; the table owns it from here.
      s = creating->shared_from_this();
      {
        s->window.store(hwnd);
        s->registered = true;
        rememberWindow(hwnd, s);
      }
      // A window made while the clipboard is watched reports its changes;
      // one the system refuses simply reports none.
      (void)listenToClipboard(hwnd);
    }
  } else {
    s = stateOf(hwnd);
  }
  if (!s) return DefWindowProcW(hwnd, msg, wparam, lparam);
  currentWindow.store(s.get());
  try {
    if (msg == WM_CLIPBOARDUPDATE) {
      notifyClipboardChange();
      return 0;
    }
    LRESULT r = tableA(*s, hwnd, msg, wparam, lparam);
    if (r != kGoesOn) return r;
    // Messages sent during creation, such as an early WM_SIZE, skip tableB and get the default
    // handling.
    if (s->ready) {
      r = tableB(*s, hwnd, msg, wparam, lparam);
      if (r != kGoesOn) return r;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  } catch (...) {
    // An exception must not travel through the system code that called this procedure. It is
    // reported, turned into the window's error, and the message is answered with 0.
    std::exception_ptr failure = std::current_exception();
    platform::ReportFault("window procedure", failure);
    s->fail(support::Errorf("windows: event handler panicked: {}", platform::FailureText(failure)));
    return 0;
  }
}

}  // namespace nodra::windows
