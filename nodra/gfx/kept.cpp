// Marks, rewinding and the kept previous frame.
#include <algorithm>
#include <cmath>

#include "nodra/gfx/canvas.h"

namespace nodra::gfx {

gfx::Mark Canvas::Mark() const {
  auto [clipped, clip] = clipSnapshot();
  auto n = [](const auto& list) { return static_cast<uint32_t>(list.size()); };
  return gfx::Mark{.rectangles = n(frame_.rectangles),
                   .triangles = n(frame_.triangles),
                   .shadows = n(frame_.shadows),
                   .images = n(frame_.images),
                   .texts = n(frame_.texts),
                   .runs = n(frame_.runs),
                   .hits = n(frame_.hits),
                   .hitTexts = n(frame_.hitTexts),
                   .nativeViews = n(frame_.nativeViews),
                   .hoverHints = n(frame_.hoverHints),
                   .cursorImageAts = n(frame_.cursorImageAts),
                   .epoch = previous_.epoch,
                   .clip = clip,
                   .clipped = clipped,
                   .layer = currentLayer(),
                   .scope = focusScopes_.empty() ? gfx::ID{} : focusScopes_.back()};
}

bool Canvas::holds(const primitiveLists& l, const gfx::Mark& m) {
  return l.rectangles.size() >= m.rectangles && l.triangles.size() >= m.triangles &&
         l.shadows.size() >= m.shadows && l.images.size() >= m.images &&
         l.texts.size() >= m.texts && l.runs.size() >= m.runs && l.hits.size() >= m.hits &&
         l.hitTexts.size() >= m.hitTexts && l.nativeViews.size() >= m.nativeViews &&
         l.hoverHints.size() >= m.hoverHints && l.cursorImageAts.size() >= m.cursorImageAts;
}

bool Canvas::Rewind(const gfx::Mark& mark) {
  if (mark.epoch != previous_.epoch || !holds(frame_, mark)) return false;
  // Lists whose entries hold references let go of what lies past the mark.
  auto cut = [](auto& list, uint32_t to, bool release) {
    const size_t len = list.size();
    list.Truncate(to);
    if (release) list.Release(to, len);
  };
  cut(frame_.rectangles, mark.rectangles, false);
  cut(frame_.triangles, mark.triangles, false);
  cut(frame_.shadows, mark.shadows, false);
  cut(frame_.images, mark.images, true);
  // Slots past the mark now hold this frame's records, no longer the last
  // frame's that the text tracking compares with.
  if (frame_.texts.size() > mark.texts) textsChanged();
  cut(frame_.texts, mark.texts, true);
  cut(frame_.runs, mark.runs, false);
  markHits(mark.hits, frame_.hits.size());
  cut(frame_.hits, mark.hits, true);
  cut(frame_.hitTexts, mark.hitTexts, true);
  cut(frame_.nativeViews, mark.nativeViews, false);
  cut(frame_.hoverHints, mark.hoverHints, true);
  cut(frame_.cursorImageAts, mark.cursorImageAts, true);
  ++slotsGeneration_;
  hasCursorImageAt_ = mark.cursorImageAts != 0;
  std::erase_if(hitMotions_, [&](const hitMotionEntry& e) { return e.index >= int64_t(mark.hits); });
  return true;
}

bool Canvas::Rewind(const PaintStamp& stamp) {
  if (stateReads_.size() < stamp.reads || restReads_.size() < stamp.rests ||
      iconRuns_.size() < stamp.icons || order_ < stamp.order || !Rewind(stamp.mark)) {
    return false;
  }
  stateReads_.Truncate(stamp.reads);
  restReads_.Truncate(stamp.rests);
  for (size_t k = stamp.icons; k < iconRuns_.size(); ++k) {
    iconRunTriangles_ -= static_cast<uint32_t>(iconRuns_[k].painted->size());
  }
  iconRuns_.Truncate(stamp.icons);
  order_ = stamp.order;
  return true;
}

std::span<const gfx::Hit> Canvas::HitsSince(const gfx::Mark& mark) const {
  auto hits = frame_.hits.span();
  if (hits.size() < mark.hits) return {};
  return hits.subspan(mark.hits);
}

void Canvas::DisableHitsSince(const gfx::Mark& mark) {
  if (frame_.hits.size() < mark.hits) return;
  for (size_t i = mark.hits; i < frame_.hits.size(); ++i) {
    gfx::Hit& h = frame_.hits[i];
    markHit(i);
    h.Disabled = true;
    h.FocusableDisabled = false;
    h.SecondaryWhenDisabled = false;
    h.Focusable = false;
    h.SkipTab = true;
  }
}

// The regions of id recorded since that very hint came into force (before
// the mark) took it as they were recorded; HintSince answers those inline.
void Canvas::hintSince(const gfx::Mark& mark, ID id, std::string_view hint) {
  if (id.IsZero() || frame_.hits.size() < mark.hits) return;
  for (size_t i = mark.hits; i < frame_.hits.size(); ++i) {
    if (frame_.hits[i].ID == id && frame_.hits[i].Hint != hint) {
      frame_.hits[i].Hint.assign(hint);
      hitParts(i) = 0xFF;  // a part past the label changed outside the commit
      markHit(i);
      // Regions of the hint in force now hold another one.
      if (id == regionHintID_) regionHintFrom_ = frame_.hits.size();
    }
  }
}

void Canvas::KeepPrevious() { previous_.keep = true; }

namespace {

bool notShorter(const gfx::Mark& a, const gfx::Mark& b) {
  return a.rectangles >= b.rectangles && a.triangles >= b.triangles && a.shadows >= b.shadows &&
         a.images >= b.images && a.texts >= b.texts && a.runs >= b.runs && a.hits >= b.hits &&
         a.hitTexts >= b.hitTexts && a.nativeViews >= b.nativeViews &&
         a.hoverHints >= b.hoverHints && a.cursorImageAts >= b.cursorImageAts;
}

// The state a painting inherits and must leave as it found it.
bool sameContext(const gfx::PaintStamp& a, const gfx::PaintStamp& b) {
  return a.mark.clipped == b.mark.clipped && a.mark.clip == b.mark.clip &&
         a.mark.layer == b.mark.layer && a.mark.scope == b.mark.scope &&
         a.hintOwner == b.hintOwner && a.hintSide == b.hintSide;
}

}  // namespace

PaintStamp Canvas::StampAfter(const PaintStamp& from) const {
  PaintStamp to = Stamp();
  // Nothing read or asked for that a repeat could not reproduce; no
  // triangles (their runs are held by reference); balanced stacks; no
  // motion marker that changes the records afterwards; slots nothing
  // rewound or handed over since `from`.
  to.closes = from.mark.epoch != 0 && to.mark.epoch == from.mark.epoch && to.slots == from.slots &&
              from.markers < kMovingMarker && to.markers == from.markers && to.taints == from.taints &&
              to.plainTriangles == from.plainTriangles && notShorter(to.mark, from.mark) &&
              to.order >= from.order && to.reads >= from.reads && sameContext(from, to);
  return to;
}

// The clip, layer, focus scope and hint owner in force are those the
// painting was recorded under.
bool Canvas::paintsUnderAsRecorded(const PaintStamp& from) const {
  const gfx::Mark& m = from.mark;
  return clipState_.has == m.clipped && (!m.clipped || clipState_.clip == m.clip) &&
         currentLayer() == m.layer &&
         (focusScopes_.empty() ? gfx::ID{} : focusScopes_.back()) == m.scope &&
         hoverHintOwner_ == from.hintOwner && hoverHintSide_ == from.hintSide;
}

bool Canvas::RepeatPainted(PaintStamp& from, PaintStamp& to) {
  // Recorded in the last frame, into slots nothing has written since, with
  // no open motion marker now that moves content: as many markers open as
  // then (culling looks at them), each a still presence.
  if (!to.closes || previous_.keep || from.mark.epoch + 1 != previous_.epoch ||
      to.mark.epoch != from.mark.epoch || from.slots != slotsGeneration_ ||
      markers_ != from.markers) {
    return false;
  }
  // The lists stand where they stood then, and so do the stacks.
  const primitiveLists& l = frame_;
  const gfx::Mark& m = from.mark;
  if (l.rectangles.size() != m.rectangles || l.triangles.size() != m.triangles ||
      l.shadows.size() != m.shadows || l.images.size() != m.images || l.texts.size() != m.texts ||
      l.runs.size() != m.runs || l.hits.size() != m.hits || l.hitTexts.size() != m.hitTexts ||
      l.nativeViews.size() != m.nativeViews || l.hoverHints.size() != m.hoverHints ||
      l.cursorImageAts.size() != m.cursorImageAts || order_ != from.order ||
      stateReads_.size() != from.reads || restReads_.size() != from.rests ||
      iconRuns_.size() != from.icons) {
    return false;
  }
  if (!paintsUnderAsRecorded(from)) return false;
  if (to.mark.rectangles > l.rectangles.Slots() || to.mark.shadows > l.shadows.Slots() ||
      to.mark.images > l.images.Slots() || to.mark.texts > l.texts.Slots() ||
      to.mark.runs > l.runs.Slots() || to.mark.hits > l.hits.Slots() ||
      to.mark.hitTexts > l.hitTexts.Slots() || to.mark.nativeViews > l.nativeViews.Slots() ||
      to.mark.hoverHints > l.hoverHints.Slots() ||
      to.mark.cursorImageAts > l.cursorImageAts.Slots() || to.reads > stateReads_.Slots()) {
    return false;
  }
  // Each element whose state the painting read is in the same state now:
  // only the elements hovered, pressed or focused then or now can differ.
  const bool hoverMoved = prevHovered_ != hovered_;
  const bool pressMoved = prevInteraction_.Pressed != pressed_;
  const bool focusMoved = prevInteraction_.Focused != focused_;
  const bool ringChanged = prevInteraction_.FocusVisible != focusVisible_;
  if (hoverMoved || pressMoved || focusMoved || ringChanged) {
    for (uint32_t k = from.reads; k < to.reads; ++k) {
      const ID id = stateReads_[k];
      if ((hoverMoved && (id == prevHovered_ || id == hovered_)) ||
          (pressMoved && (id == prevInteraction_.Pressed || id == pressed_)) ||
          ((focusMoved || ringChanged) && (id == prevInteraction_.Focused || id == focused_))) {
        return false;
      }
    }
  }
  // Each animated value the painting read at rest rests there still; its
  // slot is kept alive as though it had been asked for.
  const bool rested = from.rests != to.rests, icons = from.icons != to.icons;
  if (rested && (to.rests > restReads_.Slots() || !restsStand(from.rests, to.rests, false))) {
    return false;
  }
  if (icons && to.icons > iconRuns_.Slots()) return false;
  if (rested) restsStand(from.rests, to.rests, true);
  if (icons) iconRunsAgain(from.icons, to.icons);
  frame_.rectangles.RegainChecked(to.mark.rectangles);
  frame_.shadows.RegainChecked(to.mark.shadows);
  frame_.images.RegainChecked(to.mark.images);
  frame_.texts.RegainChecked(to.mark.texts);
  frame_.runs.RegainChecked(to.mark.runs);
  frame_.hits.RegainChecked(to.mark.hits);
  frame_.hitTexts.RegainChecked(to.mark.hitTexts);
  frame_.nativeViews.RegainChecked(to.mark.nativeViews);
  frame_.hoverHints.RegainChecked(to.mark.hoverHints);
  frame_.cursorImageAts.RegainChecked(to.mark.cursorImageAts);
  stateReads_.RegainChecked(to.reads);
  if (rested) restReads_.RegainChecked(to.rests);
  order_ = to.order;
  if (to.mark.cursorImageAts != 0) hasCursorImageAt_ = true;
  // Texts the last frame reworked after recording them make this frame's
  // list no plain one either.
  if (!to.plainTexts) textsReworked();
  from.mark.epoch = to.mark.epoch = previous_.epoch;
  return true;
}

bool Canvas::readsStand(uint32_t from, uint32_t to) const {
  const bool hoverMoved = prevHovered_ != hovered_;
  const bool pressMoved = prevInteraction_.Pressed != pressed_;
  const bool focusMoved = prevInteraction_.Focused != focused_;
  const bool ringChanged = prevInteraction_.FocusVisible != focusVisible_;
  if (!(hoverMoved || pressMoved || focusMoved || ringChanged)) return true;
  for (uint32_t k = from; k < to; ++k) {
    const ID id = stateReads_[k];
    if ((hoverMoved && (id == prevHovered_ || id == hovered_)) ||
        (pressMoved && (id == prevInteraction_.Pressed || id == pressed_)) ||
        ((focusMoved || ringChanged) && (id == prevInteraction_.Focused || id == focused_))) {
      return false;
    }
  }
  return true;
}

namespace {

// Whether r lies inside the clip c on each axis it moves along (d), clear
// of its edges there: a rectangle cut to the clip is cut alike after a
// move only along an axis it does not move on.
bool clearOfClip(const Rect& r, const Rect& c, Point d) {
  const bool x = d.X == 0 || (r.X > c.X && r.X + r.Width < c.X + c.Width);
  const bool y = d.Y == 0 || (r.Y > c.Y && r.Y + r.Height < c.Y + c.Height);
  return x && y;
}

Rect moved(const Rect& r, Point d) { return {r.X + d.X, r.Y + d.Y, r.Width, r.Height}; }

// Moves the slots [from, from + n) of a list to [at, at + n) (at <= from)
// by swaps, in order, so that each record keeps its storage; what stood in
// the target slots ends up past them.
template <class T>
void swapSlots(T& a, T& b) {
  std::swap(a, b);
}
void swapSlots(gfx::Hit& a, gfx::Hit& b) { ExchangeHits(a, b); }

template <class List, class F>
void takeSlots(List& list, size_t at, size_t from, size_t n, F&& adjust) {
  for (size_t k = 0; k < n; ++k) {
    if (at != from) swapSlots(list[at + k], list[from + k]);
    adjust(list[at + k]);
  }
  list.RegainChecked(at + n);
}

}  // namespace

bool Canvas::RepeatPaintedMoved(PaintStamp& from, PaintStamp& to, Point by) {
  const gfx::Mark& m = from.mark;
  const gfx::Mark& e = to.mark;
  if (!to.closes || previous_.keep || m.epoch + 1 != previous_.epoch || e.epoch != m.epoch ||
      from.slots != slotsGeneration_ || markers_ != from.markers) {
    return false;
  }
  // The records lie at or past where each list stands: no slot of theirs
  // was written in this frame.
  primitiveLists& l = frame_;
  if (l.rectangles.size() > m.rectangles || l.shadows.size() > m.shadows ||
      l.images.size() > m.images || l.texts.size() > m.texts || l.runs.size() > m.runs ||
      l.hits.size() > m.hits || l.hoverHints.size() > m.hoverHints || stateReads_.size() > from.reads ||
      restReads_.size() > from.rests) {
    return false;
  }
  if (e.nativeViews != m.nativeViews || e.cursorImageAts != m.cursorImageAts ||
      e.hitTexts != m.hitTexts ||
      iconRuns_.size() > from.icons || to.icons > iconRuns_.Slots()) {
    return false;
  }
  if (!paintsUnderAsRecorded(from)) return false;
  if (e.rectangles > l.rectangles.Slots() || e.shadows > l.shadows.Slots() ||
      e.images > l.images.Slots() || e.texts > l.texts.Slots() || e.runs > l.runs.Slots() ||
      e.hits > l.hits.Slots() || e.hoverHints > l.hoverHints.Slots() || to.reads > stateReads_.Slots() ||
      to.rests > restReads_.Slots()) {
    return false;
  }
  for (uint32_t k = m.texts; k < e.texts; ++k) {
    if (l.texts[k].HasQuad) return false;
  }
  for (uint32_t k = m.hits; k < e.hits; ++k) {
    const gfx::Hit& h = l.hits[k];
    // A selection's rectangles and an editable region's text geometry are
    // not moved: such a region is recorded anew.
    if (h.CursorImageAt != 0 || h.TextSelection != nullptr || h.Text != 0 ||
        (m.clipped && (!clearOfClip(h.Bounds, m.clip, by) ||
                       !clearOfClip(moved(h.Bounds, by), m.clip, by)))) {
      return false;
    }
  }
  for (uint32_t k = m.hoverHints; k < e.hoverHints; ++k) {
    const Rect& b = l.hoverHints[k].Bounds;
    if (m.clipped && (!clearOfClip(b, m.clip, by) || !clearOfClip(moved(b, by), m.clip, by))) {
      return false;
    }
  }
  // A cached icon is recorded again by reference at its origin moved: its
  // triangles were painted under the clip in force, and its origin, snapped
  // to device pixels, moves by whole device pixels.
  if (from.icons != to.icons) {
    const double s = PixelScale();
    const double x = double(by.X) * s, y = double(by.Y) * s;
    if (x != std::trunc(x) || y != std::trunc(y)) return false;
    for (uint32_t k = from.icons; k < to.icons; ++k) {
      const PaintedIcon& painted = *iconRuns_[k].painted;
      if (painted.size() != 0 &&
          (painted.HasClip != m.clipped || (m.clipped && !(painted.ClipOf == m.clip)))) {
        return false;
      }
    }
  }
  if (!readsStand(from.reads, to.reads)) return false;
  const bool rested = from.rests != to.rests;
  if (rested && !restsStand(from.rests, to.rests, false)) return false;
  if (rested) restsStand(from.rests, to.rests, true);

  // Where the records go, and by how much their indexes into other lists
  // and their order numbers move.
  const PaintStamp now = Stamp();
  const uint32_t order = order_ - from.order;
  const auto runs = static_cast<int32_t>(l.runs.size()) - static_cast<int32_t>(m.runs);
  const auto hits = static_cast<uint32_t>(l.hits.size()) - m.hits;
  const Rect clip = m.clip;
  const bool clipped = m.clipped;
  // A clip of the painting's own moves with it; the one in force stays.
  const auto clipOf = [&](bool has, Rect& c) {
    if (has && !(clipped && c == clip)) c = moved(c, by);
  };
  takeSlots(l.rectangles, now.mark.rectangles, m.rectangles, e.rectangles - m.rectangles,
            [&](gfx::Rectangle& r) {
              r.Bounds = moved(r.Bounds, by);
              clipOf(r.HasClip, r.ClipOf);
              r.Order += order;
            });
  takeSlots(l.shadows, now.mark.shadows, m.shadows, e.shadows - m.shadows, [&](gfx::Shadow& r) {
    r.Bounds = moved(r.Bounds, by);
    clipOf(r.HasClip, r.ClipOf);
    r.Order += order;
  });
  takeSlots(l.images, now.mark.images, m.images, e.images - m.images, [&](gfx::Image& r) {
    r.Bounds = moved(r.Bounds, by);
    clipOf(r.HasClip, r.ClipOf);
    r.Order += order;
  });
  if (e.texts != m.texts) textsChanged();
  takeSlots(l.texts, now.mark.texts, m.texts, e.texts - m.texts, [&](gfx::Text& r) {
    r.Bounds = moved(r.Bounds, by);
    clipOf(r.HasClip, r.ClipOf);
    r.Order += order;
    if (r.RunCount != 0) r.RunFirst += runs;
  });
  takeSlots(l.runs, now.mark.runs, m.runs, e.runs - m.runs, [](gfx::TextRun&) {});
  // Each hit slot written counts as changed; its tracked parts go with it.
  {
    const size_t at = now.mark.hits, was = m.hits, n = e.hits - m.hits;
    if (n != 0) hitParts(std::max(at, was) + n - 1);
    for (size_t k = 0; k < n && at != was; ++k) std::swap(hitParts_[at + k], hitParts_[was + k]);
    takeSlots(l.hits, at, was, n, [&](gfx::Hit& h) { h.Bounds = moved(h.Bounds, by); });
    if (n != 0) {
      markHits(at, at + n);
      if (at != was) markHits(was, was + n);
    }
  }
  takeSlots(l.hoverHints, now.mark.hoverHints, m.hoverHints, e.hoverHints - m.hoverHints,
            [&](gfx::HoverHint& t) {
              t.Bounds = moved(t.Bounds, by);
              t.hitAt += hits;
            });
  takeSlots(stateReads_, now.reads, from.reads, to.reads - from.reads, [](ID&) {});
  takeSlots(restReads_, now.rests, from.rests, to.rests - from.rests, [](restRead&) {});
  if (from.icons != to.icons) {
    const size_t at = now.icons, n = to.icons - from.icons;
    takeSlots(iconRuns_, at, from.icons, n, [&](iconRun& r) {
      r.origin = {r.origin.X + by.X, r.origin.Y + by.Y};
      r.order += order;
      frame_.triangles.AppendIcon(r.painted, r.origin, r.order);
      iconRunTriangles_ += static_cast<uint32_t>(r.painted->size());
    });
  }
  order_ += to.order - from.order;
  if (!to.plainTexts) textsReworked();
  // The stamps as the records stand now.
  PaintStamp after = Stamp();
  after.closes = true;
  from = now;
  to = after;
  return true;
}

void Canvas::MoveStamp(const PaintStamp& was, const PaintStamp& now, Point by, PaintStamp& s) {
  const auto shift = [](uint32_t& v, uint32_t from, uint32_t to) { v = v - from + to; };
  gfx::Mark& k = s.mark;
  const gfx::Mark &a = was.mark, &b = now.mark;
  shift(k.rectangles, a.rectangles, b.rectangles);
  shift(k.triangles, a.triangles, b.triangles);
  shift(k.shadows, a.shadows, b.shadows);
  shift(k.images, a.images, b.images);
  shift(k.texts, a.texts, b.texts);
  shift(k.runs, a.runs, b.runs);
  shift(k.hits, a.hits, b.hits);
  shift(k.hitTexts, a.hitTexts, b.hitTexts);
  shift(k.nativeViews, a.nativeViews, b.nativeViews);
  shift(k.hoverHints, a.hoverHints, b.hoverHints);
  shift(k.cursorImageAts, a.cursorImageAts, b.cursorImageAts);
  k.epoch = b.epoch;
  // A clip of the painting's own moved with it.
  if (k.clipped && !(a.clipped && k.clip == a.clip)) k.clip = moved(k.clip, by);
  shift(s.order, was.order, now.order);
  shift(s.reads, was.reads, now.reads);
  shift(s.rests, was.rests, now.rests);
  shift(s.icons, was.icons, now.icons);
  shift(s.plainTriangles, was.plainTriangles, now.plainTriangles);
  shift(s.taints, was.taints, now.taints);
  s.slots = now.slots;
}

// Out of line: most repeated paintings draw no icon.
void Canvas::iconRunsAgain(uint32_t from, uint32_t to) {
  // Recorded again by reference at their order numbers (the triangles'
  // slots are not kept).
  for (uint32_t k = from; k < to; ++k) {
    const iconRun& r = iconRuns_[k];
    frame_.triangles.AppendIcon(r.painted, r.origin, r.order);
    iconRunTriangles_ += static_cast<uint32_t>(r.painted->size());
  }
  iconRuns_.RegainChecked(to);
}

void Canvas::appendIconRun(const PaintedIconList& painted, Point origin) {
  const auto count = static_cast<uint32_t>(painted->size());
  frame_.triangles.AppendIcon(painted, origin, order_ + 1);
  iconRun& r = iconRuns_.Next();
  if (r.painted != painted) r.painted = painted;
  r.origin = origin;
  r.order = order_ + 1;
  iconRunTriangles_ += count;
  order_ += count;
}

bool Canvas::Kept(const gfx::Span& span) const {
  if (!previous_.keep || span.Empty()) return false;
  if (previous_.epoch != span.from.epoch + 1) return false;
  return holds(previous_.lists, span.to);
}

std::span<const gfx::Hit> Canvas::PreviousHits(const gfx::Span& span) const {
  if (!Kept(span) || span.from.hits > span.to.hits) return {};
  return previous_.lists.hits.span().subspan(span.from.hits, span.to.hits - span.from.hits);
}

void Canvas::rotate() {
  previous_.epoch += 1;
  blinksOf(previous_.epoch).clear();
  if (!previous_.keep) return;
  // The storage each set of lists lives in keeps its own release marks.
  frame_.swap(previous_.lists);
  hitParts_.swap(previousHitParts_);
  ++slotsGeneration_;
  std::swap(tails_, previous_.tails);
  markHitsFrom(0);
}

void Canvas::trimPrevious() {
  primitiveLists& p = previous_.lists;
  p.rectangles.Shrink();
  p.triangles.Shrink();
  p.shadows.Shrink();
  p.images.Shrink();
  p.texts.Shrink();
  p.runs.Shrink();
  p.hits.Shrink();
  p.hitTexts.Shrink();
  p.cursorImageAts.Shrink();
  p.nativeViews.Shrink();
  p.hoverHints.Shrink();
}

}  // namespace nodra::gfx
