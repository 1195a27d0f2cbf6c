// The drag gesture and the file-drop region test.
#include "nodra/base/drag.h"

#include "nodra/base/frame.h"

namespace nodra::base {

// The index is not checked here; callers do that first. With outsets 1, 2, 3, 4 a node at 10,10
// sized 20 x 20 becomes 6,9 sized 26 x 24.
gfx::Rect nodeHitRect(const Frame& f, int32_t node) {
  const Node& n = f.Nodes[static_cast<size_t>(node)];
  gfx::Rect r = n.Rect;
  if (n.Ext == 0) return r;
  const auto& out = f.RareOf(n).hitOut;
  r.X -= out[3];
  r.Y -= out[0];
  r.Width += out[1] + out[3];
  r.Height += out[0] + out[2];
  return r;
}

gfx::Rect DragState::regionRect(const dragRegion& region) const {
  if (region.part || Frame == nullptr) return region.Rect;
  // A stale index gives an empty rectangle, which insideRect never matches because its right and
  // bottom edges are exclusive.
  if (region.Node < 0 || static_cast<size_t>(region.Node) >= Frame->Nodes.size()) return {};
  return nodeHitRect(*Frame, region.Node);
}

gfx::ID DragState::targetAt(gfx::ID src, float x, float y) const {
  // Backwards, so the later declaration wins an overlap; a target that refuses lets an earlier one
  // below it be tried.
  for (auto t = targets.rbegin(); t != targets.rend(); ++t) {
    if (!insideRect(regionRect(t->region), x, y)) continue;
    if (t->accept && !t->accept(src, t->ID)) continue;
    return t->ID;
  }
  return {};
}

const dragTarget* DragState::targetOf(gfx::ID id) const {
  for (auto t = targets.rbegin(); t != targets.rend(); ++t) {
    if (t->ID == id) return &*t;
  }
  return nullptr;
}

void DragState::reset() {
  pressed = active = cancelled = false;
  candidate = source = target = {};
  start = at = {};
}

void DragState::Cancel() {
  if (!pressed) {
    reset();
    return;
  }
  // pressed stays set so that pointer() keeps swallowing events until the release.
  active = false;
  cancelled = true;
  candidate = source = target = {};
  at = {};
}

bool DragState::press(const gfx::PointerEvent& e) {
  if (e.Kind != gfx::PointerEventKind::kDown || e.Button != gfx::PointerButton::kPrimary) {
    return false;
  }
  for (auto s = sources.rbegin(); s != sources.rend(); ++s) {
    if (s->ID != e.Target) continue;
    pressed = true;
    candidate = s->ID;
    start = at = {e.X, e.Y};
    return true;
  }
  return false;
}

std::pair<gfx::EventResult, bool> DragState::pointer(const gfx::PointerEvent& e) {
  using K = gfx::PointerEventKind;
  gfx::EventResult handled;
  handled.Handled = true;
  gfx::EventResult painted = handled;
  painted.Repaint = true;
  if (!pressed) return {{}, true};
  const bool leave = e.Kind == K::kExit || e.Kind == K::kCancel;
  if (cancelled) {
    // A new press means the old release never arrived; it is returned unhandled, as the start of a
    // fresh gesture.
    if (e.Kind == K::kDown) {
      reset();
      return {{}, true};
    }
    if (e.Kind == K::kUp || leave) {
      reset();
      return {handled, true};
    }
    return {handled, false};
  }
  switch (e.Kind) {
    case K::kMove: {
      if (!active) {
        const float dx = e.X - start.X, dy = e.Y - start.Y;
        // Squared distance against 4 px: a move of 3,2 gives 13 and waits, 4,0 gives 16 and starts
        // the drag.
        if (dx * dx + dy * dy < 16) return {{}, false};
        active = true;
        source = candidate;
      }
      at = {e.X, e.Y};
      target = targetAt(source, e.X, e.Y);
      if (OnMove) OnMove(e);
      return {painted, false};
    }
    case K::kUp: {
      // A release before the threshold is left unhandled, so it can still count as a click.
      if (!active) {
        reset();
        return {{}, true};
      }
      // Kept before reset() clears it. The target is looked up again at the release point, and the
      // state is already idle when drop runs.
      const gfx::ID src = source;
      const gfx::ID t = targetAt(src, e.X, e.Y);
      reset();
      if (!t.IsZero()) {
        // Copied: drop may declare or forget targets.
        if (const dragTarget* d = targetOf(t); d != nullptr && d->drop) {
          const auto drop = d->drop;
          drop(src, t);
        }
      }
      return {painted, true};
    }
    default:
      if (leave) {
        // Leaving ends the gesture without a drop, and repaints only if a drag was showing.
        const bool was = active;
        reset();
        return {was ? painted : gfx::EventResult{}, true};
      }
      return {{}, false};
  }
}

bool FileDropState::contains(float x, float y) const {
  if (!declared || frame == nullptr || node < 0 ||
      static_cast<size_t>(node) >= frame->Nodes.size()) {
    return false;
  }
  return insideRect(nodeHitRect(*frame, node), x, y);
}

}  // namespace nodra::base
