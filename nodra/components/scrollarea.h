// The scroll area's scrollbars: the geometry of an area's bars (through the
// framework's one thumb rule, base::LayoutScrollArea) and the painting of
// their thumbs and hit regions. The area lays out and scrolls its content
// itself; this draws only the bars over it.
//
// BeginScrollArea makes a ScrollArea value; each value method returns a
// changed copy (on a temporary it changes the temporary, so a chain copies
// nothing). The labels and values given to VerticalScrollbar and
// HorizontalScrollbar are views that must outlive EndContent.
//
// Units: logical pixels, window coordinates. User-interface thread only.
#pragma once

#include <string_view>
#include <utility>

#include "nodra/base/frame.h"
#include "nodra/gfx/canvas.h"
#include "nodra/gfx/geometry.h"
#include "nodra/gfx/identity.h"
#include "nodra/gfx/theme.h"

namespace nodra::components {

// The thumb of a hovered or pressed bar: MutedForeground at this share of
// its alpha.
inline constexpr float kScrollThumbHoverAlpha = 0.72f;

class ScrollArea {
 public:
  ScrollArea Offset(float x, float y) const& { return ScrollArea(*this).Offset(x, y); }
  ScrollArea&& Offset(float x, float y) && {
    offsetX_ = x;
    offsetY_ = y;
    return std::move(*this);
  }
  // The bars' thickness; 0 (or not a finite size) for the default: 6 in
  // hover mode, 10 otherwise.
  ScrollArea ScrollbarSize(float size) const& { return ScrollArea(*this).ScrollbarSize(size); }
  ScrollArea&& ScrollbarSize(float size) && {
    size_ = size;
    return std::move(*this);
  }
  // Bars on demand: drawn only while shown.
  ScrollArea HoverScrollbars(bool shown) const& { return ScrollArea(*this).HoverScrollbars(shown); }
  ScrollArea&& HoverScrollbars(bool shown) && {
    hover_ = true;
    shown_ = shown;
    return std::move(*this);
  }
  // A bar's identity (zero: no hit region), accessible name and value. A
  // bar with neither an identity nor a label draws nothing.
  ScrollArea VerticalScrollbar(gfx::ID id, std::string_view label, std::string_view value) const& {
    return ScrollArea(*this).VerticalScrollbar(id, label, value);
  }
  ScrollArea&& VerticalScrollbar(gfx::ID id, std::string_view label, std::string_view value) && {
    vertical_ = {id, label, value};
    return std::move(*this);
  }
  ScrollArea HorizontalScrollbar(gfx::ID id, std::string_view label,
                                 std::string_view value) const& {
    return ScrollArea(*this).HorizontalScrollbar(id, label, value);
  }
  ScrollArea&& HorizontalScrollbar(gfx::ID id, std::string_view label, std::string_view value) && {
    horizontal_ = {id, label, value};
    return std::move(*this);
  }

  // The bars' thickness as Geometry uses it.
  float barSize() const;
  // The bars' geometry; draws nothing.
  base::ScrollAreaGeometry Geometry() const;
  // Paints both bars (vertical first) and returns the geometry; without a
  // canvas it only computes the geometry.
  base::ScrollAreaGeometry EndContent() const;
  // Paints one bar: its thumb as a pill and, with an identity, a separator
  // region over the whole track that takes the window edge and no focus.
  void paintScrollbar(gfx::ID id, std::string_view label, std::string_view value, gfx::Rect track,
                      gfx::Rect thumb) const;

 private:
  friend ScrollArea BeginScrollArea(gfx::Canvas*, const gfx::Theme&, gfx::Rect, float, float);
  struct bar {
    gfx::ID id;
    std::string_view label, value;
  };

  gfx::Canvas* canvas_ = nullptr;
  // The theme's colours the bars are drawn in (Border, MutedForeground,
  // Ring), kept rather than the whole theme.
  gfx::Color border_, muted_, ring_;
  gfx::Rect bounds_;
  float contentWidth_ = 0, contentHeight_ = 0;
  float offsetX_ = 0, offsetY_ = 0;
  bar vertical_, horizontal_;
  // Read by the geometry and the painter; nothing in the framework sets them
  // yet, so they stay off.
  bool disabled_ = false, reserve_ = false;
  float leadingWidth_ = 0;
  bool hover_ = false, shown_ = false;
  float size_ = 0;
};

// An area over bounds whose content is contentWidth by contentHeight, at
// offset 0, with no bars named. The theme's Border and MutedForeground
// colour the thumbs (a caller fading the bars scales their alphas).
ScrollArea BeginScrollArea(gfx::Canvas* canvas, const gfx::Theme& theme, gfx::Rect bounds,
                           float contentWidth, float contentHeight);

}  // namespace nodra::components
