// The segmented control: a row of equal-width segments of which one is
// chosen, drawn as one pill. The page runtime owns the choice and its keys;
// this paints the track, segment fills, focus halo, dividers and labels, and
// records one radio hit region per segment with a single Tab stop.
//
// BeginSegmentedControl reads the canvas's hovered, pressed and visibly
// focused identities and picks the Tab stop; then optionally Disabled, then
// Paint, all within one paint pass. The options and the theme are viewed, not
// copied: they must outlive Paint. Units: logical pixels. User-interface thread only.
#pragma once

#include <span>

#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/theme.h"
#include "nodra/style/style.h"

namespace nodra::components {

// The state of one segment as the palette reads it.
struct segmentState {
  bool Enabled = false, Selected = false, Hovered = false, Pressed = false, Focused = false;
};

// The track and the indicator (the chosen segment's fill).
struct segmentPalette {
  gfx::Color Track, Indicator;

  gfx::Color fill(const gfx::Theme& theme, segmentState state) const;
  gfx::Color foreground(const gfx::Theme& theme, segmentState state) const;
};
segmentPalette newSegmentPalette(const gfx::Theme& theme, bool disabled);

// 0.2126 R + 0.7152 G + 0.0722 B.
float segmentedControlLuminance(gfx::Color c);
// a's red, green and blue moved toward b's by t; a's alpha kept.
gfx::Color segmentedControlBlend(gfx::Color a, gfx::Color b, float t);
// Segment i of n over the bounds, full height.
gfx::Rect segmentBounds(gfx::Rect bounds, int i, int n);
// In by 2 on every side (never below 0), and out by 2.
gfx::Rect segmentedControlInset(gfx::Rect r);
gfx::Rect segmentedControlExpand(gfx::Rect r);
// Enabled and focused while focus shows.
bool segmentFocused(segmentState state);

class SegmentedControl {
 public:
  // A copy marked disabled; the Tab stop stays as chosen.
  SegmentedControl Disabled() const;
  // The options' label widths (the canvas's TextWidthWeight at the theme's
  // FontSizeM and weight 0.15, one per option) when the caller measured them
  // already, so that Paint places the labels without measuring again; empty
  // (the default): Paint measures. The widths must outlive Paint.
  void SetLabelWidths(std::span<const float> widths) { labelWidths_ = widths; }
  void Paint() const;
  // The segment that takes Tab: the focused enabled one while focus shows,
  // else the selected enabled one, else the first enabled one; zero for none.
  gfx::ID TabStop() const { return tabStop_; }

 private:
  friend SegmentedControl BeginSegmentedControl(gfx::Canvas*, gfx::Rect,
                                                std::span<const style::SegmentOption>, gfx::ID,
                                                const gfx::Theme&);
  bool enabled(const style::SegmentOption& o) const;
  segmentState stateOf(const style::SegmentOption& o) const;

  // The theme of a control not begun by BeginSegmentedControl.
  static inline const gfx::Theme kNoTheme{};

  gfx::Canvas* canvas_ = nullptr;
  const gfx::Theme* theme_ = &kNoTheme;
  gfx::Rect bounds_;
  std::span<const style::SegmentOption> options_;
  gfx::ID selected_, hovered_, pressed_, focused_;
  bool disabled_ = false;
  gfx::ID tabStop_;
  std::span<const float> labelWidths_;
};

SegmentedControl BeginSegmentedControl(gfx::Canvas* canvas, gfx::Rect bounds,
                                       std::span<const style::SegmentOption> options,
                                       gfx::ID selected, const gfx::Theme& theme);

// The Tab stop among options (rovingTabStop's rule).
gfx::ID rovingTabStop(std::span<const style::SegmentOption> options, gfx::ID selected,
                      gfx::ID focused, bool disabled);

}  // namespace nodra::components
