/*
 * Turns raw button and key events into click counts, held-key records and lone modifier taps. Each
 * class keeps its own state between calls and shares none with the others. A press starts or
 * extends that state; a release, Take or a conflicting press ends it.
 */
#include <cmath>

#include "nodra/internal/input/input.h"

namespace nodra::input {

int64_t ClickCounter::Press(Duration at, gfx::PointerButton button, float x, float y) {
  // Without at >= last_, a time running backwards would give a negative gap, which passes the
  // Interval test.
  bool again = count_ > 0 && button == button_ && at >= last_ && at - last_ <= Interval &&
               std::fabs(x - x_) <= Distance && std::fabs(y - y_) <= Distance;
  count_ = again ? count_ + 1 : 1;
  // Stored on restarts too, so time and distance are measured from the previous press, not the
  // first.
  last_ = at;
  x_ = x;
  y_ = y;
  button_ = button;
  return count_;
}

std::pair<bool, bool> KeyTracker::Press(uint32_t code, gfx::Key key, std::string_view text,
                                        ID target, const gfx::Win32Key& native) {
  if (code == 0) return {false, false};
  // Runs before the capacity test, so a held key still reports a repeat while 32 keys are down.
  for (int64_t i = 0; i < count_; ++i)
    if (held_[i].Code == code) return {true, true};
  if (count_ >= kSlots) return {false, false};
  HeldKey& h = held_[count_++];
  h.Code = code;
  h.Key = key;
  h.Text.assign(text);
  h.Target = target;
  h.Win32 = native;
  return {false, true};
}

std::pair<HeldKey, bool> KeyTracker::Release(uint32_t code) {
  for (int64_t i = 0; i < count_; ++i) {
    if (held_[i].Code != code) continue;
    HeldKey out = std::move(held_[i]);
    for (int64_t j = i + 1; j < count_; ++j) held_[j - 1] = std::move(held_[j]);
    // Resets the vacated last slot, so no stale text or target stays in it.
    held_[--count_] = HeldKey{};
    return {std::move(out), true};
  }
  return {HeldKey{}, false};
}

std::vector<HeldKey> KeyTracker::Take() {
  std::vector<HeldKey> out;
  out.reserve(count_);
  for (int64_t i = 0; i < count_; ++i) {
    out.push_back(std::move(held_[i]));
    held_[i] = HeldKey{};
  }
  count_ = 0;
  return out;
}

void ModifierTap::Press(gfx::Key key, uint32_t code, gfx::Modifiers modifiers, bool repeat) {
  if (!gfx::IsModifier(key)) {
    Cancel();
    return;
  }
  // Must precede the active_ test below, which would cancel the pending tap on its own
  // auto-repeat.
  if (repeat && active_ && code == code_) return;
  const gfx::Modifiers own = gfx::Modifier(key);
  const bool others = (modifiers & ~own) != gfx::Modifiers::kNone;
  if (code == 0 || active_ || others) {
    Cancel();
    return;
  }
  key_ = key;
  code_ = code;
  active_ = true;
}

std::pair<gfx::Key, bool> ModifierTap::Release(uint32_t code) {
  if (!active_ || code != code_) return {gfx::Key::kNone, false};
  active_ = false;
  return {key_, true};
}

}  // namespace nodra::input
