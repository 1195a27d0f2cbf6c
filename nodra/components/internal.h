// What the painters of this package share privately.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "nodra/components/overlay.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/hit.h"
#include "nodra/gfx/theme.h"

namespace nodra::components::detail {

// The one hit-options record every painter of this thread fills, made zero
// in place so that its strings keep their storage: a warm frame allocates
// nothing for its hit regions.
inline gfx::HitOptions& HitScratch() {
  thread_local gfx::HitOptions scratch;
  scratch.Clear();
  return scratch;
}

// The theme a painter was lent, or the zero theme when it was lent none.
inline const gfx::Theme& LentTheme(const gfx::Theme* theme) {
  static const gfx::Theme none{};
  return theme != nullptr ? *theme : none;
}

// Sets a text of a scratch HitScratch has just cleared: an empty text, the
// common case for hints, is left as it is rather than assigned.
inline void SetClearedText(std::string& cleared, std::string_view text) {
  if (!text.empty()) cleared.assign(text);
}

// A 24-unit icon of 2-unit strokes with round caps and joins over the
// commands (which must outlive it).
inline gfx::Icon StrokedIcon(std::span<const gfx::PathCommand> commands) {
  gfx::Icon icon;
  icon.ViewBox = 24;
  icon.Stroke = 2;
  icon.Cap = gfx::StrokeCap::kRound;
  icon.Join = gfx::StrokeJoin::kRound;
  icon.Commands = commands;
  return icon;
}

// The wrapped description of the dialog or popover being drawn; its lines
// are used up before any other overlay draws, and keep their storage from
// pass to pass.
inline OverlayLines& DescriptionLines() {
  thread_local OverlayLines lines;
  return lines;
}

// Whether a text field's snapshot counts as focused: its own flag, or its
// identity holding the canvas focus.
template <class Snapshot>
bool fieldFocused(const gfx::Canvas& canvas, const Snapshot& s) {
  return s.Focused || (!s.ID.IsZero() && s.ID == canvas.Focused());
}

// The scratch options of a text field's region: the text-field role and
// cursor, the clear value (the canvas keeps it out of a secure region), the
// hint and the flags every text entry passes on.
template <class Snapshot>
gfx::HitOptions& textFieldHit(const Snapshot& s) {
  gfx::HitOptions& o = HitScratch();
  o.Role = gfx::Role::kTextField;
  o.Cursor = gfx::PointerCursor::kText;
  if constexpr (requires { s.ValueRevision(); }) {
    // A text area lends its editor's text under its revision, so a long
    // text is neither copied nor compared while it stays the same.
    if (const uint64_t revision = s.ValueRevision(); revision != 0) {
      o.Value.clear();
      o.LentValue = s.ValueText();
      o.ValueRevision = revision;
    } else {
      SetClearedText(o.Value, s.Value);
      o.LentValue = {};
      o.ValueRevision = 0;
    }
  } else {
    SetClearedText(o.Value, s.Value);
    o.LentValue = {};
    o.ValueRevision = 0;
  }
  SetClearedText(o.Hint, s.Hint);
  o.Disabled = s.Disabled;
  o.ReadOnly = s.ReadOnly;
  o.Invalid = s.Invalid;
  o.Secure = s.Secure;
  return o;
}

// c at half its alpha: the look of a disabled mark, a faint focus halo.
inline gfx::Color HalfAlpha(gfx::Color c) {
  c.Alpha *= 0.5f;
  return c;
}

// r out by d on every side.
inline gfx::Rect Grown(gfx::Rect r, float d) {
  return {r.X - d, r.Y - d, r.Width + 2 * d, r.Height + 2 * d};
}

}  // namespace nodra::components::detail
