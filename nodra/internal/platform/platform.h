// The platform contract: the seam between the portable application runtime
// and a native backend (the Windows backend, or the headless backend of
// headless.h).
//
// The backend implements Application, Window, StatusItem and WebView; the
// runtime builds a Config per window whose function fields are the handlers
// the backend calls back, and every frame-returning handler answers with a
// Frame that the backend applies right after the handler returns.
//
// Units: logical pixels (device pixels divided by the window's scale) unless
// a field says screen pixels; Monitor and WindowIcon sizes are pixels.
//
// Threading: everything the backend calls back runs on the user-interface
// thread, never two handlers at once. Post and Quit of Application, the wake
// function bound to a Waker, and Close, Hide, Show and Frame of Window may be
// called from any thread; everything else on the user-interface thread.
//
// Lifetimes: a Config is copied by OpenWindow; later changes to the caller's
// copy do not reach the window, except through the shared objects it points
// to (Waker, Actions, Web, TextInput). A Frame's Rectangles view is valid
// until the next pass of the code that produced it, and its Accessibility
// view until the producer's next publication, so the backend copies the
// records it keeps while applying the frame; TextLabels is shared and
// immutable (identity is the pointer). Handlers stay callable until OnClosed
// has returned.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "nodra/app/records.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/input.h"
#include "nodra/gfx/primitives.h"
#include "nodra/gfx/text_style.h"
#include "nodra/internal/platform/accessibility.h"
#include "nodra/internal/platform/errors.h"
#include "nodra/internal/platform/textinput.h"
#include "nodra/internal/platform/waker.h"
#include "nodra/internal/render/store.h"
#include "support/errors.h"

namespace nodra::platform {

// ---- Small records ----

// The records the runtime shares with the platform unchanged are defined
// with the runtime (nodra/app/records.h); these are their platform names.
using app::BackdropKind;
using app::BackdropStyle;
using app::Fault;
using app::FilePromise;
using app::Monitor;
using app::ScreenRect;
using app::Watermark;
using app::WindowIcon;
using app::WindowMode;

// What a press at a point would hit.
enum class PressKind : uint8_t {
  kNothing = 0,
  kTarget = 1,              // an enabled target
  kMovesWindow = 2,         // dragging moves the window
  kMovesBelowBackdrop = 3,  // moves the window, below an enabled backdrop
};

enum class WindowEdge : uint8_t {
  kNone = 0,
  kTopLeft = 1,
  kTop = 2,
  kTopRight = 3,
  kRight = 4,
  kBottomRight = 5,
  kBottom = 6,
  kBottomLeft = 7,
  kLeft = 8,
};

struct WindowMaterials {
  std::function<BackdropStyle()> WindowBackdrop;
  std::function<void(bool active)> OnBackdropChange;
};

// Filled by the backend for an app-drawn title bar.
struct WindowActions {
  std::function<void()> Minimize;
  std::function<void()> ToggleMaximize;
  std::function<void()> RequestClose;
  std::function<bool()> Maximized;
};

struct Size {
  float Width = 0, Height = 0;  // logical pixels
  float Scale = 0;              // device pixels per logical pixel
  bool operator==(const Size&) const = default;
};

// A region the app keeps for a native child view such as a web page.
struct NativeView {
  uint32_t ID = 0;
  gfx::Rect Bounds;
  uint16_t Layer = 0;
  std::vector<gfx::Rect> Covers;  // app-drawn rectangles over the view
  bool operator==(const NativeView&) const = default;
};

// The pixel bytes of an image label: a window of Length bytes from Offset
// into the image's own shared buffer, which the label keeps alive; never a
// copy.
struct LabelPixels {
  std::shared_ptr<const std::vector<uint8_t>> Pix;
  size_t Offset = 0;
  size_t Length = 0;
  std::span<const uint8_t> Bytes() const {
    if (!Pix) return {};
    return std::span<const uint8_t>(*Pix).subspan(Offset, Length);
  }
  size_t size() const { return Pix ? Length : 0; }
  bool empty() const { return size() == 0; }
};

// One thing the backend draws itself: a run of text, a bitmap image or a
// native texture, placed among the instances by ShapesBefore.
struct TextLabel {
  std::string Value;
  float X = 0, Y = 0, Width = 0, Height = 0;
  gfx::TextIdentity Identity;
  float OriginX = 0, OriginY = 0;
  float FontSize = 0, Weight = 0;
  bool Italic = false;
  platform::Color Color;
  uint16_t Layer = 0;
  // Counted in instances: an icon's record (render::InstanceCount) counts
  // its triangles.
  uint32_t ShapesBefore = 0;
  bool Mono = false;
  gfx::MonoFace MonoFace = gfx::MonoFace::kDefault;
  float CellWidth = 0, Baseline = 0;
  std::vector<gfx::TextRun> Runs;
  uint32_t FontGeneration = 0;
  gfx::Rect Clip;
  bool Clipped = false;
  LabelPixels Bitmap;
  int64_t BitmapWidth = 0, BitmapHeight = 0, BitmapStride = 0;
  uint64_t BitmapID = 0;
  uint32_t BitmapVersion = 0;
  float ImageRadius = 0, ImageFade = 0;
  bool BitmapUpload = false;
  uintptr_t TextureHandle = 0;
  uint64_t TextureID = 0;
  int64_t TextureWidth = 0, TextureHeight = 0;
  uint32_t TextureVersion = 0;
  std::array<gfx::Point, 4> Quad{};
  std::array<platform::Color, 4> Tint{};
  bool HasQuad = false;
};

using TextLabels = std::shared_ptr<const std::vector<TextLabel>>;

// What every frame-returning handler gives back. An empty Frame means
// nothing to draw; an absent TextLabels, Accessibility or NativeViews means
// unchanged, present (even empty) the complete new list. Accessibility views
// the producer's own node list, valid until its next publication.
struct Frame {
  render::Update Update;
  std::span<const render::Rectangle> Rectangles;  // valid until the producer's next pass
  platform::TextLabels TextLabels;                // null: unchanged
  std::optional<std::span<const AccessibilityNode>> Accessibility;
  TextInputUpdate TextInput;
  std::optional<std::vector<NativeView>> NativeViews;

  bool Empty() const {
    return Update.Empty() && Rectangles.empty() && !TextLabels && !Accessibility &&
           !TextInput.Changed && !NativeViews;
  }
};

// ---- Event records ----

struct PointerEvent {
  gfx::PointerEventKind Kind = gfx::PointerEventKind::kNone;
  gfx::PointerButton Button = gfx::PointerButton::kNone;
  gfx::Modifiers Modifiers = gfx::Modifiers::kNone;
  float X = 0, Y = 0;              // window logical pixels
  float ScreenX = 0, ScreenY = 0;  // screen pixels
  int64_t ClickCount = 0;
  gfx::PointerDevice Device = gfx::PointerDevice::kMouse;
  int32_t PointerID = 0;
};

struct KeyEvent {
  gfx::Key Key = gfx::Key::kNone;
  gfx::Modifiers Modifiers = gfx::Modifiers::kNone;
  bool Repeat = false;
  bool Release = false;
  uint32_t Code = 0;  // native key code
  std::string Text;
  std::string Typed;
  gfx::Win32Key Win32;
};

struct ScrollEvent {
  gfx::ScrollPhase Phase = gfx::ScrollPhase::kNone;
  gfx::Modifiers Modifiers = gfx::Modifiers::kNone;
  float X = 0, Y = 0;
  float DeltaX = 0, DeltaY = 0;
  float Pages = 0;
  bool Precise = false;  // pixel-precise device
};

struct FileDropEvent {
  gfx::FileDropPhase Phase = gfx::FileDropPhase::kOver;
  float X = 0, Y = 0;
  std::vector<std::string> Paths;
};

// What an assistive tool asks of an element; other values are not handled.
enum class AccessibilityAction : uint8_t {
  kNone = 0,
  kPress = 1,  // invoke, toggle, select, expand or collapse
  kFocus = 2,
  kIncrement = 3,  // a slider by one step
  kDecrement = 4,
  kSetNumber = 5,   // a slider's value to Number
  kSetText = 6,     // a text field's or combo box's text to Text
  kSelectText = 7,  // Start to End of a text field or combo box
};

// One request, queued by the provider for the user-interface thread.
struct AccessibilityRequest {
  gfx::ID Node;
  AccessibilityAction Action = AccessibilityAction::kNone;
  double Number = 0;
  std::string Text;
  int32_t Start = 0, End = 0;  // code points
};

// ---- Handler types ----

struct ShortcutResult {
  platform::Frame Frame;
  bool Handled = false;
};
struct FileDropResult {
  platform::Frame Frame;
  bool Accepted = false;
};

using PointerHandler = std::function<support::Result<Frame>(const PointerEvent&)>;
using KeyHandler = std::function<support::Result<Frame>(const KeyEvent&)>;
using ShortcutHandler = std::function<support::Result<ShortcutResult>(const KeyEvent&)>;
using ScrollHandler = std::function<support::Result<Frame>(const ScrollEvent&)>;
using FileDropHandler = std::function<support::Result<FileDropResult>(const FileDropEvent&)>;
using ResizeHandler = std::function<support::Result<Frame>(const Size&)>;
using RedrawHandler = std::function<support::Result<Frame>()>;
using FocusLostHandler = std::function<support::Result<Frame>()>;
using DeactivateHandler = std::function<support::Result<Frame>()>;
// Publishes a frame to the window (applied like a handler's frame).
using PublishFunc = std::function<support::Status(const Frame&)>;
// Answers whether the request was handled; an error closes the window.
using AccessibilityHandler =
    std::function<support::Result<bool>(const AccessibilityRequest&, const PublishFunc&)>;
using FrameChangeHandler = std::function<void(const gfx::Rect&)>;
using MinimizeHandler = std::function<void(bool)>;
using MaximizeHandler = std::function<void(bool)>;
using VisibilityHandler = std::function<void(bool)>;
using CloseRequestHandler = std::function<void(std::function<void()> close)>;

// ---- Web hosting ----

// The answer of a web page's request for application content: Status 0 asks
// for the default (200 when found, else 404).
struct WebResponse {
  int64_t Status = 0;
  std::string MIME;
  std::map<std::string, std::string> Headers;
  std::vector<uint8_t> Data;
};

// One request for application content: Path is the decoded path without its
// leading "/".
struct WebRequest {
  std::string Path;
};

// One header of a framed answer.
struct WebHeader {
  std::string Name;
  std::string Value;
  bool operator==(const WebHeader&) const = default;
};

// What Serve of a WebScheme gives for a path.
struct WebContent {
  std::string MIME;
  std::vector<uint8_t> Data;
  bool Found = false;
};

// Gives the answer of a request served later. Copyable; may be called from
// any thread, any number of times (only the first call counts).
using WebAnswerFunc = std::function<void(WebResponse)>;

// An application's own address scheme (Name://host/path) served to a page.
// Each callback is optional; Respond wins over Serve, and ServeAsync over
// both. They run on the user-interface thread.
struct WebScheme {
  std::string Name;  // empty: no scheme
  std::function<WebContent(const std::string& path)> Serve;
  std::function<std::pair<WebResponse, bool>(const WebRequest&)> Respond;
  std::function<void(const WebRequest&, WebAnswerFunc answer)> ServeAsync;
};

// Why a page's load failed; String (web_policy.h) names each value.
enum class WebLoadError : uint8_t {
  kNone = 0,
  kUnknown = 1,
  kCancelled = 2,
  kTimedOut = 3,
  kHostNameNotFound = 4,
  kServerUnreachable = 5,
  kConnectionLost = 6,
  kBadServerResponse = 7,
  kCertificateRefused = 8,
  kRedirectFailed = 9,
  kAuthenticationRequired = 10,
};
// How a page's process failed; String (web_policy.h) names each value.
enum class WebProcessFailure : uint8_t {
  kNone = 0,
  kCrashed = 1,
  kKilled = 2,
  kUnresponsive = 3,
  kLaunchFailed = 4,
  kHostProcessGone = 5,
  kUnknown = 6,
};

enum class WebLoadPhase : uint8_t { kStarted = 0, kContentLoading = 1, kFinished = 2 };

struct WebLoad {
  WebLoadPhase Phase = WebLoadPhase::kStarted;
  std::string URL;
  std::string Title;
  WebLoadError Code = WebLoadError::kNone;
  std::string Description;
};

struct WebNavigation {
  std::string URL;
  bool MainFrame = false;
  bool UserGesture = false;
};

// One page request. Every callback may be null; they run on the
// user-interface thread.
struct WebViewConfig {
  std::string UserAgentSuffix;
  uint32_t ID = 0;   // unique among the window's open pages
  std::string URL;   // the first address
  std::string HTML;  // the first document; wins over URL
  std::string BaseURL;
  std::shared_ptr<const WebScheme> Scheme;  // null: no application scheme
  // "", "direct", or host:port of a SOCKS5 proxy (a DNS name, IPv4 or
  // bracketed IPv6 host; port 1 to 65535).
  std::string Proxy;
  std::function<void(const std::string& message)> OnMessage;
  float TopCornerRadius = 0;  // logical pixels
  std::function<void(const WebLoad&)> OnLoad;
  std::function<void(WebProcessFailure)> OnProcessFailed;
  std::function<bool(const WebNavigation&)> Navigate;     // true: allow
  std::function<bool(const std::string& url)> NewWindow;  // true: open outside
  std::function<bool(const std::string& url)> Download;   // true: may happen
  // The full path to save a download to.
  std::function<std::string(const std::string& url, const std::string& name)> DownloadDestination;
  bool BridgeMainFrameOnly = false;
  bool Ephemeral = false;
  std::string Partition;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual void Back() = 0;
  virtual bool CanGoBack() = 0;
  virtual bool CanGoForward() = 0;
  virtual void Close() = 0;
  virtual void Eval(const std::string& script) = 0;
  virtual void Focus() = 0;
  virtual void Forward() = 0;
  virtual bool IsLoading() = 0;
  virtual void Load(const std::string& url) = 0;
  virtual void LoadHTML(const std::string& html, const std::string& base_url) = 0;
  virtual void PostMessage(const std::string& message) = 0;
  virtual WebProcessFailure ProcessFailure() = 0;
  virtual void Reload() = 0;
  virtual std::string Title() = 0;
};

// The backend fills Open when it opens the window; the runtime fills Ready,
// which the backend calls on the user-interface thread once the window can
// host pages.
struct WebHost {
  std::function<support::Result<std::shared_ptr<WebView>>(const WebViewConfig&)> Open;
  std::function<void()> Ready;
};

// ---- Tray ----

struct StatusIcon {
  int64_t Size = 0;
  std::vector<uint8_t> RGBA;
  bool Template = false;

  // The icon resampled to target x target by an alpha-weighted box filter
  // (icon.cpp); the zero icon when target < 1, Size is outside 1..1024 or
  // RGBA is not Size x Size x 4 bytes.
  StatusIcon Scaled(int64_t target) const;
};

struct StatusClick {
  gfx::PointerButton Button = gfx::PointerButton::kNone;
  ScreenRect Anchor;
  bool PanelDismissed = false;
};

struct StatusHover {
  ScreenRect Anchor;
  bool Entered = false;
};

struct MenuItem {
  std::string Title;
  bool Separator = false;
  bool Disabled = false;
  bool Checked = false;
  std::vector<MenuItem> Submenu;
  std::function<void()> OnSelect;
  std::string ID;
};

struct StatusItemConfig {
  std::string Tooltip;
  StatusIcon Icon;
  std::function<void(const StatusClick&)> OnClick;
  std::function<std::vector<MenuItem>()> Menu;
};

class StatusItem {
 public:
  virtual ~StatusItem() = default;
  virtual void RefreshMenu() = 0;
  virtual void Remove() = 0;
  virtual bool SetHover(std::function<void(const StatusHover&)> hover) = 0;
  virtual support::Status SetIcon(const StatusIcon& icon) = 0;
  virtual void SetTooltip(const std::string& tooltip) = 0;
};

// A file handed over by the platform.
using FileRef = gfx::FileDropFile;

// ---- The window request ----

struct Config {
  platform::Watermark Watermark;
  std::string Title;
  std::string Class;
  WindowIcon Icon;
  int64_t Width = 0, Height = 0;
  int64_t MinWidth = 0, MinHeight = 0;
  gfx::Point Origin;
  bool HasOrigin = false;
  bool Maximized = false;
  platform::WindowMode WindowMode = WindowMode::kFramed;
  float TitlebarHeight = 0;
  float TrafficLightScale = 0;
  platform::Color ClearColor;
  bool D3D11LowMemoryUploads = false;
  bool Transparent = false;
  std::function<void(bool composited)> OnTransparentChange;
  std::function<int()> WindowBlur;  // 0 to 100
  std::function<platform::Color()> WindowBorderColor;
  platform::WindowMaterials WindowMaterials;
  std::vector<render::Rectangle> Rectangles;  // the first frame
  platform::TextLabels TextLabels;
  std::vector<AccessibilityNode> Accessibility;
  PointerHandler OnPointer;
  std::function<PressKind(float x, float y)> PressAt;
  std::function<bool(float x, float y)> EdgeClaimAt;
  ResizeHandler OnResize;
  FrameChangeHandler OnFrameChange;
  MinimizeHandler OnMinimize;
  VisibilityHandler OnVisibility;
  MaximizeHandler OnMaximize;
  std::function<void(bool)> OnFullscreen;
  std::function<void()> OnReopen;
  KeyHandler OnKey;
  bool ModifierTaps = false;
  ShortcutHandler OnShortcut;
  std::function<bool()> CaptureMenuKeys;
  std::function<void()> OnActivate;
  FocusLostHandler OnFocusLost;
  DeactivateHandler OnDeactivate;
  ScrollHandler OnScroll;
  FileDropHandler OnFileDrop;
  AccessibilityHandler OnAccessibility;
  RedrawHandler OnRedraw;
  RedrawHandler OnTextRedraw;
  std::function<void(int64_t interval_ns)> SetFrameInterval;
  std::function<void()> FramePresented;
  std::shared_ptr<platform::Waker> Waker;
  CloseRequestHandler OnCloseRequest;
  std::function<void()> OnClosed;
  std::shared_ptr<const platform::TextInput> TextInput;
  std::function<std::optional<TextMenuRequest>()> TakeTextMenu;
  bool DynamicTextInput = false;
  std::function<bool()> ReadOnlyTextFocused;
  std::shared_ptr<WindowActions> Actions;
  std::shared_ptr<WebHost> Web;
  std::vector<NativeView> NativeViews;
  ScreenRect Anchor;
  bool HasAnchor = false;
};

// ---- Interfaces the backend implements ----

class Window {
 public:
  virtual ~Window() = default;
  virtual void Close() = 0;
  // The client area's position on screen and size in logical pixels; false
  // when the window is closed or has no native window.
  virtual std::pair<gfx::Rect, bool> Frame() = 0;
  virtual void Hide() = 0;
  virtual void Show() = 0;
};

// Optional window capability: monitor listing and spanning.
class MonitorWindow {
 public:
  virtual ~MonitorWindow() = default;
  virtual support::Result<std::vector<Monitor>> Monitors() = 0;
  virtual support::Status SetFullscreenAllMonitors(bool on) = 0;
};

// Optional window capability: a watermark tiled over the window.
class WatermarkWindow {
 public:
  virtual ~WatermarkWindow() = default;
  virtual support::Status SetWatermark(const Watermark& watermark) = 0;
};

// The capability Cap of a window, or null when the window does not offer it.
template <class Cap>
Cap* Capability(Window* window) {
  return dynamic_cast<Cap*>(window);
}

class Application {
 public:
  virtual ~Application() = default;
  virtual support::Result<std::shared_ptr<StatusItem>> AddStatusItem(
      const StatusItemConfig& config) = 0;
  // Creates, shows and wires one native window (user-interface thread).
  virtual support::Result<std::shared_ptr<Window>> OpenWindow(const Config& config) = 0;
  // The same for a request its caller has no more use for: a backend that
  // keeps the Config (the first frame's records with it) may take it whole
  // instead of copying it. By default it is copied, as OpenWindow does.
  virtual support::Result<std::shared_ptr<Window>> OpenWindowTaking(Config&& config) {
    return OpenWindow(config);
  }
  // Queues fn for the user-interface thread; any thread; posting order.
  virtual void Post(std::function<void()> fn) = 0;
  // Asks the user-interface thread to close every window; the loop then ends.
  virtual void Quit() = 0;
  virtual void SetDockBadge(const std::string& badge) = 0;
  virtual void SetProgress(float progress) = 0;
};

// ---- Portable helpers of the backends ----

// Checks and completes a watermark (see platform.cpp for the rules); empty
// text gives the empty watermark.
support::Result<Watermark> NormalizeWatermark(const Watermark& watermark);

// The resize edge at (x, y) of a width x height window (DIPs from its
// top-left corner): 6-DIP bands with corners reaching 16 DIPs along each
// edge. `control`: an enabled control lies under the point (the top band is
// then its own); `claimed`: that control claims the edge (with `control`,
// the side and bottom bands are its own too). The outer 6-DIP column of
// every corner always resizes.
WindowEdge EdgeAt(bool control, bool claimed, float x, float y, float width, float height);

}  // namespace nodra::platform
