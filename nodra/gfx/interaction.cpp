// The canvas's interaction and focus state: frame inputs from the window
// runtime, queries for painters, event and pointer passes, declared focus
// structure, tab-stop groups and hover hints.
#include "nodra/gfx/interaction.h"

#include <algorithm>
#include <utility>

#include "nodra/gfx/canvas.h"

namespace nodra::gfx {

namespace {

// Left and top edges inside, right and bottom edges outside.
bool Contains(const Rect& r, Point p) {
  // Rectangles side by side do not both claim their shared edge: with width 10 at X 0 and at X 10,
  // a point at 10 belongs to the second.
  return p.X >= r.X && p.X < r.X + r.Width && p.Y >= r.Y && p.Y < r.Y + r.Height;
}

// Roles that take the arrow keys themselves stay Tab stops of their own.
bool UsesArrowKeys(Role role) {
  return role == Role::kCombobox || role == Role::kTextField || role == Role::kSlider ||
         role == Role::kTerminal;
}

// HoverHintAt returns a reference to this when no hint applies, so it has to outlive the call.
const HoverHint kNoHoverHint{};

}  // namespace

TextMenuLabels TextMenuLabels::WithDefaults() const {
  TextMenuLabels l = *this;
  if (l.Cut.empty()) l.Cut = "Cut";
  if (l.Copy.empty()) l.Copy = "Copy";
  if (l.Paste.empty()) l.Paste = "Paste";
  if (l.SelectAll.empty()) l.SelectAll = "Select All";
  return l;
}

// Side and hitAt take no part, so a hint whose place in the hit list has moved still compares
// equal.
bool HoverHint::SameText(const HoverHint& other) const {
  return Owner == other.Owner && Bounds == other.Bounds && Text == other.Text &&
         layer == other.layer && scope == other.scope && target == other.target;
}

// --- frame inputs ---

void Canvas::SetInteraction(ID hovered, ID pressed, ID focused, bool focusVisible) {
  hovered_ = hovered;
  pressed_ = pressed;
  focused_ = focused;
  focusVisible_ = focusVisible;
  // The hover details fall back to defaults here, so SetHoverFromLayout, SetHoveredRole,
  // SetHoveredDisabled and SetPointerOnSurface have to be called after SetInteraction or their
  // values are lost.
  hoverFromLayout_ = false;
  hoveredRole_ = Role::kRegion;
  hoveredDisabled_ = ID{};
  onSurface_ = false;
}

void Canvas::SetHoverOnly(bool hoverOnly) { hoverOnly_ = hoverOnly; }
void Canvas::SetHoverFromLayout(bool fromLayout) { hoverFromLayout_ = fromLayout; }
void Canvas::SetHoveredRole(gfx::Role role) { hoveredRole_ = role; }
void Canvas::SetHoveredDisabled(ID id) { hoveredDisabled_ = id; }
void Canvas::SetPointerOnSurface(bool onSurface) { onSurface_ = onSurface; }
void Canvas::SetTouched() { touched_ = true; }
void Canvas::SetNativeTextMenu(bool native) { nativeTextMenu_ = native; }
bool Canvas::NativeTextMenu() const { return nativeTextMenu_; }

// Reset's share: requests and declarations of the last pass go, the hover of
// the last pass is remembered, the listen flags start over. The frame inputs
// stay for the runtime to set; `touched` and `nativeTextMenu` are never
// cleared.
void Canvas::resetInteraction() {
  focusReturns_.clear();
  trappedScope_ = ID{};
  escapeTarget_ = ID{};
  initialFocus_ = ID{};
  initialFocusVisible_ = false;
  focusRequest_ = ID{};
  focusOnce_ = ID{};
  focusRelease_ = ID{};
  // -1 is below every stack size, so takeAtDepth accepts the first declaration of the next pass at
  // whatever depth it comes.
  trapDepth_ = escapeDepth_ = initialDepth_ = -1;
  // These copies have to be taken before SetInteraction brings the next values, or HoverCrossed
  // would compare the new hover with itself.
  prevHovered_ = hovered_;
  prevInteraction_ = {pressed_, focused_, focusVisible_};
  prevHoverFromLayout_ = hoverFromLayout_;
  listensForClicks_ = false;
  listensForPointer_ = false;
}

// --- queries for painters ---

ID Canvas::Hovered() {
  taint();
  noteVolatile();
  return hovered_;
}

gfx::Role Canvas::HoveredRole() {
  taint();
  noteVolatile();
  return hoveredRole_;
}

ID Canvas::HoveredDisabled() {
  taint();
  noteVolatile();
  return hoveredDisabled_;
}

bool Canvas::PointerOnSurface() {
  taint();
  noteVolatile();
  return onSurface_;
}

bool Canvas::HoverCrossed() {
  taint();
  noteVolatile();
  if (hoverFromLayout_) return false;
  // A hover from layout does not count as a crossing, so the next frame without that flag reports
  // it even when the ID is unchanged, provided something is hovered.
  return prevHovered_ != hovered_ || (prevHoverFromLayout_ && !hovered_.IsZero());
}

ID Canvas::Pressed() const {
  taint();
  return pressed_;
}
ID Canvas::Focused() const {
  taint();
  return focused_;
}
ID Canvas::FocusVisible() const {
  taint();
  return focusVisible_ ? focused_ : ID{};
}

gfx::State Canvas::StateOf(ID id) {
  // A zero id would equal a zero hovered_, pressed_ or focused_ and look active when nothing is;
  // it gets the empty state and is not recorded in stateReads_.
  if (id.IsZero()) return {};
  noteVolatile();
  stateReads_.push_back(id);
  gfx::State s;
  s.Hovered = hovered_ == id;
  s.Pressed = pressed_ == id;
  s.Focused = focused_ == id;
  s.FocusVisible = focusVisible_ && focused_ == id;
  return s;
}

InteractionKey Canvas::Interaction() const {
  taint();
  return {pressed_, focused_, focusVisible_};
}

// --- event pass ---

void Canvas::BeginEventPass(ID clicked, const gfx::ClickInfo& info) {
  clicked_ = clicked;
  clickInfo_ = info;
  eventPass_ = true;
}

void Canvas::EndEventPass() {
  clicked_ = ID{};
  clickInfo_ = {};
  eventPass_ = false;
}

// Asking sets the listen flag even outside an event pass, so an ordinary paint already shows
// through ListensForClicks that clicks matter here.
bool Canvas::Clicked(ID id) {
  taint();
  listensForClicks_ = true;
  return eventPass_ && !id.IsZero() && clicked_ == id;
}

// The number is the clicked element's index in the scope: a click on Scope{7}.At(5) gives {5,
// true} for scope 7 and {0, false} for scope 8. Index 0 is valid, so callers must check the flag.
std::pair<int64_t, bool> Canvas::ClickedIn(gfx::Scope scope) {
  taint();
  listensForClicks_ = true;
  if (!eventPass_) return {0, false};
  return clicked_.In(scope);
}

std::pair<gfx::ClickInfo, bool> Canvas::ClickInfo() {
  taint();
  listensForClicks_ = true;
  return {clickInfo_, eventPass_};
}

bool Canvas::ListensForClicks() const { return listensForClicks_; }
bool Canvas::EventPass() const {
  taint();
  return eventPass_;
}
void Canvas::ListenForClicks() {
  taint();
  listensForClicks_ = true;
}

// --- pointer pass ---

void Canvas::BeginPointerPass(const PointerEvent& event) {
  pointer_ = event;
  hasPointer_ = true;
  consumed_ = false;
}

bool Canvas::EndPointerPass() {
  const bool consumed = consumed_;
  pointer_ = {};
  hasPointer_ = false;
  consumed_ = false;
  return consumed;
}

std::pair<PointerEvent, bool> Canvas::PointerOn(ID id) {
  taint();
  listensForPointer_ = true;
  if (hasPointer_ && pointer_.Target == id) return {pointer_, true};
  return {PointerEvent{}, false};
}

std::pair<PointerEvent, bool> Canvas::PointerIn(gfx::Scope scope) {
  taint();
  listensForPointer_ = true;
  if (hasPointer_ && pointer_.Target.In(scope).second) return {pointer_, true};
  return {PointerEvent{}, false};
}

// Unlike PointerOn and PointerIn, reading the pass state marks the canvas as listening only after
// SetTouched.
PointerPassState Canvas::PointerPass() {
  taint();
  if (touched_) listensForPointer_ = true;
  return {pointer_, consumed_, hasPointer_};
}

void Canvas::Consume() {
  taint();
  if (hasPointer_) consumed_ = true;
}

bool Canvas::ListensForPointer() const { return listensForPointer_; }
bool Canvas::HasPointerEvent() const {
  taint();
  return hasPointer_;
}
void Canvas::ListenForPointer() {
  taint();
  listensForPointer_ = true;
}

void Canvas::AfterPaint(std::function<void()> fn) {
  taint();
  // Work is accepted only during an event or pointer pass, so a painter's call in an ordinary
  // paint queues nothing. An empty function is dropped because calling it would throw.
  if (!fn || !(eventPass_ || hasPointer_)) return;
  afterPaint_.push_back(std::move(fn));
}

void Canvas::RunAfterPaint() {
  // Taken whole first: what the functions queue goes to the fresh list.
  std::vector<std::function<void()>> taken = std::move(afterPaint_);
  afterPaint_ = {};
  for (auto& fn : taken) fn();
}

// Until ResumeDelivery, the click and pointer queries answer as in an ordinary paint, and
// AfterPaint drops its work. consumed_ is not in the snapshot: Consume does nothing while
// hasPointer_ is false, so the mark stays as it was.
DeliverySnapshot Canvas::SuspendDelivery() {
  DeliverySnapshot s{clicked_, clickInfo_, eventPass_, pointer_, hasPointer_};
  clicked_ = ID{};
  clickInfo_ = {};
  eventPass_ = false;
  pointer_ = {};
  hasPointer_ = false;
  return s;
}

void Canvas::ResumeDelivery(const DeliverySnapshot& s) {
  clicked_ = s.clicked;
  clickInfo_ = s.clickInfo;
  eventPass_ = s.eventPass;
  pointer_ = s.pointer;
  hasPointer_ = s.hasPointer;
}

bool Canvas::HoverOnly() const {
  taint();
  return hoverOnly_ && !eventPass_ && !hasPointer_;
}

// --- focus structure ---

void Canvas::PushFocusScope(ID scope) {
  // A zero scope is not pushed and so must not be matched by PopFocusScope, which would remove the
  // enclosing scope.
  if (!scope.IsZero()) focusScopes_.push_back(scope);
}

void Canvas::PopFocusScope() {
  if (!focusScopes_.empty()) focusScopes_.pop_back();
}

ID Canvas::FocusScope() const { return innermostScope(); }

// The innermost declaration wins; at one depth the last one recorded.
bool Canvas::takeAtDepth(int64_t& depth) const {
  // Depth is the number of open focus scopes. After a declaration at depth 2, one at depth 1 is
  // refused, while another at depth 2 or 3 replaces it. The trap, escape and initial focus
  // declarations each keep their own depth.
  const auto open = static_cast<int64_t>(focusScopes_.size());
  if (depth > open) return false;
  depth = open;
  return true;
}

void Canvas::TrapFocus(ID scope) {
  taint();
  if (takeAtDepth(trapDepth_)) trappedScope_ = scope;
}

void Canvas::SetEscapeTarget(ID id) {
  taint();
  if (takeAtDepth(escapeDepth_)) escapeTarget_ = id;
}

void Canvas::SetInitialFocusWithVisibility(ID id, bool visible) {
  taint();
  if (!takeAtDepth(initialDepth_)) return;
  initialFocus_ = id;
  initialFocusVisible_ = visible;
}

ID Canvas::TrappedFocusScope() const { return trappedScope_; }
ID Canvas::EscapeTarget() const { return escapeTarget_; }
ID Canvas::InitialFocus() const { return initialFocus_; }
bool Canvas::InitialFocusVisible() const { return initialFocusVisible_; }

void Canvas::RequestFocus(ID id) {
  taint();
  focusRequest_ = id;
}
ID Canvas::FocusRequest() const { return focusRequest_; }
// Takes effect at once: later Focused and StateOf calls see the new focus, whereas RequestFocus
// leaves focused_ alone. focusVisible_ is not changed.
bool Canvas::GrantFocus(ID id) {
  taint();
  if (!focusGrants_) return false;
  focused_ = id;
  return true;
}
void Canvas::SetFocusGrants(bool allowed) { focusGrants_ = allowed; }
void Canvas::RequestFocusOnce(ID id) {
  taint();
  focusOnce_ = id;
}
ID Canvas::FocusOnce() const { return focusOnce_; }
ID Canvas::TakeFocusOnce() {
  taint();
  return std::exchange(focusOnce_, ID{});
}
void Canvas::ReleaseFocus(ID id) {
  taint();
  focusRelease_ = id;
}
ID Canvas::FocusRelease() const { return focusRelease_; }

void Canvas::ReturnFocus(ID id) {
  taint();
  if (!id.IsZero()) focusReturns_.push_back(id);
}

// The span points into focusReturns_; a later ReturnFocus or reset can leave it dangling.
std::span<const ID> Canvas::FocusReturns() const { return focusReturns_; }

// --- tab stops ---

void Canvas::DialogFooter(const gfx::Mark& since) {
  auto& hits = frame_.hits;
  if (since.hits > hits.size()) return;
  ID first;
  for (size_t i = since.hits; i < hits.size(); ++i) {
    Hit& h = hits[i];
    if (h.Role != Role::kButton || !h.Focusable || h.SkipTab || h.Disabled || h.ID.IsZero() ||
        h.Layer != since.layer || h.Scope != since.scope) {
      continue;
    }
    // The first matching button lends its ID to the whole group: buttons A, B and C all store A.
    // markHit is called just for values that change.
    if (first.IsZero()) first = h.ID;
    if (h.DialogFooter != first) markHit(i);
    h.DialogFooter = first;
  }
}

// Leaves one Tab stop among the hits recorded since the mark. With A, B and C, nothing focused and
// B preferred, A and C get SkipTab and B is returned. Hits already skipped are no candidates, so
// an inner group enters an outer one through its chosen element.
ID Canvas::OneTabStop(ID preferred, std::vector<ID>& buffer, const gfx::Mark& since) {
  auto& hits = frame_.hits;
  if (since.hits > hits.size()) return ID{};
  // Entries already in the buffer are kept; this group starts after them.
  const size_t group = buffer.size();
  for (size_t i = since.hits; i < hits.size(); ++i) {
    const Hit& h = hits[i];
    if (!h.Focusable || h.SkipTab || h.Disabled || h.Block || h.Backdrop || h.ID.IsZero() ||
        h.Layer != since.layer || h.Scope != since.scope || UsesArrowKeys(h.Role)) {
      continue;
    }
    buffer.push_back(h.ID);
  }
  // Made after the last push_back, since growing the buffer could invalidate it.
  const std::span<const ID> candidates(buffer.data() + group, buffer.size() - group);
  if (candidates.empty()) return ID{};
  const auto isCandidate = [&](ID id) {
    return std::find(candidates.begin(), candidates.end(), id) != candidates.end();
  };
  // Focus outranks the preference, so the element holding focus stays a Tab stop.
  const ID chosen = isCandidate(focused_)    ? focused_
                    : isCandidate(preferred) ? preferred
                                             : candidates.front();
  for (size_t i = since.hits; i < hits.size(); ++i) {
    Hit& h = hits[i];
    if (h.ID != chosen && !h.SkipTab && isCandidate(h.ID)) {
      h.SkipTab = true;
      markHit(i);
    }
  }
  return chosen;
}

// --- hover hints ---

void Canvas::SetHoverHintOwner(gfx::Scope owner) { hoverHintOwner_ = owner; }
void Canvas::SetHoverHintSide(uint8_t side) { hoverHintSide_ = side; }
gfx::Scope Canvas::HoverHintOwner() const { return hoverHintOwner_; }
uint8_t Canvas::HoverHintSide() const { return hoverHintSide_; }

void Canvas::HoverHint(gfx::Scope owner, std::string_view text, Rect bounds, ID target) {
  if (owner.IsZero()) owner = hoverHintOwner_;
  if (owner.IsZero() || text.empty()) return;
  if (const auto [clipped, clip] = clipSnapshot(); clipped)
    bounds = intersectCanvasRect(bounds, clip);
  // The negated comparisons reject a NaN extent along with an empty or fully clipped one.
  if (!(bounds.Width > 0) || !(bounds.Height > 0)) return;
  gfx::HoverHint& h = frame_.hoverHints.Next();
  h.Owner = owner;
  h.Bounds = bounds;
  h.Text.assign(text);
  h.Side = hoverHintSide_;
  h.target = target;
  h.layer = currentLayer();
  h.scope = FocusScope();
  // Hits recorded from now on have this index or higher, which tells HoverHintAt what lies above
  // the hint: after 4 hits, hit 3 is below and hit 4 above.
  h.hitAt = static_cast<uint32_t>(frame_.hits.size());
}

// Walks from the last hint to the first and replaces a choice only by a higher layer, so within a
// layer the later hint wins. A covered hint is passed over, which lets an earlier or lower one
// still be chosen. The result refers into the frame's hint list or to kNoHoverHint.
const gfx::HoverHint& Canvas::HoverHintAt(gfx::Scope owner, Point point) const {
  const auto& hints = frame_.hoverHints;
  const auto& hits = frame_.hits;
  const gfx::HoverHint* chosen = nullptr;
  for (size_t i = hints.size(); i-- > 0;) {
    const gfx::HoverHint& h = hints[i];
    if (h.Owner != owner || !Contains(h.Bounds, point)) continue;
    if (!trappedScope_.IsZero() && h.scope != trappedScope_) continue;
    if (chosen != nullptr && h.layer <= chosen->layer) continue;
    // Covered when a hit above it contains the point: a later hit of its
    // layer or any hit of a higher one.
    bool covered = false;
    for (size_t j = hits.size(); j-- > 0;) {
      const Hit& hit = hits[j];
      // Containers and labels do not cover a hint, nor does its own target, which may be recorded
      // after it at the same place.
      if (hit.Container || hit.IsLabel || (!h.target.IsZero() && hit.ID == h.target)) continue;
      if (hit.Layer < h.layer || (hit.Layer == h.layer && j < h.hitAt)) continue;
      if (Contains(hit.Bounds, point)) {
        covered = true;
        break;
      }
    }
    if (!covered) chosen = &h;
  }
  return chosen != nullptr ? *chosen : kNoHoverHint;
}

}  // namespace nodra::gfx
