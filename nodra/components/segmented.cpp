/*
 * Paints a row of equal segments with one chosen, and picks the segment that takes Tab.
 * BeginSegmentedControl takes the pointer and focus state from the canvas once and settles the Tab
 * stop; Paint then works from those stored identities, turning each option into a segmentState
 * that the palette maps to colours. Paint goes in layers, with the track first, then the segment
 * bodies, the dividers, and last the labels together with their hit regions. Colours and bounds
 * come from small free functions that can be called without a canvas.
 */
#include "nodra/components/segmented.h"

#include <algorithm>
#include <array>

#include "nodra/components/button.h"
#include "nodra/components/internal.h"
#include "nodra/gfx/hit.h"

namespace nodra::components {
namespace {

// An option with a zero identity counts as disabled, so it is drawn muted and is never a Tab stop.
bool enabledIn(const style::SegmentOption& o, bool disabled) {
  return !disabled && !o.Disabled && !o.ID.IsZero();
}

}  // namespace

float segmentedControlLuminance(gfx::Color c) {
  return 0.2126f * c.Red + 0.7152f * c.Green + 0.0722f * c.Blue;
}

gfx::Color segmentedControlBlend(gfx::Color a, gfx::Color b, float t) {
  return {a.Red + (b.Red - a.Red) * t, a.Green + (b.Green - a.Green) * t,
          a.Blue + (b.Blue - a.Blue) * t, a.Alpha};
}

segmentPalette newSegmentPalette(const gfx::Theme& theme, bool disabled) {
  segmentPalette p;
  p.Track = disabled ? theme.CardElevated : theme.Muted;
  // The card colour serves as the indicator only when it is lighter than the track by at least
  // about 0.02; otherwise the chosen segment would hardly stand out, and the track mixed 14%
  // toward the foreground is used. With a track of luminance 0.5, a card at 0.519 gives the mix
  // and one at 0.521 gives the card.
  p.Indicator = segmentedControlLuminance(p.Track) + 0.02f > segmentedControlLuminance(theme.Card)
                    ? segmentedControlBlend(p.Track, theme.Foreground, 0.14f)
                    : theme.Card;
  return p;
}

namespace {

// The bodies of fill and foreground, inlined into Paint, which asks them of
// every segment.
inline gfx::Color fillOf(const segmentPalette& p, const gfx::Theme& theme, segmentState s) {
  // s is a copy, so clearing the pointer state here leaves the caller's untouched.
  if (!s.Enabled) s.Hovered = s.Pressed = false;
  gfx::Color track = p.Track;
  // Over a translucent background a resting segment is left clear, since filling it would lay the
  // track's colour down twice.
  if (theme.Background.Alpha < 1) track.Alpha = 0;
  // Selection is settled before the pointer states, so a chosen segment keeps the indicator under
  // hover and only darkens or lightens toward the foreground when pressed.
  if (s.Selected) {
    if (!s.Enabled) return theme.Muted;
    return s.Pressed ? segmentedControlBlend(p.Indicator, theme.Foreground, 0.08f) : p.Indicator;
  }
  if (s.Pressed) return theme.Border;
  if (s.Hovered) return theme.Hover;
  return track;
}

inline gfx::Color foregroundOf(const gfx::Theme& theme, segmentState s) {
  if (!s.Enabled) return theme.MutedForeground;
  return s.Selected || s.Hovered ? theme.Foreground : theme.MutedForeground;
}

}  // namespace

gfx::Color segmentPalette::fill(const gfx::Theme& theme, segmentState s) const {
  return fillOf(*this, theme, s);
}

gfx::Color segmentPalette::foreground(const gfx::Theme& theme, segmentState s) const {
  return foregroundOf(theme, s);
}

gfx::Rect segmentBounds(gfx::Rect b, int i, int n) {
  // Both edges are computed from the index rather than by adding widths, so one segment's right
  // edge is the same expression as the next one's left and rounding does not pile up. n must not
  // be 0; Paint returns early on empty options.
  const float left = b.X + static_cast<float>(i) * b.Width / static_cast<float>(n);
  const float right = b.X + static_cast<float>(i + 1) * b.Width / static_cast<float>(n);
  return {left, b.Y, right - left, b.Height};
}

gfx::Rect segmentedControlInset(gfx::Rect r) { return r.Inset(2); }

gfx::Rect segmentedControlExpand(gfx::Rect r) { return detail::Grown(r, 2); }

bool segmentFocused(segmentState s) { return s.Enabled && s.Focused; }

gfx::ID rovingTabStop(std::span<const style::SegmentOption> options, gfx::ID selected,
                      gfx::ID focused, bool disabled) {
  // An identity qualifies only if it is non-zero and belongs to an enabled option here, so a stale
  // selection or a focus elsewhere falls through to the next choice.
  const auto enabledWith = [&](gfx::ID id) {
    return !id.IsZero() &&
           std::any_of(options.begin(), options.end(), [&](const style::SegmentOption& o) {
             return o.ID == id && enabledIn(o, disabled);
           });
  };
  if (enabledWith(focused)) return focused;
  if (enabledWith(selected)) return selected;
  for (const style::SegmentOption& o : options) {
    if (enabledIn(o, disabled)) return o.ID;
  }
  return {};
}

SegmentedControl BeginSegmentedControl(gfx::Canvas* canvas, gfx::Rect bounds,
                                       std::span<const style::SegmentOption> options,
                                       gfx::ID selected, const gfx::Theme& theme) {
  SegmentedControl c;
  c.canvas_ = canvas;
  c.theme_ = &theme;
  c.bounds_ = bounds;
  c.options_ = options;
  c.selected_ = selected;
  // Each segment's own state (StateOf), not the canvas's hovered, pressed
  // and focused elements: a painting that read only those of its segments
  // may be taken again while none of them changes.
  if (canvas != nullptr) {
    for (const style::SegmentOption& o : options) {
      if (o.ID.IsZero()) continue;
      const gfx::State s = canvas->StateOf(o.ID);
      if (s.Hovered) c.hovered_ = o.ID;
      if (s.Pressed) c.pressed_ = o.ID;
      if (s.FocusVisible) c.focused_ = o.ID;
    }
  }
  // Chosen as if the control were enabled, because Disabled comes later and only copies the value.
  c.tabStop_ = rovingTabStop(options, selected, c.focused_, false);
  return c;
}

SegmentedControl SegmentedControl::Disabled() const {
  SegmentedControl c = *this;
  c.disabled_ = true;
  return c;
}

bool SegmentedControl::enabled(const style::SegmentOption& o) const {
  return enabledIn(o, disabled_);
}

// Inlined into Paint, which asks it of every segment.
[[gnu::always_inline]] inline segmentState SegmentedControl::stateOf(
    const style::SegmentOption& o) const {
  segmentState s;
  s.Enabled = enabled(o);
  // Set for a disabled segment too, which is how the chosen one keeps its own fill and its checked
  // state in a disabled control.
  s.Selected = !o.ID.IsZero() && o.ID == selected_;
  // A segment without an identity records no region: nothing hovers,
  // presses or focuses it.
  if (s.Enabled && !o.ID.IsZero()) {
    s.Hovered = o.ID == hovered_;
    s.Pressed = o.ID == pressed_;
    s.Focused = o.ID == focused_;
  }
  return s;
}

void SegmentedControl::Paint() const {
  if (canvas_ == nullptr || options_.empty() || bounds_.Width <= 0) return;
  gfx::Rect b = bounds_;
  // A height of 0 or less means the theme's control height; a width of 0 or less draws nothing.
  if (b.Height <= 0) b.Height = theme_->Metrics.ControlHeight;
  if (b.Height <= 0) return;
  gfx::Canvas& canvas = *canvas_;
  const segmentPalette palette = newSegmentPalette(*theme_, disabled_);
  const float radius = theme_->Metrics.RadiusControl;
  const bool translucent = theme_->Background.Alpha < 1;
  if (translucent) {
    paintBorderedWidth(canvas, b, radius, 1, theme_->Border, palette.Track, *theme_);
  } else {
    canvas.RoundedBorder(b, radius, 1, theme_->Border, palette.Track);
  }
  // Bodies sit 2 inside the track, so a radius smaller by 2 keeps the corners concentric. The
  // floor of 2 matters for small themes: a control radius of 3 would give 1.
  const float segmentRadius = std::max(radius - 2, 2.0f);
  const int n = static_cast<int>(options_.size());
  // The states and bounds of the first segments, kept between the fills
  // and the labels (further ones are worked out again).
  struct segment {
    segmentState state;
    gfx::Rect bounds;
  };
  std::array<segment, 8> kept;
  // Segments from the ninth on are recomputed from the same inputs, so they get the same result as
  // in the first loop.
  const auto keptAt = [&](int i) {
    return static_cast<size_t>(i) < kept.size()
               ? kept[static_cast<size_t>(i)]
               : segment{stateOf(options_[static_cast<size_t>(i)]), segmentBounds(b, i, n)};
  };
  int selectedAt = -1;
  for (int i = 0; i < n; ++i) {
    const style::SegmentOption& o = options_[static_cast<size_t>(i)];
    const segmentState s = stateOf(o);
    const gfx::Rect seg = segmentBounds(b, i, n);
    if (static_cast<size_t>(i) < kept.size()) kept[static_cast<size_t>(i)] = {s, seg};
    // If several options share the selected identity, each gets the selected fill, but only the
    // first one hides its dividers.
    if (s.Selected && selectedAt < 0) selectedAt = i;
    const gfx::Rect body = segmentedControlInset(seg);
    const gfx::Color fill = fillOf(palette, *theme_, s);
    if (segmentFocused(s)) {
      // Expanding the body by 2 undoes the inset, so the halo fills the whole segment: a body 96
      // wide gets a halo of 100. Over a translucent background it is only an outline, so that it
      // does not show through the body.
      const gfx::Rect halo = segmentedControlExpand(body);
      if (translucent) {
        canvas.RoundedOutline(halo, segmentRadius + 2, 2, detail::HalfAlpha(theme_->Ring));
      } else {
        canvas.Rounded(halo, segmentRadius + 2, detail::HalfAlpha(theme_->Ring));
      }
      paintBorderedWidth(canvas, body, segmentRadius, 1, theme_->Ring, fill, *theme_);
    } else {
      canvas.Rounded(body, segmentRadius, fill);
    }
  }
  // A divider beside the chosen segment stays hidden.
  for (int i = 1; i < n; ++i) {
    if (selectedAt >= 0 && (i - 1 == selectedAt || i == selectedAt)) continue;
    // Half a pixel back centres the 1-wide line on the boundary: at 100 it starts at 99.5. Its
    // height of 0.44 leaves 0.28 above and below.
    const float at = b.X + static_cast<float>(i) * b.Width / static_cast<float>(n) - 0.5f;
    canvas.Fill({at, b.Y + 0.28f * b.Height, 1, 0.44f * b.Height}, theme_->Border);
  }
  gfx::TextStyle style;
  style.Size = theme_->Metrics.FontSizeM;
  // Widths given to SetLabelWidths must be measured at this size and weight, or the labels sit off
  // centre.
  style.Weight = 0.15f;
  // A segment's region sets a role, its states and its label as the value:
  // the brief form, which copies no text.
  gfx::HitBrief brief;
  brief.Role = gfx::Role::kRadio;
  for (int i = 0; i < n; ++i) {
    const style::SegmentOption& o = options_[static_cast<size_t>(i)];
    const auto [s, seg] = keptAt(i);
    style.Color = foregroundOf(*theme_, s);
    // A missing or negative width sends that label to the measuring path, so a short span is
    // allowed.
    if (static_cast<size_t>(i) < labelWidths_.size() && labelWidths_[static_cast<size_t>(i)] >= 0) {
      // Centred as LabelAligned centres, from the width in hand.
      const float w = labelWidths_[static_cast<size_t>(i)];
      // A label 40 wide in a segment of 100 starts 30 in; one wider than its segment starts at the
      // left edge instead of before it.
      const float x = seg.X + std::max((seg.Width - w) * 0.5f, 0.0f);
      canvas.LabelAligned(o.Label, style, gfx::Alignment::kLeft, {x, seg.Y, seg.Width, seg.Height});
    } else {
      canvas.LabelAligned(o.Label, style, gfx::Alignment::kCenter, seg);
    }
    if (o.ID.IsZero()) continue;
    // The one brief is reused for every segment, so each flag is written whether true or false;
    // otherwise a state would carry over to the next region.
    brief.Set(gfx::HitBrief::kDisabled, !s.Enabled);
    brief.Set(gfx::HitBrief::kChecked, s.Selected);
    brief.Set(gfx::HitBrief::kSelected, s.Selected);
    brief.Set(gfx::HitBrief::kSkipTab, o.ID != tabStop_);
    canvas.HitWithBrief(o.ID, seg, o.Label, brief, {}, o.Label);
  }
}

}  // namespace nodra::components
