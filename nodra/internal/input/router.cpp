/*
 * Answers pointer and keyboard questions by walking one flat list of regions, and keeps the focus
 * consistent with that list. Pointer searches run from the end of the list, and the in-scope
 * blocking region they meet normally ends them. The focus is held twice, as a target and as a slot
 * (index plus one), because several regions may share a target; code that moves the focus must set
 * both. SetRegions must follow each change of the list, since it brings the slot back in line or
 * clears the focus.
 */
#include <algorithm>

#include "nodra/internal/input/input.h"

namespace nodra::input {
namespace {

using gfx::Key;
using gfx::Role;

bool contains(const Region& r, float x, float y) { return r.Bounds.contains(x, y); }

bool needsReach(const Region& r, float size) {
  return r.Bounds.Width < size || r.Bounds.Height < size;
}

// The region grown around its centre to at least `size` in each dimension.
bool reached(const Region& r, float x, float y, float size) {
  // Example: X 10, Width 20 and size 44 move X back by 12, so the reach runs from -2 to 42, still
  // centred on 20.
  Rect reach = r.Bounds;
  if (reach.Width < size) {
    reach.X -= (size - reach.Width) / 2;
    reach.Width = size;
  }
  if (reach.Height < size) {
    reach.Y -= (size - reach.Height) / 2;
    reach.Height = size;
  }
  return reach.contains(x, y);
}

// Squared distance from the point to the region's rectangle; 0 inside.
float distanceTo(const Region& r, float x, float y) {
  // Left squared because callers only compare distances, which needs no root.
  const Rect& b = r.Bounds;
  float dx = 0, dy = 0;
  if (x < b.X)
    dx = b.X - x;
  else if (x > b.X + b.Width)
    dx = x - (b.X + b.Width);
  if (y < b.Y)
    dy = b.Y - y;
  else if (y > b.Y + b.Height)
    dy = y - (b.Y + b.Height);
  return dx * dx + dy * dy;
}

}  // namespace

bool Router::hitAvailable(const Region& r) const {
  return !r.Target.IsZero() && !r.Disabled && inScope(r);
}

bool Router::focusAvailableRegion(const Region& r) const {
  return !r.Target.IsZero() && r.Focusable && (!r.Disabled || r.FocusableDisabled) && inScope(r);
}

// Requires Disabled, so it never overlaps hitAvailable; PointerAt joins the two for secondary
// presses.
bool Router::secondaryAvailable(const Region& r) const {
  return !r.Target.IsZero() && r.Disabled && r.SecondaryWhenDisabled && inScope(r);
}

bool Router::focusAvailableTarget(ID id) const {
  for (const Region& r : regions_)
    if (r.Target == id && focusAvailableRegion(r)) return true;
  return false;
}

std::vector<Region>& Router::RegionBuffer() {
  // Empties the live list, so searches find nothing until it is refilled. The focus and its slot
  // are kept for SetRegions to match up again.
  regions_.clear();
  return regions_;
}

void Router::AddFooterButton(ID row, ID button) { footerButtons_.push_back({row, button}); }

void Router::SetRegions(std::span<const Region> list) {
  // A caller that refilled the router's own buffer passes that same storage back, and the copy is
  // then skipped.
  if (list.data() != regions_.data() || list.size() != regions_.size())
    regions_.assign(list.begin(), list.end());
  if (focused_.IsZero()) {
    focusedSlot_ = 0;
    return;
  }
  // The old slot is tried first, so that among regions sharing a target the focus stays on the
  // same one. The bound matters because the new list may be shorter.
  if (focusedSlot_ > 0 && focusedSlot_ <= regions_.size()) {
    const Region& r = regions_[focusedSlot_ - 1];
    if (r.Target == focused_ && focusAvailableRegion(r)) return;
  }
  for (size_t i = 0; i < regions_.size(); ++i) {
    if (regions_[i].Target == focused_ && focusAvailableRegion(regions_[i])) {
      focusedSlot_ = static_cast<uint32_t>(i + 1);
      return;
    }
  }
  Blur();
}

int64_t Router::hitTestIndex(float x, float y) const {
  for (int64_t i = static_cast<int64_t>(regions_.size()) - 1; i >= 0; --i) {
    const Region& r = regions_[i];
    if (!contains(r, x, y)) continue;
    // Tested before availability, so a blocking region is never the result, even with an enabled
    // target. One outside the trapped scope is passed through.
    if (r.Blocks) {
      if (inScope(r)) return -1;
      continue;
    }
    if (hitAvailable(r)) return i;
  }
  return -1;
}

std::pair<ID, bool> Router::HitTest(float x, float y) const {
  int64_t i = hitTestIndex(x, y);
  if (i < 0) return {ID{}, false};
  return {regions_[i].Target, true};
}

bool Router::PassesPrimary(float x, float y) const {
  int64_t i = hitTestIndex(x, y);
  return i >= 0 && regions_[i].PassPrimary;
}

bool Router::PassesSecondary(float x, float y) const {
  int64_t i = hitTestIndex(x, y);
  return i >= 0 && regions_[i].PassSecondary;
}

Router::PointerHit Router::PointerAt(bool secondary, float x, float y) const {
  for (auto it = regions_.rbegin(); it != regions_.rend(); ++it) {
    const Region& r = *it;
    if (!contains(r, x, y)) continue;
    if (r.Blocks) {
      // Blocked and empty space both report found as false; onSurface tells the caller when a
      // surface was the reason.
      if (inScope(r)) return {Region{}, false, r.BlockSurface};
      continue;
    }
    if (hitAvailable(r) || (secondary && secondaryAvailable(r))) return {r, true, false};
  }
  return {};
}

ID Router::DisabledAt(float x, float y) const {
  for (auto it = regions_.rbegin(); it != regions_.rend(); ++it) {
    const Region& r = *it;
    if (!contains(r, x, y) || !inScope(r)) continue;
    if (r.Blocks) return ID{};
    // A label is passed over so that the control beneath it decides. An enabled target on top
    // gives zero, so a disabled control it covers is not reported.
    if (!r.Label && !r.Target.IsZero()) return r.Disabled ? r.Target : ID{};
  }
  return ID{};
}

std::pair<PressKind, Region> Router::resolvePress(float x, float y) const {
  bool backdrop = false;
  for (auto it = regions_.rbegin(); it != regions_.rend(); ++it) {
    const Region& r = *it;
    if (!contains(r, x, y)) continue;
    // Comes before the blocking and scope tests, so a drag region moves the window even when it
    // lies outside the trapped scope.
    if (r.MovesWindow)
      return {backdrop ? PressKind::kMoveWindowBackdrop : PressKind::kMoveWindow, r};
    if (r.Blocks) {
      if (inScope(r)) return {PressKind::kNothing, r};
      continue;
    }
    if (!hitAvailable(r)) continue;
    // Only remembered, and the walk goes on, because a drag region further down turns the result
    // into kMoveWindowBackdrop.
    if (r.Backdrop) {
      backdrop = true;
      continue;
    }
    return {PressKind::kTarget, r};
  }
  return {PressKind::kNothing, Region{}};
}

bool Router::TakesEdgeAt(float x, float y) const {
  auto [kind, r] = resolvePress(x, y);
  return kind == PressKind::kTarget && r.TakesEdge;
}

gfx::Point Router::TouchPoint(float x, float y, float size) const {
  // One walk, topmost first: the regions passed before the walk stops are the
  // candidates, so they are weighed on the way down.
  const gfx::Point unchanged{x, y};
  const Region* best = nullptr;
  float bestDistance = 0;
  for (auto it = regions_.rbegin(); it != regions_.rend(); ++it) {
    const Region& r = *it;
    if (contains(r, x, y)) {
      if (r.Blocks) {
        // Whatever lies below an in-scope blocking region is covered, so it may not attract the
        // finger; candidates already found above it still count.
        if (inScope(r)) break;
        continue;
      }
      if (hitAvailable(r)) {
        // A direct hit on a small target wins over any neighbour found so far. A large target or a
        // backdrop only ends the walk, so a small target above it can still take the touch.
        if (!r.Backdrop && needsReach(r, size)) return unchanged;
        break;
      }
    }
    if (!needsReach(r, size) || !reached(r, x, y, size)) continue;
    if (r.Blocks || r.Backdrop || r.Label || r.MovesWindow || !hitAvailable(r)) continue;
    float d = distanceTo(r, x, y);
    // The strict comparison leaves ties with the region found first, which is the upper one.
    if (best == nullptr || d < bestDistance) {
      best = &r;
      bestDistance = d;
    }
  }
  if (best == nullptr) return unchanged;
  const Rect& b = best->Bounds;
  // The right and bottom edges lie outside a region, so the point is held 0.01 short of them. With
  // X 10 and Width 20, a touch at 35 moves to 29.99.
  return {std::min(std::max(x, b.X), b.X + b.Width - 0.01f),
          std::min(std::max(y, b.Y), b.Y + b.Height - 0.01f)};
}

std::pair<ID, bool> Router::PointerDown(float x, float y) {
  int64_t i = hitTestIndex(x, y);
  if (i < 0) return {ID{}, false};
  const Region& r = regions_[i];
  // The hit region is already known to be enabled and in scope, so Focusable is enough here. A
  // press on a target that cannot take focus leaves the focus where it was.
  if (r.Focusable && r.Target != focused_) {
    focused_ = r.Target;
    focusedSlot_ = static_cast<uint32_t>(i + 1);
    return {r.Target, true};
  }
  // A label passes the focus to the first focus-available region with its target that is not
  // itself a label. The target is returned in either case.
  if (r.Label && r.Target != focused_) {
    for (size_t j = 0; j < regions_.size(); ++j) {
      const Region& c = regions_[j];
      if (c.Target == r.Target && !c.Label && focusAvailableRegion(c)) {
        focused_ = c.Target;
        focusedSlot_ = static_cast<uint32_t>(j + 1);
        return {r.Target, true};
      }
    }
  }
  return {r.Target, false};
}

bool Router::activatesOn(Role role, Key key) {
  switch (role) {
    case Role::kCheckbox:
    case Role::kRadio:
    case Role::kSwitch:
      return key == Key::kSpace;
    case Role::kTextField:
      return key == Key::kEnter;
    case Role::kSlider:
    case Role::kTerminal:
    case Role::kGroup:
      return false;
    default:
      return true;
  }
}

std::pair<ID, bool> Router::moveFocus(bool backward) {
  const int64_t n = static_cast<int64_t>(regions_.size());
  if (n == 0) return {ID{}, false};
  const int64_t s = focusedSlot_;
  // Visits every region once, ending with the focused one, so a lone candidate keeps the focus and
  // reports no move. With 4 regions and slot 2, forward tries indexes 2, 3, 0, 1. With no focus,
  // forward starts at the first region and backward at the last.
  for (int64_t i = 1; i <= n; ++i) {
    int64_t c;
    if (!backward) {
      c = (s - 1 + i) % n;
    } else if (s == 0) {
      c = n - i;
    } else {
      // The remainder of a negative number is negative in C++, so n is added: from index 0 of 4,
      // one step back gives -1, then 3.
      c = ((s - 1 - i) % n + n) % n;
    }
    const Region& r = regions_[c];
    if (!focusAvailableRegion(r) || r.SkipTab) continue;
    // Compares targets, not slots: stepping to another region of the same target advances the slot
    // but reports no move.
    bool moved = r.Target != focused_;
    focused_ = r.Target;
    focusedSlot_ = static_cast<uint32_t>(c + 1);
    return {focused_, moved};
  }
  return {focused_, false};
}

Router::KeyResult Router::moveFooterFocus(Key key) {
  const int64_t n = static_cast<int64_t>(footerButtons_.size());
  int64_t at = -1;
  for (int64_t i = 0; i < n; ++i) {
    if (!focused_.IsZero() && footerButtons_[i].button == focused_) {
      at = i;
      break;
    }
  }
  if (at < 0) return {focused_, false, false, false};
  const ID row = footerButtons_[at].row;
  const int64_t step = (key == Key::kLeft || key == Key::kEnd) ? -1 : 1;
  int64_t pos = at;
  // Starts one step before the wanted end, since the loop steps first: Home goes from n - 1 to 0,
  // and End from 0 to n - 1.
  if (key == Key::kHome) pos = n - 1;
  if (key == Key::kEnd) pos = 0;
  for (int64_t k = 0; k < n; ++k) {
    pos = ((pos + step) % n + n) % n;
    const footerButton& e = footerButtons_[pos];
    if (e.row != row) continue;
    // Coming back to the focused button means no other button took the focus on the way. The key
    // still counts as handled.
    if (e.button == focused_) return {focused_, false, false, true};
    // Focus refuses a button with no focus-available region, and the search then goes on to the
    // next one in the row.
    if (Focus(e.button)) return {e.button, true, false, true};
  }
  return {focused_, false, false, false};
}

Router::KeyResult Router::KeyDown(Key key, gfx::Modifiers modifiers, bool repeat) {
  if (key == Key::kTab) {
    auto [id, moved] = moveFocus(gfx::Has(modifiers, gfx::Modifiers::kShift));
    return {id, moved, false, true};
  }
  if (modifiers == gfx::Modifiers::kNone && !footerButtons_.empty() &&
      (key == Key::kLeft || key == Key::kRight || key == Key::kHome || key == Key::kEnd))
    return moveFooterFocus(key);
  // Auto-repeat is excluded, so holding the key down activates once. The key is reported as not
  // handled, leaving the action to the caller.
  if (!repeat && (key == Key::kEnter || key == Key::kSpace) && !focused_.IsZero()) {
    const Region* found = nullptr;
    for (const Region& r : regions_) {
      if (r.Target == focused_) {
        found = &r;
        break;
      }
    }
    bool activate = found == nullptr || (!found->Disabled && activatesOn(found->Role, key));
    return {focused_, false, activate, false};
  }
  return {focused_, false, false, false};
}

bool Router::Focus(ID id) {
  if (id.IsZero()) return false;
  for (size_t i = 0; i < regions_.size(); ++i) {
    if (regions_[i].Target == id && focusAvailableRegion(regions_[i])) {
      focused_ = id;
      focusedSlot_ = static_cast<uint32_t>(i + 1);
      return true;
    }
  }
  return false;
}

void Router::Blur() {
  focused_ = ID{};
  focusedSlot_ = 0;
}

bool Router::SetActiveScope(ID scope, ID initial) {
  const ID before = focused_;
  if (scope == activeScope_) {
    // Repeating the same scope and initial target changes nothing, so a focus moved since then is
    // not pulled back.
    if (scope.IsZero() || initial.IsZero() || initial == activeInitial_) return false;
    activeInitial_ = initial;
    Focus(initial);
    return focused_ != before;
  }
  activeInitial_ = initial;
  // Saved only when going from no scope to one. Switching directly between scopes keeps the focus
  // from before the first.
  if (activeScope_.IsZero() && !scope.IsZero()) returnFocus_ = focused_;
  activeScope_ = scope;
  if (!scope.IsZero()) {
    if (!focused_.IsZero() && !focusAvailableTarget(focused_)) Blur();
    SetRegions(regions_);  // re-find the slot inside the new scope
    // If the initial target cannot take focus, whatever focus survived the scope change stays.
    Focus(initial);
  } else {
    ID back = returnFocus_;
    returnFocus_ = ID{};
    // Clears the focus first, so it ends up empty if the saved target is zero or no longer
    // available. The scope is already zero here, so Focus searches regions of all scopes.
    Blur();
    if (!back.IsZero()) Focus(back);
  }
  return focused_ != before;
}

}  // namespace nodra::input
