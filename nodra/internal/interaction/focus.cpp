#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "nodra/gfx/frame_list.h"
#include "nodra/internal/interaction/interaction.h"

namespace nodra::interaction {
namespace {

// A hit opens with the fields of its focus region, laid out as
// input::Region lays them out, so that a region is a copy of the hit's
// first bytes: Sync makes one region per hit of every frame.
#define NODRA_SAME_PLACE(hit, region)                                         \
  static_assert(offsetof(gfx::Hit, hit) == offsetof(input::Region, region) && \
                sizeof(gfx::Hit::hit) == sizeof(input::Region::region))
NODRA_SAME_PLACE(ID, Target);
NODRA_SAME_PLACE(Bounds, Bounds);
NODRA_SAME_PLACE(Scope, Scope);
NODRA_SAME_PLACE(Focusable, Focusable);
NODRA_SAME_PLACE(Disabled, Disabled);
NODRA_SAME_PLACE(FocusableDisabled, FocusableDisabled);
NODRA_SAME_PLACE(SecondaryWhenDisabled, SecondaryWhenDisabled);
NODRA_SAME_PLACE(Role, Role);
NODRA_SAME_PLACE(SkipTab, SkipTab);
NODRA_SAME_PLACE(Block, Blocks);
NODRA_SAME_PLACE(BlockSurface, BlockSurface);
NODRA_SAME_PLACE(IsLabel, Label);
NODRA_SAME_PLACE(Backdrop, Backdrop);
NODRA_SAME_PLACE(MovesWindow, MovesWindow);
NODRA_SAME_PLACE(TakesEdge, TakesEdge);
NODRA_SAME_PLACE(PassSecondary, PassSecondary);
NODRA_SAME_PLACE(PassPrimary, PassPrimary);
NODRA_SAME_PLACE(Layer, Layer);
#undef NODRA_SAME_PLACE
static_assert(offsetof(gfx::Rect, X) == offsetof(input::Rect, X) &&
              offsetof(gfx::Rect, Y) == offsetof(input::Rect, Y) &&
              offsetof(gfx::Rect, Width) == offsetof(input::Rect, Width) &&
              offsetof(gfx::Rect, Height) == offsetof(input::Rect, Height) &&
              sizeof(gfx::Rect) == sizeof(input::Rect));
static_assert(std::is_same_v<decltype(gfx::Hit::Role), decltype(input::Region::Role)>);
static_assert(std::is_trivially_copyable_v<input::Region> &&
              sizeof(input::Region) == offsetof(gfx::Hit, Layer) + sizeof(gfx::Hit::Layer));

input::Region regionOf(const gfx::Hit& h) {
  input::Region r;
  std::memcpy(static_cast<void*>(&r), &h, sizeof r);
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
