// Input event records: the framework's portable keyboard, pointer, scroll,
// pinch, modifier-tap and file-drop events, and EventResult, a handler's
// answer.
//
// The platform backend translates native messages into these records, the
// window runtime hit-tests them and fills their Target, and page and control
// handlers receive them. Positions are logical pixels of the window (ScreenX
// and ScreenY are screen coordinates); scroll distances are logical pixels.
// All scroll arithmetic is in 32-bit floats.
//
// The records are plain values and may be copied to any thread; a
// FileDropFile is read on whichever thread its owner documents.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/gfx/geometry.h"
#include "nodra/gfx/identity.h"
#include "support/errors.h"

namespace nodra::gfx {

// A bit set of held modifier keys.
enum class Modifiers : uint8_t {
  kNone = 0,
  kShift = 1,
  kControl = 2,
  kAlt = 4,
  kWindows = 8,  // the Windows logo key
};
constexpr Modifiers operator|(Modifiers a, Modifiers b) {
  return static_cast<Modifiers>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr Modifiers operator&(Modifiers a, Modifiers b) {
  return static_cast<Modifiers>(static_cast<uint8_t>(a) & static_cast<uint8_t>(b));
}
constexpr Modifiers operator~(Modifiers a) {
  return static_cast<Modifiers>(static_cast<uint8_t>(~static_cast<uint8_t>(a)));
}
constexpr Modifiers& operator|=(Modifiers& a, Modifiers b) { return a = a | b; }
constexpr Modifiers& operator&=(Modifiers& a, Modifiers b) { return a = a & b; }
// True when every bit of `bits` is held in `set`.
constexpr bool Has(Modifiers set, Modifiers bits) { return (set & bits) == bits; }

// The framework's key codes. kNone is a character key: text fields take its
// character from the event's Text.
enum class Key : uint16_t {
  kNone = 0,
  kTab = 1,
  kEnter = 2,
  kSpace = 3,
  kEscape = 4,
  kLeft = 5,
  kRight = 6,
  kUp = 7,
  kDown = 8,
  kHome = 9,
  kEnd = 10,
  kBackspace = 11,
  kDelete = 12,
  kPageUp = 13,
  kPageDown = 14,
  kInsert = 15,
  kF1 = 16,  // F1 to F12 are 16 to 27
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12 = 27,
  kLeftShift = 28,
  kRightShift = 29,
  kLeftControl = 30,
  kRightControl = 31,
  kLeftAlt = 32,
  kRightAlt = 33,
  kLeftWindows = 34,
  kRightWindows = 35,
  kCapsLock = 36,
};

// True for the eight modifier keys (left and right Shift, Control, Alt and
// Windows logo key); Caps Lock is not one.
bool IsModifier(Key key);
// The Modifiers bit a modifier key holds; kNone for every other key.
Modifiers Modifier(Key key);

// Raw Windows key data for consumers that need it (terminals).
struct Win32Key {
  uint16_t VirtualKey = 0;
  uint16_t ScanCode = 0;
  uint16_t Unicode = 0;
  uint16_t ControlState = 0;
  uint16_t Repeat = 0;
  bool operator==(const Win32Key&) const = default;
};

struct KeyEvent {
  gfx::Key Key = gfx::Key::kNone;
  gfx::Modifiers Modifiers = gfx::Modifiers::kNone;
  ID Target;             // the focused element it goes to
  bool Repeat = false;   // auto-repeat
  bool Release = false;  // key up
  std::string Text;      // the character the key stands for (shortcut matching)
  std::string Typed;     // text the key typed, when the platform reports any
  Win32Key Win32;
};

enum class PointerEventKind : uint8_t {
  kNone = 0,
  kDown = 1,
  kMove = 2,
  kUp = 3,
  kExit = 4,    // the pointer left the window
  kCancel = 5,  // treated as exit; any press is dropped
};
// The frame trace's name of a kind: "down", "move", "up", "exit", "cancel";
// empty for kNone and unknown values.
std::string_view String(PointerEventKind kind);

enum class PointerButton : uint8_t {
  kNone = 0,
  kPrimary = 1,
  kSecondary = 2,  // context
  kMiddle = 3,
  kBack = 4,
  kForward = 5,
};

// Other values are carried as the backend reports them.
enum class PointerDevice : uint8_t {
  kMouse = 0,
  kTouch = 1,  // takes the window runtime's gesture path
};

struct PointerEvent {
  PointerEventKind Kind = PointerEventKind::kNone;
  PointerButton Button = PointerButton::kNone;
  gfx::Modifiers Modifiers = gfx::Modifiers::kNone;
  float X = 0, Y = 0;              // window coordinates
  float ScreenX = 0, ScreenY = 0;  // screen coordinates
  Size Viewport;                   // the window's size
  ID Target;                       // the hit-tested element, or the one holding capture
  bool Captured = false;           // delivered because the target holds the capture
  int64_t ClickCount = 0;          // 1 single click, 2 double click, ...
  PointerDevice Device = PointerDevice::kMouse;
  int32_t PointerID = 0;  // identifies a touch contact
  bool operator==(const PointerEvent&) const = default;
};

enum class ScrollPhase : uint8_t {
  kNone = 0,  // a discrete wheel event
  kBegan = 1,
  kChanged = 2,
  kEnded = 3,
};

struct ScrollEvent {
  ScrollPhase Phase = ScrollPhase::kNone;
  gfx::Modifiers Modifiers = gfx::Modifiers::kNone;
  float X = 0, Y = 0;  // pointer position
  // Logical pixels: positive DeltaY moves toward the end of the content,
  // positive DeltaX to the right.
  float DeltaX = 0, DeltaY = 0;
  float Pages = 0;  // signed pages when the system scrolls a page per notch
  Size Viewport;
  ID Target;
  bool Precise = false;  // fine-grained distances rather than whole notches

  // The wheel step along one axis: a coarse notch moves at least one line of
  // `step`; precise deltas, zero deltas and a step not above 0 pass unchanged.
  float StepY(float step) const;
  float StepX(float step) const;
  // The distance to scroll a view of extent `viewport` whose line step is
  // `step`: a whole number of steps of the view's page when the system scrolls
  // by pages, else the wheel step.
  float StepYIn(float step, float viewport) const;
  float StepXIn(float step, float viewport) const;
};

// The page distance of a view: seven eighths of its extent (0 for a negative
// extent).
float ScrollPage(float viewport);

// Numbered as the backend reports them; nothing compares them with fixed
// values.
enum class PinchPhase : uint8_t {
  kNone = 0,
  kBegan = 1,
  kChanged = 2,
  kEnded = 3,
};

struct PinchEvent {
  PinchPhase Phase = PinchPhase::kNone;
  gfx::Modifiers Modifiers = gfx::Modifiers::kNone;
  float X = 0, Y = 0;  // gesture centre
  float Scale = 0;     // scale factor of the gesture
  float Delta = 0;     // change since the last pinch event
  Size Viewport;
  ID Target;
};

struct ModifierTapEvent {
  gfx::Key Key = gfx::Key::kNone;  // the modifier key that was tapped
  ID Target;
};

enum class FileDropPhase : uint8_t {
  kOver = 0,   // files are over the window (the drag entered or moved)
  kLeave = 1,  // the drag left
  kDrop = 2,   // the drop took place
};

// One dropped item.
class FileDropFile {
 public:
  // Receives the bytes read (valid during the call only) and the read's
  // outcome.
  using ReadDone = std::function<void(std::span<const uint8_t> bytes, support::Status status)>;

  virtual ~FileDropFile() = default;
  virtual bool IsDir() const = 0;
  virtual std::string MIME() const = 0;
  virtual std::string Name() const = 0;
  virtual int64_t Size() const = 0;
  // Reads up to `count` bytes from `offset` and hands them to `done`; the
  // returned status tells whether the read could be started.
  virtual support::Status Read(int64_t offset, int64_t count, ReadDone done) = 0;
};

struct FileDropEvent {
  FileDropPhase Phase = FileDropPhase::kOver;
  float X = 0, Y = 0;
  ID Target;
  std::vector<std::string> Paths;  // full paths
  std::vector<std::shared_ptr<FileDropFile>> Files;
};

// A handler's answer to an event. The window runtime applies it in this
// order:
//  1. a non-empty ClipboardText is put on the clipboard;
//  2. Blur clears keyboard focus; otherwise a non-zero Focus moves focus to
//     that element when it is a focusable hit that is enabled (or focusable
//     when disabled) and lies in the trapped focus scope when one is declared,
//     with the focus ring shown when FocusVisible;
//  3. a non-zero Activate is then delivered as a click on that element (no
//     modifiers, click count 0) through an event pass.
struct EventResult {
  ID Focus;                        // element to focus; zero for none
  bool Handled = false;            // the event is used up
  bool Repaint = false;            // repaint the window
  bool Blur = false;               // drop keyboard focus
  bool ContinueTraversal = false;  // let Tab traversal continue past this element
  bool FocusVisible = false;       // show the focus ring with the new focus
  std::string ClipboardText;       // text to place on the clipboard
  ID Activate;                     // element to activate as if clicked
};

}  // namespace nodra::gfx
