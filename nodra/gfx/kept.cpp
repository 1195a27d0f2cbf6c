// Marks, rewinding and the kept previous frame.
#include <algorithm>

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
  hasCursorImageAt_ = mark.cursorImageAts != 0;
  std::erase_if(hitMotions_, [&](const hitMotionEntry& e) { return e.index >= int64_t(mark.hits); });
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
      markHit(i);
      // Regions of the hint in force now hold another one.
      if (id == regionHintID_) regionHintFrom_ = frame_.hits.size();
    }
  }
}

void Canvas::KeepPrevious() { previous_.keep = true; }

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
  if (!previous_.keep) return;
  // The storage each set of lists lives in keeps its own release marks.
  frame_.swap(previous_.lists);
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
