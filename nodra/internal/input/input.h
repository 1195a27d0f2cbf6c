// The input router of one window and three small input state machines.
//
// The router keeps a flat list of the window's interactive regions, rebuilt
// after each paint, and answers every positional and keyboard-navigation
// question from it: what lies under the pointer, what a press does, where a
// finger lands, where Tab goes, how the arrow keys move through a dialog
// footer and whether Enter or Space activates the focused element. While a
// focus scope is trapped (a modal dialog, a popover) the answers are limited
// to regions of that scope. Regions later in the list lie above earlier ones;
// every positional search runs topmost first.
//
// Units: window logical pixels (32-bit floats); click times are durations
// since the window started.
//
// Threads: everything here runs on the user-interface thread and takes no
// lock. Views: Regions() and RegionBuffer() name the router's own list, valid
// until the next SetRegions or RegionBuffer. The list keeps its storage from
// frame to frame, so that refilling it allocates nothing once warm.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "nodra/gfx/geometry.h"
#include "nodra/gfx/hit.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/input.h"

namespace nodra::input {

using gfx::ID;

struct Rect {
  float X = 0;
  float Y = 0;
  float Width = 0;
  float Height = 0;

  // x >= X, y >= Y, x < X + Width and y < Y + Height; a NaN is never inside.
  bool contains(float x, float y) const {
    return x >= X && y >= Y && x < X + Width && y < Y + Height;
  }
  bool operator==(const Rect&) const = default;
};

// One interactive region, made from one canvas hit.
struct Region {
  ID Target;  // zero: no target
  Rect Bounds;
  ID Scope;  // focus scope the region was declared in
  bool Focusable = false;
  bool Disabled = false;
  bool FocusableDisabled = false;      // takes focus although disabled
  bool SecondaryWhenDisabled = false;  // takes secondary presses although disabled
  gfx::Role Role = gfx::Role::kRegion;
  bool SkipTab = false;        // Tab and Shift+Tab pass over it
  bool Blocks = false;         // blocks pointer input to everything below
  bool BlockSurface = false;   // a blocking region that counts as a surface
  bool Label = false;          // labels the control with the same Target
  bool Backdrop = false;       // pressing it dismisses what it backs
  bool MovesWindow = false;    // pressing it drags the window
  bool TakesEdge = false;      // keeps the window's resize edge for itself
  bool PassSecondary = false;  // a secondary press clicks it, then passes below
  bool PassPrimary = false;    // likewise for the primary button
  uint16_t Layer = 0;
  bool operator==(const Region&) const = default;
};

// One button of a dialog footer.
struct footerButton {
  ID row;     // the footer group
  ID button;  // the button in it
};

// What a press at a point would do.
enum class PressKind : uint8_t {
  kNothing = 0,             // no enabled target, or a blocking region
  kTarget = 1,              // an enabled target
  kMoveWindow = 2,          // a region that drags the window
  kMoveWindowBackdrop = 3,  // a drag region below an enabled backdrop
};

class Router {
 public:
  // The region list emptied for refilling (its storage kept); hand it back
  // through SetRegions.
  std::vector<Region>& RegionBuffer();
  void AddFooterButton(ID row, ID button);
  // Empties the footer-button list (storage kept).
  void ClearFooterButtons() { footerButtons_.clear(); }
  // Stores the list (which may be RegionBuffer itself) and re-finds the
  // focused region in it; a focus that no longer finds a focus-available
  // region is cleared.
  void SetRegions(std::span<const Region> list);
  std::span<const Region> Regions() const { return regions_; }
  // The stored list itself, so that its owner can trim its capacity; run
  // SetRegions(Regions()) after changing it.
  std::vector<Region>& RegionStorage() { return regions_; }

  // The target of the topmost enabled region under the point.
  std::pair<ID, bool> HitTest(float x, float y) const;
  struct PointerHit {
    Region region;
    bool found = false;
    bool onSurface = false;  // a blocking surface stopped the search
  };
  // The region the pointer is over; with `secondary`, disabled regions that
  // take secondary presses count too.
  PointerHit PointerAt(bool secondary, float x, float y) const;
  // The disabled control under the point, else zero.
  ID DisabledAt(float x, float y) const;
  // Where a finger of contact size `size` at (x, y) lands: moved into a small
  // target nearby when the point itself hits nothing small.
  gfx::Point TouchPoint(float x, float y, float size) const;
  PressKind PressAt(float x, float y) const { return resolvePress(x, y).first; }
  std::pair<PressKind, Region> resolvePress(float x, float y) const;
  // An enabled target under the point keeps the window's resize edge.
  bool TakesEdgeAt(float x, float y) const;
  bool PassesPrimary(float x, float y) const;
  bool PassesSecondary(float x, float y) const;

  // A press at the point: its target, and whether it moved the focus.
  std::pair<ID, bool> PointerDown(float x, float y);
  struct KeyResult {
    ID focused;
    bool moved = false;
    bool activate = false;  // Enter or Space activates the focused element
    bool handled = false;   // the router used the key
    bool operator==(const KeyResult&) const = default;
  };
  // Tab and Shift+Tab move the focus (handled); Left, Right, Home and End move
  // it between dialog footer buttons; Enter and Space say whether to activate.
  KeyResult KeyDown(gfx::Key key, gfx::Modifiers modifiers, bool repeat);

  // Focuses the first focus-available region of that target; false (and no
  // change) when there is none.
  bool Focus(ID id);
  void Blur();
  ID Focused() const { return focused_; }
  // Starts, changes or ends the trapped focus scope; true when the focus
  // changed.
  bool SetActiveScope(ID scope, ID initial);
  ID ActiveScope() const { return activeScope_; }

  // The searches behind the answers above, open for tests.
  // Index of the topmost region under the point that blocks (in scope: no
  // result) or is hit-available; -1 for none.
  int64_t hitTestIndex(float x, float y) const;
  bool hitAvailable(const Region& r) const;
  bool focusAvailableRegion(const Region& r) const;
  bool secondaryAvailable(const Region& r) const;
  static bool activatesOn(gfx::Role role, gfx::Key key);
  // Tab movement: (focus, moved).
  std::pair<ID, bool> moveFocus(bool backward);
  KeyResult moveFooterFocus(gfx::Key key);

 private:
  bool inScope(const Region& r) const { return activeScope_.IsZero() || r.Scope == activeScope_; }
  bool focusAvailableTarget(ID id) const;

  std::vector<Region> regions_;
  ID focused_;
  uint32_t focusedSlot_ = 0;  // 1 + index of the focused region; 0 none
  ID activeScope_;
  ID activeInitial_;
  ID returnFocus_;
  std::vector<footerButton> footerButtons_;
};

// Counts multi-clicks: presses of the same button close in time and place.
// The backend owns one per native window.
class ClickCounter {
 public:
  using Duration = std::chrono::nanoseconds;

  // The system's double-click time and half its double-click width.
  Duration Interval = std::chrono::milliseconds(500);
  float Distance = 2;

  // The press's click count: one more than the last when the same button
  // comes again, not earlier than the last press, within Interval and within
  // Distance on both axes; else 1.
  int64_t Press(Duration at, gfx::PointerButton button, float x, float y);
  // The count, at least 1 (used for the button release).
  int64_t Current() const { return count_ < 1 ? 1 : count_; }

 private:
  int64_t count_ = 0;
  Duration last_{0};
  float x_ = 0;
  float y_ = 0;
  gfx::PointerButton button_ = gfx::PointerButton::kNone;
};

// One key being held down.
struct HeldKey {
  uint32_t Code = 0;  // native scan code, never 0
  gfx::Key Key = gfx::Key::kNone;
  std::string Text;  // text of the press
  ID Target;         // focused at the press
  gfx::Win32Key Win32;
};

// Up to 32 keys held at once, in press order.
class KeyTracker {
 public:
  static constexpr int64_t kSlots = 32;

  // (repeat, tracked): code 0 is not tracked; a held code is a repeat; a new
  // key is added while fewer than 32 are held, else not tracked.
  std::pair<bool, bool> Press(uint32_t code, gfx::Key key, std::string_view text, ID target,
                              const gfx::Win32Key& native);
  // Removes the first held key with that code, closing the gap.
  std::pair<HeldKey, bool> Release(uint32_t code);
  // All held keys in press order; the tracker is left empty.
  std::vector<HeldKey> Take();
  int64_t Len() const { return count_; }
  // The first held key (valid while Len() > 0).
  const HeldKey& First() const { return held_[0]; }

 private:
  std::array<HeldKey, kSlots> held_{};
  int64_t count_ = 0;
};

// Detects a lone press and release of a modifier key.
class ModifierTap {
 public:
  void Press(gfx::Key key, uint32_t code, gfx::Modifiers modifiers, bool repeat);
  // The tapped key and true when the pending tap's key comes up.
  std::pair<gfx::Key, bool> Release(uint32_t code);
  // Drops a pending tap (pointer presses, wheel, text, shortcuts, drops,
  // focus loss).
  void Cancel() { active_ = false; }

 private:
  gfx::Key key_ = gfx::Key::kNone;
  uint32_t code_ = 0;
  bool active_ = false;
};

}  // namespace nodra::input
