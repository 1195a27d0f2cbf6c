#include <algorithm>
#include <vector>

#include "nodra/gfx/frame_list.h"
#include "nodra/internal/interaction/interaction.h"

namespace nodra::interaction {
namespace {

input::Region regionOf(const gfx::Hit& h) {
  input::Region r;
  r.Target = h.ID;
  r.Bounds = {h.Bounds.X, h.Bounds.Y, h.Bounds.Width, h.Bounds.Height};
  r.Scope = h.Scope;
  r.Focusable = h.Focusable;
  r.Disabled = h.Disabled;
  r.FocusableDisabled = h.FocusableDisabled;
  r.SecondaryWhenDisabled = h.SecondaryWhenDisabled;
  r.Role = h.Role;
  r.SkipTab = h.SkipTab;
  r.Blocks = h.Block;
  r.BlockSurface = h.BlockSurface;
  r.Label = h.IsLabel;
  r.Backdrop = h.Backdrop;
  r.MovesWindow = h.MovesWindow;
  r.TakesEdge = h.TakesEdge;
  r.PassSecondary = h.PassSecondary;
  r.PassPrimary = h.PassPrimary;
  r.Layer = h.Layer;
  return r;
}

}  // namespace

void Focus::Sync(gfx::Canvas& canvas) {
  const ID previous = router_.Focused();
  router_.ClearFooterButtons();

  // One walk over the hits makes the regions and footer buttons and, for
  // autofocus below, collects the painted IDs and the autofocus candidates:
  // a page's hits are large records, and each walk costs a pass over them.
  // The lists are sized for every hit first and cut to what was written
  // after: a page that paints the same number of hits resizes nothing, and
  // the walk writes through plain pointers.
  const ID trapped = canvas.TrappedFocusScope();
  const std::span<const gfx::Hit> hits = canvas.Hits();
  std::vector<input::Region>& regions = router_.RegionStorage();
  regions.resize(hits.size());
  scratch_.resize(hits.size());
  autofocus_.clear();
  input::Region* region = regions.data();
  ID* painted = scratch_.data();
  uint16_t layer = 0;
  bool outOfOrder = false;
  for (size_t i = 0; i < hits.size(); ++i) {
    const gfx::Hit& h = hits[i];
    if (!h.ID.IsZero()) {
      *painted++ = h.ID;
      if (h.Autofocus) autofocus_.push_back(static_cast<uint32_t>(i));
    }
    if (h.Container) continue;
    if (!h.DialogFooter.IsZero() && !h.Disabled && !h.SkipTab && h.Focusable &&
        (trapped.IsZero() || h.Scope == trapped))
      router_.AddFooterButton(h.DialogFooter, h.ID);
    if (h.Layer < layer) outOfOrder = true;
    layer = h.Layer;
    *region++ = regionOf(h);
  }
  regions.resize(static_cast<size_t>(region - regions.data()));
  scratch_.resize(static_cast<size_t>(painted - scratch_.data()));
  if (outOfOrder) {
    std::stable_sort(regions.begin(), regions.end(),
                     [](const auto& a, const auto& b) { return compareRegionLayers(a, b) < 0; });
  }
  router_.SetRegions(regions);

  syncReturns(canvas, previous);

  const ID initial = canvas.InitialFocus();
  const bool scopeChanged = trapped != router_.ActiveScope();
  const bool scopeMovedFocus = router_.SetActiveScope(trapped, initial);

  applyAutofocus(canvas);

  // Focus requests: the one-shot one, else one carried from an event pass
  // unless a new persistent request stands; the persistent one, else one
  // carried from an event pass.
  ID once = canvas.TakeFocusOnce();
  ID persistent = canvas.FocusRequest();
  bool fromEvent = false;
  if (persistent.IsZero() && !carried_.IsZero()) {
    persistent = carried_;
    fromEvent = true;
  }
  if (once.IsZero() && (persistent.IsZero() || persistent == focusClaim_)) once = carriedOnce_;
  carriedOnce_ = ID{};
  carried_ = ID{};

  if (persistent.IsZero()) {
    focusClaim_ = ID{};
  } else if (fromEvent || persistent != focusClaim_) {
    // An unavailable request stays unclaimed and is tried again next time.
    if (router_.Focused() == persistent || router_.Focus(persistent)) focusClaim_ = persistent;
  }
  if (!once.IsZero() && once != router_.Focused()) router_.Focus(once);

  if (!pendingFocus_.IsZero()) {
    if (pendingFocus_ != router_.Focused()) router_.Focus(pendingFocus_);
    if (router_.Focused() == pendingFocus_) keyboardFocus_ = pendingVisible_;
    pendingFocus_ = ID{};
    pendingVisible_ = false;
  }

  if (canvas.FocusRelease() == router_.Focused()) router_.Blur();

  escape_ = canvas.EscapeTarget();
  focused_ = router_.Focused();

  if (scopeChanged || scopeMovedFocus) {
    initialRing_ = !router_.ActiveScope().IsZero() && canvas.InitialFocusVisible() &&
                   !initial.IsZero() && initial == focused_;
  } else if (focused_ != previous) {
    initialRing_ = false;
  }

  noteInside();
}

void Focus::syncReturns(const gfx::Canvas& canvas, ID previous) {
  auto listed = canvas.FocusReturns();
  auto isListed = [&](ID scope) {
    return std::find(listed.begin(), listed.end(), scope) != listed.end();
  };
  size_t kept = 0;
  for (size_t i = 0; i < returns_.size(); ++i) {
    focusReturn r = returns_[i];
    if (isListed(r.scope)) {
      returns_[kept++] = r;
      continue;
    }
    const ID now = router_.Focused();
    if ((r.inside || now.IsZero()) && r.to != now) router_.Focus(r.to);
  }
  returns_.resize(kept);
  for (ID scope : listed) {
    bool known = std::any_of(returns_.begin(), returns_.end(),
                             [&](const focusReturn& r) { return r.scope == scope; });
    if (!known) returns_.push_back({scope, previous, false});
  }
}

void Focus::applyAutofocus(const gfx::Canvas& canvas) {
  // scratch_ holds every non-zero hit ID of this frame and autofocus_ the
  // indexes of the hits marked autofocus, both collected by Sync's walk.
  const std::span<const gfx::Hit> hits = canvas.Hits();
  for (uint32_t i : autofocus_) {
    const ID id = hits[i].ID;
    if (id == router_.Focused()) continue;
    if (std::find(painted_.begin(), painted_.end(), id) != painted_.end()) continue;
    if (router_.Focus(id)) break;
  }
  painted_.swap(scratch_);
}

void Focus::noteInside() {
  if (returns_.empty()) return;
  ID scope;
  bool found = false;
  if (!router_.Focused().IsZero()) {
    for (const input::Region& r : router_.Regions()) {
      if (r.Target == router_.Focused()) {
        scope = r.Scope;
        found = true;
        break;
      }
    }
  }
  for (focusReturn& r : returns_) r.inside = found && r.scope == scope;
}

bool Focus::Apply(const gfx::EventResult& result) {
  const ID before = router_.Focused();
  const bool ringBefore = KeyboardFocus();
  if (result.Blur) {
    pendingFocus_ = ID{};
    pendingVisible_ = false;
    router_.Blur();
  } else if (!result.Focus.IsZero() && result.Focus != router_.Focused()) {
    if (router_.Focus(result.Focus)) {
      pendingFocus_ = ID{};
      pendingVisible_ = false;
    } else {
      pendingFocus_ = result.Focus;
      pendingVisible_ = result.FocusVisible;
    }
  }
  focused_ = router_.Focused();
  if (focused_ != before || !result.Focus.IsZero() || result.Blur) {
    keyboardFocus_ = result.FocusVisible && !focused_.IsZero();
    initialRing_ = false;
  }
  return focused_ != before || KeyboardFocus() != ringBefore || !pendingFocus_.IsZero();
}

void Focus::PointerDown(ID target, float x, float y) {
  router_.PointerDown(x, y);
  if (target.IsZero() && router_.ActiveScope().IsZero() && !router_.Focused().IsZero())
    router_.Blur();
  focused_ = router_.Focused();
  keyboardFocus_ = false;
  initialRing_ = false;
}

void Focus::Trim() {
  gfx::ShrinkVector(router_.RegionStorage());
  router_.SetRegions(router_.Regions());
  gfx::ShrinkVector(painted_);
  gfx::ShrinkVector(scratch_);
  gfx::ShrinkVector(autofocus_);
}

void Focus::Carry(gfx::Canvas& canvas) {
  ID once = canvas.TakeFocusOnce();
  if (!once.IsZero()) carriedOnce_ = once;
  ID persistent = canvas.FocusRequest();
  if (!persistent.IsZero()) carried_ = persistent;
}

void Focus::SetKeyboardFocus() {
  keyboardFocus_ = !focused_.IsZero();
  initialRing_ = false;
}

std::pair<ID, bool> Focus::PaintTarget() const {
  if (!pendingFocus_.IsZero()) return {pendingFocus_, pendingVisible_};
  return {focused_, KeyboardFocus()};
}

}  // namespace nodra::interaction
