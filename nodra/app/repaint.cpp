// Repaint and frame publication: the paint passes of one frame, settling
// hover and focus after layout changes, the frame builder's pass, native
// views, and the record of what was last published, so that an unchanged
// frame costs one memoised hit comparison and no focus or accessibility work.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "nodra/app/painter_internal.h"
#include "nodra/gfx/frame_list.h"
#include "nodra/internal/framebuild/builder.h"
#include "nodra/internal/frametrace/trace.h"
#include "nodra/internal/interaction/interaction.h"

namespace nodra::app {

namespace {

using Clock = std::chrono::steady_clock;

// Reasons of a paint that only hover may have changed.
constexpr platform::Reason kHoverOnlyReasons = kReasonPointer | kReasonAnimation | kReasonTimer;

bool sameTextSelection(const std::shared_ptr<const gfx::TextSelection>& a,
                       const std::shared_ptr<const gfx::TextSelection>& b) {
  return a == b;
}

uint64_t load8(const char* at) {
  uint64_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

uint32_t load4(const char* at) {
  uint32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// Byte equality of two texts. Hit texts are mostly short: those up to 16
// bytes are compared inline with two overlapping loads instead of a call.
inline bool sameText(const std::string& a, const std::string& b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n > 16) return std::memcmp(p, q, n) == 0;
  if (n >= 8) return load8(p) == load8(q) && load8(p + n - 8) == load8(q + n - 8);
  if (n >= 4) return load4(p) == load4(q) && load4(p + n - 4) == load4(q + n - 4);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

// Whether the n bytes at a and b are equal; n a multiple of 4. Unrolled
// and without branches: the words' differences are or-ed together.
template <size_t n>
bool sameBytes(const void* a, const void* b) {
  static_assert(n % 4 == 0);
  const char* p = static_cast<const char*>(a);
  const char* q = static_cast<const char*>(b);
  const uint64_t words = [&]<size_t... i>(std::index_sequence<i...>) {
    return (uint64_t{0} | ... | (load8(p + 8 * i) ^ load8(q + 8 * i)));
  }
  (std::make_index_sequence<n / 8>());
  if constexpr (n % 8 != 0) {
    return (words | (load4(p + n - 4) ^ load4(q + n - 4))) == 0;
  } else {
    return words == 0;
  }
}

// The two runs of a hit's fields whose equality is that of their bytes
// (IDs, integers, enumerations and flags), each without padding, so that
// sameHit compares them as blocks: from Scope to CursorImageAt, and from
// Checked to Text.
template <typename... T>
constexpr size_t sizes() {
  return (sizeof(T) + ...);
}
using H = gfx::Hit;
constexpr size_t kFocusRun =
    offsetof(H, CursorImageAt) + sizeof(H::CursorImageAt) - offsetof(H, Scope);
static_assert(
    kFocusRun ==
    sizes<decltype(H::Scope), decltype(H::Focusable), decltype(H::Disabled),
          decltype(H::FocusableDisabled), decltype(H::SecondaryWhenDisabled), decltype(H::Role),
          decltype(H::SkipTab), decltype(H::Block), decltype(H::BlockSurface), decltype(H::IsLabel),
          decltype(H::Backdrop), decltype(H::MovesWindow), decltype(H::TakesEdge),
          decltype(H::PassSecondary), decltype(H::PassPrimary), decltype(H::Layer),
          decltype(H::DialogFooter), decltype(H::Autofocus), decltype(H::Container),
          decltype(H::Presentational), decltype(H::Cursor), decltype(H::CursorImageAt)>());
constexpr size_t kStateRun = offsetof(H, Text) + sizeof(H::Text) - offsetof(H, Checked);
static_assert(
    kStateRun ==
    sizes<decltype(H::Checked), decltype(H::Mixed), decltype(H::Selected),
          decltype(H::MultiSelectable), decltype(H::Sort), decltype(H::Expanded),
          decltype(H::Expandable), decltype(H::Multiline), decltype(H::ReadOnly),
          decltype(H::Invalid), decltype(H::Secure), decltype(H::Level), decltype(H::Live),
          decltype(H::HideNativeOverlays), decltype(H::NavigationKeys), decltype(H::TypeAhead),
          decltype(H::PosInSet), decltype(H::SetSize), decltype(H::Text)>());
// Every field of a hit is compared (a field added to the record fails
// here until sameHit compares it): the runs, ID, Bounds, the four texts,
// the two shared records and Range fill the record up to its tail padding.
static_assert(
    kFocusRun + kStateRun +
        sizes<decltype(H::ID), decltype(H::Bounds), decltype(H::Label), decltype(H::Value),
              decltype(H::Hint), decltype(H::Description), decltype(H::CursorImage),
              decltype(H::TextSelection), decltype(H::Range)>() ==
    offsetof(H, Text) + sizeof(H::Text));
static_assert(std::is_trivially_copyable_v<gfx::ID>);
// ID, Bounds and the first run lie back to back from the record's start.
constexpr size_t kHead = offsetof(H, Scope) + kFocusRun;
static_assert(offsetof(H, ID) == 0 && offsetof(H, Bounds) == sizeof(H::ID) &&
              offsetof(H, Scope) == sizeof(H::ID) + sizeof(H::Bounds));
static_assert(offsetof(gfx::ValueRange, Now) == 0 && offsetof(gfx::ValueRange, Min) == 8 &&
              offsetof(gfx::ValueRange, Max) == 16 && offsetof(gfx::ValueRange, Step) == 24);

bool hasNaN(const gfx::Rect& r) {
  return std::isnan(r.X) | std::isnan(r.Y) | std::isnan(r.Width) | std::isnan(r.Height);
}

bool hasNaN(const gfx::ValueRange& r) {
  return std::isnan(r.Now) | std::isnan(r.Min) | std::isnan(r.Max) | std::isnan(r.Step);
}

// Empties the slots of a frame list between its length and the length at
// the last trim (`mark`), and remembers the length.
void releaseTail(gfx::FrameList<gfx::Hit>& list, int64_t& mark) {
  const auto len = static_cast<int64_t>(list.size());
  if (len < mark) list.Release(static_cast<size_t>(len), static_cast<size_t>(mark));
  mark = len;
}

}  // namespace

// ---- Hit comparisons ----

bool sameHit(const gfx::Hit& a, const gfx::Hit& b) {
  // Nearly every comparison finds equal hits, so a test that suffices comes
  // first: the record's first bytes (ID, bounds and the first run) equal
  // with no NaN in the bounds, and the range's numbers equal byte for byte
  // with no NaN among them. Only when it fails (a difference, or a zero of
  // the other sign) are the numbers compared as numbers.
  const bool numbersSame =
      (sameBytes<kHead>(&a, &b) && !hasNaN(a.Bounds) &&
       sameBytes<sizeof(double) * 4>(&a.Range, &b.Range) && !hasNaN(a.Range)) ||
      (a.ID == b.ID && a.Bounds == b.Bounds && sameBytes<kFocusRun>(&a.Scope, &b.Scope) &&
       a.Range.Now == b.Range.Now && a.Range.Min == b.Range.Min && a.Range.Max == b.Range.Max &&
       a.Range.Step == b.Range.Step);
  return numbersSame && a.Range.Set == b.Range.Set && sameText(a.Label, b.Label) &&
         sameText(a.Value, b.Value) && sameText(a.Hint, b.Hint) &&
         sameText(a.Description, b.Description) && a.CursorImage == b.CursorImage &&
         sameTextSelection(a.TextSelection, b.TextSelection) &&
         sameBytes<kStateRun>(&a.Checked, &b.Checked);
}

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
                  hitDiff& out) {
  out.known = true;
  out.dirty.clear();
  if (now.size() != published.size()) {
    out.same = out.sameRegions = out.patchable = false;
    return;
  }
  out.same = out.sameRegions = out.patchable = true;
  for (size_t i = 0; i < now.size(); ++i) {
    const gfx::Hit& a = now[i];
    const gfx::Hit& b = published[i];
    if (sameHit(a, b)) continue;
    out.same = false;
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
    if (!out.patchable && !out.sameRegions) return;  // nothing left to settle
  }
}

const hitDiff& Painter::diffHits() {
  if (!hitChanges.known) diffHitLists(canvas->Hits(), publishedHits(), hitChanges);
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
  // The canvas's hits are the published ones until its next Reset, which
  // takes them over (takePublishedHits).
  publishedOnCanvas = true;
  hitChanges.known = true;
  hitChanges.same = hitChanges.sameRegions = hitChanges.patchable = true;
  hitChanges.dirty.clear();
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
  if (canvas->SwapHits(publishedSlots, tails.publishedHits)) return;
  // A canvas that keeps its previous frame keeps these hits too: copy them.
  publishedSlots.clear();
  for (const gfx::Hit& h : canvas->Hits()) publishedSlots.push_back(h);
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
    const gfx::ID focused = focus->Focused();
    const bool ring = focus->KeyboardFocus();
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
    if (!hover && focus->Focused() == focused && focus->KeyboardFocus() == ring) break;
    paintCanvas();
  }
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
    trim();
    return out;
  }
  bool listChanged = false;
  if (auto rebuild = thePainterHooks().rebuildAccessibility; rebuild && paint) {
    listChanged = rebuild(*this, structuresSame && diffHits().patchable);
  }
  recordHitStructures();
  if (listChanged) out.Accessibility = std::span<const platform::AccessibilityNode>(accessibility);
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
  // hitScratch and accessibility are vectors: nothing past a length holds a
  // reference, so their tails only remember the lengths. The published hits
  // are a frame list whose slots past the length still hold earlier hits.
  tails.hitScratch = static_cast<int64_t>(hitScratch.size());
  releaseTail(publishedSlots, tails.publishedHits);
  tails.accessibility = static_cast<int64_t>(accessibility.size());
  gfx::ShrinkVector(hitScratch);
  publishedSlots.Shrink();
  gfx::ShrinkVector(hitChanges.dirty);
  gfx::ShrinkVector(publishedReturns);
  gfx::ShrinkVector(accessibility);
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
