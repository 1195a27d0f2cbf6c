/*
 * Tracks held keys and the running pointer press, and answers questions about a canvas's hits.
 * NoteTarget leaves a mark that TakeDue reads and clears, so one change of target is reported
 * once. Down fixes the press target from the hover, and Delivery returns it until reset. The
 * queries keep no state and pass over disabled hits.
 */
#include "nodra/internal/interaction/interaction.h"

#include <algorithm>
#include <cmath>

namespace nodra::interaction {

std::pair<bool, bool> Keys::Press(uint32_t code, gfx::Key key, std::string_view text, ID target,
                                  const gfx::Win32Key& native) {
  auto answer = tracker_.Press(code, key, text, target, native);
  auto [repeat, tracked] = answer;
  // The tracker has already counted this press, so a length of 1 means it is the only key held.
  // Later keys, repeats and untracked presses leave the target alone.
  if (tracked && !repeat && tracker_.Len() == 1) target_ = target;
  return answer;
}

void Keys::NoteTarget(ID target, bool releasesWanted) {
  if (tracker_.Len() > 0 && (!releasesWanted || target != target_)) releaseDue_ = true;
}

bool Keys::TakeDue() {
  bool due = releaseDue_;
  releaseDue_ = false;
  return due;
}

void Pointer::Down(gfx::PointerButton button) {
  pressed_ = hovered_;
  // On empty space this is zero, so Delivery goes on following the hover during the press.
  target_ = hovered_;
  button_ = button == gfx::PointerButton::kNone ? gfx::PointerButton::kPrimary : button;
}

std::pair<ID, bool> Pointer::Delivery() const {
  if (!target_.IsZero()) return {target_, true};
  return {hovered_, false};
}

// The hover stays, so Delivery falls back to it at once.
void Pointer::reset() {
  pressed_ = ID{};
  target_ = ID{};
  button_ = gfx::PointerButton::kNone;
  pressHandled_ = false;
}

std::pair<gfx::PointerCursor, std::shared_ptr<const gfx::CursorImage>> CursorForTarget(
    const gfx::Canvas& canvas, ID hovered, ID pressed, float x, float y) {
  const ID target = pressed.IsZero() ? hovered : pressed;
  if (target.IsZero()) return {gfx::PointerCursor::kArrow, nullptr};
  auto hits = canvas.Hits();
  // Backwards, so that the last painted of several hits with this ID answers first.
  for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
    const gfx::Hit& h = *it;
    if (h.ID != target || h.Disabled || h.IsLabel) continue;
    if (h.Cursor > gfx::PointerCursor::kCustomImage) return {gfx::PointerCursor::kArrow, nullptr};
    if (h.Cursor != gfx::PointerCursor::kCustomImage) return {h.Cursor, h.CursorImage};
    std::shared_ptr<const gfx::CursorImage> image = h.CursorImage;
    if (h.CursorImageAt > 0) {
      const gfx::CursorImageFunc& f = canvas.CursorImageAt(h.CursorImageAt);
      // A callback replaces the fixed image even when it returns null, which ends in the arrow.
      image = f ? f(gfx::Point{x, y}) : nullptr;
    }
    if (!image) return {gfx::PointerCursor::kArrow, nullptr};
    return {gfx::PointerCursor::kCustomImage, std::move(image)};
  }
  return {gfx::PointerCursor::kArrow, nullptr};
}

std::pair<gfx::Key, int64_t> SliderSteps(const gfx::ValueRange& range, double value) {
  constexpr int64_t kMaxPresses = 200;
  if (std::isnan(value)) return {gfx::Key::kNone, 0};
  // The limits come before the step count, so reaching them takes one press from any distance.
  if (range.Min >= value) return {gfx::Key::kHome, 1};
  if (value >= range.Max) return {gfx::Key::kEnd, 1};
  const double step = range.Step > 0 ? range.Step : 1;
  const double n = std::round((value - range.Now) / step);  // halves away from zero
  // A NaN position (or step) gives nothing to press; the cap is applied
  // before converting so that huge distances stay defined.
  if (std::isnan(n)) return {gfx::Key::kNone, 0};
  const int64_t count = static_cast<int64_t>(std::min(std::fabs(n), double(kMaxPresses)));
  // From 10 to 11 by 5, n rounds to 0 and gives Up with no presses, so the count decides.
  return {n >= 0 ? gfx::Key::kUp : gfx::Key::kDown, count};
}

std::tuple<gfx::Hit, int64_t, bool> TextInputHit(const gfx::Canvas& canvas, ID id) {
  if (id.IsZero()) return {gfx::Hit{}, -1, false};
  auto hits = canvas.Hits();
  for (size_t i = 0; i < hits.size(); ++i) {
    const gfx::Hit& h = hits[i];
    if (h.ID != id || h.Disabled) continue;
    bool text = h.Role == gfx::Role::kTextField || h.Role == gfx::Role::kTerminal || h.TypeAhead;
    // A combobox counts only when its hit carries text with bounds that are not empty.
    if (!text && h.Role == gfx::Role::kCombobox && h.Text > 0) {
      auto [ht, ok] = canvas.HitText(h.Text);
      text = ok && ht.Bounds != gfx::Rect{};
    }
    if (text) return {h, static_cast<int64_t>(i), true};
  }
  return {gfx::Hit{}, -1, false};
}

bool Control(const gfx::Hit& hit) {
  return !hit.IsLabel && !hit.Block && !hit.Backdrop && !hit.Container;
}

int compareRegionLayers(const input::Region& a, const input::Region& b) {
  if (a.Layer < b.Layer) return -1;
  if (a.Layer > b.Layer) return 1;
  return 0;
}

}  // namespace nodra::interaction
