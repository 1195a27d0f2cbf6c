// Repaint and frame publication: the paint passes of one frame, settling
// hover and focus after layout changes, the frame builder's pass, native
// views, and the record of what was last published, so that an unchanged
// frame costs one memoised hit comparison and no focus or accessibility work.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "nodra/app/painter_internal.h"
#include "nodra/gfx/frame_list.h"
#include "nodra/internal/framebuild/builder.h"
#include "nodra/internal/frametrace/trace.h"
#include "nodra/internal/interaction/interaction.h"

namespace nodra::app {

namespace {

using Clock = std::chrono::steady_clock;

// Trims in a row without a change of length after which the painter's
// node list empties the entries kept behind its length (about two seconds
// of frames).
constexpr int32_t kSpareTrims = 120;

// Reasons of a paint that only hover may have changed.
constexpr platform::Reason kHoverOnlyReasons = kReasonPointer | kReasonAnimation | kReasonTimer;

// Lets the slots of the published hits between their length and the length
// at the last trim (`mark`) go of their shared records, and remembers the
// length. Nothing else needs emptying: the canvas counts every slot it gets
// back through SwapHits as changed, and records each field anew.
void releaseTail(gfx::FrameList<gfx::Hit>& list, int64_t& mark) {
  const auto len = static_cast<int64_t>(list.size());
  if (len < mark) {
    const auto to = std::min(mark, static_cast<int64_t>(list.Slots()));
    for (int64_t i = len; i < to; ++i) {
      gfx::Hit& h = list[static_cast<size_t>(i)];
      if (h.CursorImage) h.CursorImage.reset();
      if (h.TextSelection) h.TextSelection.reset();
    }
  }
  mark = len;
}

// Loosens the entries a kept-tail list gave up since the last trim (keptTail);
// whether its length changed (also when it grew and shrank back).
template <class T>
bool loosenTail(gfx::FrameList<T>& list, keptTail& tail) {
  const auto len = static_cast<int64_t>(list.size());
  if (len == tail.mark && tail.peak <= len) return false;
  const auto to = std::min(std::max(tail.mark, tail.peak), static_cast<int64_t>(list.Slots()));
  for (int64_t i = len; i < to; ++i) loosenSlot(list[static_cast<size_t>(i)]);
  tail.mark = tail.peak = len;
  return true;
}

// FrameList::Shrink, whose rule leaves storage of up to 4096 slots alone:
// that common answer is given here without a call.
template <class T>
void shrinkList(gfx::FrameList<T>& list) {
  if (list.capacity() > 4096) [[unlikely]]
    list.Shrink();
}

// Empties every entry a kept-tail list keeps behind its length, storage and
// all. (A move-assigned empty string would keep the storage.)
template <class T>
void emptyTail(gfx::FrameList<T>& list) {
  for (size_t i = list.size(); i < list.Slots(); ++i) {
    T* slot = &list[i];
    std::destroy_at(slot);
    std::construct_at(slot);
  }
}

}  // namespace

// ---- Hit comparisons ----

bool sameHit(const gfx::Hit& a, const gfx::Hit& b) { return gfx::SameValues(a, b); }

bool sameRegionHit(const gfx::Hit& a, const gfx::Hit& b) {
  return a.ID == b.ID && a.Bounds == b.Bounds && a.Scope == b.Scope && a.Layer == b.Layer &&
         a.Role == b.Role && a.Focusable == b.Focusable && a.Disabled == b.Disabled &&
         a.FocusableDisabled == b.FocusableDisabled &&
         a.SecondaryWhenDisabled == b.SecondaryWhenDisabled && a.SkipTab == b.SkipTab &&
         a.DialogFooter == b.DialogFooter && a.Block == b.Block &&
         a.BlockSurface == b.BlockSurface && a.Container == b.Container && a.IsLabel == b.IsLabel &&
         a.Presentational == b.Presentational && a.Backdrop == b.Backdrop &&
         a.MovesWindow == b.MovesWindow && a.TakesEdge == b.TakesEdge &&
         a.PassSecondary == b.PassSecondary && a.PassPrimary == b.PassPrimary &&
         a.Autofocus == b.Autofocus;
}

void diffHitLists(std::span<const gfx::Hit> now, std::span<const gfx::Hit> published,
                  hitDiff& out, const gfx::HitChanges* changes) {
  out.known = true;
  out.dirty.clear();
  out.differ.clear();
  out.differAll = false;
  if (now.size() != published.size()) {
    out.same = out.sameRegions = out.patchable = false;
    out.differAll = true;
    return;
  }
  out.same = out.sameRegions = out.patchable = true;
  // The differing slots are listed while they are few; past that the list
  // is given up (and the walk may stop early).
  const size_t keep = std::max<size_t>(kMaxDirtyHits, now.size() / 4);
  auto pair = [&](size_t i) {
    const gfx::Hit& a = now[i];
    const gfx::Hit& b = published[i];
    if (sameHit(a, b)) return true;
    out.same = false;
    if (!out.differAll) {
      if (out.differ.size() < keep) {
        out.differ.push_back(static_cast<uint32_t>(i));
      } else {
        out.differAll = true;
        out.differ.clear();
      }
    }
    if (out.sameRegions && !sameRegionHit(a, b)) out.sameRegions = false;
    if (out.patchable) {
      // Only an element that stays the same kind of node can be patched.
      if (a.ID == b.ID && a.IsLabel == b.IsLabel && a.Presentational == b.Presentational &&
          a.Block == b.Block && a.MovesWindow == b.MovesWindow && a.Backdrop == b.Backdrop) {
        if (std::find(out.dirty.begin(), out.dirty.end(), a.ID) == out.dirty.end()) {
          out.dirty.push_back(a.ID);
        }
        if (out.dirty.size() > kMaxDirtyHits) out.patchable = false;
      } else {
        out.patchable = false;
      }
    }
    // Nothing left to settle.
    return out.patchable || out.sameRegions || !out.differAll;
  };
  if (changes == nullptr) {
    for (size_t i = 0; i < now.size(); ++i) {
      if (!pair(i)) return;
    }
    return;
  }
  // Only the slots that may have changed are looked at, in order: first
  // those with their bit set below `From`, then every one from there.
  const size_t n = now.size();
  const size_t from = std::min(changes->From, n);
  for (size_t w = 0; w < changes->Words.size() && w * 64 < from; ++w) {
    for (uint64_t bits = changes->Words[w]; bits != 0; bits &= bits - 1) {
      const size_t i = w * 64 + static_cast<size_t>(std::countr_zero(bits));
      if (i >= from) break;
      if (!pair(i)) return;
    }
  }
  for (size_t i = from; i < n; ++i) {
    if (!pair(i)) return;
  }
}

const hitDiff& Painter::diffHits() {
  if (!hitChanges.known) {
    // While the published copy holds what the canvas's slots held at the
    // last acknowledgement, only the slots changed since can differ.
    const gfx::HitChanges changes = canvas->HitChangesSinceAcknowledged();
    diffHitLists(canvas->Hits(), publishedHits(), hitChanges,
                 publishedTracked && !publishedOnCanvas ? &changes : nullptr);
  }
  return hitChanges;
}

// ---- Structures against the published record ----

const platform::TextState* Painter::activeFieldState() const {
  if (!activeText || !nativeText) return nullptr;
  return &nativeText->State;
}

bool Painter::focusStructuresUnchanged() {
  if (!hitsPublished || !focus->PendingFocus().IsZero()) return false;
  const gfx::Canvas& c = *canvas;
  if (focus->Focused() != publishedFocus || c.TrappedFocusScope() != publishedTrap ||
      c.InitialFocus() != publishedInitial || c.EscapeTarget() != publishedEscape ||
      c.FocusRequest() != publishedRequest) {
    return false;
  }
  auto returns = c.FocusReturns();
  return std::equal(returns.begin(), returns.end(), publishedReturns.begin(),
                    publishedReturns.end());
}

bool Painter::structuresUnchanged() {
  if (!focusStructuresUnchanged()) return false;
  const platform::TextState* field = activeFieldState();
  if (!field) return !publishedTextField;
  return publishedTextField && field->Value == publishedText &&
         field->Selection == publishedSelection && field->Composition == publishedCompose &&
         field->Composing == publishedComposing;
}

bool Painter::regionStructuresUnchanged() {
  return focusStructuresUnchanged() && diffHits().sameRegions;
}

bool Painter::hitStructuresUnchanged() { return structuresUnchanged() && diffHits().same; }

bool Painter::regionsNeedSync() {
  if (!canvas->FocusRelease().IsZero() || !canvas->FocusOnce().IsZero() || focus->Carries()) {
    return true;
  }
  if (hitStructuresUnchanged()) return false;
  return !regionStructuresUnchanged();
}

void Painter::recordHitStructures() {
  // A few changed hits are copied into the published record, and the canvas
  // is told that its slots are the record again; so is a short list whose
  // hits all changed (a search that emptied the list): the next frame then
  // finds the slots as this one left them, and repeats the painting of
  // what holds still (Canvas::RepeatPainted), where a handed-over list
  // would make it record every hit again. A longer list is the published
  // one until the canvas's next Reset, which takes it over
  // (takePublishedHits), sparing the copy while frames keep changing it
  // all (a scroll).
  if (!publishedOnCanvas) {
    const hitDiff& d = diffHits();
    const std::span<const gfx::Hit> hits = canvas->Hits();
    if (d.differAll && hits.size() > kCopiedHits) {
      publishedOnCanvas = true;
    } else {
      if (d.differAll) {
        publishedSlots.clear();
        // Exactly the hits of the first frame, not the next power of two.
        publishedSlots.ReserveFor(hits.size());
        for (const gfx::Hit& h : hits) publishedSlots.push_back(h);
      } else {
        for (uint32_t i : d.differ) publishedSlots[i] = hits[i];
      }
      canvas->AcknowledgeHits();
      publishedTracked = true;
    }
  }
  hitChanges.known = true;
  hitChanges.same = hitChanges.sameRegions = hitChanges.patchable = true;
  hitChanges.dirty.clear();
  hitChanges.differ.clear();
  hitChanges.differAll = false;
  const gfx::Canvas& c = *canvas;
  publishedFocus = focus->Focused();
  publishedTrap = c.TrappedFocusScope();
  publishedInitial = c.InitialFocus();
  publishedEscape = c.EscapeTarget();
  publishedRequest = c.FocusRequest();
  auto returns = c.FocusReturns();
  publishedReturns.assign(returns.begin(), returns.end());
  const platform::TextState* field = activeFieldState();
  publishedTextField = field != nullptr;
  if (field) {
    publishedText = field->Value;
    publishedSelection = field->Selection;
    publishedCompose = field->Composition;
    publishedComposing = field->Composing;
  }
  hitsPublished = true;
}

void Painter::takePublishedHits() {
  if (!publishedOnCanvas) return;
  publishedOnCanvas = false;
  publishedTracked = false;
  if (canvas->SwapHits(publishedSlots, tails.publishedHits)) return;
  // A canvas that keeps its previous frame keeps these hits too: copy them.
  publishedSlots.clear();
  for (const gfx::Hit& h : canvas->Hits()) publishedSlots.push_back(h);
  canvas->AcknowledgeHits();
  publishedTracked = true;
}

// ---- One frame ----

support::Result<platform::Frame> Painter::repaint(platform::Reason r) {
  if (trace) trace->Note(static_cast<frametrace::Reason>(r));
  if (auto advance = thePainterHooks().advanceTouch) {
    if (auto made = advance(*this, r)) return std::move(*made);
  }
  if (noteFrameStart) noteFrameStart();
  reasons = r;
  paintCanvas();
  settleInteraction();
  reasons = 0;

  const Clock::time_point start = trace ? Clock::now() : Clock::time_point{};
  auto frame = publish();
  if (!frame) return support::Err(frame.error());
  if (trace) traceFrame(Clock::now() - start, *frame);

  if (keys->TakeDue() && releaseKeys() && scheduleFrame) scheduleFrame(0, kReasonKey);
  scheduleIfAnimating();
  return frame;
}

support::Result<platform::Frame> Painter::repaintAfterInput(platform::Reason r) {
  if (coalesceInput && scheduleFrame) {
    scheduleFrame(0, r);
    if (r == kReasonPointer) {
      if (auto st = syncCursor(); !st) return support::Err(st.error());
    }
    return platform::Frame{};
  }
  return repaint(r);
}

void Painter::scheduleIfAnimating() {
  if (!scheduleFrame) return;
  auto [delay, wanted] = canvas->NextFrame();
  if (!wanted) return;
  if (delay <= 0) {
    scheduleFrame(0, kReasonAnimation);
  } else {
    scheduleFrame(delay, kReasonTimer);
  }
}

void Painter::paintCanvas() {
  hitChanges.known = false;
  focusSettled = focusSettlement::kUndecided;
  if (!paint) return;
  const Clock::time_point start = trace ? Clock::now() : Clock::time_point{};
  gfx::Canvas& c = *canvas;
  ++passes_;
  takePublishedHits();
  c.Reset();
  if (scale > 0) c.SetPixelScale(scale);
  auto [focused, visible] = focus->PaintTarget();
  c.SetInteraction(pointer->Hovered(), pointer->Pressed(), focused, visible);
  c.SetHoverOnly(reasons != 0 && (reasons & ~kHoverOnlyReasons) == 0);
  c.SetHoverFromLayout(hoverFromLayout);
  c.SetHoveredRole(pointer->HoveredRole());
  c.SetHoveredDisabled(pointer->Disabled());
  c.SetPointerOnSurface(onSurface);
  const bool bar = customTitlebar && !fullscreen;
  c.SetTitlebarInsets(0, bar ? kTitlebarTrailingInset : 0);
  c.SetTitlebarHeight(bar ? titlebarStrip : 0);
  c.SetScroll(scrollX, scrollY);
  c.BeginFrame();
  paint(c, size);
  if (controls && !fullscreen) controls->paint(c, size.Width, size.Height);
  c.EndFrame();
  if (trace) trace->Painted(Clock::now() - start);
}

void Painter::settleInteraction() {
  if (!paint) return;
  const bool resized = std::exchange(pointerNeedsHit, false);
  bool synced = false;
  for (int step = 0; step < 3; ++step) {
    // What the pass painted: the focus it was given, or the one a painter
    // granted during it (Canvas::GrantFocus).
    const gfx::InteractionKey painted = canvas->Interaction();
    if (synced || regionsNeedSync()) {
      focus->Sync(*canvas);
      focusSettled = focusSettlement::kSynced;
      synced = true;
    } else {
      focusSettled = focusSettlement::kReused;
    }
    bool hover = false;
    if (pointerPresent && (synced || resized)) {
      const bool inside = !pointerOutside && pointerAt.X >= 0 && pointerAt.X < size.Width &&
                          pointerAt.Y >= 0 && pointerAt.Y < size.Height;
      hover = updateHover(inside, false);
      if (hover) hoverFromLayout = true;
      trackEdge(inside);
    }
    if (step == 2) break;
    const auto [target, visible] = focus->PaintTarget();
    if (!hover && target == painted.Focused && visible == painted.FocusVisible) break;
    // Painted again with what was settled on: no painter moves the focus
    // ahead of it now.
    canvas->SetFocusGrants(false);
    paintCanvas();
  }
  canvas->SetFocusGrants(true);
}

support::Result<platform::Frame> Painter::publish() {
  auto built = frame->Build();
  if (!built)
    return support::Err(support::Wrap(built.error(), "app: render state is inconsistent"));
  platform::Frame out = std::move(*built);

  if (auto [list, changed] = syncNativeViews(); changed) {
    out.NativeViews.emplace(list.begin(), list.end());
  }

  const bool hitsSame = hitStructuresUnchanged();
  if (focusSettled == focusSettlement::kUndecided) {
    focusSettled = focusSettlement::kReused;
    if (regionsNeedSync()) {
      focus->Sync(*canvas);
      focusSettled = focusSettlement::kSynced;
    }
  }
  if (focusSettled == focusSettlement::kReused) ++reusedHits;

  if (auto st = syncCursor(); !st) return support::Err(st.error());

  if (auto [changed, input] = textInputUpdate(); changed) {
    out.TextInput.Changed = true;
    out.TextInput.Input = std::move(input);
  }

  const bool structuresSame = structuresUnchanged();
  if (hitsSame && structuresSame) {
    // The canvas's slots hold what the published copy holds: from here on
    // only the slots the canvas marks as changed need comparing, where
    // otherwise every later frame would compare them all again.
    if (!publishedOnCanvas && !publishedTracked) {
      canvas->AcknowledgeHits();
      publishedTracked = true;
    }
    trim();
    return out;
  }
  bool listChanged = false;
  if (auto rebuild = thePainterHooks().rebuildAccessibility; rebuild && paint) {
    // A node reads the active field's state (its value, selection and
    // composition) only when it carries the focused ID: with the focus
    // structures as published, a keystroke in the field patches the nodes
    // of that ID besides the dirty ones, where it rebuilt every node.
    bool patch = structuresSame && diffHits().patchable;
    if (!structuresSame && diffHits().patchable && focusStructuresUnchanged()) {
      const gfx::ID focused = focus->Focused();
      std::vector<gfx::ID>& dirty = hitChanges.dirty;
      if (!focused.IsZero() && dirty.size() < kMaxDirtyHits) {
        if (std::find(dirty.begin(), dirty.end(), focused) == dirty.end()) dirty.push_back(focused);
        patch = true;
      }
    }
    listChanged = rebuild(*this, patch);
  }
  recordHitStructures();
  if (listChanged) out.Accessibility = std::span<const platform::AccessibilityNode>(accessibility.span());
  trim();
  return out;
}

std::pair<bool, std::shared_ptr<const platform::TextInput>> Painter::textInputUpdate() {
  if (auto sync = thePainterHooks().syncTextInput) return sync(*this);
  return {false, nullptr};
}

std::pair<std::span<const platform::NativeView>, bool> Painter::syncNativeViews() {
  covers.clear();
  size_t n = 0;
  auto hits = canvas->Hits();
  for (const gfx::NativeView& place : canvas->NativeViews()) {
    gfx::Rect bounds = place.Bounds;
    if (place.HasClip) {
      bounds = gfx::intersectCanvasRect(bounds, place.ClipOf);
      if (bounds.Width <= 0 || bounds.Height <= 0) continue;
    }
    covers.clear();
    for (const gfx::Hit& h : hits) {
      if (h.Layer <= place.Layer) continue;
      gfx::Rect overlap = gfx::intersectCanvasRect(h.Bounds, bounds);
      if (overlap.Width > 0 && overlap.Height > 0) covers.push_back(overlap);
    }
    if (n == views.size()) views.emplace_back();
    platform::NativeView& v = views[n++];
    v.ID = place.ID;
    v.Bounds = bounds;
    v.Layer = frame->PlatformLayer(place.Layer);
    v.Covers.assign(covers.begin(), covers.end());
  }
  views.resize(n);
  if (views == lastViews) return {views, false};
  lastViews = views;
  return {views, true};
}

void Painter::trim() {
  frame->Trim();
  canvas->Trim();
  focus->Trim();
  // The published hits are a frame list whose slots past the length still
  // hold earlier hits; the node list keeps its own loosened (keptTail).
  releaseTail(publishedSlots, tails.publishedHits);
  if (loosenTail(accessibility, tails.accessibility)) spareIdle = 0;
  publishedSlots.Shrink();
  gfx::ShrinkVector(hitChanges.dirty);
  gfx::ShrinkVector(publishedReturns);
  shrinkList(accessibility);
  // The kept entries are emptied once the lists have stopped changing
  // length.
  if (++spareIdle > kSpareTrims) {
    emptyTail(accessibility);
    spareIdle = 0;
  }
  if (labelNamePeak > 4096 && 4 * static_cast<int64_t>(labelNames.size()) < labelNamePeak) {
    labelNames = {};
    labelNamePeak = 0;
  }
}

void Painter::traceFrame(std::chrono::nanoseconds publishTime, const platform::Frame& f) {
  frametrace::Frame line;
  line.PublishTime = publishTime;
  line.InstanceCount = static_cast<int>(frame->Rectangles().size());
  line.ChangedCount = f.Update.Count;
  line.Rebuilt = f.Update.Rebuild;
  line.Shrunk = f.Update.Shrink;
  line.LabelCount = f.TextLabels ? static_cast<int>(f.TextLabels->size()) : -1;
  line.AccessibilityChanged = f.Accessibility.has_value();
  line.TextInputChanged = f.TextInput.Changed;
  line.NativeViewsChanged = f.NativeViews.has_value();
  trace->Frame(line);
}

}  // namespace nodra::app
