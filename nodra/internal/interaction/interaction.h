// The interaction state of one window, kept between frames by its painter.
//
// Focus turns the hits the page painted on the canvas into the input router's
// regions after every paint and reconciles keyboard focus with what the page
// asked for: the trapped scope and its initial focus, persistent and one-shot
// focus requests and releases (also those raised during event passes), focus
// that returns when a scope closes, autofocus of newly painted elements, the
// element Escape clicks and whether the focus ring shows. Keys pairs key
// presses with their releases; Pointer records hover and the running press.
// The free functions are stateless queries over a canvas's hits.
//
// Threads: the user-interface thread only; nothing takes a lock. Storage: the
// region list and the painted-ID buffers keep their capacity from frame to
// frame (Trim gives back what is far oversized), so Sync allocates nothing
// once warm. Router() names the focus state's own router.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/hit.h"
#include "nodra/gfx/input.h"
#include "nodra/internal/input/input.h"

namespace nodra::interaction {

using gfx::ID;

// A scope that gives focus back when it closes.
struct focusReturn {
  ID scope;             // the scope that asked for it
  ID to;                // focused when the scope first appeared
  bool inside = false;  // the focus was inside the scope at the last Sync
};

class Focus {
 public:
  // After every paint that may have changed the regions: rebuilds the
  // router's regions and footer buttons from the canvas's hits and applies
  // the page's focus structure and requests. Clears the canvas's one-shot
  // request when it takes it.
  void Sync(gfx::Canvas& canvas);
  // The focus part of an event result; true when the focus or the ring
  // changed, or a focus is left pending for the next Sync.
  bool Apply(const gfx::EventResult& result);
  // A pointer press at (x, y) with hit-tested `target`: the router's press
  // focus, then a press on nothing outside a trapped scope drops the focus.
  // A press always hides the ring.
  void PointerDown(ID target, float x, float y);
  // Gives back storage far larger than its contents.
  void Trim();
  // After an event pass: keeps the page's focus requests for the next Sync.
  void Carry(gfx::Canvas& canvas);
  bool Carries() const { return !carried_.IsZero() || !carriedOnce_.IsZero(); }
  ID Focused() const { return focused_; }
  // The focus ring shows.
  bool KeyboardFocus() const { return keyboardFocus_ || initialRing_; }
  // The ring shows exactly when something is focused; the initial ring ends.
  void SetKeyboardFocus();
  // Takes the router's focus after the router moved it directly.
  void Refresh() { focused_ = router_.Focused(); }
  // What to paint as focused, and whether with the ring.
  std::pair<ID, bool> PaintTarget() const;
  ID PendingFocus() const { return pendingFocus_; }
  ID EscapeTarget() const { return escape_; }
  input::Router& Router() { return router_; }
  const input::Router& Router() const { return router_; }

  // The return list (for tests and diagnostics).
  const std::vector<focusReturn>& Returns() const { return returns_; }

 private:
  void syncReturns(const gfx::Canvas& canvas, ID previous);
  void applyAutofocus(const gfx::Canvas& canvas);
  void noteInside();

  input::Router router_;
  ID focused_;
  bool keyboardFocus_ = false;
  bool initialRing_ = false;
  ID pendingFocus_;
  bool pendingVisible_ = false;
  ID focusClaim_;
  ID carried_;
  ID carriedOnce_;
  ID escape_;
  std::vector<ID> painted_;
  std::vector<ID> scratch_;
  std::vector<uint32_t> autofocus_;  // indexes of this Sync's autofocus hits
  std::vector<focusReturn> returns_;
};

// -1, 0 or 1 as a's layer is below, equal to or above b's.
int compareRegionLayers(const input::Region& a, const input::Region& b);

// Held keys and their keyboard target, so that every press gets one release.
class Keys {
 public:
  // (repeat, tracked); the first held key's target becomes the keyboard target.
  std::pair<bool, bool> Press(uint32_t code, gfx::Key key, std::string_view text, ID target,
                              const gfx::Win32Key& native);
  // With keys held, a field that does not want releases or another target
  // makes all held keys due for release at the end of the next repaint.
  void NoteTarget(ID target, bool releasesWanted);
  std::pair<input::HeldKey, bool> Release(uint32_t code) { return tracker_.Release(code); }
  std::vector<input::HeldKey> Take() { return tracker_.Take(); }
  // Whether the held keys are due for release; clears the mark.
  bool TakeDue();
  int64_t Len() const { return tracker_.Len(); }
  ID Target() const { return target_; }

 private:
  input::KeyTracker tracker_;
  ID target_;
  bool releaseDue_ = false;
};

// Hover and the running press.
class Pointer {
 public:
  // The hovered element becomes the pressed one and the press target; a
  // button of 0 is stored as primary.
  void Down(gfx::PointerButton button);
  // The press target (captured) while there is one, else the hovered element.
  std::pair<ID, bool> Delivery() const;
  void NoteHandled() { pressHandled_ = true; }
  // Ends the press: pressed, target, button and handled cleared.
  void reset();

  void SetHovered(ID id, gfx::Role role) {
    hovered_ = id;
    hoveredRole_ = role;
  }
  void SetDisabled(ID id) { disabled_ = id; }
  ID Hovered() const { return hovered_; }
  gfx::Role HoveredRole() const { return hoveredRole_; }
  ID Disabled() const { return disabled_; }
  ID Pressed() const { return pressed_; }
  ID Target() const { return target_; }
  gfx::PointerButton Button() const { return button_; }
  bool PressHandled() const { return pressHandled_; }

 private:
  ID hovered_;
  gfx::Role hoveredRole_ = gfx::Role::kRegion;
  ID disabled_;
  ID pressed_;
  ID target_;
  gfx::PointerButton button_ = gfx::PointerButton::kNone;
  bool pressHandled_ = false;
};

// The cursor over the pressed element (else the hovered one) at (x, y), with
// its custom image; the default cursor and no image when there is none.
std::pair<gfx::PointerCursor, std::shared_ptr<const gfx::CursorImage>> CursorForTarget(
    const gfx::Canvas& canvas, ID hovered, ID pressed, float x, float y);

// The key and the number of presses that move a slider toward `value`: Home
// or End at the limits, else Up or Down by whole steps, at most 200.
std::pair<gfx::Key, int64_t> SliderSteps(const gfx::ValueRange& range, double value);

// The first enabled text-input hit with that ID and its index; -1 and false
// for none.
std::tuple<gfx::Hit, int64_t, bool> TextInputHit(const gfx::Canvas& canvas, ID id);

// Whether the hit is a control to assistive tools: not a label, block,
// backdrop or container.
bool Control(const gfx::Hit& hit);

}  // namespace nodra::interaction
