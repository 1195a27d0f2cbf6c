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
// `fullscreen` and `redraws` (atomic); and pendingTitle, pendingWatermark
// and the waiting decoration request (under their own locks).
// Other threads reach a window only through private messages and its redraw
// queue. Records that a posted callback or another thread may outlive are
// held by shared_ptr.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "nodra/internal/input/input.h"
#include "nodra/internal/platform/backdrop.h"
#include "nodra/internal/platform/faults.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/internal/platform/postqueue.h"
#include "nodra/internal/platform/preedit.h"
#include "nodra/internal/platform/recovery.h"
#include "nodra/internal/platform/redrawqueue.h"
#include "nodra/internal/platform/textoverlay.h"
#include "nodra/internal/platform/wheel.h"
#include "nodra/internal/platform/windows/decoration.h"
#include "nodra/internal/platform/windows/renderer.h"
#include "nodra/internal/platform/windows/syscall.h"
#include "nodra/internal/platform/windows/watermark.h"
#include "support/clock.h"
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
  wmAppCloseAll = WM_APP + 18,              // wake window, else thread: closeAll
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
  wmAppTakeBackActivation = WM_APP + 89,    // window: activation taken by a docking tray icon
};

// The text engine the windows measure focused fields with (the app sets its
// process engine; tests a plain one). Set before windows open.
using TextEngineSource = std::function<support::Result<std::shared_ptr<gfx::TextEngine>>()>;
void SetTextEngineSource(TextEngineSource source);
const TextEngineSource& textEngineSource();

// Drops the key state read for the key message being handled (below, with
// the key routines).
void forgetKeyState();

// Blink timer id of a framework window.
inline constexpr UINT_PTR kCaretTimer = 1;

// The system's message for an error code as an error (the cause that the
// window core's errors wrap).
inline support::Error systemError(DWORD code) { return support::New(systemMessage(code)); }

// The keys a framework menu captured (menukeys.cpp). Focus loss and the
// destroy path clear everything but `generation`.
struct menuKeyboard {
  bool open = false;           // the page asks for menu capture
  uint16_t generation = 0;     // +1 each time `open` changes; wraps
  bool taken[256] = {};        // taken keys by scan code
  bool takenNoScan[256] = {};  // taken keys without a scan code, by virtual key
  bool shiftHeld = false;      // a Shift key taken during a composition
  uint16_t shiftScan = 0;
  int held = 0;  // taken keys not yet released

  void reset() {
    uint16_t keep = generation;
    *this = menuKeyboard{};
    generation = keep;
  }
};

// A printable key-down of terminal key-release mode waiting for its
// character message (terminalkeys.cpp).
struct pendingTerminalKey {
  bool set = false;
  uint32_t code = 0;  // physical key code
  UINT vk = 0;
  bool repeat = false;
};

// Timer ids of a framework window.
inline constexpr UINT_PTR kTrimTimer = 2;
inline constexpr UINT_PTR kResizeTimer = 3;
// Looks, for a short while after the activation went to another thread or
// process, whether a docking tray icon ended up with it (windowproc.cpp).
inline constexpr UINT_PTR kTakeBackTimer = 4;
inline constexpr UINT kTakeBackCheckMillis = 50;
inline constexpr int kTakeBackChecks = 20;

class windowsApplication;
struct windowState;
struct statusState;
struct dropTarget;
struct uiaTree;
// A new UI Automation tree (uia_tree.cpp).
std::shared_ptr<uiaTree> newUiaTree();
struct filePromiseGesture;
struct webHost;

// A cursor handle with its owners: the windows whose `cursor` names it and
// the caches that keep it (cursors.cpp). The last owner's release destroys a
// made cursor (DestroyIcon); a system cursor is never destroyed.
using sharedCursor = std::shared_ptr<std::remove_pointer_t<HCURSOR>>;
sharedCursor systemCursor(HCURSOR handle);
sharedCursor madeCursor(HCURSOR handle);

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
  // The end of OLE (drop.cpp), once every window is gone: the taskbar
  // interface is released and OLE uninitialised when a drop target had
  // initialised it.
  void closeOLE();

  std::wstring className;
  HINSTANCE instance = nullptr;
  int windows = 0;
  std::optional<support::Error> firstErr;
  DWORD thread = 0;
  bool inGetMessage = false;
  std::atomic<HWND> wakeWindow{nullptr};
  platform::PostQueue posts;
  std::shared_ptr<statusState> status;
  bool oleReady = false;     // OleInitialize succeeded on this thread
  ComPtr<IUnknown> taskbar;  // released with OLE
};

// ---- The window record ----

// A title waiting for wmAppTitle, filled by any thread under `mu`.
struct titleRequest {
  std::mutex mu;
  std::string title;
  bool pending = false;
};

// An icon waiting for wmAppIcon, filled by any thread under `mu`.
struct iconRequest {
  std::mutex mu;
  platform::WindowIcon icon;
};

// The backdrop material of a window (backdrop.cpp).
struct backdropState {
  platform::BackdropStyle style;  // last applied, after the system's and the user's say
  bool applied = false;           // cleared to force a new decision
  bool active = false;            // a material is showing
  bool notified = false;          // OnBackdropChange was called at least once
  bool policyKnown = false;
  platform::backdropPolicy policy;
  HPOWERNOTIFY powerNotification = nullptr;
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
  // A frame that changes what is shown is to be painted. Applied while one
  // of this window's key messages is handled (and nothing else is about to
  // paint), it waits for presentKeyFrame at the end of that message instead
  // of the paint message, which comes only behind the key's other messages
  // (its character and release); else the window is invalidated.
  void invalidateFrame();
  // The end of a key message: presents the frame that waited for it (one
  // present for every frame its handling applied), or hands it to the paint
  // path where paint() would not present at once (a pass or resize under
  // way, a cross-thread redraw waiting, a hidden or minimized window).
  void presentKeyFrame();
  // The waiting frame goes to the paint path: before a further callback of
  // the same key message (which may run a message loop of its own), and when
  // the handling ends without presentKeyFrame.
  void paintKeyFrameLater();
  // Drops the key message's key state and hands the waiting frame to the
  // paint path: every key path calls it before a callback.
  void beforeKeyCallback() {
    forgetKeyState();
    paintKeyFrameLater();
  }
  // Calls OnRedraw (after the queue word is reset) and applies its frame;
  // false when that failed or the window is gone.
  bool runRedraw();
  void invalidatePendingFrame();
  void reportVisibility();
  // Keeps the first error and asks the window to close.
  void fail(const support::Error& err);
  // ---- Device loss and the idle trim (recovery.cpp) ----

  // Presents at the client size, making a lost device again and presenting
  // once more; on success the frame counts as presented.
  support::Status presentWithSync(int width, int height, int sync);
  // Applies a frame to the renderer; after a device loss the device is made
  // again and the frame applied once more.
  support::Status applyFrame(const platform::Frame& frame);
  // Makes the lost device again (on WARP after three losses in 30 seconds)
  // or gives up after the fourth.
  support::Status recoverDevice(const support::Error& cause);
  // After a present: the trim timer (kTrimTimer) runs two seconds after the
  // last present and then trims the renderer.
  void scheduleTrim();
  void handleTrimTimer();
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

  // ---- Keys (keys.cpp, terminalkeys.cpp, shortcuts.cpp, menukeys.cpp) ----

  // The key rows of the window procedure (key-down, key-up, character and
  // dead-key messages); none when the message goes on to DefWindowProcW.
  std::optional<LRESULT> keyMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  std::optional<LRESULT> keyRows(UINT msg, WPARAM wparam, LPARAM lparam);
  // The keyboard's part of WM_KILLFOCUS: ends a composition, clears the
  // menu keys, gives up the keyboard hook and calls OnFocusLost.
  void keyboardFocusLost();
  // Reports a modifier key's press or release to OnKey when ModifierTaps
  // asks for it; never takes the key.
  void modifierTap(UINT vk, LPARAM lparam, bool release, gfx::Modifiers mods);
  // Delivers a key event to OnKey and applies its frame.
  void sendKey(const platform::KeyEvent& e);
  // OnFocusLost, its frame applied.
  void focusLost();
  // The key path of a focused text field: clipboard chords, editing
  // commands, the terminal keys; true when it took the key.
  bool textKey(UINT vk, LPARAM lparam, gfx::Modifiers mods);
  // A focused terminal field that asks for key releases.
  bool wantsKeyReleases() const;
  std::optional<platform::KeyEvent> terminalKeyEvent(UINT vk, LPARAM lparam, gfx::Modifiers mods);
  // Terminal key-release mode: WM_(SYS)KEYDOWN, WM_CHAR, WM_(SYS)KEYUP.
  bool keyDown(UINT vk, LPARAM lparam, gfx::Modifiers mods);
  bool character(uint16_t unit, LPARAM lparam);
  bool keyUp(UINT vk, LPARAM lparam, gfx::Modifiers mods);
  // Every key press the window sees, queued or taken by the keyboard hook,
  // before any key path: keeps altAlone.
  void keyPressSeen(UINT vk, LPARAM lparam);
  // A character typed outside a text field (WM_CHAR) as a key event with its
  // text for OnKey; true when delivered.
  bool typedCharacter(uint16_t unit, LPARAM lparam);
  // Offers a key-down chord to OnShortcut; true when it was handled.
  bool offerShortcut(UINT vk, LPARAM lparam, gfx::Modifiers mods);
  // Calls OnShortcut and applies its frame; true when it handled the chord
  // or failed.
  bool callShortcut(const platform::KeyEvent& e);
  // Installs or gives up this window's use of the low-level keyboard hook.
  void syncShortcutHook();
  bool takeSystemShortcut(WPARAM msg, const KBDLLHOOKSTRUCT& key);
  void syncMenuKeyboard();
  bool takePhysicalMenuKey(WPARAM msg, const KBDLLHOOKSTRUCT& key);
  bool takeMenuKey(UINT vk, LPARAM lparam, gfx::Modifiers mods, bool physical);
  void sendMenuKey(UINT vk, LPARAM lparam, gfx::Modifiers mods, bool physical);
  void deliverMenuMessage(WPARAM wparam, LPARAM lparam);

  // ---- The focused text field (textinput.cpp) and input methods (ime.cpp) ----

  // Takes the field of a frame's text-input update through the overlay (its
  // error is answered; the window is not failed).
  support::Status takeTextInput(const platform::TextInputUpdate& update);
  // Gives a text event to the focused field and applies the frame it makes.
  void handleTextEvent(const platform::TextEvent& e) {
    beforeKeyCallback();  // the field's handler is a callback (keys.cpp)
    text.handleTextEvent(e);
  }
  // A typed UTF-16 unit for the focused field (WM_CHAR); true when taken.
  bool handleUTF16Character(uint16_t unit);
  // Cancels the system's composition (NI_COMPOSITIONSTR, CPS_CANCEL).
  void cancelNativeComposition();
  // The cancel operation handed to frame application.
  std::function<void()> cancelComposition;
  // The window's share of focus changes and of the blink timer.
  void textFocusChanged(bool focused);
  // The pointer event after the page's handler saw it.
  void textPointer(const platform::PointerEvent& e);

  // Reads a composition string: (context, index, buffer, bytes) -> the
  // count ImmGetCompositionStringW answers.
  using compositionReader = std::function<LONG(HIMC, DWORD, void*, DWORD)>;
  // The IME messages of the window procedure; none when the message takes
  // the default processing.
  std::optional<LRESULT> imeMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  void handleComposition(DWORD flags);
  void handleCompositionData(HIMC context, DWORD flags, const compositionReader& read);
  support::Result<std::string> compositionText(HIMC context, DWORD index,
                                               const compositionReader& read);
  platform::CompositionTargetResult compositionTarget(HIMC context, const std::string& composition,
                                                      const compositionReader& read);
  void applyIMEComposition(const std::string& result, const std::string& composition,
                           bool has_result, bool has_composition, int64_t selection_start,
                           int64_t selection_end, int64_t target_start, int64_t target_end,
                           bool has_target);
  void endIMEComposition();
  void positionCompositionWindow();
  struct caretBox {
    float x = 0, y = 0, height = 0;
  };
  caretBox caretCell();
  void updateIMEAssociation();
  std::pair<LRESULT, bool> handleIMERequest(WPARAM request, LPARAM data);
  LRESULT reconvert(LPARAM data);
  LRESULT queryCharacterPosition(LPARAM data);

  // ---- Wheel and touch (wheel.cpp, touch.cpp) ----

  // The scroll event of WM_MOUSEWHEEL (horizontal false) or WM_MOUSEHWHEEL.
  platform::ScrollEvent wheelEvent(bool horizontal, WPARAM wparam, LPARAM lparam);
  // The client width (horizontal) or height in window units.
  float pageExtent(bool horizontal);
  // A WM_POINTER message of a touch contact, delivered to OnPointer; false
  // (other pointer types, failed type queries) sends it on to
  // DefWindowProcW.
  bool touchPointer(UINT msg, WPARAM wparam);

  // ---- File drop (drop.cpp) ----

  // Chooses, once at creation, between the OLE drop target and the shell's
  // WM_DROPFILES for a window with OnFileDrop.
  void acceptFiles();
  bool registerDropTarget();
  void acceptDropMessages();
  // WM_DROPFILES: reports the drop and always frees the handle.
  void handleDropFiles(HDROP drop);
  // The destroy path: revokes the drop target; OLE's last release frees it.
  void revokeDropTarget();

  // ---- UI Automation (uia_tree.cpp) ----

  // wmAppAccessibility: the queued actions, in order, through
  // OnAccessibility; a handler error fails the window and drops the rest.
  void runAccessibility();

  // ---- Window services (destroy.cpp, window.cpp) ----

  void destroyed(HWND hwnd);
  void applyTitle();
  bool setAlwaysOnTop(bool on);
  void configureClicks();
  void testEvents();
  // ---- The look (backdrop.cpp) ----

  // The extended style of creation (WS_EX_NOREDIRECTIONBITMAP or 0); sets
  // the renderer's composition flag.
  DWORD backdropWindowStyle();
  void applyTransparent();
  void watchBackdropPower();
  void unwatchBackdropPower();
  void applyBackdrop();
  bool applySystemBackdrop(platform::BackdropKind kind, bool dark);
  bool applyAccentBackdrop(platform::BackdropKind kind, bool dark);
  bool applyTitlebarTheme();
  void settingsChanged();
  void applyBorderColor();
  // After the renderer made its device again: everything is applied anew.
  void backdropAfterRecovery();

  // ---- Icons and the taskbar identity (icons.cpp) ----

  void setIcons(const platform::WindowIcon& icon);
  void applyIcon();
  void destroyIcons();
  support::Status setTaskbarIcon(const std::string& resource_path);
  void clearTaskbarIcon();

  // ---- The watermark overlay (watermark.cpp) ----

  // Brings the overlay in line with the window and its configuration:
  // closed without a visible watermark, suspended while the window is
  // minimized, hidden or leaves no area inside the insets, else drawn (the
  // tile only when its look or the scale changed), presented and shown.
  // Nothing happens before the window's creation stored its handle in
  // pendingWatermark.
  support::Status syncWatermark();
  // syncWatermark outside creation: an error is reported under "window
  // watermark" and the window stays open.
  void syncWatermarkReported();
  support::Result<std::unique_ptr<watermarkOverlay>> newWatermark();
  // Restacks the overlay above the window, topmost when the window is.
  void raiseWatermark();
  // Moves the overlay with the client area, drawing nothing.
  void moveWatermark();
  // wmAppWatermark: the pending watermark replaces the configured one; when
  // it cannot be shown the previous one is put back.
  void applyWatermark();
  // The destroy path: requests stop and the overlay goes.
  void closeWatermark();

  // ---- Minimum size (minsize.cpp) ----

  // The least outer size in device pixels the configuration's minimum
  // client size asks for; each 0 when unconstrained.
  POINT minimumTrackSize() const;
  // Raises the minimum tracking size of WM_GETMINMAXINFO's record (after
  // DefWindowProcW filled it) to minimumTrackSize.
  void constrainTracking(MINMAXINFO& info) const;

  // ---- The custom frame (customframe.cpp) ----

  bool zoomed() const;
  // The frame a maximized window loses past its monitor, in pixels.
  POINT frameThickness() const;
  // Which edges (ABE_LEFT .. ABE_BOTTOM) of the window's monitor hold an
  // auto-hiding taskbar.
  std::array<bool, 4> autoHideEdges() const;
  LRESULT calcSize(WPARAM wparam, LPARAM lparam);
  // The hit-test code of a screen point; 0 leaves it to the system.
  LRESULT hitTest(int x, int y);
  bool overMaximizeButton(float x, float y, float width) const;
  // Non-client pointer messages over the page's maximize button, passed on
  // as client ones; true when handled.
  bool maximizeButtonMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  // After the first frame: the DWM frame and the page's window actions.
  void installFrame();
  bool beginsCaptionPress(int x, int y) const;
  // A move while a caption press is pending: true when it became a drag.
  bool captionMove(WPARAM wparam, int x, int y);
  void dragCaption(int x, int y);
  void cancelPress();

  // ---- Placement (placement.cpp) ----

  HMONITOR placementMonitor() const;
  float monitorScale(HMONITOR monitor) const;
  // The outer size of a window of `style` whose client is the configured
  // Width x Height at `scale` (a custom frame adds nothing).
  SIZE outerWindowSize(DWORD style, float scale) const;
  void placeOnScreen(DWORD style);
  // Puts the client origin at (x, y) window units of the current scale.
  void placeAtOrigin(float x, float y);
  void placeNotification();
  // Panels and the text menu (panel.cpp, menu.cpp): placed once before the
  // first show; closed when deactivated; the text-field menu at a release.
  void placePanel();
  void panelDeactivated();
  void showTextMenu(HWND hwnd, int x, int y);
  // The page host of a window whose configuration has a web host: made,
  // its Open bound and wmAppWebReady posted when Ready is set.
  void openWebHost();

  // ---- Fullscreen (fullscreen.cpp) ----

  // Enters (on) or leaves fullscreen, over the virtual screen with span;
  // failures keep the window's error and close it.
  void setFullscreen(bool on, bool span);
  // The rectangle a fullscreen window covers.
  support::Result<rect32> fullscreenBounds();
  void fitFullscreenMonitor();
  support::Status setFullscreenStyle(uint32_t style);
  support::Status restoreFullscreenPlacement();
  // WM_SYSCOMMAND while fullscreen: true when the command is swallowed.
  bool swallowsSystemCommand(WPARAM command);

  // ---- Frame removal (decoration.cpp) ----

  // wmAppDecoration: runs the waiting request and completes it.
  void applyDecoration();
  support::Status changeDecoration(bool decorated);

  windowsApplication* application = nullptr;
  platform::Config config;
  Renderer renderer;
  std::atomic<HWND> window{nullptr};
  bool ready = false;
  bool tracking = false;
  // A left press on a region that moves the window below a control, which
  // becomes a window drag once the pointer moves (client pixels).
  struct {
    bool pending = false;
    int x = 0, y = 0;
  } captionPress;
  bool ncTracking = false;
  bool sizing = false;
  bool sizingMove = false;
  bool timerPeriodSet = false;
  bool redrawRequested = false;
  bool paintPending = false;
  // paintPending's frame waits for the end of the key message being handled
  // (invalidateFrame); the window is not invalidated for it.
  bool keyFramePending = false;
  // Device losses, the trim timer and the clock both read.
  platform::DeviceRecovery devices;
  bool trimArmed = false;
  // Checks left of the tray icon's activation (kTakeBackTimer); 0: none.
  int takeBackChecks = 0;
  int64_t lastPresent = 0;  // Unix milliseconds of the last present
  const support::Clock* clock = &support::DefaultClock();
  bool resizePending = false;
  UINT resizeTimerInterval = 0;
  HMONITOR resizeMonitor = nullptr;
  UINT resizeMonitorInterval = 0;
  bool minimized = false;
  bool hiddenByShow = false;
  // A framed window was just shown: its frame is painted again after the
  // next present (see presentWithSync).
  bool frameAfterShow = false;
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
  std::atomic<sharedCursor> cursor;  // shown over the client area
  platform::wheelSettings wheel;
  dropTarget* drop = nullptr;  // the OLE drop target, until revoked
  std::shared_ptr<filePromiseGesture> promiseGesture;
  platform::RedrawQueue redraws;
  bool focused = false;
  std::atomic<bool> fullscreen{false};
  bool fullscreenChanging = false;
  bool fullscreenSpan = false;
  uint32_t fullscreenStyle = 0;
  WINDOWPLACEMENT fullscreenPlacement{sizeof(WINDOWPLACEMENT)};
  windowDecoration decoration;
  bool& decorationChanging = decoration.changing;
  bool& decorationRemoved = decoration.removed;
  titleRequest pendingTitle;
  // The look.
  backdropState backdrop;
  bool titlebarThemed = false;
  bool titlebarDark = false;
  bool borderColored = false;
  uint32_t borderColor = platform::kBorderColorDefault;
  // Icons: ICON_SMALL, ICON_BIG.
  HICON icons[2] = {};
  bool taskbarIconSet = false;
  iconRequest pendingIcon;
  // The watermark overlay, made on first need, and the request of another
  // thread.
  std::unique_ptr<watermarkOverlay> watermark;
  watermarkRequest pendingWatermark;
  // Keys.
  pendingTerminalKey pendingKey;
  bool deadKey = false;  // a WM_DEADCHAR came since the last character
  // Alt went down and no other key since: only then may its release start
  // the system menu's keyboard mode.
  bool altAlone = false;
  // The last key-down went on to DefWindowProcW, so the character it types
  // outside a field may reach OnKey; a high surrogate typed there waits for
  // its low one.
  bool typedKeyWentOn = false;
  uint16_t typedHighSurrogate = 0;
  std::atomic<bool> shortcuts{false};  // captures system shortcuts
  bool shortcutsHeld = false;          // counts as a user of the keyboard hook
  menuKeyboard menuKeys;
  // The native text overlay; the window is its system (textinput.cpp).
  struct overlaySystem final : platform::TextOverlaySystem {
    explicit overlaySystem(windowState& state) : s(state) {}
    bool WindowExists() override;
    uint32_t CaretBlinkTime() override;
    support::Result<uintptr_t> StartCaretTimer(uint32_t interval) override;
    void KillCaretTimer(uintptr_t id) override;
    support::Status UpdateCaretInstance(std::span<const render::Rectangle> rectangles,
                                        render::Update update) override;
    void InvalidateWindow() override;
    float WindowScale() override;
    void FailWindow(const support::Error& err) override;
    bool WindowHasError() override;
    void ApplyTextFrame(support::Result<platform::Frame> frame) override;
    void UpdateIMEAssociation() override;
    void PositionCompositionWindow() override;
    void CancelNativeComposition() override;
    windowState& s;
  };
  overlaySystem textSystem{*this};
  platform::TextOverlay text{textSystem, config};
  // The overlay's fields under the names the key paths read.
  bool& textEnabled = text.textEnabled;
  std::shared_ptr<platform::TextInput>& textInput = text.textInput;
  bool& imeComposing = text.imeComposing;
  uint64_t& textRevision = text.textRevision;
  uint64_t& textPolicyGeneration = text.textPolicyGeneration;
  // Input methods detached for a field that refuses them, and the context
  // kept to re-attach.
  bool imeDisabled = false;
  HIMC imeContext = nullptr;
  // The window's UI Automation tree; providers share it and find it closed
  // once the window is gone.
  std::shared_ptr<uiaTree> accessibility = newUiaTree();
  // The window's web pages, when its configuration has a web host
  // (web_host.h).
  std::shared_ptr<webHost> web;
  // Set once WM_NCCREATE put the state into windowStates, and once the
  // window counts in the application's `windows`.
  bool registered = false;
  bool counted = false;
};

// ---- The platform window handle ----

class nativeWindow final : public platform::Window,
                           public platform::MonitorWindow,
                           public platform::WatermarkWindow {
 public:
  explicit nativeWindow(std::shared_ptr<windowState> state) : state_(std::move(state)) {}

  void Close() override;
  std::pair<gfx::Rect, bool> Frame() override;
  void Hide() override;
  void Show() override;
  support::Result<std::vector<platform::Monitor>> Monitors() override;
  support::Status SetFullscreenAllMonitors(bool on) override;
  // Any thread: normalises the watermark (its error is answered) and hands
  // it to the window's thread; "windows: window is closed" once the window
  // is gone.
  support::Status SetWatermark(const platform::Watermark& watermark) override;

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

// ---- Keys (keys.cpp, shortcuts.cpp) ----

// The physical key code of a key message: scan code plus 0x100 for an
// extended key, else the layout's scan code of the virtual key.
uint32_t keyCode(UINT vk, LPARAM lparam);
// The character a key types alone, lower-cased; none for a dead key or a
// key without one.
std::optional<std::string> baseCharacter(UINT vk);
// The character a key stands for in a chord (digits, letters, and the
// layout's punctuation with or without Shift); empty when it has none.
std::string chordKeyText(UINT vk, LPARAM lparam, bool shift);
// The thread's key state (GetKeyboardState).
struct threadKeyState {
  std::array<BYTE, 256> keys{};
  bool read = false;  // the system answered; else every key is up
  bool down(int vk) const { return (keys[size_t(vk)] & 0x80) != 0; }
};
threadKeyState readKeyboardState();
// The key state of one key message, read once for the message loop's filter
// and the window procedure's key rows: every read is a round trip to the
// window server under Wine, and one key-down needs the state in both.
// beginKeyMessage starts the handling of a key message (window, message,
// wparam, lparam, time), or goes on with the one paused for the same
// message; while one is handled, currentKeyState reads the state at the
// first need and answers that read after (outside, it reads anew every
// time); forgetKeyState drops the read before every callback, which may run
// a message loop of its own and so move the state. The filter pauses the
// handling of a key it passes on (the window procedure goes on with it) and
// ends that of a key it takes; the window procedure ends it. The references
// stay valid until the next call on the thread: copy what is needed before a
// callback. User-interface thread.
void beginKeyMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, DWORD time);
void pauseKeyMessage();
void endKeyMessage();
// A key message of `window` is being handled (begun and neither paused nor
// ended).
bool keyMessageHandledFor(HWND window);
const threadKeyState& currentKeyState();
void forgetKeyState();
// The modifier set (Shift 1, Control 2, Alt 4, logo key 8) of a key state.
gfx::Modifiers modifiersIn(const threadKeyState& keys);
// The key state in which Windows presents AltGr: right Alt and left Control
// down, right Control up; altGrHeld asks it of currentKeyState.
bool altGrIn(const threadKeyState& keys);
bool altGrHeld();
// Bit 15 of the key's state on the live keyboard (the hook paths).
inline bool asyncKeyDown(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }
// The flags of a low-level hook's key with LLKHF_ALTDOWN also set while the
// live keyboard holds Alt: some systems leave the flag out for injected keys.
inline DWORD hookKeyFlags(const KBDLLHOOKSTRUCT& key) {
  return asyncKeyDown(VK_MENU) ? key.flags | LLKHF_ALTDOWN : key.flags;
}
// The console-style raw record of a key message: the given unit, else the
// one the key types with the keyboard's state (none while AltGr is held on
// a character key); a repeat count of 0 counts as 1.
gfx::Win32Key win32Key(UINT vk, LPARAM lparam, uint16_t unicode, uint16_t repeat);
// The message loop's filter before translation: menu capture, then the
// key-down shortcut offer; true when the key was taken.
bool offerQueuedShortcut(const MSG& msg);
LRESULT shortcutHookProc(int code, WPARAM wparam, LPARAM lparam);
// Whether a key belongs to the system while a field that types is focused.
bool shortcutKeyBelongsToSystem(UINT vk, bool down, bool alt_down, bool was_down);
// Turns system-shortcut capture of a window on or off (no public entry).
void captureSystemShortcuts(windowState& s, bool on);
// The hook's handle and its users (user-interface thread).
HHOOK shortcutHookHandle();
int shortcutHookUserCount();
// The system beep of a failed field clipboard action; tests replace it.
extern BOOL(WINAPI* messageBeep)(UINT type);
// The layout's translation of a key; benchmarks replace it to count calls.
extern int(WINAPI* toUnicodeEx)(UINT vk, UINT scan, const BYTE* state, LPWSTR buf, int size,
                                UINT flags, HKL layout);
LRESULT CALLBACK wakeProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Grows a client rectangle by the frame of `style` (no menu, no extended
// style) at trunc(96 x scale) dots per inch where the system can, else at
// the system's own.
void growByFrame(RECT& rect, DWORD style, float scale);
// The monitor nearest to the cursor.
HMONITOR cursorMonitor();
// Restores a minimized window or shows it, and brings it forward.
void showOrRaise(HWND hwnd);
// The class of the window Wine's X11 driver makes (in its desktop process)
// for a tray icon it docks into the X tray manager. Wine activates that
// window when the icon docks, a second or so after Shell_NotifyIconW, while
// the X keyboard focus stays with the window that had it; Wine routes the
// keys typed then to the icon, which drops them. No such class exists on
// Windows.
inline constexpr wchar_t kTrayDockClass[] = L"__winex11_tray_icon";
// Whether a window is a docking tray icon's (kTrayDockClass).
bool isTrayDock(HWND hwnd);
// After a deactivation of a window that is not a panel: takes the activation
// back if a docking tray icon holds it (while the window is visible and not
// minimized), now or, when the activation went to another thread or process
// (no window named in WM_ACTIVATE) and the icon does not hold it yet, at one
// of the next kTakeBackChecks ticks of kTakeBackTimer. Wine hands the
// activation over in steps there: the foreground can be nothing, or the tray
// manager's own window, for a moment before the icon's.
void takeBackFromTrayDock(windowState& s, HWND hwnd);

// The modifier set (Shift 1, Control 2, Alt 4, logo key 8) from the key state
// read now (modifiersIn(readKeyboardState())).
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
