// The window painter: the per-window engine of the runtime. Every handler
// the runtime hands the backend is an operation of the window's Painter
// (painter.cpp: construction and the clipboard entry points; repaint.cpp:
// repaint and frame publication; pointer.cpp: pointer, wheel, drop and resize
// dispatch and the cursor; keyboard.cpp: keys, shortcuts, modifier taps, held
// keys, focus loss and activation; touch.cpp: touch gestures). It turns input into calls of the
// application's callbacks, keeps hover, press, focus and held keys, runs the
// paint callback on the window's canvas, and publishes each painted frame as
// a platform Frame.
//
// The record is split into plain fields, grouped as the operations use them;
// the operations of the text-field, accessibility, keyboard, touch and
// title-bar modules live in their own files and reach the same fields. State
// whose types belong to the framework's internal packages (focus, pointer,
// held keys, the modifier tap, the frame builder, the trace) is held behind
// pointers made with the painter, so this header names none of them.
//
// Units: logical pixels (32-bit floats); times are nanoseconds.
//
// Threading: user-interface thread only; no lock. Other threads reach a
// painter only by posting to its window. repaint is never re-entered.
//
// Views: a Frame a handler returns views the builder's instances (valid until
// the next Build of this painter's builder, that is the next handler that
// repaints) and the painter's accessibility list (valid until the next
// publication); its label and native-view lists are the backend's once
// returned. Nothing else handed out outlives the call.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nodra/app/config.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/cursor.h"
#include "nodra/gfx/frame_list.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/hit.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/input.h"
#include "nodra/gfx/interaction.h"
#include "nodra/internal/platform/platform.h"
#include "nodra/text/editor.h"
#include "nodra/window/textinput.h"
#include "support/errors.h"

namespace nodra::interaction {
class Focus;
class Keys;
class Pointer;
}  // namespace nodra::interaction
namespace nodra::input {
class ModifierTap;
struct TouchStep;
}  // namespace nodra::input
namespace nodra::framebuild {
class Builder;
}  // namespace nodra::framebuild
namespace nodra::frametrace {
class Window;
}  // namespace nodra::frametrace

namespace nodra::app {

// The pointer cursor a window shows. kCustomImage shows the painter's
// cursorImage.
enum class Cursor : uint8_t {
  kArrow = 0,
  kText = 1,
  kHand = 2,
  kCrosshair = 3,
  kBusy = 4,
  kResizeLeftRight = 5,
  kResizeUpDown = 6,
  kResizeDiagonalDown = 7,  // top-left and bottom-right
  kResizeDiagonalUp = 8,    // top-right and bottom-left
  kNotAllowed = 9,
  kGrabbing = 10,
  kHidden = 11,
  kCustomImage = 12,
};

// The memoised comparison of this pass's hits with the published ones.
struct hitDiff {
  bool known = false;        // computed since the last paint pass
  bool same = false;         // equal in every field
  bool sameRegions = false;  // equal in what makes a focus region
  bool patchable = false;    // the same elements; only dirty ones changed
  std::vector<gfx::ID> dirty;
  std::vector<uint32_t> differ;  // the positions that differ, in order, while few
  bool differAll = false;        // too many differ (or the counts do) to list
};

// Whether the focus regions were brought up to date since the last pass.
enum class focusSettlement : uint8_t {
  kUndecided = 0,
  kSynced = 1,  // the focus state was synchronised with the canvas
  kReused = 2,  // the previous regions were reused
};

// A pending request for the text edit menu.
struct pointToMenu {
  float x = 0, y = 0;
  gfx::ID target;
};

// loosenSlot's part for the four texts: their storage above
// gfx::kKeptSlotText bytes is freed. The four capacities are compared
// without a branch between them: a shrunk list runs this for each entry it
// gave up, and mostly none holds a longer text.
template <class T>
void loosenTexts(T& entry) {
  const auto large = [](const std::string& s) { return s.capacity() > gfx::kKeptSlotText; };
  if (!(large(entry.Label) | large(entry.Value) | large(entry.Hint) | large(entry.Description)))
      [[likely]]
    return;
  for (std::string* s : {&entry.Label, &entry.Value, &entry.Hint, &entry.Description}) {
    if (s->capacity() > gfx::kKeptSlotText) std::string().swap(*s);  // frees the storage
  }
}

// Lets go of what a node kept past the list's length holds beyond the
// storage of its short strings: its text selection, and each string's
// storage above gfx::kKeptSlotText bytes. The node is overwritten whole
// when the list grows back over it. Inline: the trim's loop over the
// entries a list gave up is mostly these checks.
inline void loosenSlot(platform::AccessibilityNode& node) {
  if (node.TextSelection) node.TextSelection.reset();
  loosenTexts(node);
}

// The painter's node list (accessibility) keeps the entries it gives up when they get shorter in place, behind their length, so that
// a list that shrinks and grows back frame after frame (a filter being
// typed) neither frees nor allocates its entries' strings. mark is the
// length at the last trim, peak the longest the list was since then: the
// trim loosens the entries between the length and the greater of the two.
struct keptTail {
  int64_t mark = 0;
  int64_t peak = 0;
  void grew(size_t n) { peak = std::max(peak, static_cast<int64_t>(n)); }
};

// List lengths at the last trim: entries beyond a new length are released.
struct painterTails {
  int64_t publishedHits = 0;
  keptTail accessibility;
};

// Touch-gesture state, kept by the touch module behind this face (touch.cpp).
class touchState {
 public:
  virtual ~touchState() = default;
  // Wheel input stops a running fling.
  virtual void stopFling() = 0;
  // A gesture runs, a fling goes on or two contacts pinch.
  virtual bool active() const = 0;
};

// The app-drawn caption buttons of a window with a custom-drawn frame, made
// by the title-bar module through makeWindowControls.
class windowControls {
 public:
  virtual ~windowControls() = default;
  // Draws the buttons over the page and records their regions.
  virtual void paint(gfx::Canvas& canvas, float width, float height) = 0;
  // 0 to 2 for the minimize, maximize and close buttons; -1 for another ID.
  virtual int control(gfx::ID id) const = 0;
  virtual void activate(gfx::ID id) = 0;
  virtual bool maximized() const = 0;
  // The record the backend fills with the window's actions.
  virtual void setActions(std::shared_ptr<platform::WindowActions> actions) = 0;
};

class Painter;

// The accessibility module's per-window scratch (accessibility.cpp).
struct semanticsState;
struct semanticsStateDeleter {
  void operator()(semanticsState* s) const;
};

// Module slots: the touch, text-field, accessibility, text-menu, caret and
// title-bar modules fill them once at start-up, before any window opens
// (user-interface thread; read without a lock afterwards). An empty slot
// skips its step: no touch path, text input off, no accessibility list, no
// text menu, no caret placement, no caption buttons.
struct painterHooks {
  // Touch (gesture) input: the whole answer of a pointer event of a touch
  // device; and an offer to make a repaint's frame (answers one when it did).
  support::Result<platform::Frame> (*touchEvent)(Painter&, const platform::PointerEvent&) = nullptr;
  std::optional<support::Result<platform::Frame>> (*advanceTouch)(Painter&,
                                                                  platform::Reason) = nullptr;
  // Text events from the backend (the OnEvent of every TextInput handed
  // out) and the copy hook handed to it.
  support::Result<platform::TextState> (*applyTextEvent)(Painter&,
                                                         const platform::TextEvent&) = nullptr;
  std::string (*copyText)(Painter&) = nullptr;
  // Text-input synchronisation at publication: (changed, the new description
  // or none to turn text input off).
  std::pair<bool, std::shared_ptr<const platform::TextInput>> (*syncTextInput)(Painter&) = nullptr;
  // Rebuilds (patch false; only the nodes of the old and new focus when the
  // hits are the published ones) or patches (the dirty IDs of hitChanges)
  // the accessibility list; answers whether the list changed.
  bool (*rebuildAccessibility)(Painter&, bool patch) = nullptr;
  // The text edit menu's offer of an unhandled pointer event: a frame when
  // it took the event.
  std::optional<support::Result<platform::Frame>> (*requestTextMenu)(
      Painter&, const platform::PointerEvent&) = nullptr;
  // Caret placement by the pointer: whether it changed the field.
  bool (*placeCaret)(Painter&, const platform::PointerEvent&, bool focusMoved) = nullptr;
  // The title-bar controls of a custom-drawn frame.
  std::unique_ptr<windowControls> (*makeWindowControls)(std::function<WindowControlsStyle()> style,
                                                        Color clear, float height) = nullptr;
};
painterHooks& thePainterHooks();
// Fill the slots of the title-bar module (windowcontrols.cpp); the package
// start-up calls it, so no static initialisation order can leave it empty.
void installWindowControls();
// Fill the touch slots with touchEvent and advanceTouch (touch.cpp); the
// package start-up calls it.
void installTouch();

// The touch module's window side (touch.cpp). touchEvent runs one pointer
// event of a touch device through the window's recognizer; advanceTouch
// moves timed gestures on at the start of a repaint and answers a frame when
// it made the repaint's; carryTouch runs one recognizer step through the
// pointer, scroll and pinch paths; claimsDrag: a slider or separator under
// the point takes its press at once.
support::Result<platform::Frame> touchEvent(Painter& painter, const platform::PointerEvent& event);
std::optional<support::Result<platform::Frame>> advanceTouch(Painter& painter,
                                                             platform::Reason reasons);
support::Result<platform::Frame> carryTouch(Painter& painter, const input::TouchStep& step);
bool claimsDrag(Painter& painter, float x, float y);

// The painter's clock: nanoseconds since it was made.
using PainterClock = std::function<int64_t()>;

// A painter as newPainterWithClock makes it; the error of its first
// publication or opening repaint otherwise.
support::Result<std::shared_ptr<Painter>> newPainter(std::shared_ptr<gfx::Canvas> canvas,
                                                     const Config& config);
support::Result<std::shared_ptr<Painter>> newPainterWithClock(std::shared_ptr<gfx::Canvas> canvas,
                                                              const Config& config,
                                                              PainterClock clock);

class Painter {
 public:
  Painter();
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // ---- Handlers (the platform Config's) ----

  // One full frame (repaint.cpp).
  support::Result<platform::Frame> repaint(platform::Reason reasons);
  // A pointer, wheel or drop handler's repaint; the frame timer's when the
  // window has one.
  support::Result<platform::Frame> repaintAfterInput(platform::Reason reasons);
  // pointer.cpp.
  support::Result<platform::Frame> pointerEvent(const platform::PointerEvent& event);
  platform::PressKind pressAt(float x, float y);
  bool takesEdgeAt(float x, float y);
  support::Result<platform::Frame> scroll(const platform::ScrollEvent& event);
  support::Result<platform::FileDropResult> fileDrop(const platform::FileDropEvent& event);
  support::Result<platform::Frame> resize(const platform::Size& size);
  // keyboard.cpp: key presses and releases, shortcut keys, keyboard-focus
  // loss, deactivation and activation. shortcut answers the frame and
  // whether the callback handled the key.
  support::Result<platform::Frame> key(const platform::KeyEvent& event);
  support::Result<platform::ShortcutResult> shortcut(const platform::KeyEvent& event);
  support::Result<platform::Frame> focusLost();
  support::Result<platform::Frame> deactivate();
  void activated();

  // ---- Clipboard and menus ----

  // The clipboard text through the installed reader; kErrUnsupported and an
  // empty text without one.
  support::Result<std::string> readClipboardText();
  // The text onto the clipboard through the installed writer and its error;
  // kErrUnsupported without one.
  support::Status writeClipboardText(const std::string& text);
  // Runs a key chord as the keyboard would (keyboard.cpp): a chord with a
  // character goes to onShortcut with key 0, any other to onKey, and only a
  // valid chord; answers the result and whether a callback took it. Nothing
  // is applied or repainted: the caller applies the result.
  std::pair<gfx::EventResult, bool> menuShortcut(gfx::Modifiers modifiers, char32_t character,
                                                 gfx::Key key, gfx::PointerButton button);

  // ---- Steps shared by the handlers ----

  // repaint.cpp.
  void paintCanvas();
  void settleInteraction();
  support::Result<platform::Frame> publish();
  void trim();
  void scheduleIfAnimating();
  // The native views of this pass and whether they differ from the last
  // published ones; the list is valid until the next call.
  std::pair<std::span<const platform::NativeView>, bool> syncNativeViews();
  void traceFrame(std::chrono::nanoseconds publishTime, const platform::Frame& frame);
  bool structuresUnchanged();
  bool regionStructuresUnchanged();
  bool hitStructuresUnchanged();
  bool regionsNeedSync();
  const hitDiff& diffHits();
  void recordHitStructures();

  // pointer.cpp.
  struct pointerAnswer {
    platform::Frame frame;
    bool handled = false;
  };
  support::Result<platform::Frame> pointerInput(const platform::PointerEvent& event);
  support::Result<pointerAnswer> pointerInputOf(const platform::PointerEvent& event);
  struct stepAnswer {
    bool changed = false;      // applying the result changed something
    bool edgeChanged = false;  // the resize edge under the pointer changed
    gfx::EventResult result;
  };
  stepAnswer pointerStep(const platform::PointerEvent& event);
  bool updateHover(bool inside, bool secondary);
  bool applyEventResult(const gfx::EventResult& result);
  bool deliverClick(gfx::ID id, gfx::Modifiers modifiers, int64_t clicks);
  bool deliverPointer(const gfx::PointerEvent& event);
  bool endPress();
  support::Status syncCursor();
  support::Status applyCursor(Cursor cursor, std::shared_ptr<const gfx::CursorImage> image);
  bool applyScroll(const platform::ScrollEvent& event);
  bool applyPinch(const gfx::PinchEvent& event);
  // Tracks the resize edge under the pointer; whether it changed.
  bool trackEdge(bool inside);
  // keyboard.cpp. A release: the modifier tap it ends, then its held key.
  support::Result<platform::Frame> keyRelease(const platform::KeyEvent& event);
  // The held key with the event's code, released to onKey; the frame of the
  // repaint it caused and whether there was one.
  struct heldRelease {
    platform::Frame frame;
    bool released = false;
  };
  support::Result<heldRelease> releaseHeldKey(const platform::KeyEvent& event);
  // Held keys released all at once (last pressed first); whether a release
  // callback asked for a change.
  bool releaseKeys();
  // Text input is on and the active field is a terminal that wants releases.
  bool keyReleasesWanted() const;

  // ---- The record ----

  // Window state.
  bool fullscreen = false;
  platform::Reason reasons = 0;  // of the repaint in progress; 0 outside one
  std::unique_ptr<touchState> touch;
  bool customTitlebar = false;
  float titlebarStrip = 0;

  // The application's callbacks.
  std::function<void(gfx::Canvas&, gfx::Size)> paint;
  std::function<gfx::EventResult(const gfx::PointerEvent&)> onPointer;
  std::function<gfx::EventResult(const gfx::KeyEvent&)> onKey;
  std::function<gfx::EventResult()> onDeactivate;
  std::function<gfx::EventResult(const gfx::KeyEvent&)> onShortcut;
  std::function<bool()> captureMenuKeys;
  std::function<gfx::EventResult(const gfx::ScrollEvent&)> onScroll;
  std::function<gfx::EventResult(const gfx::PinchEvent&)> onPinch;
  std::function<gfx::EventResult(const gfx::ModifierTapEvent&)> onModifierTap;
  std::unique_ptr<input::ModifierTap> tap;
  std::function<gfx::EventResult(const gfx::FileDropEvent&)> onFileDrop;
  std::function<void(gfx::Size)> onResize;
  float scale = 0;  // of the last resize; 0 until one

  // Text input.
  std::weak_ptr<Painter> self;  // for hooks handed to the backend
  window::TextInputProvider textInput;
  std::shared_ptr<window::TextInput> activeText;
  text::Editor* activeEditor = nullptr;  // owned by activeText's field
  platform::TextHandler onTextEvent;
  uint64_t textEpoch = 0;
  bool placing = false;
  int64_t placeAnchor = 0;
  int placeUnit = 0;  // 0 character, 2 word, 3 line
  text::Range placeUnitRange;
  std::shared_ptr<const platform::TextInput> nativeText;
  std::unique_ptr<interaction::Keys> keys;
  bool textEnabled = false;

  // Canvas, focus, pointer and frames.
  std::shared_ptr<gfx::Canvas> canvas;
  gfx::Size size;
  std::unique_ptr<interaction::Focus> focus;
  std::unique_ptr<interaction::Pointer> pointer;
  std::unique_ptr<framebuild::Builder> frame;
  gfx::FrameList<platform::AccessibilityNode> accessibility;
  painterTails tails;
  int64_t reusedHits = 0;
  std::vector<platform::NativeView> views;
  std::vector<platform::NativeView> lastViews;
  std::vector<gfx::Rect> covers;
  int32_t spareIdle = 0;  // trims since the node list's length last changed

  // The published record. The hits of the last published frame are read
  // through publishedHits(): publication hands the canvas's hit list over
  // without copying it (publishedOnCanvas), so until the canvas's next Reset
  // they are still the canvas's own list, and just before that Reset
  // paintCanvas swaps the canvas's list with publishedSlots. The next frame
  // then records into the slots of the frame published before, reusing
  // their strings, while publishedSlots holds the last published hits. The
  // span publishedHits() answers is valid until the next paint pass.
  std::span<const gfx::Hit> publishedHits() const {
    return publishedOnCanvas ? canvas->Hits() : publishedSlots.span();
  }
  gfx::FrameList<gfx::Hit> publishedSlots;
  bool publishedOnCanvas = false;
  // publishedSlots holds what the canvas's slots held at its last
  // AcknowledgeHits, so its change tracking tells which hits can differ.
  bool publishedTracked = false;
  gfx::ID publishedFocus;
  gfx::ID publishedTrap;
  gfx::ID publishedInitial;
  gfx::ID publishedEscape;
  gfx::ID publishedRequest;
  std::vector<gfx::ID> publishedReturns;
  std::string publishedText;
  text::Range publishedSelection;
  text::Range publishedCompose;
  bool publishedComposing = false;
  bool publishedTextField = false;
  bool hitsPublished = false;
  hitDiff hitChanges;
  focusSettlement focusSettled = focusSettlement::kUndecided;
  std::unordered_map<gfx::ID, std::string> labelNames;
  int64_t labelNamePeak = 0;
  std::unique_ptr<semanticsState, semanticsStateDeleter> semantics;  // made on first use

  // Title bar and pointer.
  std::unique_ptr<windowControls> controls;
  platform::WindowEdge edge = platform::WindowEdge::kNone;
  bool pointerOutside = false;
  bool onSurface = false;
  app::Cursor cursor = app::Cursor::kArrow;
  gfx::Point pointerAt;
  bool pointerPresent = false;
  bool hoverFromLayout = false;
  bool pointerNeedsHit = false;
  float scrollX = 0, scrollY = 0;

  // Pacing and tracing.
  std::function<void(int64_t delay_ns, platform::Reason reasons)> scheduleFrame;
  std::unique_ptr<frametrace::Window> trace;
  std::function<void()> noteFrameStart;
  bool coalesceInput = false;

  // System services.
  std::function<support::Status(const std::string&)> setClipboardText;
  std::function<support::Result<std::string>()> clipboardReader;
  std::shared_ptr<const gfx::TextMenuLabels> textMenu;
  bool textMenuNative = false;
  std::optional<pointToMenu> textMenuAt;
  std::function<std::string()> clipboardText;
  std::function<bool()> canCut;
  std::function<support::Status(app::Cursor)> setCursor;
  std::function<support::Status(const std::shared_ptr<const gfx::CursorImage>&)> setCursorImage;
  std::shared_ptr<const gfx::CursorImage> cursorImage;

 private:
  // The text-input update of a publication (none without the text module).
  std::pair<bool, std::shared_ptr<const platform::TextInput>> textInputUpdate();
  // The active field's state as last handed to the backend, or null.
  const platform::TextState* activeFieldState() const;
  // The focus part of the structure comparisons.
  bool focusStructuresUnchanged();
  // Takes the published hits out of the canvas before it is reset.
  void takePublishedHits();
  // Clears hover and the running press.
  void endPointerState();
  // The exit event an ended press sends onPointer: no target, zero position.
  gfx::EventResult sendExit();

  // Paint passes run so far: the canvas's hits change only with a pass.
  uint64_t passes_ = 0;
  // The cursor of one target as the hits of one pass give it (not kept for
  // position-dependent images), so that pointer moves between passes look
  // it up once.
  struct cursorMemo {
    bool valid = false;
    uint64_t pass = 0;
    gfx::ID target;
    gfx::PointerCursor shape = gfx::PointerCursor::kArrow;
    std::shared_ptr<const gfx::CursorImage> image;
  };
  cursorMemo cursorMemo_;
};

// Whether two hits are equal in every field (shared records by identity).
bool sameHit(const gfx::Hit& a, const gfx::Hit& b);
// Whether two hits make the same focus region.
bool sameRegionHit(const gfx::Hit& a, const gfx::Hit& b);
// The comparison of two hit lists, into out (its dirty list reused).
// With `changes`, only the positions it names are compared: the others are
// known to be equal.
void diffHitLists(std::span<const gfx::Hit> now, std::span<const gfx::Hit> published, hitDiff& out,
                  const gfx::HitChanges* changes = nullptr);

// Reasons of a frame (the bits the waker does not name).
inline constexpr platform::Reason kReasonOpen = 1;
inline constexpr platform::Reason kReasonResize = 2;
inline constexpr platform::Reason kReasonScale = 4;
inline constexpr platform::Reason kReasonFocus = 16;
inline constexpr platform::Reason kReasonPointer = 32;
inline constexpr platform::Reason kReasonKey = 64;
inline constexpr platform::Reason kReasonScroll = 256;
inline constexpr platform::Reason kReasonDrop = 512;
inline constexpr platform::Reason kReasonAccessibility = 2048;
inline constexpr platform::Reason kReasonAnimation = 4096;
inline constexpr platform::Reason kReasonTimer = 8192;

// The most IDs a patchable comparison lists as dirty.
inline constexpr size_t kMaxDirtyHits = 64;
// The longest hit list a frame that changed all of it copies into the
// published record rather than handing it over (Painter::recordHitStructures).
inline constexpr size_t kCopiedHits = 64;
// The trailing title-bar inset of a custom-drawn frame (the caption buttons).
inline constexpr float kTitlebarTrailingInset = 138;
// The title-bar strip when none is configured.
inline constexpr float kDefaultTitlebarStrip = 28;

}  // namespace nodra::app
