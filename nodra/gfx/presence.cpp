// Presence transitions: entering while drawn, exits replayed from snapshots.
#include "nodra/gfx/presence.h"

#include <algorithm>

#include "nodra/gfx/canvas.h"

namespace nodra::gfx {

// Offset and opacity are linear in v and reach rest at v = 1. A slide of {0, 8} with Fade gives
// offset 4 and opacity 0.5 at v = 0.5.
presenceTransform Presence::transform(float v, bool leaving, Point pivot) const {
  presenceTransform t;
  t.pivot = pivot;
  // Both ends are returned exactly and v outside 0 to 1 is held there; in between, Scale 0.5 at v
  // = 0.5 gives 0.75.
  if (Scale > 0 && Scale != 1) {
    t.scale = v <= 0 ? Scale : v >= 1 ? 1.0f : Scale + (1 - Scale) * v;
  }
  const Point slide = leaving ? SlideOut : SlideIn;
  t.offset = {slide.X * (1 - v), slide.Y * (1 - v)};
  t.opacity = Fade ? v : 1;
  t.scaleText = false;
  return t;
}

void Presence::apply(Canvas& canvas, float v, bool leaving, Point pivot,
                     const presenceOpen& marker) const {
  transform(v, leaving, pivot).apply(canvas, Fade, Fade && v < 1, marker);
}

namespace {

// The items from `from` on, copy-assigned over what dst held: a snapshot
// taken again keeps its lists' and its texts' storage.
template <typename T, typename List>
void copyFrom(std::vector<T>& dst, const List& src, size_t from) {
  // The sizes are unsigned, so a list shorter than the marker must give 0 here and not a wrapped
  // difference.
  dst.resize(src.size() > from ? src.size() - from : 0);
  for (size_t i = from; i < src.size(); i++) dst[i - from] = src[i];
}

}  // namespace

void presenceSnapshot::capture(const Canvas& canvas, const presenceOpen& marker) {
  const auto& f = canvas.frame_;
  copyFrom(rectangles, f.rectangles, marker.rectangles);
  copyFrom(shadows, f.shadows, marker.shadows);
  copyFrom(triangles, f.triangles, marker.triangles);
  copyFrom(images, f.images, marker.images);
  copyFrom(texts, f.texts, marker.texts);
  copyFrom(runs, f.runs, marker.runs);
  const auto relative = [&](auto& list) {
    // With the marker at order 5, items 6 and 7 are stored as 1 and 2, which lets replay put them
    // on top of whatever a later frame holds.
    for (auto& item : list) item.Order -= marker.order;
  };
  relative(rectangles);
  relative(shadows);
  relative(triangles);
  relative(images);
  relative(texts);
  for (gfx::Text& t : texts) {
    if (t.RunCount > 0) t.RunFirst -= int32_t(marker.runs);
  }
}

void presenceSnapshot::replay(Canvas& canvas, const Presence& presence, float v,
                              Point pivot) const {
  // Taken before anything is appended, so that the transform at the end reaches the replayed items
  // and nothing painted earlier.
  const presenceOpen marker = canvas.openMarker();
  auto& f = canvas.frame_;
  const uint32_t base = marker.order;
  // Starting at base keeps the canvas order unchanged for an empty snapshot. With base 9, stored
  // orders 1 and 2 become 10 and 11, and the next replay starts above 11.
  uint32_t top = base;
  const auto append = [&](auto& list, const auto& items) {
    for (const auto& item : items) {
      auto& copy = list.Next();
      copy = item;
      copy.Order += base;
      top = std::max(top, copy.Order);
    }
  };
  append(f.rectangles, rectangles);
  append(f.shadows, shadows);
  append(f.triangles, triangles);
  append(f.images, images);
  const size_t text_at = f.texts.size();
  if (!texts.empty()) canvas.textsReworked();
  append(f.texts, texts);
  for (size_t i = text_at; i < f.texts.size(); i++) {
    // Undoes the shift made in capture: a stored RunFirst of 2 becomes 12 when the marker stands
    // at run 10, where the snapshot's runs are appended below.
    if (f.texts[i].RunCount > 0) f.texts[i].RunFirst += int32_t(marker.runs);
  }
  canvas.order_ = top;
  for (const gfx::TextRun& r : runs) f.runs.push_back(r);
  presence.apply(canvas, v, true, pivot, marker);
}

// Finds or makes the entry for this id and slot and marks it seen in this frame; leave() takes an
// entry not seen as gone. A marker is pushed in either case, so that each EndPresence pops its
// own.
void Canvas::BeginPresence(ID id, uint8_t slot, const gfx::Presence& presence, Point pivot) {
  taint();
  presenceOpen marker = openMarker();
  // A zero ID can't have an entry, because it marks a retired one.
  if (motion_.active && !motion_.reduce && !id.IsZero() && presence.Motion.Duration > 0 &&
      presence.moves()) {
    const int64_t now = motion_.frameTime();
    auto found = std::find_if(presences_.begin(), presences_.end(), [&](const presenceEntry& e) {
      return e.id == id && e.slot == slot;
    });
    if (found == presences_.end()) {
      // A retired entry (zero ID) is taken before a new one, snapshot storage
      // and all, so that presences coming and going allocate nothing once
      // warm.
      found = std::find_if(presences_.begin(), presences_.end(),
                           [](const presenceEntry& e) { return e.id.IsZero(); });
      if (found == presences_.end()) {
        presences_.emplace_back();
        found = presences_.end() - 1;
      }
      // A reused entry goes to the end of the order, so exits stack by when they were opened and
      // not by their index.
      presenceOrder_.push_back(static_cast<uint32_t>(found - presences_.begin()));
      presenceEntry& e = *found;
      static_cast<MotionSlot&>(e) = MotionSlot{};
      e.presence = {};
      e.pivot = {};
      e.captured = false;
      e.id = id;
      e.slot = slot;
      e.start = now;
    }
    presenceEntry& e = *found;
    e.seen = motion_.frame;
    e.presence = presence;
    e.pivot = pivot;
    // Starts the enter once, or turns an exit round; doing it on every frame would restart the
    // progress each time.
    if (!(e.to == 1)) {
      e.rebase(now, presence.Motion.Duration, presence.Motion.Easing, false, 0, 1, 0);
    }
    // An index, because a nested presence can grow the vector and move its entries.
    marker.entry = int(found - presences_.begin());
    marker.still = e.settled(now) && e.value(now) >= 1;
  } else {
    marker.still = true;
  }
  pushMarker(marker);
}

void Canvas::EndPresence() {
  if (open_.empty()) return;
  const presenceOpen marker = popMarker();
  // Without an entry the content stays as painted and no snapshot is taken, so it also goes
  // without an exit.
  if (marker.entry < 0 || marker.entry >= int(presences_.size())) return;
  presenceEntry& e = presences_[size_t(marker.entry)];
  // Must come before the enter transform below: the snapshot holds the content at rest, and replay
  // applies the exit transform to it afresh.
  e.snapshot.capture(*this, marker);
  e.captured = true;
  const int64_t now = motion_.frameTime();
  const float v = e.value(now);
  if (!e.settled(now)) motion_.animating = true;
  if (v < 1) {
    e.presence.apply(*this, v, false, e.pivot, marker);
    // The hits keep their final place; the runtime learns how they moved.
    recordHitMotions(e.presence.transform(v, false, e.pivot).hitMotion(), marker);
  }
}

// Runs after the frame's painting: each entry not seen in this frame starts or continues its exit,
// and is retired once that has settled.
void Canvas::leave() {
  clearMarkers();
  if (presences_.empty()) return;
  if (!motion_.clock || motion_.reduce) {
    presences_.clear();
    presenceOrder_.clear();
    return;
  }
  const int64_t now = motion_.frameTime();
  // The entries stay in place (a settled exit moving every later one down
  // cost each of them a swap of all its lists every frame); only their
  // order, which exits replay in, closes up.
  size_t kept = 0;
  // kept never passes k, so the order list can be compacted in place.
  for (size_t k = 0; k < presenceOrder_.size(); k++) {
    const uint32_t i = presenceOrder_[k];
    presenceEntry& e = presences_[i];
    bool keep = !e.id.IsZero();
    if (keep && e.seen != motion_.frame) {
      // Begun but never ended: there is no content to replay.
      if (!e.captured) {
        keep = false;
      } else {
        // Only the first missing frame turns the progress towards 0. For a 100 ms linear exit
        // first missed at 216 ms, v is 1 then, 0.5 at 266 ms, and at 316 ms the entry is retired
        // without being drawn.
        if (!(e.to == 0)) {
          e.rebase(now, e.presence.Motion.Duration, e.presence.Motion.Easing, false, 0, 0, 0);
        }
        if (e.settled(now)) {
          keep = false;
        } else {
          motion_.animating = true;
          e.snapshot.replay(*this, e.presence, e.value(now), e.pivot);
        }
      }
    }
    if (keep) {
      presenceOrder_[kept++] = i;
    } else {
      // Retired, keeping its storage for the next presence.
      e.id = {};
      // The old snapshot is still in the entry; clearing this keeps it from being replayed for the
      // next taker.
      e.captured = false;
    }
  }
  presenceOrder_.resize(kept);
}

}  // namespace nodra::gfx
