// Opening a framework window: the record, the native window with the styles
// of its mode, scale, renderer and first frame, showing it, and the
// synthetic input of the test variables; the double-click rules, the
// modifier set and the key codes every input path shares.
#include "nodra/internal/platform/windows/window.h"

#include <charconv>
#include <mutex>
#include <string_view>

#include "nodra/internal/platform/windowrules.h"
#include "nodra/internal/platform/windows/uia.h"
#include "nodra/internal/platform/windows/web_host.h"
#include "nodra/internal/platform/windows/wheel.h"
#include "support/utf.h"

namespace nodra::windows {

namespace {

// Opens a window in a strict order: the record is built first and published in
// windowUnderCreation, the native handle is created, and scale, placement, renderer and first
// frame follow before anything is shown. The scale found on the way feeds the sizes, the click
// distance and the synthetic click point. Once the handle exists, a failure goes through
// DestroyWindow, so the destroy path runs for the half-made window. The environment helpers serve
// the scale override and the test input, which is fed in last, when the window is complete.
constexpr DWORD kOverlappedWindow = WS_OVERLAPPEDWINDOW;

struct modeStyles {
  DWORD ex_style = 0;
  DWORD style = 0;
};

// A custom frame keeps the full overlapped style, so the system still treats the window as
// sizable, with minimize and maximize. Popups carry no system frame at all.
modeStyles stylesOf(platform::WindowMode mode) {
  switch (mode) {
    case platform::WindowMode::kFramed:
    case platform::WindowMode::kCustomFrame:
      return {0, kOverlappedWindow};
    case platform::WindowMode::kBorderlessPopup:
      return {0, WS_POPUP};
    case platform::WindowMode::kPanel:
      return {WS_EX_TOPMOST | WS_EX_TOOLWINDOW, WS_POPUP};
    case platform::WindowMode::kClickThroughOverlay:
      // The overlay differs from a notification only by WS_EX_TRANSPARENT; both avoid activation
      // and stay off the taskbar.
      return {WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST, WS_POPUP};
    case platform::WindowMode::kNotification:
      return {WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP};
  }
  return {0, kOverlappedWindow};
}

// An environment variable as UTF-8; empty when unset.
std::string environment(const wchar_t* name) {
  wchar_t buf[256];
  DWORD n = GetEnvironmentVariableW(name, buf, DWORD(std::size(buf)));
  // On success n excludes the terminator; when the buffer is too small it is the size needed
  // including it. So 255 characters still fit, and a longer value reads as empty, like an unset
  // one.
  if (n == 0 || n >= std::size(buf)) return {};
  return support::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buf), n));
}

// The whole text must be one number: "12" passes, while "12 ", "+12" and "12x" fail. A failed
// parse may still have written out, so use it only after true.
bool parseInt(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

windowState::windowState(windowsApplication* app, platform::Config cfg)
    : application(app), config(std::move(cfg)), started(std::chrono::steady_clock::now()) {
  // Capturing this is enough because the function is a member of the same record. weak_from_this
  // would still be empty inside the constructor.
  cancelComposition = [this] { cancelNativeComposition(); };
}

support::Result<std::shared_ptr<platform::Window>> windowsApplication::OpenWindow(
    const platform::Config& cfg) {
  // Checked before anything is made, so a bad watermark fails with nothing to undo.
  ASSIGN_OR_RETURN(platform::Watermark watermark, platform::NormalizeWatermark(cfg.Watermark));
  auto s = std::make_shared<windowState>(this, cfg);
  s->config.Watermark = std::move(watermark);
  // The text overlay starts from the page's first frame (and the text
  // engine, when the window may take text input).
  if (support::Status st = s->text.initializeText(textEngineSource()); !st) {
    s->text.closeText();
    return support::Err(st.error());
  }

  // CreateWindowExW reads the title up to the first NUL and would silently cut it there.
  if (s->config.Title.find('\0') != std::string::npos) {
    return support::Err("windows: the window title holds a NUL character");
  }
  std::u16string title = support::Utf8ToUtf16(s->config.Title);
  s->cursor.store(systemCursor(LoadCursorW(nullptr, IDC_ARROW)));

  platform::WindowMode mode = s->config.WindowMode;
  modeStyles styles = stylesOf(mode);
  RECT rect{0, 0, LONG(s->config.Width), LONG(s->config.Height)};
  // Grows the client rectangle by the frame, which can make left and top negative; the creation
  // call therefore takes right - left and bottom - top. A custom frame needs no growth, since its
  // client fills the window.
  if (mode != platform::WindowMode::kCustomFrame) {
    AdjustWindowRectEx(&rect, styles.style, FALSE, 0);
  }
  setApplicationIdentity(s->config.Class);

  // Messages such as WM_NCCREATE arrive inside CreateWindowExW, before it returns a handle, and no
  // creation parameter is passed, so the record must be findable here first.
  windowUnderCreation.store(s.get());
  // Must come before renderer.initialize, because the call also sets the renderer's composition
  // flag.
  const DWORD ex_style = styles.ex_style | s->backdropWindowStyle();
  HWND hwnd =
      CreateWindowExW(ex_style, className.c_str(), reinterpret_cast<const wchar_t*>(title.c_str()),
                      styles.style, CW_USEDEFAULT, CW_USEDEFAULT, rect.right - rect.left,
                      rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
  // Read at once, before another call can overwrite the thread's error code.
  DWORD create_error = GetLastError();
  windowState* creating = s.get();
  // Clears the slot only if it still names this record, so another value is left alone.
  windowUnderCreation.compare_exchange_strong(creating, nullptr);
  if (!hwnd) {
    // A creation that failed after WM_NCCREATE may leave the record in the
    // table when no WM_DESTROY came.
    if (HWND half = s->window.exchange(nullptr)) forgetWindowHandle(half);
    return support::Err(support::Wrap(systemError(create_error), "windows: create window"));
  }
  ++windows;
  s->counted = true;
  // Destroys the half-made window (its destroy path runs) and fails.
  auto destroyAndFail =
      [&](const support::Error& e) -> support::Result<std::shared_ptr<platform::Window>> {
    // DestroyWindow handles WM_DESTROY before it returns, and the local s keeps the record alive
    // meanwhile.
    DestroyWindow(hwnd);
    return support::Err(e);
  };

  if (s->config.Waker && s->config.OnRedraw) {
    windowState* raw = s.get();
    // Runs under the waker's lock: it only posts. Unbind in the destroy
    // path comes before the record can go.
    s->config.Waker->Bind([raw] {
      raw->redraws.post([raw] {
        // The waker may call from another thread, so the handle is loaded once. The result tells
        // the redraw queue whether a message was really posted.
        HWND h = raw->window.load();
        return h != nullptr && PostMessageW(h, wmAppRedraw, 0, 0) != 0;
      });
    });
  }

  // The function is looked up at run time; without it, or on an answer of 0, the scale stays 1. A
  // DPI of 144 gives 1.5.
  if (auto dpi_for = procs::GetDpiForWindow.Find()) {
    if (UINT dpi = dpi_for(hwnd); dpi != 0) s->scale = float(dpi) / 96;
  }
  // Comes after the DPI so that a valid override wins.
  if (std::optional<float> fixed = platform::ScaleOverride(environment(L"NODRA_SCALE"))) {
    s->scale = *fixed;
    s->scaleFixed = true;
  }
  // Needs the final scale, by which it divides the system's pixel distance.
  s->configureClicks();
  s->wheel = readWheelSettings();
  s->acceptFiles();
  s->applyTitlebarTheme();
  s->setIcons(s->config.Icon);
  // The native icons hold the picture now; a later icon comes through
  // pendingIcon.
  s->config.Icon.RGBA = std::vector<uint8_t>();

  // The window was created for scale 1. A client of 800 x 600 at 1.5 needs 1200 x 900 device
  // pixels.
  if (s->scale != 1 && (s->config.HasOrigin || mode == platform::WindowMode::kPanel)) {
    const SIZE outer = s->outerWindowSize(styles.style, s->scale);
    SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Panels and notifications are placed just before their show below.
  if (mode != platform::WindowMode::kPanel && mode != platform::WindowMode::kNotification) {
    if (s->config.HasOrigin) {
      s->placeAtOrigin(s->config.Origin.X, s->config.Origin.Y);
    } else {
      s->placeOnScreen(styles.style);
    }
  }

  s->renderer.SetLowMemoryUploads(s->config.D3D11LowMemoryUploads);
  const platform::Color& clear = s->config.ClearColor;
  if (support::Status st =
          s->renderer.initialize(hwnd, clear.Red, clear.Green, clear.Blue, clear.Alpha);
      !st) {
    return destroyAndFail(st.error());
  }
  // Without composition the overlay is refused rather than shown.
  if (mode == platform::WindowMode::kClickThroughOverlay && !s->renderer.usesComposition()) {
    return destroyAndFail(errNoCompositor());
  }
  platform::Frame first;
  // Nothing was drawn before, so the frame is a full rebuild covering every rectangle of the text
  // overlay.
  first.Update.Rebuild = true;
  first.Update.Count = int(s->text.rectangles().size());
  first.Rectangles = s->text.rectangles();
  first.TextLabels = s->text.labels();
  if (support::Status st = s->renderer.apply(first); !st) return destroyAndFail(st.error());
  s->installFrame();
  s->applyTransparent();
  if (s->config.Transparent && s->config.OnTransparentChange) {
    // Reports what was achieved, not what was asked for.
    s->config.OnTransparentChange(s->renderer.usesComposition());
  }
  s->watchBackdropPower();
  s->applyBackdrop();
  s->applyBorderColor();

  if (s->config.SetFrameInterval) s->config.SetFrameInterval(0);
  s->ready = true;
  (void)s->accessibility->initialize(*s, s->config.Accessibility);
  s->openWebHost();
  // Posted, so the redraw waits in the queue instead of running in the middle of the opening.
  if (s->backdrop.active) PostMessageW(hwnd, wmAppRedraw, 0, 0);
  // Input methods follow the initial field from the start.
  s->updateIMEAssociation();
  s->positionCompositionWindow();

  switch (mode) {
    case platform::WindowMode::kNotification:
      s->placeNotification();
      // Showing without activation leaves the keyboard focus where the user has it.
      ShowWindow(hwnd, SW_SHOWNOACTIVATE);
      break;
    case platform::WindowMode::kPanel:
      s->placePanel();
      ShowWindow(hwnd, SW_SHOW);
      // A panel closes when it is deactivated, so it has to become the active window first.
      SetForegroundWindow(hwnd);
      break;
    case platform::WindowMode::kClickThroughOverlay:
      // Marks the first frame as waiting and invalidates the window, so that UpdateWindow below
      // has something to paint.
      s->paintPending = true;
      ShowWindow(hwnd, SW_SHOWNOACTIVATE);
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    default:
      ShowWindow(hwnd, s->config.Maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
      break;
  }
  UpdateWindow(hwnd);

  // From here on requests of other threads may post; the first sync decides
  // the opening.
  {
    std::scoped_lock lock(s->pendingWatermark.mu);
    s->pendingWatermark.handle = hwnd;
  }
  // Must follow the store of the handle, without which the sync does nothing. A failure here
  // destroys a window that is already shown.
  if (support::Status st = s->syncWatermark(); !st) return destroyAndFail(st.error());

  s->testEvents();
  return std::shared_ptr<platform::Window>(std::make_shared<nativeWindow>(s));
}

void windowState::openWebHost() {
  HWND hwnd = window.load();
  if (!config.Web || !hwnd) return;
  web = std::make_shared<webHost>(*this);
  web->rects = config.NativeViews;
  // The record holds config.Web, which holds this function; a shared_ptr would form a cycle and
  // keep the record alive. A call after the window is gone gets kErrWebUnavailable.
  std::weak_ptr<windowState> weak = weak_from_this();
  config.Web->Open = [weak](const platform::WebViewConfig& page)
      -> support::Result<std::shared_ptr<platform::WebView>> {
    std::shared_ptr<windowState> s = weak.lock();
    if (!s || !s->web) return support::Err(platform::kErrWebUnavailable);
    return s->web->open(page);
  };
  // Posted, so Ready runs from a later message and finds Open already bound.
  if (config.Web->Ready) PostMessageW(hwnd, wmAppWebReady, 0, 0);
}

void windowState::configureClicks() {
  clicks.Interval = std::chrono::milliseconds(500);
  if (UINT ms = GetDoubleClickTime(); ms != 0) clicks.Interval = std::chrono::milliseconds(ms);
  clicks.Distance = 2;
  if (int cx = GetSystemMetrics(SM_CXDOUBLECLK); cx != 0 && scale > 0) {
    // The system gives the full width of the rectangle around the first click in pixels. Half of
    // it, in window units, is the distance: 4 pixels at scale 2 give 4 / 2 / 2 = 1.
    clicks.Distance = float(cx) / 2 / scale;
  }
}

void windowState::testEvents() {
  HWND hwnd = window.load();
  if (!hwnd) return;
  std::string point = environment(L"NODRA_TEST_CLICK_POINT");
  // Accepts exactly one comma: "10,20" is a point, "1,2,3" is ignored.
  if (size_t comma = point.find(',');
      comma != std::string::npos && point.find(',', comma + 1) == std::string::npos) {
    int64_t x = 0, y = 0;
    if (parseInt(std::string_view(point).substr(0, comma), x) &&
        parseInt(std::string_view(point).substr(comma + 1), y)) {
      // Window units become device pixels: 100 at scale 1.5 gives 150. The cast to WORD keeps the
      // low 16 bits, so -10 travels as 65526 and reads back as -10 when taken as signed.
      auto px = WORD(int32_t(float(x) * scale)), py = WORD(int32_t(float(y) * scale));
      LPARAM at = MAKELPARAM(px, py);
      // Calls the window procedure directly, so press and release are handled before OpenWindow
      // returns, with a paint after each.
      windowProc(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
      UpdateWindow(hwnd);
      windowProc(hwnd, WM_LBUTTONUP, 0, at);
      UpdateWindow(hwnd);
    }
  }
  if (!environment(L"NODRA_TEST_KEY").empty()) {
    windowProc(hwnd, WM_KEYDOWN, VK_TAB, 0);
    UpdateWindow(hwnd);
  }
  // Posted, so the close waits for the message loop. Whatever the value, "0" included, being
  // non-empty turns it on.
  if (!environment(L"NODRA_TEST_AUTOCLOSE").empty()) PostMessageW(hwnd, wmAppClose, 0, 0);
}

gfx::Modifiers modifiers() {
  // One read of the whole key state: every GetKeyState is a round trip to
  // the window server under Wine, and this runs for every key and move.
  return modifiersIn(readKeyboardState());
}

uint16_t normalizedKey(UINT vk) {
  switch (vk) {
    case VK_BACK:
      return 11;
    case VK_TAB:
      return 1;
    case VK_RETURN:
      return 2;
    case VK_CAPITAL:
      return 36;
    case VK_ESCAPE:
      return 4;
    case VK_SPACE:
      return 3;
    case VK_PRIOR:
      return 13;
    case VK_NEXT:
      return 14;
    case VK_END:
      return 10;
    case VK_HOME:
      return 9;
    case VK_LEFT:
      return 5;
    case VK_UP:
      return 7;
    case VK_RIGHT:
      return 6;
    case VK_DOWN:
      return 8;
    case VK_INSERT:
      return 15;
    case VK_DELETE:
      return 12;
    default:
      break;
  }
  // The virtual keys F1 to F12 are consecutive, so F1 gives 16, F5 gives 20 and F12 gives 27. New
  // codes must stay clear of that range.
  if (vk >= VK_F1 && vk <= VK_F12) return uint16_t(16 + (vk - VK_F1));
  return 0;
}

// ---- The platform window handle: placement and visibility ----

void nativeWindow::post(UINT msg, WPARAM wparam) {
  if (closed_.load()) return;
  // The handle is loaded once, since the window's thread may clear it at any moment; without one
  // the message is dropped.
  if (HWND h = state_ ? state_->window.load() : nullptr) PostMessageW(h, msg, wparam, 0);
}

support::Status nativeWindow::SetFullscreenAllMonitors(bool on) {
  HWND h = state_ ? state_->window.load() : nullptr;
  if (closed_.load() || !h) return support::Err("windows: window is closed");
  // Fullscreen state belongs to the window's thread, so Ok does not mean the change has happened
  // yet.
  PostMessageW(h, wmAppFullscreen, on ? 2 : 0, 0);
  return support::Ok();
}

}  // namespace nodra::windows
