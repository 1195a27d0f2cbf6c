// The window core of the Windows backend: the application of one run (its
// user-interface thread, message loop and posted callbacks), the record of
// every framework window, the platform window handle, and the private
// messages they exchange.
//
// One run at a time: RunApplication makes the thread it is called on the
// user-interface thread, registers the window class "NodraNativeWindow",
// opens a message-only wake window of the class "NodraNativeWake", runs the
// start callback and pumps messages while a framework window is open. Every
// window has one windowState, created by OpenWindow, found through the
// process-wide windowStates map from its handle, and destroyed in one place,
// the destroy path of WM_DESTROY (destroyed()).
//
// A window keeps only its first error (a handler's, its rendering's, or a
// failure inside its window procedure); keeping it posts wmAppClose, and the
// first error of any destroyed window becomes the run's result.
//
// Units: window units are device pixels divided by `scale` (DPI / 96);
// client sizes handed to the renderer are device pixels; intervals ms.
//
// Threading: everything here belongs to the user-interface thread except:
// Post of windowsApplication; Close, Hide, Show and Frame of nativeWindow;
// windowStates (under its shared mutex); currentWindow and
// windowUnderCreation (atomic); a state's `window` handle, `cursor`,
// `fullscreen` and `redraws` (atomic); and pendingTitle (under its own lock).
// Other threads reach a window only through private messages and its redraw
// queue. Records that a posted callback or another thread may outlive are
// held by shared_ptr.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nodra/internal/input/input.h"
#include "nodra/internal/platform/faults.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/postqueue.h"
#include "nodra/internal/platform/redrawqueue.h"
#include "nodra/internal/platform/windows/renderer.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "support/errors.h"

namespace nodra::windows {

// The private messages, WM_APP (32768) plus a number.
enum WindowMessage : UINT {
  wmAppClose = WM_APP + 1,                  // window: DestroyWindow
  wmAppSetCursor = WM_APP + 2,              // window: SetCursor with the stored cursor
  wmAppRedraw = WM_APP + 3,                 // window: a redraw of the redraw queue
  wmAppHide = WM_APP + 4,                   // window: hide
  wmAppShow = WM_APP + 5,                   // window: show (and bring forward)
  wmAppSettingsChanged = WM_APP + 6,        // window: re-read the look's settings
  wmAppSyncShortcutHook = WM_APP + 7,       // window: resynchronise the keyboard hook
  wmAppStatusNotify = WM_APP + 16,          // status window: tray-icon callback
  wmAppStatusRemove = WM_APP + 17,          // status window: remove a tray item
  wmAppCloseAll = WM_APP + 18,              // thread: closeAll
  wmAppDrainPosts = WM_APP + 19,            // wake window, else thread: drainPosts
  wmAppActivateNotification = WM_APP + 20,  // wake: a notification was clicked
  wmAppWebReady = WM_APP + 22,              // window: Config.Web->Ready
  wmAppWebAnswer = WM_APP + 23,             // page window: a held web answer
  wmAppAccessibility = WM_APP + 64,         // window: queued automation actions
  wmAppFullscreen = WM_APP + 80,            // window: fullscreen off 0, on 1, all monitors 2
  wmAppAlwaysOnTop = WM_APP + 81,           // window: topmost on/off; 1 on success
  wmAppResizeClient = WM_APP + 82,          // window: client to LOWORD x HIWORD of wParam
  wmAppTitle = WM_APP + 83,                 // window: apply the pending title
  wmAppCancelPress = WM_APP + 84,           // window: cancel the caption press
  wmAppIcon = WM_APP + 85,                  // window: apply the pending icon
  wmAppDecoration = WM_APP + 86,            // window: apply the pending decoration
  wmAppWatermark = WM_APP + 87,             // window: apply the pending watermark
  wmAppMenuKey = WM_APP + 88,               // window: a key captured by an open menu
};

// The system's message for an error code as an error (the cause that the
// window core's errors wrap).
inline support::Error systemError(DWORD code) { return support::New(systemMessage(code)); }

// Timer ids of a framework window.
inline constexpr UINT_PTR kTrimTimer = 2;
inline constexpr UINT_PTR kResizeTimer = 3;

class windowsApplication;
struct windowState;
struct statusState;

// ---- The application of one run ----

class windowsApplication final : public platform::Application {
 public:
  windowsApplication(std::wstring class_name, HINSTANCE instance, DWORD thread);

  // platform::Application.
  support::Result<std::shared_ptr<platform::StatusItem>> AddStatusItem(
      const platform::StatusItemConfig& config) override;
  support::Result<std::shared_ptr<platform::Window>> OpenWindow(
      const platform::Config& config) override;
  // Any thread; runs fn on the user-interface thread after everything posted
  // before it. Callbacks posted after the run ends never run.
  void Post(std::function<void()> fn) override;
  void Quit() override;
  void SetDockBadge(const std::string&) override {}
  void SetProgress(float) override {}

  void dispatch(const MSG& msg);
  // Destroys every window of this application (each runs its destroy path).
  void closeAll();
  void drainPosts() { posts.Drain(); }
  // Posts wmAppDrainPosts to the wake window, else to the thread.
  bool wake();
  support::Status openWakeWindow();
  void closeWakeWindow();
  // The tray (status.cpp): the status window on first use, and its end once
  // the message loop is over.
  support::Status ensureStatusWindow();
  void closeStatus();

  std::wstring className;
  HINSTANCE instance = nullptr;
  int windows = 0;
  std::optional<support::Error> firstErr;
  DWORD thread = 0;
  bool inGetMessage = false;
  std::atomic<HWND> wakeWindow{nullptr};
  platform::PostQueue posts;
  std::shared_ptr<statusState> status;
};

// ---- The window record ----

// A title waiting for wmAppTitle, filled by any thread under `mu`.
struct titleRequest {
  std::mutex mu;
  std::string title;
  bool pending = false;
};

struct windowState : std::enable_shared_from_this<windowState> {
  explicit windowState(windowsApplication* app, platform::Config cfg);

  // ---- Frames (frame.cpp) ----

  // Applies a handler's result: an error becomes the window error and closes
  // the window; a frame goes to the text overlay, the renderer and the
  // automation tree, and is painted when it changes what is shown.
  support::Status frameWithTextAndCancel(const support::Result<platform::Frame>& result,
                                         bool force_text, const std::function<void()>* cancel);
  support::Status applyHandlerFrame(const support::Result<platform::Frame>& result) {
    return frameWithTextAndCancel(result, false, nullptr);
  }
  void redrawMessage();
  void paint();
  // Calls OnRedraw (after the queue word is reset) and applies its frame;
  // false when that failed or the window is gone.
  bool runRedraw();
  void invalidatePendingFrame();
  void reportVisibility();
  // Keeps the first error and asks the window to close.
  void fail(const support::Error& err);
  // Presents at the client size; on success the frame counts as presented.
  support::Status presentWithSync(int width, int height, int sync);
  void scheduleTrim() {}
  bool iconic() const;

  // ---- Sizes (resize.cpp) ----

  void presentClientSize(int width, int height);
  void serviceResize();
  bool layoutClientSize(int width, int height);
  // Presents a laid-out client size without vertical sync (both size paths).
  void presentLaidOut(int width, int height);
  void refreshResizeTimer();
  void paceResize(UINT interval, const std::function<support::Status(UINT)>& arm);
  UINT resizeInterval();
  void stopPacing();
  void reportFrame();
  void resizeClient(int64_t width, int64_t height);
  void enterSizeMove();
  void exitSizeMove();
  void requestTimerPeriod();

  // ---- Window services (destroy.cpp, window.cpp) ----

  void destroyed(HWND hwnd);
  void applyTitle();
  bool setAlwaysOnTop(bool on);
  void configureClicks();
  void testEvents();
  // Panels and the text menu (panel.cpp, menu.cpp): placed once before the
  // first show; closed when deactivated; the text-field menu at a release.
  void placePanel();
  void panelDeactivated();
  void showTextMenu(HWND hwnd, int x, int y);
  // The minimum outer size of the window (the minimum-size rules fill it).
  POINT minimumTrackSize() const { return {0, 0}; }

  windowsApplication* application = nullptr;
  platform::Config config;
  Renderer renderer;
  std::atomic<HWND> window{nullptr};
  bool ready = false;
  bool tracking = false;
  bool sizing = false;
  bool sizingMove = false;
  bool timerPeriodSet = false;
  bool redrawRequested = false;
  bool paintPending = false;
  bool resizePending = false;
  UINT resizeTimerInterval = 0;
  HMONITOR resizeMonitor = nullptr;
  UINT resizeMonitorInterval = 0;
  bool minimized = false;
  bool hiddenByShow = false;
  bool shownVisible = false;
  bool shownKnown = false;
  bool maximized = false;
  gfx::Rect lastFrame;
  float scale = 1;
  bool suppressDPIReposition = false;
  bool scaleFixed = false;
  std::optional<support::Error> err;
  uint64_t pointerEvents = 0;
  uint64_t resizeEvents = 0;
  uint64_t keyEvents = 0;
  std::chrono::steady_clock::time_point started;
  input::ClickCounter clicks;
  std::atomic<HCURSOR> cursor{nullptr};
  platform::RedrawQueue redraws;
  bool focused = false;
  std::atomic<bool> fullscreen{false};
  bool fullscreenChanging = false;
  bool decorationChanging = false;
  bool decorationRemoved = false;
  titleRequest pendingTitle;
  // The text overlay's copies of the page's rectangles and labels.
  std::vector<render::Rectangle> textRectangles;
  platform::TextLabels textLabels;
  // Set once WM_NCCREATE put the state into windowStates, and once the
  // window counts in the application's `windows`.
  bool registered = false;
  bool counted = false;
};

// ---- The platform window handle ----

class nativeWindow final : public platform::Window, public platform::MonitorWindow {
 public:
  explicit nativeWindow(std::shared_ptr<windowState> state) : state_(std::move(state)) {}

  void Close() override;
  std::pair<gfx::Rect, bool> Frame() override;
  void Hide() override;
  void Show() override;
  support::Result<std::vector<platform::Monitor>> Monitors() override;
  support::Status SetFullscreenAllMonitors(bool on) override;

  const std::shared_ptr<windowState>& state() const { return state_; }

 private:
  // Posts msg to the window while it has a handle.
  void post(UINT msg, WPARAM wparam = 0);
  std::shared_ptr<windowState> state_;
  std::atomic<bool> closed_{false};
};

// ---- Process-wide ----

// The run of the backend (user-interface thread).
support::Status RunApplication(
    std::function<support::Status(std::shared_ptr<platform::Application>)> start);

// The window record of a handle, or null; any thread.
std::shared_ptr<windowState> stateOf(HWND hwnd);
// Adds and removes records (WM_NCCREATE and the destroy path).
void rememberWindow(HWND hwnd, std::shared_ptr<windowState> state);
void forgetWindowHandle(HWND hwnd);
// Calls fn for every record (closeAll); fn may destroy windows.
std::vector<std::shared_ptr<windowState>> allWindowStates();

// The record that last received a message, and the one being created.
extern std::atomic<windowState*> currentWindow;
extern std::atomic<windowState*> windowUnderCreation;
// The application whose wake window is open.
extern std::atomic<windowsApplication*> runningApplication;

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK wakeProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The modifier set (Shift 1, Control 2, Alt 4, logo key 8) from the key state.
gfx::Modifiers modifiers();
// The framework key code of a virtual key; 0 when it has none.
uint16_t normalizedKey(UINT vk);

// The process identity (AppUserModelID) from the first window's class; acts
// once per process.
void setApplicationIdentity(const std::string& window_class);
// Keeps the system running until the release callback is first called; any
// thread. Errors wrap platform::kErrSleepInhibitionUnavailable.
support::Result<std::function<void()>> PreventSleep(const std::string& reason);

// Monitors (any thread).
support::Result<std::vector<HMONITOR>> enumerateMonitorHandles();
support::Result<std::vector<platform::Monitor>> listMonitors();
struct virtualScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool ok = false;
};
virtualScreenRect virtualScreen();
// The pacing interval of a monitor from its display mode.
UINT monitorResizeInterval(HMONITOR monitor);

}  // namespace nodra::windows
